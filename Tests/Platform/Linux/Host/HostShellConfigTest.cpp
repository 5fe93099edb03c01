/*
 * Feeds command lines to HostShellConfig and checks what its getters and launch keys answer
 * afterwards, or that a line is refused with an error. Parse builds the argv and Key reads one
 * launch key back as text. The configuration is static state that outlives a test, so the tests
 * call Reset before a parse and leave it reset at their end. The last test parses nothing: it
 * changes the display variables of the process and puts them back.
 */
#include "Platform/Linux/Host/Process/HostShellConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::Platform;

namespace {

bool Parse(std::vector<std::string> arguments, std::string& error)
{
    // The arguments are taken by value so that the program name can go in front and argv can point
    // at writable characters. Those strings die when Parse returns, so whatever the getters answer
    // later must not depend on the argv pointers.
    arguments.insert(arguments.begin(), "lumo");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The array has no null entry after the last argument; the count alone bounds it.
    return HostShellConfig::ParseArguments(static_cast<int>(argv.size()), argv.data(), error);
}

// Gives an unset key a text of its own, so that a comparison tells it from a key set to an empty
// value.
std::string Key(const char* key)
{
    std::string value;
    return HostShellConfig::GetLaunchKey(key, value) ? value : "(absent)";
}

TEST(HostShellConfigTest, FlagsStandForTheBundleLaunchKeys)
{
    HostShellConfig::Reset();
    std::string error;
    ASSERT_TRUE(Parse({"--gles1", "--msaa", "4", "--content-scale", "1.5", "--movie-orientations", "2",
                       "--no-retained-backing", "--headless", "--frames", "10", "--bundle", "/games/demo/",
                       "--system-version", "5.1", "--screen", "1280x720", "--screen-scale", "2", "--screenshot",
                       "/tmp/shot.tga", "--peer-sessions", "--verbose"},
                      error))
        << error;
    EXPECT_TRUE(HostShellConfig::IsVerbose());
    EXPECT_EQ(Key(HostShellConfig::kKeyForceGLES1), "YES");
    EXPECT_EQ(Key(HostShellConfig::kKeyMSAASamples), "4");
    EXPECT_EQ(Key(HostShellConfig::kKeyContentScaleFactor), "1.5");
    EXPECT_EQ(Key(HostShellConfig::kKeyMoviePlayerOrientations), "2");
    EXPECT_EQ(Key(HostShellConfig::kKeyRetainedBacking), "NO");
    EXPECT_TRUE(HostShellConfig::IsHeadless());
    EXPECT_EQ(HostShellConfig::GetFrameLimit(), 10);
    // The folder was given as "/games/demo/"; the trailing slash is dropped.
    EXPECT_EQ(HostShellConfig::GetBundleFolder(), "/games/demo");
    EXPECT_EQ(HostShellConfig::GetSystemVersion(), "5.1");
    EXPECT_EQ(HostShellConfig::GetScreenWidth(), 1280.0f);
    EXPECT_EQ(HostShellConfig::GetScreenHeight(), 720.0f);
    EXPECT_EQ(HostShellConfig::GetScreenScale(), 2.0f);
    EXPECT_EQ(HostShellConfig::GetScreenshotPath(), "/tmp/shot.tga");
    EXPECT_TRUE(HostShellConfig::ArePeerSessionsEnabled());

    HostShellConfig::Reset();
    EXPECT_FALSE(HostShellConfig::ArePeerSessionsEnabled()) << "a default run has no peer sessions";
    EXPECT_FALSE(HostShellConfig::IsVerbose()) << "a default run's console is quiet";
    EXPECT_EQ(Key(HostShellConfig::kKeyForceGLES1), "(absent)") << "no flag, no key: the view keeps its defaults";
    EXPECT_EQ(HostShellConfig::GetSystemVersion(), "4.3.3");
    EXPECT_EQ(HostShellConfig::GetScreenScale(), 1.0f);
}

TEST(HostShellConfigTest, BadFlagsAreRefusedWithTheirName)
{
    // Each line fails in its own way: a missing or empty value, text that is no number, a zero
    // side, a missing or a third side, a side past 8192, a number too long to hold, or a flag that
    // does not exist. The first word is the flag the error has to name.
    const std::vector<std::vector<std::string>> bad = {
        {"--msaa"}, {"--msaa", "four"}, {"--content-scale", "0"}, {"--frames", "-1"},
        {"--screen", "1280"}, {"--screen", "0x5"}, {"--fullscreen"}, {"--screenshot", ""},
        {"--size", "640"}, {"--size", "0x480"}, {"--size", "640x0"}, {"--size", "8193x480"},
        {"--size", "640x99999999999999999999"}, {"--size", "64.5x48"}, {"--size", "-64x48"}, {"--size", "64x48x2"},
        {"--size", "x48"}, {"--size"}, {"--bundle", ""}};
    for (const auto& arguments : bad)
    {
        HostShellConfig::Reset();
        std::string error;
        EXPECT_FALSE(Parse(arguments, error)) << arguments[0];
        EXPECT_NE(error.find(arguments[0]), std::string::npos) << error;
    }
    HostShellConfig::Reset();
}

TEST(HostShellConfigTest, NumbersOutOfTheirRangeAreRefusedSayingWhatTheFlagTakes)
{
    const struct
    {
        std::vector<std::string> arguments;
        const char* takes;
    } refused[] = {
        {{"--msaa", "-4"}, "0, 2, 4, 8 or 16"},
        {{"--msaa", "1000"}, "0, 2, 4, 8 or 16"},
        {{"--msaa", "3"}, "0, 2, 4, 8 or 16"},
        {{"--msaa", "1"}, "0, 2, 4, 8 or 16"},
        {{"--movie-orientations", "7"}, "from 0 to 6"},
        {{"--movie-orientations", "-1"}, "from 0 to 6"},
        {{"--content-scale", "inf"}, "above 0, at most 4"},
        {{"--content-scale", "4.5"}, "above 0, at most 4"},
        {{"--screen-scale", "nan"}, "above 0, at most 4"},
        {{"--screen-scale", "-2"}, "above 0, at most 4"},
        {{"--screen", "nanx480"}, "each above 0 and at most 8192"},
        {{"--screen", "320x1e9"}, "each above 0 and at most 8192"},
        {{"--frames", "99999999999999999999"}, "above 0"},
        {{"--frames", "0"}, "above 0"},
    };
    for (const auto& c : refused)
    {
        HostShellConfig::Reset();
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, error)) << c.arguments[0] << " " << c.arguments[1];
        // Pins the wording around the refused value: for "--msaa -4" the error has to contain
        // "'-4'; it takes", followed somewhere by the text in takes.
        EXPECT_NE(error.find("'" + c.arguments[1] + "'; it takes"), std::string::npos) << error;
        EXPECT_NE(error.find(c.takes), std::string::npos) << error;
    }
    // The ends of each range are taken.
    const std::vector<std::vector<std::string>> taken = {
        {"--msaa", "0"}, {"--msaa", "16"}, {"--movie-orientations", "0"}, {"--movie-orientations", "6"},
        {"--content-scale", "4"}, {"--screen-scale", "0.5"}, {"--screen", "8192x1"}};
    for (const auto& arguments : taken)
    {
        HostShellConfig::Reset();
        std::string error;
        EXPECT_TRUE(Parse(arguments, error)) << arguments[0] << " " << arguments[1] << ": " << error;
    }
    HostShellConfig::Reset();
}

TEST(HostShellConfigTest, AScreenAndScalesThatMakeTooLargeASurfaceAreRefused)
{
    // The surface is the screen times the content scale, which the screen's
    // scale caps: each pair alone is fine.
    HostShellConfig::Reset();
    std::string error;
    // The content scale of 2 is within the screen scale of 2, so the long side is 8192 * 2 = 16384
    // pixels.
    EXPECT_FALSE(Parse({"--screen", "8192x100", "--screen-scale", "2", "--content-scale", "2"}, error));
    EXPECT_NE(error.find("16384 pixels on a side"), std::string::npos) << error;
    HostShellConfig::Reset();
    // No screen scale is given, so it stays 1 and caps the content scale: the long side remains
    // 8192 pixels.
    EXPECT_TRUE(Parse({"--screen", "8192x100", "--content-scale", "2"}, error)) << "capped by a screen scale of 1";
    HostShellConfig::Reset();
    // 4096 * 2 = 8192 pixels, the same long side as the line before, now reached with the scale in
    // force.
    EXPECT_TRUE(Parse({"--screen", "4096x100", "--screen-scale", "2", "--content-scale", "2"}, error)) << error;
    HostShellConfig::Reset();
}

// --size is the surface in pixels whatever the scales: with a content scale
// of 2 a size of 640x480 was a screen of 480 x 640 points, so a window of
// 1280 x 960 pixels.
TEST(HostShellConfigTest, SizeIsTheLandscapeSurfaceInPixelsSoTheScreenIsItsTransposeInPoints)
{
    // The expected screen is the size with its sides swapped, divided by the content scale after
    // the screen scale has capped it. For 640x480 with both at 2 that is 480 / 2 = 240 by 640 / 2
    // = 320, and a content scale of 4 under a screen scale of 2 gives the same, whatever the order
    // of the flags. A screen scale without a content scale divides nothing. "0480" is read as
    // decimal 480, and dividing by 0.5 may take the screen past 8192 points, since the surface is
    // still 8192 pixels.
    const struct
    {
        std::vector<std::string> arguments;
        float screenWidth;
        float screenHeight;
    } cases[] = {
        {{"--size", "640x360"}, 360.0f, 640.0f},
        {{"--size", "1x1"}, 1.0f, 1.0f},
        {{"--size", "8192x8192"}, 8192.0f, 8192.0f},
        {{"--size", "0480x320"}, 320.0f, 480.0f},
        {{"--size", "640x480", "--screen-scale", "2"}, 480.0f, 640.0f},
        {{"--size", "640x480", "--screen-scale", "2", "--content-scale", "2"}, 240.0f, 320.0f},
        {{"--content-scale", "4", "--screen-scale", "2", "--size", "640x480"}, 240.0f, 320.0f},
        {{"--size", "8192x8192", "--screen-scale", "0.5", "--content-scale", "0.5"}, 16384.0f, 16384.0f},
        // Before the launch options the view has no content scale.
        {{"--size", "640x480", "--screen-scale", "2", "--content-scale", "2", "--system-version", "3.2"}, 480.0f, 640.0f},
        // The last of --size and --screen decides; --screen is in points.
        {{"--size", "640x480", "--screen", "100x200"}, 100.0f, 200.0f},
        {{"--screen", "100x200", "--size", "640x480"}, 480.0f, 640.0f},
    };
    for (const auto& c : cases)
    {
        HostShellConfig::Reset();
        std::string error;
        std::string what;
        for (const std::string& word : c.arguments)
            what += word + " ";
        ASSERT_TRUE(Parse(c.arguments, error)) << what << ": " << error;
        // Exact comparison of floats holds because the divisors in the table are powers of two.
        EXPECT_EQ(HostShellConfig::GetScreenWidth(), c.screenWidth) << what;
        EXPECT_EQ(HostShellConfig::GetScreenHeight(), c.screenHeight) << what;
    }
    HostShellConfig::Reset();
}

TEST(HostShellConfigTest, OneGameFolderIsTakenPositionallyOrByBundle)
{
    // A line may name the folder once, as a bare word or after --bundle; naming it twice is
    // refused in either order, and so is an empty word. With no folder on the line the one set
    // beforehand stays.
    const struct
    {
        std::vector<std::string> arguments;
        const char* folder; // null: refused
    } cases[] = {
        {{"/games/one/"}, "/games/one"},
        {{"--headless", "/games/one", "--frames", "3"}, "/games/one"},
        {{"--bundle", "/games/two"}, "/games/two"},
        {{}, "/default"},
        {{"/games/one", "/games/two"}, nullptr},
        {{"/games/one", "--bundle", "/games/two"}, nullptr},
        {{"--bundle", "/games/two", "/games/one"}, nullptr},
        {{""}, nullptr},
    };
    for (const auto& c : cases)
    {
        HostShellConfig::Reset();
        // Set again after each Reset, so that a folder left by the case before cannot pass for
        // this one's.
        HostShellConfig::SetBundleFolder("/default");
        std::string error;
        // back() on an empty vector is undefined, and one case has no arguments.
        std::string what = c.arguments.empty() ? "(none)" : c.arguments.back();
        if (!c.folder)
        {
            EXPECT_FALSE(Parse(c.arguments, error)) << what;
            EXPECT_FALSE(error.empty()) << what;
            // After a refusal only the error is looked at; the folder is left unchecked.
            continue;
        }
        EXPECT_TRUE(Parse(c.arguments, error)) << what << ": " << error;
        EXPECT_EQ(HostShellConfig::GetBundleFolder(), c.folder) << what;
    }
    HostShellConfig::Reset();
}

TEST(HostShellConfigTest, HelpIsAskedAndTheUsageNamesEveryFlag)
{
    HostShellConfig::Reset();
    std::string error;
    EXPECT_FALSE(HostShellConfig::IsHelpRequested());
    ASSERT_TRUE(Parse({"--help"}, error)) << error;
    EXPECT_TRUE(HostShellConfig::IsHelpRequested());
    // Cleared between the two spellings, so that -h has to raise the request by itself.
    HostShellConfig::Reset();
    EXPECT_FALSE(HostShellConfig::IsHelpRequested());
    ASSERT_TRUE(Parse({"-h"}, error)) << error;
    EXPECT_TRUE(HostShellConfig::IsHelpRequested());

    const std::string usage = HostShellConfig::GetUsage();
    // "--screen " carries a trailing space because the bare word would also be found inside
    // "--screenshot" and "--screen-scale", and the check would pass without the flag being listed.
    for (const char* flag : {"GAME_FOLDER", "--bundle", "--headless", "--frames", "--screenshot", "--size", "--gles1",
                             "--msaa", "--content-scale", "--movie-orientations", "--no-retained-backing",
                             "--system-version", "--screen ", "--screen-scale", "--peer-sessions", "--verbose",
                             "--help"})
        EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    HostShellConfig::Reset();
}

TEST(HostShellConfigTest, EitherDisplayVariableMeansADisplay)
{
    const char* saved[2] = {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")};
    // The values are copied because setenv and unsetenv may invalidate what getenv returned. From
    // here on the saved pointers are only tested for null, which tells a variable that was unset
    // from one that was empty.
    const std::string kept[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
    const struct
    {
        const char* x11;     // null: unset
        const char* wayland; // null: unset
        // A variable that is set but empty counts as no display, as the case with two empty
        // strings shows.
        bool display;
    } cases[] = {{nullptr, nullptr, false}, {":0", nullptr, true}, {nullptr, "wayland-0", true},
                 {"", "", false}, {":1", "wayland-1", true}};
    for (const auto& c : cases)
    {
        c.x11 ? setenv("DISPLAY", c.x11, 1) : unsetenv("DISPLAY");
        c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(HostShellConfig::HasDisplay(), c.display)
            << (c.x11 ? c.x11 : "(unset)") << " " << (c.wayland ? c.wayland : "(unset)");
    }
    // Put back for the rest of the process, since later tests see the same environment; a variable
    // that was unset is unset again, not left empty.
    saved[0] ? setenv("DISPLAY", kept[0].c_str(), 1) : unsetenv("DISPLAY");
    saved[1] ? setenv("WAYLAND_DISPLAY", kept[1].c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
}

} // namespace
