// Full-target special passes on an OpenGL ES 2.0 window: the frame, blend
// presets, copy and colour passes, blurs and bloom, read back from the
// framebuffer and compared with references computed from the inputs.
#include "SpecialPassFixture.h"

#include <array>
#include <cmath>
#include <functional>

using SpecialPassFixture::Ramp;

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// Adds nothing to the fixture; a suite name of its own lets these tests be instantiated for a
// different set of drivers than the suite at the end.
class GFXDeviceSpecialPassesTest : public SpecialPassFixture::Test
{
};

TEST_P(GFXDeviceSpecialPassesTest, BeginSetsTheFrameAndEndReleasesIt)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    EXPECT_TRUE(m_device->IsInSpecialPass());
    // A reference to the live inputs, so the last check sees the vertex buffer pointer cleared by
    // EndSpecialPass.
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    ASSERT_NE(in.vertexBuffer, nullptr);
    EXPECT_EQ(in.vertexBuffer->drawCount, 4u);
    EXPECT_EQ(in.indexBuffer, nullptr);
    // A scale of 2 and a shift of -1 take 0 to -1 and 1 to 1, which spreads a unit range over clip
    // space.
    EXPECT_FLOAT_EQ(in.model.m[0], 2.0f);
    EXPECT_FLOAT_EQ(in.model.m[12], -1.0f);
    EXPECT_FLOAT_EQ(in.secondModel.m[12], 1.0f);
    Ctx* context = Context();
    EXPECT_EQ(context->GetRequested(Ctx::kBlendEnable), 0u);
    EXPECT_EQ(context->GetRequested(Ctx::kDepthTestEnable), 0u);
    // Stage 1 is prepared by the frame itself, before any pass has been drawn.
    EXPECT_EQ(context->GetStage(1).words[Ctx::kStageWrapS], static_cast<uint32_t>(Ctx::kWrapClamp));
    EXPECT_EQ(context->GetStage(1).words[Ctx::kStageFilter], static_cast<uint32_t>(Ctx::kFilterLinear));
    EXPECT_EQ(m_device->EndSpecialPass(), 1);
    EXPECT_FALSE(m_device->IsInSpecialPass());
    EXPECT_EQ(in.vertexBuffer, nullptr);
}

// The cases share one context and depend on their order. Where blending ends up off, the factors
// are leftovers: preset 1 at opacity 1 still shows the zero destination factor set by preset 0 at
// 0.999 just before it. The unknown preset 7 likewise keeps the state of preset 6.
TEST_P(GFXDeviceSpecialPassesTest, BlendPresetsFollowTheirTable)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    Ctx* context = Context();
    // Opacity matters only for presets 0 and 1 in this table: at exactly 1 they switch blending
    // off, and just below it they switch it on.
    struct Case
    {
        uint32_t preset;
        float opacity;
        uint32_t enable, source, destination;
    } cases[] = {
        {0, 1.0f, 0, Ctx::kBlendSourceAlpha, Ctx::kBlendOneMinusSourceAlpha},
        {0, 0.999f, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendZero},
        {1, 1.0f, 0, Ctx::kBlendSourceAlpha, Ctx::kBlendZero},
        {1, 0.5f, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendOneMinusSourceAlpha},
        {2, 1.0f, 1, Ctx::kBlendZero, Ctx::kBlendSourceColor},
        {3, 1.0f, 1, Ctx::kBlendDestinationColor, Ctx::kBlendSourceColor},
        {4, 1.0f, 1, Ctx::kBlendSourceAlpha, Ctx::kBlendOne},
        {5, 1.0f, 1, Ctx::kBlendOne, Ctx::kBlendSourceAlpha},
        {6, 1.0f, 1, Ctx::kBlendOne, Ctx::kBlendOne},
        {7, 0.5f, 1, Ctx::kBlendOne, Ctx::kBlendOne}, // nothing changes
    };
    for (const Case& c : cases)
    {
        m_device->SetSpecialPassBlending(c.preset, c.opacity);
        // Compares the state requested from the context, so no draw is needed between the cases.
        EXPECT_EQ(context->GetRequested(Ctx::kBlendEnable), c.enable) << c.preset << " " << c.opacity;
        EXPECT_EQ(context->GetRequested(Ctx::kBlendSourceFactor), c.source) << c.preset;
        EXPECT_EQ(context->GetRequested(Ctx::kBlendDestinationFactor), c.destination) << c.preset;
    }
    m_device->EndSpecialPass();
}

TEST_P(GFXDeviceSpecialPassesTest, MissingTexturesDrawNothingAndLeaveTheContext)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // Taken after BeginSpecialPass, which requests states of its own; from here on a changed mask
    // could only come from one of the refused passes.
    const uint32_t maskA = Context()->GetDirtyMaskA(), maskB = Context()->GetDirtyMaskB();
    EXPECT_EQ(m_device->DrawCopyPass(nullptr, 0), 0);
    EXPECT_EQ(m_device->DrawTexturePass(nullptr, 0, 1.0f), 0);
    EXPECT_EQ(m_device->DrawContrastPass(nullptr, 0, 1.0f), 0);
    EXPECT_EQ(m_device->DrawGammaPass(nullptr, 2.0f), 0);
    EXPECT_EQ(m_device->DrawHorizontalBlurPass(nullptr, 0, 1.0f, 1.0f), 0);
    // The first texture is valid in this call and the next ones. A pass therefore has to check all
    // the textures it needs before it binds the first, or stage 0 would not be empty below.
    EXPECT_EQ(m_device->DrawBrightFeedbackPass(t, nullptr, 0.5f, 0.5f, 0.0f), 0);
    EXPECT_EQ(m_device->DrawBloomCombinePass(t, 0, 1.0f, nullptr, 1.0f), 0);
    EXPECT_EQ(m_device->DrawColorGradingPass(t, 1.0f, nullptr, nullptr, 0.0f, 0), 0);
    // A 2-D texture is no lookup.
    EXPECT_EQ(m_device->DrawColorGradingPass(t, 1.0f, t, nullptr, 0.0f, 0), 0);
    // Equal masks show that the refusals came before any state was requested, so a failed pass
    // cannot disturb the next one.
    EXPECT_EQ(Context()->GetDirtyMaskA(), maskA);
    EXPECT_EQ(Context()->GetDirtyMaskB(), maskB);
    EXPECT_EQ(Context()->GetStage(0).texture, 0u);
    m_device->EndSpecialPass();
}

TEST_P(GFXDeviceSpecialPassesTest, CopyThenColourPassDrawIntoTheSameTargetWithTheirOwnBlending)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawCopyPass(t, 0), 1);
    // The copy leaves blending off; the colour pass after it has to request its own blending
    // instead of inheriting this.
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 0u);
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageFilter], static_cast<uint32_t>(Ctx::kFilterLinear));
    // Colour levels with factor 0: grey 127 doubled multiplies by about 1.
    ASSERT_EQ(m_device->DrawColorPass(MakeGFXColor(127, 127, 127, 255), 3, 1.0f), 1);
    m_device->EndSpecialPass();
    // Preset 3 adds source x destination to destination x source, which is twice the product. Grey
    // 127 thus gives a factor of 254/255, and a byte of 200 comes out as 199.2.
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        return std::array<float, 3>{c[0] * 254 / 255.0f, c[1] * 254 / 255.0f, c[2] * 254 / 255.0f};
    });
}

TEST_P(GFXDeviceSpecialPassesTest, ColourPassScalesTheBytesByTheOpacity)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawColorPass(kOpaqueWhite, 0, 0.5f), 1);
    // 255 x 0.5 is 127.5, and the fraction is cut off. Alpha is scaled along with the colours.
    EXPECT_EQ(Context()->GetRequested(Ctx::kEmissionColor), MakeGFXColor(127, 127, 127, 127));
    // Opacity above 1 saturates instead of wrapping.
    ASSERT_EQ(m_device->DrawColorPass(MakeGFXColor(200, 10, 0, 255), 0, 2.0f), 1);
    // 200 x 2 = 400 is held at 255, while 10 x 2 = 20 passes through; alpha is held at 255 as
    // well.
    EXPECT_EQ(Context()->GetRequested(Ctx::kEmissionColor), MakeGFXColor(255, 20, 0, 255));
    m_device->EndSpecialPass();
}

TEST_P(GFXDeviceSpecialPassesTest, CopyWithABlendingPresetBlendsJustBelowOne)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // The copy takes no opacity. Preset 1 would switch blending off at exactly 1, so the enabled
    // state shows that the pass uses a value below that.
    ASSERT_EQ(m_device->DrawCopyPass(t, 1), 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 1u);
    // Unlike the copy, the contrast pass takes its opacity from the caller: 1 leaves preset 0
    // unblended, and 0.5 turns on blending with a zero destination factor.
    ASSERT_EQ(m_device->DrawContrastPass(t, 0, 1.0f), 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 0u);
    ASSERT_EQ(m_device->DrawContrastPass(t, 0, 0.5f), 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 1u);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendDestinationFactor), static_cast<uint32_t>(Ctx::kBlendZero));
    m_device->EndSpecialPass();
}

TEST_P(GFXDeviceSpecialPassesTest, ColourFiltersMatchTheirReferences)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    // The weights add up to 1, so a grey keeps its value.
    auto luminance = [](const std::array<uint8_t, 4>& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; };

    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawMonochromeMixPass(t, 0.75f, 1.0f, 0.5f, 0.25f), 1);
    m_device->EndSpecialPass();
    // Moves each channel three quarters of the way to the tinted luminance. A grey of 100 in the
    // channel with tint 0.25 heads for 25 and ends at 100 - 75 x 0.75 = 43.75.
    ExpectFrame([&](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        const float l = luminance(c), tint[3] = {1.0f, 0.5f, 0.25f};
        std::array<float, 3> r;
        for (int i = 0; i < 3; ++i)
            r[i] = c[i] + (l * tint[i] - c[i]) * 0.75f;
        return r;
    });

    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawContrastPass(t, 0, 1.0f), 1);
    m_device->EndSpecialPass();
    // Doubles the distance from middle grey: 127.5 stays put, 0 goes to -127.5 and 255 to 382.5.
    // The reference is passed on unclamped.
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        return std::array<float, 3>{2.0f * c[0] - 127.5f, 2.0f * c[1] - 127.5f, 2.0f * c[2] - 127.5f};
    });

    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawGammaPass(t, 2.0f), 1);
    m_device->EndSpecialPass();
    // Gamma 2 means the exponent 1/2 on the 0..1 range: a byte of 64 rises to about 127.7.
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        std::array<float, 3> r;
        for (int i = 0; i < 3; ++i)
            r[i] = 255.0f * std::sqrt(c[i] / 255.0f);
        return r;
    });

    // Monochrome over the view: preset 1 blends the tinted luminance by the factor.
    Fill(0, 0, 0);
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // The copy supplies the picture under the blend. Without it the tinted luminance would be
    // mixed with the black fill, not with the ramp.
    ASSERT_EQ(m_device->DrawCopyPass(t, 0), 1);
    ASSERT_EQ(m_device->DrawMonochromeBlendPass(t, 1, 0.5f, 1.0f, 1.0f, 1.0f), 1);
    m_device->EndSpecialPass();
    // Factor 0.5 with a white tint gives the plain average of each channel and the luminance.
    ExpectFrame([&](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        const float l = luminance(c);
        return std::array<float, 3>{(c[0] + l) / 2, (c[1] + l) / 2, (c[2] + l) / 2};
    });
}

TEST_P(GFXDeviceSpecialPassesTest, GammaZeroSendsPowerZero)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // The reciprocal of 0 would be infinite, and that exponent would turn channels below full
    // brightness black. The white frame expected below needs the exponent 0 instead.
    ASSERT_EQ(m_device->DrawGammaPass(t, 0.0f), 1);
    m_device->EndSpecialPass();
    // Every colour raised to the power 0 is white (0 to the power 0 is left
    // to the driver, so the pattern's zero channels are skipped).
    const std::vector<uint8_t> frame = ReadFrame();
    for (int y = 0; y < OverlayFixture::kHeight; ++y)
        for (int x = 0; x < OverlayFixture::kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                if (Ramp(x, y)[c])
                {
                    EXPECT_EQ(Pixel(frame, x, y)[c], 255) << x << "," << y;
                }
}

TEST_P(GFXDeviceSpecialPassesTest, LayerRectangleIsClampedToTheViewport)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    // On the 16 x 11 frame the left edge of -3 is clamped to -1, so the width is (0.5 + 1) / 2 x
    // 16 = 12. A top of 4 is clamped to 1, which leaves half of the 11 rows: 5.5, truncated to 5.
    const struct
    {
        bool flipped;
        float y0, y1;
        GLint box[4];
    } cases[] = {
        {false, 0.0f, 4.0f, {0, 5, 12, 5}}, // bottom 11 x 0.5 truncated, 11 - 5.5 high
        {true, -1.0f, 0.0f, {0, 5, 12, 5}}, // a flipped target counts rows from the top: 11 - 5.5
        {true, 0.0f, 4.0f, {0, 0, 12, 5}},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(m_device->BeginSpecialPass(), 1);
        // Set after the frame has begun and reset right after the draw, so that one case does not
        // flip the next.
        m_device->GetInputDatas().verticalFlip = c.flipped ? 1 : 0;
        ASSERT_EQ(m_device->DrawLayerCompositePass(t, true, -3.0f, c.y0, 0.5f, c.y1), 1);
        m_device->GetInputDatas().verticalFlip = 0;
        GLint box[4] = {};
        // Asks GL itself and not the context's requested state, so the check covers what really
        // reached the driver.
        glGetIntegerv(GL_SCISSOR_BOX, box);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box[i], c.box[i]) << "flipped " << c.flipped << " y0 " << c.y0 << " value " << i;
        m_device->EndSpecialPass();
    }
}

TEST_P(GFXDeviceSpecialPassesTest, NonPowerOfTwoUsesTheOrdinaryProgramWithFullSupport)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    // Works on a copy of the capabilities; nothing changes until SetTextureCaps hands it back.
    GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    caps.nonPowerOfTwo = true;
    m_device->SetTextureCaps(caps);
    // With full support the texture is read with ordinary normalised coordinates, although its
    // size is not a power of two.
    EXPECT_FALSE(m_device->NeedsTexelCoordinates(t));
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawCopyPass(t, 0), 1);
    m_device->EndSpecialPass();
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        return std::array<float, 3>{float(c[0]), float(c[1]), float(c[2])};
    });
    caps.nonPowerOfTwo = false;
    m_device->SetTextureCaps(caps);
    // The same texture gives the other answer once the capability is withdrawn, so the choice
    // follows the current capabilities and is not fixed when the texture is made.
    EXPECT_TRUE(m_device->NeedsTexelCoordinates(t));
}

TEST_P(GFXDeviceSpecialPassesTest, BlurMatchesTheSevenTapReference)
{
    if (!IsSetUp())
        return;
    // A power-of-two texture, read with normalised coordinates at texel centres.
    GFXTexture* t = NewPattern(16, 16, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x == 8 ? 255 : 0), static_cast<uint8_t>(y * 0),
                                      static_cast<uint8_t>(x * 16), 255};
    });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // Spread 0: every tap on the centre, the weights still add to one.
    ASSERT_EQ(m_device->DrawHorizontalBlurPass(t, 0, 1.0f, 0.0f), 1);
    m_device->EndSpecialPass();
    auto texel = [](int x, int y) {
        // Clamps to the edge columns, as taps near the left and right borders reach outside the
        // texture.
        x = x < 0 ? 0 : (x > 15 ? 15 : x);
        (void)y;
        return std::array<float, 3>{x == 8 ? 255.0f : 0.0f, 0.0f, x * 16.0f};
    };
    // The frame is 16 x 11: rows sample v = (y + 0.5) / 11 of 16 rows.
    auto sample = [&](float u, int y) {
        const int row = static_cast<int>((y + 0.5f) / 11.0f * 16.0f);
        // Linear filtering between texel centres along x.
        const float p = u * 16.0f - 0.5f;
        // Floor is needed because p can be negative: the leftmost tap of pixel 0 has p = -2.75,
        // which gives x0 = -3 and f = 0.25. A cast would round towards zero and make f negative.
        const int x0 = static_cast<int>(std::floor(p));
        const float f = p - x0;
        std::array<float, 3> a = texel(x0, row), b = texel(x0 + 1, row), r;
        for (int i = 0; i < 3; ++i)
            r[i] = a[i] + (b[i] - a[i]) * f;
        return r;
    };
    // At a pixel centre p is exactly x and f is 0, so with no spread the expected frame is the
    // texture itself.
    ExpectFrame([&](int x, int y) { return sample((x + 0.5f) / 16.0f, y); });

    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawHorizontalBlurPass(t, 0, 1.0f, 1.0f), 1);
    m_device->EndSpecialPass();
    // One centre tap and three pairs add up to 0.3 + 2 x (0.2 + 0.1 + 0.05) = 1, so flat areas
    // keep their brightness.
    const float weights[4] = {0.3f, 0.2f, 0.1f, 0.05f}, offsets[4] = {0.0f, 0.75f, 1.75f, 2.75f};
    // Red at pixel 8 gets 0.3 from the centre and 0.2 x 0.25 from each tap at 0.75, while the
    // outer taps miss the column: 0.4 x 255 = 102.
    ExpectFrame([&](int x, int y) {
        std::array<float, 3> sum{};
        for (int k = 0; k < 4; ++k)
            for (int side = -1; side <= 1; side += 2)
            {
                // Both sides of offset 0 are the same tap, so it is counted once.
                if (k == 0 && side > 0)
                    continue;
                const std::array<float, 3> s = sample((x + 0.5f + side * offsets[k]) / 16.0f, y);
                for (int i = 0; i < 3; ++i)
                    sum[i] += weights[k] * s[i];
            }
        return sum;
    }, 3);

    // Without a depth texture the depth-aware blur is the plain blur.
    const std::vector<uint8_t> plain = ReadFrame();
    // Blackens the target, so the comparison cannot pass on the frame left by the plain blur.
    Fill(0, 0, 0);
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawHorizontalDepthAwareBlurPass(t, 0, 1.0f, 1.0f, nullptr, 1.0f, 100.0f, 5.0f), 1);
    m_device->EndSpecialPass();
    // Byte for byte and without a tolerance, since both calls should do the same work.
    EXPECT_EQ(ReadFrame(), plain);
}

TEST_P(GFXDeviceSpecialPassesTest, DownsampleBrightAndCombineMatchTheirReferences)
{
    if (!IsSetUp())
        return;
    // Red and green are ramps that show where a sample falls, and blue is a checkerboard of 200
    // and 40 whose mean is 120.
    GFXTexture* t = NewPattern(32, 32, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8),
                                      static_cast<uint8_t>((x + y) % 2 ? 200 : 40), 255};
    });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawDownsamplePass(t), 1);
    m_device->EndSpecialPass();
    // Each pixel covers about 2 x 3 texels; the four samples sit half a
    // texel around its centre, so the checker blue averages out.
    ExpectFrame([](int x, int y) {
        // The pixel centre in texel units. Texel i has its centre at i + 0.5, hence the half
        // subtracted below: column 0 gives u = 1 and red 4, the mean of texels 0 and 8.
        const float u = (x + 0.5f) / 16.0f * 32.0f, v = (y + 0.5f) / 11.0f * 32.0f;
        return std::array<float, 3>{(u - 0.5f) * 8.0f, (v - 0.5f) * 8.0f, 120.0f};
    }, 6);

    // Bright pass: luminance (colouring 0), channels under the threshold dropped.
    GFXTexture* flat = RampTexture();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawBrightPass(flat, 0, 1.0f, 0.3f, 0.0f), 1);
    m_device->EndSpecialPass();
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        const float l = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
        // The threshold is 76.5 in byte units. A luminance at or above it passes at full value and
        // is not reduced by the threshold.
        const float v = l >= 0.3f * 255.0f ? l : 0.0f;
        return std::array<float, 3>{v, v, v};
    });

    // Combine: scene plus the bloom times the intensity.
    GFXTexture* bloom = NewPattern(16, 11, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{40, 80, 20, 255}; });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawBloomCombinePass(flat, 0, 1.0f, bloom, 1.5f), 1);
    m_device->EndSpecialPass();
    // 1.5 times the bloom colour (40, 80, 20) adds 60, 120 and 30. Sums above 255 are left to the
    // comparison.
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        return std::array<float, 3>{c[0] + 60.0f, c[1] + 120.0f, c[2] + 30.0f};
    });
}

TEST_P(GFXDeviceSpecialPassesTest, BloomChainWithoutBlurAccumulatesTheBrightPass)
{
    if (!IsSetUp())
        return;
    GFXTexture* scene = RampTexture();
    // n = 0: bright pass, then the accumulation of the unblurred result at
    // 0.5 and 0.25 over it.
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // With threshold 0 nothing is dropped, and colouring 1 keeps the scene's own colours instead
    // of its luminance, so the target now holds the scene.
    ASSERT_EQ(m_device->DrawBrightPass(scene, 0, 1.0f, 0.0f, 1.0f), 1);
    // Preset 4 adds the source scaled by its alpha to the target, so opacity 0.25 puts a quarter
    // of the scene on top.
    ASSERT_EQ(m_device->DrawTexturePass(scene, 4, 0.25f), 1);
    // The chain goes on past a combine without its bloom texture.
    EXPECT_EQ(m_device->DrawBloomCombinePass(scene, 0, 1.0f, nullptr, 1.0f), 0);
    m_device->EndSpecialPass();
    // The bright pass and the added quarter make 1.25 times the scene, 100 becoming 125. The
    // refused combine must have added nothing.
    ExpectFrame([](int x, int y) {
        const std::array<uint8_t, 4> c = Ramp(x, y);
        return std::array<float, 3>{c[0] * 1.25f, c[1] * 1.25f, c[2] * 1.25f};
    });
}

// The passes whose programs are optional, on both back-ends.
class GFXDeviceSpecialPassesAnyDriverTest : public SpecialPassFixture::Test
{
};

// Without programs the copying passes drew the stage's previous colour (the
// current colour) over the whole target instead of the texture.
TEST_P(GFXDeviceSpecialPassesAnyDriverTest, CopyingPassesDrawTheTextureWithOrWithoutPrograms)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    const struct
    {
        const char* name;
        // Wrapping the calls gives passes with different parameters one signature. The lambdas
        // capture by reference, so they are valid only inside this test.
        std::function<int()> draw;
    } passes[] = {
        {"copy", [&] { return m_device->DrawCopyPass(t, 0); }},
        {"texture", [&] { return m_device->DrawTexturePass(t, 0, 1.0f); }},
        {"layer", [&] { return m_device->DrawLayerCompositePass(t, true, -1.0f, -1.0f, 1.0f, 1.0f); }},
    };
    for (const auto& pass : passes)
    {
        SCOPED_TRACE(pass.name);
        // The three passes should give the same picture, so the target is cleared first; otherwise
        // a pass that draws nothing would be hidden by the one before it.
        Fill(0, 0, 0);
        ASSERT_EQ(m_device->BeginSpecialPass(), 1);
        ASSERT_EQ(pass.draw(), 1);
        m_device->EndSpecialPass();
        ExpectFrame([](int x, int y) {
            const std::array<uint8_t, 4> c = Ramp(x, y);
            return std::array<float, 3>{float(c[0]), float(c[1]), float(c[2])};
        });
    }
    // The flat colour still draws its colour after a copying pass.
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    // The copy leaves its texture set-up behind on purpose: the colour pass has to replace it, or
    // the ramp would show through the flat colour.
    ASSERT_EQ(m_device->DrawCopyPass(t, 0), 1);
    ASSERT_EQ(m_device->DrawColorPass(MakeGFXColor(40, 80, 120, 255), 0, 1.0f), 1);
    m_device->EndSpecialPass();
    ExpectFrame([](int, int) { return std::array<float, 3>{40, 80, 120}; });
}

// This suite runs with driver value 2 alone, while the copying passes below run with both 1 and 2.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceSpecialPassesTest, ::testing::Values(2u), OverlayFixture::DriverName);
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceSpecialPassesAnyDriverTest, ::testing::Values(1u, 2u),
                         OverlayFixture::DriverName);

} // namespace
