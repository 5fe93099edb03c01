/*
 * Checks a renderer's shadow manager against a live ES 2.0 device, from single clamping setters up
 * to whole frames read back as pixels. Many tests drive the manager's stages by hand in the order
 * they depend on each other: frame setup from the camera, caster, receiver and light lists, screen
 * sizes, depth range, splits, slice matrices, then the choice of casters and sources. The later
 * ones render the scene through the renderer and look at the device's last receiver draw, the
 * override material or the frame. The fixture builds the scene objects and one shared material,
 * and captures the log so that applied settings can be read back as messages.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "LogCapture.h"
#include "RendererSceneFixture.h"

#include <GLES2/gl2.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef RendererShadowManager::ShadowSource Source;

// Adds shapes, boxes and shadow-casting lights to the base scene. The builders are public because
// table rows and lambdas work from outside the fixture's own scope, and what they create through
// the resource factory goes into m_resources for release at tear-down.
class RendererShadowManagerTest : public RendererSceneFixture::Test
{
protected:
    // The base set-up can skip or fail, which leaves no renderer or camera behind, so the same
    // check as in the base is repeated before either is touched.
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Reached through the renderer, which the base tear-down deletes, so the pointer must not
        // be used after that.
        m_shadows = &m_renderer->GetShadowManager();
        m_material = NewMaterial(GFXMaterial::kFlagBit13 | GFXMaterial::kFlagBit14);
        // The camera's transform is brought up to date before its projection is computed for a
        // square view, matching the 16 x 16 window.
        m_camera->Update(true);
        Camera()->UpdateProjectionMatrix(1.0f, 0);
        // Installed last, so messages logged while the device, renderer and scene were set up do
        // not end up in the captured lines.
        LogCapture::Install();
    }
    // The device's driver type and capabilities as the back-end set them.
    void TearDown() override
    {
        LogCapture::Uninstall();
        // Tests may leave another driver type set (the clamping test ends on 8), and the base
        // tear-down has to run with the real one. The device is null when the base set-up stopped
        // early.
        if (m_device)
            m_device->SetDriverType(GFXDevice::kDriverTypeGLES2);
        RendererSceneFixture::Test::TearDown();
    }

public:
    // The flags are added to those the new material already has. The caller gets a borrowed
    // pointer, since m_resources holds the reference that is released at tear-down.
    GFXMaterial* NewMaterial(uint32_t flags)
    {
        auto* material = static_cast<GFXMaterial*>(m_factory->CreateTemporaryResource(kResourceTypeMaterial));
        m_resources.push_back(material);
        material->SetFlags(material->GetFlags() | flags);
        return material;
    }
    // A shape of the half size at the position with one subset in material.
    Object* AddShape(const Vector3& position, float half = 1.0f, GFXMaterial* material = nullptr,
                     GFXMesh* shared = nullptr)
    {
        Object* object = Add(Object::kTypeShape, position);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        // A shared mesh is used as it stands, so half has no effect on it; its boxes were set when
        // it was first made.
        GFXMesh* mesh = shared;
        if (!mesh)
        {
            mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
            m_resources.push_back(mesh);
            const Box box(Vector3(-half, -half, -half), Vector3(half, half, half));
            // This mesh gets boxes but no vertices, which is enough for culling, size and sorting
            // tests. Tests that compare pixels or inspect receiver draws use AddSolidBox instead.
            mesh->AddSubset()->SetBoundingBox(box);
            mesh->SetBox(box);
        }
        // The mesh has to be set before the next line, which assigns the material through the mesh
        // instance.
        shape->SetMesh(mesh);
        EXPECT_TRUE(shape->GetMeshInstance()->SetSubsetMaterial(0, material ? material : m_material));
        // Add already updated the object, but at that time it had no mesh. Updating again and
        // recomputing the bounding volumes makes them cover the mesh at its position.
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    }
    // A box with vertices, every face in the shared material.
    Object* AddSolidBox(const Vector3& position, float half)
    {
        Object* object = Add(Object::kTypeShape, position);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        m_resources.push_back(mesh);
        // GenerateBox takes full edge lengths, so a half size of 6 asks for a box 12 units wide,
        // and the box set below runs from -6 to 6.
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh, Vector3(2 * half, 2 * half, 2 * half)));
        mesh->SetBox(Box(Vector3(-half, -half, -half), Vector3(half, half, half)));
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
            mesh->GetSubsetAt(i)->ComputeBoundingBox();
        shape->SetMesh(mesh);
        // The generator decides how many subsets there are, so the material is assigned to each by
        // index instead of to subset 0 alone as in AddShape.
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
            EXPECT_TRUE(shape->GetMeshInstance()->SetSubsetMaterial(i, m_material));
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    }
    // A light of the kind aimed along direction, casting shadows.
    Object* AddShadowLight(uint16_t kind, const Vector3& position, const Vector3& direction)
    {
        Object* object = Add(Object::kTypeLight, position);
        auto* light = Light(object);
        light->SetKind(kind);
        light->SetColor(0xFFFFFFFF);
        // This replaces the light's flags instead of adding to them, so nothing else set by
        // default remains.
        light->SetFlags(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive |
                        ObjectLightAttributes::kFlagCastsShadows);
        // LookAt needs a point, not a direction: a light at (0, 10, -10) aimed along (0, -1, 0)
        // looks at (0, 9, -10). The up vector is z because the usual y would be parallel to a
        // light shining straight down; a direction along z would be the bad case here.
        object->GetTransform().LookAt(position + direction, Vector3(0, 0, 1), 1.0f, kSpaceGlobal);
        object->Update(true);
        return object;
    }
    static ObjectLightAttributes* Light(Object* object)
    {
        return static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    }
    ObjectCameraAttributes* Camera()
    {
        return static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    }
    // Keeps the message lines of the rendering category in the order they were logged, so tests
    // can compare both text and order.
    std::vector<std::string> ShadowMessages() const
    {
        std::vector<std::string> lines;
        for (const LogCapture::Line& line : LogCapture::Lines())
            if (line.kind == 'M' && line.category == kLogCategoryRendering)
                lines.push_back(line.text);
        return lines;
    }

    // Null until SetUp gets past its skip check.
    RendererShadowManager* m_shadows = nullptr;
    // The default material of the shapes and boxes. Changing it in a test changes every caster and
    // receiver that uses it.
    GFXMaterial* m_material = nullptr;
};

// Requests are clamped by the driver type; the applied cascades further by
// what the driver can draw.
TEST_F(RendererShadowManagerTest, BufferCountAndPCFFollowTheDriverType)
{
    // Forces depth textures to count as supported, so the rows differ by driver type and not by
    // what the test machine offers.
    m_device->OverrideDepthTextureCapability(true);
    // Columns are driver type, count asked for, count kept, cascades applied and PCF applied. Type
    // 2 keeps 2 of 3 buffers, applies one cascade and drops PCF 8 to 0; type 3 raises a count of 0
    // to 1; types 1, 5 and 8 keep all three.
    struct Row
    {
        uint8_t type;
        uint32_t count, requested, applied, pcf;
    } const kRows[] = {
        {2, 3, 2, 1, 0}, {3, 0, 1, 1, 8}, {3, 3, 2, 1, 8}, {1, 3, 3, 3, 8}, {5, 3, 3, 3, 8}, {8, 3, 3, 3, 8},
    };
    for (const Row& row : kRows)
    {
        // The type must be in place before the setters, because the count read back below is
        // already clamped by it.
        m_device->SetDriverType(row.type);
        m_shadows->SetBufferCount(row.count);
        m_shadows->SetPCFSampleCount(8);
        m_shadows->SetScreenSpaceBlur(false);
        EXPECT_EQ(m_shadows->GetBufferCount(), row.requested) << int(row.type);
        ASSERT_TRUE(m_shadows->ApplySettings()) << int(row.type);
        EXPECT_EQ(m_shadows->GetAppliedCascades(), row.applied) << int(row.type);
        EXPECT_EQ(m_shadows->GetAppliedPCF(), row.pcf) << int(row.type);
    }
}

TEST_F(RendererShadowManagerTest, SettersClampTheirValues)
{
    typedef RendererShadowManager M;
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can
    // drive different setters. The PCF rows show rounding down to a supported count: 3 gives 0, 5
    // gives 4 and 100 gives 8.
    struct Row
    {
        const char* what;
        void (*set)(M&, uint32_t);
        uint32_t (*get)(const M&);
        uint32_t value, expected;
    } const kRows[] = {
        {"size", [](M& m, uint32_t v) { m.SetBufferSize(v); }, [](const M& m) { return m.GetBufferSize(); }, 64, 128},
        {"pcf", [](M& m, uint32_t v) { m.SetPCFSampleCount(v); }, [](const M& m) { return m.GetPCFSampleCount(); }, 5,
         4},
        {"pcf", [](M& m, uint32_t v) { m.SetPCFSampleCount(v); }, [](const M& m) { return m.GetPCFSampleCount(); }, 3,
         0},
        {"pcf", [](M& m, uint32_t v) { m.SetPCFSampleCount(v); }, [](const M& m) { return m.GetPCFSampleCount(); },
         100, 8},
        {"blur passes", [](M& m, uint32_t v) { m.SetBlurPassCount(v); },
         [](const M& m) { return m.GetBlurPassCount(); }, 20, 8},
        {"down-scale u", [](M& m, uint32_t v) { m.SetBlurDownScaleU(v); },
         [](const M& m) { return m.GetBlurDownScaleU(); }, 7, 3},
        {"down-scale v", [](M& m, uint32_t v) { m.SetBlurDownScaleV(v); },
         [](const M& m) { return m.GetBlurDownScaleV(); }, 7, 3},
    };
    for (const Row& row : kRows)
    {
        row.set(*m_shadows, row.value);
        EXPECT_EQ(row.get(*m_shadows), row.expected) << row.what << " " << row.value;
    }
}

// One cascade may use the device's largest texture; more stop at 1024.
TEST_F(RendererShadowManagerTest, AppliedBufferSizeIsLimitedByTheCascadeCount)
{
    // The capabilities are read, changed and written back whole, so limits other than the texture
    // size stay as the device reported them.
    GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    caps.maxTextureSize = 2048;
    m_device->SetTextureCaps(caps);
    m_shadows->SetBufferSize(4096);
    m_shadows->SetBufferCount(1);
    ASSERT_TRUE(m_shadows->ApplySettings());
    EXPECT_EQ(m_shadows->GetAppliedBufferSize(), 2048u);
    m_shadows->SetBufferCount(2);
    // 4096 was already requested above. Going through 4095 makes the next call a real change of
    // value instead of a repeat.
    m_shadows->SetBufferSize(4095);
    m_shadows->SetBufferSize(4096);
    ASSERT_TRUE(m_shadows->ApplySettings());
    EXPECT_EQ(m_shadows->GetAppliedBufferSize(), 1024u);
}

TEST_F(RendererShadowManagerTest, TheFirstFrameLogsEachAppliedSettingAndAPCFChangeKeepsTheBuffers)
{
    // The order of these two calls matters to the expected list: four messages come from applying
    // the settings, and the last from making the buffer at the applied size.
    ASSERT_TRUE(m_shadows->ApplySettings());
    ASSERT_TRUE(m_shadows->CreateShadowBuffer());
    const std::vector<std::string> expected = {"Switching to hard shadows", "Switching to 1024x1024 shadow buffers",
                                               "Switching to 1 shadow cascades", "Switching to PCF4 shadows",
                                               "Created depth shadow texture : 1024x1024"};
    EXPECT_EQ(ShadowMessages(), expected);

    // Clearing the log means the next comparison sees what the PCF change alone produced: one
    // message, with the existing buffer still in the pool.
    LogCapture::Clear();
    m_shadows->SetPCFSampleCount(8);
    ASSERT_TRUE(m_shadows->ApplySettings());
    EXPECT_EQ(ShadowMessages(), std::vector<std::string>{"Switching to PCF8 shadows"});
    EXPECT_EQ(m_shadows->GetShadowBufferCount(), 1u);

    // Applying the new size empties the pool but does not refill it, so the count stays 0 until a
    // buffer is created again.
    m_shadows->SetBufferSize(512);
    ASSERT_TRUE(m_shadows->ApplySettings());
    EXPECT_EQ(m_shadows->GetShadowBufferCount(), 0u) << "a size change rebuilds the buffers";
}

TEST_F(RendererShadowManagerTest, DisablingEmptiesTheListsAndThePoolButKeepsTheSoftTextures)
{
    // Soft shadows start active, so the soft textures can be made before
    // a frame applies the settings (which on this driver drops them).
    ASSERT_TRUE(m_shadows->CreateSoftShadowTextures());
    ASSERT_NE(m_shadows->GetSoftTexture(0), nullptr);
    // Sets one cascade and a 256 texel buffer directly, without ApplySettings, which would drop
    // the soft textures checked at the end.
    m_shadows->SetAppliedValues(1, 256);
    ASSERT_TRUE(m_shadows->CreateShadowBuffer());
    Object* shape = AddShape(Vector3(0, 0, -10));
    // The same shape goes into all three lists, the light list included, since the test looks at
    // their counts and not at what they hold.
    m_shadows->AddCaster(shape, 1, RendererShadowManager::kCasterShape);
    m_shadows->AddReceiver(shape);
    m_shadows->AddLight(shape);
    m_shadows->SetEnabled(true);
    EXPECT_EQ(m_shadows->GetCasters().GetCount(), 1u) << "enabling while enabled changes nothing";
    m_shadows->SetEnabled(false);
    // Counts cannot be negative, so a sum of zero proves that each list is empty.
    EXPECT_EQ(m_shadows->GetCasters().GetCount() + m_shadows->GetReceivers().GetCount() +
                  m_shadows->GetLights().GetCount(),
              0u);
    EXPECT_EQ(m_shadows->GetShadowBufferCount(), 0u);
    EXPECT_NE(m_shadows->GetSoftTexture(0), nullptr);
    m_shadows->SetEnabled(true);
}

// Nothing is applied, made or drawn when shadows would not show.
TEST_F(RendererShadowManagerTest, RenderLeavesTheDeviceUntouchedWithoutVisibleShadows)
{
    Object* shape = AddShape(Vector3(0, -2, -10));
    Object* light = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 10, -10), Vector3(0, -1, 0));
    // A full frame first, so that settings are applied (1024 is the size checked below) and the
    // device holds a known view to compare with.
    m_renderer->Render(m_scene, true);
    const Matrix44 view = m_device->GetInputDatas().view;
    // A request the frame would apply, were it to apply settings.
    m_shadows->SetBufferSize(512);
    // Each row turns off one condition. White ambient leaves nothing for a shadow to darken
    // although the lists are filled; the grey of the second row would show shadows, so there the
    // empty lists are what stops the pass.
    struct Row
    {
        const char* what;
        GFXColor ambient;
        bool lists;
    } const kRows[] = {{"white shadows", 0xFFFFFFFF, true}, {"empty lists", 0x404040FF, false}};
    for (const Row& row : kRows)
    {
        m_scene->GetRenderSettings().shadowAmbientColor = row.ambient;
        m_shadows->ClearFrameLists();
        if (row.lists)
        {
            m_shadows->AddCaster(shape, 1, RendererShadowManager::kCasterShape);
            m_shadows->AddReceiver(shape);
            m_shadows->AddLight(light);
        }
        LogCapture::Clear();
        EXPECT_FALSE(m_shadows->Render(m_camera)) << row.what;
        EXPECT_TRUE(ShadowMessages().empty()) << row.what;
        // Had the pass applied its settings, this would be the 512 requested before the loop.
        EXPECT_EQ(m_shadows->GetAppliedBufferSize(), 1024u) << row.what;
        EXPECT_TRUE(m_device->GetInputDatas().view == view) << row.what;
    }
}

TEST_F(RendererShadowManagerTest, ScreenSizeOfABox)
{
    const float h = 1.0f / std::sqrt(3.0f); // a diagonal of 2
    // The expected size is diagonal / distance / (2 tan(half angle)), kept within 0 and 1. Row one
    // is 2 / 10 / 0.808 = 0.2475. Row two surrounds the camera and gives 0. Row three has a
    // diagonal of about 283 at distance 100, which would be about 3.5 and is cut to 1.
    struct Row
    {
        Box box;
        float expected;
    } const kRows[] = {
        {Box(Vector3(-h, -h, -10 - h), Vector3(h, h, -10 + h)), 0.2f / (2.0f * std::tan(0.3839724f))},
        {Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)), 0.0f},
        {Box(Vector3(-100, -100, -103), Vector3(100, 100, -97)), 1.0f},
    };
    for (const Row& row : kRows)
        EXPECT_NEAR(Camera()->ComputeScreenSize(row.box), row.expected, 1e-4f);
    // Pins the formula used in the table to a plain number, so a slip in the expression above
    // cannot go unnoticed.
    EXPECT_NEAR(kRows[0].expected, 0.2475f, 1e-4f);
}

TEST_F(RendererShadowManagerTest, LightsOffScreenAreCulledAndRectanglesTurnWithTheViewport)
{
    Object* off = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(), Vector3(0, -1, 0));
    Object* on = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(), Vector3(0, -1, 0));
    // The screen spans -1 to 1, so a rectangle starting at 1 at most touches its edge and the
    // light must go. The other light keeps its default rectangle and stays.
    Light(off)->SetShadowClipRectangle(1, 1, 2, 2);
    m_shadows->AddLight(off);
    m_shadows->AddLight(on);
    ASSERT_TRUE(m_shadows->CullLights());
    ASSERT_EQ(m_shadows->GetLights().GetCount(), 1u);
    EXPECT_EQ(m_shadows->GetLights()[0], on);

    const float rectangle[4] = {0, 0, 1, 0.5f};
    // Rectangles are min x, min y, max x, max y. At 90 degrees a corner (x, y) becomes (y, -x), so
    // (1, 0.5) turns into (0.5, -1); minimum and maximum then have to be sorted again, which gives
    // {0, -1, 0.5, 0}.
    struct Row
    {
        int32_t rotation;
        float expected[4];
    } const kRows[] = {{90, {0, -1, 0.5f, 0}}, {-90, {-0.5f, 0, 0, 1}}, {0, {0, 0, 1, 0.5f}}, {180, {-1, -0.5f, 0, 0}}};
    for (const Row& row : kRows)
    {
        float out[4];
        RendererShadowManager::RotateClipRectangle(rectangle, row.rotation, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], row.expected[i]) << row.rotation << " " << i;
    }
}

TEST_F(RendererShadowManagerTest, SplitsMeanTheUniformAndTheTableSplits)
{
    Source source;
    source.rangeNear = 1.0f;
    source.rangeFar = 101.0f;
    m_shadows->SetAppliedValues(1, 1024);
    m_shadows->ComputeSplits(source);
    EXPECT_FLOAT_EQ(source.splitDistances[0], 101.0f);
    // Uniform splits of 1 to 101 lie at 34.3333 and 67.6667. The expected means of 22.6667 and
    // 56.8333 therefore put the table's splits at 11 and 46. The last split is the far end in both
    // schemes, so it stays 101.
    m_shadows->SetAppliedValues(3, 1024);
    m_shadows->ComputeSplits(source);
    EXPECT_NEAR(source.splitDistances[0], 22.6667f, 1e-3f);
    EXPECT_NEAR(source.splitDistances[1], 56.8333f, 1e-3f);
    EXPECT_NEAR(source.splitDistances[2], 101.0f, 1e-3f);
    // A short range keeps each split at least i + 1 past near.
    source.rangeFar = 1.5f;
    // With near at 1, the floors are 2, 3 and 4. They win even though the range ends at 1.5, so
    // splits can lie beyond rangeFar but still increase.
    m_shadows->ComputeSplits(source);
    EXPECT_FLOAT_EQ(source.splitDistances[0], 2.0f);
    EXPECT_FLOAT_EQ(source.splitDistances[2], 4.0f);
}

TEST_F(RendererShadowManagerTest, DepthRangeStartsAtTheCameraNearForReceiversBehindIt)
{
    // Comes before the depth range because distances are measured from the camera given here.
    ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
    const float nearClip = Camera()->GetNearDistance();
    // The camera looks down -z, so the part of this box up to z = 5 is behind it and would give a
    // negative near value without the clamp.
    m_shadows->SetReceiversBox(Box(Vector3(-1, -1, -20), Vector3(1, 1, 5)));
    Source source;
    m_shadows->ComputeDepthRange(source);
    EXPECT_FLOAT_EQ(source.rangeNear, nearClip);
    // The near terms cancel: the range ends at 20, the depth of the box's far face at z = -20.
    EXPECT_NEAR(source.rangeFar, nearClip + 20.0f - nearClip, 1e-3f);
    // Receivers wholly in front start the range at their nearest corner.
    m_shadows->SetReceiversBox(Box(Vector3(-1, -1, -20), Vector3(1, 1, -8)));
    m_shadows->ComputeDepthRange(source);
    EXPECT_NEAR(source.rangeNear, 8.0f, 1e-3f);
}

TEST_F(RendererShadowManagerTest, ThreeParallelPlanesLeaveThePointAsItWas)
{
    // A plane (a, b, c, d) holds the points where ax + by + cz + d = 0, so the first two are y = 1
    // and y = 2. Being parallel they share no point, whatever the third plane is, and the output
    // must not be written.
    const Plane a(0, 1, 0, -1), b(0, 1, 0, -2), c(1, 0, 0, 0);
    Vector3 point(7, 8, 9);
    EXPECT_FALSE(a.ComputeIntersectionPoint(b, c, point));
    EXPECT_TRUE(point == Vector3(7, 8, 9));
    // The planes y = 1, x = 3 and z = 4 meet in (3, 1, 4).
    EXPECT_TRUE(a.ComputeIntersectionPoint(Plane(1, 0, 0, -3), Plane(0, 0, 1, -4), point));
    EXPECT_NEAR(point.x, 3.0f, 1e-6f);
    EXPECT_NEAR(point.y, 1.0f, 1e-6f);
    EXPECT_NEAR(point.z, 4.0f, 1e-6f);
}

// The slice's light view against GLM: the view puts the eye at the origin
// and the light's direction along -z; the texture matrix is view x
// projection x bias.
TEST_F(RendererShadowManagerTest, SliceMatricesAgreeWithGLM)
{
    ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
    // With one cascade, slice 0 covers the whole depth range.
    m_shadows->SetAppliedValues(1, 1024);
    m_shadows->SetReceiversBox(Box(Vector3(-5, -2, -30), Vector3(5, 0, -5)));
    m_shadows->SetCastersBox(Box(Vector3(-1, 0, -12), Vector3(1, 2, -10)));
    Object* light = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(), Vector3(0.3f, -1, 0.2f));
    Source source;
    // The source is filled in by hand from the light's transform, so SetUpSlice can be tested
    // without selecting casters.
    source.kind = RendererShadowManager::kTypeDirectional;
    light->GetTransform().GetGlobalRotation(source.rotation);
    Vector3 z;
    light->GetTransform().ComputeGlobalZAxis(z);
    // A light shines along its local -z, hence the negated axis.
    source.direction = (z * -1.0f).Normalized();
    // The order is fixed: the range feeds the splits, and the splits bound the slice.
    m_shadows->ComputeDepthRange(source);
    m_shadows->ComputeSplits(source);
    ASSERT_TRUE(m_shadows->SetUpSlice(source, 0));

    // Row-vector matrices have GLM's column-major layout.
    const glm::mat4 view = glm::make_mat4(source.sliceViews[0].m);
    const glm::mat4 projection = glm::make_mat4(source.sliceProjections[0].m);
    const glm::mat4 bias = glm::make_mat4(m_shadows->GetTextureBiasMatrix().m);
    // The w of 0 makes this a direction, so the view's translation does not affect it.
    const glm::vec4 forward = view * glm::vec4(source.direction.x, source.direction.y, source.direction.z, 0);
    EXPECT_NEAR(forward.z, -1.0f, 1e-4f);
    // The view maps the eye to the origin, so its inverse applied to the origin gives the eye's
    // world position.
    const glm::vec4 eye = glm::inverse(view) * glm::vec4(0, 0, 0, 1);
    const Box& slice = source.sliceBoxes[0];
    const glm::vec3 centre((slice.min.x + slice.max.x) * 0.5f, (slice.min.y + slice.max.y) * 0.5f,
                           (slice.min.z + slice.max.z) * 0.5f);
    const glm::vec3 back = centre - glm::vec3(eye);
    // A dot product of 1 means the eye sits upstream of the box centre, exactly on the light's
    // line through it. How far away it sits is not tested.
    EXPECT_NEAR(glm::dot(glm::normalize(back), glm::vec3(source.direction.x, source.direction.y, source.direction.z)),
                1.0f, 1e-4f);
    // The projection is an orthographic one of GLM's over the same extents.
    const float l = (-1 - projection[3][0]) / projection[0][0], r = (1 - projection[3][0]) / projection[0][0];
    const float b = (-1 - projection[3][1]) / projection[1][1], t = (1 - projection[3][1]) / projection[1][1];
    // Solves the projection for the extents it was built from. An orthographic matrix maps x to x
    // * m00 + m30, so the left edge is where that equals -1; near and far follow in the same way
    // from a depth range of -1 to 1, with the sign turned because view depth is negative.
    const float n = (projection[3][2] + 1) / projection[2][2], f = (projection[3][2] - 1) / projection[2][2];
    // Rebuilding the matrix from those extents checks the remaining elements as well, such as
    // zeros off the diagonal.
    const glm::mat4 ortho = glm::orthoRH_NO(l, r, b, t, n, f);
    // GLM multiplies column vectors, so the engine's view x projection x bias is written here in
    // reverse.
    const glm::mat4 texture = bias * projection * view;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
        {
            EXPECT_NEAR(projection[c][row], ortho[c][row], 1e-4f) << c << row;
            EXPECT_NEAR(source.sliceTextures[0].m[c * 4 + row], texture[c][row], 1e-4f) << c << row;
        }
}

// Constant sampling snaps the light-space eye to whole texels: a camera
// move of a fraction of a texel leaves the view as it was.
TEST_F(RendererShadowManagerTest, ConstantSamplingKeepsTheLightViewUnderASmallCameraMove)
{
    m_shadows->SetConstantSampling(true);
    m_shadows->SetAppliedValues(1, 1024);
    m_shadows->SetSceneValues(0.05f, 50.0f, 60.0f);
    m_shadows->SetCastersBox(Box(Vector3(-1, 0, -12), Vector3(1, 2, -10)));
    Object* light = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(), Vector3(0, -1, 0));
    Source source;
    source.kind = RendererShadowManager::kTypeDirectional;
    light->GetTransform().GetGlobalRotation(source.rotation);
    source.direction = Vector3(0, -1, 0);
    Matrix44 views[2];
    for (int i = 0; i < 2; ++i)
    {
        // The camera stands at x = 0.25, then at 0.251. Frame setup is repeated after each move,
        // since the slice is built from the camera it was given.
        m_camera->GetTransform().SetTranslation(Vector3(0.25f + 0.001f * i, 0, 0), kSpaceGlobal);
        m_camera->Update(true);
        Camera()->UpdateProjectionMatrix(1.0f, 0);
        ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
        m_shadows->ComputeDepthRange(source);
        m_shadows->ComputeSplits(source);
        ASSERT_TRUE(m_shadows->SetUpSlice(source, 0));
        views[i] = source.sliceViews[0];
    }
    // Compared bit for bit: a snapped eye has to give the very same matrix, where a nearly equal
    // one would still let shadow edges crawl.
    EXPECT_EQ(std::memcmp(views[0].m, views[1].m, sizeof(views[0].m)), 0);
    // A degenerate slice has no texel size: nothing is snapped.
    EXPECT_FLOAT_EQ(RendererShadowManager::SnapToTexel(0.37f, 0.0f), 0.37f);
    // Rounds to the nearest multiple: 0.37 / 0.25 = 1.48 goes to 1 texel, while 0.38 / 0.25 = 1.52
    // goes to 2.
    EXPECT_FLOAT_EQ(RendererShadowManager::SnapToTexel(0.37f, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(RendererShadowManager::SnapToTexel(0.38f, 0.25f), 0.5f);
}

// Caster filters, one row each: screen size (inclusive), kind, mask, scope.
TEST_F(RendererShadowManagerTest, CastersAreFilteredBySizeKindMaskAndScope)
{
    Object* light = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 10, -10), Vector3(0, -1, 0));
    Object* parent = AddShape(Vector3(5, 0, -20));
    Object* child = AddShape(Vector3(-5, 0, -20));
    child->SetParent(parent, true);
    Object* other = AddShape(Vector3(0, 0, -20));
    // In the light flags, 0x40 shuts out shapes and 0x80 terrain (kind 1). 0x08 admits the light's
    // parent itself and 0x10 the objects below it, so 0x18 admits both. With a scope bit set and
    // no parent, the caster is refused.
    struct Row
    {
        const char* what;
        uint32_t lightFlags;
        bool parented;
        uint16_t mask;
        uint8_t kind;
        Object* caster;
        bool accepted;
    } const kRows[] = {
        {"any caster", 0, false, 1, 0, other, true},
        {"mask shares no bit", 0, false, 2, 0, other, false},
        {"shapes excluded", 0x40, false, 1, 0, other, false},
        {"terrain excluded", 0x80, false, 1, 1, other, false},
        {"terrain allowed", 0x40, false, 1, 1, other, true},
        {"scope without parent", 0x18, false, 1, 0, parent, false},
        {"parent or below: parent", 0x18, true, 1, 0, parent, true},
        {"parent or below: child", 0x18, true, 1, 0, child, true},
        {"below only: parent", 0x10, true, 1, 0, parent, false},
        {"below only: child", 0x10, true, 1, 0, child, true},
        {"parent only: child", 0x08, true, 1, 0, child, false},
        {"parent only: parent", 0x08, true, 1, 0, parent, true},
        {"outside the scope", 0x18, true, 1, 0, other, false},
    };
    ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
    for (const Row& row : kRows)
    {
        light->SetParent(row.parented ? parent : nullptr, true);
        // Flags are replaced on each pass, so a row's filter bits do not carry over into the next.
        Light(light)->SetFlags(ObjectLightAttributes::kFlagActive | ObjectLightAttributes::kFlagCastsShadows |
                               row.lightFlags);
        m_shadows->ClearFrameLists();
        // A minimum screen size of 0 keeps the size filter out of the way, leaving the row's own
        // condition to decide.
        m_shadows->SetSceneValues(0.0f, 700.0f, 1000.0f);
        m_shadows->AddCaster(row.caster, row.mask, row.kind);
        // Selection compares stored screen sizes, so they have to be computed after the caster is
        // added and before SelectCasters.
        ASSERT_TRUE(m_shadows->ComputeCasterScreenSizes());
        Source source;
        source.light = light;
        source.kind = RendererShadowManager::kTypeDirectional;
        source.direction = Vector3(0, -1, 0);
        // The result tells whether at least one caster was accepted; with a single caster in the
        // list, that is the verdict on it.
        EXPECT_EQ(m_shadows->SelectCasters(source), row.accepted) << row.what;
    }
}

TEST_F(RendererShadowManagerTest, TheMinimumCasterScreenSizeIsInclusive)
{
    Object* light = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 10, -10), Vector3(0, -1, 0));
    Object* caster = AddShape(Vector3(0, 0, -20));
    ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
    m_shadows->AddCaster(caster, 1, RendererShadowManager::kCasterShape);
    ASSERT_TRUE(m_shadows->ComputeCasterScreenSizes());
    // The measured size itself becomes the limit, so the first check tests exact equality without
    // a hand-computed number.
    const float size = m_shadows->GetCasters()[0].screenSize;
    Source source;
    source.light = light;
    source.kind = RendererShadowManager::kTypeDirectional;
    source.direction = Vector3(0, -1, 0);
    m_shadows->SetSceneValues(size, 700.0f, 1000.0f);
    EXPECT_TRUE(m_shadows->SelectCasters(source));
    // The next float above the size is the smallest limit that must refuse the caster.
    m_shadows->SetSceneValues(std::nextafter(size, 1.0f), 700.0f, 1000.0f);
    EXPECT_FALSE(m_shadows->SelectCasters(source));
}

// Occluder-flagged instances first, then casters sharing a mesh together.
TEST_F(RendererShadowManagerTest, CastersAreSortedFlaggedFirstAndGroupedByMesh)
{
    Object* light = AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 10, -10), Vector3(0, -1, 0));
    Object* first = AddShape(Vector3(0, 0, -20));
    GFXMesh* meshA = static_cast<ObjectShapeAttributes*>(first->GetAttributes(Object::kTypeShape))
                         ->GetMeshInstance()->GetMesh();
    Object* second = AddShape(Vector3(2, 0, -20));
    GFXMesh* meshB = static_cast<ObjectShapeAttributes*>(second->GetAttributes(Object::kTypeShape))
                         ->GetMeshInstance()->GetMesh();
    Object* third = AddShape(Vector3(-2, 0, -20), 1.0f, nullptr, meshA);
    // Shares its mesh with second and is added last, so it can reach the front only if the flag
    // outranks both mesh grouping and insertion order.
    Object* flagged = AddShape(Vector3(4, 0, -20), 1.0f, nullptr, meshB);
    static_cast<ObjectShapeAttributes*>(flagged->GetAttributes(Object::kTypeShape))
        ->GetMeshInstance()
        ->SetMeshOptions(GFXMeshInstance::kMeshOptionDynamicOccluder);
    ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
    m_shadows->SetSceneValues(0.0f, 700.0f, 1000.0f);
    for (Object* caster : {first, second, third, flagged})
        m_shadows->AddCaster(caster, 1, RendererShadowManager::kCasterShape);
    ASSERT_TRUE(m_shadows->ComputeCasterScreenSizes());
    Source source;
    source.light = light;
    source.kind = RendererShadowManager::kTypeDirectional;
    source.direction = Vector3(0, -1, 0);
    ASSERT_TRUE(m_shadows->SelectCasters(source));
    ASSERT_EQ(source.casters.GetCount(), 4u);
    EXPECT_EQ(source.casters[0], flagged);
    auto meshOf = [](Object* o) {
        return static_cast<ObjectShapeAttributes*>(o->GetAttributes(Object::kTypeShape))->GetMeshInstance()->GetMesh();
    };
    // Positions are searched from 1, as slot 0 was just shown to hold the flagged caster. Which
    // group comes first is left open; neighbours merely have to differ by 1.
    int at[2] = {-1, -1};
    for (int i = 1; i < 4; ++i)
    {
        if (source.casters[i] == first)
            at[0] = i;
        if (source.casters[i] == third)
            at[1] = i;
    }
    EXPECT_EQ(std::abs(at[0] - at[1]), 1) << "one mesh's casters stand together";
    // The remaining three are two of one mesh and one of the other. Grouped, the two ends differ
    // whichever group leads; an alternating order would put the same mesh at both ends.
    EXPECT_NE(meshOf(source.casters[1]), meshOf(source.casters[3]));
}

// A directional light without an accepted caster makes no source; a point
// light makes none on the OpenGL ES driver types.
TEST_F(RendererShadowManagerTest, LightsWithoutCastersAndPointLightsMakeNoSourceOnOpenGLES)
{
    Object* receiver = AddShape(Vector3(0, -3, -20), 5.0f);
    Object* directional =
        AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 10, -10), Vector3(0, -1, 0));
    Object* point = AddShadowLight(ObjectLightAttributes::kKindPoint, Vector3(0, 5, -20), Vector3(0, -1, 0));
    ASSERT_TRUE(m_shadows->SetupShadowFrame(m_camera));
    ASSERT_TRUE(m_shadows->ApplySettings());
    m_shadows->SetSceneValues(0.0f, 700.0f, 1000.0f);
    // Shares no bit with the caster's mask of 1 below, so the directional light finds no caster on
    // the first attempt.
    Light(directional)->SetClipMask(2);
    m_shadows->AddCaster(receiver, 1, RendererShadowManager::kCasterShape);
    m_shadows->AddReceiver(receiver);
    m_shadows->AddLight(directional);
    m_shadows->AddLight(point);
    // Building sources relies on both results: the box that receivers fill and the size of each
    // caster.
    ASSERT_TRUE(m_shadows->ComputeReceiversBox() && m_shadows->ComputeCasterScreenSizes());
    EXPECT_FALSE(m_shadows->BuildSources());
    EXPECT_EQ(m_shadows->GetSourceCount(), 0u);
    // Now the masks meet. The frame lists are unchanged, so sources can be built again from them
    // without refilling.
    Light(directional)->SetClipMask(1);
    EXPECT_TRUE(m_shadows->BuildSources());
    ASSERT_EQ(m_shadows->GetSourceCount(), 1u) << "the point light is skipped";
    EXPECT_EQ(m_shadows->GetSource(0).light, directional);
}

// A frame with a floor under a box and a sun straight above: the receiver
// draw goes through the device's shadow program, and with the fade flag
// (the fading variant of the program) once the floor lies past the fade
// distance.
TEST_F(RendererShadowManagerTest, AReceiverBeyondTheFadeDistanceIsDrawnWithTheFadeFlag)
{
    // The large box is the floor: its top is at y = 2, one unit below the small box, and its
    // nearest face is 14 units from the camera. That is inside a fade distance of 900 and well
    // past one of 5.
    AddSolidBox(Vector3(0, -4, -20), 6.0f);
    AddSolidBox(Vector3(0, 4, -20), 1.0f);
    AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 20, -20), Vector3(0, -1, 0));
    m_scene->GetRenderSettings().shadowAmbientColor = 0x404040FF;
    uint32_t keys[2] = {};
    const float fades[2] = {900.0f, 5.0f};
    for (int i = 0; i < 2; ++i)
    {
        m_scene->GetRenderSettings().dynamicShadowsFadeDistance = fades[i];
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        const GFXDevice::ShadowReceiverKeys& last = m_device->GetLastShadowReceiverKeys();
        // Without this check, leftover or empty keys could differ and let the comparison below
        // pass with nothing drawn.
        ASSERT_TRUE(last.special && last.drawn) << fades[i];
        keys[i] = last.fragmentKey;
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_EQ(m_shadows->GetSourceCount(), 1u);
}

// The frame's pixels, read back from the current target.
std::vector<uint8_t> ReadFrame(GFXDevice* device)
{
    GFXRenderTarget* target = device->GetCurrentRenderTarget();
    // Four bytes a pixel, so 16 x 16 gives 1024 bytes. Widening the first factor makes the whole
    // product size_t.
    std::vector<uint8_t> pixels(size_t(target->GetWidth()) * target->GetHeight() * 4);
    glReadPixels(0, 0, target->GetWidth(), target->GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A shadow buffer whose framebuffer cannot be bound any more leaves the frame
// as it is drawn without shadows, instead of clearing it around a buffer
// drawn in its corner.
TEST_F(RendererShadowManagerTest, ASourceWhoseBufferCannotBeBoundLeavesTheFrameAsWithoutShadows)
{
    AddSolidBox(Vector3(0, -4, -20), 6.0f);
    AddSolidBox(Vector3(0, 4, -20), 1.0f);
    AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 20, -20), Vector3(0, -1, 0));
    m_scene->GetRenderSettings().shadowAmbientColor = 0x404040FF;
    // Shadows are off for the reference frame; everything else stays the same, so later
    // differences come from the shadow pass.
    m_shadows->SetEnabled(false);
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    const std::vector<uint8_t> plain = ReadFrame(m_device);
    m_shadows->SetEnabled(true);
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    ASSERT_GT(m_shadows->GetShadowBufferCount(), 0u);
    // Guards the final comparison, which would prove nothing if shadows never changed a pixel in
    // this scene.
    EXPECT_NE(ReadFrame(m_device), plain) << "the shadow shows";
    // A copy of the name is passed on, so destroying the framebuffer does not change the manager's
    // record, which goes on naming it and fails at the next bind.
    uint32_t framebuffer = m_shadows->GetShadowBuffer(0).framebuffer;
    ASSERT_NE(framebuffer, 0u);
    m_device->DestroyTextureFBO(framebuffer);
    // The return value is not checked: what matters here is the image.
    m_renderer->Render(m_scene, true);
    EXPECT_EQ(ReadFrame(m_device), plain);
}

// A caster whose material tests its opacity against a texture with alpha
// draws through the override material alpha-tested, with the material's
// reference; without a texture with alpha, or with alpha testing refused by
// the material, it draws solid.
TEST_F(RendererShadowManagerTest, AnAlphaTestedCasterDrawsThroughAnAlphaTestedOverride)
{
    AddSolidBox(Vector3(0, -4, -20), 6.0f);
    AddSolidBox(Vector3(0, 4, -20), 1.0f);
    AddShadowLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 20, -20), Vector3(0, -1, 0));
    m_scene->GetRenderSettings().shadowAmbientColor = 0x404040FF;
    // Two white texels, the first opaque and the second fully transparent. The RGB texture below
    // reads just the first three bytes, so it has colour but no alpha.
    const uint8_t pixels[8] = {255, 255, 255, 255, 255, 255, 255, 0};
    auto* withAlpha = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    auto* solid = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    m_resources.push_back(withAlpha);
    m_resources.push_back(solid);
    ASSERT_TRUE(withAlpha->CreateRGBA(2, 1, 1, 0, 0, 0, pixels, GFXTexture::kFormatRGBA, 1));
    ASSERT_TRUE(solid->CreateRGB(1, 1, 1, 0, 0, 0, pixels, GFXTexture::kFormatRGB, 1));
    const uint32_t kNoAlphaTest = 0x20000000;
    // The reference follows the threshold switch and not the outcome: 128 is carried over even
    // where the caster draws solid, and it is 0 only in the row without a threshold.
    struct Row
    {
        const char* what;
        GFXTexture* texture;
        bool threshold;
        uint32_t extraFlags;
        bool tested;
        uint8_t reference;
    } const kRows[] = {
        {"alpha texture and threshold", withAlpha, true, 0, true, 128},
        {"no threshold", withAlpha, false, 0, false, 0},
        {"texture without alpha", solid, true, 0, false, 128},
        {"alpha testing refused", withAlpha, true, kNoAlphaTest, false, 128},
    };
    // Kept so that each row starts from the same flags; otherwise a refused alpha test would stick
    // to the material.
    const uint32_t flags = m_material->GetFlags();
    for (const Row& row : kRows)
    {
        m_material->SetFlags(flags | row.extraFlags);
        m_material->SetEffectMap0Texture(row.texture);
        m_material->SetUseOpacityThreshold(row.threshold);
        m_material->SetOpacityThreshold(128);
        ASSERT_TRUE(m_renderer->Render(m_scene, true)) << row.what;
        // Fetched after the frame, when the pass has set it up for this row's casters.
        const GFXMaterial* shadow = m_shadows->GetOverrideMaterial();
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ((shadow->GetFlags2() & GFXMaterial::kFlag2UseOpacityThreshold) != 0, row.tested) << row.what;
        EXPECT_EQ(shadow->GetShadingMode(), row.tested ? 1 : 0) << row.what;
        EXPECT_EQ(shadow->GetOpacityThreshold(), row.reference) << row.what;
        // The alpha texture is lent for the draw only.
        EXPECT_EQ(shadow->GetEffectMap0Texture(0.0f), nullptr) << row.what;
    }
    m_material->SetFlags(flags);
    m_material->SetEffectMap0Texture(nullptr);
}

// Keys of 32 bits (receiver x 65536 + subset) would make receiver 1's
// subset 65536 collide with receiver 2's subset 0 and lose a shadow.
TEST_F(RendererShadowManagerTest, ReceiverKeysDoNotCollidePastSixteenBits)
{
    // In the 32-bit scheme both keys would be 1 x 65536 + 65536 = 2 x 65536 + 0 = 131072.
    const uint64_t a = RendererShadowManager::MakeReceiverKey(1, 65536);
    const uint64_t b = RendererShadowManager::MakeReceiverKey(2, 0);
    EXPECT_NE(a, b);
    // The receiver outweighs the subset, so keys in ascending order keep one receiver's subsets
    // together, and indices above 65535 still compare correctly.
    EXPECT_LT(RendererShadowManager::MakeReceiverKey(70000, 3), RendererShadowManager::MakeReceiverKey(70001, 0));
    RendererShadowManager::ReceiverDrawTable table;
    EXPECT_TRUE(table.Add(a, RenderInfo()));
    EXPECT_TRUE(table.Add(b, RenderInfo()));
}

} // namespace
