/*
 * Answers the engine's questions about its host: language, folders, device identifier, OS version,
 * screen orientation and time. Answers live in file-level variables that outlast each call.
 * Locale, home folder and identifier are fetched on first request and then reused, while the cache
 * and documents folders stay empty until a setter supplies them. Overrides replace the locale,
 * home folder or clock, and the getters then follow them without knowing the source. These
 * variables have no lock, so callers must not run a setter alongside another call that uses the
 * same value.
 */
#include "System.h"

#include "Log.h"
#include "MD5.h"
#include "String.h"

#include <ctime>

#include <cstdlib>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
enum : size_t
{
    kLocaleSize = 255,
    kCacheFolderSize = 513,
    // As the platform's Documents path buffer.
    kDocumentsFolderSize = 1024,
};

// Zero means both "not worked out yet" and "locale not recognised"; GetOSLanguage tries again in
// either case.
int s_languageCode = 0;
uint8_t s_platformInitialised = 0;
char s_cacheFolder[kCacheFolderSize];
char s_documentsFolder[kDocumentsFolderSize];
char s_locale[kLocaleSize];
bool s_localeRead = false;

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only text is lowered, so prefix must already be lower case. A text shorter than prefix stops at
// its own terminator, which differs from the prefix byte, so nothing past it is read.
bool BeginsWithLower(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
    {
        if (Lower(*text) != *prefix)
            return false;
    }
    return true;
}

bool ContainsLower(const char* text, const char* part)
{
    for (; *text; ++text)
    {
        if (BeginsWithLower(text, part))
            return true;
    }
    return false;
}

// Cuts to size - 1 bytes and always terminates, so size must be at least 1. The source needs no
// terminator at length, which lets callers pass just the front part of a string.
void CopyBounded(char* out, size_t size, const char* text, size_t length)
{
    if (length >= size)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Linux stand-in for the device's locale query: the first non-empty of the
// locale variables that govern messages, without its codeset or modifier
// ("fr_FR.UTF-8" gives "fr_FR"), so that a codeset name is never taken for a
// region.
void ReadPlatformLocale(char* out, size_t size)
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* value = nullptr;
    for (const char* name : names)
    {
        value = std::getenv(name);
        if (value && *value)
            break;
        // Without this reset, a last variable that is set but empty would leave value non-null
        // after the loop.
        value = nullptr;
    }
    if (!value)
    {
        out[0] = 0;
        return;
    }
    CopyBounded(out, size, value, std::strcspn(value, ".@"));
}
} // namespace

bool System::InitPlatform() { return true; }

void System::ShutdownPlatform(uint8_t, void*) {}

bool System::Init()
{
    // The flag is raised only on success, so a failed start would be tried again by the next call,
    // while repeated calls after success do nothing.
    if (!s_platformInitialised)
        s_platformInitialised = InitPlatform() ? 1 : 0;
    return s_platformInitialised != 0;
}

void System::Shutdown()
{
    if (!s_platformInitialised)
        return;
    ShutdownPlatform(s_platformInitialised, nullptr);
    s_platformInitialised = 0;
}

// Matches the start of the locale without regard to case; an unknown, empty or null locale leaves
// code 0. Languages whose region or script changes the code are kept out of the table and handled
// below it: "pt_BR" gives 35 and "pt_PT" 23, "zh_Hant_HK" gives 34 and "zh_CN" 6.
void System::SetLanguageFromISOCode(const char* locale)
{
    struct Prefix
    {
        const char* text;
        int code;
    };
    static const Prefix kPrefixes[] = {
        {"al", 1},  {"ar", 2},  {"bg", 4},  {"ca", 5},  {"cs", 7},  {"da", 8},  {"nl", 9},  {"fi", 11},
        {"fr", 12}, {"de", 13}, {"el", 14}, {"he", 15}, {"hu", 16}, {"is", 17}, {"it", 18}, {"ja", 19},
        {"ko", 20}, {"no", 21}, {"pl", 22}, {"ro", 25}, {"ru", 26}, {"sh", 27}, {"sk", 28}, {"es", 29},
        {"sv", 30}, {"th", 31}, {"tr", 32}, {"ur", 33},
    };
    s_languageCode = 0;
    if (!locale || !*locale)
        return;
    for (const Prefix& prefix : kPrefixes)
    {
        if (BeginsWithLower(locale, prefix.text))
        {
            s_languageCode = prefix.code;
            return;
        }
    }
    if (BeginsWithLower(locale, "en"))
        s_languageCode = ContainsLower(locale, "gb") ? 36 : 10;
    else if (BeginsWithLower(locale, "pt"))
        s_languageCode = ContainsLower(locale, "br") ? 35 : 23;
    else if (BeginsWithLower(locale, "zh"))
        s_languageCode = (ContainsLower(locale, "tw") || ContainsLower(locale, "hant")) ? 34 : 6;
}

int System::GetOSLanguage()
{
    if (s_languageCode == 0)
    {
        const char* locale = GetLocaleIdentifier();
        if (*locale)
            SetLanguageFromISOCode(locale);
    }
    return s_languageCode;
}

const char* System::GetLocaleIdentifier()
{
    if (!s_localeRead)
    {
        ReadPlatformLocale(s_locale, sizeof(s_locale));
        // Set even when the result is empty, so the environment is consulted once and later
        // changes to it go unnoticed until an override with null.
        s_localeRead = true;
    }
    return s_locale;
}

void System::OverrideLocaleIdentifier(const char* locale)
{
    // The language is derived from the locale, so it must be forgotten too. A null locale also
    // clears the read flag, which sends the next query back to the environment.
    s_languageCode = 0;
    s_localeRead = locale != nullptr;
    if (locale)
        CopyBounded(s_locale, sizeof(s_locale), locale, std::strlen(locale));
}

namespace {
// A folder's path without its final separator. A path that does not fit is
// cut, or dropped whole where a cut one would name another folder.
void StoreFolder(char* out, size_t size, const char* path, bool dropWhenLong)
{
    if (!path)
        path = "";
    size_t length = std::strlen(path);
    // One separator at most is removed, and before the size test: "/data/cache/" becomes
    // "/data/cache", and "/" becomes empty.
    if (length && (path[length - 1] == '/' || path[length - 1] == '\\'))
        --length;
    if (dropWhenLong && length >= size)
        length = 0;
    CopyBounded(out, size, path, length);
}
} // namespace

void System::SetCacheFolder(const char* path) { StoreFolder(s_cacheFolder, sizeof(s_cacheFolder), path, false); }

void System::SetDocumentsFolder(const char* path)
{
    StoreFolder(s_documentsFolder, sizeof(s_documentsFolder), path, true);
}

// The return value tells whether a folder was set; folder is assigned either way, so it ends up
// empty on false.
bool System::GetCacheDirectory(String& folder)
{
    folder = s_cacheFolder;
    return s_cacheFolder[0] != 0;
}

bool System::OpenURL(const char*, const char*) { return false; }

namespace {
int16_t s_statusBarOrientation = 0;
} // namespace

// Other angles are ignored and the previous value stays: 270 is not taken as -90.
void System::SetStatusBarOrientation(int16_t degrees)
{
    // A status bar lies along one of the screen's four edges: no other angle.
    if (degrees == 0 || degrees == 90 || degrees == 180 || degrees == -90)
        s_statusBarOrientation = degrees;
}

int16_t System::GetStatusBarOrientation() { return s_statusBarOrientation; }

void* System::GetPlatformHandle1() { return nullptr; }

void* System::GetPlatformHandle2() { return nullptr; }

// ---------------------------------------------------------------------------
// Device, clipboard, folders and clock

namespace {
// Put before the device identifier so that the digest is this engine's own.
const char* const kDeviceIdentifierPrefix = "lumox";

enum : size_t
{
    kHomeFolderSize = 512,
    // An MD5 digest in hexadecimal is 32 characters, plus the terminator.
    kIdentifierSize = 33,
};

// Kept outside the engine's allocator: these live until the process ends.
char s_homeFolder[kHomeFolderSize];
bool s_homeRead = false;
char s_deviceIdentifier[kIdentifierSize];
bool s_clockOverridden = false;
bool s_clockInZone = false;
int64_t s_clockSeconds = 0;
int32_t s_clockOffset = 0;

// The home folder into its buffer; one that does not fit is dropped whole,
// since a cut path would name another folder.
void KeepHomeFolder(const char* path)
{
    // Marked as read before the checks, so a missing or overlong path is remembered as empty and
    // its warning is not repeated at every query.
    s_homeRead = true;
    s_homeFolder[0] = 0;
    if (!path)
        return;
    const size_t length = std::strlen(path);
    if (length >= sizeof(s_homeFolder))
    {
        Log::WarningF(kLogCategoryNone, "System : home folder longer than %u bytes ignored",
                      static_cast<unsigned>(sizeof(s_homeFolder) - 1));
        return;
    }
    std::memcpy(s_homeFolder, path, length + 1);
}
} // namespace

// Leading numbers as sscanf's "%u.%u.%u" reads them: what follows them
// ("4.3.3 beta", a fourth part) is ignored.
void System::ParseOSVersion(const char* text, uint32_t& major, uint32_t& minor, uint32_t& bugfix)
{
    uint32_t* parts[3] = {&major, &minor, &bugfix};
    // Cleared first because parsing may stop early: "7" gives 7, 0, 0.
    major = minor = bugfix = 0;
    const char* c = text ? text : "";
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (*c < '0' || *c > '9')
            return;
        uint64_t value = 0;
        while (*c >= '0' && *c <= '9')
        {
            value = value * 10 + static_cast<uint64_t>(*c++ - '0');
            // Clamping after each digit keeps value within 32 bits, so the next multiplication by
            // ten cannot overflow 64 bits however many digits follow.
            if (value > UINT32_MAX)
                value = UINT32_MAX;
        }
        *parts[i] = static_cast<uint32_t>(value);
        if (*c++ != '.')
            return;
    }
}

const char* System::GetOSName() { return "Apple iOS"; }

// This platform gives no device identifier: the digest is of the prefix
// alone, the same on every machine, so no game learns which machine runs it.
void System::GetDeviceUniqueIdentifier(String& out)
{
    // A hexadecimal digest never starts with a zero byte, so an empty first byte means it has not
    // been computed yet.
    if (!s_deviceIdentifier[0])
    {
        String digest;
        ComputeMD5Hex(digest, String(kDeviceIdentifierPrefix));
        CopyBounded(s_deviceIdentifier, sizeof(s_deviceIdentifier), digest.GetBuffer() ? digest.GetBuffer() : "",
                    digest.GetCharCount());
    }
    out = s_deviceIdentifier;
}

bool System::GetHomeDirectory(String& out)
{
    if (!s_homeRead)
        KeepHomeFolder(std::getenv("HOME"));
    out = s_homeFolder;
    return s_homeFolder[0] != 0;
}

// Succeeds even when no folder was set, giving an empty string, unlike GetCacheDirectory.
bool System::GetDocumentsDirectory(String& out)
{
    out = s_documentsFolder;
    return true;
}

// The platform gives no pictures folder.
bool System::GetPicturesDirectory(String& out)
{
    out.Empty();
    return true;
}

void System::OverrideHomeDirectory(const char* path)
{
    if (path)
        KeepHomeFolder(path);
    else
        s_homeRead = false;
}

int64_t System::GetUnixTime() { return s_clockOverridden ? s_clockSeconds : static_cast<int64_t>(time(nullptr)); }

// Time comes from one of three sources: a fixed instant in the machine's zone, a fixed instant
// with an explicit offset, or the real clock. On failure out is left untouched.
bool System::GetLocalDateTime(DateTime& out)
{
    struct tm local;
    bool read;
    if (s_clockOverridden && s_clockInZone)
    {
        const time_t fixed = static_cast<time_t>(s_clockSeconds);
        read = localtime_r(&fixed, &local) != nullptr;
    }
    else if (s_clockOverridden)
    {
        // Shifting the instant and reading it as UTC gives local fields independent of the
        // machine's zone: second 0 with offset 3600 reads as 01:00 on 1 January 1970.
        const time_t shifted = static_cast<time_t>(s_clockSeconds + s_clockOffset);
        read = gmtime_r(&shifted, &local) != nullptr;
    }
    else
    {
        const time_t now = time(nullptr);
        read = now != static_cast<time_t>(-1) && localtime_r(&now, &local) != nullptr;
    }
    if (!read)
        return false;
    // Fields keep the conventions of struct tm: years count from 1900, months from 0 and weekdays
    // from Sunday as 0, so 2024 is stored as 124.
    out.year = local.tm_year;
    out.month = local.tm_mon;
    out.dayOfWeek = local.tm_wday;
    out.dayOfMonth = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.milliseconds = 0;
    return true;
}

void System::OverrideClock(int64_t unixSeconds, int32_t utcOffsetSeconds)
{
    s_clockOverridden = true;
    s_clockInZone = false;
    s_clockSeconds = unixSeconds;
    s_clockOffset = utcOffsetSeconds;
}

void System::OverrideClock(int64_t unixSeconds)
{
    s_clockOverridden = true;
    s_clockInZone = true;
    s_clockSeconds = unixSeconds;
    s_clockOffset = 0;
}

void System::RestoreClock() { s_clockOverridden = false; }

// Turns the compiler's date and time texts into a sortable stamp: "Jan  5 2024" and "09:07:03"
// give "20240105.090703". out must hold 16 bytes, and is an empty string when false is returned.
bool FormatEngineBuildDate(const char* date, const char* time, char* out)
{
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    out[0] = 0;
    if (!date || !time || std::strlen(date) != 11 || std::strlen(time) != 8)
        return false;
    int month = 0;
    // Stepping by three compares whole month names only, never letters straddling two of them; 12
    // means none matched.
    while (month < 12 && std::strncmp(kMonths + 3 * month, date, 3) != 0)
        ++month;
    if (month == 12)
        return false;
    char text[16] = {date[7], date[8], date[9], date[10],
                     static_cast<char>('0' + (month + 1) / 10), static_cast<char>('0' + (month + 1) % 10),
                     date[4] == ' ' ? '0' : date[4], date[5], '.',
                     time[0], time[1], time[3], time[4], time[6], time[7], 0};
    std::memcpy(out, text, sizeof(text));
    return true;
}

const char* GetEngineBuildDate()
{
    static char s_buildDate[16];
    // The static initialiser fills the buffer exactly once, on the first call, even if several
    // threads arrive together. The stamp is the moment this source was compiled, not when the
    // program was linked.
    static const bool s_formatted = FormatEngineBuildDate(__DATE__, __TIME__, s_buildDate);
    (void)s_formatted;
    return s_buildDate;
}

} // namespace EngineCore
} // namespace Orrery
