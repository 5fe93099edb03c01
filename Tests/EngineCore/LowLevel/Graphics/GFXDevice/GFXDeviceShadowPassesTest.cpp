// Shadow receivers on an OpenGL ES 2.0 window: the receiver states and map
// stages, the variant table with its fall-through, the registers of each
// row, the mask and composite passes, and a receiver plane read back against
// a numpy projection of its shadow map. The shadow texts pass the reference
// validator.
#include "OverlayFixture.h"

#include "CommandOracle.h"
#include "NumpyOracle.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <array>
#include <cstring>
#include <map>
#include <set>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// Texels along each side of the square maps. One texel step is 1/8 = 0.125 in map coordinates, so
// a softness of 2 becomes an offset of 2/8 = 0.25 in the variant table test.
const uint32_t kMapSize = 8;

// A shadow map of packed depths: the occluder rectangle (texels) at
// occluderDepth, the rest at 1.0.
std::vector<uint8_t> PackedDepthTexels(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t occluderByte)
{
    // The result is row by row, y outermost, four bytes a texel: 8 * 8 * 4 = 256 bytes, the amount
    // NewMap hands to CreateRGBA.
    std::vector<uint8_t> texels;
    for (uint32_t y = 0; y < kMapSize; ++y)
        for (uint32_t x = 0; x < kMapSize; ++x)
        {
            // The rectangle is half open: x0 = 2, x1 = 6 covers texels 2 to 5. Equal bounds, as in
            // (0, 0, 0, 0), occlude nothing and give a map that is 255 throughout.
            const bool occluded = x >= x0 && x < x1 && y >= y0 && y < y1;
            // The depth sits in the first byte alone. A byte of 76 stands for 76/255, about 0.298,
            // and 255 for 1.0.
            texels.insert(texels.end(), {occluded ? occluderByte : uint8_t(255), 0, 0, 0});
        }
    return texels;
}

// Draws one quad that fills the target through the receiver passes. SetUp gives it a model, a
// primitive type and a shadow colour; the tests then fill the map slots and call Receive between
// BeginShadowReceivers and EndShadowReceivers. Slots and the shader override live in the device,
// so TearDown empties them before the base class takes the device down.
class GFXDeviceShadowPassesTest : public OverlayFixture::Test
{
protected:
    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        // Returning here does not keep gtest from running the test body, so each test asks
        // IsSetUp() again before it touches the device or m_quad.
        if (!IsSetUp())
            return;
        // Must come before the model is edited: only four of its entries are written below, and
        // the rest have to be those of an identity.
        SetIdentityTransforms();
        GFXDevice::InputDatas& in = m_device->GetInputDatas();
        // The unit square over the whole target, as one fan.
        in.model.m[0] = 2.0f, in.model.m[5] = 2.0f, in.model.m[12] = -1.0f, in.model.m[13] = -1.0f;
        m_quad = m_device->GetQuadGeometry(0.0f, 0.0f, 1.0f, 1.0f);
        ASSERT_NE(m_quad, nullptr);
        // Four vertices drawn as primitive type 2, the device's fan, cover the square with two
        // triangles.
        m_quad->drawCount = 4;
        in.primitiveType = 2;
        // The colour by which a shadowed pixel is multiplied: a view of 200 becomes 200 * 64/255 =
        // 50 in red, 100 in green and 25 in blue. Three different factors show up swapped
        // channels.
        in.shadowColor = MakeGFXColor(64, 128, 32, 255);
    }
    void TearDown() override
    {
        // A set-up that stopped early can leave no device, and the base class must still be torn
        // down.
        if (m_device)
        {
            GFXDevice::InputDatas& in = m_device->GetInputDatas();
            // All four slots of both arrays are emptied, however many the test filled, so that the
            // device keeps no reference to a map past this point.
            for (int i = 0; i < 4; ++i)
            {
                ReplaceReference(in.shadowTextures[i], nullptr);
                ReplaceReference(in.shadowColorMaps[i], nullptr);
            }
            // The override holds the address of a FailingShadowKeys local to the test body, which
            // no longer exists here. It has to go before the base teardown can ask for another
            // shader text.
            m_device->SetShaderSourceOverride(nullptr, nullptr);
        }
        OverlayFixture::Test::TearDown();
    }
    GFXTexture* NewMap(const std::vector<uint8_t>& texels)
    {
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        // The pointer is recorded for the fixture, apart from the references that the map slots
        // take and TearDown drops.
        m_textures.push_back(texture);
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
        // A failed creation marks the test as failed, and the texture is still returned.
        EXPECT_TRUE(texture->CreateRGBA(kMapSize, kMapSize, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1));
        return texture;
    }
    // Colour maps in the first count slots, the others empty.
    void SetColorMaps(uint32_t count)
    {
        GFXDevice::InputDatas& in = m_device->GetInputDatas();
        // The loop runs over all four slots so that a smaller count clears what a larger one left,
        // as when the variant table goes from four cascades to three. Each filled slot gets its
        // own map with no occluder.
        for (uint32_t i = 0; i < 4; ++i)
            ReplaceReference(in.shadowColorMaps[i], i < count ? NewMap(PackedDepthTexels(0, 0, 0, 0, 0)) : nullptr);
    }
    // One receiver draw of the quad with a bias of 0.01, the value expected in the last component
    // of F and in the numpy reference. Callers without a point light pass a null point and a range
    // of -1. The pass has to return 1 even where it draws nothing, so tests look at the draw count
    // or the keys to tell these apart.
    void Receive(int32_t plain, const float* direction, const float* point, float range, int32_t fade)
    {
        // The quad is bound anew for each draw, so a test does not depend on which vertex buffer
        // the previous call left.
        m_device->SetVertexBuffer(m_quad);
        ASSERT_EQ(m_device->DrawShadowReceiverPass(plain, direction, point, range, 0.01f, fade), 1);
    }

    GFXVertexBuffer* m_quad = nullptr;
};

TEST_P(GFXDeviceShadowPassesTest, WithoutMapsAndNotPlainNothingIsDrawn)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
    // Read after BeginShadowReceivers, so that only the draws made by Receive are compared.
    const uint32_t draws = m_device->GetFrameStatistics().drawCalls;
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(m_device->GetFrameStatistics().drawCalls, draws);
    EXPECT_FALSE(m_device->GetLastShadowReceiverKeys().special);
    // The plain draw goes through the generic program.
    Receive(1, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(m_device->GetFrameStatistics().drawCalls, draws + 1);
    EXPECT_FALSE(m_device->GetLastShadowReceiverKeys().special);
    EXPECT_EQ(m_device->EndShadowReceivers(), 1);
}

TEST_P(GFXDeviceShadowPassesTest, BeginSetsTheReceiverStatesAndBindsTheMapStages)
{
    if (!IsSetUp())
        return;
    Ctx* context = Context();
    // Stage 3 is filled by hand first. Without this, finding it empty after three maps are bound
    // would prove nothing about BeginShadowReceivers clearing it.
    context->SetStageTexture(3, NewMap(PackedDepthTexels(0, 0, 0, 0, 0))->GetDeviceHandle(), 0);
    SetColorMaps(3);
    ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
    EXPECT_EQ(m_device->GetInputDatas().shadowReceivers, 1);
    for (uint32_t stage = 0; stage < 3; ++stage)
    {
        EXPECT_NE(context->GetStage(stage).texture, 0u) << stage;
        EXPECT_EQ(context->GetStage(stage).words[Ctx::kStageTexCoordMode], 36u) << stage;
        EXPECT_EQ(context->GetStage(stage).words[Ctx::kStageWrapS], uint32_t(Ctx::kWrapClampToEdge)) << stage;
        EXPECT_EQ(context->GetStage(stage).words[Ctx::kStageFilter], uint32_t(Ctx::kFilterNearest)) << stage;
    }
    EXPECT_EQ(context->GetStage(3).texture, 0u) << "the stage past the last map is unbound";
    // Zero for the source and source colour for the destination make the result view * receiver
    // colour: white leaves the view as it is, the shadow colour darkens it.
    EXPECT_EQ(context->GetRequested(Ctx::kBlendEnable), 1u);
    EXPECT_EQ(context->GetRequested(Ctx::kBlendSourceFactor), uint32_t(Ctx::kBlendZero));
    EXPECT_EQ(context->GetRequested(Ctx::kBlendDestinationFactor), uint32_t(Ctx::kBlendSourceColor));
    // The receiver is drawn over a surface already in the depth buffer, so it leaves the depths
    // alone; the negative polygon offset pulls it towards the viewer so that coplanar fragments
    // win the depth test.
    EXPECT_EQ(context->GetRequested(Ctx::kDepthWriteEnable), 0u);
    EXPECT_EQ(context->GetRequested(Ctx::kPolygonOffsetFillEnable), 1u);
    EXPECT_FLOAT_EQ(context->GetRequestedFloat(Ctx::kPolygonOffset), -1.0f);
    EXPECT_EQ(context->GetRequested(Ctx::kShadeModel), uint32_t(Ctx::kShadeFlat));
    // Begun again without an end between, the pass must replace the multiplying factors with one
    // and one, which adds the receiver to the view.
    ASSERT_EQ(m_device->BeginShadowReceivers(true, nullptr), 1);
    EXPECT_EQ(context->GetRequested(Ctx::kBlendSourceFactor), uint32_t(Ctx::kBlendOne));
    EXPECT_EQ(context->GetRequested(Ctx::kBlendDestinationFactor), uint32_t(Ctx::kBlendOne));
    EXPECT_EQ(m_device->EndShadowReceivers(), 1);
    EXPECT_EQ(m_device->GetInputDatas().shadowReceivers, 0);
}

// The registers a row writes, by name; D rides on uniform 15.
enum Reg
{
    // The enumerators serve as keys into the table of expected values. A register's slot comes
    // from its position in Case::registers, not from its number here.
    A, S, F, P, K1, K2, K3, K4, N, N1, Np, Pt, D
};

// Each row sets the maps, sample count, softness and light flag, draws once, then checks the
// chosen keys and reads the registers back from the linked program. For the first row, softness 2
// over 8 texels gives e = 0.25, so K1 is (0.25, 0.25), K2 (-0.25, 0.25), K3 (0.5, 0) and K4 (0,
// 0.5). With softness 0 the second row falls to key 21, and N takes the place of P and the K
// registers.
TEST_P(GFXDeviceShadowPassesTest, EachRowOfTheVariantTableTakesItsKeysAndWritesItsRegistersInOrder)
{
    if (!IsSetUp())
        return;
    // Of unit length (0.36 + 0.64 = 1), and expected negated in D.
    const float direction[3] = {0.0f, 0.6f, 0.8f};
    const float point[3] = {1.0f, 2.0f, 3.0f};
    struct Case
    {
        const char* name;
        uint32_t maps;
        uint8_t pcf;
        float softness;
        bool lightFlag, direction, point, fade;
        uint32_t fragmentKey, vertexKey;
        // In slot order: the k-th entry is the k-th register the pass writes.
        std::vector<Reg> registers;
    } cases[] = {
        {"four cascades, PCF 8", 4, 8, 2.0f, false, true, false, false, 23, 16, {A, S, F, P, K1, K2, K3, K4}},
        {"four cascades, PCF 8, no softness", 4, 8, 0.0f, false, true, false, false, 21, 16, {A, S, F, N}},
        {"four cascades, PCF 4, light", 4, 4, 2.0f, true, true, false, false, 33, 17, {A, S, F, P, K1, K2, D}},
        {"three cascades, PCF 8", 3, 8, 2.0f, false, true, false, false, 18, 14, {A, S, F, N}},
        {"two cascades, light", 2, 0, 0.0f, true, true, false, false, 26, 13, {A, S, F, N, D}},
        {"one map, PCF 8, fade", 1, 8, 2.0f, false, true, false, true, 70, 10, {A, F, P, K1, K2, K3, K4}},
        {"one map, PCF 4, light", 1, 4, 2.0f, true, true, false, false, 91, 11, {A, F, P, K1, K2, D}},
        {"one map, PCF without direction", 1, 8, 2.0f, false, false, false, false, 87, 10, {A, F, N1}},
        {"point light", 1, 0, 0.0f, false, false, true, false, 14, 10, {A, F, Pt, Np}},
        {"point light, light flag", 1, 0, 0.0f, true, false, true, false, 25, 11, {A, F, Pt, Np}},
        {"one map, fade", 1, 0, 0.0f, false, false, false, true, 67, 10, {A, F, N1}},
    };
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // Four distinct distances, so a swapped component of S cannot go unnoticed.
    in.shadowDistances[0] = 5.0f, in.shadowDistances[1] = 10.0f, in.shadowDistances[2] = 20.0f;
    in.shadowDistances[3] = 40.0f;
    in.shadowFurtherDistances[0] = 30.0f, in.shadowFurtherDistances[1] = 50.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The inputs must be in place before BeginShadowReceivers, which binds the map stages from
        // them; a row changes them only after the previous row has ended its receivers.
        SetColorMaps(c.maps);
        in.shadowByte = c.pcf;
        in.shadowFactor = c.softness;
        in.shadowFlag = c.lightFlag ? 1 : 0;
        ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
        // What a row does not use is passed as null, and the range is -1 unless there is a point
        // light, whose range of 5 ends up in the last component of Pt.
        Receive(0, c.direction ? direction : nullptr, c.point ? point : nullptr, c.point ? 5.0f : -1.0f,
                c.fade ? 1 : 0);
        const GFXDevice::ShadowReceiverKeys& keys = m_device->GetLastShadowReceiverKeys();
        EXPECT_TRUE(keys.special);
        EXPECT_TRUE(keys.drawn);
        EXPECT_EQ(keys.fragmentKey, c.fragmentKey);
        EXPECT_EQ(keys.vertexKey, c.vertexKey);
        const float e = c.softness / kMapSize;
        // Built anew for each row because P and K1 to K4 depend on the softness; the other entries
        // are the same for all rows.
        const std::map<Reg, std::array<float, 4>> values = {
            {A, {64 / 255.0f, 128 / 255.0f, 32 / 255.0f, 1.0f}},
            {S, {5.0f, 10.0f, 20.0f, 40.0f}},
            {F, {30.0f, 1.0f / 20.0f, 0.0f, 0.01f}},
            {P, {e, 2.0f, -1.0f, 1.0f / kMapSize}},
            {K1, {e, e, 0, 0}},
            {K2, {-e, e, 0, 0}},
            {K3, {2 * e, 0, 0, 0}},
            {K4, {0, 2 * e, 0, 0}},
            {N, {1.0f, 0.0f, 0.1f, -0.5f}},
            {N1, {1.0f, 0.001f, 0.1f, -0.5f}},
            {Np, {1.0f, 0.00005f, 0.1f, -0.5f}},
            {Pt, {1.0f, 2.0f, 3.0f, 5.0f}},
            {D, {0.0f, -0.6f, -0.8f, 0.0f}},
        };
        // The values as the linked program holds them (registers its text
        // does not read have no location).
        GLint program = 0;
        // The program of the draw just made is still current, so its uniforms can be queried
        // without knowing how the device caches it.
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        ASSERT_NE(program, 0);
        int checked = 0;
        for (uint32_t k = 0; k < c.registers.size(); ++k)
        {
            const Reg reg = c.registers[k];
            // Numbered registers follow each other from uniform 5, while D is always at 15. In {A,
            // S, F, P, K1, K2, D}, A is at 5, K2 at 10 and D, although seventh, at 15.
            EXPECT_EQ(Context()->GetFragmentConstantUniform(k), reg == D ? 15u : 5u + k) << "register " << k;
            const std::string name = reg == D ? "uFPLight0Dir" : "uFPCustom" + std::to_string(k);
            const GLint location = glGetUniformLocation(static_cast<GLuint>(program), name.c_str());
            if (location < 0)
                continue;
            GLfloat v[4] = {};
            glGetUniformfv(static_cast<GLuint>(program), location, v);
            ++checked;
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(v[i], values.at(reg)[i]) << name << " component " << i;
        }
        // Registers without a location are skipped above, so at least two must really have been
        // compared for the row to count.
        EXPECT_GT(checked, 1);
        m_device->EndShadowReceivers();
    }
}

// The special keys whose texts of one stage fail to compile.
struct FailingShadowKeys
{
    GFXDevice::ProgramStage stage;
    // Read through a pointer at each request, so a test can add or clear keys after installing the
    // override; programs already made are not affected.
    std::set<uint32_t> keys;
};

// The shader override: returns a text that cannot compile for the listed special keys of one
// stage, and null for the rest, which leaves the device to use its own text.
const char* FailShadowKeys(void* user, GFXDevice::ProgramFamily family, GFXDevice::ProgramStage stage, uint32_t low,
                           uint32_t)
{
    const FailingShadowKeys& failing = *static_cast<FailingShadowKeys*>(user);
    if (family == GFXDevice::kProgramFamilySpecial && stage == failing.stage && failing.keys.count(low))
        return "this does not compile";
    return nullptr;
}

// Four cascades with eight samples start at key 23. As more keys fail, the draw steps to 22, then
// 21, then the generic program. Cached programs have to be destroyed between the steps, otherwise
// the newly failing key is never compiled again.
TEST_P(GFXDeviceShadowPassesTest, AFailedPCFProgramFallsBackToFewerSamplesThenToNone)
{
    if (!IsSetUp())
        return;
    FailingShadowKeys failing = {GFXDevice::kProgramStageFragment, {23}};
    // The device keeps this address, so failing must outlive the draws below; TearDown removes the
    // override.
    m_device->SetShaderSourceOverride(FailShadowKeys, &failing);
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    SetColorMaps(4);
    in.shadowByte = 8;
    in.shadowFactor = 2.0f;
    ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(m_device->GetLastShadowReceiverKeys().fragmentKey, 22u);
    failing.keys.insert(22);
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(m_device->GetLastShadowReceiverKeys().fragmentKey, 22u) << "a linked pair stays cached";
    // Both the linked pair and its fragment program go, so the next draw has to compile key 22
    // again and now fails on it.
    m_device->DestroyLinkedPrograms();
    m_device->DestroyFragmentPrograms();
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(m_device->GetLastShadowReceiverKeys().fragmentKey, 21u);
    failing.keys.insert(21);
    m_device->DestroyFragmentPrograms();
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_FALSE(m_device->GetLastShadowReceiverKeys().special) << "the generic program draws";
    m_device->EndShadowReceivers();
}

// A receiver whose special vertex program cannot be made (as the skinned
// cascade keys, which have no text) is not drawn: the generic program the
// preparation made current must not draw it instead.
TEST_P(GFXDeviceShadowPassesTest, AFailedVertexProgramDrawsNothing)
{
    if (!IsSetUp())
        return;
    // Key 10 is the vertex program of a single map without the light flag, the variant the draws
    // below select.
    FailingShadowKeys failing = {GFXDevice::kProgramStageVertex, {10}};
    m_device->SetShaderSourceOverride(FailShadowKeys, &failing);
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // The whole map occluded at depth 0: every receiver texel is in shadow.
    ReplaceReference(in.shadowColorMaps[0], NewMap(PackedDepthTexels(0, 0, kMapSize, kMapSize, 0)));
    in.shadowMatrices[0].SetIdentity();
    // The third row becomes (0, 0, 0, 0.6), which gives every vertex a depth of 0.6 whatever its
    // position. The stored depth of 0 is below that, so the whole quad lies in shadow.
    in.shadowMatrices[0].m[10] = 0.0f, in.shadowMatrices[0].m[11] = 0.6f;
    m_device->Clear(true, true, false, true, MakeGFXColor(200, 200, 200, 255), true, true, true, true);
    ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_TRUE(m_device->GetLastShadowReceiverKeys().special);
    EXPECT_EQ(m_device->GetLastShadowReceiverKeys().vertexKey, 10u);
    // The keys record which variant was chosen even when it could not be made; drawn tells whether
    // the quad was submitted.
    EXPECT_FALSE(m_device->GetLastShadowReceiverKeys().drawn);
    EXPECT_EQ(Pixel(ReadFrame(), 4, 4)[0], 200) << "nothing reached the view";
    failing.keys.clear();
    // With the set empty, the linked pair and the vertex program are dropped so that key 10 is
    // built from the device's own text at the next draw.
    m_device->DestroyLinkedPrograms();
    m_device->DestroyVertexPrograms();
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_TRUE(m_device->GetLastShadowReceiverKeys().drawn);
    EXPECT_NEAR(Pixel(ReadFrame(), 4, 4)[0], 200 * 64 / 255, 2) << "the receiver multiplies the view";
    m_device->EndShadowReceivers();
}

TEST_P(GFXDeviceShadowPassesTest, AMirroredModelCullsFrontFaces)
{
    if (!IsSetUp())
        return;
    SetColorMaps(1);
    ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(Context()->GetRequested(Ctx::kCullFace), uint32_t(Ctx::kCullBack));
    // A negative x scale reverses the winding of the triangles on screen. The faces to cull must
    // change sides with it, or the visible side of a mirrored model would get no shadow.
    in.model.m[0] = -2.0f;
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(Context()->GetRequested(Ctx::kCullFace), uint32_t(Ctx::kCullFront));
    m_device->DrawProjectedShadowReceiverPass();
    EXPECT_EQ(Context()->GetRequested(Ctx::kCullFace), uint32_t(Ctx::kCullFront));
    m_device->EndShadowReceivers();
}

TEST_P(GFXDeviceShadowPassesTest, SkinnedKeysFollowTheBaseKeyAndOnlyOneMapHasTexts)
{
    if (!IsSetUp())
        return;
    // The key is the offset plus the influence count, so each base owns four keys in a row: base
    // 10 has 18 to 21, base 11 has 22 to 25, base 16 has 42 to 45 and base 17 has 46 to 49.
    const struct
    {
        uint32_t base, offset;
    } cases[] = {{10, 17}, {11, 21}, {16, 41}, {17, 45}};
    for (const auto& c : cases)
        for (uint8_t influences = 1; influences <= 4; ++influences)
            EXPECT_EQ(GFXDevice::GetSkinnedShadowVertexKey(c.base, influences), influences + c.offset) << c.base;
    // Two to four cascades skinned: keys without a text, so no program and
    // no drawing for them.
    for (uint32_t base = 12; base <= 17; ++base)
        for (uint8_t influences = 1; influences <= 4; ++influences)
        {
            const uint32_t key = GFXDevice::GetSkinnedShadowVertexKey(base, influences);
            EXPECT_STREQ(m_device->SelectShaderSource(GFXDevice::kProgramFamilySpecial, GFXDevice::kProgramStageVertex,
                                                      key, 0),
                         "")
                << key;
            // Creation has to report 0 here, since this is what keeps a skinned cascade receiver
            // from being drawn with some other program.
            EXPECT_EQ(m_device->CreateSpecialVertexProgram(key, 0), 0) << key;
        }
    // Keys 18 to 25 are the two one-map bases, 10 and 11, with one to four influences each.
    for (uint32_t key = 18; key <= 25; ++key)
        EXPECT_EQ(m_device->CreateSpecialVertexProgram(key, 0), 1) << key;
}

// Red and alpha of the mask are opposites, so each pass shows which channel it reads. The
// composite goes by red: the left half keeps 200 and the right becomes 50, 100, 25. The mask pass
// goes by alpha: 255 on the left, 0 on the right. Both draws lie between BeginSpecialPass and
// EndSpecialPass.
TEST_P(GFXDeviceShadowPassesTest, MaskAndCompositeNeedATextureAndMultiplyTheViewByTheShadow)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginSpecialPass(), 1);
    EXPECT_EQ(m_device->DrawShadowMaskPass(nullptr), 0);
    EXPECT_EQ(m_device->DrawShadowCompositePass(nullptr), 0);
    // The mask's red is 0 on the left half, 1 on the right.
    std::vector<uint8_t> texels;
    // All rows are alike, so the result does not depend on which way up the mask is sampled.
    for (uint32_t y = 0; y < kMapSize; ++y)
        for (uint32_t x = 0; x < kMapSize; ++x)
            texels.insert(texels.end(), {uint8_t(x < 4 ? 0 : 255), 0, 0, uint8_t(x < 4 ? 255 : 0)});
    GFXTexture* mask = NewMap(texels);
    m_device->Clear(true, false, false, true, MakeGFXColor(200, 200, 200, 255), true, true, true, true);
    EXPECT_EQ(m_device->DrawShadowCompositePass(mask), 1);
    const std::vector<uint8_t> frame = ReadFrame();
    // Columns next to the outer edges are far from the seam in the middle, where filtering could
    // mix the halves.
    const uint8_t* left = Pixel(frame, 1, 5);
    const uint8_t* right = Pixel(frame, OverlayFixture::kWidth - 2, 5);
    EXPECT_NEAR(left[0], 200, 2);
    EXPECT_NEAR(right[0], 200 * 64 / 255, 2);
    EXPECT_NEAR(right[1], 200 * 128 / 255, 2);
    EXPECT_NEAR(right[2], 200 * 32 / 255, 2);
    // The mask pass writes the alpha into every channel.
    EXPECT_EQ(m_device->DrawShadowMaskPass(mask), 1);
    const std::vector<uint8_t> masked = ReadFrame();
    EXPECT_NEAR(Pixel(masked, 1, 5)[1], 255, 1);
    EXPECT_NEAR(Pixel(masked, OverlayFixture::kWidth - 2, 5)[1], 0, 1);
    EXPECT_EQ(m_device->EndSpecialPass(), 1);
}

// Draws the plane once with the device and computes the same image in numpy, then compares every
// pixel and channel. The stored 76/255 = 0.298 is below 0.6 - 0.01 = 0.59, so pixels over the
// occluder are multiplied by the shadow colour; the others meet 1.0 and stay at 200.
TEST_P(GFXDeviceShadowPassesTest, AReceiverPlaneIsShadowedWhereTheProjectedMapSaysSo)
{
    if (!IsSetUp())
        return;
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    // The occluder covers texels 2..5 x 3..6 at depth 76/255; the plane
    // projects to depth 0.6 at the coordinates of its own square.
    const uint32_t x0 = 2, y0 = 3, x1 = 6, y1 = 7;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    ReplaceReference(in.shadowColorMaps[0], NewMap(PackedDepthTexels(x0, y0, x1, y1, 76)));
    // No sample count and no light flag, as well as no light passed to Receive, select the plain
    // comparison of key 87, which is all the reference models.
    in.shadowByte = 0;
    in.shadowFlag = 0;
    Matrix44& rows = in.shadowMatrices[0];
    rows.SetIdentity();
    // x and y pass through unchanged, so the quad's coordinates from 0 to 1 address the map
    // directly, and the depth is 0.6 everywhere.
    rows.m[10] = 0.0f, rows.m[11] = 0.6f;
    m_device->Clear(true, true, false, true, MakeGFXColor(200, 200, 200, 255), true, true, true, true);
    ASSERT_EQ(m_device->BeginShadowReceivers(false, nullptr), 1);
    Receive(0, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(m_device->GetLastShadowReceiverKeys().fragmentKey, 87u);
    m_device->EndShadowReceivers();
    const std::vector<uint8_t> frame = ReadFrame();

    // The script reads these by position: a[0] to a[2] are the sizes, a[3] to a[6] the rectangle,
    // a[7] the stored depth, a[8] the receiver's depth, a[9] the bias, a[10] the view and a[11] to
    // a[13] the shadow colour. Change both together.
    const std::vector<double> input = {double(OverlayFixture::kWidth), double(OverlayFixture::kHeight), kMapSize,
                                       x0, y0, x1, y1, 76 / 255.0, 0.6, 0.01, 200, 64, 128, 32};
    // Samples at pixel centres and picks the nearest texel: u = 0.3 gives 0.3 * 8 = 2.4, texel 2,
    // inside the occluder. The image is flattened row by row with three channels a pixel, the
    // order the comparison indexes.
    const std::vector<double> reference = NumpyOracle::Run(
        "W, H, M = int(a[0]), int(a[1]), int(a[2]); "
        "u = (np.arange(W) + 0.5) / W; v = (np.arange(H) + 0.5) / H; U, V = np.meshgrid(u, v); "
        "tx = np.minimum((U * M).astype(int), M - 1); ty = np.minimum((V * M).astype(int), M - 1); "
        "occ = (tx >= a[3]) & (tx < a[5]) & (ty >= a[4]) & (ty < a[6]); "
        "stored = np.where(occ, a[7], 1.0); shadow = stored < a[8] - a[9]; "
        "amb = np.array(a[11:14]) / 255.0; "
        "img = np.where(shadow[..., None], a[10] * amb, a[10]); "
        "print(' '.join(str(x) for x in img.ravel()))",
        input);
    // Must hold before the loop indexes the reference; a script that fails or prints too little
    // stops here.
    ASSERT_EQ(reference.size(), size_t(OverlayFixture::kWidth) * OverlayFixture::kHeight * 3);
    int shadowed = 0;
    for (int y = 0; y < OverlayFixture::kHeight; ++y)
        for (int x = 0; x < OverlayFixture::kWidth; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const double want = reference[(size_t(y) * OverlayFixture::kWidth + x) * 3 + c];
                // Counts each shadowed pixel once, on red, where shadow gives about 50 against
                // 200. The final check needs at least one, or a reference without shadow would
                // also pass.
                shadowed += c == 0 && want < 199.0;
                ASSERT_NEAR(Pixel(frame, x, y)[c], want, 2.0) << x << "," << y << " channel " << c;
            }
    EXPECT_GT(shadowed, 0);
}

// Writes each special text to a scratch file and runs the validator on it. This reaches keys that
// no draw in these tests selects; the test is skipped where the tool is not installed.
TEST_P(GFXDeviceShadowPassesTest, ShadowTextsPassTheReferenceValidator)
{
    if (!IsSetUp())
        return;
    if (!CommandOracle::HasTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed (package glslang-tools)";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    std::vector<std::pair<std::string, std::string>> texts;
    // Keys 10 to 17 are the unskinned vertex variants and 18 to 25 the skinned ones for a single
    // map. The file extension tells the validator which stage it is reading.
    for (uint32_t key = 10; key <= 25; ++key)
        texts.push_back({"v" + std::to_string(key) + ".vert",
                         m_device->SelectShaderSource(GFXDevice::kProgramFamilySpecial, GFXDevice::kProgramStageVertex,
                                                      key, 0)});
    const uint32_t fragmentKeys[] = {13, 14, 15, 18, 21, 22, 23, 24, 25, 26, 29, 32, 33, 34, 47, 48, 49, 50, 57, 58,
                                     67, 68, 69, 70, 71, 72, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92};
    for (uint32_t key : fragmentKeys)
        texts.push_back({"f" + std::to_string(key) + ".frag",
                         m_device->SelectShaderSource(GFXDevice::kProgramFamilySpecial,
                                                      GFXDevice::kProgramStageFragment, key, 0)});
    for (const auto& text : texts)
    {
        ASSERT_FALSE(text.second.empty()) << text.first;
        // The version directive has to be the first thing in a GLSL ES source, so it is put in
        // front of the device's text.
        const std::string source = "#version 100\n" + text.second;
        CommandOracle::WriteFile(folder.File(text.first.c_str()), source.data(), source.size());
        // Starts as a failure, so the status passes only if the run sets it to 0.
        int status = -1;
        const std::string output =
            CommandOracle::Run("glslangValidator " + folder.File(text.first.c_str()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << text.first << "\n" << output << "\n" << text.second;
    }
}

// Only driver type 2 is run, since the receiver variants are shader programs.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceShadowPassesTest, ::testing::Values(2u), OverlayFixture::DriverName);

} // namespace
