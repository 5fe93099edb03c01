#include "Platform/Linux/Host/Process/HostApplication.h"
#include "Platform/Linux/Host/Process/HostShutdownBound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Orrery::Platform;

namespace {

class EventDelegate : public HostApplicationDelegate
{
public:
    bool DidFinishLaunching() override { return true; }
    void WillResignActive() override { calls.push_back("resign"); }
    void DidBecomeActive() override { calls.push_back("become"); }
    void WillTerminate() override { calls.push_back("terminate"); }
    void HandleWindowEvent(const HostWindowEvent& event) override
    {
        calls.push_back("event " + std::to_string(event.kind));
    }
    bool ShouldTerminate() override { return false; }
    std::vector<std::string> calls;
};

TEST(HostApplicationTest, WindowFocusSwitchesActivityOnceEachWayAndClosingAsksForTermination)
{
    HostApplication::ResetRunState();
    EventDelegate delegate;
    HostWindowEvent event;
    const HostWindowEvent::Kind kinds[] = {HostWindowEvent::kFocusGained, HostWindowEvent::kFocusLost,
                                           HostWindowEvent::kFocusLost,   HostWindowEvent::kFocusGained,
                                           HostWindowEvent::kFocusGained, HostWindowEvent::kMouseDown};
    for (HostWindowEvent::Kind kind : kinds)
    {
        event.kind = kind;
        HostApplication::DispatchWindowEvent(event, delegate);
    }
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"become", "resign", "become",
                                                        "event " + std::to_string(HostWindowEvent::kMouseDown)}));
    EXPECT_TRUE(HostApplication::IsActive());
    EXPECT_FALSE(HostApplication::IsTerminateRequested());
    event.kind = HostWindowEvent::kClose;
    HostApplication::DispatchWindowEvent(event, delegate);
    EXPECT_TRUE(HostApplication::IsTerminateRequested());
    EXPECT_EQ(delegate.calls.size(), 4u) << "termination itself belongs to the run";
    HostApplication::ResetRunState();
}

// Asked to stop by SIGTERM during its launch, then sent SIGTERM and SIGINT
// while it ends (as `timeout` signals the child, then its group); with
// holdSeconds, a shutdown held up by what it waits on.
class StoppedBySignals : public EventDelegate
{
public:
    explicit StoppedBySignals(int first, unsigned holdSeconds = 0) : m_first(first), m_holdSeconds(holdSeconds) {}
    bool DidFinishLaunching() override
    {
        std::raise(m_first);
        return true;
    }
    void WillTerminate() override
    {
        std::raise(SIGTERM);
        std::raise(SIGINT);
        for (unsigned second = 0; second < m_holdSeconds; ++second)
            sleep(1);
        std::fputs("shutdown finished\n", stderr);
    }

private:
    int m_first;
    unsigned m_holdSeconds;
};

// The delegate's run as main runs it, in a death test's child: exit status
// 7 when the run ended cleanly, else 1.
template <typename Delegate, typename... Arguments>
void RunAsMain(Arguments... arguments)
{
    HostApplication::CatchStopSignals();
    Delegate delegate(arguments...);
    std::exit(HostApplication::Run(delegate) == 0 ? 7 : 1);
}

// A second SIGTERM while the run ended killed the process before the quit
// handler and the saves had run; SIGINT and SIGHUP killed it at once.
TEST(HostApplicationTest, FurtherStopSignalsWhileTheRunEndsLeaveItsShutdownToFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int first : {SIGTERM, SIGINT, SIGHUP})
    {
        EXPECT_EXIT(
            {
                HostApplication::CatchStopSignals();
                StoppedBySignals delegate(first);
                std::exit(HostApplication::Run(delegate) == 0 && HostApplication::IsTerminateRequested() ? 7 : 1);
            },
            testing::ExitedWithCode(7), "shutdown finished")
            << first;
    }
}

// A run started under nohup (SIGHUP ignored) plays on when its terminal
// closes.
TEST(HostApplicationTest, AnIgnoredSIGHUPStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            HostApplication::CatchStopSignals();
            std::raise(SIGHUP);
            std::exit(HostApplication::IsTerminateRequested() ? 1 : 7);
        },
        testing::ExitedWithCode(7), "");
}

// Far past the bound on the clock, whatever the machine's load: a stuck
// shutdown that has not ended by then outlived its bound.
const unsigned kOuterBoundSeconds = 2 * HostShutdownBound::kClockSeconds;

// Ends the process with status 3 and what outlived its bound, once the
// outer bound has passed.
void StartOuterBound(const char* what)
{
    std::thread([what] {
        std::this_thread::sleep_for(std::chrono::seconds(kOuterBoundSeconds));
        std::fprintf(stderr, "the %s outlived its bound\n", what);
        std::_Exit(3);
    }).detach();
}

// Works on the main thread (as a shutdown that progresses does) for the
// seconds given, for ever with none.
void Work(unsigned seconds = 0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    volatile unsigned long work = 0;
    while (seconds == 0 || std::chrono::steady_clock::now() < end)
        work = work + 1;
}

// The calling thread shares one processor with busy processes, as on a
// loaded machine: after each wake-up it waits for the processor. Last in
// line (niced), it waits for it most of the time. The busy processes are
// no children of this one (a shutdown's children that work are its work),
// and end with the object, or with this process, at the end of their pipe.
class LoadedProcessor
{
public:
    LoadedProcessor(unsigned busy, bool lastInLine)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_held = ends[1];
        for (unsigned process = 0; process < busy; ++process)
            StartBusy(ends[0], ends[1]);
        close(ends[0]);
        if (lastInLine)
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    }
    ~LoadedProcessor()
    {
        if (m_held >= 0)
            close(m_held);
    }

private:
    // Forked twice, so that its parent is not this process.
    static void StartBusy(int end, int held)
    {
        const pid_t between = fork();
        if (between == 0)
        {
            if (fork() == 0)
            {
                close(held);
                for (;;)
                {
                    for (volatile unsigned long work = 0; work < 1000000; work = work + 1)
                    {
                    }
                    char byte = 0;
                    if (read(end, &byte, 1) == 0)
                        _exit(0);
                }
            }
            _exit(0);
        }
        if (between > 0)
            waitpid(between, nullptr, 0);
    }

    int m_held = -1;
};

// The bound comes from the time since the first signal: a shutdown held up
// past it (waiting, or working for ever, as a script that loops in a
// quit handler or another handler) ends by the signal that began it, with
// a line: a wait after the wait's bound, a loop at the clock's.
TEST(HostApplicationTest, AShutdownHeldUpPastItsBoundEndsByTheSignalThatBeganIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class WorkingForEver : public StoppedBySignals
    {
    public:
        WorkingForEver() : StoppedBySignals(SIGINT) {}
        void WillTerminate() override { Work(); }
    };
    const char* const line = "lumo: the shutdown after SIGINT did not end within its bound";
    EXPECT_EXIT(RunAsMain<StoppedBySignals>(SIGINT, 2 * HostShutdownBound::kClockSeconds),
                testing::KilledBySignal(SIGINT), line);
    EXPECT_EXIT(RunAsMain<WorkingForEver>(), testing::KilledBySignal(SIGINT), line);
}

// The main thread blocked for good while other threads work: a movie or
// music decoding in bursts, a network thread reconnecting, or threads
// working without pause.
struct BusyThreads
{
    const char* what;
    unsigned threads;
    // Of each tenth of a second, each thread works this long, then sleeps.
    unsigned burstMilliseconds;
};

void PrintTo(const BusyThreads& busy, std::ostream* out) { *out << busy.what; }

class AStuckMainThread : public testing::TestWithParam<BusyThreads>
{
};

// A stuck shutdown went on for 40 s with a thread working 8 ms of each
// 100 ms, and 196 s with 30 ms: other threads' work held off every bound.
// It ends by the bound: the one for waits beside a thread at a service
// thread's pace, the clock's while other threads work (their work may be
// the shutdown's). A generous outer bound, far past the clock's bound,
// tells when it did not.
TEST_P(AStuckMainThread, EndsByTheBoundWhateverOtherThreadsDo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class BlockedBesideBusyThreads : public StoppedBySignals
    {
    public:
        explicit BlockedBesideBusyThreads(BusyThreads busy) : StoppedBySignals(SIGTERM), m_busy(busy) {}
        void WillTerminate() override
        {
            StartOuterBound("shutdown");
            for (unsigned thread = 0; thread < m_busy.threads; ++thread)
                std::thread(&WorkInBursts, m_busy.burstMilliseconds).detach();
            for (;;)
                pause();
        }

    private:
        static void WorkInBursts(unsigned milliseconds)
        {
            for (;;)
            {
                const auto start = std::chrono::steady_clock::now();
                volatile unsigned long work = 0;
                while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds))
                    work = work + 1;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
            }
        }
        BusyThreads m_busy;
    };
    EXPECT_EXIT(RunAsMain<BlockedBesideBusyThreads>(GetParam()), testing::KilledBySignal(SIGTERM),
                "lumo: the shutdown after SIGTERM did not end within its bound");
}

INSTANTIATE_TEST_SUITE_P(HostApplicationTest, AStuckMainThread,
                         testing::Values(BusyThreads{"OneThreadWorking8msIn100", 1, 8},
                                         BusyThreads{"FourThreadsWorking30msIn100", 4, 30},
                                         BusyThreads{"OneThreadWorkingWithoutPause", 1, 100}),
                         [](const testing::TestParamInfo<BusyThreads>& info) { return info.param.what; });

// How a main thread waits for good on another thread: by sleeps of this
// step, each after a check that costs this much work.
struct ShortSleeps
{
    const char* what;
    unsigned stepMicroseconds;
    unsigned checkMilliseconds;
    // Only what the busy threads leave (SCHED_IDLE): woken, it waits for the
    // processor for whole looks at a time.
    bool offTheProcessor;
};

void PrintTo(const ShortSleeps& sleeps, std::ostream* out) { *out << sleeps.what; }

class AMainThreadWaitingByShortSleeps : public testing::TestWithParam<ShortSleeps>
{
};

// A shutdown whose main thread waits for good by short sleeps (on a thread
// that never ends, as the file thread's end is waited for by 1 ms steps)
// went on for minutes, or for ever, on a loaded machine: after each wake-up
// the main thread sat waiting for a processor, or did a little work, which
// counted as progress; so did a look in which, woken, it never got the
// processor. A wake-up to wait again is none: at each step, on a loaded
// processor, it ends by the bound.
TEST_P(AMainThreadWaitingByShortSleeps, EndsByTheBoundOnALoadedProcessor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class WaitingByShortSleeps : public StoppedBySignals
    {
    public:
        explicit WaitingByShortSleeps(ShortSleeps sleeps) : StoppedBySignals(SIGTERM), m_sleeps(sleeps) {}
        void WillTerminate() override
        {
            StartOuterBound("shutdown");
            LoadedProcessor loaded(3, false);
            if (m_sleeps.offTheProcessor)
            {
                const sched_param none = {};
                sched_setscheduler(0, SCHED_IDLE, &none);
            }
            for (;;)
            {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sleeps.checkMilliseconds);
                volatile unsigned long work = 0;
                while (std::chrono::steady_clock::now() < end)
                    work = work + 1;
                usleep(m_sleeps.stepMicroseconds);
            }
        }

    private:
        ShortSleeps m_sleeps;
    };
    EXPECT_EXIT(RunAsMain<WaitingByShortSleeps>(GetParam()), testing::KilledBySignal(SIGTERM),
                "lumo: the shutdown after SIGTERM did not end within its bound");
}

INSTANTIATE_TEST_SUITE_P(HostApplicationTest, AMainThreadWaitingByShortSleeps,
                         testing::Values(ShortSleeps{"StepsOf200Microseconds", 200, 0, false},
                                         ShortSleeps{"StepsOf1Millisecond", 1000, 0, false},
                                         ShortSleeps{"StepsOf10MillisecondsAfterChecksOf2", 10000, 2, false},
                                         ShortSleeps{"StepsOf1MillisecondKeptOffTheProcessor", 1000, 0, true}),
                         [](const testing::TestParamInfo<ShortSleeps>& info) { return info.param.what; });

// How a main thread waits for good on another thread without a wait of its
// own: a spin of sched_yield() or of zero-time polls, on a processor of its
// own or beside a busy thread. Each takes the clock's whole bound: one runs
// by default, the others when the long tests are asked for.
struct Spin
{
    const char* what;
    bool yields;
    bool besideABusyThread;
};

void PrintTo(const Spin& spin, std::ostream* out) { *out << spin.what; }

class AMainThreadWaitingByASpin : public testing::TestWithParam<Spin>
{
};

// A shutdown whose main thread waited for another thread by a loop of
// sched_yield() or poll(NULL, 0, 0), as drivers and native plug-ins do in
// their teardown, made no wait of its own and stayed runnable: beside a
// busy thread it got so little of the processor that the ceiling of its
// processor time was minutes away. A spin cannot be told from work; the
// clock's bound ends both.
TEST_P(AMainThreadWaitingByASpin, EndsByTheClocksBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class WaitingByASpin : public StoppedBySignals
    {
    public:
        explicit WaitingByASpin(Spin spin) : StoppedBySignals(SIGTERM), m_spin(spin) {}
        void WillTerminate() override
        {
            StartOuterBound("shutdown");
            std::unique_ptr<LoadedProcessor> loaded;
            if (m_spin.besideABusyThread)
                loaded.reset(new LoadedProcessor(1, false));
            for (;;)
            {
                if (m_spin.yields)
                    sched_yield();
                else
                    poll(nullptr, 0, 0);
            }
        }

    private:
        Spin m_spin;
    };
    EXPECT_EXIT(RunAsMain<WaitingByASpin>(GetParam()), testing::KilledBySignal(SIGTERM),
                "lumo: the shutdown after SIGTERM did not end within its bound");
}

INSTANTIATE_TEST_SUITE_P(HostApplicationTest, AMainThreadWaitingByASpin,
                         testing::Values(Spin{"PollingBesideABusyThread", false, true},
                                         Spin{"DISABLED_YieldingAlone", true, false},
                                         Spin{"DISABLED_YieldingBesideABusyThread", true, true},
                                         Spin{"DISABLED_PollingAlone", false, false}),
                         [](const testing::TestParamInfo<Spin>& info) { return info.param.what; });

// A game's quit that does not end the run (a start-up game that launched
// the main one, then quit) lifts its bound: the run plays on, waiting
// between its frames, for longer than the bound, and ends whole.
TEST(HostApplicationTest, AGamesQuitThatDoesNotEndTheRunLiftsItsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class QuitThenPlayOn : public EventDelegate
    {
    public:
        bool ShouldTerminate() override
        {
            if (m_passes == 0)
                HostApplication::BeginGameQuit();
            else
                sleep(1);
            return ++m_passes > HostShutdownBound::kWaitSeconds + 2;
        }
        void WillTerminate() override { std::fputs("shutdown finished\n", stderr); }

    private:
        unsigned m_passes = 0;
    };
    EXPECT_EXIT(RunAsMain<QuitThenPlayOn>(), testing::ExitedWithCode(7), "shutdown finished");
}

// A run's exit, after its last lines, waited for minutes inside the C
// library's exit (a library's exit handler joining a thread that a loaded
// machine starved), past its bound: the exit is bounded too, and a run
// whose exit waits for good ends with its own status, without a line.
TEST(HostApplicationTest, AnExitThatWaitsForGoodEndsWithTheRunsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostApplication::CatchStopSignals();
            StoppedBySignals delegate(SIGTERM);
            const int status = HostApplication::Run(delegate) == 0 ? 7 : 1;
            StartOuterBound("exit");
            std::atexit([] {
                for (;;)
                    pause();
            });
            HostApplication::BoundTheExit(status);
            std::exit(status);
        },
        testing::ExitedWithCode(7), "shutdown finished\n$");
}

// A correct shutdown of little work that a loaded machine slows (here: its
// processor shared with a busy thread that goes first) past the bound for
// waits ends whole: waiting for a processor is no wait of its own.
TEST(HostApplicationTest, AShutdownOfLittleWorkSlowedByALoadedMachineEndsWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class SlowedDown : public StoppedBySignals
    {
    public:
        SlowedDown() : StoppedBySignals(SIGTERM) {}
        void WillTerminate() override
        {
            {
                LoadedProcessor starved(1, true);
                Work(3 * HostShutdownBound::kWaitSeconds);
            }
            StoppedBySignals::WillTerminate();
        }
    };
    EXPECT_EXIT(RunAsMain<SlowedDown>(), testing::ExitedWithCode(7), "shutdown finished");
}

// The shell's own work after the run (a large screenshot read back, encoded
// and written) ended a correct run by the bound meant for its shutdown: the
// bound's clock stops for that work and then goes on.
TEST(HostApplicationTest, TheShellsOwnWorkAfterTheRunWasCutByTheShutdownsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class SlowScreenshot : public StoppedBySignals
    {
    public:
        SlowScreenshot() : StoppedBySignals(SIGINT) {}
        void WillTerminate() override
        {
            HostApplication::PauseStopBound();
            for (unsigned second = 0; second <= HostShutdownBound::kWaitSeconds; ++second)
                sleep(1);
            HostApplication::ResumeStopBound();
            StoppedBySignals::WillTerminate();
        }
    };
    EXPECT_EXIT(RunAsMain<SlowScreenshot>(), testing::ExitedWithCode(7), "shutdown finished");
}

// A correct shutdown that was slow (under valgrind, on a loaded machine) or
// stopped (SIGSTOP, a debugger) for longer than the bound ended with its
// line and status 1 part-way through: work is not cut before the clock's
// bound, and time the process was stopped does not count. Each shutdown
// here takes longer than the bound for waits in all, stopped, or working:
// in its own code, or mostly in the kernel's, writing or faulting in and
// freeing memory.
TEST(HostApplicationTest, AShutdownThatIsStoppedOrKeepsWorkingIsNotCutByTheBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum Way
    {
        kStopped,
        kWorking,
        kWriting,
        kFaultingInMemory
    };
    class StoppedThenWorking : public StoppedBySignals
    {
    public:
        explicit StoppedThenWorking(Way way) : StoppedBySignals(SIGTERM), m_way(way) {}
        void WillTerminate() override
        {
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::seconds(HostShutdownBound::kWaitSeconds * 3 / 2);
            if (m_way == kStopped)
                StopForLongerThanTheBound();
            else if (m_way == kWorking)
                Work(HostShutdownBound::kWaitSeconds * 3 / 2);
            else if (m_way == kWriting)
            {
                // A save written again and again, into the page cache.
                std::FILE* save = std::tmpfile();
                const std::vector<char> block(size_t(1) << 20, 'x');
                while (save && std::chrono::steady_clock::now() < end)
                {
                    if (pwrite(fileno(save), block.data(), block.size(), 0) < 0)
                        std::_Exit(5);
                }
                if (save)
                    std::fclose(save);
            }
            else
            {
                const size_t size = size_t(16) << 20;
                while (std::chrono::steady_clock::now() < end)
                {
                    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                    if (memory == MAP_FAILED)
                        std::_Exit(5);
                    std::memset(memory, 1, size);
                    munmap(memory, size);
                }
            }
            StoppedBySignals::WillTerminate();
        }

    private:
        // A helper process continues this one once the bound and more have
        // passed; the stop begins before the helper can send it.
        static void StopForLongerThanTheBound()
        {
            const pid_t stopped = getpid();
            const pid_t helper = fork();
            if (helper == 0)
            {
                sleep(HostShutdownBound::kWaitSeconds + 3);
                kill(stopped, SIGCONT);
                _exit(0);
            }
            raise(SIGSTOP);
            waitpid(helper, nullptr, 0);
        }
        Way m_way;
    };
    for (Way way : {kStopped, kWorking, kWriting, kFaultingInMemory})
        EXPECT_EXIT(RunAsMain<StoppedThenWorking>(way), testing::ExitedWithCode(7), "shutdown finished") << way;
}

} // namespace
