// Debug checks: LUMO_ASSERT stops the process at a broken assumption (an
// index past a container's count, a pool in disorder) in debug builds and
// compiles to nothing in release builds. Core library. Checks are on when
// NDEBUG is not defined, or when LUMO_DEBUG_CHECKS is (the sanitizer builds
// define it: `cmake -DLUMO_DEBUG_CHECKS=ON`).
#pragma once

#if !defined(NDEBUG) || defined(LUMO_DEBUG_CHECKS)
#define LUMO_DEBUG_CHECKS_ENABLED 1
#else
#define LUMO_DEBUG_CHECKS_ENABLED 0
#endif

namespace Orrery {
namespace EngineCore {

// Writes the failed condition and its site to the standard error stream and
// aborts. Not through Log: its sinks may use the very container that failed.
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

} // namespace EngineCore
} // namespace Orrery

#if LUMO_DEBUG_CHECKS_ENABLED
#define LUMO_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::Orrery::EngineCore::AssertionFailed(#condition, __FILE__, __LINE__))
#else
// Unevaluated: the release build pays nothing, yet the condition still compiles.
#define LUMO_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
