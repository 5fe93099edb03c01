/*
 * Checks the resources a graphics device makes for itself: default and noise textures, projector
 * resources, the hemisphere kernel, cached quads and discs, growing vertex pools and program
 * tables. Most tests run for each driver of the shared fixture and reach the device's state
 * through GetInternalDatas, whose reference shows later changes without being fetched again.
 * Buffer contents are read from the CPU copy with FloatAt, textures through the fixture's
 * ReadTexture. Pool buffers can be replaced when they grow, so pointers to them are fetched again
 * after each successful request.
 */
#include "GFXDeviceResourcesFixture.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Reads one float of a vertex attribute at vertex * stride + offset + component * 4 bytes. With a
// stride of 20 and an offset of 12, component 1 of vertex 2 is at byte 56. The caller keeps the
// position inside the buffer; memcpy is used because the bytes need not be aligned for a float.
float FloatAt(const GFXVertexBuffer* buffer, uint32_t vertex, int8_t offset, uint32_t component)
{
    float value;
    std::memcpy(&value, buffer->memory + vertex * buffer->stride + offset + component * 4, 4);
    return value;
}

// Requires the first and last rows to be zero in all four channels and the rows between to hold
// the given colour over their full width, so the left and right columns are not edges. A failed
// ASSERT leaves only this helper, not the test that called it.
void ExpectPixelRows(const std::vector<uint8_t>& pixels, uint32_t size, const uint8_t inner[4])
{
    ASSERT_EQ(pixels.size(), size * size * 4u);
    for (uint32_t y = 0; y < size; ++y)
    {
        const bool edge = y == 0 || y == size - 1;
        for (uint32_t x = 0; x < size; ++x)
        {
            for (uint32_t c = 0; c < 4; ++c)
                ASSERT_EQ(pixels[(y * size + x) * 4 + c], edge ? 0 : inner[c]) << x << "," << y << " channel " << c;
        }
    }
}

TEST_P(GFXDeviceResourcesTest, StartUpMakesTheDefaultTextureAndMaterial)
{
    const GFXDevice::InternalDatas& internal = m_device->GetInternalDatas();
    ASSERT_NE(internal.defaultTexture, nullptr);
    ASSERT_NE(internal.defaultMaterial, nullptr);
    EXPECT_EQ(internal.defaultTexture->GetWidth(), 8u);
    std::vector<uint8_t> pixels = ReadTexture(internal.defaultTexture);
    // 8 x 8 texels of four bytes, 256 in all; each must be 255, which is opaque white.
    ASSERT_EQ(pixels.size(), 8u * 8 * 4);
    for (uint8_t byte : pixels)
        ASSERT_EQ(byte, 255);
}

TEST_P(GFXDeviceResourcesTest, NoiseTextureIsTheSameOnEveryRunAndKeepsTheSeed)
{
    Math::SetRandomSeed(777);
    ASSERT_EQ(m_device->CreateRandomRotationTexture(), 1);
    // Making the texture must not disturb the random sequence that other code draws from.
    EXPECT_EQ(Math::GetRandomSeed(), 777);
    std::vector<uint8_t> first = ReadTexture(m_device->GetInternalDatas().noiseTexture);
    ASSERT_EQ(first.size(), 16u * 16 * 4);
    for (size_t i = 0; i < first.size(); i += 4)
    {
        // Only the first two channels vary; the third is fixed at 127 and the fourth at 0 in all
        // 256 texels.
        ASSERT_EQ(first[i + 2], 127) << i / 4;
        ASSERT_EQ(first[i + 3], 0) << i / 4;
    }
    m_device->DestroyNoiseTexture();
    EXPECT_EQ(m_device->GetInternalDatas().noiseTexture, nullptr);
    // A different seed from the first run: equal pixels now prove that the texture does not depend
    // on the caller's seed.
    Math::SetRandomSeed(31);
    ASSERT_EQ(m_device->CreateRandomRotationTexture(), 1);
    EXPECT_EQ(ReadTexture(m_device->GetInternalDatas().noiseTexture), first);
}

TEST_P(GFXDeviceResourcesTest, ProjectorResourcesHaveTransparentEdgeRows)
{
    EXPECT_EQ(m_device->EnsureProjectorResources(), 1);
    const GFXDevice::InternalDatas& internal = m_device->GetInternalDatas();
    ASSERT_NE(internal.projectorTextureA, nullptr);
    ASSERT_NE(internal.projectorTextureB, nullptr);
    const uint8_t white[4] = {255, 255, 255, 255}, grey[4] = {127, 127, 127, 255};
    ExpectPixelRows(ReadTexture(internal.projectorTextureA), 32, white);
    ExpectPixelRows(ReadTexture(internal.projectorTextureB), 32, grey);
    const GFXMaterial* material = internal.projectorMaterial;
    ASSERT_NE(material, nullptr);
    // The same grey as the second texture, 127 in each colour channel with alpha 255, packed with
    // red in the highest byte.
    EXPECT_EQ(material->GetColor(GFXMaterial::kColorEmissive), 0x7F7F7FFFu);
    EXPECT_EQ(material->GetColor(GFXMaterial::kColorDiffuse), 0u);
    EXPECT_EQ(material->GetFlags() & GFXMaterial::kFlagDepthWrite, 0u);
    EXPECT_EQ(material->GetShadingMode(), 2);
    EXPECT_EQ(material->GetEffectCombineMode0(), 1);
    EXPECT_EQ(material->GetEffectCombineMode1(), 4);
    // Fatal because the next line reads through the pointer.
    ASSERT_NE(material->GetEffectMap0Params(), nullptr);
    EXPECT_EQ(material->GetEffectMap0Params()->uvMode, 5);
    EXPECT_EQ(material->GetEffectMap1Params()->uvMode, 4);
    m_device->DestroyProjectorResources();
    // Read through the reference rather than the local copy, which still holds the old address.
    EXPECT_EQ(internal.projectorMaterial, nullptr);
}

// The kernel worked out apart from the engine's generators, in double
// precision: both generators seeded with 1; per vector x, y and s from the
// xorshift bell, z from Park-Miller; length |s + 0.25|.
std::vector<std::array<double, 3>> ExpectedHemisphereKernel()
{
    // The two generator states. They are separate, so a z draw does not move the sequence that x,
    // y and s come from.
    uint32_t xorShift = 1;
    uint64_t parkMiller = 1;
    // One 32-bit xorshift step. The order of the three shifts matters; starting from 1 it gives
    // 270369.
    auto step = [](uint32_t v) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        return v;
    };
    // Averages three sums of neighbouring states, which bunches the results around 0, within about
    // plus or minus the spread. Each draw moves the state on by three steps, and the last state
    // used is the first of the next draw.
    auto bell = [&](double spread) {
        const uint32_t s0 = xorShift, s1 = step(s0), s2 = step(s1), s3 = step(s2);
        xorShift = s3;
        // The unsigned sum may wrap and is then read as signed, which maps it to about -1 to 1.
        // For the first draw s0 + s1 is 270370, or about 0.000126.
        auto d = [](uint32_t sum) { return static_cast<int32_t>(sum) / 2147483647.0; };
        return spread * (d(s0 + s1) + d(s1 + s2) + d(s2 + s3)) / 3.0;
    };
    auto uniform = [&]() {
        // Needs the 64-bit state: the product can reach about 3.6e13 before the remainder is
        // taken. The first value is 16807, and dividing by 2^31 keeps the result below 1.
        parkMiller = parkMiller * 16807 % 2147483647;
        return parkMiller / 2147483648.0;
    };
    std::vector<std::array<double, 3>> kernel;
    for (int i = 0; i < 32; ++i)
    {
        // x, y and s share one generator, so their draws must stay in this order; swapping two
        // would change the whole kernel.
        const double x = bell(1.0);
        const double y = bell(1.0);
        // Lies from 0.5 up to but not including 1, so the vector being normalised below never has
        // length zero.
        const double z = 0.5 + 0.5 * uniform();
        const double s = bell(0.75);
        // Scales the vector to length |s + 0.25|. With s within about 0.75 of zero that is at most
        // about 1, and many lengths gather near a quarter.
        const double f = std::fabs(s + 0.25) / std::sqrt(x * x + y * y + z * z);
        kernel.push_back({x * f, y * f, z * f});
    }
    return kernel;
}

// The kernel drew its lengths from a uniform quarter-to-one range in place of
// the bell around a quarter, so none of its 32 vectors was the fixed one.
TEST(GFXDeviceHemisphereKernel, IsTheFixedKernelAndKeepsTheSeeds)
{
    // Two recognisable seeds, set before the devices are built, because the kernel is already
    // there once a device is constructed and Initialize is not called here.
    Math::SetRandomSeed(1234);
    Math::SetRandomSeed2(5678);
    GFXDevice* first = Memory::New<GFXDevice>(kMemCategoryNone);
    GFXDevice* second = Memory::New<GFXDevice>(kMemCategoryNone);
    EXPECT_EQ(Math::GetRandomSeed(), 1234);
    EXPECT_EQ(Math::GetRandomSeed2(), 5678);
    const auto& kernel = first->GetInternalDatas().hemisphereKernel;
    // Bitwise equality: the second device must start its generators afresh instead of continuing
    // where the first one stopped.
    EXPECT_EQ(std::memcmp(kernel, second->GetInternalDatas().hemisphereKernel, sizeof(kernel)), 0);
    const std::vector<std::array<double, 3>> expected = ExpectedHemisphereKernel();
    for (uint32_t i = 0; i < GFXDevice::kHemisphereKernelSize; ++i)
    {
        // The reference is worked out in double precision and the engine stores floats, hence a
        // small tolerance instead of equality.
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(kernel[i][c], expected[i][c], 2e-6) << "vector " << i << " component " << c;
        EXPECT_EQ(kernel[i][3], 0.0f);
        // The vectors stay in the half-space of positive z and inside the unit sphere.
        EXPECT_GE(kernel[i][2], 0.0f);
        EXPECT_LT(std::sqrt(kernel[i][0] * kernel[i][0] + kernel[i][1] * kernel[i][1] + kernel[i][2] * kernel[i][2]),
                  1.0f);
    }
    Memory::Delete(first);
    Memory::Delete(second);
}

TEST_P(GFXDeviceResourcesTest, QuadGeometryIsCachedPerRectangle)
{
    // 0.5 + 0.6 is 1.1, past the right edge of the unit square.
    EXPECT_EQ(m_device->GetQuadGeometry(0.5f, 0.5f, 0.6f, 0.1f), nullptr) << "x + width above 1";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN in each of the four places, then a negative x. A NaN makes each ordered comparison
    // false, so a range check written as "below 0 or above 1" would let it through.
    const float bad[][4] = {{nan, 0, 1, 1}, {0, nan, 1, 1}, {0, 0, nan, 1}, {0, 0, 1, nan}, {-0.1f, 0, 0.5f, 0.5f}};
    for (const auto& r : bad)
    {
        EXPECT_EQ(m_device->GetQuadGeometry(r[0], r[1], r[2], r[3]), nullptr);
        EXPECT_EQ(m_device->GetDiscGeometry(r[0], r[1], r[2], r[3], 16), nullptr);
    }
    GFXVertexBuffer* quad = m_device->GetQuadGeometry(0.25f, 0.5f, 0.5f, 0.25f);
    ASSERT_NE(quad, nullptr);
    // The same rectangle must give the same buffer; the next line changes only the height and must
    // get another.
    EXPECT_EQ(m_device->GetQuadGeometry(0.25f, 0.5f, 0.5f, 0.25f), quad);
    EXPECT_NE(m_device->GetQuadGeometry(0.25f, 0.5f, 0.5f, 0.5f), quad);
    ASSERT_EQ(quad->vertexCount, 5u);
    EXPECT_NE(quad->deviceHandle, 0u) << "static buffers are offered";
    // Vertex 2 is the far corner: u is 0.25 + 0.5 and v is 0.5 + 0.25, both 0.75. Vertex 4 is back
    // at the left edge, u 0.25.
    EXPECT_EQ(FloatAt(quad, 2, quad->positionOffset, 0), 1.0f);
    EXPECT_EQ(FloatAt(quad, 2, quad->uv0Offset, 0), 0.75f);
    EXPECT_EQ(FloatAt(quad, 2, quad->uv0Offset, 1), 0.75f);
    EXPECT_EQ(FloatAt(quad, 4, quad->uv0Offset, 0), 0.25f);
    m_device->DestroyQuadCache();
    EXPECT_EQ(m_device->GetInternalDatas().quadCache.GetCount(), 0u);
}

TEST_P(GFXDeviceResourcesTest, DiscIsAClosedFan)
{
    GFXVertexBuffer* disc = m_device->GetDiscGeometry(0.0f, 0.0f, 1.0f, 1.0f, 32);
    ASSERT_NE(disc, nullptr);
    // One centre, 32 rim vertices and the first rim vertex again. Without the repeat, the fan
    // would lack its last triangle.
    ASSERT_EQ(disc->vertexCount, 34u);
    // Compares whole strides, so position, texture coordinates and any other attribute of vertices
    // 33 and 1 must match to the byte.
    EXPECT_EQ(std::memcmp(disc->memory + 33 * disc->stride, disc->memory + disc->stride, disc->stride), 0);
    EXPECT_EQ(FloatAt(disc, 0, disc->uv0Offset, 0), 0.5f);
    EXPECT_EQ(FloatAt(disc, 1, disc->positionOffset, 0), 1.0f);
    EXPECT_EQ(m_device->GetDiscGeometry(0.0f, 0.0f, 1.0f, 1.0f, 32), disc);
    EXPECT_EQ(m_device->GetDiscGeometry(0.0f, 0.0f, 1.0f, 1.0f, 0), nullptr) << "no segments";
}

// The two discs folded to one key: the second drew with the first's vertices.
TEST_P(GFXDeviceResourcesTest, DiscsThatSharedAKeyDrawTheirOwnCoordinates)
{
    // 0.001953125, sixteen units of 1/8192. The segment counts 48 and 32 differ by the same
    // sixteen, and both discs end at 0.5 on the right.
    const float step = 16.0f / 8192.0f;
    GFXVertexBuffer* first = m_device->GetDiscGeometry(0.0f, 0.0f, 0.5f, 0.5f, 48);
    GFXVertexBuffer* second = m_device->GetDiscGeometry(step, 0.0f, 0.5f - step, 0.5f, 32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->vertexCount, 50u);
    EXPECT_EQ(second->vertexCount, 34u);
    // The centre's u: 0.001953125 plus half of 0.498046875 gives 0.2509765625, where the first
    // disc has 0.25.
    EXPECT_FLOAT_EQ(FloatAt(second, 0, second->uv0Offset, 0), step + (0.5f - step) * 0.5f);
    m_device->DestroyDiscCache();
    EXPECT_EQ(m_device->GetInternalDatas().discCache.GetCount(), 0u);
}

TEST_P(GFXDeviceResourcesTest, PoolsGrowByTheirRules)
{
    m_device->OverrideDynamicBufferCapability(true); // the device-buffer path
    GFXDevice::DynamicPool* pools = m_device->GetInternalDatas().pools;
    // Each row makes a pool of the initial size and then asks for more. A request that already
    // fits keeps the 4096 vertices; the 2D and curve pools grow with room to spare, 4096 + 1024
    // and 100 + 256; the other kinds grow to exactly the request.
    const struct
    {
        GFXDevice::PoolKind pool;
        uint32_t initial, request, expected;
    } cases[] = {{GFXDevice::kPool2D, 4096, 10, 4096},        {GFXDevice::kPool2D, 4096, 5000, 5120},
                 {GFXDevice::kPoolCurve, 100, 300, 356},      {GFXDevice::kPoolSkinning, 10, 17, 17},
                 {GFXDevice::kPoolPlainParticle, 6, 20, 20},  {GFXDevice::kPoolAnimatedParticle, 3, 9, 9},
                 {GFXDevice::kPoolTrail, 1, 2, 2},            {GFXDevice::kPoolVegetation, 12, 13, 13}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(m_device->EnsurePool(c.pool, c.initial));
        GFXVertexBuffer* buffer = pools[c.pool].buffer;
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->deviceHandle, 0u);
        // A recognisable byte in each place, so that the check after growing can tell copied
        // vertices from fresh ones.
        std::memset(buffer->memory, 0x5A, static_cast<size_t>(buffer->vertexCount) * buffer->stride);
        EXPECT_TRUE(m_device->EnsurePool(c.pool, c.request)) << int(c.pool);
        // Fetched again because growing may have replaced the buffer.
        buffer = pools[c.pool].buffer;
        EXPECT_EQ(buffer->vertexCount, c.expected) << int(c.pool);
        // The last byte of the old content: a copy that stopped short would miss it.
        EXPECT_EQ(buffer->memory[c.initial * buffer->stride - 1], 0x5A) << "leading vertices kept";
        glBindBuffer(GL_ARRAY_BUFFER, buffer->deviceHandle);
        // Asks the driver for the real size, since the device's buffer has to grow along with the
        // memory copy.
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(static_cast<uint32_t>(size), c.expected * buffer->stride);
        // The 2D pool appears in two rows, so it must be gone before the next one asks for its
        // initial size.
        m_device->DestroyPool(c.pool);
        EXPECT_EQ(pools[c.pool].buffer, nullptr);
    }
}

TEST_P(GFXDeviceResourcesTest, PoolsWriteTheirInitialContent)
{
    GFXDevice::DynamicPool* pools = m_device->GetInternalDatas().pools;
    ASSERT_TRUE(m_device->Ensure2DPool(4096));
    GFXVertexBuffer* pool2D = pools[GFXDevice::kPool2D].buffer;
    std::memset(pool2D->memory, 0x5A, static_cast<size_t>(pool2D->vertexCount) * pool2D->stride);
    ASSERT_TRUE(m_device->Ensure2DPool(5000));
    pool2D = pools[GFXDevice::kPool2D].buffer;
    // The first, a middle and the last requested new vertex. They must be cleared, while vertex
    // 4095 below still holds the fill byte.
    for (uint32_t v : {4096u, 4500u, 4999u})
    {
        EXPECT_EQ(FloatAt(pool2D, v, pool2D->positionOffset, 0), 0.0f);
        EXPECT_EQ(FloatAt(pool2D, v, pool2D->uv0Offset, 1), 0.0f);
    }
    EXPECT_EQ(pool2D->memory[4095 * pool2D->stride], 0x5A);

    // Groups of six from the first new vertex; a remainder stays as it was.
    ASSERT_TRUE(m_device->EnsurePlainParticlePool(8));
    GFXVertexBuffer* particles = pools[GFXDevice::kPoolPlainParticle].buffer;
    // The texture corners of one particle as two triangles, which share the diagonal from (0, 0)
    // to (1, 1).
    const float expected[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    for (uint32_t v = 0; v < 6; ++v)
    {
        EXPECT_EQ(FloatAt(particles, v, particles->uv0Offset, 0), expected[v][0]) << v;
        EXPECT_EQ(FloatAt(particles, v, particles->uv0Offset, 1), expected[v][1]) << v;
    }
    // Eight vertices are one group of six and two left over. Vertex 7 would have u 1 if a second
    // group had been started.
    EXPECT_EQ(FloatAt(particles, 7, particles->uv0Offset, 0), 0.0f);
    std::memset(particles->memory, 0x5A, static_cast<size_t>(particles->vertexCount) * particles->stride);
    // Adds vertices 8 to 20, thirteen in all: groups at 8 and 14, and vertex 20 left over.
    ASSERT_TRUE(m_device->EnsurePlainParticlePool(21));
    particles = pools[GFXDevice::kPoolPlainParticle].buffer;
    // Vertex 9 is the second of its group, so u is 1. Had the groups been counted from vertex 0,
    // it would be the fourth, with u 0.
    EXPECT_EQ(FloatAt(particles, 8 + 1, particles->uv0Offset, 0), 1.0f) << "a group starts at vertex 8";
    EXPECT_EQ(FloatAt(particles, 20, particles->uv0Offset, 0), 0.0f) << "remainder of one vertex untouched";
    EXPECT_EQ(particles->memory[7 * particles->stride], 0x5A);

    ASSERT_TRUE(m_device->EnsureSkinningPool(3));
    GFXVertexBuffer* skinning = pools[GFXDevice::kPoolSkinning].buffer;
    for (uint32_t v = 0; v < 3; ++v)
    {
        uint32_t color = 0;
        // All four bytes are 255, so the comparison does not depend on byte order.
        std::memcpy(&color, skinning->memory + v * skinning->stride + skinning->colorOffset, 4);
        EXPECT_EQ(color, 0xFFFFFFFFu) << "opaque white";
        EXPECT_EQ(FloatAt(skinning, v, skinning->normalOffset, 2), 0.0f);
    }
}

TEST_P(GFXDeviceResourcesTest, HugePoolRequestFailsAndKeepsThePool)
{
    for (GFXDevice::PoolKind pool : {GFXDevice::kPool2D, GFXDevice::kPoolSkinning, GFXDevice::kPoolCurve})
    {
        ASSERT_TRUE(m_device->EnsurePool(pool, 64));
        GFXVertexBuffer* buffer = m_device->GetInternalDatas().pools[pool].buffer;
        // The largest 32-bit count: its size in bytes does not fit 32 bits, and adding a growth
        // step to the count would wrap as well.
        EXPECT_FALSE(m_device->EnsurePool(pool, 0xFFFFFFFFu)) << int(pool);
        // A refused request must leave the old buffer in place with its 64 vertices and its
        // memory, not half replaced.
        EXPECT_EQ(m_device->GetInternalDatas().pools[pool].buffer, buffer);
        EXPECT_EQ(buffer->vertexCount, 64u);
        ASSERT_NE(buffer->memory, nullptr);
    }
    EXPECT_FALSE(m_device->EnsureTrailPool(0xFFFFFFFFu)) << "a first request too large for memory";
    EXPECT_EQ(m_device->GetInternalDatas().pools[GFXDevice::kPoolTrail].buffer, nullptr);
}

TEST_P(GFXDeviceResourcesTest, LinkedProgramsOrderByFragmentKeyAndFailedEntriesAreSkipped)
{
    GFXDevice::InternalDatas& internal = m_device->GetInternalDatas();
    // Counted before the tables get their first entry, so that the later comparison covers the
    // tables' own memory too.
    const uint32_t blocks = Memory::GetAllocationCount();
    GFXDevice::LinkedProgram failed{};
    // A handle of -1 marks a program that failed to link and owns no driver object.
    failed.handle = -1;
    ASSERT_TRUE(internal.genericLinkedPrograms.Add(GFXDevice::MakeLinkedProgramKey(7, 900), failed));
    ASSERT_TRUE(internal.genericLinkedPrograms.Add(GFXDevice::MakeLinkedProgramKey(7, 3), failed));
    ASSERT_TRUE(internal.genericLinkedPrograms.Add(GFXDevice::MakeLinkedProgramKey(8, 2), failed));
    // A key that is already present is refused and the table stays as it was.
    EXPECT_FALSE(internal.genericLinkedPrograms.Add(GFXDevice::MakeLinkedProgramKey(7, 3), failed));
    // Added as 900, 3, 2 and read back as 2, 3, 900. The key (8, 2) comes before (7, 3), so the
    // fragment half decides before the vertex half.
    EXPECT_EQ(internal.genericLinkedPrograms.GetKeyAt(0).high, 2u);
    EXPECT_EQ(internal.genericLinkedPrograms.GetKeyAt(1).high, 3u);
    EXPECT_EQ(internal.genericLinkedPrograms.GetKeyAt(2).high, 900u);

    // Once the entry is added the block belongs to the table: the test never frees it, and the
    // allocation count below shows that DestroyVertexPrograms did.
    uint8_t* block = static_cast<uint8_t*>(Memory::AllocVariable(24, 24, kMemCategoryNone, __FILE__, __LINE__));
    ASSERT_TRUE(internal.specialVertexPrograms.Add(5, GFXDevice::VertexProgram{-1, block, 0}));
    ASSERT_TRUE(internal.genericFragmentPrograms.Add(9, GFXDevice::FragmentProgram{0, nullptr}));
    // The counter must not move while the tables are emptied, which covers both the handles of -1
    // and the fragment entry with handle 0.
    const uint64_t calls = g_glesCallCount;
    m_device->DestroyVertexPrograms();
    m_device->DestroyFragmentPrograms();
    m_device->DestroyLinkedPrograms();
    EXPECT_EQ(g_glesCallCount, calls) << "no driver deletion for failed entries";
    EXPECT_EQ(Memory::GetAllocationCount(), blocks) << "the owned block and the tables are freed";
    EXPECT_EQ(internal.genericLinkedPrograms.GetCount(), 0u);
    EXPECT_EQ(internal.specialVertexPrograms.GetCount(), 0u);
    EXPECT_EQ(internal.genericFragmentPrograms.GetCount(), 0u);

    if (GetParam() != GFXDevice::kDriverTypeGLES2)
        return;
    // The opposite case, a real shader in the table. It runs on ES 2.0 only, because ES 1.x has no
    // shader objects.
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    ASSERT_TRUE(internal.genericVertexPrograms.Add(1, GFXDevice::VertexProgram{static_cast<int32_t>(shader), nullptr, 0}));
    m_device->DestroyVertexPrograms();
    EXPECT_FALSE(glIsShader(shader));
}

TEST_P(GFXDeviceResourcesTest, ShutdownGivesEverythingBack)
{
    // Fills one of each kind first: noise texture, quad, pool, projector resources and an index
    // buffer in a cache.
    ASSERT_EQ(m_device->CreateRandomRotationTexture(), 1);
    ASSERT_NE(m_device->GetQuadGeometry(0, 0, 1, 1), nullptr);
    ASSERT_TRUE(m_device->EnsureCurvePool(10));
    EXPECT_EQ(m_device->EnsureProjectorResources(), 1);
    GFXDevice::InternalDatas& internal = m_device->GetInternalDatas();
    // Handed over to the cache, so the test does not release it; emptying the cache is up to
    // Shutdown.
    GFXIndexBuffer* cached = Memory::New<GFXIndexBuffer>(kMemCategoryNone);
    ASSERT_TRUE(internal.indexBufferCaches[1].Add(3, cached));
    // The driver's name is copied now because the texture object must not be followed after
    // Shutdown.
    const uint32_t noise = internal.noiseTexture->GetDeviceHandle();
    m_device->Shutdown();
    EXPECT_FALSE(glIsTexture(noise));
    EXPECT_EQ(internal.defaultTexture, nullptr);
    EXPECT_EQ(internal.defaultMaterial, nullptr);
    EXPECT_EQ(internal.quadCache.GetCount(), 0u);
    EXPECT_EQ(internal.pools[GFXDevice::kPoolCurve].buffer, nullptr);
    EXPECT_EQ(internal.indexBufferCaches[1].GetCount(), 0u);
    // The live lists cover start-up resources as well as those made above, so a count of 0 shows
    // that no texture or vertex buffer was missed.
    EXPECT_EQ(internal.liveTextures.GetCount(), 0u);
    EXPECT_EQ(internal.liveVertexBuffers.GetCount(), 0u);
}

} // namespace
