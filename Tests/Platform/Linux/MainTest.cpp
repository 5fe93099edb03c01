// lumo run as the user runs it: a process with its flags, its exit status,
// its log and the screenshot it writes (decoded by PIL as an oracle).
#include "GameFileBuilder.h"
#include "PackWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

class MainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumo-main-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_bundle = m_folder + "/bundle";
        ASSERT_EQ(std::system(("mkdir -p '" + m_bundle + "'").c_str()), 0);
    }

    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + m_folder + "'").c_str()), 0); }

    // Starts lumo headless on the bundle with its output in the folder.
    pid_t Start(const std::vector<std::string>& flags)
    {
        std::string command = "LUMO_DATA_HOME='" + m_folder + "/data' exec '" LUMO_BINARY "' --headless --bundle '" +
                              m_bundle + "'";
        for (const std::string& flag : flags)
            command += " '" + flag + "'";
        command += " > '" + m_folder + "/output.txt' 2>&1";
        char shell[] = "/bin/sh";
        char dashC[] = "-c";
        std::vector<char> text(command.begin(), command.end());
        text.push_back('\0');
        char* arguments[] = {shell, dashC, text.data(), nullptr};
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, shell, nullptr, nullptr, arguments, environ), 0);
        return child;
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

    std::string m_folder;
    std::string m_bundle;
};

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

TEST_F(MainTest, AnUnknownScreenshotTypeIsRefusedBeforeTheRun)
{
    WriteGamePack();
    std::string shot = m_folder + "/out.png";
    EXPECT_EQ(Wait(Start({"--frames", "120", "--screenshot", shot})), 2);
    EXPECT_NE(Read(m_folder + "/output.txt").find("unknown image type (use .bmp, .jpg or .tga)"), std::string::npos)
        << Read(m_folder + "/output.txt");
    EXPECT_NE(access(shot.c_str(), F_OK), 0);
}

TEST_F(MainTest, MissingMainPackIsSaidAndTheRunStillEndsCleanly)
{
    std::string shot = m_folder + "/out.tga";
    EXPECT_EQ(Wait(Start({"--frames", "120", "--screenshot", shot})), 0);
    std::string output = Read(m_folder + "/output.txt");
    EXPECT_NE(output.find("No game: '" + m_bundle + "/LumoMain.kvk' was not found"), std::string::npos) << output;
    EXPECT_EQ(Decode(shot), "TGA 480 320 RGBA\n");
}

TEST_F(MainTest, SigtermEndsTheRunThroughTheTerminatePath)
{
    WriteGamePack();
    std::string shot = m_folder + "/out.tga";
    pid_t child = Start({"--screenshot", shot});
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

} // namespace
