// Small system services of the platform layer: the device locale and the
// language code taken from it, the platform initialisation hooks the kernel
// runs at start and shutdown, the cache folder copy, the platform handles
// given to native plug-ins, and the engine's build date. Process-wide state,
// used on the main thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class String;

class System
{
public:
    // Runs InitPlatform once and keeps its result until Shutdown.
    static bool Init();
    static void Shutdown();
    static bool InitPlatform();
    static void ShutdownPlatform(uint8_t initialised, void* reserved);

    // Sets the stored language code (the codes of Localization's table) from
    // a locale such as "fr_FR" or "zh-Hant_TW"; an unknown or empty locale
    // stores 0.
    static void SetLanguageFromISOCode(const char* locale);
    // The stored code; while it is 0, asks the locale again first.
    static int GetOSLanguage();
    // The device locale, read once and kept ("" when the platform has none).
    static const char* GetLocaleIdentifier();
    // Replaces the kept locale and forgets the language code, for tests and
    // hosts that know better than the environment; null reads it again.
    static void OverrideLocaleIdentifier(const char* locale);

    // Keeps a copy of the path less one trailing separator.
    static void SetCacheFolder(const char* path);
    // The kept cache folder; false when the host set none.
    static bool GetCacheDirectory(String& folder);
    // Asks the platform to open a URL; this platform has no opener: false.
    static bool OpenURL(const char* url, const char* target);
    // Turns the status bar with the screen (degrees: 0, 90, 180 or -90; any
    // other value changes nothing). The window here has no status bar: the
    // shell reads the kept angle.
    static void SetStatusBarOrientation(int16_t degrees);
    static int16_t GetStatusBarOrientation();
    // Defined by the platform layer. The operating-system type the graphics
    // back-ends test: 7 here.
    static uint8_t GetOSType();
    // The machine model of this device (the uname machine name, kept for
    // the process); null when it cannot be read. Defined by the platform
    // layer.
    static const char* GetDeviceModel();
    // The OpenGL ES version of the current context: 2 for ES 2 or later, 1
    // for ES 1.x, 0 without a current context.
    static int GetCurrentGLContextAPI();
    // Defined by the platform layer: the name of the platform's default
    // system font ("Arial").
    static const char* GetDefaultFontName();
    // Defined by the platform layer: the path of a named system font's file;
    // false when the platform gives none (always, here).
    static bool FindSystemFontFile(const char* name, String& path);

    // The system version text, up to three integers separated by points
    // ("4.3.3"). Defined by the platform layer (the shell's configuration).
    static const char* GetOSVersionText();
    // The version text's numbers; missing parts are 0, and a text that is no
    // version gives 0, 0, 0. Always true. Defined by the platform layer.
    static bool GetOSVersion(uint32_t& major, uint32_t& minor, uint32_t& bugfix);
    static void ParseOSVersion(const char* text, uint32_t& major, uint32_t& minor, uint32_t& bugfix);
    // The platform's description text, fixed: "Apple iOS".
    static const char* GetOSName();
    // The user-visible device name (the host name here, read once); "" when
    // unknown. Defined by the platform layer.
    static const char* GetDeviceName();
    // 32 lower-case hex digits, computed once: the MD5 of a fixed prefix
    // (this platform gives no device identifier to follow it).
    static void GetDeviceUniqueIdentifier(String& out);

    // The clipboard, defined by the platform layer: the window system's
    // while a window is open, else kept in this process. Get empties out
    // first and answers whether it holds text; an empty text changes nothing.
    static bool GetClipboardText(String& out);
    static void SetClipboardText(const String& text);
    // For tests: empties the in-process clipboard.
    static void ClearClipboard();
    // Keeps the screen from dimming while set. Defined by the platform layer.
    static void SetWakeLock(bool set);
    static bool IsWakeLockSet();

    // The home folder ($HOME, read once; "" with a warning when it does not
    // fit in 511 bytes); true when it is set.
    static bool GetHomeDirectory(String& out);
    // The Documents folder the host handed down (where the engine keeps its
    // log, screenshots and saves), less its trailing separator; "" before
    // the host set one or when it does not fit in 1023 bytes. The host calls
    // SetDocumentsFolder at start-up. Always true.
    static void SetDocumentsFolder(const char* path);
    static bool GetDocumentsDirectory(String& out);
    // The platform has no pictures folder: "", true.
    static bool GetPicturesDirectory(String& out);
    // For tests: a home folder in place of $HOME; null reads it again.
    static void OverrideHomeDirectory(const char* path);

    // Local date and time of the current second: year since 1900, month
    // 0..11, day of week 0 (Sunday)..6, day of month 1..31, milliseconds 0;
    // false when the clock cannot be read.
    struct DateTime
    {
        int32_t year, month, dayOfWeek, dayOfMonth, hour, minute, second, milliseconds;
    };
    static bool GetLocalDateTime(DateTime& out);
    // Seconds since 1970-01-01 UTC.
    static int64_t GetUnixTime();
    // For tests: a fixed clock (seconds since 1970 UTC) and a fixed offset of
    // local time from UTC, in place of the C library's clock and zone.
    static void OverrideClock(int64_t unixSeconds, int32_t utcOffsetSeconds);
    // For tests: a fixed clock read in the C library's zone (TZ).
    static void OverrideClock(int64_t unixSeconds);
    static void RestoreClock();

    // Null on this platform.
    static void* GetPlatformHandle1();
    static void* GetPlatformHandle2();
};

// "YYYYMMDD.HHMMSS" of the engine's compile date and time (15 characters).
const char* GetEngineBuildDate();
// The same text from the compiler's date ("Mar  4 2013") and time
// ("09:05:07") into out (16 bytes); false, with out empty, when either is malformed.
bool FormatEngineBuildDate(const char* date, const char* time, char* out);

} // namespace EngineCore
} // namespace Orrery
