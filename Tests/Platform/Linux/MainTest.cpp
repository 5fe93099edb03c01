// lumo run as the user runs it: a process with its flags, its exit status,
// its log and the screenshot it writes (decoded by PIL as an oracle).
#include "AbsentLibrary.h"
#include "GameFileBuilder.h"
#include "PackWriter.h"
#include "ShellSpawn.h"
#include "SilentDisplay.h"
#include "StarvedProcessor.h"
#include "XvfbServer.h"

#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

class MainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-main");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_bundle = m_folder + "/bundle";
        ASSERT_EQ(std::system(("mkdir -p '" + m_bundle + "'").c_str()), 0);
    }

    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + m_folder + "'").c_str()), 0); }

    // Starts lumo headless on the bundle with its output in the folder.
    pid_t Start(const std::vector<std::string>& flags)
    {
        std::vector<std::string> arguments = {"--headless", "--bundle", m_bundle};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        return Spawn("", arguments, "> '" + m_folder + "/output.txt' 2>&1");
    }

    // Runs lumo as a user without a display runs it (or with the X display
    // and the further environment variables given): its standard output and error in stdout.txt and stderr.txt; the
    // exit status.
    int RunWithoutDisplay(const std::vector<std::string>& arguments, const std::string& display = "",
                          const std::string& variables = "")
    {
        std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY";
        if (!display.empty())
            environment += " DISPLAY=" + display;
        if (!variables.empty())
            environment += " " + variables;
        return Wait(Spawn(environment, arguments, "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'"));
    }

    // With the data folder named (in the test's folder), the run keeps its
    // own, so that runs at once do not share one.
    pid_t Spawn(const std::string& prefix, const std::vector<std::string>& lumoArguments,
                const std::string& redirection, const std::string& data = "data")
    {
        // From a folder without a Demo: lumo finds its own beside it.
        std::string command = "cd '" + m_folder + "' && exec " + prefix + " env LUMO_DATA_HOME='" + m_folder +
                              "/" + data + "' '" LUMO_BINARY "'";
        for (const std::string& argument : lumoArguments)
            command += " '" + argument + "'";
        command += " " + redirection;
        const pid_t child = SpawnShell(command);
        EXPECT_GT(child, 0) << "could not start: " << command;
        return child;
    }

    // The child's wait status once it ended; killed (and -1) when it did not
    // end within a generous bound (a run that waits on its display at most
    // some seconds, then plays).
    static int WaitOrKill(pid_t child) { return WaitForExitOrKill(child); }

    // A run of five frames in the environment (env's words) plays headless,
    // says so, and ends by itself with its screenshot (saying all it does
    // when verbose).
    void ExpectHeadlessRun(const std::string& environment, const std::string& what, bool verbose = false)
    {
        std::vector<std::string> flags = {"--frames", "5"};
        if (verbose)
            flags.push_back("--verbose");
        const int status = WaitOrKill(Spawn("env -u DISPLAY -u WAYLAND_DISPLAY " + environment, flags,
                                            "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'"));
        const std::string errors = Read(m_folder + "/stderr.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status << "\n"
                                                                     << errors;
        EXPECT_NE(errors.find("No display answers: the run is headless"), std::string::npos) << what << "\n"
                                                                                              << errors;
        const std::string output = Read(m_folder + "/stdout.txt");
        EXPECT_NE(output.find("Screenshot: " + m_folder + "/data/Documents/LumoScreenshot.bmp"), std::string::npos)
            << what;
        if (verbose)
        {
            EXPECT_EQ(CountLines(output + errors, "No window opens: "), 1u) << what << "\n" << output << errors;
        }
    }

    // How many times the console says it.
    static size_t CountLines(const std::string& console, const std::string& said)
    {
        size_t count = 0;
        for (size_t at = console.find(said); at != std::string::npos; at = console.find(said, at + 1))
            ++count;
        return count;
    }

    // The exit status; -1 when it did not exit normally.
    static int Wait(pid_t child)
    {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // A main pack that holds a game, so that the client loads it and runs.
    void WriteGamePack() const
    {
        std::string game = GameFileBuilder().Build();
        LumoPack::PackWriter writer{LumoPack::Options()};
        writer.AddFile("Games/Main.gam", LumoPack::Bytes(game.begin(), game.end()));
        LumoPack::Bytes pack;
        std::string error;
        ASSERT_TRUE(writer.Write(pack, &error)) << error;
        std::ofstream(m_bundle + "/LumoMain.kvk", std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    }

    // A main pack whose game needs the user AI model "Main": with the model's
    // entry damaged (its last stored byte flipped: the pack's data ends with
    // the last file added), or without the entry at all.
    void WriteGamePackNeedingAModel(bool withDamagedModel) const
    {
        GameFileBuilder builder;
        builder.userAIModels = {"Main"};
        std::string game = builder.Build();
        LumoPack::PackWriter writer{LumoPack::Options()};
        writer.AddFile("Games/Main.gam", LumoPack::Bytes(game.begin(), game.end()));
        if (withDamagedModel)
            writer.AddFile("Resources/AIModels/Main.aim", LumoPack::Bytes(600, 0x5A));
        LumoPack::Bytes pack;
        std::string error;
        ASSERT_TRUE(writer.Write(pack, &error)) << error;
        if (withDamagedModel)
            pack.back() ^= 0xFF;
        std::ofstream(m_bundle + "/LumoMain.kvk", std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    }

    std::string Read(const std::string& path) const
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The image's format, size and mode as PIL reads them, "" when it cannot.
    std::string Decode(const std::string& path) const
    {
        std::string out = m_folder + "/decoded.txt";
        std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                              "i.load(); print(i.format, i.size[0], i.size[1], i.mode)\" '" +
                              path + "' > '" + out + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return "";
        return Read(out);
    }

    // How near and how far from one colour the pixels of a cell come.
    struct CellDifference
    {
        int nearest;
        int farthest;
    };

    // Each cell of a grid over the image, row by row, against one colour: a
    // pixel's difference is that of its most different channel (alpha aside).
    // Empty when PIL cannot read the image.
    std::vector<CellDifference> CellDifferences(const std::string& path, uint32_t rgba, int grid) const
    {
        std::string out = m_folder + "/cells.txt";
        std::string command =
            "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageChops; "
            "i = Image.open(sys.argv[1]).convert('RGB'); n = int(sys.argv[2]); "
            "c = Image.new('RGB', i.size, (int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))); "
            "r, g, b = ImageChops.difference(i, c).split(); d = ImageChops.lighter(ImageChops.lighter(r, g), b); "
            "w, h = i.size; "
            "[print(*d.crop((x * w // n, y * h // n, (x + 1) * w // n, (y + 1) * h // n)).getextrema()) "
            "for y in range(n) for x in range(n)]\" '" +
            path + "' " + std::to_string(grid) + " " + std::to_string(rgba >> 24) + " " +
            std::to_string((rgba >> 16) & 0xFF) + " " + std::to_string((rgba >> 8) & 0xFF) + " > '" + out +
            "' 2>/dev/null";
        std::vector<CellDifference> cells;
        if (std::system(command.c_str()) != 0)
            return cells;
        std::istringstream lines(Read(out));
        CellDifference cell{};
        while (lines >> cell.nearest >> cell.farthest)
            cells.push_back(cell);
        return cells;
    }

    // The screenshot against its reference, both reduced to the means of
    // 8 x 8 pixel blocks: the largest channel difference of a block, so that
    // the driver's rounding along an edge does not count; -1 when they cannot
    // be compared. With LUMO_UPDATE_REFERENCES=1 the reduced screenshot
    // becomes the reference instead (0).
    int ReferenceDifference(const std::string& shot, const std::string& reference) const
    {
        const char* update = std::getenv("LUMO_UPDATE_REFERENCES");
        const bool pin = update && std::string(update) == "1";
        std::string out = m_folder + "/reference.txt";
        std::string command =
            "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageChops; "
            "a = Image.open(sys.argv[1]).convert('RGB').reduce(8); "
            "pin = sys.argv[3] == '1'; pin and a.save(sys.argv[2]); "
            "b = Image.open(sys.argv[2]).convert('RGB'); "
            "print(-1 if a.size != b.size else max(e[1] for e in ImageChops.difference(a, b).getextrema()))\" '" +
            shot + "' '" + reference + "' " + (pin ? "1" : "0") + " > '" + out + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return -1;
        int difference = -1;
        std::istringstream(Read(out)) >> difference;
        return difference;
    }

    std::string m_folder;
    std::string m_bundle;
};

// The frames of lumo's frame time line, -1 without one. The line says what
// its figure measures: it once read as the wall time per frame, which the
// waits between frames make several times longer.
int ReportedFrames(const std::string& output)
{
    const std::string line = "Mean frame time: ";
    const std::string measures = " (the game's step, drawing and presenting; not the waits between frames)\n";
    size_t at = output.find(line);
    double milliseconds = -1.0;
    int frames = -1, end = 0;
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at + line.size(), "%lf ms over %d frames%n", &milliseconds, &frames, &end) != 2 ||
        milliseconds <= 0.0 || output.compare(at + line.size() + end, measures.size(), measures) != 0)
        return -1;
    return frames;
}

// How many of the process's threads have a name that begins with prefix.
[[maybe_unused]] int CountThreadsNamed(pid_t process, const std::string& prefix)
{
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent* task = readdir(folder))
    {
        std::ifstream comm(tasks + "/" + task->d_name + "/comm");
        std::string name;
        if (task->d_name[0] != '.' && std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0)
            ++count;
    }
    closedir(folder);
    return count;
}

// Switch on when the renderer draws the demo's meshes: the frame is then not one colour.
const bool kDemoDrawsMeshes = true;

// The demo built beside lumo: the folder lumo plays without an argument.
std::string BuiltDemoFolder()
{
    std::string binary = LUMO_BINARY;
    return binary.substr(0, binary.rfind('/')) + "/Demo";
}

TEST_F(MainTest, FrameLimitRunEndsCleanlyAndWritesTheScreenshotInTheFormatOfItsExtension)
{
    WriteGamePack();
    // The view is laid out in landscape; PIL reads 32-bit BMPs without their
    // fourth byte.
    const struct
    {
        const char* file;
        const char* decoded;
    } cases[] = {{"out.tga", "TGA 480 320 RGBA\n"}, {"out.bmp", "BMP 480 320 RGB\n"}, {"out.JPG", "JPEG 480 320 RGB\n"}};
    for (const auto& c : cases)
    {
        std::string shot = m_folder + "/" + c.file;
        EXPECT_EQ(Wait(Start({"--frames", "120", "--screenshot", shot})), 0) << Read(m_folder + "/output.txt");
        EXPECT_EQ(Decode(shot), c.decoded) << c.file;
    }
}

// A named pipe no one reads held the run's end in the screenshot's open
// until a signal's bound ended it: a path that is not a plain file is
// refused with the others.
TEST_F(MainTest, AScreenshotPathThatCannotTakeTheImageIsRefusedBeforeTheRun)
{
    WriteGamePack();
    const struct
    {
        std::string shot;
        std::string said;
    } cases[] = {
        {m_folder + "/out.png", "unknown image type (use .bmp, .jpg or .tga)"},
        {m_folder + "/no-such-folder/out.tga",
         "cannot be written: the folder '" + m_folder + "/no-such-folder' does not exist"},
        {m_folder + "/folder.tga", "cannot be written: it is a folder"},
        {m_folder + "/pipe.tga", "cannot be written: it is a named pipe, not a plain file"},
        {m_folder + "/full.tga", "cannot be written: it is a device, not a plain file"},
    };
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/folder.tga'").c_str()), 0);
    ASSERT_EQ(mkfifo((m_folder + "/pipe.tga").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/full", (m_folder + "/full.tga").c_str()), 0);
    for (const auto& c : cases)
    {
        // Bounded, so that a run held in its end fails rather than hangs.
        EXPECT_EQ(Wait(Spawn("timeout -s KILL 120", {"--headless", "--bundle", m_bundle, "--frames", "2", "--screenshot", c.shot},
                             "> '" + m_folder + "/output.txt' 2>&1")),
                  2)
            << c.shot;
        const std::string output = Read(m_folder + "/output.txt");
        EXPECT_NE(output.find("lumo: --screenshot '" + c.shot + "': " + c.said), std::string::npos) << output;
        EXPECT_NE(access((m_folder + "/data").c_str(), F_OK), 0) << "nothing is made: " << c.shot;
    }
}

TEST_F(MainTest, AScreenshotThatCannotBeWrittenFailsTheRun)
{
    // A path that passes every check before the run and fails at the write:
    // a file size limit below the image's (its signal ignored, the write
    // fails), above the log's.
    const std::string shot = m_folder + "/big.bmp";
    EXPECT_EQ(Wait(Spawn("prlimit --fsize=262144 env --ignore-signal=XFSZ -u DISPLAY -u WAYLAND_DISPLAY",
                         {"--frames", "2", "--screenshot", shot},
                         "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'")),
              1)
        << Read(m_folder + "/stderr.txt");
    EXPECT_NE(Read(m_folder + "/stderr.txt").find("lumo: could not write the screenshot '" + shot + "': File too large\n"),
              std::string::npos)
        << Read(m_folder + "/stderr.txt");
    EXPECT_EQ(Read(m_folder + "/stdout.txt").find("Screenshot: "), std::string::npos);
}

TEST_F(MainTest, ContentTheGameCouldNotReadIsListedAtTheEndAndGivesTheDamagedContentStatus)
{
    const struct
    {
        bool withDamagedModel;
        std::string said;
    } cases[] = {
        {true, "lumo:   pack '" + m_bundle +
                   "/LumoMain.kvk', entry 'Resources/AIModels/Main.aim': failed its checksum or did not decode\n"},
        {false, "lumo:   resource 'Main': could not be loaded\n"},
    };
    for (const auto& c : cases)
    {
        WriteGamePackNeedingAModel(c.withDamagedModel);
        const std::string shot = m_folder + "/out.tga";
        EXPECT_EQ(RunWithoutDisplay({m_bundle, "--frames", "3", "--screenshot", shot}), 4)
            << Read(m_folder + "/stderr.txt");
        const std::string errors = Read(m_folder + "/stderr.txt");
        // One item: the damaged entry and the model it could not give are one.
        EXPECT_NE(errors.find("lumo: the game ran with damaged content: 1 item could not be read (see " + m_folder +
                              "/data/Documents/LumoClient.log)\n" + c.said),
                  std::string::npos)
            << errors;
        // The run itself went to its end.
        EXPECT_EQ(ReportedFrames(Read(m_folder + "/stdout.txt")), 3);
        EXPECT_EQ(Decode(shot), "TGA 480 320 RGBA\n");
    }
}

TEST_F(MainTest, WithoutADisplayAndWithoutArgumentsTheBuiltDemoPlaysHeadlessAndLeavesItsScreenshot)
{
    // Without arguments, and forced to ES 1.1 (the other back-end).
    const std::vector<std::vector<std::string>> runs = {{}, {"--gles1"}};
    for (const std::vector<std::string>& arguments : runs)
    {
        const std::string name = arguments.empty() ? "no arguments" : arguments[0];
        // Each run leaves its own log and screenshot.
        ASSERT_EQ(std::system(("rm -rf '" + m_folder + "/data'").c_str()), 0);
        EXPECT_EQ(RunWithoutDisplay(arguments), 0) << name << ": " << Read(m_folder + "/stderr.txt");
        const std::string output = Read(m_folder + "/stdout.txt");
        const std::string shot = m_folder + "/data/Documents/LumoScreenshot.bmp";
        EXPECT_NE(output.find("Screenshot: " + shot + "\n"), std::string::npos) << name << ": " << output;
        EXPECT_EQ(ReportedFrames(output), 120) << name << ": " << output;
        EXPECT_NE(Read(m_folder + "/data/Documents/LumoClient.log").find("Loaded game 'Demo'"), std::string::npos)
            << name;
        EXPECT_EQ(Decode(shot), "BMP 480 320 RGB\n") << name;

        // The scene's background (the demo's scene keeps the default) shows in
        // every corner cell, which the demo's objects do not fill; the tolerance
        // is the driver's rounding.
        const uint32_t background = Orrery::EngineCore::SceneRenderSettings().backgroundColor;
        const int kGrid = 4;
        const int kTolerance = 2;
        const std::vector<CellDifference> cells = CellDifferences(shot, background, kGrid);
        ASSERT_EQ(cells.size(), static_cast<size_t>(kGrid * kGrid)) << name;
        for (int corner : {0, kGrid - 1, kGrid * (kGrid - 1), kGrid * kGrid - 1})
            EXPECT_LE(cells[corner].nearest, kTolerance) << name << ": corner cell " << corner;
        if (kDemoDrawsMeshes)
        {
            int farthest = 0;
            for (const CellDifference& cell : cells)
                farthest = std::max(farthest, cell.farthest);
            EXPECT_GT(farthest, kTolerance) << name << ": the frame is one colour: the demo's meshes were not drawn";

            // The floor and the shapes on it fill the centre of the bottom
            // quarter: each of its finer cells holds more than the background
            // (whatever the shapes' colour, which their materials decide).
            const int kFineGrid = 8;
            const std::vector<CellDifference> fine = CellDifferences(shot, background, kFineGrid);
            ASSERT_EQ(fine.size(), static_cast<size_t>(kFineGrid * kFineGrid)) << name;
            for (int row = kFineGrid * 3 / 4; row < kFineGrid; ++row)
                for (int column = kFineGrid / 4; column < kFineGrid * 3 / 4; ++column)
                    EXPECT_GT(fine[row * kFineGrid + column].farthest, kTolerance)
                        << name << ": no mesh in the bottom centre cell " << row << "," << column;

            // The whole look against the reference of its context (see
            // Tests/Data/Demo/README.md to pin a changed look): a cube seen
            // inside out, a lost light or a moved object shows in its blocks.
            const int kBlockTolerance = 24;
            const std::string reference = std::string(LUMO_TEST_DATA_DIR) + "/Demo/demo_screenshot_" +
                                          (arguments.empty() ? "es2" : "es1") + ".png";
            const int difference = ReferenceDifference(shot, reference);
            EXPECT_GE(difference, 0) << name << ": cannot compare " << shot << " with " << reference;
            EXPECT_LE(difference, kBlockTolerance) << name << ": the screenshot no longer looks like " << reference;
        }
    }
}

// The window, movie and bus libraries load on first use: a headless run of a
// game without movies or location services loads none of them (the loader's
// own trace says what it loaded).
TEST_F(MainTest, AHeadlessRunLoadsNoWindowMovieOrBusLibrary)
{
    EXPECT_EQ(RunWithoutDisplay({"--headless", "--frames", "1"}, "", "LD_DEBUG=files"), 0);
    const std::string trace = Read(m_folder + "/stderr.txt");
    ASSERT_NE(trace.find("file=libEGL.so.1"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_EQ(trace.find("libSDL2"), std::string::npos);
    EXPECT_EQ(trace.find("libtheoradec"), std::string::npos);
    EXPECT_EQ(trace.find("libdbus"), std::string::npos);
}

TEST_F(MainTest, ADisplayThatDoesNotAnswerGivesAHeadlessRunThatEndsByItself)
{
    EXPECT_EQ(RunWithoutDisplay({"--frames", "5"}, ":79"), 0)
        << Read(m_folder + "/stderr.txt");
    EXPECT_NE(Read(m_folder + "/stderr.txt").find("No display answers: the run is headless"), std::string::npos);
    EXPECT_NE(Read(m_folder + "/stdout.txt").find("Screenshot: " + m_folder + "/data/Documents/LumoScreenshot.bmp"),
              std::string::npos);
}

// A display that takes the connection and never answers (a hung server, a
// stale forward): lumo waited for ever, saying nothing, in the window
// library's open of it. One that answered the probe's set-up and then went
// silent did the same: the window library's own connection waited for ever.
// Wherever the display listens, the run plays headless and ends by itself.
// Why no window opens was said twice when the probe or the start gave up:
// it is said once.
TEST_F(MainTest, ADisplayThatTakesTheConnectionAndNeverAnswersGivesAHeadlessRunThatEndsByItself)
{
    for (bool answersOnce : {false, true})
    {
        for (SilentDisplay::Kind kind :
             {SilentDisplay::kAbstractSocket, SilentDisplay::kFileSocket, SilentDisplay::kTCP})
        {
            SilentDisplay display;
            ASSERT_TRUE(answersOnce ? display.StartAnswering(kind, 1, std::chrono::milliseconds(0))
                                    : display.Start(kind))
                << kind;
            ExpectHeadlessRun("DISPLAY=" + display.GetDisplay(),
                              display.GetDisplay() + (answersOnce ? ", answering once" : ""), true);
        }
    }
}

// A display that answered and then went silent part-way through the
// window's start (the window library's start, the window's making) or its
// play kept lumo waiting for ever, saying nothing. The silence is stepped
// by what the run has sent its display, so every step is met at any speed:
// wherever it falls, the run says so and plays headless, or ends with
// status 1 and the line that no window could open or that it was lost.
// Silent only on the connections it had, while it served new ones, it kept
// lumo waiting for ever too: the watch asked on a fresh connection.
TEST_F(MainTest, ADisplayThatGoesSilentAtAnyMomentOfTheStartOrThePlayIsSaidAndTheRunEnds)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // Bytes the run sent past its connection's set-up when the display goes
    // silent: in the window library's start (to some 1,500), the window's
    // making (to some 6,500), then play; on every connection, or on the
    // open ones only.
    std::vector<std::pair<bool, size_t>> moments;
    for (bool openOnly : {false, true})
        for (size_t moment : {size_t(0), size_t(1000), size_t(2500), size_t(6500), size_t(20000)})
            moments.emplace_back(openOnly, moment);
    for (const auto& [openOnly, moment] : moments)
    {
        const std::string what =
            (openOnly ? "open connections silent after " : "silent after ") + std::to_string(moment) + " bytes";
        SilentDisplay display;
        ASSERT_TRUE(openOnly ? display.StartFreezingOpenConnections(server.GetDisplay(), moment)
                             : display.StartInFrontOf(server.GetDisplay(), moment, std::chrono::milliseconds(0)));
        const int status = WaitOrKill(Spawn("env -u DISPLAY -u WAYLAND_DISPLAY DISPLAY=" + display.GetDisplay() +
                                                " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null",
                                            {"--frames", "30", "--verbose"},
                                            "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'"));
        const std::string errors = Read(m_folder + "/stderr.txt");
        EXPECT_TRUE(display.IsSilent()) << what;
        // Within the plain bound when the relay slept, the longer one when
        // it ran (a loaded machine may catch it waiting for a processor).
        const std::string silence = "the X display '" + display.GetDisplay() + "' did not answer within ";
        const auto says = [&silence](const std::string& text, const std::string& before, const std::string& after) {
            return text.find(before + silence + "5 seconds" + after) != std::string::npos ||
                   text.find(before + silence + "30 seconds" + after) != std::string::npos;
        };
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        {
            EXPECT_NE(errors.find("No display answers: the run is headless"), std::string::npos) << what << "\n"
                                                                                                  << errors;
            const std::string console = Read(m_folder + "/stdout.txt") + errors;
            EXPECT_TRUE(says(console, "No window opens: ", "")) << what;
            EXPECT_EQ(CountLines(console, "No window opens: "), 1u) << what << "\n" << console;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": status " << status << "\n"
                                                                     << errors;
        const bool said = says(errors, "lumo: no window could open: ", "\n") ||
                          says(errors, "lumo: the window was lost (", ")\n");
        EXPECT_TRUE(said) << what << "\n" << errors;
        size_t lines = 0;
        for (size_t at = errors.find("lumo: "); at != std::string::npos; at = errors.find("lumo: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << what << "\n" << errors;
    }
}

// A display frozen during the window's start behind a proxy with one busy
// child took about a minute to give a headless run, or never did: any
// running process below the one that listened counted as the display's
// life. Only the process holding the connection's other end (the test's,
// whose relay sleeps) and a child it waits on count: the run plays
// headless within the display's bound, and says so.
TEST_F(MainTest, ADisplayFrozenInTheStartBehindAProxyWithABusyChildGivesAHeadlessRun)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // One process of the proxy's that runs throughout, and is not waited on.
    StarvedProcessor busyChild(1);
    // Bytes the run sent past its connection's set-up: in the window
    // library's start.
    for (size_t moment : {size_t(0), size_t(1000)})
    {
        const std::string what = "silent after " + std::to_string(moment) + " bytes";
        SilentDisplay display;
        ASSERT_TRUE(display.StartInFrontOf(server.GetDisplay(), moment, std::chrono::milliseconds(0)));
        ExpectHeadlessRun("DISPLAY=" + display.GetDisplay() + " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null", what, true);
        EXPECT_TRUE(display.IsSilent()) << what;
        const std::string silence = "No window opens: the X display '" + display.GetDisplay() + "' did not answer within ";
        const std::string console = Read(m_folder + "/stdout.txt") + Read(m_folder + "/stderr.txt");
        EXPECT_TRUE(console.find(silence + "5 seconds") != std::string::npos ||
                    console.find(silence + "30 seconds") != std::string::npos)
            << what << "\n"
            << console;
    }
}

// A display that greets every connection (answers its set-up) and then
// answers nothing: the probe took the greeting for life, and the window
// library's open of the display waited for ever, as did each of the
// watch's probes. Behind it a display that checks cookies greets a
// set-up without one by refusing it, which is no greeting. Each gives a
// headless run that ends by itself.
TEST_F(MainTest, ADisplayThatGreetsEveryConnectionAndThenSaysNothingGivesAHeadlessRun)
{
    for (bool cookies : {false, true})
    {
        const std::string authority = m_folder + "/authority";
        XvfbServer server;
        if (!(cookies ? server.StartCheckingCookies(authority) : server.Start()))
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        SilentDisplay display;
        ASSERT_TRUE(display.StartGreetingOnly(server.GetDisplay()));
        ExpectHeadlessRun("DISPLAY=" + display.GetDisplay() + " XAUTHORITY='" + authority +
                              "' SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null",
                          cookies ? "checking cookies" : "without cookies");
    }
}

// A live display slow under load, whose answer to the probe's set-up began
// after the probe's wait, was taken for a silent one: the run played
// headless. One that took the set-up and answers late, in pieces, gets the
// run's window.
TEST_F(MainTest, ALiveDisplaySlowToAnswerGetsTheWindow)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // Longer than the display's silence of 5 seconds that gives a headless
    // run, far shorter than the wait for one that took the set-up.
    SilentDisplay display;
    ASSERT_TRUE(display.StartInFrontOf(server.GetDisplay(), SIZE_MAX, std::chrono::milliseconds(7000)));
    const int status =
        WaitOrKill(Spawn("env -u DISPLAY -u WAYLAND_DISPLAY DISPLAY=" + display.GetDisplay() +
                             " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null",
                         {"--frames", "3", "--verbose"},
                         "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'"));
    const std::string console = Read(m_folder + "/stdout.txt") + Read(m_folder + "/stderr.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << console;
    EXPECT_EQ(console.find("No display answers"), std::string::npos) << console;
    EXPECT_NE(console.find("Opened an OpenGL ES "), std::string::npos) << console;
    EXPECT_EQ(ReportedFrames(Read(m_folder + "/stdout.txt")), 3);
}

// A local X server starved of processor time on a loaded machine was taken
// for a silent one: its wait for a processor (or for its keymap compiler,
// starved too) counted as silence, and the run played headless. The
// server's process says whether it is busy or silent. Busy (a thread of it
// runs, the probe's set-up unread, long past the bound) while the server
// behind it is starved beside busy loops, the window opens; stopped, it is
// silent still.
TEST_F(MainTest, ALocalXServerIsSilentWhenStoppedNotWhenStarved)
{
    // Three times the display's bound: time enough for a probe that counts
    // a busy server as silent to give up, on any machine, at any load.
    const std::chrono::seconds kBusy(3 * 5);
    for (bool stopped : {false, true})
    {
        const std::string what = stopped ? "stopped" : "starved";
        XvfbServer server;
        if (!server.Start())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        SilentDisplay busy;
        StarvedProcessor processor(stopped ? 0 : 2);
        if (stopped)
            ASSERT_EQ(kill(server.GetProcess(), SIGSTOP), 0);
        else
        {
            ASSERT_TRUE(busy.StartBusyInFrontOf(server.GetDisplay(), kBusy));
            ASSERT_TRUE(processor.Share(server.GetProcess()) && processor.StarveFully(server.GetProcess()))
                << "no idle priority here";
        }
        const std::string display = stopped ? server.GetDisplay() : busy.GetDisplay();
        const pid_t child = Spawn("env -u DISPLAY -u WAYLAND_DISPLAY DISPLAY=" + display +
                                      " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null",
                                  {"--frames", "2", "--size", "64x48", "--verbose"},
                                  "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'");
        auto console = [this] { return Read(m_folder + "/stdout.txt") + Read(m_folder + "/stderr.txt"); };
        // The server is starved while the probe waits, not for the whole run.
        if (!stopped)
        {
            std::this_thread::sleep_for(kBusy);
            processor.End();
            EXPECT_TRUE(processor.Release(server.GetProcess()));
        }
        const int status = WaitOrKill(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status << "\n"
                                                                     << console();
        EXPECT_EQ(console().find("No display answers: the run is headless") != std::string::npos, stopped)
            << what << "\n"
            << console();
        EXPECT_EQ(console().find("Opened an OpenGL ES ") != std::string::npos, !stopped) << what << "\n"
                                                                                        << console();
    }
}

// SDL falls back to Wayland when the X display does not answer, and the
// Wayland client library printed "error: XDG_RUNTIME_DIR is invalid or not
// set in the environment." on the console before lumo's own line.
TEST_F(MainTest, ADisplayThatDoesNotAnswerLeavesTheWaylandLibrarysLineOffTheConsole)
{
    EXPECT_EQ(RunWithoutDisplay({"--frames", "1"}, ":79", "XDG_RUNTIME_DIR="), 0)
        << Read(m_folder + "/stderr.txt");
    const std::string console = Read(m_folder + "/stdout.txt") + Read(m_folder + "/stderr.txt");
    EXPECT_NE(console.find("No display answers: the run is headless"), std::string::npos) << console;
    EXPECT_EQ(console.find("XDG_RUNTIME_DIR"), std::string::npos) << console;
}

// The banner's display mode was "0 x 0" on every run: the screen's size was
// learnt after the device logged it.
TEST_F(MainTest, TheLogGivesTheScreensSizeAsTheCurrentDisplayMode)
{
    EXPECT_EQ(RunWithoutDisplay({"--size", "200x150", "--frames", "1"}), 0) << Read(m_folder + "/stderr.txt");
    const std::string log = Read(m_folder + "/data/Documents/LumoClient.log");
    EXPECT_NE(log.find("Current display mode : 200 x 150 "), std::string::npos) << log;
}

// An address-space limit (ulimit -v): at 512 MiB the demo crashed in the
// driver's first query (glibc's per-thread arenas took the space); far below
// it the run failed in the driver with many lines or a crash. Sanitizer
// builds reserve far more address space than any such limit.
TEST_F(MainTest, UnderAnAddressSpaceLimitTheDemoPlaysOrSaysInOneLineThatMemoryIsShort)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#else
    const struct
    {
        int mebibytes;
        int status;
    } cases[] = {{1024, 0}, {96, 1}};
    for (const auto& c : cases)
    {
        const std::string limit = "prlimit --as=" + std::to_string(static_cast<long>(c.mebibytes) << 20) +
                                  " env -u DISPLAY -u WAYLAND_DISPLAY";
        const int status = Wait(Spawn(limit, {"--frames", "5"},
                                      "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'"));
        const std::string errors = Read(m_folder + "/stderr.txt");
        EXPECT_EQ(status, c.status) << c.mebibytes << " MiB\n" << errors;
        if (c.status == 0)
            continue;
        EXPECT_EQ(errors.rfind("lumo: too little memory to start: ", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("under an address-space limit of 96 MiB (ulimit -v)"), std::string::npos) << errors;
    }
#endif
}

// Between a start-up check that passed at 384 MiB and what the start needs,
// the demo died of a signal inside the driver, aborted, or played without
// sound, fonts or buffers and exited 0. Every limit from 384 to 512 MiB
// plays whole or is refused in one line, with the renderer's threads as
// the machine gives them and with one (so that both sides show anywhere).
TEST_F(MainTest, UnderEveryAddressSpaceLimitNearTheStartsNeedTheDemoPlaysWholeOrIsRefused)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#else
    const int kFrames = 5;
    for (const std::string threads : {"", "LP_NUM_THREADS=1", "LP_NUM_THREADS=0x10"})
    {
        // Each limit's run at once, each with its own data folder and output.
        std::vector<std::pair<int, pid_t>> runs;
        for (int mebibytes = 384; mebibytes <= 512; mebibytes += 8)
        {
            const std::string name = "limit" + std::to_string(mebibytes);
            runs.emplace_back(mebibytes, Spawn("prlimit --as=" + std::to_string(static_cast<long>(mebibytes) << 20) +
                                                   " env -u DISPLAY -u WAYLAND_DISPLAY " + threads,
                                               {"--frames", std::to_string(kFrames)},
                                               "> '" + m_folder + "/" + name + ".out' 2> '" + m_folder + "/" + name +
                                                   ".err'",
                                               name));
        }
        int played = 0;
        for (const auto& run : runs)
        {
            const std::string name = "limit" + std::to_string(run.first);
            const int status = Wait(run.second);
            const std::string errors = Read(m_folder + "/" + name + ".err");
            const std::string output = Read(m_folder + "/" + name + ".out");
            const std::string trace = threads + " " + std::to_string(run.first) + " MiB: status " +
                                      std::to_string(status) + "\n" + errors;
            if (status == 0)
            {
                ++played;
                // Whole: nothing said of memory, sound or fonts failing.
                EXPECT_EQ(errors, "") << trace;
                EXPECT_EQ(ReportedFrames(output), kFrames) << trace << output;
                continue;
            }
            EXPECT_EQ(status, 1) << trace;
            EXPECT_EQ(errors.rfind("lumo: too little memory to start: ", 0), 0u) << trace;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << trace;
            EXPECT_EQ(output, "") << trace;
        }
        // With one renderer thread the start's need is well under the top.
        if (threads == "LP_NUM_THREADS=1")
        {
            EXPECT_GT(played, 0);
        }
    }
#endif
}

// The start's memory probe read LP_NUM_THREADS as a decimal number: "0x10"
// passed as one renderer thread while the renderer started 16 (and the run
// crashed or aborted under a limit between), and text without a number, or
// none, as one thread where the renderer starts one a processor. For each
// way of writing it, the probe counts the threads the renderer starts, as
// their names show while the demo plays.
TEST_F(MainTest, TheMemoryProbeCountsTheRenderersThreadsAsTheRendererReadsLpNumThreads)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#else
    const std::vector<std::string> values = {"1", "0x10", "020", " 16", "16 threads", "lots", "", "-1", "0", "0x"};
    const long kStackBytes = 8L << 20;
    const int kThreadMebibytes = 2 * static_cast<int>(kStackBytes >> 20);
    // Every run at once, played until stopped, each with its own folder.
    std::vector<pid_t> playing;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const std::string name = "threads" + std::to_string(i);
        playing.push_back(Spawn("env -u DISPLAY -u WAYLAND_DISPLAY LP_NUM_THREADS='" + values[i] + "'",
                                {"--frames", "100000000"}, "> '" + m_folder + "/" + name + ".out' 2>&1", name));
    }
    std::vector<int> started(values.size(), -1);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const std::string output = m_folder + "/threads" + std::to_string(i) + ".out";
        for (int wait = 0; wait < 2400 && Read(output).find("lumo: playing ") == std::string::npos; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started[i] = CountThreadsNamed(playing[i], "llvmpipe-");
        kill(playing[i], SIGTERM);
        EXPECT_EQ(Wait(playing[i]), 0) << "'" << values[i] << "'\n" << Read(output);
    }
    // The probe's need, as its line under a limit far below it gives it.
    std::vector<int> need(values.size(), -1);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const std::string name = "probe" + std::to_string(i);
        Wait(Spawn("prlimit --as=" + std::to_string(96L << 20) + " --stack=" + std::to_string(kStackBytes) +
                       " env -u DISPLAY -u WAYLAND_DISPLAY LP_NUM_THREADS='" + values[i] + "'",
                   {"--frames", "1"}, "> /dev/null 2> '" + m_folder + "/" + name + ".err'", name));
        const std::string errors = Read(m_folder + "/" + name + ".err");
        const std::string says = "it needs ";
        const size_t at = errors.find(says);
        if (at != std::string::npos)
            need[i] = std::atoi(errors.c_str() + at + says.size());
        EXPECT_GT(need[i], 0) << "'" << values[i] << "'\n" << errors;
    }
    ASSERT_EQ(started[0], 1);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_EQ(need[i] - need[0], (started[i] - started[0]) * kThreadMebibytes)
            << "LP_NUM_THREADS='" << values[i] << "': the renderer started " << started[i] << " threads";
#endif
}

TEST_F(MainTest, WithAnAnsweringDisplayTheDemoPlaysInAWindowAndLeavesNoScreenshotUnasked)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // A windowed run plays sound on OpenAL's default driver: the null one
    // here, so that the machine's sound server plays no part. No leak
    // suppression is passed: a sanitizer build of lumo carries its own for
    // the block SDL keeps of the desktop bus library.
    const std::string environment = "SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null";
    EXPECT_EQ(RunWithoutDisplay({"--frames", "3"}, server.GetDisplay(), environment), 0)
        << Read(m_folder + "/stderr.txt");
    const std::string output = Read(m_folder + "/stdout.txt");
    EXPECT_EQ(Read(m_folder + "/stderr.txt").find("No display answers"), std::string::npos);
    EXPECT_EQ(output.find("Screenshot: "), std::string::npos) << output;
    EXPECT_EQ(access((m_folder + "/data/Documents/LumoScreenshot.bmp").c_str(), F_OK), -1);
    EXPECT_EQ(ReportedFrames(output), 3) << output;
}

// A machine without the window library (loaded on the first window): with a
// display that answers, the run says why it has no window, once, and plays
// headless to its screenshot.
TEST_F(MainTest, WithoutTheWindowLibraryADisplayedRunSaysWhyAndPlaysHeadless)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    int status = -1;
    {
        AbsentLibrary absent(m_folder + "/libraries", "libSDL2-2.0.so.0");
        status = RunWithoutDisplay({"--frames", "3"}, server.GetDisplay(), "SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null");
    }
    const std::string errors = Read(m_folder + "/stderr.txt");
    EXPECT_EQ(status, 0) << errors;
    const std::string reason = "Could not open a window: the window library cannot be loaded (";
    const size_t said = errors.find(reason);
    EXPECT_NE(said, std::string::npos) << errors;
    EXPECT_EQ(errors.find(reason, said + 1), std::string::npos) << errors;
    EXPECT_NE(errors.find("No display answers: the run is headless"), std::string::npos) << errors;
    EXPECT_NE(Read(m_folder + "/stdout.txt").find("Screenshot: " + m_folder + "/data/Documents/LumoScreenshot.bmp"),
              std::string::npos);
}

TEST_F(MainTest, TheGameFolderIsAnArgumentAndSizeSetsTheSurface)
{
    const std::string shot = m_folder + "/out.tga";
    EXPECT_EQ(RunWithoutDisplay({BuiltDemoFolder(), "--size", "200x150", "--frames", "3", "--screenshot", shot}), 0)
        << Read(m_folder + "/stderr.txt");
    EXPECT_EQ(ReportedFrames(Read(m_folder + "/stdout.txt")), 3);
    EXPECT_EQ(Decode(shot), "TGA 200 150 RGBA\n");
}

TEST_F(MainTest, AGameThatCannotBeLoadedIsSaidOnStandardErrorWithTheGameNotLoadedStatus)
{
    const std::string missing = m_folder + "/missing";
    const std::string empty = m_bundle;
    const std::string damaged = m_folder + "/damaged";
    ASSERT_EQ(std::system(("mkdir -p '" + damaged + "'").c_str()), 0);
    // The built demo's pack, cut short: its table names bytes it lacks.
    std::string pack = Read(BuiltDemoFolder() + "/LumoMain.kvk");
    ASSERT_GT(pack.size(), 4096u);
    std::ofstream(damaged + "/LumoMain.kvk", std::ios::binary).write(pack.data(), 4096);
    // A sound main pack beside a start-up pack cut short: the start-up pack is
    // the one that failed.
    const std::string startup = m_folder + "/startup";
    ASSERT_EQ(std::system(("mkdir -p '" + startup + "'").c_str()), 0);
    std::ofstream(startup + "/LumoMain.kvk", std::ios::binary) << pack;
    std::ofstream(startup + "/LumoStartup.kvk", std::ios::binary).write(pack.data(), 4096);
    const std::string file = damaged + "/LumoMain.kvk";
    const struct
    {
        std::string folder;
        std::string said;
    } cases[] = {
        {missing, "lumo: cannot play the game in '" + missing + "': the folder does not exist\n"},
        {empty, "lumo: cannot play the game in '" + empty + "': it holds no LumoMain.kvk\n"},
        {damaged, "lumo: cannot play the game in '" + damaged + "': the client could not load its LumoMain.kvk"},
        {startup, "lumo: cannot play the game in '" + startup + "': the client could not load its LumoStartup.kvk"},
        {file, "lumo: cannot play the game in '" + file +
                   "': it is a file, not a folder (give the folder that holds LumoMain.kvk)\n"},
    };
    for (const auto& c : cases)
    {
        const std::string shot = m_folder + "/out.tga";
        EXPECT_EQ(RunWithoutDisplay({c.folder, "--screenshot", shot}), 3) << c.folder;
        const std::string errors = Read(m_folder + "/stderr.txt");
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        EXPECT_NE(access(shot.c_str(), F_OK), 0) << c.folder;
    }
}

TEST_F(MainTest, BadCommandLinesAreRefusedBeforeTheRun)
{
    const struct
    {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{"--size", "0x480"}, "lumo: bad or missing value for --size"},
        {{"--size", "640x"}, "lumo: bad or missing value for --size"},
        {{"--frames", "many"}, "lumo: bad or missing value for --frames"},
        {{"--fullscreen"}, "lumo: unknown flag --fullscreen"},
        {{"/one", "/two"}, "lumo: unexpected game folder '/two'"},
        {{"--msaa", "-4"}, "lumo: bad or missing value for --msaa: '-4'; it takes 0, 2, 4, 8 or 16"},
        {{"--msaa", "1000"}, "lumo: bad or missing value for --msaa: '1000'; it takes 0, 2, 4, 8 or 16"},
        {{"--movie-orientations", "12"}, "lumo: bad or missing value for --movie-orientations: '12'"},
        {{"--screen-scale", "nan"}, "lumo: bad or missing value for --screen-scale: 'nan'"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RunWithoutDisplay(c.arguments), 2) << c.said;
        EXPECT_NE(Read(m_folder + "/stderr.txt").find(c.said), std::string::npos) << Read(m_folder + "/stderr.txt");
        EXPECT_NE(access((m_folder + "/data").c_str(), F_OK), 0) << "nothing is made: " << c.said;
    }
}

TEST_F(MainTest, ASampleCountTheDeviceDoesNotOfferIsRefusedBeforeTheFirstFrame)
{
    // OpenGL ES 1.1 has no multisampling on any device; a count the device
    // offers runs.
    EXPECT_EQ(RunWithoutDisplay({"--gles1", "--msaa", "4", "--frames", "2"}), 2);
    const std::string errors = Read(m_folder + "/stderr.txt");
    EXPECT_NE(errors.find("lumo: bad value for --msaa: '4'; this device does not multisample under OpenGL ES 1.1\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(Read(m_folder + "/stdout.txt"), "") << "no banner: the run did not start";
    EXPECT_EQ(RunWithoutDisplay({"--msaa", "0", "--frames", "2"}), 0) << Read(m_folder + "/stderr.txt");
}

TEST_F(MainTest, AHeadlessDemoRunIsQuietUnlessVerboseAndItsLogKeepsEveryLine)
{
    const std::string log = m_folder + "/data/Documents/LumoClient.log";
    EXPECT_EQ(RunWithoutDisplay({}), 0) << Read(m_folder + "/stderr.txt");
    const std::string quiet = Read(m_folder + "/stdout.txt") + Read(m_folder + "/stderr.txt");
    EXPECT_LE(std::count(quiet.begin(), quiet.end(), '\n'), 15) << quiet;
    // The banner: program, game, renderer, size.
    EXPECT_NE(Read(m_folder + "/stdout.txt").find("lumo: playing Demo (" + BuiltDemoFolder() + ") on OpenGL ES "),
              std::string::npos)
        << quiet;
    EXPECT_NE(Read(m_folder + "/stdout.txt").find(", 480x320, headless\n"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("Processor Type"), std::string::npos) << quiet;
    const std::string quietLog = Read(log);

    EXPECT_EQ(RunWithoutDisplay({"--verbose"}), 0) << Read(m_folder + "/stderr.txt");
    const std::string verbose = Read(m_folder + "/stdout.txt") + Read(m_folder + "/stderr.txt");
    EXPECT_NE(verbose.find("Processor Type : ARM1176JZF"), std::string::npos);
    EXPECT_NE(verbose.find("Loaded game 'Demo'"), std::string::npos);
    // The engine's messages are in the file whatever the console shows, the
    // device's fixed texts first: the configuration read beside the pack
    // empties the file after they were first logged.
    for (const std::string& text : {quietLog, Read(log)})
    {
        const size_t loaded = text.find("] ... Loaded game 'Demo'");
        EXPECT_NE(loaded, std::string::npos);
        EXPECT_NE(text.find("] ... Scene 'Demo' loaded"), std::string::npos);
        for (const char* device : {"] ... Processor Type : ", "] ... OSVersion : ", "] ... Display Settings : "})
            EXPECT_LT(text.find(device), loaded) << device << "\n" << text;
    }
}

// The banner names the game the client plays first by its game file, where
// it used to name the folder: a start-up pack copied from another game
// replaced the folder's own game with nothing said.
TEST_F(MainTest, TheBannerNamesTheGamePlayedFirstByItsGameFile)
{
    WriteGamePack();
    const std::string startup = Read(BuiltDemoFolder() + "/LumoMain.kvk");
    const struct
    {
        bool withStartup;
        std::string banner;
    } cases[] = {
        {false, "lumo: playing Main (" + m_bundle + ") on OpenGL ES "},
        {true, "lumo: playing Demo from LumoStartup.kvk, played first; LumoMain.kvk holds Main (" + m_bundle +
                   ") on OpenGL ES "},
    };
    for (const auto& c : cases)
    {
        if (c.withStartup)
            std::ofstream(m_bundle + "/LumoStartup.kvk", std::ios::binary) << startup;
        EXPECT_EQ(RunWithoutDisplay({m_bundle, "--frames", "2"}), 0) << Read(m_folder + "/stderr.txt");
        EXPECT_NE(Read(m_folder + "/stdout.txt").find(c.banner), std::string::npos) << Read(m_folder + "/stdout.txt");
    }
}

TEST_F(MainTest, AWindowDestroyedByAnotherClientEndsTheRunThroughItsShutdown)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    WriteGamePack();
    const std::string environment = "SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null";
    const std::string shot = m_folder + "/out.tga";
    pid_t child = Spawn("env -u WAYLAND_DISPLAY DISPLAY=" + server.GetDisplay() + " " + environment,
                        {m_bundle, "--frames", "100000000", "--screenshot", shot},
                        "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'");
    // The window exists once the banner is out (bounded, so a broken lumo fails).
    for (int wait = 0; wait < 1200 && Read(m_folder + "/stdout.txt").find("lumo: playing") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string window = server.Run("search --name '^Lumo$'");
    ASSERT_FALSE(window.empty()) << Read(m_folder + "/stderr.txt");
    window = window.substr(0, window.find('\n'));
    // Another client destroys it, as a window manager gone wrong would.
    const std::string destroy =
        "/usr/bin/python3 -c \"import ctypes, sys; x = ctypes.CDLL('libX11.so.6'); "
        "x.XOpenDisplay.restype = ctypes.c_void_p; d = ctypes.c_void_p(x.XOpenDisplay(sys.argv[1].encode())); "
        "x.XDestroyWindow(d, ctypes.c_ulong(int(sys.argv[2]))); x.XSync(d, 0); x.XCloseDisplay(d)\" '" +
        server.GetDisplay() + "' " + window;
    ASSERT_EQ(std::system(destroy.c_str()), 0);
    EXPECT_EQ(Wait(child), 1) << Read(m_folder + "/stderr.txt");
    const std::string errors = Read(m_folder + "/stderr.txt");
    EXPECT_NE(errors.find("lumo: the run ended early: the window failed (X error BadWindow"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("X Error of failed request"), std::string::npos) << "Xlib's own handler ran: " << errors;
    // The shutdown ran to the report, which says why the frame asked for
    // cannot be had.
    EXPECT_NE(errors.find("lumo: could not write the screenshot '" + shot + "': the window is gone\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(Read(m_folder + "/stdout.txt").find("Mean frame time: "), std::string::npos);
}

TEST_F(MainTest, HelpListsTheFlagsAndExitsCleanly)
{
    EXPECT_EQ(RunWithoutDisplay({"--help"}), 0);
    const std::string usage = Read(m_folder + "/stdout.txt");
    for (const char* flag : {"GAME_FOLDER", "--headless", "--frames N", "--screenshot FILE", "--size WxH", "--gles1",
                             "--msaa N", "--bundle DIR", "--verbose", "--version", "--help",
                             "4 when the game ran with damaged"})
        EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    EXPECT_EQ(Read(m_folder + "/stderr.txt"), "");
    EXPECT_NE(access((m_folder + "/data").c_str(), F_OK), 0) << "help runs nothing";
}

TEST_F(MainTest, SigtermEndsTheRunThroughTheTerminatePath)
{
    WriteGamePack();
    std::string shot = m_folder + "/out.tga";
    // A frame limit the run cannot reach before the signal.
    pid_t child = Start({"--frames", "100000000", "--screenshot", shot});
    // The client registers its function inside the launch, after the run
    // took SIGTERM over; wait for it (bounded, so a broken lumo fails).
    std::string log = m_folder + "/data/Documents/LumoClient.log";
    for (int wait = 0; wait < 600 && Read(log).find("Registered client function") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(Read(log).find("Registered client function"), std::string::npos);
    kill(child, SIGTERM);
    EXPECT_EQ(Wait(child), 0) << Read(m_folder + "/output.txt");
    EXPECT_EQ(Decode(shot), "TGA 480 320 RGBA\n") << "the screenshot is written after the terminate path";
}

// A named pipe made at the screenshot's path during the run, which no one
// reads, held the run's end in the screenshot's open until the shutdown's
// bound ended it by the signal: the write fails at once with the reason.
TEST_F(MainTest, ANamedPipeMadeAtTheScreenshotsPathDuringTheRunHeldItsEnd)
{
    WriteGamePack();
    const std::string shot = m_folder + "/late.tga";
    pid_t child = Start({"--frames", "100000000", "--screenshot", shot});
    std::string log = m_folder + "/data/Documents/LumoClient.log";
    for (int wait = 0; wait < 600 && Read(log).find("Registered client function") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(Read(log).find("Registered client function"), std::string::npos);
    ASSERT_EQ(mkfifo(shot.c_str(), 0600), 0);
    kill(child, SIGTERM);
    EXPECT_EQ(Wait(child), 1) << Read(m_folder + "/output.txt");
    EXPECT_NE(Read(m_folder + "/output.txt")
                  .find("lumo: could not write the screenshot '" + shot + "': No such device or address\n"),
              std::string::npos)
        << Read(m_folder + "/output.txt");
}

TEST_F(MainTest, VersionPrintsTheEngineVersionAndBuildAndRunsNothing)
{
    EXPECT_EQ(RunWithoutDisplay({"--version"}), 0);
    const std::string version = Read(m_folder + "/stdout.txt");
    // The engine's version, as its log and configuration write it, and the
    // build's date and time (YYYYMMDD.HHMMSS).
    char engine[32] = "", build[16] = "";
    char end = 0;
    EXPECT_EQ(std::sscanf(version.c_str(), "lumo %31[0-9.] (engine build %15[0-9.])%c", engine, build, &end), 3)
        << version;
    EXPECT_STREQ(engine, "2.2.0.3");
    EXPECT_EQ(std::string(build).size(), 15u) << version;
    EXPECT_EQ(end, '\n') << version;
    EXPECT_EQ(Read(m_folder + "/stderr.txt"), "");
    EXPECT_NE(access((m_folder + "/data").c_str(), F_OK), 0) << "--version runs nothing";
}

// A pack lumo may not open used to be called damaged, or holding no game:
// the user is told the system's reason instead, before the run. Tests run
// as root run lumo as an unprivileged user, whom the file's mode refuses.
TEST_F(MainTest, APackThatCannotBeOpenedIsRefusedWithTheSystemsReason)
{
    std::string asUser;
    if (geteuid() == 0)
    {
        ASSERT_EQ(chmod(m_folder.c_str(), 0777), 0);
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        int reachable = -1;
        CommandOracle::Run(asUser + " /bin/sh -c \"test -x '" LUMO_BINARY "' && test -w '" + m_folder + "'\"",
                           &reachable);
        if (reachable != 0)
            GTEST_SKIP() << "no unprivileged user can run lumo here (setpriv, or a folder only root may enter)";
    }
    WriteGamePack();
    const std::string main = m_bundle + "/LumoMain.kvk", startup = m_bundle + "/LumoStartup.kvk";
    ASSERT_EQ(std::system(("cp '" + main + "' '" + startup + "'").c_str()), 0);
    for (const std::string& refused : {main, startup})
    {
        const std::string pack = refused.substr(refused.rfind('/') + 1);
        ASSERT_EQ(chmod(main.c_str(), refused == main ? 0 : 0644), 0);
        ASSERT_EQ(chmod(startup.c_str(), refused == startup ? 0 : 0644), 0);
        EXPECT_EQ(Wait(Spawn("env -u DISPLAY -u WAYLAND_DISPLAY " + asUser, {m_bundle, "--frames", "2"},
                             "> '" + m_folder + "/stdout.txt' 2> '" + m_folder + "/stderr.txt'")),
                  3)
            << pack;
        EXPECT_EQ(Read(m_folder + "/stderr.txt"),
                  "lumo: cannot play the game in '" + m_bundle + "': its " + pack + " cannot be opened (" +
                      strerror(EACCES) + ")\n");
    }
}

// A data folder that cannot be made said so once per folder the engine
// asked for (26 lines): one line names it with the system's reason, and the
// run, which could keep no log, save or screenshot there, does not start.
TEST_F(MainTest, ADataFolderThatCannotBeMadeIsSaidOnceAndTheRunDoesNotStart)
{
    const std::string data = m_folder + "/data";
    const struct
    {
        std::string file;
        std::string said;
    } cases[] = {
        {data, "Not a directory"},
        {data + "/Documents", "'" + data + "/Documents': Not a directory"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(std::system(("rm -rf '" + data + "' && mkdir -p '" + c.file + "' && rmdir '" + c.file +
                               "' && touch '" + c.file + "'")
                                  .c_str()),
                  0);
        EXPECT_EQ(RunWithoutDisplay({"--frames", "2"}), 1) << c.file;
        EXPECT_EQ(Read(m_folder + "/stderr.txt"), "lumo: cannot use the data folder '" + data + "': " + c.said +
                                                      " (set LUMO_DATA_HOME to a folder you can write)\n");
        EXPECT_EQ(Read(m_folder + "/stdout.txt"), "") << "no banner: the run did not start";
    }
}

// The alpha channel of each screenshot pixel, from the file's own bytes:
// its least value, or -1 when the file has none. PIL reads the TGA; the
// 32-bit BMP's fourth bytes are read from its pixel data.
int LeastAlpha(const std::string& path)
{
    const std::string least = CommandOracle::Run(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; p = sys.argv[1]; d = open(p, 'rb').read(); "
        "o = int.from_bytes(d[10:14], 'little'); "
        "print(min(d[o + 3::4]) if p.endswith('.bmp') and d[28] == 32 else "
        "Image.open(p).getchannel('A').getextrema()[0] if p.endswith('.tga') else -1)\" '" +
        path + "' 2>/dev/null");
    return least.empty() ? -1 : std::atoi(least.c_str());
}

// The demo's floor leaves alpha 0 in the frame; a viewer showed it white.
TEST_F(MainTest, ScreenshotsAreOpaque)
{
    for (const char* name : {"shot.tga", "shot.bmp"})
    {
        const std::string shot = m_folder + "/" + name;
        EXPECT_EQ(RunWithoutDisplay({BuiltDemoFolder(), "--frames", "3", "--screenshot", shot}), 0)
            << Read(m_folder + "/stderr.txt");
        EXPECT_EQ(LeastAlpha(shot), 255) << name;
    }
}

// A machine without a sound card: ALSA's and OpenAL's own lines stay out of
// the console (ALSA's go to the log) and the engine says once that sound is
// off; the game plays on. ALSA, given a configuration without devices, finds
// no card whatever the machine has.
TEST_F(MainTest, WithoutASoundCardTheConsoleSaysOnceThatSoundIsOff)
{
    const std::string configuration = m_folder + "/asound.conf";
    std::ofstream(configuration) << "";
    EXPECT_EQ(RunWithoutDisplay({"--frames", "2"}, "",
                                "ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH='" + configuration + "'"),
              0);
    const std::string errors = Read(m_folder + "/stderr.txt");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.find("Warning: OpenAL could not be initialized ("), 0u) << errors;
    EXPECT_NE(errors.find("): sound is off.\n"), std::string::npos) << errors;
    EXPECT_EQ(ReportedFrames(Read(m_folder + "/stdout.txt")), 2);
    EXPECT_NE(Read(m_folder + "/data/Documents/LumoClient.log").find("ALSA: "), std::string::npos);
}

} // namespace
