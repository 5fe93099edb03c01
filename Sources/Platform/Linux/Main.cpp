// The lumo executable: the Linux application shell. It sets up the log (console
// sinks and the log file in the Documents folder), installs the host's OpenGL
// ES surfaces, reads the launch flags and runs the application delegate
// (which builds the view, and the view the client on the bundle's packs)
// until the game quits, SIGTERM comes, the window is closed or the frame
// limit is reached, then writes the screenshot asked for. Without a game in
// the bundle it runs a few frames and says so.
#include "LumoEngine_AppDelegate.h"
#include "LumoEngine_EAGLView.h"
#include "LumoEngine_ViewController.h"

#include "Host/HostApplication.h"
#include "Host/HostEAGLContext.h"
#include "Host/HostFolders.h"
#include "Host/HostGLContext.h"
#include "Host/HostLog.h"
#include "Host/HostShellConfig.h"
#include "Host/HostWindow.h"

#include "EngineCore/HighLevel/Game/GameScreenshot.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using Orrery::EngineCore::Buffer;
namespace GameScreenshot = Orrery::EngineCore::GameScreenshot;
using Orrery::EngineCore::Log;
using namespace Orrery::Platform;

namespace {
const long kFramesWithoutGame = 3;
// A screenshot run without a frame count ends after the first timer tick.
const long kFramesForScreenshot = 2;
const uint32_t kRGBA = 4;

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
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (!HostShellConfig::ParseArguments(argc, argv, error))
    {
        fprintf(stderr, "lumo: %s\n", error.c_str());
        return 2;
    }
    const std::string& screenshot = HostShellConfig::GetScreenshotPath();
    GameScreenshot::ImageFormat format = GameScreenshot::GetFileFormat(screenshot.c_str());
    if (!screenshot.empty() && format == GameScreenshot::kFormatNone)
    {
        fprintf(stderr, "lumo: --screenshot '%s': unknown image type (use .bmp, .jpg or .tga)\n", screenshot.c_str());
        return 2;
    }
    Log::Init();
    HostLog::RegisterSinks();
    std::string documents = HostShellConfig::GetDocumentsFolder();
    std::string logPath = documents + "/LumoClient.log";
    if (!HostFolders::CreateFolders(documents) || !HostLog::OpenLogFile(logPath.c_str()))
        Log::WarningF(0, "Could not open the log file '%s'", logPath.c_str());
    HostFolders::CreateFolders(HostShellConfig::GetCachesFolder() + "/Cache");
    // Before anything can make a window: the engine has no surfaces of its own.
    HostGLContext::Install();

    long limit = HostShellConfig::GetFrameLimit();
    if (!screenshot.empty() && limit == 0)
        limit = kFramesForScreenshot;
    std::string mainPack = HostShellConfig::GetBundleFolder() + "/LumoMain.kvk";
    if (!HostFolders::IsFile(mainPack.c_str()))
    {
        Log::MessageF(0, "No game: '%s' was not found; running %ld frames without one", mainPack.c_str(),
                      kFramesWithoutGame);
        limit = limit ? std::min(limit, kFramesWithoutGame) : kFramesWithoutGame;
    }

    int status = 1;
    LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::Create();
    if (delegate)
    {
        delegate->SetFrameLimit(limit);
        status = HostApplication::Run(*delegate);
        LumoEngine_EAGLView* view = delegate->GetViewController() ? delegate->GetViewController()->GetGlView() : nullptr;
        if (!view)
            status = 1;
        else if (!screenshot.empty() && !WriteScreenshot(*view, screenshot, format))
        {
            Log::ErrorF(0, "Could not write the screenshot '%s'", screenshot.c_str());
            status = 1;
        }
        LumoEngine_AppDelegate::Destroy(delegate);
    }
    HostWindow::ShutdownVideo();

    HostGLContext::Uninstall();
    HostLog::CloseLogFile();
    Log::Shutdown();
    return status;
}
