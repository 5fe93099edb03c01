#include "Platform/Linux/Host/Display/HostSocketPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace Orrery::Platform;

namespace {

// The bytes sent on a local connection that its other end has not read,
// asked many times on one diagnostics socket, as the display's watch asks
// at each look (it opened two sockets a look): each answer is the one to
// its own question, a buffer read in part counting only its unread part.
TEST(HostSocketPeerTest, OneDiagnosticsSocketAnswersEveryCountOfUnreadBytes)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int diagnostics = HostSocketPeer::OpenDiagnostics();
    if (diagnostics < 0)
        GTEST_SKIP() << "the system gives no socket diagnostics here";
    EXPECT_EQ(HostSocketPeer::CountUnread(pair[0], -1), -1) << "no socket, no answer";
    const std::string sent(100, 'x');
    char taken[40];
    long unread = 0;
    for (int round = 0; round < 200; ++round)
    {
        ASSERT_EQ(send(pair[0], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
        unread += static_cast<long>(sent.size());
        EXPECT_EQ(HostSocketPeer::CountUnread(pair[0], diagnostics), unread) << round;
        // A few bytes taken of the buffer: the count moves by them.
        ASSERT_EQ(recv(pair[1], taken, sizeof(taken), 0), static_cast<ssize_t>(sizeof(taken)));
        unread -= static_cast<long>(sizeof(taken));
        EXPECT_EQ(HostSocketPeer::CountUnread(pair[0], diagnostics), unread) << round;
        EXPECT_EQ(HostSocketPeer::CountUnread(pair[1], diagnostics), 0) << round;
    }
    close(diagnostics);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
