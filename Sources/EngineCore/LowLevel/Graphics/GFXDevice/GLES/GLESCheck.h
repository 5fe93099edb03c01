// The check every OpenGL ES call of the back-ends goes through. In debug
// builds LUMO_GL_CALL runs the call, then logs each error it left with the
// call's text and site; in release builds it is the bare call. Graphics
// device layer: used only under this folder, by the ES 1.1 and ES 2.0
// back-ends. A call whose error decides a result (a pixel read) reads
// glGetError itself in every build instead. Both forms count the call.
#pragma once

#include "EngineCore/LowLevel/Core/Assert.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Logs and clears the errors pending after call, at most a few (a lost
// context repeats its error for ever). Returns how many were logged.
uint32_t ReportGLESErrors(const char* call, const char* file, int line);

// Calls made through LUMO_GL_CALL since the process started, in every build:
// benchmarks and tests measure what a state change costs in driver calls.
// Main thread only, like the calls.
extern uint64_t g_glesCallCount;

} // namespace EngineCore
} // namespace Orrery

// For calls whose result is not used: the debug form is a statement.
#if LUMO_DEBUG_CHECKS_ENABLED
#define LUMO_GL_CALL(call)                                                   \
    do                                                                       \
    {                                                                        \
        ++::Orrery::EngineCore::g_glesCallCount;                             \
        call;                                                                \
        ::Orrery::EngineCore::ReportGLESErrors(#call, __FILE__, __LINE__);   \
    } while (0)
#else
#define LUMO_GL_CALL(call) (++::Orrery::EngineCore::g_glesCallCount, call)
#endif
