// The polygon trail pass and the trail draw on both contexts: vertices read
// back from the trail pool, the stretches drawn between breaks (counted by
// the frame statistics), long trails and many breaks, and what Mesa draws.
#include "OverlayFixture.h"

#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <limits>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// One vertex copied out of the pool's raw memory. In the expected values u is the side of the
// ribbon (0 or 1) and v runs along its length.
struct TrailVertex
{
    float position[3];
    uint8_t color[4];
    float u, v;
};

// The tests share one trail, which holds the look (colours, widths, flags), and one instance,
// which holds the ring of points. A typical test begins the pass, fills the ring, draws through
// DrawTrail and then compares pool vertices or statistics with values worked out by hand.
class GFXDeviceTrailsTest : public OverlayFixture::Test
{
protected:
    void SetUp() override
    {
        // The fixture may fail to set up; the early return here is repeated at the top of each
        // test, so none of them touches the device in that case.
        OverlayFixture::Test::SetUp();
        if (!IsSetUp())
            return;
        SetIdentityTransforms();
        m_device->SetMaterial(nullptr);
        m_trail = Memory::New<GFXPolygonTrail>(kMemCategoryTrails);
        m_instance.SetTrail(m_trail);
        // The instance keeps its own reference, so the creating one is dropped here. From now on
        // m_trail is a plain pointer, valid only as long as m_instance holds the trail.
        m_trail->Release();
        // White keys and an end width of 1 leave colours and edges unmodified, so tests that don't
        // care about them can compare positions with the ring directly.
        for (uint32_t k = 0; k < 3; ++k)
            m_trail->SetColorKey(k, 0xFFFFFFFF);
        m_trail->SetEndWidth(1.0f);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test in the middle of its pass, so the pass is ended here while
        // the device still exists.
        if (m_device && m_device->GetInputDatas().trailPass)
            m_device->EndPolygonTrails();
        // m_instance is a member and outlives TearDown. Letting go of the trail here drops the
        // last reference before the base fixture shuts down.
        m_instance.SetTrail(nullptr);
        OverlayFixture::Test::TearDown();
    }
    GFXDevice::DynamicPool& TrailPool() { return m_device->GetInternalDatas().pools[GFXDevice::kPoolTrail]; }
    // Vertex i from the start of the last draw.
    TrailVertex Vertex(uint32_t start, uint32_t i)
    {
        // The attributes are found through the buffer's own stride and offsets, so this keeps
        // working if the vertex layout changes.
        const GFXVertexBuffer* b = TrailPool().buffer;
        const uint8_t* p = b->memory + (start + i) * b->stride;
        TrailVertex out;
        float uv[2];
        std::memcpy(out.position, p + b->positionOffset, sizeof(out.position));
        std::memcpy(out.color, p + b->colorOffset, 4);
        std::memcpy(uv, p + b->uv0Offset, sizeof(uv));
        out.u = uv[0], out.v = uv[1];
        return out;
    }
    // A ring of capacity points, points at x = 0, 1, 2, ... from ring index
    // start on, edges at y = 0 and y = 1.
    void FillRing(uint16_t capacity, uint16_t start, uint16_t count, float age = 0.0f)
    {
        ASSERT_TRUE(m_instance.SetCapacity(capacity));
        // All slots are written, not just the live ones. Slot (start + k) % capacity gets x = k *
        // 0.01, so x names a point's rank: with capacity 8 and start 6, slot 0 holds rank 2 and x
        // 0.02.
        for (uint32_t k = 0; k < capacity; ++k)
        {
            GFXPolygonTrailInstance::TrailPoint& p = m_instance.GetPoints()[(start + k) % capacity];
            p = GFXPolygonTrailInstance::TrailPoint{0, age, Vector3(k * 0.01f, 0, 0), Vector3(k * 0.01f, 1, 0)};
        }
        m_instance.SetLiveRange(start, count);
    }
    // Draws the trail from a fresh pool position; the start of its vertices.
    uint32_t DrawTrail(float opacity = 1.0f)
    {
        // Rewinding the pool makes the next draw write from vertex 0, which is why 0 can be
        // returned as its start.
        TrailPool().end = 0;
        EXPECT_EQ(m_device->DrawPolygonTrail(&m_instance, opacity), 1);
        return 0;
    }

    GFXPolygonTrail* m_trail = nullptr;
    GFXPolygonTrailInstance m_instance;
};

TEST_P(GFXDeviceTrailsTest, PassBindsThePoolWithItsStatesAndEndReleasesIt)
{
    if (!IsSetUp())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    ASSERT_EQ(m_device->BeginPolygonTrails(), 1);
    ASSERT_NE(TrailPool().buffer, nullptr);
    EXPECT_EQ(TrailPool().buffer->vertexCount, 2048u);
    EXPECT_EQ(in.vertexBuffer, TrailPool().buffer);
    EXPECT_EQ(in.colorVertexBuffer, TrailPool().buffer);
    EXPECT_EQ(in.trailPass, 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kShadeModel), Ctx::kShadeSmooth);
    // Across the ribbon the texture is clamped, along it the texture repeats.
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageWrapS], Ctx::kWrapClamp);
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageWrapT], Ctx::kWrapRepeat);
    m_trail->SetFlags(GFXPolygonTrail::kFlagAdditive);
    // Two live points are the fewest that give a stretch to draw; the blend factor is checked
    // after that draw.
    FillRing(4, 0, 2);
    DrawTrail();
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendDestinationFactor), Ctx::kBlendOne);
    EXPECT_EQ(m_device->EndPolygonTrails(), 1);
    EXPECT_EQ(in.vertexBuffer, nullptr);
    EXPECT_EQ(in.colorVertexBuffer, nullptr);
    EXPECT_EQ(in.trailPass, 0);
}

TEST_P(GFXDeviceTrailsTest, TextureVFollowsTheRingOrTheRank)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginPolygonTrails(), 1);
    GFXDevice::FrameStatistics& stats = m_device->GetFrameStatistics();
    struct Case
    {
        uint32_t flags;
        std::vector<float> v;     // one per pair
        std::vector<float> x;     // the pair's point, by x
    };
    // Four live points from slot 6 of 8 occupy slots 6, 7, 0 and 1. Following the ring, v is slot
    // / 8, and the point in slot 0 is written twice, with v 1 to close the lap and v 0 to open the
    // next, which makes five pairs. Without the flag v is rank / 4 and there are four pairs.
    const Case cases[] = {
        {GFXPolygonTrail::kFlagTextureFollowsRing, {6 / 8.0f, 7 / 8.0f, 1.0f, 0.0f, 1 / 8.0f},
         {0.0f, 0.01f, 0.02f, 0.02f, 0.03f}},
        {0, {0.0f, 0.25f, 0.5f, 0.75f}, {0.0f, 0.01f, 0.02f, 0.03f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        m_trail->SetFlags(c.flags);
        FillRing(8, 6, 4);
        // The statistics add up over draws, so only the difference belongs to this one.
        const uint32_t drawn = stats.vertices;
        const uint32_t start = DrawTrail();
        EXPECT_EQ(stats.vertices - drawn, 2 * c.v.size());
        for (uint32_t pair = 0; pair < c.v.size(); ++pair)
        {
            for (uint32_t side = 0; side < 2; ++side)
            {
                const TrailVertex v = Vertex(start, 2 * pair + side);
                EXPECT_FLOAT_EQ(v.v, c.v[pair]) << pair;
                EXPECT_EQ(v.u, static_cast<float>(side));
                EXPECT_FLOAT_EQ(v.position[0], c.x[pair]) << pair;
                EXPECT_EQ(v.position[1], static_cast<float>(side));
            }
        }
    }
}

TEST_P(GFXDeviceTrailsTest, BreaksSplitTheStripIntoStretches)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginPolygonTrails(), 1);
    GFXDevice::FrameStatistics& stats = m_device->GetFrameStatistics();
    struct Case
    {
        const char* name;
        uint16_t points;
        std::vector<uint16_t> breaks; // ranks of the break points
        uint32_t draws, vertices;
    };
    // A break point still belongs to the stretch it ends; the next stretch starts with the point
    // after it. Breaks at ranks 0 and 2 of five points give {0}, {1, 2} and {3, 4}: the lone point
    // is skipped, leaving two draws of four vertices. In the 300-break case each odd rank ends a
    // pair, so 600 points make 300 draws.
    const Case cases[] = {
        {"one point", 1, {}, 0, 0},
        {"break on the newest", 4, {3}, 1, 8},
        {"breaks on the 1st and 3rd of 5", 5, {0, 2}, 2, 8},
        {"300 breaks", 600, [] {
             std::vector<uint16_t> b;
             for (uint16_t k = 1; k < 600; k += 2)
                 b.push_back(k);
             return b;
         }(),
         300, 1200},
        {"2,000 points", 2000, {}, 1, 4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FillRing(c.points, 0, c.points);
        // The rings here start at slot 0, so a rank is also a slot index.
        for (uint16_t k : c.breaks)
            m_instance.GetPoints()[k].breakFlag = 1;
        const uint32_t calls = stats.drawCalls, drawn = stats.vertices;
        DrawTrail();
        EXPECT_EQ(stats.drawCalls - calls, c.draws);
        EXPECT_EQ(stats.vertices - drawn, c.vertices);
        // The pool begins with 2,048 vertices, so the 2,000-point trail, which needs at least
        // 4,002, passes only if the buffer has grown.
        EXPECT_GE(TrailPool().buffer->vertexCount, 2u * c.points + 2);
        // The pool's next free vertex stands after the last drawn stretch:
        // a skipped stretch is passed over all the same.
        if (c.draws)
        {
            EXPECT_EQ(TrailPool().end, 2u * c.points);
        }
    }
}

TEST_P(GFXDeviceTrailsTest, ColoursWidthAndOpacityOverLife)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginPolygonTrails(), 1);
    const GFXColor start = MakeGFXColor(255, 0, 0, 255), middle = MakeGFXColor(0, 255, 0, 255),
                   end = MakeGFXColor(0, 0, 255, 255);
    m_trail->SetColorKey(0, start);
    m_trail->SetColorKey(1, middle);
    m_trail->SetColorKey(2, end);
    m_trail->SetPointLife(2.0f);
    struct Case
    {
        const char* name;
        uint8_t middlePosition;
        float age, endWidth, opacity;
        uint8_t rgba[4];
        float y0, y1; // the two vertices' y, edges at 0 and 1
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Width shrinks both edges towards their midpoint: at end width 0.5 they stand at 0.25 and
    // 0.75. An age beyond the life counts as its end, as does one that is not a number, and an
    // opacity that is not a number gives alpha 0. Middle positions 0 and 255 leave one colour
    // segment without length, where the middle key must win. At 255, age 1 of life 2 is halfway
    // from red to green.
    const Case cases[] = {
        {"new point", 127, 0.0f, 1.0f, 1.0f, {255, 0, 0, 255}, 0, 1},
        {"end of life, width 0", 127, 2.0f, 0.0f, 1.0f, {0, 0, 255, 255}, 0.5f, 0.5f},
        {"past its life", 127, 9.0f, 0.5f, 1.0f, {0, 0, 255, 255}, 0.25f, 0.75f},
        {"half opacity", 127, 0.0f, 1.0f, 0.5f, {255, 0, 0, 127}, 0, 1},
        {"middle at 0", 0, 0.0f, 1.0f, 1.0f, {0, 255, 0, 255}, 0, 1},
        {"middle at the end, end of life", 255, 2.0f, 1.0f, 1.0f, {0, 255, 0, 255}, 0, 1},
        {"middle at the end, half life", 255, 1.0f, 1.0f, 1.0f, {127, 127, 0, 255}, 0, 1},
        {"age not a number", 127, nan, 1.0f, nan, {0, 0, 255, 0}, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_trail->SetMiddlePosition(c.middlePosition);
        m_trail->SetEndWidth(c.endWidth);
        // Both points get the same age, so checking the first pair is enough.
        FillRing(2, 0, 2, c.age);
        const uint32_t first = DrawTrail(c.opacity);
        for (uint32_t side = 0; side < 2; ++side)
        {
            const TrailVertex v = Vertex(first, side);
            // The far key's term is quantised to a byte before it is scaled
            // up to the segment: up to 2 short of the key at its end.
            for (uint32_t ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(v.color[ch], c.rgba[ch], 2) << ch;
            EXPECT_FLOAT_EQ(v.position[1], side ? c.y1 : c.y0);
        }
    }
}

TEST_P(GFXDeviceTrailsTest, DrawsATrailOnScreen)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginPolygonTrails(), 1);
    // The ribbon's visibility should depend on its coverage alone, not on what the depth buffer
    // holds.
    Context()->SetState(Ctx::kDepthTestEnable, 0);
    m_trail->SetColorKey(0, MakeGFXColor(0, 0, 255, 255));
    m_trail->SetColorKey(1, MakeGFXColor(0, 0, 255, 255));
    m_trail->SetColorKey(2, MakeGFXColor(0, 0, 255, 255));
    // A horizontal ribbon across the lower half of the screen.
    ASSERT_TRUE(m_instance.SetCapacity(4));
    // The edges run from y -1 to y 0, the lower half of the clip space left by the identity
    // transforms.
    m_instance.AddPoint(Vector3(-1, -1, 0), Vector3(-1, 0, 0));
    m_instance.AddPoint(Vector3(0, -1, 0), Vector3(0, 0, 0));
    m_instance.AddPoint(Vector3(1, -1, 0), Vector3(1, 0, 0));
    ASSERT_EQ(m_device->DrawPolygonTrail(&m_instance, 1.0f), 1);
    m_device->EndPolygonTrails();
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    EXPECT_EQ(Pixel(frame, 8, 2)[2], 255);
    EXPECT_EQ(Pixel(frame, 8, 2)[0], 0);
    // Row 8 is the first above the ribbon's upper edge.
    EXPECT_EQ(Pixel(frame, 8, 8)[2], 0);
}

TEST_P(GFXDeviceTrailsTest, InstanceRingDropsTheOldestAndPauseMarksTheNewest)
{
    if (!IsSetUp())
        return;
    ASSERT_TRUE(m_instance.SetCapacity(3));
    // Four points go into three slots: the fourth, x = 3, overwrites slot 0, and the oldest one
    // left is x = 1 in slot 1.
    for (int k = 0; k < 4; ++k)
        m_instance.AddPoint(Vector3(static_cast<float>(k), 0, 0), Vector3(0, 0, 0));
    EXPECT_EQ(m_instance.GetPointCount(), 3);
    EXPECT_EQ(m_instance.GetStart(), 1);
    EXPECT_EQ(m_instance.GetPoints()[0].pointA.x, 3.0f);
    m_instance.Pause();
    // The newest point is the one in slot 0 after the wrap, not the one in the last slot.
    EXPECT_EQ(m_instance.GetPoints()[0].breakFlag, 1);
    EXPECT_EQ(m_instance.GetPoints()[2].breakFlag, 0);
    m_instance.SetOpacity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_instance.GetOpacity(), 0.0f);
    // Without a trail or points nothing is drawn.
    GFXPolygonTrailInstance empty;
    ASSERT_EQ(m_device->BeginPolygonTrails(), 1);
    // Having nothing to draw counts as success, so both calls return 1.
    EXPECT_EQ(m_device->DrawPolygonTrail(&empty, 1.0f), 1);
    EXPECT_EQ(m_device->DrawPolygonTrail(nullptr, 1.0f), 1);
}

// Each test runs once with parameter 2 and once with 1; DriverName supplies the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceTrailsTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
