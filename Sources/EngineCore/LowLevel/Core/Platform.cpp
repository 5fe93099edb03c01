#include "Platform.h"

namespace Orrery {
namespace EngineCore {

// Decided at compile time: the build targets one processor family.

bool Platform::HasSSE()
{
#if defined(__SSE__)
    return true;
#else
    return false;
#endif
}

bool Platform::HasVFP()
{
#if defined(__arm__) && defined(__ARM_FP)
    return true;
#else
    return false;
#endif
}

bool Platform::HasVFPU()
{
    // A console vector unit; no processor we build for has one.
    return false;
}

bool Platform::HasNEON()
{
#if defined(__ARM_NEON)
    return true;
#else
    return false;
#endif
}

} // namespace EngineCore
} // namespace Orrery
