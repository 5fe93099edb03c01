#include "Platform/Linux/Host/Process/HostProcessMotion.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Orrery::Platform::HostProcessMotion;

long OwnTask() { return static_cast<long>(syscall(SYS_gettid)); }

// What moved while the action ran on a thread of its own (this thread, the
// one that looks, counts for nothing), the thread kept alive until the
// look.
template <typename Action> HostProcessMotion::Moved MovedBy(Action action)
{
    HostProcessMotion motion(OwnTask());
    EXPECT_FALSE(motion.Look().known) << "the first look is the base";
    std::atomic<bool> acted{false}, looked{false};
    std::thread actor([&] {
        action();
        acted = true;
        while (!looked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!acted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const HostProcessMotion::Moved moved = motion.Look();
    looked = true;
    actor.join();
    return moved;
}

const size_t kBytes = 256 * 1024;

// A connected pair of TCP sockets on 127.0.0.1.
bool ConnectedPair(int& sender, int& receiver)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool made = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
                      listen(listener, 1) == 0 &&
                      connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    receiver = made ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    return receiver >= 0;
}

// A shutdown waiting on a slow upload was cut: send() and recv() on a
// socket do not show in a task's byte counts, so the kernel's counts of
// the connection do. Pipes and files show in the task's.
TEST(HostProcessMotionTest, BytesSentOrReceivedOnASocketOrThroughAPipeMove)
{
    int sender = -1, receiver = -1;
    ASSERT_TRUE(ConnectedPair(sender, receiver));
    const HostProcessMotion::Moved sent = MovedBy([sender, receiver] {
        std::vector<char> bytes(kBytes);
        std::thread reader([receiver] {
            std::vector<char> taken(kBytes);
            size_t got = 0;
            while (got < kBytes)
            {
                const ssize_t size = recv(receiver, taken.data(), kBytes - got, 0);
                if (size <= 0)
                    break;
                got += static_cast<size_t>(size);
            }
        });
        for (size_t at = 0; at < kBytes;)
        {
            const ssize_t size = send(sender, bytes.data() + at, kBytes - at, MSG_NOSIGNAL);
            if (size <= 0)
                break;
            at += static_cast<size_t>(size);
        }
        reader.join();
    });
    EXPECT_TRUE(sent.known);
    // Acknowledged to the sender and received by the receiver, both ours.
    EXPECT_GE(sent.bytes, 2 * kBytes);
    close(sender);
    close(receiver);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const HostProcessMotion::Moved piped = MovedBy([&ends] {
        char kilobyte[1024] = {};
        EXPECT_EQ(write(ends[1], kilobyte, sizeof(kilobyte)), static_cast<ssize_t>(sizeof(kilobyte)));
        EXPECT_EQ(read(ends[0], kilobyte, sizeof(kilobyte)), static_cast<ssize_t>(sizeof(kilobyte)));
    });
    EXPECT_TRUE(piped.known);
    EXPECT_GE(piped.bytes, 2048u);
    close(ends[0]);
    close(ends[1]);
}

// Work of another thread or of a child counts as runnable time, whatever
// share of a processor it got; a sleeping thread, or a watch of the
// runtime's own that reads /proc, moves nothing.
TEST(HostProcessMotionTest, ThreadsAndChildrenThatWorkMoveAndSleepersAndWatchesDoNot)
{
    const auto spin = [](std::chrono::milliseconds length) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end)
        {
        }
    };
    const HostProcessMotion::Moved worked = MovedBy([&spin] { spin(std::chrono::milliseconds(200)); });
    EXPECT_TRUE(worked.known);
    // Runnable from the spin's start to its end, on a processor or not.
    EXPECT_GE(worked.busy, 190000000ull);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = -1;
    const HostProcessMotion::Moved childWorked = MovedBy([&] {
        child = fork();
        if (child == 0)
        {
            spin(std::chrono::milliseconds(200));
            if (write(ready[1], "x", 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
    });
    ASSERT_GT(child, 0);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(childWorked.known);
    EXPECT_GE(childWorked.busy, 190000000ull);

    const HostProcessMotion::Moved still = MovedBy([] {
        HostProcessMotion::IgnoreCallingThread();
        char status[4096];
        for (int look = 0; look < 10; ++look)
        {
            const int file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
            EXPECT_GT(read(file, status, sizeof(status)), 0);
            close(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(still.known);
    EXPECT_EQ(still.bytes, 0u);
    // Far under any work: wake-ups only.
    EXPECT_LT(still.busy, 50000000ull);
}

// A list of children longer than a look reads was cut short and taken
// whole: the children past it, working or not, moved nothing. Past it, a
// look cannot tell.
TEST(HostProcessMotionTest, ALookCannotTellPastTheChildrenItReads)
{
    // More than a list of 1 KB holds, whatever the numbers' length, forked
    // by a thread other than the one that looks.
    const size_t kChildren = 300;
    std::vector<pid_t> children;
    const HostProcessMotion::Moved many = MovedBy([&children, kChildren] {
        for (size_t count = 0; count < kChildren; ++count)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;)
                    pause();
            }
            if (child < 0)
                break;
            children.push_back(child);
        }
    });
    for (const pid_t child : children)
    {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(children.size(), kChildren);
    EXPECT_FALSE(many.known);
}

} // namespace
