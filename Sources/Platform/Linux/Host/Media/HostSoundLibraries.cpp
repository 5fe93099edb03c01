#include "HostSoundLibraries.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/OptionalLibrary.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Orrery {
namespace Platform {

using EngineCore::Log;

namespace {
// ALSA's error handler and its setter, as its library exports them (loaded
// here, not linked: OpenAL Soft loads it itself when it plays through ALSA).
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int error, const char* format, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

AlsaSetErrorHandler s_setHandler = nullptr;

void OnAlsaError(const char* file, int line, const char* function, int error, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format ? format : "", arguments);
    va_end(arguments);
    const char* reason = error ? std::strerror(error < 0 ? -error : error) : nullptr;
    Log::MessageF(EngineCore::kLogCategorySound, "ALSA: %s:%d (%s) %s%s%s", file ? file : "?", line,
                  function ? function : "?", text, reason ? ": " : "", reason ? reason : "");
}

// Whether OpenAL Soft may try ALSA: its driver list is unset, names ALSA
// (not as "-alsa", which leaves it out), or ends in ',' (the others after
// those named).
bool MayUseAlsa()
{
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (!drivers || !drivers[0])
        return true;
    for (const char* at = std::strstr(drivers, "alsa"); at; at = std::strstr(at + 1, "alsa"))
    {
        if (at == drivers || at[-1] != '-')
            return true;
    }
    return drivers[std::strlen(drivers) - 1] == ',';
}
} // namespace

void HostSoundLibraries::Quiet(bool verbose)
{
    if (!verbose)
        setenv("ALSOFT_LOGLEVEL", "0", 0);
    if (s_setHandler || !MayUseAlsa())
        return;
    // Opened once and never closed: what its globals hold stays reachable.
    static EngineCore::OptionalLibrary s_alsa("libasound.so.2", "ALSA");
    s_alsa.Find("snd_lib_error_set_handler", s_setHandler);
    if (s_setHandler)
        s_setHandler(&OnAlsaError);
}

void HostSoundLibraries::Restore()
{
    if (s_setHandler)
        s_setHandler(nullptr);
    s_setHandler = nullptr;
    // The library stays loaded to the end of the process (OpenAL Soft may
    // close its own reference first): what its globals hold stays reachable
    // for the leak checker of sanitizer builds.
}

} // namespace Platform
} // namespace Orrery
