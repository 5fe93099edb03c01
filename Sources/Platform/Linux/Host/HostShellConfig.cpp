/*
 * Keeps the host's launch settings in one shared Settings object, which command-line flags and
 * setters write and the getters read. ParseArguments handles plain switches itself and sends flags
 * with a value through TakesValue and ParseValue, which end in a launch key, a setter or a field.
 * The screen scale is held by HostGLContext instead, so Reset has to restore it separately. Flags
 * take effect as they are read: those before a bad one stay applied when parsing fails.
 */
#include "HostShellConfig.h"

#include "HostFolders.h"
#include "HostGLContext.h"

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

namespace {
const float kDefaultScreenWidth = 320.0f;
const float kDefaultScreenHeight = 480.0f;
const char* const kDefaultSystemVersion = "4.3.3";

struct Settings
{
    // Holds only the options that were set, so GetLaunchKey can tell an absent one from an empty
    // one.
    std::map<std::string, std::string> launchKeys;
    std::string bundle = ".";
    float screenWidth = kDefaultScreenWidth;
    float screenHeight = kDefaultScreenHeight;
    std::string systemVersion = kDefaultSystemVersion;
    bool headless = false;
    bool mainScreen = true;
    // Zero means that no limit was given; the --frames flag accepts only numbers above it.
    long frameLimit = 0;
    std::string screenshot;
};

Settings& Current()
{
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    static Settings s_settings;
    return s_settings;
}

std::string WithoutTrailingSlash(std::string path)
{
    // Stops at one character so that the root folder survives: "/data//" becomes "/data", while
    // "/" stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsInteger(const char* text)
{
    // The number must reach the end of the text: "-4" passes and "4x" does not. Empty text also
    // leaves end at the terminator, hence the test of the first character.
    char* end = nullptr;
    std::strtol(text, &end, 10);
    return text[0] && *end == '\0';
}

bool IsPositiveNumber(const char* text)
{
    char* end = nullptr;
    float value = std::strtof(text, &end);
    // "1.5" passes; "0", "1.5x" and "nan" fail, the last because a comparison with NaN is false.
    return text[0] && *end == '\0' && value > 0.0f;
}

// "--flag value" pairs: the key they set, and how the value is checked.
struct ValueFlag
{
    const char* flag;
    const char* key;
    bool (*valid)(const char*);
};

const ValueFlag kValueFlags[] = {
    {"--msaa", HostShellConfig::kKeyMSAASamples, IsInteger},
    {"--content-scale", HostShellConfig::kKeyContentScaleFactor, IsPositiveNumber},
    {"--movie-orientations", HostShellConfig::kKeyMoviePlayerOrientations, IsInteger},
};

bool ParseScreen(const char* text)
{
    // For "960x640" the first number stops at the "x" and the second must use up the rest. "960x"
    // reads its height as 0 and is refused. The size is set only after both numbers pass, so bad
    // text changes nothing.
    char* end = nullptr;
    float width = std::strtof(text, &end);
    if (*end != 'x')
        return false;
    float height = std::strtof(end + 1, &end);
    if (*end != '\0' || width <= 0.0f || height <= 0.0f)
        return false;
    HostShellConfig::SetScreenSize(width, height);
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
            // The text itself is stored, not the number read from it, so "2.0" stays "2.0".
            HostShellConfig::SetLaunchKey(entry.key, value);
            return true;
        }
    }
    // A branch that also tests the value falls through to the last else when the test fails, so
    // "--frames 0" returns false. The bundle folder and the system version are taken unchecked.
    if (std::strcmp(flag, "--bundle") == 0)
        HostShellConfig::SetBundleFolder(value);
    else if (std::strcmp(flag, "--system-version") == 0)
        HostShellConfig::SetSystemVersion(value);
    else if (std::strcmp(flag, "--screen") == 0)
        return ParseScreen(value);
    else if (std::strcmp(flag, "--screen-scale") == 0 && IsPositiveNumber(value))
        HostShellConfig::SetScreenScale(std::strtof(value, nullptr));
    else if (std::strcmp(flag, "--frames") == 0 && IsInteger(value) && std::strtol(value, nullptr, 10) > 0)
        Current().frameLimit = std::strtol(value, nullptr, 10);
    else if (std::strcmp(flag, "--screenshot") == 0 && value[0])
        Current().screenshot = value;
    else
        return false;
    return true;
}

bool TakesValue(const char* flag)
{
    // Has to name the same flags as ParseValue: one listed only here is reported as a bad value,
    // one handled only there as unknown.
    static const char* const kFlags[] = {"--msaa", "--content-scale", "--movie-orientations", "--bundle",
                                         "--system-version", "--screen", "--screen-scale", "--frames",
                                         "--screenshot"};
    for (const char* known : kFlags)
    {
        if (std::strcmp(flag, known) == 0)
            return true;
    }
    return false;
}
} // namespace

void HostShellConfig::Reset()
{
    // Assigns in place, so references handed out by the getters stay valid and now show the
    // defaults.
    Current() = Settings();
    HostGLContext::SetScreenScale(1.0f);
}

bool HostShellConfig::ParseArguments(int argc, char** argv, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* flag = argv[i];
        if (std::strcmp(flag, "--gles1") == 0)
            SetLaunchKey(kKeyForceGLES1, "YES");
        else if (std::strcmp(flag, "--no-retained-backing") == 0)
            SetLaunchKey(kKeyRetainedBacking, "NO");
        else if (std::strcmp(flag, "--headless") == 0)
            SetHeadless(true);
        else if (TakesValue(flag))
        {
            // The count is tested first, so a flag at the very end fails without reading past the
            // arguments. The next argument is the value whatever it looks like: "--bundle
            // --headless" names a folder.
            if (i + 1 >= argc || !ParseValue(flag, argv[i + 1]))
            {
                error = std::string("bad or missing value for ") + flag;
                return false;
            }
            ++i;
        }
        else
        {
            error = std::string("unknown flag ") + flag;
            return false;
        }
    }
    return true;
}

bool HostShellConfig::GetLaunchKey(const char* key, std::string& value)
{
    // A std::string cannot be built from null, so a null key is looked up as the empty one. When
    // nothing is found, value keeps what the caller put in it.
    auto found = Current().launchKeys.find(key ? key : "");
    if (found == Current().launchKeys.end())
        return false;
    value = found->second;
    return true;
}

void HostShellConfig::SetLaunchKey(const char* key, const char* value)
{
    // Setting a key again replaces its value, so the last of two equal flags wins.
    if (key && value)
        Current().launchKeys[key] = value;
}

const std::string& HostShellConfig::GetBundleFolder() { return Current().bundle; }

void HostShellConfig::SetBundleFolder(const std::string& folder) { Current().bundle = WithoutTrailingSlash(folder); }

std::string HostShellConfig::GetDocumentsFolder() { return WithoutTrailingSlash(HostFolders::GetDocumentsFolder()); }

std::string HostShellConfig::GetCachesFolder() { return WithoutTrailingSlash(HostFolders::GetCachesFolder()); }

float HostShellConfig::GetScreenWidth() { return Current().screenWidth; }

float HostShellConfig::GetScreenHeight() { return Current().screenHeight; }

// Stores the numbers as given; the test that both are above zero is made in ParseScreen, for the
// command line only.
void HostShellConfig::SetScreenSize(float width, float height)
{
    Current().screenWidth = width;
    Current().screenHeight = height;
}

bool HostShellConfig::HasMainScreen() { return Current().mainScreen; }

void HostShellConfig::SetHasMainScreen(bool has) { Current().mainScreen = has; }

float HostShellConfig::GetScreenScale() { return HostGLContext::GetScreenScale(); }

void HostShellConfig::SetScreenScale(float scale) { HostGLContext::SetScreenScale(scale); }

const std::string& HostShellConfig::GetSystemVersion() { return Current().systemVersion; }

void HostShellConfig::SetSystemVersion(const std::string& version) { Current().systemVersion = version; }

bool HostShellConfig::IsHeadless() { return Current().headless; }

void HostShellConfig::SetHeadless(bool headless) { Current().headless = headless; }

long HostShellConfig::GetFrameLimit() { return Current().frameLimit; }

// Empty when no screenshot was asked for, as the flag refuses an empty path.
const std::string& HostShellConfig::GetScreenshotPath() { return Current().screenshot; }

} // namespace Platform
} // namespace Orrery
