/*
 * Turns a block of PCM samples into a spectrum with an in-place radix-2 transform. Init must
 * succeed before Compute, which loads the samples into the real array, zeroes the imaginary one,
 * runs Transform on both and scales the lower half into the output array. The twiddle factors come
 * from a quarter-turn table shared by the whole process. Compute overwrites the work arrays, so
 * one object cannot serve two threads at once.
 */
#include "FFTransform.h"

#include "FFTSampleIter.h"
#include "Log.h"
#include "Memory.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Quarter-turn tables: cos and sin of k * 2pi / 8192 for k = 0 .. 2047.
const uint32_t kTableSize = 2048;
const uint32_t kTurnSteps = 8192;

struct TrigTables
{
    float cosine[kTableSize];
    float sine[kTableSize];

    TrigTables()
    {
        for (uint32_t k = 0; k < kTableSize; ++k)
        {
            double angle = k * (2.0 * 3.14159265358979323846 / kTurnSteps);
            cosine[k] = static_cast<float>(std::cos(angle));
            sine[k] = static_cast<float>(std::sin(angle));
        }
    }
};

const TrigTables& GetTables()
{
    // Built once, on the first call; the language makes concurrent first calls wait for it.
    static const TrigTables tables;
    return tables;
}

// cos and sin of 2pi j / length, for j < length / 2. Lengths up to 8192 land
// on the table's steps; longer ones are computed.
void GetTwiddle(uint32_t j, uint32_t length, float& c, float& s)
{
    if (length > kTurnSteps)
    {
        double angle = 2.0 * 3.14159265358979323846 * j / length;
        c = static_cast<float>(std::cos(angle));
        s = static_cast<float>(std::sin(angle));
        return;
    }
    const TrigTables& tables = GetTables();
    // For j = 3 of length 8, k is 3 * 1024 = 3072, past the quarter turn. It drops to 1024 (45
    // degrees), and cos(a + 90) = -sin(a), sin(a + 90) = cos(a) give the values for 135 degrees.
    uint32_t k = j * (kTurnSteps / length);
    if (k < kTableSize)
    {
        c = tables.cosine[k];
        s = tables.sine[k];
    }
    else
    {
        k -= kTableSize;
        c = -tables.sine[k];
        s = tables.cosine[k];
    }
}

// 1 / sqrt(s) by the integer estimate and one Newton step (about 0.2% off).
float FastInverseSqrt(float s)
{
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof(bits));
    bits = 0x5F375A84u - (bits >> 1);
    float r;
    std::memcpy(&r, &bits, sizeof(r));
    return r * (1.5f - 0.5f * s * r * r);
}

float Magnitude(float re, float im)
{
    float s = re * re + im * im;
    // Silence has to give exactly 0; the estimate for s = 0 would leave a tiny non-zero value. A
    // NaN sum also fails the test and gives 0.
    return s > 0.0f ? 1.0f / FastInverseSqrt(s) : 0.0f;
}

float* AllocFloats(uint32_t count)
{
    return static_cast<float*>(
        Memory::AllocVariable(count, count * sizeof(float), kMemCategoryNone, __FILE__, __LINE__));
}

void FreeFloats(float*& block, uint32_t count)
{
    Memory::FreeVariable(block, count * sizeof(float));
    block = nullptr;
}
} // namespace

FFTransform::FFTransform()
    : m_ownerValue(0),
      m_sampleCount(0),
      m_capacity(0),
      m_output(nullptr),
      m_real(nullptr),
      m_imaginary(nullptr),
      m_sizeWarned(false)
{
    GetTables();
}

FFTransform::~FFTransform()
{
    Release();
}

void FFTransform::Release()
{
    // Freeing needs the allocated size, so the capacity is read before it is cleared.
    uint32_t count = static_cast<uint32_t>(m_capacity);
    FreeFloats(m_output, count);
    FreeFloats(m_real, count);
    FreeFloats(m_imaginary, count);
    m_capacity = 0;
    m_sampleCount = 0;
}

bool FFTransform::Init(int32_t ownerValue, int32_t capacity)
{
    Release();
    m_ownerValue = ownerValue;
    // Three arrays of capacity floats must fit the allocator's 32-bit sizes.
    if (capacity < 1 || capacity > (1 << 28))
        return false;
    uint32_t count = static_cast<uint32_t>(capacity);
    m_output = AllocFloats(count);
    m_real = AllocFloats(count);
    m_imaginary = AllocFloats(count);
    // Set before the null check, because Release takes the size of whichever arrays were allocated
    // from it.
    m_capacity = capacity;
    if (!m_output || !m_real || !m_imaginary)
    {
        Release();
        return false;
    }
    std::memset(m_output, 0, count * sizeof(float));
    return true;
}

bool FFTransform::Compute(FFTSampleIter& iterator, bool realOnly)
{
    if (!m_output || !m_real || !m_imaginary)
        return false;
    // Stays 0 without data. Zero passes the power-of-two test below, so the call succeeds with a
    // sample count of 0.
    uint32_t n = 0;
    if (iterator.data && iterator.byteSize > 0)
    {
        if (iterator.bytesPerSample != 1 && iterator.bytesPerSample != 2)
            return false;
        n = static_cast<uint32_t>(iterator.byteSize / iterator.bytesPerSample);
        if (iterator.stereo & 1)
            n /= 2;
    }
    if (n > static_cast<uint32_t>(m_capacity))
        return false;
    // The radix-2 passes index out of step for other counts.
    if (n & (n - 1))
    {
        if (!m_sizeWarned)
            Log::WarningF(kLogCategorySound, "FFTransform: %u samples is not a power of two; spectrum not computed", n);
        m_sizeWarned = true;
        return false;
    }
    // Stereo steps over both samples of a frame, 4 bytes at 16 bits; the iterator's channel picks
    // which one is read.
    int32_t step = iterator.bytesPerSample * ((iterator.stereo & 1) ? 2 : 1);
    for (uint32_t i = 0; i < n; ++i)
    {
        m_real[i] = static_cast<float>(iterator.GetSample());
        m_imaginary[i] = 0.0f;
        iterator.position += step;
    }
    Transform(n);
    float inverseCount = n ? 1.0f / static_cast<float>(n) : 0.0f;
    // For real input the upper half of the spectrum mirrors the lower, so the lower half is
    // enough. Magnitudes are doubled for the mirror except in bin 0, which has none: a constant
    // input of 100 gives about 100 there.
    for (uint32_t k = 0; k < n / 2; ++k)
    {
        if (realOnly)
            m_output[k] = 2.0f * m_real[k] * inverseCount;
        else
            m_output[k] = (k == 0 ? 1.0f : 2.0f) * Magnitude(m_real[k], m_imaginary[k]) * inverseCount;
    }
    m_sampleCount = static_cast<int32_t>(n);
    return true;
}

// Needs n to be 0 or a power of two. For 0 and 1 the first span is 0 and the data stays as it is.
void FFTransform::Transform(uint32_t n)
{
    // Decimation in frequency: natural order in, bit-reversed order out.
    float* re = m_real;
    float* im = m_imaginary;
    for (uint32_t span = n / 2; span >= 1; span /= 2)
    {
        for (uint32_t j = 0; j < span; ++j)
        {
            float c, s;
            GetTwiddle(j, span * 2, c, s);
            for (uint32_t start = 0; start < n; start += span * 2)
            {
                uint32_t a = start + j, b = a + span;
                float dr = re[a] - re[b], di = im[a] - im[b];
                re[a] += re[b];
                im[a] += im[b];
                // (dr + i di) * (c - i s): the forward transform's negative exponent.
                re[b] = dr * c + di * s;
                im[b] = di * c - dr * s;
            }
        }
    }
    // j is i with its bits reversed, kept up by carrying from the top bit down: for n = 8 it runs
    // 0, 4, 2, 6, 1, 5, 3, 7.
    for (uint32_t i = 0, j = 0; i < n; ++i)
    {
        // Each pair is swapped once; swapping again at the mirrored index would undo it.
        if (i < j)
        {
            float t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
        uint32_t bit = n >> 1;
        while (bit && (j & bit))
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

} // namespace EngineCore
} // namespace Orrery
