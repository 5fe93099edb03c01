#include "Platform/Linux/Host/Display/HostDisplayProbe.h"

#include "SilentDisplay.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Orrery::Platform;

namespace {

// Xlib waited for ever, under the video system's start, on a display that
// took the connection and never answered: the probe finds it silent within
// its wait, wherever Xlib would have connected.
TEST(HostDisplayProbeTest, ADisplayThatTakesTheConnectionAndNeverAnswersIsSilent)
{
    for (SilentDisplay::Kind kind : {SilentDisplay::kAbstractSocket, SilentDisplay::kFileSocket, SilentDisplay::kTCP})
    {
        SilentDisplay display;
        ASSERT_TRUE(display.Start(kind)) << kind;
        std::string failure;
        EXPECT_FALSE(HostDisplayProbe::DisplayAnswers(display.GetDisplay(), 0.25, failure)) << display.GetDisplay();
        EXPECT_EQ(failure, "the X display '" + display.GetDisplay() + "' did not answer within 0.25 seconds");
    }
}

// A live display slow under load (a set-up answered only after the probe's
// wait) was taken for a silent one, and the run played headless. A local
// display that took the set-up is waited for longer: its answer, begun after
// the wait and given in pieces, is one. Over TCP, where the system takes the
// bytes whatever the display does, the wait stays as it was.
TEST(HostDisplayProbeTest, ALocalDisplayThatTookTheSetUpAndAnswersSlowlyInPiecesIsLive)
{
    // Longer than the wait, far shorter than the wait for a display that
    // took the set-up.
    constexpr double kWaitSeconds = 1;
    constexpr std::chrono::milliseconds kHold(2000);
    static_assert(kHold.count() < 1000 * kWaitSeconds * HostDisplayProbe::kTakenAnswerFactor / 2, "a margin");
    // Over TCP the answer comes far beyond the wait: the wait counts the
    // probe's own polls, which a loaded machine stretches in real time.
    constexpr std::chrono::milliseconds kTCPHold(6 * 1000 * static_cast<int>(kWaitSeconds));
    for (SilentDisplay::Kind kind : {SilentDisplay::kAbstractSocket, SilentDisplay::kFileSocket, SilentDisplay::kTCP})
    {
        SilentDisplay display;
        ASSERT_TRUE(display.StartAnswering(kind, 1, kind == SilentDisplay::kTCP ? kTCPHold : kHold)) << kind;
        std::string failure;
        const bool answered = HostDisplayProbe::DisplayAnswers(display.GetDisplay(), kWaitSeconds, failure);
        EXPECT_EQ(answered, kind != SilentDisplay::kTCP) << display.GetDisplay() << ": " << failure;
    }
}

// A local display's server as a process of its own, which listens at a free
// display number's abstract socket and then, as asked: works (runs, as a
// server starved of processors waits to) for a while without taking the
// connection, then refuses its set-up; sleeps without taking it; or is
// stopped; or serves the connection in a child of its own. Ended with the
// object.
class ServerProcess
{
public:
    enum Mood
    {
        kBusy,
        // Asleep until a process it started, which works, ends (as a server
        // waits on its keymap compiler).
        kWaitingOnABusyChild,
        kAsleep,
        kStopped,
        // Asleep for a while, while a process it started and does not wait
        // on works (a proxy's other work, a desktop's programs).
        kAsleepBesideABusyChild,
        // The connection taken at once and handed to a child that sleeps,
        // while the listener keeps its own copy as it waits on a child that
        // works a while, then closes it and waits on one that works on.
        kServingInASleepingChild
    };

    ~ServerProcess()
    {
        if (m_pid > 0)
        {
            kill(-m_pid, SIGKILL);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // False when no number could be had.
    bool Start(Mood mood, std::chrono::milliseconds busy)
    {
        std::vector<std::string> names;
        for (int number = 900; number < 1100; ++number)
            names.push_back("/tmp/.X11-unix/X" + std::to_string(number));
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0)
            Serve(names, mood, busy, ready[1]);
        close(ready[1]);
        int number = -1;
        const bool told = m_pid > 0 && read(ready[0], &number, sizeof(number)) == sizeof(number) && number >= 0;
        close(ready[0]);
        if (told && mood == kStopped)
            kill(m_pid, SIGSTOP);
        m_display = ":" + std::to_string(900 + number);
        return told;
    }

    const std::string& GetDisplay() const { return m_display; }

private:
    static void Work(std::chrono::milliseconds busy)
    {
        const auto until = std::chrono::steady_clock::now() + busy;
        while (std::chrono::steady_clock::now() < until)
        {
        }
    }
    // A child that works for busy and ends.
    static pid_t StartWorker(std::chrono::milliseconds busy)
    {
        const pid_t worker = fork();
        if (worker == 0)
        {
            Work(busy);
            std::_Exit(0);
        }
        return worker;
    }
    // Refuses the connection's set-up once it is read, then sleeps.
    [[noreturn]] static void Refuse(int served)
    {
        const char refusal[8] = {0, 0, 11, 0, 0, 0, 0, 0};
        char setUp[12];
        if (served >= 0 && recv(served, setUp, sizeof(setUp), MSG_WAITALL) == sizeof(setUp) &&
            send(served, refusal, sizeof(refusal), MSG_NOSIGNAL) == sizeof(refusal))
        {
            for (;;)
                pause();
        }
        std::_Exit(1);
    }

    // The child: it ends only when killed (its own children with it).
    [[noreturn]] static void Serve(const std::vector<std::string>& names, Mood mood, std::chrono::milliseconds busy,
                                   int ready)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        int listener = -1, index = -1;
        for (size_t i = 0; i < names.size() && listener < 0; ++i)
        {
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, names[i].data(), names[i].size());
            const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + names[i].size());
            const int candidate = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (bind(candidate, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(candidate, 4) == 0)
            {
                listener = candidate;
                index = static_cast<int>(i);
            }
            else
                close(candidate);
        }
        if (write(ready, &index, sizeof(index)) != sizeof(index) || listener < 0 || mood == kAsleep ||
            mood == kStopped)
        {
            for (;;)
                pause();
        }
        if (mood == kServingInASleepingChild)
        {
            const int served = accept(listener, nullptr, nullptr);
            if (fork() == 0)
            {
                close(listener);
                for (;;)
                    pause();
            }
            waitpid(StartWorker(busy), nullptr, 0);
            close(served);
            waitpid(StartWorker(std::chrono::hours(1)), nullptr, 0);
            for (;;)
                pause();
        }
        if (mood == kBusy)
            Work(busy);
        else if (mood == kWaitingOnABusyChild)
            waitpid(StartWorker(busy), nullptr, 0);
        else
        {
            StartWorker(busy);
            std::this_thread::sleep_for(busy);
        }
        Refuse(accept(listener, nullptr, nullptr));
    }

    pid_t m_pid = 0;
    std::string m_display;
};

// A local display's server starved of processors on a loaded machine (it
// waits for one, and has not read the set-up) was taken for a silent one:
// its wait counted as silence. Then any running process the server had
// started, or one of its threads, kept the wait going for ever (a proxy
// with one busy child, a desktop whose every program descends from the
// server). Only the server counts, the process holding the connection's
// other end, and a child it waits on: one that runs or waits for a
// processor is waited for, up to the longer bound; one asleep or stopped
// with the set-up unread is silent within the plain one, whatever its other
// children do. A server that forks a child per connection was named once,
// while it still held its copy of the connection, and kept for good: the
// listener, waiting on a busy worker, gave the sleeping child's silence the
// longer bound. The server is whoever holds the other end when the silence
// is judged.
TEST(HostDisplayProbeTest, ALocalDisplayIsSilentWhenItsServerSleepsOrIsStoppedAndCutWhenBusyTooLong)
{
    // Beyond the plain wait, well within the longer one.
    constexpr std::chrono::milliseconds kBusy(2000);
    constexpr std::chrono::milliseconds kEndless(600000);
    static_assert(kBusy.count() * 2 < 1000 * HostDisplayProbe::kBusyAnswerFactor, "a margin");
    const struct
    {
        ServerProcess::Mood mood;
        std::chrono::milliseconds busy;
        double wait;
        bool answers;
        const char* bound;
    } cases[] = {
        {ServerProcess::kBusy, kBusy, 1, true, ""},
        {ServerProcess::kWaitingOnABusyChild, kBusy, 1, true, ""},
        {ServerProcess::kAsleep, kBusy, 1, false, "1"},
        {ServerProcess::kStopped, kBusy, 1, false, "1"},
        {ServerProcess::kBusy, kEndless, 0.25, false, "1.5"},
        {ServerProcess::kAsleepBesideABusyChild, kBusy, 1, false, "1"},
        {ServerProcess::kServingInASleepingChild, kBusy, 1, false, "1"},
    };
    for (const auto& c : cases)
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(c.mood, c.busy)) << c.mood;
        std::string failure;
        const bool answered = HostDisplayProbe::DisplayAnswers(server.GetDisplay(), c.wait, failure);
        EXPECT_EQ(answered, c.answers) << c.mood << ": " << failure;
        if (!c.answers)
        {
            EXPECT_EQ(failure,
                      "the X display '" + server.GetDisplay() + "' did not answer within " + c.bound + " seconds")
                << c.mood;
        }
    }
}

// What the video system says for itself: a display that answers (whatever
// it answers), by its number or its socket's path; nothing at the address;
// a name the probe does not know.
TEST(HostDisplayProbeTest, ADisplayThatAnswersOrIsNotThereIsLeftToTheVideoSystem)
{
    std::string free;
    {
        SilentDisplay gone;
        ASSERT_TRUE(gone.Start(SilentDisplay::kAbstractSocket));
        free = gone.GetDisplay();
    }
    std::vector<std::string> names = {free, "unix" + free, "", "wayland-0", "host::0", ":x", "/no/such/socket"};
    XvfbServer server;
    if (server.Start())
    {
        names.push_back(server.GetDisplay());
        names.push_back(server.GetDisplay() + ".0");
        names.push_back("/tmp/.X11-unix/X" + server.GetDisplay().substr(1));
    }
    for (const std::string& name : names)
    {
        // Long: an answering display answers at once.
        std::string failure;
        EXPECT_TRUE(HostDisplayProbe::DisplayAnswers(name, 60, failure)) << name << ": " << failure;
        EXPECT_EQ(failure, "") << name;
    }
}

// An X server resets when its last client leaves, and drops a connection
// made during the reset: the probe's close, just before the video system
// connected, made a window's start fail on a bare server (more often under
// load) and the run play headless. The probe's connection to a display that
// answered stays open until it is released.
TEST(HostDisplayProbeTest, TheProbesConnectionToAnAnsweringDisplayIsHeldUntilReleased)
{
    int listener = -1;
    std::string display;
    for (int number = 700; number < 900 && listener < 0; ++number)
    {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const int candidate = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(candidate, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(candidate, 4) == 0)
        {
            listener = candidate;
            display = ":" + std::to_string(number);
        }
        else
            close(candidate);
    }
    ASSERT_GE(listener, 0);
    int served = -1;
    std::thread server([listener, &served] {
        served = accept(listener, nullptr, nullptr);
        // The set-up's answer, whole: a refusal without a reason.
        const char refusal[8] = {0, 0, 11, 0, 0, 0, 0, 0};
        char setUp[12];
        if (served >= 0 && recv(served, setUp, sizeof(setUp), MSG_WAITALL) == sizeof(setUp))
        {
            EXPECT_EQ(send(served, refusal, sizeof(refusal), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(refusal)));
        }
    });
    const char* previous = std::getenv("DISPLAY");
    const std::string kept = previous ? previous : "";
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string keptDriver = driver ? driver : "";
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    std::string failure;
    EXPECT_TRUE(HostDisplayProbe::Answers(failure)) << failure;
    server.join();
    ASSERT_GE(served, 0);
    pollfd end = {served, POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 0), 0) << "the probe's connection was closed";
    HostDisplayProbe::Release();
    end.revents = 0;
    EXPECT_EQ(poll(&end, 1, 0), 1) << "the probe's connection was kept after its release";
    if (previous)
        setenv("DISPLAY", kept.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (driver)
        setenv("SDL_VIDEODRIVER", keptDriver.c_str(), 1);
    close(served);
    close(listener);
}

// The connection the probe holds is one the display serves: it answers a
// request on it (GetInputFocus, the connection's second: the probe asked
// the first). A display that refused the probe's set-up has closed it.
bool ServesARequest(int held)
{
    const unsigned char request[4] = {43, 0, 1, 0};
    if (send(held, request, sizeof(request), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(request)))
        return false;
    unsigned char reply[32] = {};
    size_t got = 0;
    pollfd answer = {held, POLLIN, 0};
    while (got < sizeof(reply) && poll(&answer, 1, 60000) == 1)
    {
        const ssize_t read = recv(held, reply + got, sizeof(reply) - got, 0);
        if (read <= 0)
            break;
        got += static_cast<size_t>(read);
    }
    return got == sizeof(reply) && reply[0] == 1 && (reply[2] | reply[3] << 8) == 2;
}

// XAUTHORITY set to file while the probe asks display; the connection it
// held, -1 when none.
int ProbeWithAuthority(const std::string& display, const std::string& file)
{
    const char* previous = std::getenv("XAUTHORITY");
    const std::string kept = previous ? previous : "";
    setenv("XAUTHORITY", file.c_str(), 1);
    std::string failure;
    int held = -1;
    EXPECT_TRUE(HostDisplayProbe::DisplayAnswers(display, 60, failure, &held)) << display << ": " << failure;
    if (previous)
        setenv("XAUTHORITY", kept.c_str(), 1);
    else
        unsetenv("XAUTHORITY");
    return held;
}

// A display that checks cookies (xvfb-run's, a desktop's display manager)
// refused the probe's set-up, which carried no authorization, and closed
// it at once: nothing was held, and a display that then greets and says
// nothing was taken for life. The probe sends the cookie of XAUTHORITY as
// Xlib does: the connection it holds is one the display serves (it
// answers a request on it).
TEST(HostDisplayProbeTest, ACookieCheckingDisplayServesTheProbesConnection)
{
    char folder[] = "/tmp/lumo-probe-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string authority = std::string(folder) + "/authority";
    XvfbServer server;
    if (!server.StartCheckingCookies(authority))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const int held = ProbeWithAuthority(server.GetDisplay(), authority);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(ServesARequest(held)) << "the display closed the probe's connection";
    close(held);
    unlink(authority.c_str());
    rmdir(folder);
}

// The cookie is the one Xlib picks by the display's address: the machine's
// name for a local socket and for 127.0.0.1 only; another loopback address
// (127.0.0.2, Debian's 127.0.1.1 for the machine's name) by that address, as
// xauth keeps it. The probe took all of 127.x for the machine's name, and
// sent no cookie (or another's) where Xlib sends the display's.
TEST(HostDisplayProbeTest, TheProbeSendsTheCookieXlibPicksForTheDisplaysAddress)
{
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    const std::string second("\x7f\0\0\x02", 4);
    const struct
    {
        const char* what;
        unsigned family;
        std::string address;
        // The display's name before its ":N".
        const char* at;
        bool served;
    } cases[] = {
        {"the machine's name, a local socket", XvfbServer::kFamilyLocal, host, "", true},
        {"the machine's name, TCP to 127.0.0.1", XvfbServer::kFamilyLocal, host, "127.0.0.1", true},
        {"127.0.0.2's address, TCP to 127.0.0.2", XvfbServer::kFamilyInternet, second, "127.0.0.2", true},
        {"the machine's name, TCP to 127.0.0.2", XvfbServer::kFamilyLocal, host, "127.0.0.2", false},
        {"127.0.0.2's address, TCP to 127.0.0.1", XvfbServer::kFamilyInternet, second, "127.0.0.1", false},
    };
    char folder[] = "/tmp/lumo-probe-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string authority = std::string(folder) + "/authority";
    for (const auto& c : cases)
    {
        XvfbServer server;
        if (!server.StartCheckingCookies(authority, c.family, c.address, true))
            GTEST_SKIP() << "Xvfb or xdotool is not installed, or no display listens on TCP";
        const int held = ProbeWithAuthority(c.at + server.GetDisplay(), authority);
        EXPECT_EQ(held >= 0 && ServesARequest(held), c.served) << c.what;
        if (held >= 0)
            close(held);
    }
    unlink(authority.c_str());
    rmdir(folder);
}

} // namespace
