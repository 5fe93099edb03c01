// The depth-based and distortion passes on an OpenGL ES window: the values
// their programs receive (read back from GL), frames compared with numpy
// references, the warps' geometry and the texel-coordinate variants.
#include "SpecialPassFixture.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "NumpyOracle.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

class GFXDeviceDepthDistortionPassesTest : public SpecialPassFixture::Test
{
protected:
    void TearDown() override
    {
        if (m_device)
            m_device->SetShaderSourceOverride(nullptr, nullptr);
        SpecialPassFixture::Test::TearDown();
    }
    void ExpectUniform(const char* name, std::array<float, 4> want)
    {
        const std::array<float, 4> got = CurrentUniform(name);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f * (1.0f + std::fabs(want[i]))) << name << "[" << i << "]";
    }
    // A grey texture whose red byte is the depth-buffer value.
    GFXTexture* DepthTexture(uint32_t width, uint32_t height, uint8_t (*depth)(uint32_t, uint32_t))
    {
        return NewPattern(width, height, [depth](uint32_t x, uint32_t y) {
            const uint8_t z = depth(x, y);
            return std::array<uint8_t, 4>{z, z, z, 255};
        });
    }
    void SetTexelCoordinates(bool texel)
    {
        GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
        caps.nonPowerOfTwo = !texel;
        m_device->SetTextureCaps(caps);
    }
};

// Passes that need programs, on the ES 2.0 device.
class DepthDistortionES2Test : public GFXDeviceDepthDistortionPassesTest
{
};

TEST_P(DepthDistortionES2Test, FocusThicknessAndDistortionValuesAreClampedAndRounded)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture();
    GFXTexture* depth = DepthTexture(16, 11, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x * 10); });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);

    // Focus end 1.0: q = 0, so 1/q is 0; a start of 0 gives 1/a = 0; values
    // outside 0..1 are clamped first.
    struct Focus
    {
        float start, end;
        std::array<float, 4> custom0, custom1;
    } focus[] = {
        {0.0f, 1.0f, {0, 0, 0, 0.5f}, {0, 1, 1, 0.5f}},
        {-3.0f, 7.0f, {0, 0, 0, 0.5f}, {0, 1, 1, 0.5f}},
        {0.25f, 0.5f, {4, 0.25f, 0, 0.5f}, {2, 0.5f, 1, 0.5f}},
    };
    for (const Focus& f : focus)
    {
        ASSERT_EQ(m_device->DrawDepthOfFieldPass(t, 1, 0.5f, depth, 1.0f, 101.0f, f.start, f.end), 1);
        ExpectUniform("uFPCustom0", f.custom0);
        ExpectUniform("uFPCustom1", f.custom1);
    }
    ExpectUniform("uFPCustom3", {1.0f, -100.0f / 101.0f, 0.01f, 0.0f});
    EXPECT_EQ(Context()->GetStage(1).texture, 0u); // the depth is unbound after the draw

    // Thickness to the nearest whole number, halves down, at least 1.
    const float thickness[][2] = {{2.5f, 2}, {2.6f, 3}, {0.2f, 1}};
    for (const auto& c : thickness)
    {
        ASSERT_EQ(m_device->DrawDepthEdgePass(kOpaqueWhite, 1, 0.999f, 0.001f, c[0], 0, 10, depth, 1, 100), 1);
        ExpectUniform("uFPCustom3", {c[1] / 16.0f, c[1] / 11.0f, 0, 0});
        ExpectUniform("uFPCustom5", {c[1] / 16.0f, -c[1] / 11.0f, 0, 0});
        EXPECT_FLOAT_EQ(CurrentUniform("uFPCustom2")[3], 0.005f); // the least sensitivity
    }

    // Frequency 20 is used as 10, tiling 0.01 as 0.1, amount 2 as 1.
    ASSERT_EQ(m_device->DrawDistortionPass(t, 0, 1.0f, 2.0f, 20.0f, 0.01f), 1);
    const float phase = m_device->GetPresentTime() * 10.0f * 6.2831855f;
    ExpectUniform("uFPCustom0", {0.1f, 0.1f, phase, 1.0f});
    // The scale stays 1 for a texture read with texel coordinates: its size
    // goes to the fragment stage.
    SetTexelCoordinates(true);
    ASSERT_EQ(m_device->DrawDistortionPass(t, 0, 1.0f, 0.5f, 1.0f, 1.0f), 1);
    ExpectUniform("uVPCustom1", {1, 1, 1, 1});
    ExpectUniform("uFPCustom2", {16, 11, 0, 0});
    m_device->EndSpecialPass();
}

TEST_P(DepthDistortionES2Test, MissingInputsAndUnknownSampleCountsDrawNothing)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = NewPattern(8, 8, SpecialPassFixture::Ramp);
    Matrix44 projection;
    projection.SetIdentity();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    EXPECT_EQ(m_device->DrawDepthOfFieldPass(nullptr, 0, 1, t, 1, 10, 0, 1), 0);
    EXPECT_EQ(m_device->DrawDepthOfFieldPass(t, 0, 1, nullptr, 1, 10, 0, 1), 0);
    EXPECT_EQ(m_device->DrawDepthPackPass(nullptr, 1, 10), 0);
    EXPECT_EQ(m_device->DrawDepthEdgePass(kOpaqueWhite, 0, 1, 1, 1, 0, 1, nullptr, 1, 10), 0);
    EXPECT_EQ(m_device->DrawDistortionMapPass(t, 0, 1, 1, nullptr, 0, 0, 1, 1, 0, 0), 0);
    EXPECT_EQ(m_device->DrawWarpMeshPass(t, nullptr), 0);
    GFXMesh* empty = Memory::New<GFXMesh>(kMemCategoryMeshes);
    EXPECT_EQ(m_device->DrawDistortionMeshPass(t, empty), 0);
    empty->Release();
    EXPECT_EQ(m_device->DrawVelocityBlurPass(t, 0, 1, nullptr, &projection, &projection), 0);
    EXPECT_EQ(m_device->DrawVelocityBlurPass(t, 0, 1, t, nullptr, &projection), 0);
    EXPECT_EQ(m_device->DrawDepthCopyPass(nullptr), 0);
    // No normalised text exists for the occlusion.
    EXPECT_EQ(m_device->DrawAmbientOcclusionPass(kOpaqueWhite, 0, 1, 1, 1, 0, 0, 1, 8, t, t, 1, 10, &projection), 0);
    m_device->EndSpecialPass();
}

// With a fragment text of its own for key 35 the occlusion pass draws, so
// the values it sends can be seen.
const char* OcclusionTestSource(void*, GFXDevice::ProgramFamily family, GFXDevice::ProgramStage stage, uint32_t low,
                                uint32_t high)
{
    if (family == GFXDevice::kProgramFamilySpecial && stage == GFXDevice::kProgramStageFragment && low == 35 && !high)
        return "precision mediump float;\n"
               "uniform mediump vec4 uFPCustom1;\n"
               "uniform mediump vec4 uFPCustom6;\n"
               "uniform mediump vec4 uFPCustom9;\n"
               "uniform mediump vec4 uFPLight0Color;\n"
               "uniform lowp sampler2D uFPTexture2;\n"
               "void main()\n"
               "{\n"
               "    gl_FragColor = uFPCustom1 + uFPCustom6 + uFPCustom9 + uFPLight0Color +\n"
               "                   texture2D(uFPTexture2, vec2(0.5));\n"
               "}\n";
    return nullptr;
}

TEST_P(DepthDistortionES2Test, OcclusionSendsItsConstantsAndKernel)
{
    if (!IsSetUp())
        return;
    m_device->SetShaderSourceOverride(OcclusionTestSource, nullptr);
    GFXTexture* first = NewPattern(8, 8, SpecialPassFixture::Ramp);
    GFXTexture* second = NewPattern(16, 16, SpecialPassFixture::Ramp);
    Matrix44 projection;
    projection.SetIdentity();
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    EXPECT_EQ(m_device->DrawAmbientOcclusionPass(kOpaqueWhite, 0, 1, 2, 4, 0, 0, 1, 12, first, second, 1, 50,
                                                 &projection),
              0);
    // A distance of 0 sends 0 as its reciprocal; a range of 0 likewise.
    ASSERT_EQ(m_device->DrawAmbientOcclusionPass(kOpaqueWhite, 0, 1, 0, 4, 0, 3, 3, 8, first, second, 1, 50,
                                                 &projection),
              1);
    ExpectUniform("uFPCustom1", {50, 0, 0.5f, 0.5f});
    ExpectUniform("uFPCustom6", {3, 0, 0, 0});
    // Kernel vector i goes to the fragment uniform 14 + i: uFPCustom9, then
    // on through the light uniforms (the fourth is uFPLight0Color).
    const float* kernel = m_device->GetInternalDatas().hemisphereKernel[0];
    ExpectUniform("uFPCustom9", {kernel[0], kernel[1], kernel[2], 0});
    const float* fourth = m_device->GetInternalDatas().hemisphereKernel[3];
    ExpectUniform("uFPLight0Color", {fourth[0], fourth[1], fourth[2], 0});
    EXPECT_EQ(Context()->GetStage(2).words[Ctx::kStageWrapS], static_cast<uint32_t>(Ctx::kWrapMirroredRepeat));
    EXPECT_EQ(Context()->GetStage(2).words[Ctx::kStageWrapT], static_cast<uint32_t>(Ctx::kWrapMirroredRepeat));

    // A device that cannot make its rotation texture draws nothing.
    m_device->DestroyNoiseTexture();
    GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    caps.maxTextureSize = 8;
    m_device->SetTextureCaps(caps);
    EXPECT_EQ(m_device->DrawAmbientOcclusionPass(kOpaqueWhite, 0, 1, 2, 4, 0, 0, 1, 8, first, second, 1, 50,
                                                 &projection),
              0);
    m_device->EndSpecialPass();
}

TEST_P(DepthDistortionES2Test, DepthPackingRoundTripsTheLinearDepth)
{
    if (!IsSetUp())
        return;
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    // Depth bytes below 255: at the far plane itself the distance over far
    // is 1, whose fraction packs to 0.
    auto z = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 37 + y * 91) % 250); };
    GFXTexture* depth = DepthTexture(16, 11, z);
    const float nearDistance = 0.5f, farDistance = 80.0f;
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawDepthPackPass(depth, nearDistance, farDistance), 1);
    m_device->EndSpecialPass();
    const std::vector<uint8_t> frame = ReadFrame();
    std::vector<double> input = {nearDistance, farDistance};
    for (int y = 0; y < OverlayFixture::kHeight; ++y)
        for (int x = 0; x < OverlayFixture::kWidth; ++x)
        {
            input.push_back(z(x, y));
            for (int c = 0; c < 4; ++c)
                input.push_back(Pixel(frame, x, y)[c]);
        }
    // The distance over far from the depth byte, and the four bytes unpacked.
    const std::vector<double> worst = NumpyOracle::Run(
        "n, f = a[0], a[1]; p = a[2:].reshape(-1, 5); zz = p[:, 0] / 255.0 * 2.0 - 1.0; "
        "d = 2.0 * n / (zz * (n - f) + n + f); "
        "u = (p[:, 1:] / 255.0) @ np.array([1.0, 1 / 255.0, 1 / 65025.0, 1 / 16581375.0]); "
        "print(np.max(np.abs(u - d)))",
        input);
    ASSERT_EQ(worst.size(), 1u);
    EXPECT_LE(worst[0], 1.0 / (255.0 * 255.0));
}

TEST_P(DepthDistortionES2Test, LensDistortionMatchesTheBarrelReference)
{
    if (!IsSetUp())
        return;
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    // A grid: lines every fourth texel over a ramp.
    GFXTexture* grid = NewPattern(32, 32, [](uint32_t x, uint32_t y) {
        const bool line = x % 4 == 0 || y % 4 == 0;
        return std::array<uint8_t, 4>{static_cast<uint8_t>(line ? 255 : x * 6), static_cast<uint8_t>(line ? 255 : y * 6),
                                      static_cast<uint8_t>(line ? 0 : 128), 255};
    });
    const float lens[2] = {0.5f, 0.5f}, screen[2] = {0.5f, 0.5f}, scaleIn[2] = {1.0f, 1.0f}, scale[2] = {0.4f, 0.8f};
    const float k[4] = {1.0f, 0.22f, 0.24f, 0.0f};
    Fill(9, 9, 9);
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawLensDistortionPass(grid, lens, screen, scaleIn, scale, k), 1);
    m_device->EndSpecialPass();

    std::vector<double> input = {lens[0], lens[1], screen[0], screen[1], scaleIn[0], scaleIn[1], scale[0], scale[1],
                                 k[0],    k[1],    k[2],      k[3]};
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            const bool line = x % 4 == 0 || y % 4 == 0;
            input.insert(input.end(), {line ? 255.0 : x * 6.0, line ? 255.0 : y * 6.0, line ? 0.0 : 128.0});
        }
    // Per pixel: red, green, blue, and 1 where the lookup lies too near the
    // rectangle's edge to call inside or outside.
    const std::vector<double> reference = NumpyOracle::Run(
        "cx, cy, sx, sy, ix, iy, kx, ky = a[:8]; kk = a[8:12]; t = a[12:].reshape(32, 32, 3); A = 0.5; "
        "y, x = np.mgrid[0:11, 0:16]; u = (x + 0.5) / 16; v = (y + 0.5) / 11; "
        "tx = (u - cx) * ix; ty = (v - cy) * iy / A; r = tx * tx + ty * ty; "
        "g = kk[0] + kk[1] * r + kk[2] * r * r + kk[3] * r ** 3; "
        "px = cx + kx * tx * g; py = cy + ky * A * ty * g; "
        "lo = np.array([sx - 0.25, sy - 0.5]); hi = np.array([sx + 0.25, sy + 0.5]); "
        "inside = (px >= lo[0]) & (py >= lo[1]) & (px <= hi[0]) & (py <= hi[1]); "
        "edge = np.minimum.reduce([np.abs(px - lo[0]), np.abs(px - hi[0]), np.abs(py - lo[1]), np.abs(py - hi[1])]) < 1e-4; "
        "fx = px * 32 - 0.5; fy = py * 32 - 0.5; x0 = np.floor(fx); y0 = np.floor(fy); wx = (fx - x0)[..., None]; "
        "wy = (fy - y0)[..., None]; c = lambda i: np.clip(i, 0, 31).astype(int); "
        "s = lambda yy, xx: t[c(yy), c(xx)]; "
        "col = (s(y0, x0) * (1 - wx) + s(y0, x0 + 1) * wx) * (1 - wy) + (s(y0 + 1, x0) * (1 - wx) + s(y0 + 1, x0 + 1) * wx) * wy; "
        "col = col * inside[..., None]; "
        "print(' '.join(str(v) for v in np.concatenate([col, edge[..., None]], axis=2).ravel()))",
        input);
    ASSERT_EQ(reference.size(), 16u * 11 * 4);
    const std::vector<uint8_t> frame = ReadFrame();
    int outside = 0;
    for (int y = 0; y < OverlayFixture::kHeight; ++y)
        for (int x = 0; x < OverlayFixture::kWidth; ++x)
        {
            const double* want = &reference[(y * 16 + x) * 4];
            if (want[3] > 0.5)
                continue;
            outside += want[0] == 0 && want[1] == 0 && want[2] == 0;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Pixel(frame, x, y)[c], want[c], 2.0) << x << "," << y << " channel " << c;
        }
    // The sampled rectangle is half the view across: both kinds of pixel occur.
    EXPECT_GT(outside, 0);
    EXPECT_LT(outside, 16 * 11);
}

TEST_P(DepthDistortionES2Test, DepthEdgeOutlinesTheFarSideOfAStep)
{
    if (!IsSetUp())
        return;
    // Near on the left half, far on the right.
    GFXTexture* depth = DepthTexture(16, 16, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x < 8 ? 20 : 240); });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawDepthEdgePass(MakeGFXColor(255, 0, 0, 255), 1, 0.999f, 0.05f, 1.0f, 0.0f, 0.0f, depth,
                                          1.0f, 100.0f),
              1);
    m_device->EndSpecialPass();
    const std::vector<uint8_t> frame = ReadFrame();
    for (int y = 2; y < 9; ++y)
    {
        EXPECT_GT(Pixel(frame, 8, y)[0], 200) << y;  // first far column
        EXPECT_EQ(Pixel(frame, 7, y)[0], 0) << y;    // the near side keeps the view
        EXPECT_EQ(Pixel(frame, 2, y)[0], 0) << y;
        EXPECT_EQ(Pixel(frame, 13, y)[0], 0) << y;
    }
}

TEST_P(DepthDistortionES2Test, DepthAwareBlurOverOneDepthIsThePlainBlur)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = NewPattern(16, 16, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 12), 77, 255};
    });
    GFXTexture* depth = DepthTexture(16, 16, [](uint32_t, uint32_t) { return uint8_t(90); });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawHorizontalBlurPass(t, 0, 1.0f, 1.0f), 1);
    m_device->EndSpecialPass();
    const std::vector<uint8_t> plain = ReadFrame();
    Fill(0, 0, 0);
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawHorizontalDepthAwareBlurPass(t, 0, 1.0f, 1.0f, depth, 1.0f, 100.0f, 5.0f), 1);
    m_device->EndSpecialPass();
    const std::vector<uint8_t> aware = ReadFrame();
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(aware[i], plain[i], 1) << i;
}

// The texel-coordinate variants draw what the ordinary programs draw.
TEST_P(DepthDistortionES2Test, TexelVariantsDrawWhatTheOrdinaryProgramsDraw)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = RampTexture(); // 16 x 11: not a power of two
    // Twice the view's size, so that the downsample's samples fall on texel
    // centres rather than on the edges between texels.
    GFXTexture* large = NewPattern(32, 22, SpecialPassFixture::Ramp);
    GFXTexture* depth = DepthTexture(16, 11, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 9 + y * 5); });
    GFXTexture* map = NewPattern(4, 4, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(100 + x * 20), static_cast<uint8_t>(140 - y * 10), 0, 255};
    });
    const float lens[2] = {0.5f, 0.5f}, screen[2] = {0.5f, 0.5f}, one[2] = {1.0f, 1.0f}, k[4] = {1, 0.2f, 0, 0};
    struct Pass
    {
        const char* name;
        std::function<int()> draw;
    } passes[] = {
        {"copy", [&] { return m_device->DrawCopyPass(t, 0); }},
        {"gamma", [&] { return m_device->DrawGammaPass(t, 2.0f); }},
        {"contrast", [&] { return m_device->DrawContrastPass(t, 0, 1.5f); }},
        {"blur", [&] { return m_device->DrawVerticalBlurPass(t, 0, 1.0f, 1.0f); }},
        {"bright", [&] { return m_device->DrawBrightPass(t, 0, 1.0f, 0.3f, 0.5f); }},
        {"downsample", [&] { return m_device->DrawDownsamplePass(large); }},
        {"combine", [&] { return m_device->DrawBloomCombinePass(t, 0, 1.0f, t, 0.5f); }},
        {"depth of field", [&] { return m_device->DrawDepthOfFieldPass(t, 0, 0.999f, depth, 1, 30, 0.2f, 0.6f); }},
        {"depth pack", [&] { return m_device->DrawDepthPackPass(depth, 1, 30); }},
        {"depth edge", [&] { return m_device->DrawDepthEdgePass(kOpaqueWhite, 0, 0.999f, 0.01f, 1, 0, 1, depth, 1, 30); }},
        {"distortion", [&] { return m_device->DrawDistortionPass(t, 0, 1.0f, 0.05f, 2.0f, 3.0f); }},
        {"distortion map", [&] { return m_device->DrawDistortionMapPass(t, 0, 1.0f, 0.05f, map, 0, 0, 1, 1, 0, 0); }},
        {"lens", [&] { return m_device->DrawLensDistortionPass(t, lens, screen, one, one, k); }},
    };
    for (const Pass& pass : passes)
    {
        std::vector<uint8_t> frames[2];
        for (int texel = 0; texel < 2; ++texel)
        {
            SetTexelCoordinates(texel != 0);
            Fill(0, 0, 0);
            ASSERT_EQ(m_device->BeginSpecialPass(), 1);
            ASSERT_EQ(pass.draw(), 1) << pass.name << (texel ? " (texel)" : "");
            m_device->EndSpecialPass();
            frames[texel] = ReadFrame();
        }
        int worst = 0;
        for (size_t i = 0; i < frames[0].size(); ++i)
            worst = std::max(worst, std::abs(frames[0][i] - frames[1][i]));
        EXPECT_LE(worst, 2) << pass.name;
    }
}

// The warps draw through their own geometry and put the unit quad back.
TEST_P(GFXDeviceDepthDistortionPassesTest, WarpsDrawTheirGeometryAndRestoreTheUnitQuad)
{
    if (!IsSetUp())
        return;
    GFXTexture* t = NewPattern(16, 16, SpecialPassFixture::Ramp);
    // The left half of the texture over the whole target, as two triangles.
    GFXVertexBuffer* vertices = m_device->GetQuadGeometry(0.0f, 0.0f, 0.5f, 1.0f);
    ASSERT_NE(vertices, nullptr);
    GFXIndexBuffer* indices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, 6, indices));
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices->memory, quad, sizeof(quad));
    indices->drawCount = 6;
    GFXMesh* mesh = Memory::New<GFXMesh>(kMemCategoryMeshes);
    GFXMeshSubset* subset = mesh->AddSubset();
    ASSERT_NE(subset, nullptr);
    subset->SetVertexBuffer(vertices);
    subset->SetIndexBuffer(indices);
    indices->Release();

    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    GFXVertexBuffer* unitQuad = m_device->GetInputDatas().vertexBuffer;
    ASSERT_EQ(m_device->DrawDistortionMeshPass(t, mesh), 1);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, unitQuad);
    EXPECT_EQ(m_device->GetInputDatas().indexBuffer, nullptr);
    m_device->EndSpecialPass();
    const std::vector<uint8_t> meshFrame = ReadFrame();
    // Red follows the stretched left half: column 15 reads texel about 7.
    EXPECT_NEAR(Pixel(meshFrame, 15, 5)[0], 7 * 16 + 8, 10);
    EXPECT_NEAR(Pixel(meshFrame, 0, 5)[0], 0, 2);

    // The warp (a triangle list of the buffer's vertices), then a flat colour
    // in the same bracket that must cover the whole target with the quad.
    Fill(0, 0, 0);
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    ASSERT_EQ(m_device->DrawWarpMeshPass(t, vertices), 1);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, unitQuad);
    ASSERT_EQ(m_device->DrawColorPass(kOpaqueWhite, 0, 1.0f), 1);
    m_device->EndSpecialPass();
    ExpectFrame([](int, int) { return std::array<float, 3>{255, 255, 255}; }, 0);
    mesh->Release();
}

// Without programs the depth packing draws the depth with the fixed-function
// state: nothing useful, nothing harmful.
TEST_P(GFXDeviceDepthDistortionPassesTest, DepthPackingWithoutProgramsDrawsTheFixedFunctionState)
{
    if (!IsSetUp() || IsES2())
        return;
    GFXTexture* depth = DepthTexture(16, 16, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x * 10); });
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    EXPECT_EQ(m_device->DrawDepthPackPass(depth, 1.0f, 100.0f), 1);
    EXPECT_EQ(m_device->DrawDepthOfFieldPass(depth, 0, 1.0f, depth, 1, 100, 0, 1), 0); // requires programs
    m_device->EndSpecialPass();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceDepthDistortionPassesTest, ::testing::Values(1u, 2u),
                         OverlayFixture::DriverName);
INSTANTIATE_TEST_SUITE_P(Drivers, DepthDistortionES2Test, ::testing::Values(2u), OverlayFixture::DriverName);

} // namespace
