/*
 * Checks a square inverse transform: the sizes it takes, the output it gives and how Normalize
 * maps the real parts to 0..1 in place. Calls follow the order the class needs: Init, SetInput,
 * Compute, then Normalize. Expected values are worked out by hand or, where it is installed,
 * computed by numpy.
 */
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "NumpyOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Orrery::EngineCore;
typedef IFFTransform::Complex Complex;

TEST(IFFTransformTest, InitAcceptsPowersOfTwoOnly)
{
    IFFTransform ifft;
    EXPECT_EQ(ifft.GetSize(), -1);
    EXPECT_FALSE(ifft.Compute());
    EXPECT_FALSE(ifft.Normalize(1.0f));
    // 32768 is a power of two and is refused all the same, so the size has an upper limit too.
    for (int size : {100, 0, -4, 3, 32768})
        EXPECT_FALSE(ifft.Init(size)) << size;
    EXPECT_TRUE(ifft.Init(64));
    EXPECT_EQ(ifft.GetSize(), 64);
    EXPECT_FALSE(ifft.Compute()); // no input yet
    EXPECT_FALSE(ifft.SetInput(nullptr));
}

TEST(IFFTransformTest, ImpulseGivesCheckerboard)
{
    const int n = 8;
    std::vector<Complex> grid(n * n, Complex{0, 0});
    // A lone 1 at frequency (0, 0) is a constant 1 before the sign flip, so (0, 0) gives -1 and
    // (1, 0) gives 1.
    grid[0].re = 1.0f;
    IFFTransform ifft;
    ASSERT_TRUE(ifft.Init(n));
    ASSERT_TRUE(ifft.SetInput(grid.data()));
    ASSERT_TRUE(ifft.Compute());
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            EXPECT_FLOAT_EQ(ifft.GetReal()[y * n + x], (x + y) % 2 ? 1.0f : -1.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(ifft.GetImaginary()[y * n + x], 0.0f);
        }
    }
}

TEST(IFFTransformTest, MatchesNumpyInverseTransform)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy not available";
    const int n = 16;
    std::mt19937 engine(31);
    std::vector<Complex> grid(n * n);
    std::vector<double> input;
    for (Complex& c : grid)
    {
        c.re = std::uniform_real_distribution<float>(-1, 1)(engine);
        c.im = std::uniform_real_distribution<float>(-1, 1)(engine);
        // Real and imaginary parts alternate, as the script's a[0::2] and a[1::2] expect.
        input.push_back(c.re);
        input.push_back(c.im);
    }
    // Unscaled positive-exponent transform; the real part negated where x + y
    // is even.
    const std::vector<double> expected = NumpyOracle::Run(
        "n = 16; g = (a[0::2] + 1j * a[1::2]).reshape(n, n); o = np.fft.ifft2(g) * n * n; "
        "y, x = np.indices((n, n)); s = np.where((x + y) % 2 == 0, -1, 1); "
        "print(*np.column_stack(((o.real * s).ravel(), o.imag.ravel())).ravel())",
        input);
    // Without this check a failed run would let the loop below index past the vector.
    ASSERT_EQ(expected.size(), static_cast<size_t>(2 * n * n));
    IFFTransform ifft;
    ASSERT_TRUE(ifft.Init(n));
    ASSERT_TRUE(ifft.SetInput(grid.data()));
    ASSERT_TRUE(ifft.Compute());
    for (int i = 0; i < n * n; ++i)
    {
        ASSERT_NEAR(ifft.GetReal()[i], expected[2 * i], 1e-3) << i;
        ASSERT_NEAR(ifft.GetImaginary()[i], expected[2 * i + 1], 1e-3) << i;
    }
}

TEST(IFFTransformTest, NormalizeKeepsLargestPeak)
{
    const int n = 8;
    // 2 at (u = n / 4, v = 0): real parts 2 cos(pi x / 2), signs flipped on the checkerboard.
    std::vector<Complex> wave(n * n, Complex{0, 0});
    wave[n / 4].re = 2.0f;
    IFFTransform ifft;
    ASSERT_TRUE(ifft.Init(n));
    ASSERT_TRUE(ifft.SetInput(wave.data()));
    ASSERT_TRUE(ifft.Compute());
    ASSERT_FLOAT_EQ(ifft.GetReal()[0], -2.0f);
    ASSERT_NEAR(ifft.GetReal()[1], 0.0f, 1e-6f);
    ASSERT_FLOAT_EQ(ifft.GetReal()[2], 2.0f);
    // A range of 0 means the largest peak so far, here 2, so a value v becomes (v + 2) / 4: -2
    // gives 0, 0 gives 0.5 and 2 gives 1.
    ASSERT_TRUE(ifft.Normalize(0.0f));
    EXPECT_NEAR(ifft.GetPeak(), 2.0f, 1e-6f);
    EXPECT_NEAR(ifft.GetReal()[0], 0.0f, 1e-6f);
    EXPECT_NEAR(ifft.GetReal()[1], 0.5f, 1e-6f);
    EXPECT_NEAR(ifft.GetReal()[2], 1.0f, 1e-6f);

    // A later, quieter frame keeps the larger peak.
    std::vector<Complex> impulse(n * n, Complex{0, 0});
    impulse[0].re = 1.0f;
    ASSERT_TRUE(ifft.SetInput(impulse.data()));
    ASSERT_TRUE(ifft.Compute());
    ASSERT_TRUE(ifft.Normalize(0.0f));
    EXPECT_NEAR(ifft.GetPeak(), 2.0f, 1e-6f);
    EXPECT_NEAR(ifft.GetReal()[1], 0.75f, 1e-6f);
    EXPECT_NEAR(ifft.GetReal()[0], 0.25f, 1e-6f);
    // An explicit range, with clamping.
    ASSERT_TRUE(ifft.Compute());
    // Compute had to run again because Normalize replaced the raw -1 and 1. With a range of 0.5
    // they map to -0.5 and 1.5, which are clamped to 0 and 1.
    ASSERT_TRUE(ifft.Normalize(0.5f));
    EXPECT_EQ(ifft.GetReal()[0], 0.0f);
    EXPECT_EQ(ifft.GetReal()[1], 1.0f);
}
