// The shell's tests start from a fresh process state: the recording client,
// the glue's flags, the view's shell-wide values, the notification queue, the
// host configuration (a temporary bundle and data folder), system log lines
// collected, the exit and URL handlers hooked, and the run loop on a clock the
// test moves by hand. Tests only.
#pragma once

#include "RecordingClient.h"

#include "Platform/Linux/Host/Process/HostApplication.h"
#include "Platform/Linux/Host/Process/HostCallRecord.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Media/HostMoviePlayer.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Process/HostSystemLog.h"
#include "Platform/Linux/LumoEngineGlue.h"
#include "Platform/Linux/LumoEngine_AppDelegate.h"
#include "Platform/Linux/LumoEngine_ViewController.h"
#include "Platform/Linux/LumoEngine_EAGLView.h"
#include "Platform/Linux/LumoEngine_NotificationCenter.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ShellFixture {

inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void CollectLine(const char* line) { LogLines().push_back(line); }

inline int Count(const std::string& line)
{
    int count = 0;
    for (const std::string& each : LogLines())
        count += each == line ? 1 : 0;
    return count;
}

struct Exits
{
    std::vector<int> statuses;
};

inline Exits& ExitCalls()
{
    static Exits exits;
    return exits;
}

inline void RecordExit(int status) { ExitCalls().statuses.push_back(status); }

inline double& ClockNow()
{
    static double now = 1000.0;
    return now;
}

inline double ReadClock() { return ClockNow(); }

class Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace Orrery::Platform;
        RecordingClient::Reset();
        ResetGlueState();
        LumoEngine_EAGLView::ResetShellValues();
        LumoEngine_NotificationCenter::SharedInstance()->Reset();
        HostShellConfig::Reset();
        HostShellConfig::SetHeadless(true);
        std::string pattern = CommandOracle::TemporaryPattern("lumo-shell");
        const char* made = mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        m_folder = made;
        HostShellConfig::SetBundleFolder(m_folder);
        setenv("LUMO_DATA_HOME", (m_folder + "/data").c_str(), 1);
        LogLines().clear();
        HostSystemLog::SetSink(&CollectLine);
        ExitCalls().statuses.clear();
        HostApplication::SetExitHook(&RecordExit);
        HostApplication::SetIdleTimerDisabled(true);
        ClockNow() = 1000.0;
        HostRunLoop::GetMain()->SetClock(&ReadClock);
        HostCallRecord::Clear();
        HostApplication::ResetRunState();
        HostMoviePlayer::SetHoldPlayback(false);
    }

    // Writes a bundle file that begins as an Ogg Theora stream does.
    void WriteTheoraFile(const std::string& name)
    {
        std::string page("OggS\0\2", 6);
        page.append(20, '\0');
        page += '\1';
        page += static_cast<char>(42);
        page += "\x80theora";
        page.append(35, '\0');
        std::ofstream file(m_folder + "/" + name, std::ios::binary);
        file << page;
    }

    void TearDown() override
    {
        using namespace Orrery::Platform;
        HostRunLoop::GetMain()->SetClock(nullptr);
        HostApplication::SetExitHook(nullptr);
        HostSystemLog::SetSink(nullptr);
        ResetGlueState();
        std::string command = "rm -rf '" + m_folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void WriteBundleFile(const std::string& name)
    {
        std::ofstream file(m_folder + "/" + name);
        file << "x";
    }

    std::string m_folder;
};

// A shell launched by its application delegate over a bundle with a main
// pack, on a small screen; skipped where no EGL display can be had.
class LaunchedTest : public Test
{
protected:
    void SetUp() override
    {
        Test::SetUp();
        if (::testing::Test::IsSkipped() || HasFatalFailure())
            return;
        if (!Orrery::Platform::HostGLContext::GetEGLDisplay())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        WriteBundleFile("LumoMain.kvk");
        Orrery::Platform::HostShellConfig::SetScreenSize(32, 24);
    }

    void TearDown() override
    {
        Orrery::Platform::LumoEngine_AppDelegate::Destroy(m_delegate);
        Test::TearDown();
    }

    Orrery::Platform::LumoEngine_AppDelegate* Launch()
    {
        m_delegate = Orrery::Platform::LumoEngine_AppDelegate::Create();
        EXPECT_TRUE(m_delegate->DidFinishLaunching());
        return m_delegate;
    }

    Orrery::Platform::LumoEngine_EAGLView* View() const { return m_delegate->GetViewController()->GetGlView(); }

    // Moves the clock on and fires what is due.
    static void Advance(double seconds)
    {
        ClockNow() += seconds;
        Orrery::Platform::HostRunLoop::GetMain()->FireDueTimers();
    }

    Orrery::Platform::LumoEngine_AppDelegate* m_delegate = nullptr;
};

} // namespace ShellFixture
