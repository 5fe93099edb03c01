/*
 * Draws a full-screen quad, or a generated box, through the device's lit-geometry path and checks
 * how the draw is split into passes, what each pass asks of the context and what colours reach the
 * frame. The fixture builds the quad, material and input matrices, and hooks a pass observer that
 * copies the device's inputs just before each pass draws; tests add lights or change the material,
 * call Draw(), then read the copies, the captured log, the context's requested state or the
 * pixels. Device settings such as light limits, filtering and input slots outlive a single draw,
 * so tests that change them put them back. The suite runs once for each of two drivers, and tests
 * that concern only one of them return early on the other.
 */
#include "LogCapture.h"
#include "OverlayFixture.h"

#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <GLES/gl.h>
#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// What one light pass looked like just before its draw.
struct PassRecord
{
    // Counts copied from the three pass lists. The tests put directional lights in list 0 and read
    // plain points from list 1; the sum of all three is what the per-pass limit applies to.
    uint32_t lights[3];
    uint8_t additive;
    // 0 on the first pass of a draw and -1 on the additive passes after it.
    float depthBias;
    GFXColor emissive, ambient;
    // Taken from the vertex descriptor while the pass is live, because on ES 2.0 the descriptor
    // reads zero again once the draw is over.
    uint8_t perPixel;
};

// Shared set-up for the lit-geometry tests. It owns the material, the quad and the light records,
// while the device is only pointed at them, so the device has to be detached before they go.
class GFXDeviceLitGeometryTest : public OverlayFixture::Test
{
protected:
    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        // With no driver set up there is nothing to configure. The material and quad then stay
        // null, which is why TearDown tests each pointer and each test begins with the same
        // IsSetUp() check.
        if (!IsSetUp())
            return;
        LogCapture::Install();
        m_device->SetPassObserverForTests(&GFXDeviceLitGeometryTest::Observe, this);
        // The expected pass counts below rest on these limits. Even with 6 lights allowed, at most
        // 3 of one kind share a pass, so 7 plain points become 3, 3 and 1.
        m_device->SetVertexLightsPerPass(6);
        m_device->SetPixelLightsPerPass(12);
        m_material = static_cast<GFXMaterial*>(
            m_factory->CreateResource(kResourceTypeMaterial, String("LitGeometryTest"), false));
        ASSERT_NE(m_material, nullptr);
        // 64 is chosen with the doubling in stage 0 in mind: a fully lit surface shows 2 x 64 =
        // 128, far enough below 255 that no channel saturates.
        m_material->SetColor(GFXMaterial::kColorDiffuse, MakeGFXColor(64, 64, 64, 255));
        m_material->SetColor(GFXMaterial::kColorAmbient, MakeGFXColor(0, 0, 0, 255));
        // Memory-only, so the vertices can be written straight through the buffer's memory pointer
        // below.
        ASSERT_TRUE(GFXVertexBuffer::Create(kFormatPositionNormalUV, GFXVertexBuffer::kUsageMemoryOnly, 0, 4, m_quad));
        // A fan over the whole screen facing the eye (+z), u and v over 0..1.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (uint32_t i = 0; i < 4; ++i)
        {
            // Position, normal and texture coordinates, eight floats or 32 bytes. Corner 2 at (1,
            // 1) gives position (1, 1, 0), normal (0, 0, 1) and coordinates (1, 1); corner 0 at
            // (-1, -1) gives coordinates (0, 0).
            const float vertex[8] = {corners[i][0], corners[i][1], 0, 0, 0, 1, (corners[i][0] + 1) / 2,
                                     (corners[i][1] + 1) / 2};
            // Steps by the buffer's stride but copies the size of the local array, so the format
            // must keep this eight-float layout.
            std::memcpy(m_quad->memory + i * m_quad->stride, vertex, sizeof(vertex));
        }
        GFXDevice::InputDatas& in = m_device->GetInputDatas();
        // With all three matrices at identity, object coordinates are already clip coordinates,
        // and corners at -1 and 1 land exactly on the edges of the viewport.
        in.projection.SetIdentity();
        in.view.SetIdentity();
        in.model.SetIdentity();
        in.primitiveType = kPrimitiveFan;
        m_device->SetVertexBuffer(m_quad);
        m_device->SetMaterial(m_material);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp returned early or hit a fatal assertion, so
        // nothing here may assume that the device, quad or material exists.
        if (m_device)
        {
            // The observer was registered with this fixture as its user pointer, which dangles
            // once the test object is destroyed.
            m_device->SetPassObserverForTests(nullptr, nullptr);
            // Uses -1, not 0, because 0 is a limit in its own right: one test sets it to make
            // every lit program fail.
            m_device->SetProgramLightLimitForTests(-1);
            // The device lets go of the quad and the material before the fixture drops its own
            // references to them below.
            m_device->SetVertexBuffer(nullptr);
            m_device->SetMaterial(nullptr);
        }
        if (m_quad)
            m_quad->Release();
        if (m_material)
            m_material->Release();
        LogCapture::Uninstall();
        OverlayFixture::Test::TearDown();
    }
    // Runs once per pass, just before its draw. It copies values and keeps no reference, because
    // the device rewrites the same input block for the next pass. The user pointer must be the
    // fixture given at registration.
    static void Observe(void* user, const GFXDevice::InputDatas& in)
    {
        PassRecord record = {{in.passLights[0].GetCount(), in.passLights[1].GetCount(), in.passLights[2].GetCount()},
                             in.additivePass,
                             in.depthBias,
                             in.emissiveOverride,
                             in.ambientOverride,
                             in.vertexState[kVertexStatePerPixelLighting]};
        static_cast<GFXDeviceLitGeometryTest*>(user)->m_passes.push_back(record);
    }
    // Lights live until the test ends; the device only points at them.
    GFXLightRecord& AddLight(uint16_t type, uint16_t flags, Vector3 vector, float inverseRange = 0.1f)
    {
        // Each record gets its own heap allocation, so its address stays put when the vector
        // grows. Holding the records by value would move them and leave the device with stale
        // pointers.
        m_lights.emplace_back(new GFXLightRecord);
        GFXLightRecord& light = *m_lights.back();
        light.type = type;
        light.flags = flags;
        light.color = MakeGFXColor(255, 255, 255, 255);
        light.vector = vector;
        // The reciprocal of the reach: the default 0.1 means 10 units, and the 10 used by the
        // scissor test means 0.1 units.
        light.inverseRange = inverseRange;
        m_device->AddLight(light);
        // Handed back so that a test can alter the record after the device has taken it, as the
        // in-place light changes in the reuse test do.
        return light;
    }
    // Each point sits at the same place, one unit in front of the quad's centre. Only their number
    // and flags matter to the tests that count passes.
    void AddPoints(uint32_t count, uint16_t flags = 0)
    {
        for (uint32_t i = 0; i < count; ++i)
            AddLight(GFXLightRecord::kTypePoint, flags, Vector3(0, 0, 1));
    }
    // Alternative observer that notes the scissor requested for each pass as x, y, width, height.
    // It reads the context's requested words and not the driver, and has to run during the pass
    // because the draw puts the scissor back afterwards.
    static void ObserveScissor(void* user, const GFXDevice::InputDatas&)
    {
        GFXDeviceContext* c = GFXDeviceContext::GetCurrent();
        static_cast<GFXDeviceLitGeometryTest*>(user)->m_scissors.push_back(
            {c->GetRequested(Ctx::kScissorX), c->GetRequested(Ctx::kScissorY), c->GetRequested(Ctx::kScissorWidth),
             c->GetRequested(Ctx::kScissorHeight)});
    }
    // Asks the driver itself, so a test can compare what GL holds with what the context recorded.
    // The value starts at 0 because a refused query leaves it untouched.
    static GLint Integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    // The result is 1 for a draw that went through, whatever its number of passes, and 0 for one
    // that was turned down, so pass counts have to come from the observer or the frame statistics.
    int Draw(bool wireframe = false) { return m_device->DrawLitGeometry(wireframe, false, false, 1.0f, 0.0f, 1.0f); }
    // The quad as its own colour buffer, under a material that takes vertex colours.
    void StartColors()
    {
        // The extra reference belongs to the colour slot, which now shares the buffer with the
        // vertex slot. StopColors() gives it back, so the two calls must come in pairs.
        m_quad->AddRef();
        m_device->GetInputDatas().colorVertexBuffer = m_quad;
        m_material->SetFlagBit11(true);
    }
    void StopColors()
    {
        // Undoes StartColors(): the flag goes off and the slot is emptied before the slot's
        // reference is released. The fixture's own reference keeps the quad alive.
        m_material->SetFlagBit11(false);
        m_device->GetInputDatas().colorVertexBuffer = nullptr;
        m_quad->Release();
    }

    // Layout numbers as the buffer knows them. The reuse test pairs this one with a stride of 32
    // bytes and the position, colour and UV layout with 24.
    static constexpr uint8_t kFormatPositionNormalUV = 1;
    static constexpr uint8_t kFormatPositionColorUV = 6;
    static constexpr uint32_t kPrimitiveFan = 2;
    static constexpr uint8_t kProjectorMapTexture = 1;
    // Holds one reference, released in TearDown; the same goes for the quad.
    GFXMaterial* m_material = nullptr;
    GFXVertexBuffer* m_quad = nullptr;
    // One entry per pass since the last clear, across draws. Tests that draw more than once clear
    // it before they count.
    std::vector<PassRecord> m_passes;
    std::vector<std::vector<uint32_t>> m_scissors;
    // Owns the records that the device's light lists point at.
    std::vector<std::unique_ptr<GFXLightRecord>> m_lights;
};

// Checks the split itself, together with what marks a follow-up pass: it is additive, is biased in
// depth and carries neither emissive nor ambient light.
TEST_P(GFXDeviceLitGeometryTest, LightsAreSplitIntoPassesUnderThePerPassLimits)
{
    if (!IsSetUp())
        return;
    struct Case
    {
        const char* name;
        uint32_t set0Points, set1Points;
        GFXColor diffuse;
        // One inner list per expected pass, in draw order, so the outer size is also the number of
        // draw calls expected.
        std::vector<std::vector<uint32_t>> passLights; // point lights per pass
    };
    // Black matters because a surface with neither diffuse nor specular colour reflects no light:
    // its four points are dropped and a single unlit pass remains.
    const GFXColor grey = MakeGFXColor(64, 64, 64, 255), black = MakeGFXColor(0, 0, 0, 255);
    const Case cases[] = {
        {"seven points take 3, 3 and 1", 7, 0, grey, {{3}, {3}, {1}}},
        {"no lights draw one unlit pass", 0, 0, grey, {{0}}},
        {"a black material draws without lights", 4, 0, black, {{0}}},
        {"set 1 alone adds its passes after an unlit one", 0, 4, grey, {{0}, {3}, {1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_passes.clear();
        // Lights stay registered from one draw to the next, so without this clearing each case
        // would also draw the lights of the cases before it.
        m_device->GetInputDatas().passLights[0].RemoveAll(false);
        for (auto& list : m_device->GetInputDatas().lights)
            list.RemoveAll(false);
        m_material->SetColor(GFXMaterial::kColorDiffuse, c.diffuse);
        // With the specular colour black in every case, the diffuse colour alone decides whether
        // lights can contribute.
        m_material->SetColor(GFXMaterial::kColorSpecular, black);
        AddPoints(c.set0Points);
        AddPoints(c.set1Points, GFXLightRecord::kFlagSecondSet);
        // The counter keeps running across draws, so only the difference belongs to this case.
        const uint32_t drawsBefore = m_device->GetFrameStatistics().drawCalls;
        EXPECT_EQ(Draw(), 1);
        EXPECT_EQ(m_device->GetFrameStatistics().drawCalls - drawsBefore, c.passLights.size());
        // Fatal on a mismatch, since the loop below indexes both lists with the same i.
        ASSERT_EQ(m_passes.size(), c.passLights.size());
        for (size_t i = 0; i < m_passes.size(); ++i)
        {
            EXPECT_EQ(m_passes[i].lights[1], c.passLights[i][0]) << "pass " << i;
            EXPECT_EQ(m_passes[i].additive, i > 0 ? 1 : 0) << "pass " << i;
            // Later passes draw the same triangles again, and the bias of -1 sets them apart in
            // depth from the first.
            EXPECT_FLOAT_EQ(m_passes[i].depthBias, i > 0 ? -1.0f : 0.0f) << "pass " << i;
            if (i > 0)
            {
                // Opaque black. Emissive and ambient light are already in the first pass; an
                // additive pass that repeated them would brighten the surface with every extra
                // group of lights.
                EXPECT_EQ(m_passes[i].emissive, 0x000000FFu);
                EXPECT_EQ(m_passes[i].ambient, 0x000000FFu);
            }
        }
    }
}

// A vertex colour stream brings its own lighting, which needs a pass free of lights. That pass
// lays down the base, and the two points follow together in an additive one: counts 0 and 2, not a
// single pass of 2.
TEST_P(GFXDeviceLitGeometryTest, PrecomputedLightingAddsALeadingPassWithoutLights)
{
    if (!IsSetUp() || IsES2())
        return; // the leading pass is a fixed-function one
    GFXVertexBuffer* colors = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(5, GFXVertexBuffer::kUsageMemoryOnly, 0, 4, colors));
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.colorVertexBuffer = colors; // the slot takes the only reference
    m_material->SetFlags(m_material->GetFlags() | GFXMaterial::kFlagVertexColors);
    AddPoints(2);
    EXPECT_EQ(Draw(), 1);
    ASSERT_EQ(m_passes.size(), 2u);
    EXPECT_EQ(m_passes[0].lights[1], 0u);
    EXPECT_EQ(m_passes[0].additive, 0);
    EXPECT_EQ(m_passes[1].lights[1], 2u);
    EXPECT_EQ(m_passes[1].additive, 1);
}

// Three directional lights and three points fit one pass of 6. With programs held to 3 lights the
// device retries at 5, 4 and 3, warning at each step, and keeps the last value so that later draws
// skip the search.
TEST_P(GFXDeviceLitGeometryTest, AFailingProgramLowersTheLimitAndTheLowerLimitStays)
{
    if (!IsSetUp())
        return;
    for (int i = 0; i < 3; ++i)
        AddLight(GFXLightRecord::kTypeDirectional, 0, Vector3(0, 0, -1));
    AddPoints(3);
    // Makes programs with more than 3 lights fail without needing a driver that refuses them.
    m_device->SetProgramLightLimitForTests(3);
    LogCapture::Clear();
    EXPECT_EQ(Draw(), 1);
    EXPECT_EQ(m_device->GetVertexLightsPerPass(), 3);
    const std::vector<std::string> warnings = LogCapture::Texts('W');
    for (const char* text : {"Falling back to max 5 vertex light(s) per pass",
                             "Falling back to max 4 vertex light(s) per pass",
                             "Falling back to max 3 vertex light(s) per pass"})
        EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, text)) << text;
    // The retried draw went through with passes of at most 3 lights.
    ASSERT_FALSE(m_passes.empty());
    for (const PassRecord& pass : m_passes)
        EXPECT_LE(pass.lights[0] + pass.lights[1] + pass.lights[2], 3u);
    // The second draw shows that the lowered limit stuck: no new warnings, and the six lights that
    // are still registered go straight into two passes of three.
    LogCapture::Clear();
    m_passes.clear();
    EXPECT_EQ(Draw(), 1);
    EXPECT_TRUE(LogCapture::Texts('W').empty());
    EXPECT_EQ(m_passes.size(), 2u);

    // With a limit of 0 even a single light fails, so the fall-back runs out of steps. The call
    // then reports 0, and the limit stops at 1 and does not reach 0.
    m_device->SetProgramLightLimitForTests(0);
    EXPECT_EQ(m_device->DrawLightPasses(Context(), 0.0f, 0, false), 0);
    EXPECT_EQ(m_device->GetVertexLightsPerPass(), 1);
    m_device->SetVertexLightsPerPass(6);
}

// Vertex stages lighting three point lights get a text the driver refuses.
const char* RefuseThreePointLights(void*, GFXDevice::ProgramFamily family, GFXDevice::ProgramStage stage,
                                   uint32_t keyLow, uint32_t)
{
    // Bits 5 and 6 of the low key word hold the number of point lights. A key of 0x60 gives 3, the
    // largest count the two bits can carry.
    const uint32_t points = (keyLow >> 5) & 3;
    if (family == GFXDevice::kProgramFamilyGeneric && stage == GFXDevice::kProgramStageVertex && points == 3)
        return "void main() { this does not compile; }";
    // Null leaves the stage with the text the device makes for it, so every other program still
    // compiles.
    return nullptr;
}

// Goes through a compile that the driver turns down, where the previous test used a limit set by
// hand. Four points start as 3 and 1 and end as 2 and 2.
TEST_P(GFXDeviceLitGeometryTest, AProgramTheCompilerRefusesLowersTheLimit)
{
    if (!IsSetUp() || !IsES2())
        return;
    m_device->SetShaderSourceOverride(&RefuseThreePointLights, nullptr);
    AddPoints(4);
    LogCapture::Clear();
    EXPECT_EQ(Draw(), 1);
    // Taken away before the checks, so that no later program is built from the refused text.
    m_device->SetShaderSourceOverride(nullptr, nullptr);
    // Three points a pass stay until the whole pass holds two lights.
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, "Falling back to max 2 vertex light(s) per pass"));
    EXPECT_EQ(m_device->GetVertexLightsPerPass(), 2);
    ASSERT_EQ(m_passes.size(), 2u);
    EXPECT_EQ(m_passes[0].lights[1], 2u);
    EXPECT_EQ(m_passes[1].lights[1], 2u);
    m_device->SetVertexLightsPerPass(6);
}

// The same fall-back with per-pixel lighting on. It has to lower the pixel limit, which starts at
// 12, and word its warning accordingly; the vertex limit is a separate setting.
TEST_P(GFXDeviceLitGeometryTest, PerPixelFallBackNamesPixelLights)
{
    if (!IsSetUp() || !IsES2())
        return;
    m_material->SetPerPixelLighting(true);
    m_device->GetInputDatas().perPixelLighting = 1;
    AddPoints(5);
    m_device->SetProgramLightLimitForTests(3);
    LogCapture::Clear();
    EXPECT_EQ(Draw(), 1);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, "Falling back to max 3 pixel light(s) per pass"));
    EXPECT_EQ(m_device->GetPixelLightsPerPass(), 3);
    m_device->SetPixelLightsPerPass(12);
}

// Lights flagged for the second set get a pass of their own, and that pass is lit per vertex even
// though the material asks for per-pixel lighting.
TEST_P(GFXDeviceLitGeometryTest, TheSecondSetIsLitPerVertex)
{
    if (!IsSetUp() || !IsES2())
        return;
    m_material->SetPerPixelLighting(true);
    m_device->GetInputDatas().perPixelLighting = 1;
    AddPoints(1);
    AddPoints(1, GFXLightRecord::kFlagSecondSet);
    EXPECT_EQ(Draw(), 1);
    ASSERT_EQ(m_passes.size(), 2u);
    EXPECT_EQ(m_passes[0].perPixel, 1);
    EXPECT_EQ(m_passes[1].perPixel, 0);
    // The switch to vertex lighting lasts for that pass only. The input must read 1 again
    // afterwards, or the next draw would lose its per-pixel lighting.
    EXPECT_EQ(m_device->GetInputDatas().perPixelLighting, 1);
}

// The return value and the draw counter have to agree: ES 1.1 reports 0 and issues no draw call,
// ES 2.0 reports 1 and issues one.
TEST_P(GFXDeviceLitGeometryTest, WireframeOnES1DrawsNothing)
{
    if (!IsSetUp())
        return;
    const uint32_t drawsBefore = m_device->GetFrameStatistics().drawCalls;
    EXPECT_EQ(Draw(true), IsES2() ? 1 : 0);
    EXPECT_EQ(m_device->GetFrameStatistics().drawCalls - drawsBefore, IsES2() ? 1u : 0u);
}

// Feeds a light with NaN position and range, a flood of lights and an out-of-range shading mode.
// The draw must still report success and split the lights as usual.
TEST_P(GFXDeviceLitGeometryTest, BadLightsDrawWithoutHarm)
{
    if (!IsSetUp())
        return;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AddLight(GFXLightRecord::kTypePoint, 0, Vector3(nan, 0, 0), nan);
    // Odd i makes a flagged point and even i a plain one, 500 of each. The NaN light above is a
    // plain point too, which brings those to 501.
    for (int i = 0; i < 1000; ++i)
        AddLight(GFXLightRecord::kTypePoint, i % 2 ? GFXLightRecord::kFlagFlaggedPoint : 0, Vector3(0, 0, 1));
    EXPECT_EQ(Draw(), 1);
    // 501 points and 500 flagged points, 3 of each kind in a pass of 6.
    EXPECT_EQ(m_passes.size(), 167u);
    // Far beyond the known modes; all that is asked of the draw is that it succeeds.
    m_material->SetShadingMode(255);
    EXPECT_EQ(Draw(), 1);
}

// The projector is registered with a null texture, so it has nothing to paint. The one pass seen
// is the ordinary unlit one, since no light was added.
TEST_P(GFXDeviceLitGeometryTest, AProjectorWithoutAMapLeavesTheDrawToItsLightPasses)
{
    if (!IsSetUp())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.projectorPass = 1;
    m_device->AddProjector(Vector3(-1, -1, -1), Vector3(1, 1, 1), Matrix44(), Matrix44(), 0.1f, 10.0f,
                           kProjectorMapTexture, nullptr, MakeGFXColor(255, 255, 255, 255), 0);
    EXPECT_EQ(Draw(), 1);
    EXPECT_EQ(m_passes.size(), 1u);
    // Projectors stay in the device's list after a draw, so they are removed by hand together with
    // the flag.
    in.projectors.RemoveAll(false);
    in.projectorPass = 0;
}

// A projector two units in front of the lit quad looks down -z at it with a
// texture red on its left half and blue on its right. On ES 2.0 the pass
// paints it within the projector's depth range; ES 1.1 has no generated
// coordinates and draws the light passes alone.
TEST_P(GFXDeviceLitGeometryTest, AProjectorPaintsItsTextureOverTheLitQuadWithinItsDepthRange)
{
    if (!IsSetUp())
        return;
    GFXTexture* halves = Memory::New<GFXTexture>(kMemCategoryTextures);
    m_textures.push_back(halves);
    std::vector<uint8_t> texels;
    // i % 4 is the column of a 4 x 4 image: columns 0 and 1 are red, columns 2 and 3 blue, all
    // opaque.
    for (int i = 0; i < 16; ++i)
        texels.insert(texels.end(), {uint8_t(i % 4 < 2 ? 255 : 0), 0, uint8_t(i % 4 < 2 ? 0 : 255), 255});
    ASSERT_TRUE(halves->CreateRGBA(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1));
    // The light shines straight at the quad, so the Lambert term is 1 and the surface shows 2 x 64
    // = 128. This frame is the reference for the cases below.
    AddLight(GFXLightRecord::kTypeDirectional, 0, Vector3(0, 0, -1));
    EXPECT_EQ(Draw(), 1);
    glFinish();
    const std::vector<uint8_t> base = ReadFrame();
    // Points into the reference frame, and the case table keeps the pointer, so that frame has to
    // live until the loop ends.
    const uint8_t* grey = Pixel(base, 8, 5);
    ASSERT_NEAR(grey[0], 128, 2) << "the lit quad";

    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    Matrix44 placement, projection;
    // Element 14 is the z translation: the projector stands at z = 2 and the quad at z = 0, a
    // distance of 2.
    placement.m[14] = 2.0f;
    Matrix44::CreatePerspectiveProjection(projection, 0.5f, 0.5f, 0.5f, 10.0f, false);
    // Expected results over grey 128. Adding red saturates one channel and keeps the other two;
    // multiplying by red keeps one channel and clears the others; multiplying by red and doubling
    // gives 2 x 128, clamped to 255.
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255}, redOverGrey[3] = {255, grey[1], grey[2]},
                  blueOverGrey[3] = {grey[0], grey[1], 255}, greyTimesRed[3] = {grey[0], 0, 0},
                  greyTimesBlue[3] = {0, 0, grey[2]};
    // The near distance decides the last case: at 3 the quad, 2 units away, falls outside the
    // range and keeps its grey, while 0.5 lets the other four paint.
    const struct
    {
        const char* name;
        uint8_t mode;
        float nearDistance;
        const uint8_t* left;
        const uint8_t* right;
    } cases[] = {
        {"blended over", 0, 0.5f, red, blue},
        {"added", 2, 0.5f, redOverGrey, blueOverGrey},
        {"multiplied", 1, 0.5f, greyTimesRed, greyTimesBlue},
        {"modulated twice", 3, 0.5f, red, blue},
        {"the quad nearer than the range", 0, 3.0f, grey, grey},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        in.projectorPass = 1;
        // The box runs from z = -1 to 3 and so holds both the quad and the projector. Colour 128
        // is close to a neutral factor at the engine's half scale.
        m_device->AddProjector(Vector3(-1, -1, -1), Vector3(1, 1, 3), placement, projection, c.nearDistance, 10.0f,
                               kProjectorMapTexture, halves, MakeGFXColor(128, 128, 128, 255), c.mode);
        m_passes.clear();
        // The modes read what is already in the frame, so each case starts again from black and a
        // cleared depth buffer.
        m_device->Clear(true, true, false, true, MakeGFXColor(0, 0, 0, 255), true, true, true, true);
        EXPECT_EQ(Draw(), 1);
        glFinish();
        const std::vector<uint8_t> frame = ReadFrame();
        EXPECT_EQ(m_passes.size(), IsES2() ? 2u : 1u) << "the light pass, then the projector's on ES 2.0";
        for (int ch = 0; ch < 3; ++ch)
        {
            // Columns 2 and 13 of the 16 pixel wide frame lie well inside the left and right
            // halves, away from the filtered seam between red and blue.
            EXPECT_NEAR(Pixel(frame, 2, 5)[ch], IsES2() ? c.left[ch] : grey[ch], 3) << "left, channel " << ch;
            EXPECT_NEAR(Pixel(frame, 13, 5)[ch], IsES2() ? c.right[ch] : grey[ch], 3) << "right, channel " << ch;
        }
        in.projectors.RemoveAll(false);
        in.projectorPass = 0;
    }
    // The pass gives the draw its own material back, and the driver took
    // every state it was sent (debug-check builds log what it refused).
    EXPECT_EQ(in.material, m_material);
    EXPECT_EQ(in.mapOverrides[0], nullptr);
    for (const LogCapture::Line& line : LogCapture::Lines())
        EXPECT_NE(line.kind, 'E') << line.text;
}

// Corners at or behind the eye have no usable perspective division, so the rectangle falls back to
// the whole clip square from -1 to 1. A box wholly ahead must give a smaller rectangle.
TEST_P(GFXDeviceLitGeometryTest, ABoxReachingBehindTheEyeCoversTheScreen)
{
    if (!IsSetUp())
        return;
    Matrix44 projection;
    Matrix44::CreatePerspectiveProjection(projection, 1.0f, 1.0f, 0.1f, 100.0f, false);
    float rect[4];
    GFXDevice::ProjectBoxToScreen(rect, projection, Vector3(0, 0, -1), Vector3(2, 2, 2));
    EXPECT_EQ(std::vector<float>(rect, rect + 4), std::vector<float>({-1, -1, 1, 1}));
    GFXDevice::ProjectBoxToScreen(rect, projection, Vector3(0, 0, -10), Vector3(1, 1, 1));
    EXPECT_GT(rect[0], -1.0f);
    EXPECT_LT(rect[2], 1.0f);
    // The box is centred on the view axis, so its left and right edges mirror each other.
    EXPECT_NEAR(rect[0], -rect[2], 1e-5f);
}

// Compares the frame with the diffuse term worked out by hand through glm, using a slanted light
// so that a missing dot product would show.
TEST_P(GFXDeviceLitGeometryTest, AQuadLitByOneDirectionalLightShowsLambert)
{
    if (!IsSetUp())
        return;
    // The vector points the way the light travels. (0.6, 0, -0.8) already has length 1, and
    // against the normal (0, 0, 1) it gives a Lambert term of 0.8.
    const glm::vec3 direction = glm::normalize(glm::vec3(0.6f, 0.0f, -0.8f));
    AddLight(GFXLightRecord::kTypeDirectional, 0, Vector3(direction.x, direction.y, direction.z));
    EXPECT_EQ(Draw(), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    // The engine's colours are at half scale: stage 0 doubles them.
    const float lambert = glm::max(glm::dot(glm::vec3(0, 0, 1), -direction), 0.0f);
    // 2 x 64 x 0.8 = 102.4, checked to within 2 steps of an 8-bit channel.
    const float expected = 2.0f * (64.0f / 255.0f) * lambert * 255.0f;
    EXPECT_NEAR(Pixel(frame, 8, 5)[0], expected, 2.0) << "lambert " << lambert;
    EXPECT_NEAR(Pixel(frame, 8, 5)[1], expected, 2.0);
}

// With no lights, the emissive colour alone is modulated by the texture and doubled.
TEST_P(GFXDeviceLitGeometryTest, ATexturedUnlitQuadShowsTexelTimesColour)
{
    if (!IsSetUp())
        return;
    GFXTexture* texture = NewTexture(false, 200, 100, 50);
    m_material->SetEffectMap0Texture(texture);
    m_material->SetColor(GFXMaterial::kColorEmissive, MakeGFXColor(128, 64, 32, 255));
    EXPECT_EQ(Draw(), 1);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    const glm::vec3 texel(200, 100, 50), colour(128, 64, 32);
    // For red 2 x 200 x 128 / 255 is about 201, for green about 50 and for blue about 12.5.
    // Nothing saturates, so a missing factor of 2 would show in each channel.
    const glm::vec3 expected = 2.0f * texel * colour / 255.0f;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Pixel(frame, 8, 5)[c], glm::min(expected[c], 255.0f), 2.0) << "channel " << c;
    m_material->SetEffectMap0Texture(nullptr);
}

// The demo drew its crates with the sky box cube, wound to be seen from
// inside: culling left their far faces. A box texture red on its left half
// and blue on its right tells a face seen from its front from one seen
// through the box (mirrored).
TEST_P(GFXDeviceLitGeometryTest, GeneratedBoxesShowTheFaceTheyAreSeenFrom)
{
    if (!IsSetUp())
        return;
    GFXTexture* halves = Memory::New<GFXTexture>(kMemCategoryTextures);
    m_textures.push_back(halves);
    std::vector<uint8_t> texels;
    // Columns 0 and 1 are red, 2 and 3 blue. A face seen from behind shows blue on the left, so
    // the two colours are enough to tell which side was drawn.
    for (int i = 0; i < 16; ++i)
        texels.insert(texels.end(), {uint8_t(i % 4 < 2 ? 255 : 0), 0, uint8_t(i % 4 < 2 ? 0 : 255), 255});
    ASSERT_TRUE(halves->CreateRGBA(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1));
    m_material->SetEffectMap0Texture(halves);
    // No lights here: emissive 128 doubled leaves the texture's colours practically unchanged.
    m_material->SetColor(GFXMaterial::kColorEmissive, MakeGFXColor(128, 128, 128, 255));
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // The eye at the origin looks down -z; the near face of the solid box
    // (z = -2) fills most of the screen, its far face (z = -4) the middle.
    Matrix44::CreatePerspectiveProjection(in.projection, 0.5f, 0.5f, 0.1f, 100.0f, false);
    // The boxes come with index buffers, so the fan set by the fixture no longer fits.
    in.primitiveType = 0;
    enum Box { kSolid, kSkyFront };
    const uint8_t black[3] = {0, 0, 0}, red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    // z is where the box's centre goes. The middle case puts the eye inside the solid box, where
    // each face turns its back and is culled, leaving the black of the clear.
    const struct
    {
        const char* name;
        Box box;
        float z;
        const uint8_t* left;
        const uint8_t* right;
    } cases[] = {
        {"solid box ahead: its near face", kSolid, -3.0f, red, blue},
        {"solid box around the eye: nothing", kSolid, 0.0f, black, black},
        {"sky box around the eye: its front face", kSkyFront, 0.0f, red, blue},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh mesh per case, owned by the loop and released at its end. It also owns the
        // subset whose buffers the device is about to use.
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        ASSERT_NE(mesh, nullptr);
        GFXMeshSubset* subset = nullptr;
        if (c.box == kSolid)
        {
            subset = mesh->AddSubset();
            ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBoxSubset(subset, Vector3(2, 2, 2), Vector3()));
        }
        else
        {
            // The mesh-level generator makes the box wound for viewing from inside; the
            // subset-level one above makes the solid box.
            ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh, Vector3(2, 2, 2)));
            subset = mesh->GetSubsetAt(0);
        }
        Matrix44 model;
        model.m[14] = c.z;
        m_device->SetModelMatrix(model, nullptr);
        m_device->SetVertexBuffer(subset->GetVertexBuffer());
        m_device->SetIndexBuffer(subset->GetIndexBuffer());
        m_device->Clear(true, true, false, true, MakeGFXColor(0, 0, 0, 255), true, true, true, true);
        EXPECT_EQ(Draw(), 1);
        glFinish();
        const std::vector<uint8_t> frame = ReadFrame();
        for (int ch = 0; ch < 3; ++ch)
        {
            EXPECT_NEAR(Pixel(frame, 2, 5)[ch], c.left[ch], 2) << "left, channel " << ch;
            EXPECT_NEAR(Pixel(frame, 13, 5)[ch], c.right[ch], 2) << "right, channel " << ch;
        }
        // The device goes back to the fixture's quad before the mesh is released, so that it is
        // not left on buffers belonging to a mesh that is going away.
        m_device->SetIndexBuffer(nullptr);
        m_device->SetVertexBuffer(m_quad);
        mesh->Release();
    }
    m_material->SetEffectMap0Texture(nullptr);
}

// Combiners leave their unused operands 0; the fixed-function back-end sent
// them as sources and the driver refused each one (GL_INVALID_ENUM).
TEST_P(GFXDeviceLitGeometryTest, UnusedCombinerOperandsAreNotSentToTheDriver)
{
    if (!IsSetUp())
        return;
    // glGetError hands out recorded errors one at a time. Errors left by the set-up have to be
    // drained first, or the check after the draw would blame it for them.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    // A single effect map leaves some combiner operands unused, which is the situation under test.
    m_material->SetEffectMap0Texture(NewTexture(false, 200, 100, 50));
    EXPECT_EQ(Draw(), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m_material->SetEffectMap0Texture(nullptr);
}

// Half-opaque emissive quad over black: a threshold above its alpha discards
// every fragment, one below lets it blend.
TEST_P(GFXDeviceLitGeometryTest, TheOpacityThresholdDiscardsFragmentsAtOrBelowIt)
{
    if (!IsSetUp())
        return;
    // Doubled white saturates at 255, so the opacity of 128 alone sets the result: blended over
    // black it leaves about 128.
    m_material->SetColor(GFXMaterial::kColorEmissive, MakeGFXColor(255, 255, 255, 255));
    m_material->SetOpacity(128);
    m_material->SetUseOpacityThreshold(true);
    const struct
    {
        uint8_t threshold;
        bool drawn;
    } cases[] = {{200, false}, {50, true}};
    // The fragments' alpha is 128. A threshold of 200 discards them and the clear colour stays at
    // exactly 0; a threshold of 50 lets them through.
    for (const auto& c : cases)
    {
        m_material->SetOpacityThreshold(c.threshold);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(Draw(), 1);
        glFinish();
        const std::vector<uint8_t> frame = ReadFrame();
        const int red = Pixel(frame, 8, 5)[0];
        if (c.drawn)
            EXPECT_NEAR(red, 128, 3) << "threshold " << int(c.threshold);
        else
            EXPECT_EQ(red, 0) << "threshold " << int(c.threshold);
    }
}

// Both 32-byte descriptors are cleared when a draw ends, so their contents can only be read from a
// pass observer or after filling them by hand, as other tests do.
TEST_P(GFXDeviceLitGeometryTest, DescriptorsReadZeroAfterADraw)
{
    if (!IsSetUp() || !IsES2())
        return;
    AddLight(GFXLightRecord::kTypeDirectional, 0, Vector3(0, 0, -1));
    EXPECT_EQ(Draw(), 1);
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    EXPECT_EQ(std::vector<uint8_t>(in.vertexState, in.vertexState + 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(std::vector<uint8_t>(in.fragmentState, in.fragmentState + 32), std::vector<uint8_t>(32, 0));
}

// A mode that the fixed-function table does not cover must not leave the effect map bound. The
// draw itself still reports success.
TEST_P(GFXDeviceLitGeometryTest, CombineModesBeyondTheTableWarnAndUnbindEveryStage)
{
    if (!IsSetUp() || IsES2())
        return; // only the fixed-function route has combiners
    m_material->SetEffectMap0Texture(NewTexture(false));
    m_material->SetShadingMode(11);
    LogCapture::Clear();
    EXPECT_EQ(Draw(), 1);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering,
                                     "FFP : Material texture combinaison not currently supported"));
    // The binding query answers for the active unit, so unit 0 has to be selected first. The
    // driver's binding and the context's record are checked separately, since they could drift
    // apart.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(Context()->GetStage(0).texture, 0u);
    m_material->SetEffectMap0Texture(nullptr);
}

// Both modes are reduced to mode 1 here: the first map modulated by the colour and doubled, with
// the second map left out even though the material has one.
TEST_P(GFXDeviceLitGeometryTest, ModesFiveAndTenDrawAsModeOne)
{
    if (!IsSetUp() || IsES2())
        return;
    GFXTexture* first = NewTexture(false, 255, 0, 0);
    m_material->SetEffectMap0Texture(first);
    m_material->SetEffectMap1Texture(NewTexture(false, 0, 255, 0));
    for (uint8_t mode : {5, 10})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        m_material->SetShadingMode(mode);
        EXPECT_EQ(Draw(), 1);
        EXPECT_EQ(m_device->GetInputDatas().fragmentState[kFragmentStateCombineMode], 1);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(static_cast<uint32_t>(Integer(GL_TEXTURE_BINDING_2D)), first->GetDeviceHandle());
        GLint combine = 0, scale = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &combine);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale);
        EXPECT_EQ(combine, GL_MODULATE);
        EXPECT_EQ(scale, 2);
        // Unit 1 must be empty, or the second map would still be combined. The active unit then
        // returns to 0 for the next round.
        glActiveTexture(GL_TEXTURE1);
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
        glActiveTexture(GL_TEXTURE0);
    }
    m_material->SetEffectMap0Texture(nullptr);
    m_material->SetEffectMap1Texture(nullptr);
}

// Checks the combiner words of each mode stage by stage, and that the stage after the last one in
// use is unbound.
TEST_P(GFXDeviceLitGeometryTest, TwoMapModesProgramTheirStages)
{
    if (!IsSetUp() || IsES2())
        return;
    m_material->SetEffectMap0Texture(NewTexture(false));
    m_material->SetEffectMap1Texture(NewTexture(false));
    struct Case
    {
        uint8_t mode;
        // Whether a stage may read another stage's texture. Only the case for mode 6 turns it on.
        bool crossbar;
        uint32_t colour[3][4]; // operation and sources of stages 0 to 2
        bool thirdStage;
    };
    const uint32_t P = Ctx::kSourcePrimaryColor, R = Ctx::kSourcePrevious, T = Ctx::kSourceTexture,
                   T0 = Ctx::kSourceTexture0, T1 = Ctx::kSourceTexture1;
    const uint32_t mod = Ctx::kCombineModulate, mod2 = Ctx::kCombineModulate2x, add = Ctx::kCombineAdd,
                   lerp = Ctx::kCombineInterpolate, rep = Ctx::kCombineReplace;
    // Mode 2 multiplies colour and first map, then the second map with doubling. Mode 9
    // interpolates with the previous result as both operand and factor. Modes 6 and 7 both add the
    // maps and multiply by twice the colour; 6 reads both textures in stage 0, while 7 spends a
    // third stage on it.
    const Case cases[] = {
        {2, false, {{mod, P, T, 0}, {mod2, R, T, 0}, {}}, false},
        {8, false, {{mod2, P, T, 0}, {rep, R, 0, 0}, {}}, false},
        {9, false, {{mod2, P, T, 0}, {lerp, R, T, R}, {}}, false},
        {6, true, {{add, T0, T1, 0}, {mod2, R, P, 0}, {}}, false},
        {7, false, {{rep, T, 0, 0}, {add, T, R, 0}, {mod2, R, P, 0}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        m_device->SetTextureCrossbar(c.crossbar);
        m_material->SetShadingMode(c.mode);
        EXPECT_EQ(Draw(), 1);
        EXPECT_EQ(m_device->GetInputDatas().fragmentState[kFragmentStateCombineMode], c.mode);
        // Compares only the stages the mode uses, two or three; the rows left empty in the table
        // are not read.
        for (uint32_t stage = 0; stage < (c.thirdStage ? 3u : 2u); ++stage)
        {
            const uint32_t* words = Context()->GetStage(stage).words;
            EXPECT_EQ(std::vector<uint32_t>({words[Ctx::kStageColorOperation], words[Ctx::kStageColorSource0],
                                             words[Ctx::kStageColorSource1], words[Ctx::kStageColorSource2]}),
                      std::vector<uint32_t>(c.colour[stage], c.colour[stage] + 4))
                << "stage " << stage;
        }
        // Stage 3 after a three-stage mode, stage 2 otherwise.
        EXPECT_EQ(Context()->GetStage(c.thirdStage ? 3 : 2).texture, 0u);
    }
    m_device->SetTextureCrossbar(false);
    m_material->SetEffectMap0Texture(nullptr);
    m_material->SetEffectMap1Texture(nullptr);
}

// The lightmap takes stage 0 and adds, and effect map 0 moves up to stage 1 with the doubling
// modulate. The descriptor reports this as mode 1 with the lightmap byte set.
TEST_P(GFXDeviceLitGeometryTest, ALightmapWithModeThreeFallsBackToModeOne)
{
    if (!IsSetUp() || IsES2())
        return;
    m_material->SetEffectMap0Texture(NewTexture(false));
    m_material->SetEffectMap1Texture(NewTexture(false));
    m_material->SetShadingMode(3);
    // 0x10800 sets bits 16 and 11; bit 11 is the one that SetFlagBit11() controls in the colour
    // helpers above.
    m_material->SetFlags(m_material->GetFlags() | 0x10800);
    GFXVertexBuffer* uvs = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(7, GFXVertexBuffer::kUsageMemoryOnly, 0, 4, uvs));
    GFXVertexBuffer* colors = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(5, GFXVertexBuffer::kUsageMemoryOnly, 0, 4, colors));
    GFXTexture* lightmap = NewTexture(false, 10, 20, 30);
    // One reference for the slot on top of the one that came with the texture, so that both owners
    // can release theirs.
    lightmap->AddRef();
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.lightmapVertexBuffer = uvs; // the slots take these references
    in.lightmapTexture = lightmap;
    in.colorVertexBuffer = colors;
    EXPECT_EQ(Draw(), 1);
    EXPECT_EQ(in.fragmentState[kFragmentStateLightmapAdd], 1);
    EXPECT_EQ(in.fragmentState[kFragmentStateCombineMode], 1);
    EXPECT_EQ(Context()->GetStage(0).texture, lightmap->GetDeviceHandle());
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageColorOperation], Ctx::kCombineAdd);
    EXPECT_EQ(Context()->GetStage(1).words[Ctx::kStageColorOperation], Ctx::kCombineModulate2x);
    m_material->SetEffectMap0Texture(nullptr);
    m_material->SetEffectMap1Texture(nullptr);
}

// Filter byte 2 is linear only while filtering is enabled and nearest otherwise. Bytes 0, 3 and 4
// give nearest magnification, and 3 and 4 also leave mipmaps out.
TEST_P(GFXDeviceLitGeometryTest, SamplerFiltersFollowTheFilterByteAndTheFilteringFlag)
{
    if (!IsSetUp())
        return;
    struct Case
    {
        uint8_t filter;
        bool filtering, noMipmaps;
        uint32_t minifying, magnifying;
    };
    const Case cases[] = {
        {2, false, false, Ctx::kMipmapNearest, Ctx::kFilterNearest},
        {2, true, false, Ctx::kMipmapLinear2, Ctx::kFilterLinear},
        {1, true, true, Ctx::kMipmapNone2, Ctx::kFilterLinear},
        {0, true, false, Ctx::kMipmapNearest, Ctx::kFilterNearest},
        {3, true, false, Ctx::kMipmapNone, Ctx::kFilterNearest},
        {4, false, false, Ctx::kMipmapNone, Ctx::kFilterNearest},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.filter));
        m_material->SetEffectCombineMode1(c.filter);
        m_device->SetTextureFiltering(c.filtering);
        // Calls the sampler set-up for stage 0 directly, so no draw or texture is needed and the
        // words can be read straight from the context.
        m_device->SetupSamplerStates(m_material, 0, c.noMipmaps, false);
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageMipmapMode], c.minifying);
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageFilter], c.magnifying);
    }
    m_device->SetTextureFiltering(true);
}

// An identity transform must leave both the stage's matrix switch and the descriptor byte at 0, so
// that no program or state is spent on it. An offset of 0.25 in u turns both on and lands in
// element 12, the x translation.
TEST_P(GFXDeviceLitGeometryTest, AnIdentityTransformSetsNoTextureMatrix)
{
    if (!IsSetUp())
        return;
    m_material->SetEffectMap0Texture(NewTexture(false));
    const float offset[2] = {0, 0}, scale[2] = {1, 1}, moved[2] = {0.25f, 0};
    m_device->SetupTextureMatrix(0, offset, scale, 0.0f);
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageTextureMatrixEnable], 0u);
    EXPECT_EQ(m_device->GetInputDatas().vertexState[kVertexStateTextureMatrix0], 0);
    m_device->SetupTextureMatrix(0, moved, scale, 0.0f);
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageTextureMatrixEnable], 1u);
    EXPECT_EQ(m_device->GetInputDatas().vertexState[kVertexStateTextureMatrix0], 1);
    EXPECT_FLOAT_EQ(Context()->GetStage(0).textureMatrix.m[12], 0.25f);
    m_material->SetEffectMap0Texture(nullptr);
}

// Walks through the coordinate modes and checks the stage's source word, the descriptor byte and
// the s row, whose dot product with a vertex (x, y, z, 1) gives the first coordinate.
TEST_P(GFXDeviceLitGeometryTest, CoordinateModesPickTheSourceAndTheGeneration)
{
    if (!IsSetUp())
        return;
    // The mode is a field of these parameters, and the loop dereferences them, so they have to
    // exist first.
    ASSERT_TRUE(m_material->CreateEffectMap0Params());
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.model.m[12] = 5.0f; // world x = object x + 5
    struct Case
    {
        uint8_t mode;
        uint32_t source;
        uint8_t descriptor;
        float sPlane[4]; // the s row of the generation
    };
    // With the model shifted by 5 in x, mode 2 uses world x and gives {1, 0, 0, 5}. Mode 6 ignores
    // the shift, mode 3 takes y as its s coordinate, and modes 0 and 9 generate nothing.
    const Case cases[] = {
        {0, Ctx::kTexCoordModeNone, 0, {0, 0, 0, 0}},     {9, Ctx::kTexCoordModeNone, 0, {0, 0, 0, 0}},
        {1, 32, 1, {0, 0, 0, 0}},                         {2, 35, 2, {1, 0, 0, 5}},
        {6, 35, 2, {1, 0, 0, 0}},                         {3, 35, 2, {0, 1, 0, 0}},
    };
    const float offset[2] = {0, 0}, scale[2] = {1, 1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Requests and descriptor bytes survive from one case to the next. Clearing both means
        // that a mode which sets nothing is seen to set nothing.
        Context()->Reset();
        std::memset(in.vertexState, 0, sizeof(in.vertexState));
        Context()->SetStageState(0, Ctx::kStageTexCoordMode, Ctx::kTexCoordModeNone);
        m_material->GetEffectMap0Params()->uvMode = c.mode;
        m_device->SetupTextureCoordinates(m_material, 0, offset, scale, 0.0f, 0);
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageTexCoordMode], c.source);
        EXPECT_EQ(in.vertexState[kVertexStateTexCoordGeneration0], c.descriptor);
        const float* row = Context()->GetStage(0).texGenRows[0];
        EXPECT_EQ(std::vector<float>(row, row + 4), std::vector<float>(c.sPlane, c.sPlane + 4));
    }
    // Screen projection: the centre of the screen maps to (0.5, 0.5).
    in.model.SetIdentity();
    m_material->GetEffectMap0Params()->uvMode = 5;
    m_device->SetupTextureCoordinates(m_material, 0, offset, scale, 0.0f, 0);
    EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageTexCoordMode], 36u);
    EXPECT_EQ(in.vertexState[kVertexStateTexCoordGeneration0], 3);
    const auto& rows = Context()->GetStage(0).texGenRows;
    // For the origin (0, 0, 0, 1) each row reduces to its fourth element, and the projected
    // coordinate is s or t divided by q.
    EXPECT_FLOAT_EQ(rows[0][3] / rows[3][3], 0.5f);
    EXPECT_FLOAT_EQ(rows[1][3] / rows[3][3], 0.5f);
    m_material->DestroyEffectMap0Params();
}

// Under per-pixel lighting the directional light counts in the fragment descriptor and not in the
// vertex one. The normal map takes effect only when there are tangents to go with it.
TEST_P(GFXDeviceLitGeometryTest, PerPixelLightsMoveFromTheVertexToTheFragmentDescriptor)
{
    if (!IsSetUp() || !IsES2())
        return; // per-pixel lighting needs fragment programs
    m_material->SetPerPixelLighting(true);
    m_material->SetNormalMapTexture(NewTexture(false));
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.perPixelLighting = 1;
    const GFXLightRecord& light = AddLight(GFXLightRecord::kTypeDirectional, 0, Vector3(0, 0, -1));
    // The descriptors are filled without a draw, so the light goes into the pass list by hand; the
    // split that normally fills it does not run.
    in.passLights[0].Add(&light);
    struct Case
    {
        bool tangents;
        uint8_t normalMap;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}})
    {
        SCOPED_TRACE(c.tangents);
        GFXVertexBuffer* tangents = nullptr;
        if (c.tangents)
        {
            ASSERT_TRUE(GFXVertexBuffer::Create(4, GFXVertexBuffer::kUsageMemoryOnly, 0, 4, tangents));
        }
        // The slot owns a reference to its buffer, so the old one is released before the new
        // pointer overwrites it.
        if (in.tangentVertexBuffer)
            in.tangentVertexBuffer->Release();
        in.tangentVertexBuffer = tangents;
        m_device->FillVertexStateDescriptor();
        m_device->FillFragmentStateDescriptor();
        EXPECT_EQ(in.vertexState[kVertexStatePerPixelLighting], 1);
        EXPECT_EQ(in.vertexState[kVertexStateDirectionalLights], 0);
        EXPECT_EQ(in.fragmentState[kFragmentStateDirectionalLights], 1);
        EXPECT_EQ(in.vertexState[kVertexStateTangentFrame], c.normalMap);
        EXPECT_EQ(in.fragmentState[kFragmentStateNormalMap], c.normalMap);
    }
    in.passLights[0].RemoveAll(false);
    m_material->SetNormalMapTexture(nullptr);
}

// Mode 3 depends on vertex colours. Without them the descriptor falls back to mode 1, on both
// drivers, even with both maps present.
TEST_P(GFXDeviceLitGeometryTest, ModeThreeWithoutVertexColoursCombinesAsOne)
{
    if (!IsSetUp())
        return;
    m_material->SetEffectMap0Texture(NewTexture(false));
    m_material->SetEffectMap1Texture(NewTexture(false));
    m_material->SetShadingMode(3);
    m_device->FillFragmentStateDescriptor();
    EXPECT_EQ(m_device->GetInputDatas().fragmentState[kFragmentStateCombineMode], 1);
    m_material->SetEffectMap0Texture(nullptr);
    m_material->SetEffectMap1Texture(nullptr);
}

// Register 36 carries the fog level, the height density factor and the negated start distance. The
// level is 3 under height fog and 0 under distance fog; the other values stay the same.
TEST_P(GFXDeviceLitGeometryTest, FogKindsSetTheirBytesAndTheFogRegisters)
{
    if (!IsSetUp() || !IsES2())
        return; // the registers belong to the vertex program
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.fogEnabled = 1;
    in.fogDensity = 0.5f;
    in.fogStart = 4.0f;
    in.heightFogLevel = 3.0f;
    in.heightFogDensityFactor = 0.25f;
    // Raises the model by 7, which has to appear as the constant term of the height row: world
    // height = y + 7.
    in.model.m[13] = 7.0f;
    const struct
    {
        uint8_t height, distance;
        std::vector<float> fogParams; // register 36
    } cases[] = {{1, 0, {3.0f, 0.25f, -4.0f, 0}}, {0, 1, {0, 0.25f, -4.0f, 0}}};
    for (const auto& c : cases)
    {
        in.heightFog = c.height;
        in.distanceFog = c.distance;
        m_device->SetupVertexState();
        EXPECT_EQ(in.vertexState[kVertexStateHeightFog], c.height);
        EXPECT_EQ(in.vertexState[kVertexStateDistanceFog], c.distance);
        const float* params = Context()->GetVertexConstant(36);
        EXPECT_EQ(std::vector<float>(params, params + 4), c.fogParams) << "height " << int(c.height);
        if (c.height)
        {
            // The world height of a vertex as a dot product with the model matrix.
            const float* row = Context()->GetVertexConstant(11);
            EXPECT_EQ(std::vector<float>(row, row + 4), std::vector<float>({0, 1, 0, 7}));
        }
        // The vertex state was set up without a draw, so it is ended by hand before the next case
        // begins.
        m_device->EndDraw();
    }
    in.fogEnabled = 0;
    in.heightFog = in.distanceFog = 0;
}

// Checks the bit positions of the program key. The shader override near the top reads the point
// count from the same bits 5 and 6.
TEST_P(GFXDeviceLitGeometryTest, KeysPackTheDescriptorBytes)
{
    if (!IsSetUp() || !IsES2())
        return;
    struct Case
    {
        uint8_t directional, point, color, heightFog;
        uint64_t key;
    };
    // Bits 3-4 directional, 5-6 point, 7 vertex colour, 25 height fog.
    const Case cases[] = {{2, 1, 1, 1, (2u << 3) | (1u << 5) | (1u << 7) | (1u << 25)},
                          {0, 3, 0, 0, 3u << 5},
                          {1, 0, 0, 1, (1u << 3) | (1u << 25)}};
    for (const Case& c : cases)
    {
        // Zeroed first, so bytes a case does not name add nothing to the key.
        GFXVertexStateDescriptor d = {};
        d.v[kVertexStateDirectionalLights] = c.directional;
        d.v[kVertexStatePointLights] = c.point;
        d.v[kVertexStateVertexColor] = c.color;
        d.v[kVertexStateHeightFog] = c.heightFog;
        EXPECT_EQ(m_device->ComputeGenericVertexProgramKey(d), c.key);
    }
}

// Query 0 is turned down and draws nothing, while query 5 draws once; that is why one pass is seen
// after two calls. Afterwards the model is back at identity and the context no longer holds a
// query.
TEST_P(GFXDeviceLitGeometryTest, OccludersDrawUnderTheirQueryOnly)
{
    if (!IsSetUp())
        return;
    m_device->GetInputDatas().model.m[12] = 3.0f;
    EXPECT_FALSE(m_device->DrawOccluders(0, nullptr, nullptr));
    EXPECT_TRUE(m_device->DrawOccluders(5, nullptr, nullptr));
    EXPECT_EQ(m_device->GetInputDatas().model, Matrix44());
    EXPECT_EQ(Context()->GetOcclusionHook().query, 0u);
    EXPECT_EQ(m_passes.size(), 1u);
}

// The first pass covers the whole viewport because it also lays down the base colour. An additive
// pass only brings its lights, so it can be cut down to the rectangle they reach.
TEST_P(GFXDeviceLitGeometryTest, PerPixelAdditivePassesAreScissoredToTheirLights)
{
    if (!IsSetUp() || !IsES2())
        return;
    m_material->SetPerPixelLighting(true);
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.perPixelLighting = 1;
    // One light per pass forces the second light into an additive pass, the only kind that is
    // scissored.
    m_device->SetPixelLightsPerPass(1);
    // Two small lights right of centre, one per pass: the second pass adds.
    AddLight(GFXLightRecord::kTypePoint, 0, Vector3(0.5f, 0, 0.5f), 10.0f);
    AddLight(GFXLightRecord::kTypePoint, 0, Vector3(0.5f, 0, 0.5f), 10.0f);
    m_scissors.clear();
    m_device->SetPassObserverForTests(&GFXDeviceLitGeometryTest::ObserveScissor, this);
    EXPECT_EQ(Draw(), 1);
    ASSERT_EQ(m_scissors.size(), 2u);
    EXPECT_EQ(m_scissors[0], std::vector<uint32_t>({0, 0, OverlayFixture::kWidth, OverlayFixture::kHeight}));
    // Box 0.4..0.6 in x, -0.1..0.1 in y over a 16 x 11 viewport.
    EXPECT_EQ(m_scissors[1], std::vector<uint32_t>({11, 4, 1, 2}));
    // The requested scissor comes back after the draw.
    EXPECT_EQ(Context()->GetRequested(Ctx::kScissorWidth), OverlayFixture::kWidth);
    m_device->SetPixelLightsPerPass(12);
}

// What a pass asks of the context and the programs just before its draw:
// the requested words, the first four stages, the program, the descriptors,
// the per-draw registers and the context's lights.
struct PassRequests
{
    // Integer state in the order the observer appends it: context words, stages, program, then
    // light colours. The order only has to be the same for both records compared.
    std::vector<uint32_t> words;
    std::vector<uint8_t> descriptors;
    std::vector<float> values;

    // Floats are compared bit for bit, so 0 and -0 count as different: the question is whether the
    // very same values were requested, not whether they are close.
    bool operator==(const PassRequests& other) const
    {
        // Sizes first: the compare reads values.size() floats of both.
        return words == other.words && descriptors == other.descriptors && values.size() == other.values.size() &&
               std::memcmp(values.data(), other.values.data(), values.size() * sizeof(float)) == 0;
    }
    bool operator!=(const PassRequests& other) const { return !(*this == other); }
};

// Observer that overwrites its target on each pass, so after a draw the target describes the last
// pass. The user pointer must be a PassRequests that outlives the registration.
void ObserveRequests(void* user, const GFXDevice::InputDatas& in)
{
    const GFXDeviceContext& c = *GFXDeviceContext::GetCurrent();
    PassRequests& r = *static_cast<PassRequests*>(user);
    // Starts from empty lists; otherwise each pass would append to the one before and no two
    // records could match.
    r = PassRequests{};
    for (uint32_t word = 0; word < Ctx::kStateWordCount; ++word)
        r.words.push_back(c.GetRequested(static_cast<Ctx::StateWord>(word)));
    for (uint32_t stage = 0; stage < 4; ++stage)
    {
        const Ctx::Stage& s = c.GetStage(stage);
        r.words.push_back(s.texture);
        r.words.insert(r.words.end(), s.words, s.words + Ctx::kStageWordCount);
    }
    r.words.push_back(c.GetLinkedProgram());
    r.descriptors.assign(in.vertexState, in.vertexState + sizeof(in.vertexState));
    r.descriptors.insert(r.descriptors.end(), in.fragmentState, in.fragmentState + sizeof(in.fragmentState));
    r.descriptors.push_back(in.fragmentStateByte);
    r.descriptors.push_back(in.blendingNeeded);
    r.descriptors.push_back(in.vertexColorUsed);
    r.values.assign(in.fragmentStateFloats, in.fragmentStateFloats + 2);
    r.values.push_back(in.effectiveOpacity);
    for (uint32_t slot = 0; slot < 5; ++slot)
        r.values.insert(r.values.end(), c.GetFragmentConstant(slot), c.GetFragmentConstant(slot) + 4);
    // The world height row and the fog parameters, the two registers the fog test above looks at.
    for (uint32_t slot : {11u, 36u})
        r.values.insert(r.values.end(), c.GetVertexConstant(slot), c.GetVertexConstant(slot) + 4);
    // Appended last because their number varies: a different light count changes the sizes, which
    // the comparison checks first.
    for (uint32_t i = 0; i < c.GetDirLightCount(); ++i)
    {
        r.words.push_back(c.GetDirLight(i).color);
        const Vector3& d = c.GetDirLight(i).direction;
        r.values.insert(r.values.end(), {d.x, d.y, d.z});
    }
}

// A pass set up like the last one reuses that set-up; whatever changed in
// between (the material's contents, a light record in place, the model, an
// input, a request made from outside) must show exactly as a pass set up
// from scratch shows it.
TEST_P(GFXDeviceLitGeometryTest, APassSetUpLikeTheLastShowsEveryChangeMadeInBetween)
{
    if (!IsSetUp())
        return;
    GFXLightRecord& sun = AddLight(GFXLightRecord::kTypeDirectional, 0, Vector3(0, 0, -1));
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    GFXTexture* texture = NewTexture(false, 200, 100, 50);
    GFXTexture* other = NewTexture(false, 50, 100, 200);
    GFXTexture* alphaTexture = NewTexture(true, 200, 100, 50, 128);
    // Remembered because the texture unit case drops to one unit and its change step goes back to
    // this number.
    const uint8_t units = m_device->GetTextureUnits();
    PassRequests seen;
    m_device->SetPassObserverForTests(&ObserveRequests, &seen);
    // Nothing changed: the pass asks the context for nothing new.
    EXPECT_EQ(Draw(), 1);
    // The first draw did the full set-up, so on ES 2.0 an identical second one must leave this
    // counter where it was.
    const uint64_t before = GFXDeviceContext::GetRequestChanges();
    EXPECT_EQ(Draw(), 1);
    if (IsES2())
    {
        EXPECT_EQ(GFXDeviceContext::GetRequestChanges(), before);
    }

    // One kind of change made between two draws. The undo step must also reverse what prepare did,
    // because the cases share one material, model and device, and each starts from the state the
    // last one left.
    struct Case
    {
        const char* what;
        std::function<void()> change, undo;
        // False where the pass ends up asking for the same as before, such as a blend request from
        // outside that the next pass has to override.
        bool shows; // the change alters what the pass requests
        std::function<void()> prepare = {};
    };
    // The lambdas capture the test's locals by reference, which holds because they are run only in
    // the loop below.
    const Case cases[] = {
        {"diffuse colour", [&] { m_material->SetColor(GFXMaterial::kColorDiffuse, 0xC08040FF); },
         [&] { m_material->SetColor(GFXMaterial::kColorDiffuse, MakeGFXColor(64, 64, 64, 255)); }, true},
        {"emissive colour", [&] { m_material->SetColor(GFXMaterial::kColorEmissive, 0x204060FF); },
         [&] { m_material->SetColor(GFXMaterial::kColorEmissive, 0x000000FF); }, true},
        {"two-sided flag", [&] { m_material->SetTwoSided(true); }, [&] { m_material->SetTwoSided(false); }, true},
        {"opacity", [&] { m_material->SetOpacity(128); }, [&] { m_material->SetOpacity(255); }, true},
        {"effect map 0", [&] { m_material->SetEffectMap0Texture(texture); },
         [&] { m_material->SetEffectMap0Texture(nullptr); }, true},
        {"effect map 0 swapped", [&] { m_material->SetEffectMap0Texture(other); },
         [&] { m_material->SetEffectMap0Texture(nullptr); }, true, [&] { m_material->SetEffectMap0Texture(texture); }},
        {"light colour in place", [&] { sun.color = 0xFF0000FF; }, [&] { sun.color = 0xFFFFFFFF; }, true},
        {"light direction in place", [&] { sun.vector = Vector3(0.6f, 0, -0.8f); },
         [&] { sun.vector = Vector3(0, 0, -1); }, true},
        {"mirrored model", [&] { in.model.m[0] = -1.0f; }, [&] { in.model.m[0] = 1.0f; }, true},
        {"fog", [&] { in.fogEnabled = 1, in.distanceFog = 1, in.fogDensity = 0.5f, in.fogColor = 0x808080FF; },
         [&] { in.fogEnabled = 0, in.distanceFog = 0, in.fogDensity = 0.0f, in.fogColor = 0; }, true},
        {"request from outside", [&] { Context()->SetState(Ctx::kBlendEnable, 1); }, [] {}, false},
        // Each writer of the material moves its revision.
        {"shading mode", [&] { m_material->SetShadingMode(2); },
         [&] {
             m_material->SetShadingMode(1);
             m_material->SetEffectMap0Texture(nullptr), m_material->SetEffectMap1Texture(nullptr);
         },
         true, [&] { m_material->SetEffectMap0Texture(texture), m_material->SetEffectMap1Texture(other); }},
        {"effect map 1 weight", [&] { m_material->SetFactor(0, 0.25f); },
         [&] {
             m_material->SetFactor(0, 1.0f), m_material->SetShadingMode(1);
             m_material->SetEffectMap0Texture(nullptr), m_material->SetEffectMap1Texture(nullptr);
         },
         true,
         [&] {
             // Puts both maps in place so that the weight changed afterwards has a second map to
             // act on.
             m_material->SetShadingMode(5);
             m_material->SetEffectMap0Texture(texture), m_material->SetEffectMap1Texture(other);
         }},
        {"shininess", [&] { m_material->SetShininess(8); },
         [&] { m_material->SetShininess(128), m_material->SetColor(GFXMaterial::kColorSpecular, 0x000000FF); }, true,
         [&] { m_material->SetColor(GFXMaterial::kColorSpecular, 0xFFFFFFFF); }},
        {"fresnel colour", [&] { m_material->SetFresnel(0x80808080); }, [&] { m_material->SetFresnel(0); }, true},
        {"texture alpha mode", [&] { m_material->SetTextureAlphaMode(1); },
         [&] { m_material->SetTextureAlphaMode(0), m_material->SetEffectMap0Texture(nullptr); }, true,
         [&] { m_material->SetEffectMap0Texture(alphaTexture); }},
        {"effect map parameters made", [&] { m_material->CreateEffectMap0Params(); },
         [&] { m_material->DestroyEffectMap0Params(), m_material->SetEffectMap0Texture(nullptr); }, false,
         [&] { m_material->SetEffectMap0Texture(texture); }},
        {"effect map parameters dropped", [&] { m_material->DestroyEffectMap0Params(); },
         [&] { m_material->SetEffectMap0Texture(nullptr); }, true,
         [&] {
             m_material->SetEffectMap0Texture(texture), m_material->CreateEffectMap0Params();
             // Coordinates are generated only while the parameters exist, so dropping them has to
             // bring the plain ones back.
             m_material->GetEffectMap0Params()->uvMode = 1;
         }},
        {"effect map coordinates in place", [&] { m_material->GetEffectMap0Params()->uvMode = 1; },
         [&] { m_material->DestroyEffectMap0Params(), m_material->SetEffectMap0Texture(nullptr); }, true,
         [&] { m_material->SetEffectMap0Texture(texture), m_material->CreateEffectMap0Params(); }},
        {"material read again from its file", [&] { EXPECT_TRUE(m_material->Reload()); },
         [&] { m_material->SetColor(GFXMaterial::kColorDiffuse, MakeGFXColor(64, 64, 64, 255)); }, true,
         [&] {
             // Saves the material with an orange diffuse colour and then sets it back to grey in
             // memory. The reload in the change step must bring the saved colour into the next
             // pass.
             m_material->SetColor(GFXMaterial::kColorDiffuse, 0xC08040FF);
             WriteHomeFile("Resources/Materials/LitGeometryTest.mat", "");
             EXPECT_TRUE(m_material->Save(String()));
             m_material->SetColor(GFXMaterial::kColorDiffuse, MakeGFXColor(64, 64, 64, 255));
         }},
        // The colour buffer's layout: set up again by the buffer, or written
        // by hand and told. Colours show where the layout gains them.
        {"vertex layout set up again",
         [&] { m_quad->format = kFormatPositionColorUV, m_quad->stride = 24, m_quad->SetupFormat(); },
         [&] {
             // Position, colour and UV take 24 bytes, so four such vertices need 96 of the 128
             // bytes the quad was created with. The undo goes back to 32 before the colours are
             // switched off.
             m_quad->format = kFormatPositionNormalUV, m_quad->stride = 32, m_quad->SetupFormat();
             StopColors();
         },
         true, [&] { StartColors(); }},
        {"vertex layout written in place", [&] { m_quad->colorOffset = 28, m_quad->Changed(); },
         [&] {
             // The change read colours at offset 28, the last four bytes of the 32-byte vertex.
             // The layout is told again here, since a plain field write does not announce itself.
             m_quad->colorOffset = GFXVertexBuffer::kAttributeAbsent, m_quad->Changed();
             StopColors();
         },
         true, [&] { StartColors(); }},
        // What the set-up reads of the device: its capabilities and options.
        // From one unit to more: effect map 1 now combines.
        {"texture units", [&] { m_device->SetTextureUnits(units); },
         [&] {
             m_material->SetShadingMode(1);
             m_material->SetEffectMap0Texture(nullptr), m_material->SetEffectMap1Texture(nullptr);
         },
         true,
         [&] {
             // With a single unit the second map of mode 2 has nowhere to go, so the step back to
             // more units alters what the pass requests.
             m_device->SetTextureUnits(1), m_material->SetShadingMode(2);
             m_material->SetEffectMap0Texture(texture), m_material->SetEffectMap1Texture(other);
         }},
        {"texture filtering", [&] { m_device->SetTextureFiltering(false); },
         [&] { m_device->SetTextureFiltering(true), m_material->SetEffectMap0Texture(nullptr); }, true,
         [&] { m_material->SetEffectMap0Texture(texture); }},
        {"texture destroyed in place", [&] { texture->Destroy(); },
         [&] { m_material->SetEffectMap0Texture(nullptr); }, true, [&] { m_material->SetEffectMap0Texture(texture); }},
        // Made again with alpha: the texel alpha now blends.
        {"texture made again in place",
         [&] {
             // 4 x 4 texels of 4 bytes, all 128, alpha included. The texture object keeps its
             // address, so comparing pointers would not reveal the change.
             const std::vector<uint8_t> texels(4 * 4 * 4, 128);
             texture->Destroy();
             EXPECT_TRUE(texture->CreateRGBA(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1));
         },
         [&] { m_material->SetEffectMap0Texture(nullptr); }, true, [&] { m_material->SetEffectMap0Texture(texture); }},
    };
    // Each case records three passes: before the change, after it with whatever was reused, and
    // after a reset that forces a full set-up. The last two must be equal, which shows that the
    // reuse missed nothing.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.prepare)
            c.prepare();
        // A reset forgets every request: the next pass sets up in full.
        Context()->Reset();
        EXPECT_EQ(Draw(), 1);
        // Copied, because the observer overwrites the record at the next draw.
        const PassRequests first = seen;
        c.change();
        EXPECT_EQ(Draw(), 1);
        const PassRequests next = seen;
        // Forgetting the requests rules out any reuse, so this third pass is the reference the
        // second one is measured against.
        Context()->Reset();
        EXPECT_EQ(Draw(), 1);
        EXPECT_TRUE(next == seen);
        if (c.shows)
        {
            // Guards against a case that proves nothing: if the change did not alter the requests,
            // the match above would hold even for a pass that ignored it.
            EXPECT_TRUE(first != seen);
        }
        c.undo();
    }
    // The record is a local of this test, so the observer has to go before it does.
    m_device->SetPassObserverForTests(nullptr, nullptr);
}

// Runs each test once with 2 and once with 1; the name function labels the two variants in the
// test output.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceLitGeometryTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace
