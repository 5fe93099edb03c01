#include "Platform/Linux/Host/HostShellConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::Platform;

namespace {

bool Parse(std::vector<std::string> arguments, std::string& error)
{
    arguments.insert(arguments.begin(), "lumo");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return HostShellConfig::ParseArguments(static_cast<int>(argv.size()), argv.data(), error);
}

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
                       "/tmp/shot.tga"},
                      error))
        << error;
    EXPECT_EQ(Key(HostShellConfig::kKeyForceGLES1), "YES");
    EXPECT_EQ(Key(HostShellConfig::kKeyMSAASamples), "4");
    EXPECT_EQ(Key(HostShellConfig::kKeyContentScaleFactor), "1.5");
    EXPECT_EQ(Key(HostShellConfig::kKeyMoviePlayerOrientations), "2");
    EXPECT_EQ(Key(HostShellConfig::kKeyRetainedBacking), "NO");
    EXPECT_TRUE(HostShellConfig::IsHeadless());
    EXPECT_EQ(HostShellConfig::GetFrameLimit(), 10);
    EXPECT_EQ(HostShellConfig::GetBundleFolder(), "/games/demo");
    EXPECT_EQ(HostShellConfig::GetSystemVersion(), "5.1");
    EXPECT_EQ(HostShellConfig::GetScreenWidth(), 1280.0f);
    EXPECT_EQ(HostShellConfig::GetScreenHeight(), 720.0f);
    EXPECT_EQ(HostShellConfig::GetScreenScale(), 2.0f);
    EXPECT_EQ(HostShellConfig::GetScreenshotPath(), "/tmp/shot.tga");

    HostShellConfig::Reset();
    EXPECT_EQ(Key(HostShellConfig::kKeyForceGLES1), "(absent)") << "no flag, no key: the view keeps its defaults";
    EXPECT_EQ(HostShellConfig::GetSystemVersion(), "4.3.3");
    EXPECT_EQ(HostShellConfig::GetScreenScale(), 1.0f);
}

TEST(HostShellConfigTest, BadFlagsAreRefusedWithTheirName)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--msaa"}, {"--msaa", "four"}, {"--content-scale", "0"}, {"--frames", "-1"},
        {"--screen", "1280"}, {"--screen", "0x5"}, {"--fullscreen"}, {"--screenshot", ""}};
    for (const auto& arguments : bad)
    {
        HostShellConfig::Reset();
        std::string error;
        EXPECT_FALSE(Parse(arguments, error)) << arguments[0];
        EXPECT_NE(error.find(arguments[0]), std::string::npos) << error;
    }
    HostShellConfig::Reset();
}

} // namespace
