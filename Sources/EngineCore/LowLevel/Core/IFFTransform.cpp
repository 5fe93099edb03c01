/*
 * Transforms a square complex grid by running the same one-dimensional radix-2 pass over its rows
 * and then its columns, and can map the real result to [0, 1]. Init must come first and SetInput
 * after it, because Init forgets the previous input. Compute reads the borrowed grid at that
 * moment, so the grid must still exist then, and works in the owned arrays. Normalize overwrites
 * the real array in place, so it belongs once after each Compute.
 */
#include "IFFTransform.h"

#include "Memory.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Keeps size * size floats within the allocator's 32-bit sizes.
const int32_t kMaxSize = 16384;
} // namespace

// Size -1 means no arrays are held. Peak -1 lies below any magnitude, so the first automatic
// Normalize replaces it.
IFFTransform::IFFTransform() : m_input(nullptr), m_real(nullptr), m_imaginary(nullptr), m_size(-1), m_peak(-1.0f)
{
}

IFFTransform::~IFFTransform()
{
    Release();
}

void IFFTransform::Release()
{
    // The byte count is recomputed from m_size, which therefore must not change while the arrays
    // live. The peak is kept, so it outlasts a new Init.
    if (m_size > 0)
    {
        uint32_t bytes = static_cast<uint32_t>(m_size) * static_cast<uint32_t>(m_size) * sizeof(float);
        Memory::FreeVariable(m_real, bytes);
        Memory::FreeVariable(m_imaginary, bytes);
    }
    m_real = nullptr;
    m_imaginary = nullptr;
    m_input = nullptr;
    m_size = -1;
}

bool IFFTransform::Init(int32_t size)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused. A refused size leaves the present arrays and input untouched.
    if (size < 1 || size > kMaxSize || (size & (size - 1)))
        return false;
    Release();
    uint32_t count = static_cast<uint32_t>(size) * static_cast<uint32_t>(size);
    uint32_t bytes = count * sizeof(float);
    m_real = static_cast<float*>(Memory::AllocVariable(count, bytes, kMemCategoryNone, __FILE__, __LINE__));
    m_imaginary = static_cast<float*>(Memory::AllocVariable(count, bytes, kMemCategoryNone, __FILE__, __LINE__));
    // Set before the null check: Release frees nothing while the size is -1, so a single
    // successful allocation would leak.
    m_size = size;
    if (!m_real || !m_imaginary)
    {
        Release();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_real[i] = m_imaginary[i] = 0.0f;
    return true;
}

bool IFFTransform::SetInput(const Complex* grid)
{
    if (!grid)
        return false;
    m_input = grid;
    return true;
}

void IFFTransform::TransformLines(float* re, float* im, uint32_t stride, uint32_t width)
{
    uint32_t n = static_cast<uint32_t>(m_size);
    // Bit-reversal reordering: j is i with its bits mirrored, for n = 8 the sequence 0, 4, 2, 6,
    // 1, 5, 3, 7. Swapping only when i < j exchanges each pair once; a second swap would undo it.
    for (uint32_t i = 0, j = 0; i < n; ++i)
    {
        if (i < j)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                float t = re[i * stride + x]; re[i * stride + x] = re[j * stride + x]; re[j * stride + x] = t;
                t = im[i * stride + x]; im[i * stride + x] = im[j * stride + x]; im[j * stride + x] = t;
            }
        }
        // Adds one to the mirrored counter, carrying from the top bit down: for n = 8, j = 4
        // clears bit 4 and sets bit 2. After the last index bit reaches 0 and j returns to 0.
        uint32_t bit = n >> 1;
        while (bit && (j & bit))
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    // Decimation in time; the level's rotation comes from the half-angle
    // recurrence, starting at e^(i pi) = (-1, 0).
    float c = -1.0f, s = 0.0f;
    // Each level joins pairs of finished transforms of half the length. (c, s) is the rotation by
    // 2 pi / length, and (ur, ui) its j-th power.
    for (uint32_t length = 2; length <= n; length *= 2)
    {
        uint32_t half = length / 2;
        float ur = 1.0f, ui = 0.0f;
        for (uint32_t j = 0; j < half; ++j)
        {
            for (uint32_t i = j; i < n; i += length)
            {
                float* ar = re + i * stride;
                float* ai = im + i * stride;
                float* br = re + (i + half) * stride;
                float* bi = im + (i + half) * stride;
                for (uint32_t x = 0; x < width; ++x)
                {
                    float tr = br[x] * ur - bi[x] * ui;
                    float ti = br[x] * ui + bi[x] * ur;
                    br[x] = ar[x] - tr;
                    bi[x] = ai[x] - ti;
                    ar[x] += tr;
                    ai[x] += ti;
                }
            }
            // The old ur is still needed for ui, hence the temporary.
            float next = ur * c - ui * s;
            ui = ur * s + ui * c;
            ur = next;
        }
        // Halves the angle for the next length: (-1, 0) gives (0, 1), then about (0.707, 0.707). s
        // comes first because it needs the old c. The positive roots are right since the halved
        // angles stay within 0 to 90 degrees, and a positive s gives the inverse direction.
        s = std::sqrt((1.0f - c) * 0.5f);
        c = std::sqrt((1.0f + c) * 0.5f);
    }
}

bool IFFTransform::Compute()
{
    if (m_size < 1 || !m_real || !m_imaginary || !m_input)
        return false;
    uint32_t n = static_cast<uint32_t>(m_size);
    // Working on a copy leaves the caller's grid unchanged, so Compute can be repeated even after
    // Normalize has altered m_real.
    for (uint32_t i = 0; i < n * n; ++i)
    {
        m_real[i] = m_input[i].re;
        m_imaginary[i] = m_input[i].im;
    }
    for (uint32_t row = 0; row < n; ++row)
        TransformLines(m_real + row * n, m_imaginary + row * n, 1, 1);
    // All columns at once, whole rows per butterfly: contiguous memory.
    TransformLines(m_real, m_imaginary, n, n);
    for (uint32_t y = 0; y < n; ++y)
    {
        for (uint32_t x = (y & 1); x < n; x += 2)
            m_real[y * n + x] = -m_real[y * n + x];
    }
    return true;
}

bool IFFTransform::Normalize(float range)
{
    if (m_size < 1 || !m_real)
        return false;
    uint32_t count = static_cast<uint32_t>(m_size) * static_cast<uint32_t>(m_size);
    if (range == 0.0f)
    {
        float largest = -1e7f, smallest = 1e7f;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (m_real[i] > largest)
                largest = m_real[i];
            if (m_real[i] < smallest)
                smallest = m_real[i];
        }
        float magnitude = std::fabs(largest) > std::fabs(smallest) ? std::fabs(largest) : std::fabs(smallest);
        // The peak only grows, so a calmer later grid keeps the same scale: after a peak of 5, a
        // value of 4 still maps to about 0.9.
        if (magnitude > m_peak)
            m_peak = magnitude;
        // The small addition keeps the divisor above zero for an all-zero grid, whose values then
        // become 0.5.
        range = m_peak + 1e-6f;
    }
    float scale = 1.0f / (2.0f * range);
    for (uint32_t i = 0; i < count; ++i)
    {
        // With range 5, -3 maps to 0.2 and 0 to 0.5. A given range smaller than the data is
        // clamped at the ends.
        float v = (m_real[i] + range) * scale;
        m_real[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
