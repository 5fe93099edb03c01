/*
 * Turns the command line into the settings of one run and hands them out through static getters
 * and setters. The values live in one process-wide Settings object behind Current(), except the
 * screen's scale, which HostGLContext holds. ParseArguments applies flags from left to right as it
 * meets them: plain switches directly, flags with a value through TakesValue and ParseValue. Once
 * the last one is read, FitScreenToSurface settles the screen's size, since that depends on scales
 * and a system version that may come in any order. Parsing adds to what is already set, so Reset
 * comes first when a fresh start is wanted.
 */
#include "HostShellConfig.h"

#include "HostFolders.h"
#include "../Display/HostGLContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace Orrery {
namespace Platform {

const char* const HostShellConfig::kKeyForceGLES1 = "LumoOptionForceGLES1";
const char* const HostShellConfig::kKeyMoviePlayerOrientations = "LumoOptionMoviePlayerOrientations";
const char* const HostShellConfig::kKeyContentScaleFactor = "LumoOptionContentScaleFactor";
const char* const HostShellConfig::kKeyMSAASamples = "LumoOptionMSAASamples";
const char* const HostShellConfig::kKeyRetainedBacking = "LumoOptionRetainedBacking";
const char* const HostShellConfig::kKeyCameras = "LumoOptionCameras";

namespace {
const float kDefaultScreenWidth = 320.0f;
const float kDefaultScreenHeight = 480.0f;
// Lies above kVersionWithLaunchOptions, so a content scale given as a launch key takes effect
// without --system-version.
const char* const kDefaultSystemVersion = "4.3.3";

struct Settings
{
    std::map<std::string, std::string> launchKeys;
    std::string bundle = ".";
    float screenWidth = kDefaultScreenWidth;
    float screenHeight = kDefaultScreenHeight;
    std::string systemVersion = kDefaultSystemVersion;
    bool headless = false;
    bool peerSessions = false;
    bool locationServices = false;
    bool mainScreen = true;
    long frameLimit = 0;
    std::string screenshot;
    std::string movieScreenshot;
    bool help = false;
    bool version = false;
    bool verbose = false;
    // The bundle has a default, so its text can't tell whether a folder was named. This flag does,
    // for the positional folder and --bundle alike, and makes a second one an error.
    bool bundleGiven = false;
    // --size in pixels, landscape; 0 without it, or when a later --screen
    // gave the screen in points.
    long sizeWidth = 0;
    long sizeHeight = 0;
};

// A side of --size: the layer's size is 16-bit, and no driver here makes a
// renderbuffer larger than this.
const long kMaxSurfaceSide = 8192;
// Screens of the devices have scales 1 to 3.
const float kMaxScale = 4.0f;
// The movie player's orientation codes run from 1 to 6; 0 is the default.
const long kLastOrientationCode = 6;

// The limits in this text are written out by hand. A change to kMaxSurfaceSide, kMaxScale,
// kLastOrientationCode or the sample counts has to be repeated here and in kExpectedValues.
const char* const kUsage =
    "usage: lumo [GAME_FOLDER] [flags]\n"
    "Plays the game in GAME_FOLDER (its LumoMain.kvk and optional LumoStartup.kvk);\n"
    "by default the Demo folder beside the lumo program. With a display (DISPLAY or\n"
    "WAYLAND_DISPLAY set) it opens a window and runs until the window is closed;\n"
    "without one, or with --headless, it runs 120 frames off screen, writes a\n"
    "screenshot into the Documents folder and prints its path and the mean frame time.\n"
    "\n"
    "  GAME_FOLDER, --bundle DIR   the game folder\n"
    "  --headless                  no window, even with a display\n"
    "  --peer-sessions             offer peer sessions (nearby devices are the\n"
    "                              other sessions of this process)\n"
    "  --location-services         location services on, with a compass (no\n"
    "                              locations arrive)\n"
    "  --frames N                  end after N frames\n"
    "  --screenshot FILE           write the last frame to FILE (.bmp, .jpg or .tga)\n"
    "  --movie-screenshot FILE     write the first movie picture shown (the start-up\n"
    "                              movie's, when the game has one) to FILE\n"
    "  --size WxH                  the window's and surface's size in pixels (1 to 8192\n"
    "                              each), whatever the scales\n"
    "  --gles1                     force OpenGL ES 1.1\n"
    "  --msaa N                    multisample the view with N samples (0, 2, 4, 8 or\n"
    "                              16, and no more than the device offers)\n"
    "  --content-scale F           the view's content scale (above 0, at most 4; the\n"
    "                              screen's scale caps it): its pixels per point\n"
    "  --movie-orientations N      the movie player's orientations (0 to 6)\n"
    "  --no-retained-backing       do not keep the frame after presenting it\n"
    "  --system-version TEXT       the system version the runtime is told\n"
    "  --cameras NAMES             synthetic cameras, their names separated by ';'\n"
    "                              (a test picture; system version 4 or later)\n"
    "  --screen WxH                the main screen's size in points (portrait; 1 to\n"
    "                              8192 each)\n"
    "  --screen-scale F            the main screen's scale (above 0, at most 4)\n"
    "  --verbose                   print the engine's whole log on the console\n"
    "  --version                   the engine's version and build, then exit\n"
    "  --help                      this text\n"
    "\n"
    "The console shows the run's banner, warnings, errors and final lines; the log\n"
    "file LumoClient.log in the Documents folder keeps every line.\n"
    "\n"
    "Exit status: 0 when the run ended, 1 when it failed (a data folder it cannot\n"
    "write, no view, the window lost, the screenshot not written), 2 for a bad\n"
    "command line, 3 when the game could not be loaded,\n"
    "4 when the game ran with damaged content (pack entries that failed their check,\n"
    "resources it could not read or found missing, files read around damage; listed\n"
    "on standard error).\n";

// Built at the first call, so the settings are ready even for a caller that runs during static
// initialization. Callers get the object itself, not a copy.
Settings& Current()
{
    static Settings s_settings;
    return s_settings;
}

// A whole number in [low, high], digits only after an optional sign.
bool IsIntegerIn(const char* text, long low, long high)
{
    char* end = nullptr;
    // strtol reports overflow through errno but doesn't clear it on success, so an old error would
    // refuse a good number. The range alone isn't enough for --frames: a number too large comes
    // back as LONG_MAX, which is within its limits.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // An empty text leaves end on the terminator with the value 0, which would pass where low is
    // 0; the test of text[0] refuses it. The test of *end refuses trailing characters, as in
    // "12a".
    return text[0] && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// A finite number above 0 and at most high.
bool IsScaleUpTo(const char* text, float high)
{
    char* end = nullptr;
    float value = std::strtof(text, &end);
    // strtof also reads words such as "inf" and "nan", and gives infinity for a number too large;
    // neither counts as a scale.
    return text[0] && *end == '\0' && std::isfinite(value) && value > 0.0f && value <= high;
}

// The sample counts a view multisamples with (0 and the powers of two the
// devices offer); the device's own maximum is checked once a context exists.
bool IsSampleCount(const char* text)
{
    static const char* const kCounts[] = {"0", "2", "4", "8", "16"};
    for (const char* count : kCounts)
    {
        if (std::strcmp(text, count) == 0)
            return true;
    }
    return false;
}

bool IsOrientationCode(const char* text) { return IsIntegerIn(text, 0, kLastOrientationCode); }

bool IsScale(const char* text) { return IsScaleUpTo(text, kMaxScale); }

bool IsText(const char* text) { return text[0] != '\0'; }

// "--flag value" pairs: the key they set, and how the value is checked.
struct ValueFlag
{
    const char* flag;
    const char* key;
    bool (*valid)(const char*);
};

// Flags whose value goes into the launch keys as the text that was typed, once its check passes.
// Flags that set anything else are handled by name in ParseValue.
const ValueFlag kValueFlags[] = {
    {"--msaa", HostShellConfig::kKeyMSAASamples, IsSampleCount},
    {"--content-scale", HostShellConfig::kKeyContentScaleFactor, IsScale},
    {"--movie-orientations", HostShellConfig::kKeyMoviePlayerOrientations, IsOrientationCode},
    {"--cameras", HostShellConfig::kKeyCameras, IsText},
};

// What each flag with a value takes, for the message that refuses one.
struct FlagValueText
{
    const char* flag;
    const char* expected;
};

// Used for the error message alone and checks nothing; the real limits are in the parsing
// functions and have to agree with these words.
const FlagValueText kExpectedValues[] = {
    {"--msaa", "0, 2, 4, 8 or 16"},
    {"--content-scale", "a number above 0, at most 4"},
    {"--movie-orientations", "a whole number from 0 to 6"},
    {"--bundle", "a folder"},
    {"--system-version", "a text"},
    {"--cameras", "camera names separated by ';'"},
    {"--screen", "WxH in points, each above 0 and at most 8192"},
    {"--screen-scale", "a number above 0, at most 4"},
    {"--frames", "a whole number above 0"},
    {"--screenshot", "a file ending in .bmp, .jpg or .tga"},
    {"--movie-screenshot", "a file ending in .bmp, .jpg or .tga"},
    {"--size", "WxH in pixels, each from 1 to 8192"},
};

// A flag missing from the table still gets a usable message through the general text at the end.
const char* ExpectedValue(const char* flag)
{
    for (const FlagValueText& entry : kExpectedValues)
    {
        if (std::strcmp(flag, entry.flag) == 0)
            return entry.expected;
    }
    return "a value";
}

// A whole number from 1 to kMaxSurfaceSide, digits only; 0 when it is not.
long ParseSide(const char* begin, const char* end)
{
    long value = 0;
    for (const char* c = begin; c < end; ++c)
    {
        // Testing the value before it grows keeps it from overflowing on a long run of digits: it
        // is at most 8192 here, so at most 81929 after the next line. A result just past the
        // limit, such as 8193, is caught by the last return.
        if (*c < '0' || *c > '9' || value > kMaxSurfaceSide)
            return 0;
        value = value * 10 + (*c - '0');
    }
    return value <= kMaxSurfaceSide ? value : 0;
}

// The view is laid out in landscape: a surface of W x H is a screen of H x W.
bool ParseSize(const char* text)
{
    // Splits at the first 'x'. A second one, as in "960x640x2", falls into the height's range and
    // is refused there as a non-digit.
    const char* x = std::strchr(text, 'x');
    if (!x)
        return false;
    long width = ParseSide(text, x);
    long height = ParseSide(x + 1, x + std::strlen(x));
    if (width == 0 || height == 0)
        return false;
    // Kept as pixels for now: the scale that turns them into points may be changed by a later
    // flag. FitScreenToSurface does the division.
    Current().sizeWidth = width;
    Current().sizeHeight = height;
    return true;
}

bool IsScreenSide(float side) { return std::isfinite(side) && side > 0.0f && side <= kMaxSurfaceSide; }

// Takes fractions, unlike --size. Both sides are checked before anything is stored, so a refused
// value leaves the earlier screen as it was.
bool ParseScreen(const char* text)
{
    char* end = nullptr;
    float width = std::strtof(text, &end);
    if (end == text || *end != 'x')
        return false;
    const char* second = end + 1;
    float height = std::strtof(second, &end);
    if (end == second || *end != '\0' || !IsScreenSide(width) || !IsScreenSide(height))
        return false;
    HostShellConfig::SetScreenSize(width, height);
    // Drops an earlier --size, which would otherwise replace this screen at the end of parsing. A
    // --size that comes later sets these again, so the last of the two flags wins.
    Current().sizeWidth = Current().sizeHeight = 0;
    return true;
}

// The flags that take a value; false when the value is bad.
bool ParseValue(const char* flag, const char* value)
{
    for (const ValueFlag& entry : kValueFlags)
    {
        if (std::strcmp(flag, entry.flag) == 0)
        {
            if (!entry.valid(value))
                return false;
            HostShellConfig::SetLaunchKey(entry.key, value);
            return true;
        }
    }
    // Most branches from here on test the flag and its value together. A bad value fails its own
    // branch, matches no later flag name and ends in the final else, which reports it as refused.
    if (std::strcmp(flag, "--bundle") == 0 && value[0] && !Current().bundleGiven)
    {
        Current().bundleGiven = true;
        HostShellConfig::SetBundleFolder(value);
    }
    else if (std::strcmp(flag, "--system-version") == 0)
        HostShellConfig::SetSystemVersion(value);
    else if (std::strcmp(flag, "--screen") == 0)
        return ParseScreen(value);
    else if (std::strcmp(flag, "--size") == 0)
        return ParseSize(value);
    else if (std::strcmp(flag, "--screen-scale") == 0 && IsScale(value))
        HostShellConfig::SetScreenScale(std::strtof(value, nullptr));
    else if (std::strcmp(flag, "--frames") == 0 && IsIntegerIn(value, 1, LONG_MAX))
        Current().frameLimit = std::strtol(value, nullptr, 10);
    else if (std::strcmp(flag, "--screenshot") == 0 && value[0])
        Current().screenshot = value;
    else if (std::strcmp(flag, "--movie-screenshot") == 0 && value[0])
        Current().movieScreenshot = value;
    else
        return false;
    return true;
}

// Decides whether ParseArguments consumes the next argument along with the flag.
bool TakesValue(const char* flag)
{
    static const char* const kFlags[] = {"--msaa", "--content-scale", "--movie-orientations", "--bundle",
                                         "--system-version", "--screen", "--screen-scale", "--frames",
                                         "--screenshot", "--size", "--cameras", "--movie-screenshot"};
    for (const char* known : kFlags)
    {
        if (std::strcmp(flag, known) == 0)
            return true;
    }
    return false;
}

// The view's surface is the screen's size times the content scale (which
// the screen's scale caps): --size gives the surface in pixels, so the
// screen, in points, is the size divided by that scale. A --screen given in
// points may not make a side larger than --size allows.
bool FitScreenToSurface(std::string& error)
{
    if (Current().sizeWidth > 0)
    {
        // With --size 960x640, --content-scale 2 and --screen-scale 2 the scale is 2, and the
        // screen becomes 640 / 2 = 320 points wide and 960 / 2 = 480 high. Without --screen-scale
        // on a screen of scale 1, the content scale is capped to 1 and the screen is 640 x 960.
        const float given = HostShellConfig::GetViewContentScale();
        // A launch key set directly hasn't passed the flag's check, and text that is no number
        // reads as 0. Falling back to 1 keeps the divisions below from dividing by zero.
        const float scale = given > 0.0f ? given : 1.0f;
        HostShellConfig::SetScreenSize(static_cast<float>(Current().sizeHeight) / scale,
                                       static_cast<float>(Current().sizeWidth) / scale);
        return true;
    }
    const Settings& settings = Current();
    const float scale = HostShellConfig::GetViewContentScale();
    // The longer side decides, whichever way the screen is turned. A scale below 1 is counted as
    // 1, so it doesn't make room for a larger screen. At scale 2 a side of 4096 points gives 8192
    // pixels and passes, while 5000 gives 10000 and is refused.
    const float side = std::max(settings.screenWidth, settings.screenHeight) * std::max(scale, 1.0f);
    if (side <= static_cast<float>(kMaxSurfaceSide))
        return true;
    char text[160];
    std::snprintf(text, sizeof(text), "the view's surface would be %.0f pixels on a side (at most %ld: lower "
                  "--screen, --size or the scales)", side, kMaxSurfaceSide);
    error = text;
    return false;
}
} // namespace

// Also forgets that a game folder was given, so the next ParseArguments accepts one again.
void HostShellConfig::Reset()
{
    Current() = Settings();
    // The scale isn't part of Settings, so the assignment above doesn't reach it; without this
    // call the scale of an earlier run would carry over.
    HostGLContext::SetScreenScale(1.0f);
}

// Flags take effect as they are read, so after a failure the ones before the bad argument remain
// set. --help and --version don't stop the loop: a bad argument after them still makes the call
// fail.
bool HostShellConfig::ParseArguments(int argc, char** argv, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* flag = argv[i];
        // An empty argument lands here too and is refused below. A folder whose name starts with
        // '-' can't be given by position, but --bundle takes it, since the argument after that
        // flag is read as its value.
        if (flag[0] != '-')
        {
            if (!flag[0] || Current().bundleGiven)
            {
                error = std::string("unexpected game folder '") + flag + "' (one game folder at most)";
                return false;
            }
            Current().bundleGiven = true;
            SetBundleFolder(flag);
        }
        else if (std::strcmp(flag, "--help") == 0 || std::strcmp(flag, "-h") == 0)
            Current().help = true;
        else if (std::strcmp(flag, "--version") == 0)
            Current().version = true;
        else if (std::strcmp(flag, "--gles1") == 0)
            SetLaunchKey(kKeyForceGLES1, "YES");
        else if (std::strcmp(flag, "--no-retained-backing") == 0)
            SetLaunchKey(kKeyRetainedBacking, "NO");
        else if (std::strcmp(flag, "--headless") == 0)
            SetHeadless(true);
        else if (std::strcmp(flag, "--peer-sessions") == 0)
            Current().peerSessions = true;
        else if (std::strcmp(flag, "--location-services") == 0)
            Current().locationServices = true;
        else if (std::strcmp(flag, "--verbose") == 0)
            Current().verbose = true;
        else if (TakesValue(flag))
        {
            // The bound is tested first, so argv is not read past its last argument when the flag
            // comes last.
            if (i + 1 >= argc || !ParseValue(flag, argv[i + 1]))
            {
                error = std::string("bad or missing value for ") + flag + ": " +
                        (i + 1 >= argc ? std::string("none given") : std::string("'") + argv[i + 1] + "'") +
                        "; it takes " + ExpectedValue(flag);
                return false;
            }
            // Steps over the value, which would otherwise be read as a flag or a game folder.
            ++i;
        }
        else
        {
            error = std::string("unknown flag ") + flag;
            return false;
        }
    }
    // Has to wait for the last argument: --content-scale, --screen-scale and --system-version each
    // change the scale it works with, wherever they stand.
    return FitScreenToSurface(error);
}

bool HostShellConfig::IsHelpRequested() { return Current().help; }

bool HostShellConfig::IsVersionRequested() { return Current().version; }

bool HostShellConfig::IsVerbose() { return Current().verbose; }

const char* HostShellConfig::GetUsage() { return kUsage; }

// A variable that is set but empty counts as no display. No connection is tried, so true doesn't
// promise that a window will open.
bool HostShellConfig::HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

// Leaves value untouched when the key isn't set, so a caller may put a default there first. A null
// key is looked up as an empty one, because a std::string can't be built from null.
bool HostShellConfig::GetLaunchKey(const char* key, std::string& value)
{
    auto found = Current().launchKeys.find(key ? key : "");
    if (found == Current().launchKeys.end())
        return false;
    value = found->second;
    return true;
}

// A later value replaces an earlier one, so --msaa 2 --msaa 4 leaves 4. A null key or value is
// ignored. Nothing is checked here: the checks in kValueFlags apply to the command line alone.
void HostShellConfig::SetLaunchKey(const char* key, const char* value)
{
    if (key && value)
        Current().launchKeys[key] = value;
}

// The reference points into the shared settings, so a later SetBundleFolder or Reset changes what
// it shows. Copy the text to keep it. The other getters that return a reference behave the same
// way.
const std::string& HostShellConfig::GetBundleFolder() { return Current().bundle; }

void HostShellConfig::SetBundleFolder(const std::string& folder)
{
    Current().bundle = HostFolders::WithoutTrailingSlash(folder);
}

std::string HostShellConfig::GetDocumentsFolder()
{
    return HostFolders::WithoutTrailingSlash(HostFolders::GetDocumentsFolder());
}

std::string HostShellConfig::GetCachesFolder()
{
    return HostFolders::WithoutTrailingSlash(HostFolders::GetCachesFolder());
}

float HostShellConfig::GetScreenWidth() { return Current().screenWidth; }

float HostShellConfig::GetScreenHeight() { return Current().screenHeight; }

// Takes the sides as they are, in points; the limits are applied while parsing, not here.
void HostShellConfig::SetScreenSize(float width, float height)
{
    Current().screenWidth = width;
    Current().screenHeight = height;
}

bool HostShellConfig::HasMainScreen() { return Current().mainScreen; }

void HostShellConfig::SetHasMainScreen(bool has) { Current().mainScreen = has; }

float HostShellConfig::GetScreenScale() { return HostGLContext::GetScreenScale(); }

float HostShellConfig::GetViewContentScale()
{
    std::string value;
    // strtof stops at the second dot, so "4.3.3" is compared as 4.3. The comparison is by number,
    // which puts "10.0" after 4, and a version text that doesn't start with a number reads as 0
    // and gives the scale 1.
    if (std::strtof(GetSystemVersion().c_str(), nullptr) < kVersionWithLaunchOptions ||
        !GetLaunchKey(kKeyContentScaleFactor, value))
        return 1.0f;
    // With a key of 3 on a screen of scale 2 the view gets 2. A key below the screen's scale is
    // used as it is.
    return std::min(std::strtof(value.c_str(), nullptr), GetScreenScale());
}

// Goes straight to HostGLContext, so code that asks the context for the scale and code that asks
// this class see the same value.
void HostShellConfig::SetScreenScale(float scale) { HostGLContext::SetScreenScale(scale); }

const std::string& HostShellConfig::GetSystemVersion() { return Current().systemVersion; }

void HostShellConfig::SetSystemVersion(const std::string& version) { Current().systemVersion = version; }

bool HostShellConfig::IsHeadless() { return Current().headless; }

void HostShellConfig::SetHeadless(bool headless) { Current().headless = headless; }

bool HostShellConfig::ArePeerSessionsEnabled() { return Current().peerSessions; }

bool HostShellConfig::AreLocationServicesEnabled() { return Current().locationServices; }

long HostShellConfig::GetFrameLimit() { return Current().frameLimit; }

const std::string& HostShellConfig::GetScreenshotPath() { return Current().screenshot; }

void HostShellConfig::SetScreenshotPath(const std::string& path) { Current().screenshot = path; }

const std::string& HostShellConfig::GetMovieScreenshotPath() { return Current().movieScreenshot; }

} // namespace Platform
} // namespace Orrery
