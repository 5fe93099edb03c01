// The Linux stand-in for the application bundle and the device facts the
// shell reads at launch: the bundle folder, the Documents and Caches folders,
// the main screen's size (points) and scale, the system version text, and the
// bundle's launch keys, which come from lumo's command-line flags. Tests set
// the same values directly. Process-wide, main thread only.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostShellConfig
{
public:
    // Launch key names, as the view reads them.
    static const char* const kKeyForceGLES1;
    static const char* const kKeyMoviePlayerOrientations;
    static const char* const kKeyContentScaleFactor;
    static const char* const kKeyMSAASamples;
    static const char* const kKeyRetainedBacking;
    // The synthetic cameras' names, separated by ';'.
    static const char* const kKeyCameras;
    // The system version from which the view reads its launch options
    // (content scale, multisampling).
    static constexpr float kVersionWithLaunchOptions = 4.0f;

    // Back to the defaults: no launch keys, bundle ".", a 320 x 480 screen
    // of scale 1, system version "4.3.3", windowed, no frame limit.
    static void Reset();
    // lumo's flags and its game folder (a positional argument, or --bundle);
    // false with error set (saying what the flag takes) for an unknown flag,
    // a value out of its range, a second folder, or screen and scales that
    // would make a surface larger than --size allows. --size is the
    // surface's pixels: the screen is that divided by the view's content
    // scale.
    static bool ParseArguments(int argc, char** argv, std::string& error);
    // --help was given: lumo prints GetUsage and runs nothing.
    static bool IsHelpRequested();
    // --version: lumo prints the engine's version and build and runs nothing.
    static bool IsVersionRequested();
    // --verbose: the console shows the engine's whole log, not only its
    // warnings and errors.
    static bool IsVerbose();
    static const char* GetUsage();
    // DISPLAY or WAYLAND_DISPLAY is set: a window can be asked for.
    static bool HasDisplay();

    // Bundle booleans read "YES" or "NO", numbers as their text.
    static bool GetLaunchKey(const char* key, std::string& value);
    static void SetLaunchKey(const char* key, const char* value);

    static const std::string& GetBundleFolder();
    static void SetBundleFolder(const std::string& folder);
    // Without a trailing '/'.
    static std::string GetDocumentsFolder();
    static std::string GetCachesFolder();

    static float GetScreenWidth();
    static float GetScreenHeight();
    static void SetScreenSize(float width, float height);
    // False stands for a system without a main screen object (all-zero bounds).
    static bool HasMainScreen();
    static void SetHasMainScreen(bool has);
    static float GetScreenScale();
    static void SetScreenScale(float scale);
    // The view's content scale: its launch key capped by the screen's
    // scale, from the launch options' system version on; else 1.
    static float GetViewContentScale();

    static const std::string& GetSystemVersion();
    static void SetSystemVersion(const std::string& version);

    static bool IsHeadless();
    static void SetHeadless(bool headless);
    // --peer-sessions: a default run behaves as a device without them.
    static bool ArePeerSessionsEnabled();
    // --location-services: the location manager's services and compass on.
    static bool AreLocationServicesEnabled();
    // 0: no limit.
    static long GetFrameLimit();
    // Where the view's last frame is written when the run ends, in the
    // format of its extension; empty for none.
    static const std::string& GetScreenshotPath();
    static void SetScreenshotPath(const std::string& path);
    // Where the first movie picture shown goes; empty: nowhere.
    static const std::string& GetMovieScreenshotPath();
};

} // namespace Platform
} // namespace Orrery
