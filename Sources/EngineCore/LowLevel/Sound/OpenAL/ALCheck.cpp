#include "ALCheck.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <AL/al.h>

namespace Orrery {
namespace EngineCore {

bool ReportALError(const char* call, const char* file, int line)
{
    // OpenAL keeps one error, not a queue.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return false;
    const char* name = alGetString(error);
    Log::ErrorF(kLogCategorySound, "OpenAL error 0x%04x (%s) after %s at %s:%d", static_cast<unsigned>(error),
                name ? name : "unknown error", call, file, line);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
