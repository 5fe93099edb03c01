// The lumo executable: the Linux application shell. It reads the launch flags
// and the game folder (by default the Demo folder beside the program), refuses
// a folder without a game, sets up the log (console sinks and the log file in
// the Documents folder), gives the engine the view's context for its surfaces
// and runs the application delegate (which builds the view, and the view the
// client on the folder's packs) until the game quits, SIGTERM comes, the
// window is closed or the frame limit is reached; then it writes the
// screenshot and reports.
// Without a display the run is headless: a fixed number of frames and a
// screenshot in the Documents folder.
#include "LumoEngine_AppDelegate.h"
#include "LumoEngine_EAGLView.h"
#include "LumoEngine_ViewController.h"

#include "Host/HostApplication.h"
#include "Host/HostEAGLContext.h"
#include "Host/HostFolders.h"
#include "Host/HostLog.h"
#include "Host/HostPeerSession.h"
#include "Host/HostShellConfig.h"
#include "Host/HostVibrator.h"
#include "Host/HostViewGLContext.h"
#include "Host/HostWindow.h"

#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "EngineCore/HighLevel/Game/GameScreenshot.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Orrery::EngineCore::Buffer;
namespace GameScreenshot = Orrery::EngineCore::GameScreenshot;
using Orrery::EngineCore::Log;
using namespace Orrery::Platform;

namespace {
const char* const kDefaultGameFolder = "/Demo";
const char* const kMainPack = "LumoMain.kvk";
// A headless run ends by itself, with this frame and this image by default.
const long kHeadlessFrames = 120;
const char* const kHeadlessScreenshot = "/LumoScreenshot.bmp";
const uint32_t kRGBA = 4;
const double kMillisecondsPerSecond = 1000.0;

// What the runtime's quit asked for; -1 before it.
int s_runtimeExit = -1;

// The view's colour image (the frame it presented last), encoded by the
// engine's screenshot encoder for the format.
bool WriteScreenshot(LumoEngine_EAGLView& view, const std::string& path, GameScreenshot::ImageFormat format)
{
    std::vector<uint8_t> pixels;
    uint32_t width = static_cast<uint32_t>(view.GetBackingWidth());
    uint32_t height = static_cast<uint32_t>(view.GetBackingHeight());
    Buffer image;
    if (!HostEAGLContext::SetCurrent(view.GetContext()) ||
        !view.GetContext()->ReadPixels(view.GetFramebuffer(), static_cast<int>(width), static_cast<int>(height),
                                       pixels) ||
        !GameScreenshot::Encode(format, width, height, kRGBA, pixels.data(), image))
        return false;
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(image.GetData(), 1, image.GetSize(), out) == image.GetSize();
    if (out && fclose(out) != 0)
        written = false;
    return written;
}

// Why the folder has no game to play; empty when it holds its main pack.
std::string MissingGame(const std::string& folder)
{
    if (!HostFolders::IsFolder(folder.c_str()))
        return "the folder does not exist";
    if (!HostFolders::IsFile((folder + "/" + kMainPack).c_str()))
        return std::string("it holds no ") + kMainPack;
    return "";
}

// The runtime's quit ends the run through main's own end instead of the
// process, so that the screenshot and the report still come.
void OnRuntimeExit(int status)
{
    s_runtimeExit = status;
    HostApplication::RequestTerminate();
}

// The command line, checked before anything is made; -1 to go on, else the
// exit status.
int Configure(int argc, char** argv)
{
    HostShellConfig::SetBundleFolder(HostFolders::GetExecutableFolder() + kDefaultGameFolder);
    std::string error;
    if (!HostShellConfig::ParseArguments(argc, argv, error))
    {
        fprintf(stderr, "lumo: %s (lumo --help lists the flags)\n", error.c_str());
        return HostApplication::kExitBadArguments;
    }
    if (HostShellConfig::IsHelpRequested())
    {
        fputs(HostShellConfig::GetUsage(), stdout);
        return HostApplication::kExitSuccess;
    }
    const std::string& screenshot = HostShellConfig::GetScreenshotPath();
    if (!screenshot.empty() && GameScreenshot::GetFileFormat(screenshot.c_str()) == GameScreenshot::kFormatNone)
    {
        fprintf(stderr, "lumo: --screenshot '%s': unknown image type (use .bmp, .jpg or .tga)\n", screenshot.c_str());
        return HostApplication::kExitBadArguments;
    }
    const std::string& folder = HostShellConfig::GetBundleFolder();
    std::string missing = MissingGame(folder);
    if (!missing.empty())
    {
        fprintf(stderr, "lumo: cannot play the game in '%s': %s\n", folder.c_str(), missing.c_str());
        return HostApplication::kExitGameNotLoaded;
    }
    if (!HostShellConfig::HasDisplay())
        HostShellConfig::SetHeadless(true);
    return -1;
}

void OpenLog()
{
    Log::Init();
    HostLog::RegisterSinks();
    std::string documents = HostShellConfig::GetDocumentsFolder();
    std::string logPath = documents + "/LumoClient.log";
    if (!HostFolders::CreateFolders(documents) || !HostLog::OpenLogFile(logPath.c_str()))
        Log::WarningF(0, "Could not open the log file '%s'", logPath.c_str());
    HostFolders::CreateFolders(HostShellConfig::GetCachesFolder() + "/Cache");
}

// Headless runs end by themselves and leave their last frame in Documents;
// their sound goes nowhere.
void ApplyHeadlessDefaults(long& limit)
{
    if (!HostShellConfig::IsHeadless())
        return;
    if (limit == 0)
        limit = kHeadlessFrames;
    if (HostShellConfig::GetScreenshotPath().empty())
        HostShellConfig::SetScreenshotPath(HostShellConfig::GetDocumentsFolder() + kHeadlessScreenshot);
    setenv("ALSOFT_DRIVERS", "null", 0);
}

// What the run leaves: the screenshot, the frame time, or why it failed.
int Report(int status, LumoEngine_EAGLView* view)
{
    const std::string& screenshot = HostShellConfig::GetScreenshotPath();
    if (status == HostApplication::kExitGameNotLoaded)
    {
        fprintf(stderr, "lumo: cannot play the game in '%s': the client could not load its %s (damaged, or "
                        "holding no game; see %s/LumoClient.log)\n",
                HostShellConfig::GetBundleFolder().c_str(), kMainPack,
                HostShellConfig::GetDocumentsFolder().c_str());
        return status;
    }
    if (!view)
        return HostApplication::kExitFailure;
    if (!screenshot.empty())
    {
        if (!WriteScreenshot(*view, screenshot, GameScreenshot::GetFileFormat(screenshot.c_str())))
        {
            Log::ErrorF(0, "Could not write the screenshot '%s'", screenshot.c_str());
            return HostApplication::kExitFailure;
        }
        printf("Screenshot: %s\n", screenshot.c_str());
    }
    if (view->GetDrawCount() > 0)
        printf("Mean frame time: %.3f ms over %u frames\n",
               view->GetDrawSeconds() * kMillisecondsPerSecond / view->GetDrawCount(), view->GetDrawCount());
    fflush(stdout);
    return status;
}

int Play(long limit)
{
    int status = HostApplication::kExitFailure;
    LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::Create();
    if (delegate)
    {
        delegate->SetFrameLimit(limit);
        HostApplication::SetExitHook(&OnRuntimeExit);
        status = HostApplication::Run(*delegate);
        HostApplication::SetExitHook(nullptr);
        if (status == HostApplication::kExitSuccess && s_runtimeExit >= 0)
            status = s_runtimeExit;
        LumoEngine_EAGLView* view = delegate->GetViewController() ? delegate->GetViewController()->GetGlView() : nullptr;
        status = Report(status, view);
        LumoEngine_AppDelegate::Destroy(delegate);
    }
    HostWindow::ShutdownVideo();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    int configured = Configure(argc, argv);
    if (configured >= 0)
        return configured;
    OpenLog();
    // Before anything can make a window: the engine draws with the view's
    // context, where the view's framebuffer and present are.
    HostViewGLContext::Install();
    // The input device plays the game's vibrations through the platform.
    HostVibrator::Install();
    // Before the engine's network manager asks: a default run is a device
    // without peer sessions.
    if (HostShellConfig::ArePeerSessionsEnabled())
        Orrery::ClientCore::KVBINBluetoothSetSessionFactory(&HostPeerSession::Create);
    if (!HostShellConfig::IsHeadless() && !HostWindow::CanOpenWindows())
    {
        Log::Warning(0, "No display answers: the run is headless");
        HostShellConfig::SetHeadless(true);
    }
    long limit = HostShellConfig::GetFrameLimit();
    ApplyHeadlessDefaults(limit);
    int status = Play(limit);
    HostVibrator::Uninstall();
    HostViewGLContext::Uninstall();
    HostLog::CloseLogFile();
    Log::Shutdown();
    return status;
}
