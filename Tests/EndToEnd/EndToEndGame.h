// A small game written as text, built by lumo-demo-builder and played by
// lumo headless, as a player meets it: the screenshot of its last frame is
// read (PIL as the oracle) and its log kept, for the end-to-end tests.
#pragma once

#include "CommandOracle.h"
#include "ShellSpawn.h"

#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace EndToEnd {

// The view: small, so that a run is quick; landscape like the shell's.
const int kWidth = 160, kHeight = 120;
// The default camera: it looks along -z with this half field of view
// (vertical, radians), and the scene's background colour.
const float kCameraHalfFieldOfView = 0.3839724f;
const float kCameraZ = 10.0f;
const uint32_t kBackground = Orrery::EngineCore::SceneRenderSettings().backgroundColor;
// What the driver's rounding may change in a channel.
const int kTolerance = 8;

struct Point
{
    float x, y, z;
};

// Every test game shares this head: a user model that enters the scene, a
// box mesh, flat colours (an unlit material shows its ambient colour) and a
// camera at (0, 0, kCameraZ) looking down -z.
const char* const kGameHead = "game name=Frame id=0x0F4A0001 user=Player\n"
                              "mesh name=Cube box=1,1,1\n"
                              "material name=Red diffuse=FF0000FF ambient=FF0000FF\n"
                              "material name=Blue diffuse=0000FFFF ambient=0000FFFF\n"
                              "material name=Grey diffuse=808080FF ambient=808080FF\n";
const char* const kSceneHead = "scene name=Frame\n"
                               "camera name=Eye at=0,0,10 active\n";
const char* const kPlayer = "function Player.onInit ( )\n"
                            "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                            "end\n";

// An AI model that counts its frames and, on frame 2, runs action on its
// object (hObject); frame counts are the game's, so the run's speed plays
// no part.
inline std::string OnSecondFrame(const std::string& model, const std::string& action)
{
    return "--@ variable frames number 0\n"
           "--@ state Acting initial\n"
           "function " + model + ".Acting_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    if this.frames ( ) == 2 then\n"
           "        local hObject = this.getObject ( )\n" +
           action + "\n    end\nend\n";
}

// The user model of games whose frames are counted: it enters the scene,
// declares its variables and counts its frames, then runs body on each.
inline std::string CountingPlayer(const std::string& variables, const std::string& body)
{
    return std::string(kPlayer) + "--@ variable frames number 0\n" + variables +
           "--@ state Playing initial\n"
           "function Player.Playing_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n" +
           body + "end\n";
}

// Whether the run's log holds the text anywhere.
inline bool LogHas(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// The console output without the engine's warning lines: what the game
// printed and the shell's own lines, in their order (the warnings fall
// between them as they happen).
inline std::string WithoutWarnings(const std::string& output)
{
    std::string kept;
    size_t start = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        if (output.compare(start, 9, "Warning: ") != 0)
            kept.append(output, start, end - start);
        start = end;
    }
    return kept;
}

// How many times part stands in text (a message said once, or every time).
inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Channel index (0 red .. 3 alpha) of an RRGGBBAA colour.
inline int Channel(uint32_t color, int index) { return int((color >> (24 - 8 * index)) & 0xFF); }

// A minute of a sine tone at half amplitude, as WAV or (through oggenc) Ogg
// Vorbis, by the path's extension: an author's own sound or music file.
// With laterHertz, the second half is a tone of that frequency, so that a
// listener can tell where the piece was started.
inline void WriteTone(const std::string& path, int hertz, int laterHertz = 0)
{
    const std::string wav = path.substr(0, path.rfind('.')) + "-pcm.wav";
    const auto half = [](int tone, int seconds) {
        return "synth " + std::to_string(seconds) + " sine " + std::to_string(tone) + " vol 0.5";
    };
    std::string command = "sox -r 22050 -c 1 -n -b 16 -e signed '" + wav + "' " +
                          (laterHertz ? half(hertz, 30) + " : " + half(laterHertz, 30) : half(hertz, 60)) +
                          " 2>/dev/null";
    command += path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0
                   ? " && oggenc -Q -o '" + path + "' '" + wav + "'"
                   : " && mv '" + wav + "' '" + path + "'";
    int status = -1;
    CommandOracle::Run(command, &status);
    ASSERT_EQ(status, 0) << command;
}

// Runs a Python program (PIL at hand) written beside the test's files, with
// the arguments, to make a test's picture.
inline void RunPython(const std::string& folder, const std::string& program, const std::string& arguments)
{
    const std::string script = folder + "/picture.py";
    std::ofstream(script) << program;
    int status = -1;
    const std::string said = CommandOracle::Run("/usr/bin/python3 '" + script + "' " + arguments + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
}

inline std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

class EndToEndGame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-frame");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/AIModels'").c_str()), 0);
        AddModel("Player", kPlayer);
    }
    void TearDown() override { CommandOracle::RemoveTree(m_folder); }

    void AddModel(const std::string& name, const std::string& lua)
    {
        std::ofstream(m_folder + "/Source/AIModels/" + name + ".lua") << lua;
    }

    // Builds the game of the description into m_folder/Game.
    void Build(const std::string& description)
    {
        int status = 0;
        const std::string built = RunBuilder(description, status);
        ASSERT_EQ(status, 0) << built;
        m_buildOutput = built;
    }

    // The builder run on the description: what it printed, its status in
    // status.
    std::string RunBuilder(const std::string& description, int& status)
    {
        std::ofstream(m_folder + "/Source/Game.txt") << description;
        return CommandOracle::Run("'" LUMO_DEMO_BUILDER "' --source '" + m_folder + "/Source' --content '" + m_folder +
                                      "/Content' --pack '" + m_folder + "/Game/LumoMain.kvk' --luac '" LUMO_LUAC "' 2>&1",
                                  &status);
    }

    // Builds the game of the description, plays it headless for frames
    // frames (with lumo's further flags, such as --gles1) and reads its
    // screenshot.
    void Play(const std::string& description, int frames, const std::string& flags = "")
    {
        ASSERT_NO_FATAL_FAILURE(Build(description));
        RunLumo(m_folder + "/Game", frames, flags);
    }

    // Plays the built game headless with lumo's further arguments (size,
    // frames, flags), no screenshot; the console output, the run's status
    // in status.
    std::string RunBuiltGame(const std::string& arguments, int& status)
    {
        return CommandOracle::Run("env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + m_folder + "/data' '" +
                                      LUMO_BINARY "' '" + m_folder + "/Game' --headless " + arguments + " 2>&1",
                                  &status);
    }

    void RunLumo(const std::string& game, int frames, const std::string& flags = "")
    {
        const std::string shot = m_folder + "/shot.tga";
        int status = 0;
        const std::string output = CommandOracle::Run(
            "env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + m_folder + "/data' '" LUMO_BINARY "' '" + game +
                "' --headless --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --frames " +
                std::to_string(frames) + " --screenshot '" + shot + "' " + flags + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << output;
        m_output = output;
        m_pixels = ReadPixels(shot);
        ASSERT_EQ(m_pixels.size(), size_t(kWidth) * kHeight * 3) << "the screenshot cannot be read: " << output;
    }

    // Rows from the top, three bytes a pixel.
    std::vector<uint8_t> ReadPixels(const std::string& path) const
    {
        const std::string raw = m_folder + "/shot.rgb";
        CommandOracle::Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                           "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
                           path + "' '" + raw + "' 2>/dev/null");
        const std::string bytes = CommandOracle::ReadFile(raw);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Where the camera at m_eye, looking along m_aim (down -z unless a test
    // tilts it up or down; never turned left or right), shows a point, in
    // pixels from the top left.
    void Project(const Point& p, int& column, int& row) const
    {
        const float length = std::hypot(m_aim.y, m_aim.z);
        const float forwardY = m_aim.y / length, forwardZ = m_aim.z / length;
        const float dy = p.y - m_eye.y, dz = p.z - m_eye.z;
        // Its up axis tilts with its aim; its right axis stays +x.
        const float depth = dy * forwardY + dz * forwardZ;
        const float up = dz * forwardY - dy * forwardZ;
        const float t = std::tan(kCameraHalfFieldOfView);
        const float x = (p.x - m_eye.x) / depth / t * (float(kHeight) / float(kWidth));
        const float y = up / depth / t;
        column = int(std::floor((x + 1.0f) * 0.5f * kWidth));
        row = int(std::floor((1.0f - y) * 0.5f * kHeight));
    }

    uint32_t PixelAt(int column, int row) const
    {
        const size_t at = (size_t(row) * kWidth + size_t(column)) * 3;
        return uint32_t(m_pixels[at]) << 24 | uint32_t(m_pixels[at + 1]) << 16 | uint32_t(m_pixels[at + 2]) << 8 | 0xFF;
    }

    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift = 8; shift < 32; shift += 8)
        {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance)
                return false;
        }
        return true;
    }

    // The colour the camera shows at a point of the scene.
    uint32_t ColorAt(const Point& p) const
    {
        int column = 0, row = 0;
        Project(p, column, row);
        if (column < 0 || row < 0 || column >= kWidth || row >= kHeight)
            return 0;
        return PixelAt(column, row);
    }

    // Whether a pixel other than the background shows between two points
    // of the scene (at their depth).
    bool AnythingDrawnBetween(const Point& a, const Point& b) const
    {
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        Project(a, c0, r0);
        Project(b, c1, r1);
        for (int row = std::max(0, std::min(r0, r1)); row <= std::min(kHeight - 1, std::max(r0, r1)); ++row)
            for (int column = std::max(0, std::min(c0, c1)); column <= std::min(kWidth - 1, std::max(c0, c1)); ++column)
                if (!Near(PixelAt(column, row), kBackground))
                    return true;
        return false;
    }

    // lumo playing the built game in a window of the display until it ends
    // itself (sound on the null driver, the console in output.txt), with
    // flags added; the child's process, or a value of 0 or less when it did
    // not start.
    pid_t StartWindowed(const std::string& display, int width, int height, const std::string& flags = "") const
    {
        return SpawnShell("exec env -u WAYLAND_DISPLAY DISPLAY=" + display +
                          " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null LUMO_DATA_HOME='" + m_folder + "/data' '" LUMO_BINARY
                          "' '" + m_folder + "/Game' --size " + std::to_string(width) + "x" + std::to_string(height) +
                          " " + flags + " --frames 100000000 > '" + m_folder + "/output.txt' 2>&1");
    }
    // lumo playing the built game headless until the test stops it, the
    // console in output.txt (a file, not a terminal); the child's process,
    // or a value of 0 or less when it did not start.
    pid_t StartHeadless() const
    {
        return SpawnShell("exec env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + m_folder + "/data' '" LUMO_BINARY
                          "' '" + m_folder + "/Game' --headless --size " + std::to_string(kWidth) + "x" +
                          std::to_string(kHeight) + " --frames 100000000 > '" + m_folder + "/output.txt' 2>&1");
    }
    // A windowed run that has not ended by itself is stopped; status is what
    // it ended with.
    static void StopIfRunning(pid_t child, bool ended, int& status)
    {
        if (ended)
            return;
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
    }

    // The demo built beside lumo.
    static std::string BuiltDemoFolder()
    {
        const std::string binary = LUMO_BINARY;
        return binary.substr(0, binary.rfind('/')) + "/Demo";
    }

    // The whole engine log of the last run (the console is quiet).
    std::string LogText() const { return CommandOracle::ReadFile(m_folder + "/data/Documents/LumoClient.log"); }

    std::string m_folder;
    // What the builder and lumo printed.
    std::string m_buildOutput;
    std::string m_output;
    std::vector<uint8_t> m_pixels;
    Point m_eye = {0.0f, 0.0f, kCameraZ};
    Point m_aim = {0.0f, 0.0f, -1.0f};
};

const uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF;

inline std::string Hex(uint32_t color)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", color);
    return text;
}

// The 16-bit samples of a 16-bit PCM wave file of that many channels, the
// first channel's only, found by its "data" chunk.
inline std::vector<int16_t> WaveFirstChannel(const std::string& path, size_t channels)
{
    const std::string bytes = CommandOracle::ReadFile(path);
    const size_t data = bytes.find("data");
    const size_t frame = 2 * channels;
    std::vector<int16_t> samples;
    for (size_t at = data == std::string::npos ? bytes.size() : data + 8; at + frame <= bytes.size(); at += frame)
    {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        samples.push_back(sample);
    }
    return samples;
}

// A game whose sound goes to a wave file (OpenAL Soft's wave driver) instead
// of a device, so that a test can read what a player would hear.
class ListeningGame : public EndToEndGame
{
protected:
    void SetUp() override
    {
        EndToEndGame::SetUp();
        if (HasFatalFailure())
            return;
        // The driver's settings are read from the environment lumo inherits.
        m_wave = m_folder + "/heard.wav";
        const std::string conf = m_folder + "/alsoft.conf";
        std::ofstream(conf) << "[general]\nchannels = stereo\nfrequency = 44100\nsample-type = int16\n"
                               "[wave]\nfile = " << m_wave << "\n";
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ALSOFT_DRIVERS");
        unsetenv("ALSOFT_CONF");
        EndToEndGame::TearDown();
    }

    // The 16-bit samples of the left channel of the captured wave file.
    std::vector<int16_t> HeardLeft() const { return WaveFirstChannel(m_wave, 2); }

    // From the first captured sample above the driver's dither: at least
    // half a second heard, and in it a tone of the given frequency louder
    // than the given RMS wherever it sounds (a tenth of a second at least). Frequency and loudness count only the time the tone
    // sounds: a stream that ran dry for a moment on a loaded machine leaves
    // a gap of dither, which is neither a crossing nor tone time.
    void ExpectHeardTone(double hertz, double minimumRMS) const
    {
        const int kDither = 256;
        // Within this many samples of a sample above the dither, the tone
        // sounds: wider than the quiet run at a zero crossing of any tone
        // loud enough to pass, narrow enough to leave gaps out.
        const size_t kReach = 8;
        const std::vector<int16_t> left = HeardLeft();
        std::vector<int16_t> loud;
        for (int16_t sample : left)
            if (std::abs(sample) > kDither || !loud.empty())
                loud.push_back(sample);
        ASSERT_GE(loud.size(), 44100u / 2) << "samples after the first sound: " << loud.size() << " of " << left.size();
        const size_t span = loud.size();
        std::vector<bool> sounds(span, false);
        uint32_t crossings = 0;
        int lastSign = 0;
        for (size_t i = 0; i < span; ++i)
        {
            if (std::abs(loud[i]) <= kDither)
                continue;
            const int sign = loud[i] < 0 ? -1 : 1;
            crossings += lastSign != 0 && sign != lastSign;
            lastSign = sign;
            for (size_t j = i > kReach ? i - kReach : 0; j < std::min(span, i + kReach + 1); ++j)
                sounds[j] = true;
        }
        size_t sounding = 0;
        double power = 0.0;
        for (size_t i = 0; i < span; ++i)
        {
            if (!sounds[i])
                continue;
            ++sounding;
            power += double(loud[i]) * loud[i];
        }
        ASSERT_GE(sounding, 44100u / 10) << "the tone sounded for " << sounding << " of " << span << " samples";
        EXPECT_NEAR(crossings / 2.0 / (double(sounding) / 44100.0), hertz, 10.0);
        EXPECT_GT(std::sqrt(power / sounding), minimumRMS);
    }

    std::string m_wave;
};

} // namespace EndToEnd
