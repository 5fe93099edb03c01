/*
 * Keeps the process-wide random generators and processor flags, and measures polygons. Init
 * records the processor kinds and seeds both generators from the clock. Random advances its
 * Park-Miller state atomically, so other threads may draw, whereas RandomBell updates a separate,
 * plain xorshift state and belongs on one thread.
 */
#include "Math.h"

#include "Log.h"
#include "Platform.h"
#include "Vector3.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace Orrery {
namespace EngineCore {

namespace {
const int32_t kModulus = 2147483647; // 2^31 - 1

// Atomic: particle steps on the updater thread draw from it too.
std::atomic<int32_t> g_seed{1};
int32_t g_seed2 = 1;
uint8_t g_hasSSE = 0;
uint8_t g_hasVFP = 0;
uint8_t g_hasVFPU = 0;
uint8_t g_hasNEON = 0;

uint32_t XorShift(uint32_t x)
{
    // 0 maps to itself, so the state must not be 0. From 1 a step gives 270369.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

int32_t ClockSeed()
{
    int32_t seed = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu);
    return seed == 0 ? 1 : seed;
}

void Detect(bool present, uint8_t& flag, const char* message)
{
    flag = present ? 1 : 0;
    if (present)
        Log::Message(kLogCategoryNone, message);
}
} // namespace

bool Math::Init()
{
    Detect(Platform::HasSSE(), g_hasSSE, "SSE Processor detected. Using fast math function");
    Detect(Platform::HasVFP(), g_hasVFP, "VFP Processor detected. Using fast math function");
    Detect(Platform::HasVFPU(), g_hasVFPU, "VFPU Processor detected. Using fast math function");
    Detect(Platform::HasNEON(), g_hasNEON, "NEON Processor detected. Using fast math function");
    g_seed = ClockSeed();
    g_seed2 = ClockSeed();
    for (int i = 0; i < 8; ++i)
        Random();
    return true;
}

namespace {
int32_t ParkMillerStep(int32_t s)
{
    if (s > 127773)
    {
        // Schrage's method: no overflow in 32 bits.
        int32_t r = 16807 * (s % 127773) - 2836 * (s / 127773);
        return r <= 0 ? r + kModulus : r;
    }
    // At most 127773 * 16807 = 2147480811, which still fits in 32 signed bits.
    return (s * 16807) % kModulus;
}
} // namespace

uint32_t Math::Random()
{
    int32_t s = g_seed.load(std::memory_order_relaxed);
    int32_t r;
    do
    {
        r = ParkMillerStep(s);
    } while (!g_seed.compare_exchange_weak(s, r, std::memory_order_relaxed));
    return static_cast<uint32_t>(r);
}

uint32_t Math::NextRandom(int32_t& state)
{
    state = ParkMillerStep(state);
    return static_cast<uint32_t>(state);
}

float Math::RandomFloat()
{
    // Draws from 2^31 - 64 up round to 2^31 as floats, so exactly 1 can come out.
    return static_cast<float>(Random()) * (1.0f / 2147483648.0f);
}

int32_t Math::SetRandomSeed(int32_t seed)
{
    // Clearing the sign bit turns -1 into 2^31 - 1, which then becomes 1, while -5 becomes
    // 2147483643 and is kept.
    int32_t state = static_cast<int32_t>(static_cast<uint32_t>(seed) & 0x7FFFFFFFu);
    if (state == 0 || state == kModulus)
        state = 1;
    g_seed = state;
    return g_seed;
}

int32_t Math::GetRandomSeed()
{
    return g_seed;
}

int32_t Math::SetRandomSeed2(int32_t seed)
{
    g_seed2 = seed == 0 ? 1 : seed;
    return g_seed2;
}

int32_t Math::GetRandomSeed2()
{
    return g_seed2;
}

float Math::RandomBell(float center, float range)
{
    uint32_t x0 = static_cast<uint32_t>(g_seed2);
    uint32_t x1 = XorShift(x0);
    uint32_t x2 = XorShift(x1);
    uint32_t x3 = XorShift(x2);
    g_seed2 = static_cast<int32_t>(x3);
    const double scale = 1.0 / 2147483647.0;
    // Each sum wraps in 32 bits and, read as signed, scales to about -1 to 1. Averaging the three
    // gathers the results around center.
    double sum = static_cast<int32_t>(x0 + x1) * scale + static_cast<int32_t>(x1 + x2) * scale +
                 static_cast<int32_t>(x2 + x3) * scale;
    return center + static_cast<float>(sum) * range / 3.0f;
}

float Math::ComputePolygonArea(const Vector3* points, uint32_t count)
{
    if (!points || count == 0)
        return 0.0f;
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector3& a = points[i];
        const Vector3& b = points[i == 0 ? count - 1 : i - 1];
        // Sums the polygon's projected areas on the three coordinate planes; the length of that
        // vector is the area. A unit square in the xy plane gives az = 1 or -1 by winding, so area
        // 1; one or two points give 0.
        ax += (a.y - b.y) * (a.z + b.z) * 0.5f;
        ay += (a.z - b.z) * (a.x + b.x) * 0.5f;
        az += (a.x - b.x) * (a.y + b.y) * 0.5f;
    }
    return std::sqrt(ax * ax + ay * ay + az * az);
}

bool Math::HasSSE() { return g_hasSSE != 0; }
bool Math::HasVFP() { return g_hasVFP != 0; }
bool Math::HasVFPU() { return g_hasVFPU != 0; }
bool Math::HasNEON() { return g_hasNEON != 0; }

} // namespace EngineCore
} // namespace Orrery
