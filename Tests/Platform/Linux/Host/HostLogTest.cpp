/*
 * Checks where log lines end up: on stdout, on stderr or in a log file, and where the data folders
 * lie under an environment variable. The log tests send lines through the engine's Log, capture
 * the console streams or read the file back, and compare the text. Callbacks, quiet mode, the open
 * log file and the environment belong to the whole process, so the tests put back what they set
 * before they end. Files are made in a fresh temporary folder that each test removes itself.
 */
#include "Platform/Linux/Host/Process/HostFolders.h"
#include "Platform/Linux/Host/Process/HostLog.h"
#include "Platform/Linux/Host/Process/HostSystemLog.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Orrery::Platform;
using Orrery::EngineCore::Log;

namespace {
std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a check that some text is absent
    // also passes for a missing file; only a check for text that is present proves the file was
    // there.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string MakeTempFolder()
{
    // mkdtemp writes the chosen name into the pattern itself, hence the mutable string. Failure
    // comes back as an empty string, which callers must rule out before building paths from it.
    std::string pattern = CommandOracle::TemporaryPattern("lumo-hostlog");
    const char* made = mkdtemp(pattern.data());
    return made ? made : "";
}
} // namespace

TEST(HostLogTest, SinksPrintEachKindToTheConsole)
{
    HostLog::RegisterSinks();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Log::Message(0, "hello");
    Log::Warning(0, "careful");
    Log::Error(0, "broken");
    // Both captures end before the callbacks are cleared and anything is expected, so a failing
    // check prints to the real console.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(err, "Warning: careful\nError: broken\n");
}

TEST(HostLogTest, AQuietConsoleShowsWarningsAndErrorsButNotMessagesWhileTheFileKeepsEveryLine)
{
    std::string folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/LumoClient.log";
    ASSERT_TRUE(HostLog::OpenLogFile(path.c_str()));
    HostLog::SetQuiet(true);
    // Through the host's own sinks, and through the system log that the
    // client's glue registers for all three kinds (which marks them as the
    // sinks do, and drops messages the same way).
    const struct
    {
        const char* name;
        // A plain function pointer suffices because neither lambda captures anything.
        void (*install)();
    } routes[] = {
        {"sinks", [] { HostLog::RegisterSinks(); }},
        {"system log",
         [] {
             auto write = [](int, const char* text) { HostSystemLog::Write(text); };
             Log::SetMessageCallback(write);
             Log::SetWarningCallback(write);
             Log::SetErrorCallback(write);
         }},
    };
    for (const auto& route : routes)
    {
        // Replaces all three callbacks, so the second route does not also print through the first
        // one's sinks.
        route.install();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Log::Message(0, "hello");
        Log::Warning(0, "careful");
        Log::Error(0, "broken");
        // The shell's own lines: its notes follow the mode, its problems not.
        HostSystemLog::Write("the shell's own note");
        HostSystemLog::Warn("the shell's own problem");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << route.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: careful\nError: broken\nWarning: the shell's own problem\n")
            << route.name;
    }
    HostLog::SetQuiet(false);
    testing::internal::CaptureStderr();
    HostSystemLog::Write("the shell's own note");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the shell's own note\n");
    // Closed before it is read back, so the checks do not depend on when lines are flushed.
    HostLog::CloseLogFile();
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    const std::string text = ReadFile(path);
    // The match starts at the closing bracket, leaving whatever precedes it in the line unchecked.
    EXPECT_NE(text.find("] ... hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] !!! careful\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] XXX broken\n"), std::string::npos) << text;
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST(HostLogTest, LogFileStartsEmptyEachOpenAndStopsAfterClose)
{
    std::string folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/LumoClient.log";

    // No callbacks are installed here: the file has to receive lines without the console sinks.
    ASSERT_TRUE(HostLog::OpenLogFile(path.c_str()));
    Log::Message(0, "first run");
    ASSERT_TRUE(HostLog::OpenLogFile(path.c_str())); // a second open empties the file
    Log::Warning(0, "second run");
    HostLog::CloseLogFile();
    Log::Error(0, "after close"); // must not touch the closed stream

    std::string text = ReadFile(path);
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_NE(text.find("] !!! second run\n"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);

    // The parent folder does not exist, so opening has to report failure.
    EXPECT_FALSE(HostLog::OpenLogFile((folder + "/missing/LumoClient.log").c_str()));
    Log::Message(0, "no file"); // runs without a file
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST(HostLogTest, DataFoldersFollowTheEnvironment)
{
    std::string folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    setenv("LUMO_DATA_HOME", folder.c_str(), 1);
    EXPECT_EQ(HostFolders::GetDocumentsFolder(), folder + "/Documents/");
    // The caches path must end in a slash, since the name is appended directly.
    EXPECT_TRUE(HostFolders::CreateFolders(HostFolders::GetCachesFolder() + "Cache"));
    EXPECT_EQ(access((folder + "/Caches/Cache").c_str(), F_OK), 0);
    unsetenv("LUMO_DATA_HOME");
    // Innermost first, because rmdir removes only empty folders.
    rmdir((folder + "/Caches/Cache").c_str());
    rmdir((folder + "/Caches").c_str());
    rmdir(folder.c_str());
}
