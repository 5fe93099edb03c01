// The check every OpenAL call of the audio back-end goes through. In debug
// builds LUMO_AL_CALL runs the call, then logs the error it left with the
// call's text and site; in release builds it is the bare call. Sound layer:
// used only in this folder. A call whose error decides a result (source
// creation, buffer loading) reads alGetError itself in every build instead.
#pragma once

#include "EngineCore/LowLevel/Core/Assert.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Logs and clears the error pending after call; true when there was one.
bool ReportALError(const char* call, const char* file, int line);

} // namespace EngineCore
} // namespace Orrery

// For calls whose result is not used: the debug form is a statement.
#if LUMO_DEBUG_CHECKS_ENABLED
#define LUMO_AL_CALL(call)                                              \
    do                                                                  \
    {                                                                   \
        call;                                                           \
        ::Orrery::EngineCore::ReportALError(#call, __FILE__, __LINE__); \
    } while (0)
#else
#define LUMO_AL_CALL(call) call
#endif
