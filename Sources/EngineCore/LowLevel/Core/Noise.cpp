/*
 * Computes repeatable 2D gradient noise from shuffled lattice tables. InitNoiseTables must run
 * before any noise is asked for, since it fills the tables that ComputeNoise2 only reads.
 * ComputeFractalNoise sums ComputeNoise2 over halving frequencies. Table building and
 * DrawNoiseRandom share one generator state, so the number and order of draws here also decide
 * what later callers of DrawNoiseRandom get.
 */
#include "Noise.h"

#include "Math.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const int kB = 4096;
const int kTableSize = 2 * kB + 2;
const int32_t kNoiseSeed = 1;

// The tables' generator; restarted from the seed by each table build.
int32_t g_noiseState = kNoiseSeed;
int g_permutation[kTableSize];
float g_gradient1[kTableSize];
float g_gradient2[kTableSize][2];
float g_gradient3[kTableSize][3];

// A value in [-1, 1) in steps of 2^-12.
float RandomGradientComponent()
{
    // The remainder is 0 to 8191, made signed before 4096 is taken off; 0 gives -1 and 6144 gives
    // 0.5.
    return static_cast<float>(static_cast<int>(DrawNoiseRandom() % (2 * kB)) - kB) / kB;
}

float SCurve(float t)
{
    // Slope is zero at t = 0 and 1, so neighbouring cells join without a crease.
    return t * t * (3.0f - 2.0f * t);
}

float Lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

// Lattice cell and offsets of one coordinate; false when t cannot be
// truncated to an int.
bool Setup(float value, int& b0, int& b1, float& r0, float& r1)
{
    float t = value + 4096.0f;
    // Written negated so that NaN fails too; the cast below would be undefined for such values.
    if (!(std::fabs(t) < 2147483520.0f))
        return false;
    // For 2.25, t is 4098.25 and the cell 4098, giving b0 = 2, b1 = 3, r0 = 0.25 and r1 = -0.75.
    // The mask makes cell 255 neighbour cell 0.
    int cell = static_cast<int>(t);
    b0 = cell & 255;
    b1 = (b0 + 1) & 255;
    r0 = t - static_cast<float>(cell);
    r1 = r0 - 1.0f;
    return true;
}

float Dot2(int index, float rx, float ry)
{
    return g_gradient2[index][0] * rx + g_gradient2[index][1] * ry;
}
} // namespace

bool InitNoiseTables()
{
    // The project's own generator from a fixed seed, on a state of its
    // own, so the script generators' sequences are not disturbed.
    g_noiseState = kNoiseSeed;
    for (int i = 0; i < kB; ++i)
    {
        g_permutation[i] = i;
        g_gradient1[i] = RandomGradientComponent();
        float gx = RandomGradientComponent(), gy = RandomGradientComponent();
        float length = std::sqrt(gx * gx + gy * gy + 1e-10f);
        g_gradient2[i][0] = gx / length;
        g_gradient2[i][1] = gy / length;
        float v[3] = {RandomGradientComponent(), RandomGradientComponent(), RandomGradientComponent()};
        float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        float inverse = squared > 1e-10f ? 1.0f / std::sqrt(squared) : 0.0f;
        for (int k = 0; k < 3; ++k)
            g_gradient3[i][k] = v[k] * inverse;
    }
    for (int i = 0; i < kB; ++i)
    {
        int j = static_cast<int>(DrawNoiseRandom() % kB);
        int t = g_permutation[i];
        g_permutation[i] = g_permutation[j];
        g_permutation[j] = t;
    }
    // Repeats the tables' start past kB, so that a permutation value (up to 4095) plus a lattice
    // index (up to 255) needs no wrapping.
    for (int i = 0; i < kB + 2; ++i)
    {
        g_permutation[kB + i] = g_permutation[i];
        g_gradient1[kB + i] = g_gradient1[i];
        for (int k = 0; k < 2; ++k)
            g_gradient2[kB + i][k] = g_gradient2[i][k];
        for (int k = 0; k < 3; ++k)
            g_gradient3[kB + i][k] = g_gradient3[i][k];
    }
    return true;
}

uint32_t DrawNoiseRandom() { return Math::NextRandom(g_noiseState); }

float ComputeNoise2(float x, float y)
{
    int bx0, bx1, by0, by1;
    float rx0, rx1, ry0, ry1;
    if (!Setup(x, bx0, bx1, rx0, rx1) || !Setup(y, by0, by1, ry0, ry1))
        return 0.0f;
    // Chained lookups turn each corner's x and y cell into one gradient index.
    int i = g_permutation[bx0];
    int j = g_permutation[bx1];
    int b00 = g_permutation[i + by0];
    int b10 = g_permutation[j + by0];
    int b01 = g_permutation[i + by1];
    int b11 = g_permutation[j + by1];
    float sx = SCurve(rx0);
    float sy = SCurve(ry0);
    float a = Lerp(sx, Dot2(b00, rx0, ry0), Dot2(b10, rx1, ry0));
    float b = Lerp(sx, Dot2(b01, rx0, ry1), Dot2(b11, rx1, ry1));
    return Lerp(sy, a, b);
}

float ComputeFractalNoise(float x, float y, float startFrequency)
{
    // An infinite frequency would never halve below 1, and the loop would not end. Starting at 4
    // sums frequencies 4, 2 and 1 with weights 0.25, 0.5 and 1.
    if (!(startFrequency > 0.0f) || !std::isfinite(startFrequency))
        return 0.0f;
    float sum = 0.0f;
    float frequency = startFrequency;
    do
    {
        sum += ComputeNoise2(x * frequency, y * frequency) / frequency;
        frequency *= 0.5f;
    } while (frequency >= 1.0f);
    return sum;
}

} // namespace EngineCore
} // namespace Orrery
