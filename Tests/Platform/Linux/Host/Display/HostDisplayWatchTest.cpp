#include "Platform/Linux/Host/Display/HostDisplayWatch.h"

#include "SilentDisplay.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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
// descriptor's number. Its own process: a cut is the process's.
void CutOnlyTheConnectionThatMovesNothing()
{
    XvfbServer display;
    ASSERT_TRUE(display.Start());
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

TEST(HostDisplayWatchTest, AConnectionThatMovesNothingIsCutThoughFreshOnesAreServedAndItAloneIsShut)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CutOnlyTheConnectionThatMovesNothing();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// What the process serving the connection does while the main thread waits
// on it, bytes sent and never taken. Here the process is the server (the
// watch's own thread aside).
enum class Server
{
    // A thread of it runs for longer than the plain bound, then sleeps.
    kRunsThenSleeps,
    // A thread of it runs until the connection is cut.
    kRunsForEver,
    // It sleeps, while a process it started and does not wait on runs.
    kSleepsBesideABusyChild,
};

// A server that runs but has not yet taken what was sent (starved of a
// processor on a loaded machine) is slow, not silent: while it runs, the
// main thread's wait is not cut by the plain bound; once it sleeps with the
// bytes untaken, it is. One that runs for ever was never cut, and neither
// was one asleep with any running process below it (a proxy's busy child,
// a desktop's programs): one running is cut at the longer bound, and only
// the server itself and a child it waits on count. With a silence of one
// second (the longer bound six). Its own process: a cut is the process's.
void ExitOnceCutAsTheServerDeserves(Server server)
{
    int library[2], done[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0 || pipe(done) != 0)
        std::_Exit(2);
    // Sent and never taken.
    if (send(library[0], "x", 1, MSG_NOSIGNAL) != 1)
        std::_Exit(2);
    HostDisplayWatch::Start(":0", 1);
    HostDisplayWatch::SetConnection(library[0]);
    const bool forEver = server == Server::kRunsForEver;
    std::thread working;
    if (server == Server::kSleepsBesideABusyChild)
    {
        if (fork() == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (volatile unsigned long work = 0;; work = work + 1)
            {
            }
        }
    }
    else
    {
        working = std::thread([&done, forEver] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (forEver ? !HostDisplayWatch::WasCut() : std::chrono::steady_clock::now() < until)
            {
            }
            if (write(done[1], "x", 1) != 1)
                std::_Exit(2);
        });
    }
    bool cutWhileRunning = false;
    if (server == Server::kRunsThenSleeps)
    {
        pollfd ran = {done[0], POLLIN, 0};
        if (poll(&ran, 1, 120000) != 1)
            std::_Exit(3);
        cutWhileRunning = HostDisplayWatch::WasCut();
    }
    // Bounded: a wait the watch never cuts fails.
    pollfd wait = {library[0], POLLIN, 0};
    const bool shut = poll(&wait, 1, 30000) == 1 && (wait.revents & (POLLHUP | POLLRDHUP)) != 0;
    if (working.joinable())
        working.join();
    const std::string bound = forEver ? "6" : "1";
    const bool said = std::string(HostDisplayWatch::GetCutFailure()) ==
                      "the X display ':0' did not answer within " + bound + " seconds";
    std::_Exit(!cutWhileRunning && shut && said ? 0 : 1);
}

TEST(HostDisplayWatchTest, AServerThatRunsIsWaitedForUpToTheLongerBoundAndOneAsleepIsCut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Server server : {Server::kRunsThenSleeps, Server::kRunsForEver, Server::kSleepsBesideABusyChild})
        EXPECT_EXIT(ExitOnceCutAsTheServerDeserves(server), ::testing::ExitedWithCode(0), "")
            << static_cast<int>(server);
}

// A display that reads what the main thread sends a few bytes at a time (a
// slow forward) moves, but the system's count of bytes sent moves only once
// a whole buffer of them is read: the watch saw nothing move and cut a live
// display for its silence. With a silence of one second, the display reads
// a byte every 10 ms for three seconds, then the rest at once.
void ExitUncutWhileADisplayReadsAFewBytesAtATime()
{
    int library[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0)
        std::_Exit(2);
    HostDisplayWatch::Start(":0", 1);
    HostDisplayWatch::SetConnection(library[0]);
    const std::string frame(1 << 20, 'x');
    std::thread display([&library, &frame] {
        char bytes[4096];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until && recv(library[1], bytes, 1, 0) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (size_t got = 0; got < frame.size();)
        {
            const ssize_t read = recv(library[1], bytes, sizeof(bytes), 0);
            if (read <= 0)
                break;
            got += static_cast<size_t>(read);
        }
    });
    // The call waits on the display until all of it was read.
    HostDisplayWatch::Mark(true);
    const ssize_t sent = send(library[0], frame.data(), frame.size(), MSG_NOSIGNAL);
    HostDisplayWatch::Mark();
    shutdown(library[1], SHUT_RDWR);
    display.join();
    if (HostDisplayWatch::WasCut())
        std::fprintf(stderr, "cut: %s\n", HostDisplayWatch::GetCutFailure());
    std::_Exit(sent == static_cast<ssize_t>(frame.size()) && !HostDisplayWatch::WasCut() ? 0 : 1);
}

TEST(HostDisplayWatchTest, ADisplayThatReadsAFewBytesAtATimeIsNotSilent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitUncutWhileADisplayReadsAFewBytesAtATime(), ::testing::ExitedWithCode(0), "");
}

// A run stopped by a signal while its main thread waited on a display that
// takes its bytes slowly (it moves, so it is never silent) kept waiting, and
// the shutdown's bound ended it without its quit handler or save. Once the
// stop is asked, a main thread blocked on the display is cut loose.
void ExitOnceASlowDisplayIsCutOnAStop()
{
    int library[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0)
        std::_Exit(2);
    int size = 4096;
    setsockopt(library[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    HostDisplayWatch::Start(":0", 1);
    HostDisplayWatch::SetConnection(library[0]);
    // The display takes a byte every 10 ms; once it took the first, the
    // stop is asked, as a stop signal's handler asks. Bounded: it gives up
    // (and fails the test) after 30 s.
    std::thread display([&library] {
        char byte = 0;
        const auto begun = std::chrono::steady_clock::now();
        for (bool asked = false; !HostDisplayWatch::WasCut() && recv(library[1], &byte, 1, 0) == 1; asked = true)
        {
            if (!asked)
                HostDisplayWatch::AskStop();
            if (std::chrono::steady_clock::now() - begun > std::chrono::seconds(30))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        shutdown(library[1], SHUT_RDWR);
    });
    // A frame far larger than the display takes in the bound: the call
    // waits on the display until it is cut.
    const std::string frame(1 << 20, 'x');
    const ssize_t sent = send(library[0], frame.data(), frame.size(), MSG_NOSIGNAL);
    display.join();
    const bool said = std::string(HostDisplayWatch::GetCutFailure()) ==
                      "the X display ':0' was still waited on when the run was stopped";
    std::_Exit(sent < static_cast<ssize_t>(frame.size()) && said ? 0 : 1);
}

TEST(HostDisplayWatchTest, AStopCutsAMainThreadBlockedOnASlowDisplayLoose)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitOnceASlowDisplayIsCutOnAStop(), ::testing::ExitedWithCode(0), "");
}

// A slow display wakes the main thread at each byte it takes or answers:
// after a stop, the watch waited for three looks in one call of the main
// thread's, never saw them, and the shutdown's bound ended the run without
// its quit handler or save. The main thread's time in calls on the display
// counts in all once a stop came, however short the calls and whatever
// moves: here calls of a byte each, answered.
void ExitOnceManyShortCallsAreCutOnAStop()
{
    int library[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0)
        std::_Exit(2);
    HostDisplayWatch::Start(":0", 1);
    HostDisplayWatch::SetConnection(library[0]);
    // The display answers each byte after a moment.
    std::thread display([&library] {
        char byte = 0;
        while (recv(library[1], &byte, 1, 0) == 1 && send(library[1], &byte, 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    HostDisplayWatch::AskStop();
    // Bounded: calls the watch never cuts fail the test after 30 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool answered = true;
    while (answered && !HostDisplayWatch::WasCut() && std::chrono::steady_clock::now() < until)
    {
        HostDisplayWatch::Mark(true);
        char byte = 'x';
        pollfd answer = {library[0], POLLIN, 0};
        answered = send(library[0], &byte, 1, MSG_NOSIGNAL) == 1 && poll(&answer, 1, 30000) == 1 &&
                   recv(library[0], &byte, 1, 0) == 1;
        HostDisplayWatch::Mark();
    }
    shutdown(library[1], SHUT_RDWR);
    display.join();
    const bool said = std::string(HostDisplayWatch::GetCutFailure()) ==
                      "the X display ':0' was still waited on when the run was stopped";
    // The bound's figure, as the main thread measured its calls: two
    // seconds (a look less, as the first may come late), and what a look
    // and the way out of the call add on a loaded machine.
    const double spent = HostDisplayWatch::GetSecondsOnDisplayAfterStop();
    std::fprintf(stderr, "%.2f s in calls after the stop\n", spent);
    std::_Exit(said && spent >= 1.75 && spent <= 3.0 ? 0 : 1);
}

TEST(HostDisplayWatchTest, AStopBoundsTheMainThreadsTimeInManyShortCallsOnTheDisplay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitOnceManyShortCallsAreCutOnAStop(), ::testing::ExitedWithCode(0), "");
}

// The process's sockets of the system's socket diagnostics, by inode.
std::vector<unsigned long> DiagnosticsSockets()
{
    std::vector<unsigned long> held;
    for (int descriptor = 0; descriptor < 1024; ++descriptor)
    {
        int domain = -1, protocol = -1;
        socklen_t size = sizeof(domain);
        struct stat socket = {};
        if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_NETLINK &&
            getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 &&
            protocol == NETLINK_SOCK_DIAG && fstat(descriptor, &socket) == 0)
            held.push_back(static_cast<unsigned long>(socket.st_ino));
    }
    return held;
}

// The watch asked the system's socket diagnostics about the connection's
// traffic through two sockets it opened and closed at every look. It holds
// one, the same, from its arming to its stop, which closes it. Its own
// process: the watch's thread is the process's.
void ExitOnceTheWatchHeldOneDiagnosticsSocket()
{
    int library[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0)
        std::_Exit(2);
    if (!DiagnosticsSockets().empty())
        std::_Exit(3);
    HostDisplayWatch::Start(":0");
    HostDisplayWatch::SetConnection(library[0]);
    // Across a dozen of the watch's looks, with bytes on the connection for
    // it to count.
    std::vector<unsigned long> seen;
    for (int sample = 0; sample < 60; ++sample)
    {
        if (send(library[0], "x", 1, MSG_NOSIGNAL) != 1)
            std::_Exit(4);
        const std::vector<unsigned long> held = DiagnosticsSockets();
        if (held.size() != 1 || (!seen.empty() && held[0] != seen[0]))
        {
            std::fprintf(stderr, "sample %d: %zu diagnostics sockets\n", sample, held.size());
            std::_Exit(5);
        }
        seen.push_back(held[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    HostDisplayWatch::Stop();
    std::_Exit(DiagnosticsSockets().empty() && !HostDisplayWatch::WasCut() ? 0 : 6);
}

TEST(HostDisplayWatchTest, TheWatchAsksAboutTheConnectionThroughOneSocketHeldWhileItIsArmed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitOnceTheWatchHeldOneDiagnosticsSocket(), ::testing::ExitedWithCode(0), "");
}

// A stop that came while the main thread was busy elsewhere (its quit
// handler waiting on a disk or a peer) found bytes the slow display had not
// taken yet and cut the display as if the main thread waited on it: a lost
// window said of a run that was never held. Only a main thread in a call on
// the display is cut loose; one that sleeps elsewhere is left alone.
void ExitUncutWhileTheMainThreadSleepsElsewhere()
{
    int library[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, library) != 0)
        std::_Exit(2);
    HostDisplayWatch::Start(":0", 1);
    HostDisplayWatch::SetConnection(library[0]);
    // Requests the display takes one at a time, every 25 ms: it moves, and
    // what it has not taken stays through the main thread's sleep.
    const char request[16] = {};
    std::atomic<bool> done{false};
    std::thread display([&library, &done, &request] {
        char taken[sizeof(request)];
        while (!done && recv(library[1], taken, sizeof(taken), MSG_WAITALL) == static_cast<ssize_t>(sizeof(taken)))
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    });
    for (int sent = 0; sent < 160; ++sent)
    {
        if (send(library[0], request, sizeof(request), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(request)))
            std::_Exit(2);
    }
    HostDisplayWatch::AskStop();
    // Eight of the watch's looks asleep outside any call on the display.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bool cut = HostDisplayWatch::WasCut();
    done = true;
    shutdown(library[1], SHUT_RDWR);
    display.join();
    if (cut)
        std::fprintf(stderr, "cut: %s\n", HostDisplayWatch::GetCutFailure());
    std::_Exit(cut ? 1 : 0);
}

TEST(HostDisplayWatchTest, AStopLeavesASlowDisplayAloneWhileTheMainThreadSleepsElsewhere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitUncutWhileTheMainThreadSleepsElsewhere(), ::testing::ExitedWithCode(0), "");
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
