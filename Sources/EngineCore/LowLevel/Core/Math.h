// Scalar math services of the core library: the start-up step that reports
// the processor's fast-math kind and seeds the generators, a Park-Miller
// generator behind the script random functions, a xorshift generator for
// bell-shaped values, and the area of a 3-D polygon. Process-wide state, main
// thread only; Math::Init runs once during the Kernel's initialisation.
#pragma once

#include <cstdint>
#include <limits>

namespace Orrery {
namespace EngineCore {

class Vector3;

class Math
{
public:
    // Logs the fast-math kinds found, seeds both generators from the clock
    // and draws eight values. Returns true.
    static bool Init();

    // Next Park-Miller value, in 1 .. 2^31 - 2. Any thread: particle steps
    // draw from it on the updater.
    static uint32_t Random();
    // The same step on a caller's own state (in 1 .. 2^31 - 2): the next
    // value, which also becomes the state.
    static uint32_t NextRandom(int32_t& state);
    // Random() * 2^-31: a value in (0, 1].
    static float RandomFloat();
    // Seeds outside 1 .. 2^31 - 2 (0, negatives, 2^31 - 1) would lock the
    // generator on one value; they are brought into range (0 becomes 1).
    // Returns the stored state.
    static int32_t SetRandomSeed(int32_t seed);
    static int32_t GetRandomSeed();
    // The xorshift state; 0, on which it would stay, becomes 1.
    static int32_t SetRandomSeed2(int32_t seed);
    static int32_t GetRandomSeed2();
    // A bell-shaped value in [center - range, center + range].
    static float RandomBell(float center, float range);

    // Truncates towards zero like a cast, but saturates: values beyond the
    // range of T give its nearest limit and NaN gives 0, where a plain cast
    // is undefined. Every script number turned into an integer (a colour, a
    // byte, an index, an enumeration) goes through it.
    template <typename T>
    static T SaturateToInteger(float value)
    {
        static_assert(std::numeric_limits<T>::is_integer, "integers only");
        if (!(value == value))
            return 0;
        // Both limits are zero or powers of two, exact as floats.
        const float lowest = static_cast<float>(std::numeric_limits<T>::min());
        const float limit = static_cast<float>(std::numeric_limits<T>::max()) + 1.0f;
        if (value <= lowest)
            return std::numeric_limits<T>::min();
        if (value >= limit)
            return std::numeric_limits<T>::max();
        return static_cast<T>(value);
    }

    // Area of a planar polygon of count corners, whatever their orientation.
    static float ComputePolygonArea(const Vector3* points, uint32_t count);

    // Fast-math kinds found by Init.
    static bool HasSSE();
    static bool HasVFP();
    static bool HasVFPU();
    static bool HasNEON();
};

} // namespace EngineCore
} // namespace Orrery
