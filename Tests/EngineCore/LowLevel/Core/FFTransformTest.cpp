/*
 * Checks FFTransform against numpy's FFT and against small signals whose spectrum can be worked
 * out by hand. The helpers turn samples into raw bytes and wrap them in an FFTSampleIter; Compute
 * then pulls samples through that iterator, moving its position, and leaves n / 2 values in
 * GetOutput. Its second argument selects real parts (true) or magnitudes (false), which are scaled
 * differently. Init must succeed before Compute, and it sets the largest sample count accepted.
 */
#include "EngineCore/LowLevel/Core/FFTSampleIter.h"
#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "LogCapture.h"
#include "NumpyOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// Writes the low byte first, so -2 becomes FE FF. Bits above the sixteenth are dropped.
std::vector<uint8_t> Pcm16(const std::vector<int>& samples)
{
    std::vector<uint8_t> bytes;
    for (int s : samples)
    {
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

// The iterator only points into bytes, so the vector must outlive it and must not be resized
// meanwhile.
FFTSampleIter Iterator(const std::vector<uint8_t>& bytes, int width, bool stereo, int channel = 0)
{
    FFTSampleIter it;
    it.data = bytes.data();
    it.byteSize = static_cast<int32_t>(bytes.size());
    it.bytesPerSample = width;
    it.stereo = stereo ? 1 : 0;
    it.channel = channel;
    return it;
}

} // namespace

TEST(FFTransformTest, SampleIteratorReadsSignedSamples)
{
    const std::vector<uint8_t> bytes = {0x34, 0x12, 0xFE, 0xFF, 0x80, 0x7F};
    FFTSampleIter it = Iterator(bytes, 2, false);
    EXPECT_EQ(it.GetSample(), 0x1234);
    // The channel shifts the read by one sample even with stereo off: here to bytes 2 and 3, FE
    // FF.
    it.channel = 1;
    EXPECT_EQ(it.GetSample(), -2);
    it.bytesPerSample = 1;
    EXPECT_EQ(it.GetSample(), 0x12);
    it.channel = 0;
    // Position counts bytes, not samples: byte 2 is 0xFE, which is -2 as a signed 8-bit value.
    it.position = 2;
    EXPECT_EQ(it.GetSample(), -2);
    // Past the end, without data, or with another width: -1.
    it.position = 5;
    // Position 5 plus one 8-bit channel gives byte 6, the first one past the six bytes.
    it.channel = 1;
    EXPECT_EQ(it.GetSample(), -1);
    it.bytesPerSample = 3;
    it.position = 0;
    EXPECT_EQ(it.GetSample(), -1);
    it.bytesPerSample = 2;
    it.data = nullptr;
    EXPECT_EQ(it.GetSample(), -1);
}

TEST(FFTransformTest, SpectrumMatchesNumpy)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy not available";
    std::mt19937 engine(30);
    for (int n : {2, 8, 256, 16384})
    {
        SCOPED_TRACE(n);
        std::vector<int> samples(n);
        std::vector<double> input(n);
        for (int i = 0; i < n; ++i)
            input[i] = samples[i] = std::uniform_int_distribution<int>(-32768, 32767)(engine);
        std::vector<uint8_t> bytes = Pcm16(samples);
        // 2 Re X / n, then |X| / n doubled above k = 0, for k < n / 2.
        const std::vector<double> expected = NumpyOracle::Run(
            "h = len(a) // 2; x = np.fft.fft(a)[:h] / len(a); m = np.abs(x); m[1:] *= 2; "
            "print(*(2 * x.real)); print(*m)",
            input);
        // Guards the two pointers below: for n = 8, values 0 to 3 are real parts and 4 to 7
        // magnitudes.
        ASSERT_EQ(expected.size(), static_cast<size_t>(n));
        const double* real = expected.data();
        const double* magnitude = expected.data() + n / 2;

        FFTransform fft;
        ASSERT_TRUE(fft.Init(7, 16384));
        FFTSampleIter it = Iterator(bytes, 2, false);
        ASSERT_TRUE(fft.Compute(it, true));
        EXPECT_EQ(fft.GetSampleCount(), n);
        EXPECT_EQ(it.position, 2 * n);
        for (int k = 0; k < n / 2; ++k)
            ASSERT_NEAR(fft.GetOutput()[k], real[k], 0.05 + 1e-4 * std::fabs(real[k])) << k;
        // Compute left the old iterator at the end of the data, so the second run needs a fresh
        // one.
        it = Iterator(bytes, 2, false);
        ASSERT_TRUE(fft.Compute(it, false));
        // The relative tolerance is wider than for real parts: a magnitude of 1000 may be off by
        // 3.05, a real part of 1000 by 0.15.
        for (int k = 0; k < n / 2; ++k)
            ASSERT_NEAR(fft.GetOutput()[k], magnitude[k], 0.05 + 3e-3 * magnitude[k]) << k;
    }
}

TEST(FFTransformTest, ConstantSignalAndStereoChannel)
{
    // Stereo 8-bit frames: left -40, right alternating 20 / 0.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64; ++i)
    {
        bytes.push_back(static_cast<uint8_t>(-40));
        bytes.push_back(static_cast<uint8_t>(i % 2 ? 0 : 20));
    }
    FFTransform fft;
    ASSERT_TRUE(fft.Init(0, 2048));
    FFTSampleIter left = Iterator(bytes, 1, true);
    ASSERT_TRUE(fft.Compute(left, false));
    EXPECT_EQ(fft.GetSampleCount(), 64);
    // The magnitude drops the sign of the mean -40, and bin 0 is not doubled.
    EXPECT_NEAR(fft.GetOutput()[0], 40.0f, 40.0f * 3e-3f);
    for (int k = 1; k < 32; ++k)
        EXPECT_NEAR(fft.GetOutput()[k], 0.0f, 1e-3f) << k;
    // Right channel: mean 10 plus a component at the highest frequency, which
    // lies beyond the n / 2 outputs.
    FFTSampleIter right = Iterator(bytes, 1, true, 1);
    ASSERT_TRUE(fft.Compute(right, true));
    // Real output is 2 Re X / n, so bin 0 holds twice the mean of 10.
    EXPECT_NEAR(fft.GetOutput()[0], 20.0f, 1e-4f);
}

TEST(FFTransformTest, RefusesWhatItCannotCompute)
{
    FFTransform fft;
    std::vector<uint8_t> bytes = Pcm16(std::vector<int>(128, 100));
    FFTSampleIter it = Iterator(bytes, 2, false);
    EXPECT_FALSE(fft.Compute(it, true)); // not initialised
    EXPECT_FALSE(fft.Init(0, 0));
    ASSERT_TRUE(fft.Init(0, 64));
    EXPECT_FALSE(fft.Compute(it, true)); // 128 samples > capacity 64
    EXPECT_EQ(fft.GetOutput()[0], 0.0f);
    EXPECT_EQ(it.position, 0);
    // At four bytes each, the 256 bytes make 64 samples, which fits the capacity, so the width
    // alone causes the refusal.
    it.bytesPerSample = 4;
    EXPECT_FALSE(fft.Compute(it, true));

    // No sample data: a zero-length spectrum.
    FFTSampleIter none;
    EXPECT_TRUE(fft.Compute(none, true));
    EXPECT_EQ(fft.GetSampleCount(), 0);
}

// A sample count that is not a power of two was transformed anyway, the
// butterflies indexing out of step.
TEST(FFTransformTest, NonPowerOfTwoCountIsRefusedAndLoggedOnce)
{
    LogCapture::Install();
    FFTransform fft;
    ASSERT_TRUE(fft.Init(0, 2048));
    // 100 samples fit the capacity of 2048, leaving the count itself as the only reason to refuse.
    std::vector<uint8_t> bytes = Pcm16(std::vector<int>(100, 5));
    for (int frame = 0; frame < 3; ++frame)
    {
        FFTSampleIter it = Iterator(bytes, 2, false);
        EXPECT_FALSE(fft.Compute(it, false));
    }
    LogCapture::Uninstall();
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(fft.GetSampleCount(), 0);
}
