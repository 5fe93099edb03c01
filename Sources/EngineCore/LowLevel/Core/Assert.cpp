/*
 * Reports a failed check on standard error, flushes it, then aborts, so control never returns to
 * the caller.
 */
#include "Assert.h"

#include <cstdio>
#include <cstdlib>

namespace Orrery {
namespace EngineCore {

void AssertionFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace EngineCore
} // namespace Orrery
