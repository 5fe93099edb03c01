// One-dimensional forward FFT that turns a block of sound samples into a
// spectrum (the sound device's microphone spectrum). Owned by its user and
// reused every frame; one thread at a time. The trigonometric tables are
// process-wide, built by the first transform constructed and never freed.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct FFTSampleIter;

class FFTransform
{
public:
    FFTransform();
    ~FFTransform();
    FFTransform(const FFTransform&) = delete;
    FFTransform& operator=(const FFTransform&) = delete;

    // Stores both values and allocates the three arrays of capacity floats
    // (any previous ones are released). False for a capacity below 1 or when
    // an allocation fails; the transform then has no arrays.
    bool Init(int32_t ownerValue, int32_t capacity);
    // Reads the samples from the iterator (which advances) and computes the
    // spectrum into the first n / 2 outputs. False, output unchanged, without
    // arrays, for more samples than the capacity, for a sample count that is
    // not a power of two (logged once per transform), or for a sample width
    // other than 1 or 2. No sample data gives a zero-length spectrum.
    bool Compute(FFTSampleIter& iterator, bool realOnly);

    int32_t GetOwnerValue() const { return m_ownerValue; }
    int32_t GetSampleCount() const { return m_sampleCount; }
    int32_t GetCapacity() const { return m_capacity; }
    const float* GetOutput() const { return m_output; }

private:
    void Release();
    void Transform(uint32_t n);

    int32_t m_ownerValue;
    int32_t m_sampleCount;
    int32_t m_capacity;
    float* m_output;
    float* m_real;
    float* m_imaginary;
    bool m_sizeWarned;
};

} // namespace EngineCore
} // namespace Orrery
