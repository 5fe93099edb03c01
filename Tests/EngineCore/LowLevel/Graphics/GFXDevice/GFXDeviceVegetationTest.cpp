/*
 * Checks how layers of vegetation billboards are turned into vertices, batched into the dynamic
 * pool and swayed by a clock. Tests build instances with Make, draw them between BeginVegetation
 * and EndVegetation, and then read back pool vertices with At, context states or the frame. The
 * clock is replaced by a fixed one, so the sway has a phase known in advance. The sway exists in
 * two forms, computed on the CPU or in a vertex program, and the input data's vertexProgramPath
 * selects between them after the pass has begun.
 */
#include "OverlayFixture.h"

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;
typedef GFXDevice::VegetationInstance Instance;
// At 48 pixels for two units of clip space, one unit is 24 pixels, enough for a sway of 0.15 to
// move a top by several pixels.
const uint16_t kSize = 48;

class GFXDeviceVegetationTest : public OverlayFixture::Test
{
protected:
    GFXDeviceVegetationTest() : OverlayFixture::Test(kSize, kSize) {}
    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        if (!IsSetUp())
            return;
        SetIdentityTransforms();
        // The time stands still at 0.5 s, so a sway speed of 2 gives phase 1 in every draw.
        m_device->SetClockReader([](void*) { return 0.5f; }, nullptr);
    }
    void TearDown() override
    {
        if (m_device)
        {
            // The clock and any pass left open by a failed ASSERT are put back before the base
            // fixture takes the device down.
            m_device->SetClockReader(nullptr, nullptr);
            if (m_device->GetInputDatas().vegetationPass)
                m_device->EndVegetation();
        }
        OverlayFixture::Test::TearDown();
    }
    GFXDevice::DynamicPool& Vegetation() { return m_device->GetInternalDatas().pools[GFXDevice::kPoolVegetation]; }
    // Position, colour bytes and coordinates of a pool vertex.
    struct Vertex
    {
        float p[3];
        uint8_t rgba[4];
        float uv[2];
    };
    // The index counts from the start of the pool, so callers add Vegetation().first to reach the
    // last draw.
    Vertex At(uint32_t index)
    {
        const GFXVertexBuffer* b = Vegetation().buffer;
        const uint8_t* v = b->memory + index * b->stride;
        Vertex out;
        std::memcpy(out.p, v + b->positionOffset, sizeof(out.p));
        std::memcpy(out.rgba, v + b->colorOffset, sizeof(out.rgba));
        std::memcpy(out.uv, v + b->uv0Offset, sizeof(out.uv));
        return out;
    }
    static Instance Make(float scale, float x, float y, GFXColor color)
    {
        // The matrix is stored by columns: the scale sits on the diagonal and the translation in
        // elements 12 and 13. Everything not set here, including the z translation, stays zero.
        Instance instance{};
        instance.transform[0] = instance.transform[5] = instance.transform[10] = scale;
        instance.transform[15] = 1.0f;
        instance.transform[12] = x, instance.transform[13] = y;
        instance.color = color;
        return instance;
    }
    uint32_t DrawCalls() { return m_device->GetFrameStatistics().drawCalls; }
};

TEST_P(GFXDeviceVegetationTest, BillboardsGoOutInBatchesOfAPoolsWorth)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginVegetation(), 1);
    ASSERT_EQ(Vegetation().buffer->vertexCount, 1024u);
    // A billboard takes six vertices, so a pool of 1,024 holds 170 of them with four vertices left
    // over. 400 therefore need three draws.
    std::vector<Instance> layer(400, Make(0.01f, 0.0f, 0.0f, 0xFFFFFFFFu));
    const uint32_t calls = DrawCalls(), vertices = m_device->GetFrameStatistics().vertices;
    ASSERT_EQ(m_device->DrawVegetationBillboards(layer.data(), 400, nullptr, 0.5f, 0, 0, 1), 1);
    EXPECT_EQ(DrawCalls(), calls + 3);
    EXPECT_EQ(m_device->GetFrameStatistics().vertices, vertices + 2400);
    // 170 from 0, 170 again from 0 (1,020 + 1,020 do not fit), then 60.
    EXPECT_EQ(Vegetation().first, 0u);
    EXPECT_EQ(Vegetation().end, 360u);
    // A small layer appends behind it.
    ASSERT_EQ(m_device->DrawVegetationBillboards(layer.data(), 2, nullptr, 0.5f, 0, 0, 1), 1);
    EXPECT_EQ(Vegetation().first, 360u);
    EXPECT_EQ(Vegetation().end, 372u);
    // Nothing to draw.
    ASSERT_EQ(m_device->DrawVegetationBillboards(nullptr, 5, nullptr, 0.5f, 0, 0, 1), 1);
    ASSERT_EQ(m_device->DrawVegetationBillboards(layer.data(), 0, nullptr, 0.5f, 0, 0, 1), 1);
    // Three batches and the small layer make four draws; the two empty calls succeed without
    // adding one.
    EXPECT_EQ(DrawCalls(), calls + 4);
    ASSERT_EQ(m_device->EndVegetation(), 1);
    EXPECT_EQ(m_device->GetInputDatas().vegetationPass, 0u);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, nullptr);
}

TEST_P(GFXDeviceVegetationTest, CornersColoursAndCpuSway)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginVegetation(), 1);
    // CPU sway: the vertex-program path is off (always so on ES 1.1).
    m_device->GetInputDatas().vertexProgramPath = 0;
    // Four different channel values reveal any swap in the byte order.
    const Instance identity = Make(1.0f, 0.0f, 0.0f, MakeGFXColor(10, 20, 30, 40));
    // Two triangles without an index buffer: bottom left, bottom right, top right, then top left,
    // bottom left, top right. The instance's origin is the middle of the base, not the centre of
    // the quad.
    const float plain[6][3] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}, {-0.5f, 0, 0}, {0.5f, 1, 0}};
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    // Only a positive amplitude sways: zero, a negative one and NaN must all leave the corners in
    // place, although the phase is not zero.
    for (float amplitude : {0.0f, -0.3f, NAN})
    {
        ASSERT_EQ(m_device->DrawVegetationBillboards(&identity, 1, nullptr, 0.5f, amplitude, 2.0f, 1), 1);
        for (uint32_t k = 0; k < 6; ++k)
        {
            const Vertex v = At(Vegetation().first + k);
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(v.p[c], plain[k][c]) << amplitude << " vertex " << k;
            EXPECT_EQ(v.rgba[0], 10);
            EXPECT_EQ(v.rgba[1], 20);
            EXPECT_EQ(v.rgba[2], 30);
            EXPECT_EQ(v.rgba[3], 40);
            EXPECT_EQ(v.uv[0], uv[k][0]);
            EXPECT_EQ(v.uv[1], uv[k][1]);
        }
    }
    // Phase 2.0 x 0.5 s: the tops move by the library's sine and cosine.
    const Instance moved = Make(2.0f, 0.25f, -0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(m_device->DrawVegetationBillboards(&moved, 1, nullptr, 0.5f, 0.1f, 2.0f, 1), 1);
    const float phi = 1.0f;
    // The corner (0.5, 1) scaled by 2 and moved by (0.25, -0.5) is (1.25, 1.5); the left one lands
    // at x -0.75.
    const float tr[3] = {1.25f, 1.5f, 0.0f}, tl[3] = {-0.75f, 1.5f, 0.0f};
    // Each top corner takes its offset from its own transformed x and z, with sine and cosine
    // exchanged between right and left. Here the right corner moves by about -0.053 and the left
    // by about 0.013, the same amount on all three axes.
    const float sTR = 0.1f * std::sin(phi + tr[2]) * std::cos(phi + tr[0]);
    const float sTL = 0.1f * std::cos(phi + tl[2]) * std::sin(phi + tl[0]);
    const uint32_t f = Vegetation().first;
    for (uint32_t c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(At(f + 2).p[c], tr[c] + sTR, 1e-6f);
        // Vertex 5 repeats the top right corner of vertex 2. If the two moved differently, the
        // quad would tear along its diagonal.
        EXPECT_NEAR(At(f + 5).p[c], tr[c] + sTR, 1e-6f);
        EXPECT_NEAR(At(f + 3).p[c], tl[c] + sTL, 1e-6f);
    }
    EXPECT_FLOAT_EQ(At(f).p[0], -0.75f) << "the base stays";
    EXPECT_FLOAT_EQ(At(f + 1).p[1], -0.5f);
    // A transform of NaNs writes NaNs and nothing worse.
    Instance broken = Make(NAN, NAN, NAN, 0xFFFFFFFFu);
    EXPECT_EQ(m_device->DrawVegetationBillboards(&broken, 1, nullptr, 0.5f, 0.1f, 2.0f, 1), 1);
}

TEST_P(GFXDeviceVegetationTest, FilteringModesSetTheStageAndOthersKeepIt)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginVegetation(), 1);
    const Instance one = Make(0.1f, 0, 0, 0xFFFFFFFFu);
    struct Case
    {
        int32_t mode;
        uint32_t filter, mipmap;
    };
    // The order matters: 7 and -1 are no known modes and must keep what is set. 7 comes first and
    // sees the state left by BeginVegetation, -1 comes last and sees that of mode 4.
    const Case cases[] = {
        {7, Ctx::kFilterLinear, Ctx::kMipmapNearest},  {0, Ctx::kFilterNearest, Ctx::kMipmapNearest},
        {1, Ctx::kFilterLinear, Ctx::kMipmapNearest},  {2, Ctx::kFilterLinear, Ctx::kMipmapLinear},
        {3, Ctx::kFilterNearest, Ctx::kMipmapNone},    {4, Ctx::kFilterLinear, Ctx::kMipmapNone},
        {-1, Ctx::kFilterLinear, Ctx::kMipmapNone},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(m_device->DrawVegetationBillboards(&one, 1, nullptr, 0.25f, 0, 0, c.mode), 1);
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageFilter], c.filter) << c.mode;
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageMipmapMode], c.mipmap) << c.mode;
    }
    EXPECT_FLOAT_EQ(Context()->GetRequestedFloat(Ctx::kAlphaReference), 0.25f);
    EXPECT_EQ(Context()->GetRequested(Ctx::kAlphaTestEnable), 1u);
    EXPECT_EQ(Context()->GetRequested(Ctx::kDepthFunction), Ctx::kCompareLessEqual);
    // Billboards are seen from both sides, so culling has to be off.
    EXPECT_EQ(Context()->GetRequested(Ctx::kCullEnable), 0u);
}

TEST_P(GFXDeviceVegetationTest, GpuSwayMatchesCpuSwayWithinAPixel)
{
    if (!IsSetUp() || !IsES2())
        return;
    GFXTexture* white = NewTexture(true);
    std::vector<Instance> layer;
    // The quads are 0.3 wide and 0.4 apart, so at rest they do not overlap.
    for (int i = 0; i < 5; ++i)
        layer.push_back(Make(0.3f, -0.8f + 0.4f * i, -0.6f + 0.2f * i, 0xFFFFFFFFu));
    // Draws the same layer on a black frame with one of the two sway paths and returns the pixels.
    auto drawWith = [&](bool gpu) {
        m_device->Clear(true, true, false, true, MakeGFXColor(0, 0, 0, 255), true, true, true, true);
        EXPECT_EQ(m_device->BeginVegetation(), 1);
        m_device->GetInputDatas().vertexProgramPath = gpu ? 1 : 0;
        EXPECT_EQ(m_device->DrawVegetationBillboards(layer.data(), 5, white, 0.5f, 0.15f, 3.0f, 4), 1);
        m_device->EndVegetation();
        glFinish();
        return ReadFrame();
    };
    // The reference without sway, drawn at time 0 with amplitude 0. The clock must return to 0.5 s
    // before drawWith runs, or the swayed frames would have phase 0.
    const std::vector<uint8_t> still = [&] {
        m_device->SetClockReader([](void*) { return 0.0f; }, nullptr);
        m_device->Clear(true, true, false, true, MakeGFXColor(0, 0, 0, 255), true, true, true, true);
        EXPECT_EQ(m_device->BeginVegetation(), 1);
        EXPECT_EQ(m_device->DrawVegetationBillboards(layer.data(), 5, white, 0.5f, 0.0f, 3.0f, 4), 1);
        m_device->EndVegetation();
        glFinish();
        m_device->SetClockReader([](void*) { return 0.5f; }, nullptr);
        return ReadFrame();
    }();
    const std::vector<uint8_t> gpu = drawWith(true);
    const std::vector<uint8_t> cpu = drawWith(false);
    // Looks at the red byte alone, since the layer is white on black. Positions outside the frame
    // count as unlit, which lets the neighbour search run over the edges.
    auto lit = [](const std::vector<uint8_t>& frame, int x, int y) {
        return x >= 0 && y >= 0 && x < kSize && y < kSize && frame[(static_cast<size_t>(y) * kSize + x) * 4] > 128;
    };
    int litCount = 0, moved = 0;
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            litCount += lit(gpu, x, y);
            moved += lit(gpu, x, y) != lit(still, x, y);
            // Each lit pixel of one has a lit pixel of the other within one pixel.
            for (int pass = 0; pass < 2; ++pass)
            {
                // Comparing in both directions catches pixels that only one of the paths has lit.
                const std::vector<uint8_t>& a = pass ? cpu : gpu;
                const std::vector<uint8_t>& b = pass ? gpu : cpu;
                if (!lit(a, x, y))
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = lit(b, x + dx, y + dy);
                EXPECT_TRUE(near) << (pass ? "cpu" : "gpu") << " pixel " << x << "," << y;
            }
        }
    }
    // Two blank frames would pass the comparison above, as would two that both ignore the sway.
    // Five quads of about 7 by 7 pixels light some 250, well over this limit.
    EXPECT_GT(litCount, 100);
    EXPECT_GT(moved, 5) << "the sway shows";
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceVegetationTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
