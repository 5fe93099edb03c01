#include "Platform/Linux/Host/Display/HostDisplayWatch.h"

#include "SilentDisplay.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>

using namespace Orrery::Platform;

namespace {

// Whether the socket's peer has shut it: its end is read within the bound.
bool ReadsTheEnd(int descriptor, int milliseconds)
{
    pollfd end = {descriptor, POLLIN, 0};
    char byte = 0;
    return poll(&end, 1, milliseconds) == 1 && recv(descriptor, &byte, 1, MSG_DONTWAIT) == 0;
}

// A byte sent on one end arrives at the other: the connection is whole.
bool Carries(int from, int to)
{
    char byte = 'x';
    pollfd arrived = {to, POLLIN, 0};
    return send(from, &byte, 1, MSG_NOSIGNAL) == 1 && poll(&arrived, 1, 60000) == 1 && recv(to, &byte, 1, 0) == 1;
}

// The main thread's wait on the connection (a descriptor of the same
// socket), as the window library's; true once the connection was shut.
bool WaitsUntilShut(int connection)
{
    pollfd wait = {connection, POLLIN, 0};
    return poll(&wait, 1, 60000) == 1 && (wait.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// The watch cut a silent display by shutting every socket of the process
// whose peer looked like the display's: by port alone over TCP, so that
// DISPLAY=:N shut a game's own connection to 127.0.0.1:6000+N, and by a
// sweep over descriptors that the main thread closed and reused meanwhile.
// And it judged the display by a fresh connection of its own, which a
// display may serve while the one the main thread waits on moves nothing:
// the main thread waited for ever. The connection it was handed is judged
// by its own traffic, and it alone is shut, whatever became of that
// descriptor's number.
TEST(HostDisplayWatchTest, AConnectionThatMovesNothingIsCutThoughFreshOnesAreServedAndItAloneIsShut)
{
    XvfbServer display;
    if (!display.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const int number = std::atoi(display.GetDisplay().c_str() + 1);
    // A game's own server and its connection, on the display's TCP port
    // (unless something else holds it).
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool port =
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(listener, 1) == 0;
    const int game = port ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (port)
    {
        ASSERT_EQ(connect(game, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    const int served = port ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ASSERT_TRUE(!port || served >= 0);

    // The window library's connection, handed over; then closed, and its
    // number taken by another connection of the process. The main thread
    // waits on it through another descriptor, and its peer says nothing.
    int library[2], reused[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library), 0);
    HostDisplayWatch::Start(display.GetDisplay().c_str());
    HostDisplayWatch::SetConnection(library[0]);
    const int waiting = fcntl(library[0], F_DUPFD_CLOEXEC, 0);
    close(library[0]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reused), 0);
    EXPECT_EQ(reused[0], library[0]) << "the number was not reused";

    EXPECT_TRUE(WaitsUntilShut(waiting)) << "the connection was not shut";
    close(waiting);
    ASSERT_TRUE(HostDisplayWatch::WasCut());
    EXPECT_EQ(std::string(HostDisplayWatch::GetCutFailure()),
              "the X display '" + display.GetDisplay() + "' did not answer within 5 seconds");
    EXPECT_TRUE(ReadsTheEnd(library[1], 60000)) << "the library's connection was not shut";
    EXPECT_TRUE(Carries(reused[0], reused[1])) << "the reused number's connection was shut";
    EXPECT_TRUE(Carries(reused[1], reused[0])) << "the reused number's connection was shut";
    if (port)
    {
        EXPECT_TRUE(Carries(game, served)) << "the game's connection to port " << 6000 + number << " was shut";
        EXPECT_TRUE(Carries(served, game)) << "the game's connection to port " << 6000 + number << " was shut";
        close(game);
        close(served);
    }
    HostDisplayWatch::Stop();
    for (int descriptor : {library[1], reused[0], reused[1], listener})
        close(descriptor);
}

// A server that runs but has not yet taken what was sent (starved of a
// processor on a loaded machine) is slow, not silent: while a thread of its
// process runs, the main thread's wait is not cut, however long; once it
// sleeps with the bytes untaken, it is. Here the process is the server (the
// watch's own thread aside). Its own process: a cut is the process's.
void ExitOnceCutOnlyAfterThePeerSlept()
{
    int library[2], done[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0 || pipe(done) != 0)
        std::_Exit(2);
    // Sent and never taken.
    if (send(library[0], "x", 1, MSG_NOSIGNAL) != 1)
        std::_Exit(2);
    HostDisplayWatch::Start(":0");
    HostDisplayWatch::SetConnection(library[0]);
    // Runs for longer than the bound, then sleeps.
    std::thread server([&done] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        if (write(done[1], "x", 1) != 1)
            std::_Exit(2);
    });
    pollfd ran = {done[0], POLLIN, 0};
    const bool spun = poll(&ran, 1, 120000) == 1;
    const bool cutWhileRunning = HostDisplayWatch::WasCut();
    server.join();
    const bool shut = WaitsUntilShut(library[0]);
    std::_Exit(spun && !cutWhileRunning && shut && HostDisplayWatch::WasCut() ? 0 : 1);
}

TEST(HostDisplayWatchTest, AServerThatRunsIsWaitedForAndOneAsleepIsCut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitOnceCutOnlyAfterThePeerSlept(), ::testing::ExitedWithCode(0), "");
}

// The watch's thread read XAUTHORITY (and HOME) from the environment at each
// probe, while the main thread may set variables (the sound library's log
// level once the window library started): a read racing a write of the
// environment. The file is learnt when the watch is armed, on the main
// thread. Behind a proxy that greets and then says nothing, a display that
// checks cookies is silent only to a probe that carries the cookie (one
// refused has been answered): the watch cuts it though the environment
// no longer names the file. Its own process: a cut is the process's.
// Whether the watch cut the display; the server and the proxy are gone on
// return (the process then exits without its destructors).
bool CutWithTheArmedAuthority(const std::string& folder)
{
    const std::string authority = folder + "/authority";
    XvfbServer server;
    SilentDisplay display;
    if (!server.StartCheckingCookies(authority) || !display.StartGreetingOnly(server.GetDisplay()))
        return false;
    setenv("XAUTHORITY", authority.c_str(), 1);
    HostDisplayWatch::Start(display.GetDisplay().c_str());
    setenv("XAUTHORITY", (folder + "/none").c_str(), 1);
    for (int wait = 0; wait < 2400 && !HostDisplayWatch::WasCut(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HostDisplayWatch::Stop();
    unlink(authority.c_str());
    return HostDisplayWatch::WasCut();
}

void ExitOnceCutWithTheArmedAuthority()
{
    char folder[] = "/tmp/lumo-watch-XXXXXX";
    const bool cut = mkdtemp(folder) && CutWithTheArmedAuthority(folder);
    rmdir(folder);
    std::_Exit(cut ? 0 : 1);
}

TEST(HostDisplayWatchTest, TheWatchProbesWithTheAuthorityFileNamedWhenItWasArmed)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitOnceCutWithTheArmedAuthority(), ::testing::ExitedWithCode(0), "");
}

} // namespace
