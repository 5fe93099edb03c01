/*
 * Checks what DrawRectangle2D requests, writes and paints on each driver type the suite is
 * instantiated for. A plain rectangle reuses a cached quad, while a rotated or clipped one, or one
 * whose texture rectangle passes 1.0, puts its vertices into the device's dynamic pool. The tests
 * tell the two paths apart by whether the pool's end moves, and then read the written vertices
 * back. Blending and colour are judged by the states requested from the context, and two tests
 * read the finished frame instead.
 */
#include "OverlayFixture.h"

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

class GFXDeviceRectangle2DTest : public OverlayFixture::PassTest
{
protected:
    // Fixes the arguments the tests do not vary, so that of the clips only the left one and of the
    // texture rectangle only the u offset and scale can be chosen. The clip is a fraction of the
    // width: 0.25 cuts the left quarter away. The result is 1 even for corners that put nothing
    // into the pool, so a geometry test has to look at the pool or the frame as well.
    int Draw(float x0, float y0, float x1, float y1, float rotation, int32_t filled, GFXColor color,
             int32_t blendMode, GFXTexture* texture, float clipLeft, float uOffset, float uScale)
    {
        return m_device->DrawRectangle2D(Vector2(x0, y0), Vector2(x1, y1), rotation, filled, color, blendMode,
                                         texture, clipLeft, 0, 0, 0, uOffset, 0, uScale, 1, 1, 1, 4);
    }
    uint32_t Requested(Ctx::StateWord word) { return Context()->GetRequested(word); }
};

// The suite name differs from the fixture's on purpose of GoogleTest's rule that all tests of a
// suite share one fixture class; this one needs no device.
TEST(GFXDeviceRectangle2D, TranslucentPixelFormatsAreTheFixedList)
{
    const uint8_t translucent[] = {3, 5, 7, 9, 12, 13, 20, 21, 26, 27, 28, 30, 31, 33, 36, 37};
    int count = 0;
    // The counter is wider than the format, since a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (uint32_t format = 0; format < 256; ++format)
        count += GFXDevice::IsTranslucentPixelFormat(static_cast<uint8_t>(format));
    // The count over all 256 values together with the 16 listed ones being true proves that no
    // other format is translucent.
    EXPECT_EQ(count, 16);
    for (uint8_t format : translucent)
        EXPECT_TRUE(GFXDevice::IsTranslucentPixelFormat(format)) << int(format);
    EXPECT_FALSE(GFXDevice::IsTranslucentPixelFormat(4));
}

TEST_P(GFXDeviceRectangle2DTest, OpaqueOnlyWhenFilledDefaultBlendFullAlphaAndNoTranslucentTexture)
{
    if (!IsSetUp())
        return;
    GFXTexture* rgba = NewTexture(true);
    GFXTexture* rgb = NewTexture(false);
    struct Case
    {
        const char* name;
        int32_t filled, blendMode;
        uint8_t alpha;
        GFXTexture* texture;
        uint32_t blend, source, destination;
    };
    // A single reason is enough to switch blending on: alpha 254 instead of 255, a texture with
    // alpha, an outline, or a blend mode other than 0. The factors of the opaque rows are
    // placeholders that the loop does not compare.
    const Case cases[] = {
        {"plain opaque", 1, 0, 255, nullptr, 0, 0, 0},
        {"alpha 254", 1, 0, 254, nullptr, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendOneMinusSourceAlpha},
        {"translucent texture", 1, 0, 255, rgba, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendOneMinusSourceAlpha},
        {"opaque texture", 1, 0, 255, rgb, 0, 0, 0},
        {"outline", 0, 0, 255, nullptr, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendOneMinusSourceAlpha},
        {"modulate", 1, 1, 255, nullptr, 1, Ctx::kBlendZero, Ctx::kBlendSourceColor},
        {"add", 1, 2, 255, nullptr, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendOne},
    };
    for (const Case& c : cases)
    {
        // Factors a previous case left must not show through.
        Context()->SetState(Ctx::kBlendSourceFactor, 0);
        Context()->SetState(Ctx::kBlendDestinationFactor, 0);
        ASSERT_EQ(Draw(-1, -1, 1, 1, 0, c.filled, MakeGFXColor(64, 64, 64, c.alpha), c.blendMode, c.texture, 0, 0, 1),
                  1)
            << c.name;
        EXPECT_EQ(Requested(Ctx::kBlendEnable), c.blend) << c.name;
        if (c.blend)
        {
            EXPECT_EQ(Requested(Ctx::kBlendSourceFactor), c.source) << c.name;
            EXPECT_EQ(Requested(Ctx::kBlendDestinationFactor), c.destination) << c.name;
        }
        else
            EXPECT_EQ(Requested(Ctx::kAlphaTestEnable), 0u) << c.name;
    }
}

TEST_P(GFXDeviceRectangle2DTest, ModulateOnTheFixedFunctionPathFadesTowardsWhiteInStageOne)
{
    if (!IsSetUp() || IsES2())
        return;
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(64, 64, 64, 128), 1, nullptr, 0, 0, 1), 1);
    const Ctx::Stage& stage = Context()->GetStage(1);
    // The draw passes no texture, so the one found in stage 1 was put there by the device for the
    // fade.
    EXPECT_NE(stage.texture, 0u);
    EXPECT_EQ(stage.words[Ctx::kStageColorOperation], Ctx::kCombineInterpolate);
    EXPECT_EQ(stage.words[Ctx::kStageColorSource1], Ctx::kSourceTexture);
    EXPECT_EQ(stage.words[Ctx::kStageAlphaOperation], Ctx::kCombineReplace);
    // Another blended mode takes the stage's texture away again.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(64, 64, 64, 128), 2, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(Context()->GetStage(1).texture, 0u);
}

TEST_P(GFXDeviceRectangle2DTest, GeometryPathFollowsRotationClipAndTextureRectangle)
{
    if (!IsSetUp())
        return;
    GFXDevice::DynamicPool& pool = Pool();
    const uint32_t end = pool.end;
    // Below 1e-6 the rotation does not count: the cached quad, no upload.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0.5e-6f, 1, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(pool.end, end);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, pool.buffer) << "the pool is bound again";
    ASSERT_EQ(Draw(-1, -1, 1, 1, 2e-6f, 1, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0, 0, 1), 1);
    // 2e-6 lies just above the limit, so a filled rectangle now takes four pool vertices, and the
    // rotation shows in the model matrix.
    EXPECT_EQ(pool.end, pool.first + 4);
    EXPECT_NE(m_device->GetInputDatas().model, Matrix44());
    // A texture rectangle past 1.0 cannot be a cached quad.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0, 0.5f, 0.6f), 1);
    EXPECT_EQ(pool.end, pool.first + 4);
    // Element 2 of a pool vertex is u. The second vertex is on the right edge: 0.5 + 0.6 = 1.1.
    EXPECT_FLOAT_EQ(PoolVertex(pool.first + 1)[2], 1.1f);
    // The left quarter cut away moves the left edge and its u.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0.25f, 0.5f, 0.4f), 1);
    // The width is 2, so a quarter is 0.5 and the left edge moves from -1 to -0.5. Its u moves by
    // the same fraction of the scale, 0.5 + 0.25 x 0.4 = 0.6, which keeps the texture in place on
    // what is left.
    EXPECT_FLOAT_EQ(PoolVertex(pool.first)[0], -0.5f);
    EXPECT_FLOAT_EQ(PoolVertex(pool.first)[2], 0.5f + 0.25f * 0.4f);
    EXPECT_FLOAT_EQ(PoolVertex(pool.first + 3)[3], 1.0f);
    // An outline writes its closing vertex too.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 2e-6f, 0, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0, 0, 1), 1);
    // Four corners and the first one again to close the line make five.
    EXPECT_EQ(pool.end, pool.first + 5);
}

TEST_P(GFXDeviceRectangle2DTest, RectangleThatDoesNotFitInFrontOfThePoolEndRestartsAtZero)
{
    if (!IsSetUp())
        return;
    GFXDevice::DynamicPool& pool = Pool();
    const uint32_t capacity = pool.buffer->vertexCount;
    // The fit is strict. From capacity - 5, four vertices end at capacity - 1 and stay; from
    // capacity - 4 they would end exactly at the capacity, and the rectangle goes to the start of
    // the pool instead.
    pool.first = pool.end = capacity - 5;
    ASSERT_EQ(Draw(-1, -1, 1, 1, 1.0f, 1, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(pool.first, capacity - 5) << "4 vertices fit in front of the end";
    pool.first = pool.end = capacity - 4;
    ASSERT_EQ(Draw(-1, -1, 1, 1, 1.0f, 1, MakeGFXColor(64, 64, 64, 255), 0, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(pool.first, 0u);
    EXPECT_EQ(pool.end, 4u);
}

TEST_P(GFXDeviceRectangle2DTest, ColourIsDoubledOnlyWhenNothingElseScalesIt)
{
    if (!IsSetUp() || IsES2())
        return;
    struct Case
    {
        GFXColor in, out;
    };
    // Red, green and blue double and stop at 255, and alpha is kept: 128 and 192 both become 255,
    // while 48, 64, 80 become 96, 128, 160.
    const Case cases[] = {
        {MakeGFXColor(128, 192, 255, 64), MakeGFXColor(255, 255, 255, 64)},
        {MakeGFXColor(48, 64, 80, 96), MakeGFXColor(96, 128, 160, 96)},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, c.in, 0, nullptr, 0, 0, 1), 1);
        EXPECT_EQ(Requested(Ctx::kCurrentColor), c.in) << "the combiner's x2 scale doubles";
    }
    // With the combiners and their doubling off, no texture stage scales the colour any more, so
    // the doubled value has to be in the requested colours themselves.
    m_device->SetTextureCombiners(false);
    m_device->SetModulate2xCombining(false);
    m_device->SetCapabilities(true, false, false);
    for (const Case& c : cases)
    {
        ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, c.in, 0, nullptr, 0, 0, 1), 1);
        EXPECT_EQ(Requested(Ctx::kCurrentColor), c.out);
        EXPECT_EQ(Requested(Ctx::kEmissionColor), c.out);
        EXPECT_EQ(Requested(Ctx::kTextureEnvColor), c.out);
    }
}

TEST_P(GFXDeviceRectangle2DTest, DrawsTheirPixels)
{
    if (!IsSetUp())
        return;
    // Left half red through the cached quad, the right half green through
    // the pool with its left half cut away.
    ASSERT_EQ(Draw(-1, -1, 0, 1, 0, 1, MakeGFXColor(128, 0, 0, 255), 0, nullptr, 0, 0, 1), 1);
    // Half of the span 0..1 is cut, so green starts at x = 0.5 and the strip from 0 to 0.5 keeps
    // the black background.
    ASSERT_EQ(Draw(0, -1, 1, 1, 0, 1, MakeGFXColor(0, 128, 0, 255), 0, nullptr, 0.5f, 0, 1), 1);
    // Modulate by a white-texture rectangle keeps what is below.
    GFXTexture* white = NewTexture(true);
    // Modulate multiplies the frame by the source colour. White times 128, doubled, is full
    // intensity, so red and green come through unchanged; without the doubling they would be
    // halved.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(128, 128, 128, 255), 1, white, 0, 0, 1), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    const uint8_t* left = Pixel(frame, 2, 5);
    EXPECT_NEAR(left[0], 255, 2);
    EXPECT_NEAR(left[1], 0, 2);
    const uint8_t* cut = Pixel(frame, 9, 5);
    EXPECT_NEAR(cut[1], 0, 2) << "the cut quarter stays black";
    const uint8_t* right = Pixel(frame, 14, 5);
    EXPECT_NEAR(right[1], 255, 2);
    EXPECT_NEAR(right[0], 0, 2);
}

TEST_P(GFXDeviceRectangle2DTest, RotatedRectangleTurnsClockwiseInSquareScreenUnits)
{
    if (!IsSetUp())
        return;
    // A thin horizontal bar across the centre, turned a quarter turn: a
    // vertical bar.
    ASSERT_EQ(Draw(-0.5f, -0.1f, 0.5f, 0.1f, 1.5707964f, 1, MakeGFXColor(128, 128, 128, 255), 0, nullptr, 0, 0, 1),
              1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    // The bar is 1.0 long and 0.2 thick. The first pixel is covered only after the turn, the
    // second lies beside the upright bar.
    EXPECT_GT(Pixel(frame, 8, 2)[0], 200) << "the bar reaches down";
    EXPECT_LT(Pixel(frame, 2, 5)[0], 50) << "and no longer sideways";
}

TEST_P(GFXDeviceRectangle2DTest, BadCornersAndClipsDrawNothingHarmful)
{
    if (!IsSetUp())
        return;
    const uint32_t end = Pool().end;
    EXPECT_EQ(Draw(std::nanf(""), -1, 1, 1, 0, 1, MakeGFXColor(128, 0, 0, 255), 0, nullptr, 0, 0, 1), 1);
    // A rotation of 1.0 would send a valid rectangle to the pool, so an unmoved end shows that the
    // infinite corner was stopped before any vertex was written.
    EXPECT_EQ(Draw(-1, -1, 1, INFINITY, 1.0f, 1, MakeGFXColor(128, 0, 0, 255), 0, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(Pool().end, end);
    // Clip fractions are kept within 0..1.
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(128, 0, 0, 255), 0, nullptr, -3.0f, 0, 1), 1);
    EXPECT_EQ(Pool().end, end) << "a negative cut is no cut: the cached quad";
    ASSERT_EQ(Draw(-1, -1, 1, 1, 0, 1, MakeGFXColor(128, 0, 0, 255), 0, nullptr, 7.0f, 0, 1), 1);
    // 7.0 is limited to 1.0, which puts the left edge at -1 + 1.0 x 2 = 1. It meets the right edge
    // there, leaving a rectangle of no width.
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first)[0], 1.0f) << "the whole width cut, not more";
    EXPECT_FLOAT_EQ(PoolVertex(Pool().first + 1)[0], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceRectangle2DTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
