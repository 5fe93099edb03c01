/*
 * Checks the scene's ocean from creation to destruction: the grid sizes it accepts, its spectrum
 * and transform against numpy, the vertex grid shared with the updater thread, the reflector, the
 * setters, the height queries and the saved section. A typical test creates an ocean, places the
 * camera and steps it through Frame, which waits for the queued grid so that the vertices can be
 * read while no job is writing them. Tests about the queue itself call UpdateOcean directly,
 * because waiting would hide the pending state they look at. Tests that need normals or the normal
 * map turn programs on first, since the fixed-function mesh has neither.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "BinaryWriter.h"
#include "NumpyOracle.h"
#include "OceanFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Orrery::EngineCore;

namespace {

// The ASSERT macros of gtest return only from the function they stand in. A failure inside
// LoadBytes or Frame is therefore recorded as fatal, but the calling test runs on.
class SceneOceanTest : public OceanFixture::Test
{
protected:
    // Makes a readable File without touching the disk: opening it for saving provides a buffer,
    // which is emptied and then filled with the given bytes. An empty string leaves a file with no
    // section at all, the failing input of the round-trip test.
    static void LoadBytes(File& file, const std::string& bytes)
    {
        ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    // One frame's step, then the grid it queued.
    void Frame(float dt)
    {
        m_scene->UpdateOcean(dt);
        ASSERT_TRUE(WaitForGrid());
    }
    // Compares exactly, so even a faint remaining wave counts as not flat.
    bool AllHeightsZero() const
    {
        for (uint32_t v = 0; v < Vertices()->vertexCount; ++v)
        {
            if (Position(v).y != 0.0f)
                return false;
        }
        return true;
    }
};

// The section as the table lays it out, up to the fields of version.
std::string OceanSection(uint8_t exists, uint16_t gridSize, const std::string& foam, uint8_t version)
{
    // The payload is written inside the lambda and wrapped by Section. The same bytes serve as
    // input for LoadOcean and as the expected output of SaveOcean, so a change of field order here
    // has to match both.
    BinaryWriter w;
    w.Section([&](BinaryWriter& s) {
        s.U8(exists);
        s.F32(1.0f), s.F32(3.0f), s.F32(-2.0f);
        // Copied as the two bytes lie in memory, so the section takes the byte order of the host.
        s.bytes.append(reinterpret_cast<const char*>(&gridSize), 2);
        // The round-trip test reads some of these back: 0.5 as the unit size, 8 as the tiling and
        // 0.8 as the y of the wind direction.
        for (float v : {0.5f, 1.5f, 8.0f, 0.3f, 0.6f, 0.8f})
            s.F32(v);
        s.U32(0x11223344u), s.U32(0x55667788u);
        for (float v : {0.02f, 0.2f, 0.3f, 500.0f, 0.07f, 0.4f, 5.0f, 0.2f})
            s.F32(v);
        s.Str(foam);
        // A field exists only from its version on. Version 32 ends after the foam name, 33 adds
        // the reflector bias, 36 the depth attenuation factor and 40 the flags.
        if (version >= 33)
            s.F32(0.75f);
        if (version >= 36)
            s.F32(4.0f);
        // The length is passed explicitly because the second byte is zero and would otherwise end
        // the string after one byte.
        if (version >= 40)
            s.bytes.append("\x01\x00", 2);
    });
    return w.bytes;
}

TEST_F(SceneOceanTest, GridSizeDecidesCreationAndTheMeshLayout)
{
    // Two triangles per cell give (N - 1) * (N - 1) * 6 indices: 63 * 63 * 6 = 23814 for 64 and
    // 511 * 511 * 6 = 1566726 for 512. The 4096 vertices of the first fit 16-bit indices, the
    // 262144 of the second need 32 bits. 0 and 100 are refused because they are not powers of two.
    struct Case
    {
        uint16_t n;
        bool programs;
        bool created;
        uint32_t indexCount;
        uint8_t indexSize;
    } cases[] = {
        {0, false, false, 0, 0},      {100, false, false, 0, 0},    {64, false, true, 23814, 2},
        {64, true, true, 23814, 2},   {512, false, true, 1566726, 4},
        // Beyond the allocator's 32-bit blocks: refused before anything is made.
        {16384, false, false, 0, 0},  {32768, true, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SetPrograms(c.programs);
        // Taken after SetPrograms, so that the comparison covers CreateOcean alone: a refused size
        // must leave no allocation behind.
        const uint32_t before = Memory::GetAllocationCount();
        EXPECT_EQ(m_scene->CreateOcean(c.n, 1.0f, 4.0f), c.created) << c.n;
        ASSERT_EQ(m_scene->HasOcean(), c.created) << c.n;
        if (!c.created)
        {
            EXPECT_EQ(Memory::GetAllocationCount(), before) << c.n;
            continue;
        }
        EXPECT_EQ(Vertices()->vertexCount, uint32_t(c.n) * c.n);
        EXPECT_EQ(Vertices()->format, c.programs ? 1 : 6);
        EXPECT_EQ(Indices()->indexCount, c.indexCount);
        EXPECT_EQ(Indices()->indexSize, c.indexSize);
        EXPECT_EQ(m_scene->GetOcean().normalMapPixels != nullptr, c.programs);
        // The outer ring lies at +-(20000 - q) units, the first triangle is (0, 1, N + 1).
        const float q = (c.n - 1) * 0.25f;
        // For N = 64, q is 63 * 0.25 = 15.75, which puts the first vertex at x = -19984.25 and the
        // last at z = 19984.25.
        EXPECT_EQ(Position(0).x, -(20000.0f - q));
        EXPECT_EQ(Position(uint32_t(c.n) * c.n - 1).z, 20000.0f - q);
        EXPECT_EQ(Indices()->IndexAt(1), 1u);
        EXPECT_EQ(Indices()->IndexAt(2), uint32_t(c.n) + 1);
        // Each case has to start without an ocean, or HasOcean would still answer for the previous
        // one.
        m_scene->DestroyOcean(false);
    }
}

TEST_F(SceneOceanTest, SpectrumFollowsThePhillipsLawWithGaussianAmplitudes)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    const uint16_t n = 64;
    const float tiling = 16.0f;
    ASSERT_TRUE(m_scene->CreateOcean(n, 1.0f, tiling));
    // The grid's middle cell stands for k = 0, here 32 * 64 + 32 = 2080, so row and column indices
    // are shifted by n / 2 to get the wave vector.
    const SceneOcean& o = m_scene->GetOcean();
    // k = 0 is shorter than 0.1: no wave.
    EXPECT_EQ(o.h0[(n / 2) * n + n / 2].re, 0.0f);
    EXPECT_EQ(o.h0[(n / 2) * n + n / 2].im, 0.0f);
    // The script computes the expected power per cell on its own and ignores the input value. With
    // a wind of length 1, L is 1 / 9.81. ks replaces k by 1 where k is below 0.1, only to avoid
    // dividing by zero, since P is forced to 0 there. One step is k0 = 2 * pi / 16, about 0.39, so
    // the middle cell is the only one under that limit.
    const std::vector<double> p = NumpyOracle::Run(
        "n = 64; k0 = 2 * np.pi / 16.0; w = np.array([0.70710677, 0.70710677]); "
        "i, j = np.meshgrid(np.arange(n), np.arange(n), indexing='ij'); "
        "kx = k0 * (i - n // 2); kz = k0 * (j - n // 2); k = np.hypot(kx, kz); "
        "L = (w @ w) / 9.81; ks = np.where(k < 0.1, 1.0, k); "
        "c = -(kx * w[0] + kz * w[1]) / (ks * np.hypot(*w)); "
        "P = np.where(k < 0.1, 0.0, c ** 2 * np.exp(-1 / (ks * L) ** 2) / ks ** 4); "
        "print(' '.join(repr(v) for v in P.ravel()))",
        {0.0});
    ASSERT_EQ(p.size(), size_t(n) * n);
    // Normalised by their amplitude, the parts are standard normal draws.
    double sum = 0, squares = 0;
    size_t count = 0;
    for (size_t cell = 0; cell < p.size(); ++cell)
    {
        // Besides the middle cell this catches waves running exactly across the wind, where kx =
        // -kz makes the cosine c zero. They fall through to the next check, which skips them
        // before the division by a.
        if (p[cell] == 0.0)
        {
            EXPECT_EQ(o.h0[cell].re, 0.0f) << cell;
            EXPECT_EQ(o.h0[cell].im, 0.0f) << cell;
        }
        // Amplitudes far below float's precision are left out of the statistics.
        if (p[cell] < 1e-12)
            continue;
        // The power is shared equally by the real and the imaginary part, so each has a variance
        // of P / 2. Dividing by its root leaves the bare Gaussian draw.
        const double a = std::sqrt(p[cell] * 0.5);
        for (double part : {o.h0[cell].re / a, o.h0[cell].im / a})
        {
            sum += part;
            squares += part * part;
            ++count;
        }
        // The casts to int come before the subtraction because cell is unsigned: for row 0, 0 - 32
        // would otherwise wrap to a huge number. The expected frequency is the deep-water
        // relation, the root of g * k.
        const double k = std::hypot(2 * M_PI / tiling * (int(cell / n) - n / 2),
                                    2 * M_PI / tiling * (int(cell % n) - n / 2));
        EXPECT_NEAR(o.omega[cell], std::sqrt(9.81 * k), 1e-3);
    }
    // The tolerances below rest on the number of draws. With 2000 of them the standard error is
    // about 0.022 for the mean and 0.032 for the mean square, so 0.05 and 0.08 leave a little over
    // two of each.
    ASSERT_GT(count, 2000u);
    EXPECT_NEAR(sum / count, 0.0, 0.05);
    EXPECT_NEAR(squares / count, 1.0, 0.08);
}

TEST_F(SceneOceanTest, HeightsAreTheSignFlippedInverseTransformNormalisedByItsPeak)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    const uint16_t n = 32;
    ASSERT_TRUE(m_scene->CreateOcean(n, 1.0f, 8.0f));
    const SceneOcean& o = m_scene->GetOcean();
    // All real parts go first, then all imaginary ones, as the script splits its array a at n * n.
    std::vector<double> input;
    for (size_t cell = 0; cell < size_t(n) * n; ++cell)
        input.push_back(o.ht[cell].re);
    for (size_t cell = 0; cell < size_t(n) * n; ++cell)
        input.push_back(o.ht[cell].im);
    // numpy's inverse transform divides by n * n, which the script multiplies back to get the
    // plain sum. The checkerboard sign makes up for the spectrum having k = 0 in the middle rather
    // than at index 0, with the even cells negated.
    const std::vector<double> raw = NumpyOracle::Run(
        "n = 32; h = (a[:n*n] + 1j * a[n*n:]).reshape(n, n); "
        "r = np.real(np.fft.ifft2(h)) * n * n; i, j = np.indices((n, n)); "
        "r = np.where((i + j) % 2 == 0, -r, r); print(' '.join(repr(v) for v in r.ravel()))",
        input);
    ASSERT_EQ(raw.size(), size_t(n) * n);
    double peak = 0;
    for (double v : raw)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(o.heightFFT->GetPeak(), peak, 1e-4 * peak);
    // Maps -m..m to 0..1, so a raw height of 0 becomes 0.5. The small addition keeps the divisor
    // above zero even for a transform that is zero everywhere.
    const double m = peak + 1e-6;
    const float* heights = o.heightFFT->GetReal();
    for (size_t cell = 0; cell < raw.size(); ++cell)
        EXPECT_NEAR(heights[cell], (raw[cell] + m) / (2 * m), 1e-4) << cell;
}

TEST_F(SceneOceanTest, FailedAllocationRollsTheOceanBack)
{
    SetPrograms(true);
    // The factories' lists grow once with the first ocean.
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 4.0f));
    m_scene->DestroyOcean(false);
    // Counted after one full creation and destruction, so that the growth of those lists is not
    // taken for a leak.
    const uint32_t before = Memory::GetAllocationCount();
    int failures = 0;
    // Each round lets one more allocation through before one fails, so the failure visits every
    // step of the creation in turn until a round succeeds. The limit of 1000 only keeps a creation
    // that never succeeds from looping for ever; the HasOcean check after the loop reports that.
    for (int successes = 0; successes < 1000; ++successes)
    {
        Memory::FailAllocationsAfter(successes, 1);
        const bool created = m_scene->CreateOcean(16, 1.0f, 4.0f);
        // Switched off before the checks, so that CreateOcean is the only code that runs with a
        // failure armed.
        Memory::FailAllocationsAfter(-1);
        if (created)
            break;
        ++failures;
        EXPECT_FALSE(m_scene->HasOcean()) << successes;
        EXPECT_EQ(m_scene->GetOcean().h0, nullptr) << successes;
        EXPECT_EQ(Memory::GetAllocationCount(), before) << successes;
    }
    // Guards against an empty pass: if no failure were injected, the first round would succeed and
    // nothing would have been rolled back.
    EXPECT_GT(failures, 10);
    ASSERT_TRUE(m_scene->HasOcean());
    m_scene->DestroyOcean(false);
    EXPECT_EQ(Memory::GetAllocationCount(), before);
}

// A stopped (here paused) updater never starts the queued job: DestroyOcean
// waited on its flag for ever.
TEST_F(SceneOceanTest, DestroyWithTheUpdaterPausedTakesBackTheQueuedJob)
{
    ASSERT_TRUE(m_scene->CreateOcean(32, 1.0f, 4.0f));
    // Paused before the update, so the job is certain to be still in the queue when its flag and
    // the job count are read.
    ASSERT_TRUE(PauseUpdater());
    m_scene->UpdateOcean(0.1f);
    ASSERT_TRUE(m_scene->IsOceanGridJobPending());
    EXPECT_EQ(Updater()->GetJobCount(), 1u);
    m_scene->DestroyOcean(false);
    EXPECT_FALSE(m_scene->IsOceanGridJobPending());
    EXPECT_EQ(Updater()->GetJobCount(), 0u);
    EXPECT_FALSE(m_scene->HasOcean());
}

TEST_F(SceneOceanTest, DestroyWithAJobPendingReturnsOnceItIsDoneOrTakenBack)
{
    SetPrograms(true);
    // The updater runs here, so DestroyOcean may meet the job while it is queued, being evaluated
    // or already finished. Repeating the race gives several of these a chance, and the outcome has
    // to be the same for each.
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE(m_scene->CreateOcean(128, 1.0f, 4.0f));
        m_scene->UpdateOcean(0.1f);
        m_scene->DestroyOcean(false);
        EXPECT_FALSE(m_scene->IsOceanGridJobPending());
        EXPECT_FALSE(Updater()->IsEvaluating(m_scene));
        EXPECT_EQ(Updater()->GetJobCount(), 0u);
    }
}

TEST_F(SceneOceanTest, CentreFollowsTheCameraInSteps)
{
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 4.0f));
    m_scene->SetOceanWavesMeanHeight(7.0f);
    // The expected centre is c - fmod(c, 2 * unit). For z = -3.2 and unit 1, fmod gives -1.2 and
    // the centre is -2, rounded towards zero rather than down. For unit 2 the step is 4, so 9
    // becomes 8 and 3 becomes 0.
    struct Case
    {
        float x, z, unit, cx, cz;
    } cases[] = {
        {1.5f, -3.2f, 1.0f, 0.0f, -2.0f}, // fmod keeps the sign
        {9.0f, 3.0f, 2.0f, 8.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        // Creates over the existing ocean to change the unit size. The mean height set once above
        // must survive this, as it is the y of each expected centre.
        ASSERT_TRUE(m_scene->CreateOcean(16, c.unit, 4.0f));
        PlaceCamera(c.x, 10.0f, c.z);
        Frame(0.1f);
        EXPECT_EQ(m_scene->GetOcean().center, Vector3(c.cx, 7.0f, c.cz)) << c.x;
    }
}

// Offsets were made non-negative by adding N in a loop after a cast: far
// and non-finite cameras overflowed the cast or looped for ages.
TEST_F(SceneOceanTest, FarOrNonFiniteCamerasGiveFiniteHeights)
{
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 4.0f));
    // 3e9 is already beyond the largest 32-bit int, 2147483647. The camera's z takes the opposite
    // sign, so each round tries both directions.
    for (float x : {3.0e9f, -1.0e30f, INFINITY, NAN})
    {
        PlaceCamera(x, 1.0f, -x);
        Frame(0.1f);
        for (uint32_t v = 0; v < Vertices()->vertexCount; ++v)
            ASSERT_TRUE(std::isfinite(Position(v).y)) << x;
    }
}

TEST_F(SceneOceanTest, HeightsMoveWithTimeAndFadeToTheEdge)
{
    SetPrograms(true);
    ASSERT_TRUE(m_scene->CreateOcean(32, 1.0f, 8.0f));
    PlaceCamera(0.0f, 1.0f, 0.0f);
    Frame(0.5f);
    Frame(0.5f);
    // Vertices are stored row after row, so row 16, column 16 is the grid's centre, right under
    // the camera, where the distance fade does not flatten the wave.
    const uint32_t n = 32, middle = 16 * n + 16;
    const float first = Position(middle).y;
    Frame(0.5f);
    EXPECT_NE(Position(middle).y, first);
    // The ring is far beyond the fade distance: flat.
    EXPECT_EQ(Position(0).y, 0.0f);
    EXPECT_LE(std::fabs(Position(middle).y), 1.0f); // amplitude 2 times at most 0.5
    // Inner normals point up out of the surface; border ones stay as made.
    const Vector3 normal = Attribute(middle, Vertices()->normalOffset);
    EXPECT_GT(normal.y, 0.5f);
    // Vertex 1 lies in row 0 and so belongs to the border.
    EXPECT_EQ(Attribute(1, Vertices()->normalOffset), Vector3(0.0f, 1.0f, 0.0f));
}

TEST_F(SceneOceanTest, FixedFunctionColoursUseTheFogColourInTheDeviceByteOrder)
{
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 8.0f));
    // The alpha of 0x40 must not show up in the vertices: theirs comes from the distance term,
    // which the tiny maximum distance below drives to 255.
    m_scene->SetOceanUnderwaterFogColor(0x10203040u);
    m_scene->SetOceanSurfaceColorMaxDistance(1e-3f); // distance term saturates: alpha 255
    PlaceCamera(0.0f, 1.0f, 0.0f);
    for (bool swap : {false, true})
    {
        m_kernel->GetGFXDevice()->OverrideSkinningCapabilities(false, false, swap);
        Frame(0.1f);
        Frame(0.1f);
        // Reads the raw bytes of the vertex in row 8, column 8, since comparing a packed integer
        // would hide the byte order. Without the swap they are 10 20 30 FF, with it the first and
        // third change places.
        const uint8_t* bytes = Vertices()->memory + (8 * 16 + 8) * Vertices()->stride + Vertices()->colorOffset;
        const uint8_t expected[4] = {uint8_t(swap ? 0x30 : 0x10), 0x20, uint8_t(swap ? 0x10 : 0x30), 0xFF};
        EXPECT_EQ(0, std::memcmp(bytes, expected, 4)) << swap;
    }
}

TEST_F(SceneOceanTest, AmplitudeZeroFlattensAtOnceAndStaysFlat)
{
    SetPrograms(true);
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 8.0f));
    PlaceCamera(0.0f, 1.0f, 0.0f);
    Frame(0.3f);
    Frame(0.3f);
    // Makes sure there are waves to flatten, as the checks after the setter would otherwise hold
    // for a grid that never moved.
    ASSERT_FALSE(AllHeightsZero());
    m_scene->SetOceanWavesAmplitude(0.0f);
    // No frame lies between the setter and this check, so the setter itself has to reset the
    // heights and the normals. The two frames further down show that no later grid brings the
    // waves back.
    EXPECT_TRUE(AllHeightsZero());
    EXPECT_EQ(Attribute(8 * 16 + 8, Vertices()->normalOffset), Vector3(0.0f, 1.0f, 0.0f));
    Frame(0.3f);
    Frame(0.3f);
    EXPECT_TRUE(AllHeightsZero());
}

TEST_F(SceneOceanTest, FrequencyZeroStopsTimeAndQueuesNothing)
{
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 8.0f));
    m_scene->SetOceanWavesFrequency(0.0f);
    const float time = m_scene->GetOcean().time;
    for (int i = 0; i < 3; ++i)
    {
        // Called directly rather than through Frame, whose wait would let a wrongly queued job
        // finish unnoticed before the flag is read.
        m_scene->UpdateOcean(0.5f);
        EXPECT_FALSE(m_scene->IsOceanGridJobPending());
    }
    EXPECT_EQ(m_scene->GetOcean().time, time);
    EXPECT_TRUE(AllHeightsZero());
}

TEST_F(SceneOceanTest, ReflectorFollowsTheSurfaceAndTurnsForACameraBelow)
{
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 8.0f));
    m_scene->SetOceanWavesMeanHeight(2.0f);
    m_scene->SetOceanReflectorBias(0.5f);
    m_scene->SetOceanReflectedObjectsMaxSurfaceDistance(40.0f);
    static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera))->SetFarDistance(321.0f);
    Object* reflector = m_scene->GetOcean().reflector;
    // The reference is held across both rounds, which works because the reflector object stays the
    // same while the ocean is not created anew.
    const auto& attributes = *static_cast<ObjectReflectorAttributes*>(reflector->GetAttributes(Object::kTypeReflector));
    // The mean height is 2, so 5 is above the surface and -1 below it.
    for (float y : {5.0f, -1.0f})
    {
        PlaceCamera(4.0f, y, 0.0f);
        // The reflector takes the centre of the frame before.
        Frame(0.1f);
        Frame(0.1f);
        Quaternion expected;
        // The reflector is pitched by a quarter turn, one way for a camera above and the other way
        // below. Between the two only the sign of x differs, w is about 0.707 in both.
        Quaternion::SetEulerAngles(expected, y < 2.0f ? 1.5707964f : -1.5707964f, 0.0f, 0.0f);
        const Quaternion& q = reflector->GetTransform().GetRotation();
        EXPECT_NEAR(q.x, expected.x, 1e-6f) << y;
        EXPECT_NEAR(q.w, expected.w, 1e-6f) << y;
        // x = 4 is a whole multiple of the step of 2, so the centre equals the camera's x. The
        // height is the mean 2 plus the bias 0.5, and the bias keeps its sign when the camera goes
        // below.
        EXPECT_EQ(reflector->GetTransform().GetTranslation(), Vector3(4.0f, 2.5f, 0.0f));
        EXPECT_EQ(attributes.GetRefractionViewDistance(), 321.0f);
        EXPECT_EQ(attributes.GetReflectionClipOffset(), 40.0f);
    }
}

TEST_F(SceneOceanTest, RefractionMapFollowsProgramsDepthTexturesAndTheFramebufferFlag)
{
    // On creation a refraction map is made when programs are available, unless the framebuffer
    // flag and depth textures are both there to replace it. The flag alone is not enough, as the
    // last row shows.
    struct Case
    {
        bool programs, depthTextures, framebuffer, refractionMap;
    } cases[] = {
        {false, false, false, false}, {true, false, false, true}, {true, true, true, false}, {true, false, true, true},
    };
    for (const Case& c : cases)
    {
        SetPrograms(c.programs);
        m_kernel->GetGFXDevice()->OverrideDepthTextureCapability(c.depthTextures);
        // The old ocean goes first, so that the capabilities and the flag are in place before the
        // reflector and its maps are made.
        m_scene->DestroyOcean(false);
        m_scene->SetOceanUseFramebufferAsRefractionMap(c.framebuffer);
        ASSERT_TRUE(m_scene->CreateOcean(8, 1.0f, 4.0f));
        const auto& attributes = *static_cast<ObjectReflectorAttributes*>(
            m_scene->GetOcean().reflector->GetAttributes(Object::kTypeReflector));
        EXPECT_NE(attributes.GetReflectionRenderMap(), nullptr);
        EXPECT_EQ(attributes.GetRefractionRenderMap() != nullptr, c.refractionMap);
    }
    // Switching the flag gives the map back and takes it away.
    m_scene->SetOceanUseFramebufferAsRefractionMap(false);
    const auto& attributes = *static_cast<ObjectReflectorAttributes*>(
        m_scene->GetOcean().reflector->GetAttributes(Object::kTypeReflector));
    EXPECT_NE(attributes.GetRefractionRenderMap(), nullptr);
    EXPECT_EQ(m_scene->GetOcean().flags, 0);
    m_scene->SetOceanUseFramebufferAsRefractionMap(true);
    EXPECT_EQ(attributes.GetRefractionRenderMap(), nullptr);
    EXPECT_EQ(m_scene->GetOcean().flags, SceneOcean::kFlagFramebufferRefraction);
}

TEST_F(SceneOceanTest, DeviceWithoutProgramsRebuildsTheMeshInItsFormat)
{
    SetPrograms(true);
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 8.0f));
    SetPrograms(false);
    // The test does not create the ocean again: the update itself has to notice that programs are
    // gone, swap the mesh for the fixed-function format and drop the normal map.
    Frame(0.1f);
    EXPECT_EQ(Vertices()->format, 6);
    EXPECT_EQ(m_scene->GetOcean().normalMapPixels, nullptr);
}

TEST_F(SceneOceanTest, SettersClampAndReachTheReflector)
{
    m_scene->SetOceanSurfaceColor(0x11223300u); // no reflector yet: ignored
    // Ignored as well, the value stays at its default of 1000.
    m_scene->SetOceanSurfaceColorMaxDistance(5.0f);
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, 0xFFFFFF7Fu);
    EXPECT_EQ(m_scene->GetOcean().surfaceColorMaxDistance, 1000.0f);
    ASSERT_TRUE(m_scene->CreateOcean(8, 1.0f, 4.0f));
    const auto& attributes = *static_cast<ObjectReflectorAttributes*>(
        m_scene->GetOcean().reflector->GetAttributes(Object::kTypeReflector));
    m_scene->SetOceanSurfaceColor(0x112233AAu);
    // The factor is limited to 1 and replaces the colour's own alpha, so AA becomes FF. With 0.5
    // the alpha is 127.5 cut down to 127, which is 7F.
    m_scene->SetOceanSurfaceColorFactor(2.0f);
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, 0x112233FFu);
    m_scene->SetOceanSurfaceColorFactor(0.5f);
    EXPECT_EQ(attributes.GetReflectionBackgroundColor(), 0x1122337Fu);
    // The fog colour is made opaque whatever alpha is passed, here 00.
    m_scene->SetOceanUnderwaterFogColor(0x01020300u);
    EXPECT_EQ(attributes.GetRefractionFogColor(), 0x010203FFu);
    EXPECT_EQ(attributes.GetRefractionBackgroundColor(), 0x010203FFu);
    m_scene->SetOceanUnderwaterFogDensity(0.3f);
    EXPECT_EQ(attributes.GetRefractionFogDensity(), 0.3f);
    // Pairs of input and stored value: the range is 0 to 32, and NaN, which fails every ordered
    // comparison, has to end up as 0.
    const float factors[][2] = {{-1.0f, 0.0f}, {12.0f, 12.0f}, {40.0f, 32.0f}, {NAN, 0.0f}};
    for (const auto& f : factors)
    {
        m_scene->SetOceanDepthAttenuationFactor(f[0]);
        EXPECT_EQ(m_scene->GetOcean().depthAttenuationFactor, f[1]);
    }
}

TEST_F(SceneOceanTest, QueriesAddTheMeanHeightInsideAndStayOnTheGrid)
{
    const uint16_t n = 16;
    ASSERT_TRUE(m_scene->CreateOcean(n, 1.0f, 8.0f));
    m_scene->SetOceanWavesMeanHeight(3.0f);
    PlaceCamera(0.0f, 4.0f, 0.0f);
    Frame(0.5f);
    Frame(0.5f);
    const Vector3 c = m_scene->GetOcean().center;
    // Half the width of the grid, 16 cells of size 1. The vertex of row i stands for x = c.x - 8 +
    // i, so the last one is at c.x + 7 and the last cell has no vertex on its far side.
    const float h = 8.0f;
    // The edge itself is outside.
    EXPECT_EQ(m_scene->GetOceanHeight(c.x + h, c.z), 3.0f);
    EXPECT_EQ(m_scene->GetOceanNormal(c.x + h, c.z), Vector3(0.0f, 1.0f, 0.0f));
    // At a whole cell the query is the vertex itself, the mean height added.
    EXPECT_FLOAT_EQ(m_scene->GetOceanHeight(c.x - h + 5.0f, c.z - h + 7.0f), 3.0f + Position(5 * n + 7).y);
    // Halfway between two rows: their mean.
    EXPECT_FLOAT_EQ(m_scene->GetOceanHeight(c.x - h + 5.5f, c.z - h + 7.0f),
                    3.0f + 0.5f * (Position(5 * n + 7).y + Position(6 * n + 7).y));
    // The last row had its far neighbour one row past the vertices.
    EXPECT_FLOAT_EQ(m_scene->GetOceanHeight(c.x + h - 0.25f, c.z + h - 0.25f), 3.0f + Position(n * n - 1).y);
    // Fixed-function meshes have no normals to sample.
    EXPECT_EQ(m_scene->GetOceanNormal(c.x, c.z), Vector3(0.0f, 1.0f, 0.0f));
}

TEST_F(SceneOceanTest, SectionRoundTripsAndOlderVersionsKeepTheLaterFields)
{
    File file;
    // Version 42 is past the highest limit in OceanSection, so each optional field is present.
    LoadBytes(file, OceanSection(1, 16, "", 42));
    ASSERT_TRUE(m_scene->LoadOcean(file, 42));
    ASSERT_TRUE(m_scene->HasOcean());
    // Stays valid across DestroyOcean and the later loads, as it refers to the scene's own ocean
    // state. The checks further down still read through it.
    const SceneOcean& o = m_scene->GetOcean();
    EXPECT_EQ(o.gridSize, 16);
    EXPECT_EQ(o.unitSize, 0.5f);
    EXPECT_EQ(o.wavesTiling, 8.0f);
    EXPECT_EQ(o.windDirection.y, 0.8f);
    EXPECT_EQ(o.underwaterFogColor, 0x55667788u);
    EXPECT_EQ(o.fresnelBias, 0.2f);
    EXPECT_EQ(o.reflectorBias, 0.75f);
    EXPECT_EQ(o.depthAttenuationFactor, 4.0f);
    EXPECT_EQ(o.flags, 1);
    File saved;
    ASSERT_TRUE(saved.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(m_scene->SaveOcean(saved));
    // Compared byte for byte with the input, so this also covers the fields not read back one by
    // one above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.GetData()), saved.GetSize()),
              OceanSection(1, 16, "", 42));

    m_scene->DestroyOcean(false);
    m_scene->SetOceanReflectorBias(-1.0f);
    m_scene->SetOceanDepthAttenuationFactor(2.0f);
    File old;
    // The section says that no ocean exists, and version 32 is the last one without a reflector
    // bias. Loading succeeds, and the bias and factor just set, as well as the flags from the
    // first load, must stay as they are.
    LoadBytes(old, OceanSection(0, 16, "", 32));
    ASSERT_TRUE(m_scene->LoadOcean(old, 32));
    EXPECT_FALSE(m_scene->HasOcean());
    EXPECT_EQ(o.reflectorBias, -1.0f);
    EXPECT_EQ(o.depthAttenuationFactor, 2.0f);
    EXPECT_EQ(o.flags, 1);

    File empty;
    LoadBytes(empty, std::string());
    EXPECT_FALSE(m_scene->LoadOcean(empty, 42));
}

TEST_F(SceneOceanTest, FoamMapLoadsByNameWarnsWhenMissingAndIsListed)
{
    // The test holds its own reference until the Release below, so the pointer can still be
    // compared after the ocean has let go of the texture.
    auto* foam = static_cast<GFXTexture*>(m_factory->CreateResource(kResourceTypeTexture, String("Foam"), true));
    File file;
    LoadBytes(file, OceanSection(1, 8, "Foam", 42));
    ASSERT_TRUE(m_scene->LoadOcean(file, 42));
    EXPECT_EQ(m_scene->GetOcean().foamMap, foam);
    ResourceRefList list;
    EXPECT_TRUE(m_scene->CollectReferencedResources(Object::kTypeAll, kResourceTypeTexture, list, false, false, true));
    ASSERT_EQ(list.GetCount(), 1u);
    // Kept by a re-creation, gone with the ocean.
    EXPECT_TRUE(m_scene->CreateOcean(8, 1.0f, 4.0f));
    EXPECT_EQ(m_scene->GetOcean().foamMap, foam);
    m_scene->DestroyOcean(false);
    EXPECT_EQ(m_scene->GetOcean().foamMap, nullptr);
    foam->Release();

    // Texture searches give an empty texture for a missing file; a
    // stopping engine loads nothing.
    m_kernel->RequestStop();
    File missing;
    LoadBytes(missing, OceanSection(1, 8, "Nowhere", 42));
    // A foam map that cannot be had is only worth a warning: loading still succeeds and the rest
    // of the section takes effect.
    ASSERT_TRUE(m_scene->LoadOcean(missing, 42));
    EXPECT_TRUE(LoggedIn('W', 3, "Could not load ocean foam texture"));
    EXPECT_TRUE(m_scene->HasOcean());
    EXPECT_EQ(m_scene->GetOcean().unitSize, 0.5f);
    // The name is written back, not dropped.
    File saved;
    ASSERT_TRUE(saved.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(m_scene->SaveOcean(saved));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.GetData()), saved.GetSize()),
              OceanSection(1, 8, "Nowhere", 42));
    // Until a map is chosen at run time: emptying the slot drops the name.
    m_scene->SetOceanFoamMap(nullptr);
    File cleared;
    ASSERT_TRUE(cleared.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(m_scene->SaveOcean(cleared));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cleared.GetData()), cleared.GetSize()),
              OceanSection(1, 8, "", 42));
}

// Main thread and updater over many frames; run under TSAN=1 for the
// hand-over of the grid.
TEST_F(SceneOceanTest, ManyFramesHandTheGridOverCleanly)
{
    SetPrograms(true);
    ASSERT_TRUE(m_scene->CreateOcean(32, 1.0f, 8.0f));
    uint32_t finished = 0;
    for (int frame = 0; frame < 300; ++frame)
    {
        // Moves the camera by 0.1 a frame, so the centre jumps a step about every 20 frames while
        // grids are being made.
        PlaceCamera(0.1f * frame, 2.0f, -0.05f * frame);
        // Read before the update, which may queue the next job and set the flag again.
        const bool pending = m_scene->IsOceanGridJobPending();
        m_scene->UpdateOcean(1.0f / 60.0f);
        finished += pending ? 0 : 1;
        // The result is not needed: the call makes the main thread read heights while the updater
        // may be working on the next grid.
        m_scene->GetOceanHeight(0.1f * frame, -0.05f * frame);
    }
    ASSERT_TRUE(WaitForGrid());
    EXPECT_GT(finished, 0u);
    m_scene->DestroyOcean(false);
}

} // namespace
