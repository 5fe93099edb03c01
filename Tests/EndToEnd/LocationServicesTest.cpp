// The location services and the configured system version as a game's
// script sees them: lumo run headless without and with --location-services,
// and with a stand-in location service on a private bus, a hostile one too.
#include "AbsentLibrary.h"
#include "EndToEndGame.h"
#include "PrivateBus.h"
#include "ScopedVariable.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace {

using namespace EndToEnd;

// Bounds far beyond what a loaded machine needs; they only keep a broken
// run from holding the test for ever.
const double kBound = 120.0;

// Polls until done() holds or seconds pass; whether it held.
template <typename Condition> bool PollUntil(double seconds, Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// lumo playing in the background, its console (standard output and error in
// the order written) kept in a file; one still running at the end is killed.
class BackgroundLumo
{
public:
    BackgroundLumo() = default;
    BackgroundLumo(const BackgroundLumo&) = delete;
    BackgroundLumo& operator=(const BackgroundLumo&) = delete;
    ~BackgroundLumo() { End(); }

    void End()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
    }

    bool Start(const std::string& game, const std::string& flags, const std::string& console)
    {
        std::vector<std::string> words = {LUMO_BINARY, game, "--headless"};
        for (size_t at = 0, end; at < flags.size(); at = end + 1)
        {
            end = flags.find(' ', at);
            end = end == std::string::npos ? flags.size() : end;
            if (end > at)
                words.push_back(flags.substr(at, end - at));
        }
        std::vector<char*> arguments;
        for (std::string& word : words)
            arguments.push_back(&word[0]);
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const bool spawned = posix_spawn(&m_pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned)
            m_pid = 0;
        return spawned;
    }

    void Signal(int signal) const { kill(m_pid, signal); }

    // Whether it ended within seconds; status is its exit status, or -1 when
    // a signal ended it.
    bool WaitForExit(double seconds, int& status)
    {
        int raw = 0;
        const bool ended = PollUntil(seconds, [&] { return waitpid(m_pid, &raw, WNOHANG) == m_pid; });
        if (ended)
        {
            m_pid = 0;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        return ended;
    }

private:
    pid_t m_pid = 0;
};

class LocationServicesTest : public EndToEndGame
{
protected:
    // Runs the built game once more with the extra flags; the run's log.
    std::string RunWith(const std::string& flags)
    {
        int status = 0;
        const std::string output = RunBuiltGame("--size 160x120 --frames 2 " + flags, status);
        EXPECT_EQ(status, 0) << output;
        return LogText();
    }

    // A private bus with the stand-in service on it (its further options),
    // named as the system bus for lumo.
    void StartService(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(m_bus.Start());
        std::vector<std::string> words = {"/usr/bin/python3", LUMO_TEST_DATA_DIR "/Location/geoclue-stand-in.py",
                                          m_bus.GetAddress()};
        words.insert(words.end(), options.begin(), options.end());
        ASSERT_TRUE(m_standIn.Start(words));
        ASSERT_EQ(m_standIn.WaitForLine("ready", kBound), "ready");
        m_systemBus.Set(m_bus.GetAddress());
    }

    // Plays the built game in the background, headless, with the flags;
    // the log of an earlier run is gone first.
    void StartLumo(const std::string& flags)
    {
        std::remove((m_folder + "/data/Documents/LumoClient.log").c_str());
        ASSERT_TRUE(m_lumo.Start(m_folder + "/Game", "--size 160x120 --frames 200000 " + flags, Console()));
    }

    std::string Console() const { return m_folder + "/console.txt"; }

    // lumo first, then the service and its bus.
    void EndRun()
    {
        m_lumo.End();
        m_standIn.Stop();
        m_bus.Stop();
    }

    void SetUp() override
    {
        EndToEndGame::SetUp();
        m_dataHome.Set((m_folder + "/data").c_str());
        m_display.Set(nullptr);
        m_waylandDisplay.Set(nullptr);
    }
    void TearDown() override
    {
        EndRun();
        EndToEndGame::TearDown();
    }

    ScopedVariable m_dataHome{"LUMO_DATA_HOME"};
    ScopedVariable m_display{"DISPLAY"};
    ScopedVariable m_waylandDisplay{"WAYLAND_DISPLAY"};
    ScopedVariable m_systemBus{"DBUS_SYSTEM_BUS_ADDRESS"};
    PrivateBus m_bus;
    LineProcess m_standIn;
    BackgroundLumo m_lumo;
};

// The lines of text from the first that holds after on, each from where it
// holds what on; empty when after is not there.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& after, const std::string& what)
{
    std::vector<std::string> lines;
    size_t at = text.find(after);
    while (at != std::string::npos && (at = text.find('\n', at)) != std::string::npos)
    {
        const size_t end = text.find('\n', ++at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(what) != std::string::npos)
            lines.push_back(line.substr(line.find(what)));
    }
    return lines;
}

TEST_F(LocationServicesTest, AScriptSeesTheServicesOnlyWhenTheShellSwitchesThemOn)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    local a, b, c = system.getOSVersion ( )\n"
                       "    log.message ( \"version: \", a, \" \", b, \" \", c )\n"
                       "    log.message ( \"location: \", system.areLocationUpdatesSupported ( ), \" \",\n"
                       "                  system.enableLocationUpdates ( true ), \" \",\n"
                       "                  system.areHeadingUpdatesSupported ( ), \" \",\n"
                       "                  system.enableHeadingUpdates ( true ), \" \",\n"
                       "                  system.getLastKnownHeading ( ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 2));
    std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "version: 4 3 3")) << log;
    EXPECT_TRUE(LogHas(log, "location: false false false false -1")) << log;

    log = RunWith("--location-services --system-version 10.0");
    EXPECT_TRUE(LogHas(log, "version: 10 0 0")) << log;
    // Enabled now; the first kernel frame has not copied a heading yet.
    EXPECT_TRUE(LogHas(log, "location: true true true true -1")) << log;
}

// A machine without the bus library (loaded on the first location client):
// nothing is supported, lumo says why, and the game plays on.
TEST_F(LocationServicesTest, WithoutTheBusLibraryNoServiceIsPresentAndLumoSaysWhy)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    log.message ( \"location: \", system.areLocationUpdatesSupported ( ), \" \",\n"
                       "                  system.enableLocationUpdates ( true ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = 0;
    std::string output;
    {
        AbsentLibrary absent(m_folder + "/libraries", "libdbus-1.so.3");
        output = RunBuiltGame("--size 160x120 --frames 3 --verbose", status);
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(CountOf(output, "Location service cannot be asked: the bus library cannot be loaded ("), 1u) << output;
    EXPECT_EQ(CountOf(output, "No location service is present"), 1u) << output;
    EXPECT_TRUE(LogHas(LogText(), "location: false false")) << LogText();
}

// The script enables updates and, at the first frame with a location, logs
// it (degrees x 1000, metres x 10, heading x 10) and quits. Without a
// location service nothing is supported and lumo says so once; with the
// stand-in the first fix reaches the script.
TEST_F(LocationServicesTest, AScriptReadsTheLocationServicesFix)
{
    AddModel("Player", "--@ variable frames number 0\n"
                       "--@ state Waiting initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    log.message ( \"enabled: \", system.enableLocationUpdates ( true ), \" \",\n"
                       "                  system.enableHeadingUpdates ( true ) )\n"
                       "end\n"
                       "function Player.Waiting_onLoop ( )\n"
                       "    this.frames ( this.frames ( ) + 1 )\n"
                       "    local lat, lon, alt = system.getLastKnownLocation ( )\n"
                       "    local heading = system.getLastKnownHeading ( )\n"
                       "    if lat ~= 0 and heading > 0 then\n"
                       "        log.message ( \"fix: \", math.roundToNearestInteger ( lat * 1000 ), \" \",\n"
                       "                      math.roundToNearestInteger ( lon * 1000 ), \" \",\n"
                       "                      math.roundToNearestInteger ( alt * 10 ), \" \",\n"
                       "                      math.roundToNearestInteger ( heading * 10 ) )\n"
                       "        application.quit ( )\n"
                       "    elseif this.frames ( ) == 2 and not system.areLocationUpdatesSupported ( ) then\n"
                       "        application.quit ( )\n"
                       "    end\n"
                       "end\n");
    ScopedVariable systemBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumo-no-bus");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = 0;
    std::string output = RunBuiltGame("--size 160x120 --frames 5 --verbose", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(CountOf(output, "No location service is present"), 1u) << output;
    EXPECT_TRUE(LogHas(LogText(), "enabled: false false")) << LogText();

    PrivateBus bus;
    LineProcess standIn;
    ASSERT_TRUE(bus.Start());
    ASSERT_TRUE(standIn.Start({"/usr/bin/python3", LUMO_TEST_DATA_DIR "/Location/geoclue-stand-in.py",
                               bus.GetAddress()}));
    ASSERT_EQ(standIn.WaitForLine("ready", 60.0), "ready");
    systemBus.Set(bus.GetAddress());
    // The bound is far beyond the few frames the fix takes.
    output = RunBuiltGame("--size 160x120 --frames 200000", status);
    EXPECT_EQ(status, 0) << output;
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "enabled: true true")) << log;
    EXPECT_TRUE(LogHas(log, "fix: 48858 2294 355 2715")) << log;
    EXPECT_FALSE(LogHas(output, "No location service")) << output;
}

// A service that announces a fix every millisecond and answers each read
// 5 ms late held the run's end for as long as it kept on (the location
// thread read one fix per announcement and looked for the stop only when
// it had caught up), and a SIGTERM then did nothing. Now the run ends soon
// after its last frame (the game quits) and soon after a SIGTERM, and so
// it does when each read is answered only after 5 s, later than its bound.
TEST_F(LocationServicesTest, AFloodingLateServiceHoldsNeitherTheRunsEndNorSigterm)
{
    struct Case
    {
        const char* name;
        const char* lateMs;
        bool gameQuits;
    };
    const Case cases[] = {{"the game quits", "5", true},
                          {"SIGTERM", "5", false},
                          {"reads answered after 5 s, the game quits", "5000", true}};
    for (const Case& run : cases)
    {
        SCOPED_TRACE(run.name);
        // The last frame: a hundred frames with a location, the flood well
        // under way, or 300 frames where no read is answered in time.
        AddModel("Player", std::string("--@ variable frames number 0\n"
                                       "--@ variable located number 0\n"
                                       "--@ state Waiting initial\n"
                                       "function Player.onInit ( )\n"
                                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                                       "    log.message ( \"enabled: \", system.enableLocationUpdates ( true ) )\n"
                                       "end\n"
                                       "function Player.Waiting_onLoop ( )\n"
                                       "    this.frames ( this.frames ( ) + 1 )\n"
                                       "    if system.getLastKnownLocation ( ) ~= 0 then\n"
                                       "        this.located ( this.located ( ) + 1 )\n"
                                       "    end\n"
                                       "    if this.located ( ) == 100 or this.frames ( ) == 300 then\n"
                                       "        log.message ( \"last frame\" )\n") +
                               (run.gameQuits ? "        application.quit ( )\n" : "") +
                               "    end\n"
                               "end\n");
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
        ASSERT_NO_FATAL_FAILURE(StartService({"--flood", "1", "--late", run.lateMs}));
        ASSERT_NO_FATAL_FAILURE(StartLumo(""));
        ASSERT_TRUE(PollUntil(kBound, [this] { return LogHas(LogText(), "last frame"); }))
            << LogText() << CommandOracle::ReadFile(Console());
        const auto last = std::chrono::steady_clock::now();
        if (!run.gameQuits)
            m_lumo.Signal(SIGTERM);
        int status = -1;
        // The old code held on for as long as the flood went on (minutes);
        // the bound is the file's own, far above any loaded machine's exit.
        EXPECT_TRUE(m_lumo.WaitForExit(kBound, status)) << CommandOracle::ReadFile(Console());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
        EXPECT_EQ(status, 0) << "ended " << seconds << " s after the last frame\n"
                             << CommandOracle::ReadFile(Console());
        EXPECT_TRUE(LogHas(LogText(), "enabled: true")) << LogText();
        EndRun();
    }
}

// A service whose fixes hold numbers that are not finite (which reached the
// script as "inf nan nan" and a heading of inf), or finite but out of the
// service's ranges (1e308 reached it as inf, 91 degrees of latitude as
// such): each is refused, one line says so, and the script keeps reading
// the last good fix. The run prints
// the whole log (--verbose) so that the script's lines and the shell's
// warnings stand in the order they were written; the service leaving the
// bus after the last refused fix marks when that fix had been dealt with.
TEST_F(LocationServicesTest, FixesThatAreNotFiniteOrOutOfRangeAreRefusedOnceAndTheLastGoodFixStays)
{
    AddModel("Player", "--@ state Waiting initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    system.enableLocationUpdates ( true )\n"
                       "    system.enableHeadingUpdates ( true )\n"
                       "end\n"
                       "function Player.Waiting_onLoop ( )\n"
                       "    local lat, lon, alt = system.getLastKnownLocation ( )\n"
                       "    local heading = system.getLastKnownHeading ( )\n"
                       "    local sum = lat + lon + alt + heading\n"
                       "    if lat ~= 0 then\n"
                       "        log.message ( \"at: \", math.roundToNearestInteger ( lat * 1000 ), \" \",\n"
                       "                      math.roundToNearestInteger ( lon * 1000 ), \" \",\n"
                       "                      math.roundToNearestInteger ( alt * 10 ), \" \",\n"
                       "                      math.roundToNearestInteger ( heading * 10 ), \" \",\n"
                       "                      sum - sum == 0 and \"finite\" or \"not finite\" )\n"
                       "    end\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    ASSERT_NO_FATAL_FAILURE(StartService({}));
    ASSERT_NO_FATAL_FAILURE(StartLumo("--verbose"));
    const std::string good = "at: 48858 2294 355 2715 finite";
    ASSERT_EQ(m_standIn.WaitForLine("read 1", kBound), "read 1");
    ASSERT_TRUE(PollUntil(kBound, [&] { return LogHas(CommandOracle::ReadFile(Console()), good); }))
        << CommandOracle::ReadFile(Console());
    const char* const refused[] = {"nan 2.294481 35.5 271.5", "48.85837 inf 35.5 271.5",
                                   "48.85837 2.294481 35.5 inf", "48.85837 -inf 35.5 271.5",
                                   "48.85837 2.294481 nan 90",
                                   "1e308 -1e308 35.5 1e308",
                                   "90.5 2.294481 35.5 271.5",
                                   "48.85837 -180.5 35.5 271.5",
                                   "48.85837 2.294481 35.5 360.5",
                                   "48.85837 2.294481 1e300 271.5"};
    int number = 1;
    for (const char* fix : refused)
    {
        ASSERT_TRUE(m_standIn.Send(std::string("fix ") + fix));
        const std::string read = "read " + std::to_string(++number);
        ASSERT_EQ(m_standIn.WaitForLine(read, kBound), read) << fix;
    }
    ASSERT_TRUE(m_standIn.Send("quit"));
    m_standIn.Wait();
    // Three frames after the line that the service left, its last fix has
    // been dealt with: the run loop passes that delivered it came first.
    const std::string lost = "Location service lost";
    const auto framesAfterLost = [&] { return LinesAfter(CommandOracle::ReadFile(Console()), lost, "at: ").size(); };
    ASSERT_TRUE(PollUntil(kBound, [&] { return framesAfterLost() >= 3; })) << CommandOracle::ReadFile(Console());
    m_lumo.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(m_lumo.WaitForExit(kBound, status));
    EXPECT_EQ(status, 0);
    const std::string console = CommandOracle::ReadFile(Console());
    EXPECT_EQ(CountOf(console, "not finite"), 0u) << console;
    const std::vector<std::string> frames = LinesAfter(console, lost, "at: ");
    ASSERT_GE(frames.size(), 3u) << console;
    for (size_t frame = 2; frame < frames.size(); ++frame)
        EXPECT_EQ(frames[frame], good) << frame;
    EXPECT_EQ(CountOf(console, "such fixes are ignored"), 1u) << console;
    EXPECT_TRUE(LogHas(console, "Location service sent a fix whose Latitude is not a number")) << console;
}

} // namespace
