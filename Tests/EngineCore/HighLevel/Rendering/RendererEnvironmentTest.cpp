/*
 * Checks what the renderer draws behind a scene and the environment values it hands to the device:
 * the background rectangle, the sky box, fog and the subdivision count of curves. Two renderers
 * share one device. The 2D rectangles are seen through the device's overlay observer, while
 * SkyRecorder notes the device state at each mesh draw. SetUp renders the scene once with both,
 * since the tests then call single passes directly, and opens a device scene that TearDown ends.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// What one lit draw of the sky box saw.
struct SkyDraw
{
    GFXTexture* face;
    Matrix44 model, projection;
    bool depthWrite;
    uint8_t fog;
};

class SkyRecorder : public Renderer
{
public:
    explicit SkyRecorder(GFXDevice* device) : Renderer(device) {}
    std::vector<SkyDraw> draws;

protected:
    // Draws nothing and copies the device inputs as they stand at this moment, so state that the
    // sky box pass puts back afterwards can still be checked.
    void DrawMesh(bool, bool, bool, float, float, float) override
    {
        const GFXDevice::InputDatas& in = GetDevice()->GetInputDatas();
        // The face has to be read now, because the material no longer holds it once RenderSkyBox
        // has returned. A draw without a material is noted with a null face.
        draws.push_back(SkyDraw{in.material ? in.material->GetEffectMap0Texture(0.0f) : nullptr, in.model,
                                in.projection, in.depthWrite != 0, in.fogEnabled});
    }
};

class RendererEnvironmentTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_sky = new SkyRecorder(m_device);
        // A frame each, so that both renderers know the scene.
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        ASSERT_TRUE(m_sky->Render(m_scene, true));
        // The first frame may have left draws of its own; the tests count from none.
        m_sky->draws.clear();
        m_device->SetOverlayDrawObserverForTests(&Record, this);
        ASSERT_TRUE(m_device->BeginScene(true, true, true));
    }
    void TearDown() override
    {
        if (m_device)
        {
            // The observer was given this fixture as its user pointer, so it is taken off before
            // the fixture goes.
            m_device->SetOverlayDrawObserverForTests(nullptr, nullptr);
            if (m_device->GetInputDatas().sceneBegun)
                m_device->EndScene();
        }
        // Deleted before the base TearDown, since this renderer was built over the base's device.
        delete m_sky;
        RendererSceneFixture::Test::TearDown();
    }
    static void Record(void* user, const GFXDevice::OverlayDrawRecord& r)
    {
        static_cast<RendererEnvironmentTest*>(user)->m_rectangles.push_back(r);
    }
    GFXTexture* NewTexture()
    {
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        // One texel without alpha. Its colour does not matter, as the tests compare only which
        // texture was used.
        const uint8_t rgb[3] = {200, 40, 10};
        EXPECT_TRUE(texture->CreateRGB(1, 1, 1, 0, 0, 0, rgb, GFXTexture::kFormatRGB, 1));
        m_resources.push_back(texture);
        return texture;
    }
    ObjectCameraAttributes* Camera()
    {
        return static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    }

    SkyRecorder* m_sky = nullptr;
    std::vector<GFXDevice::OverlayDrawRecord> m_rectangles;
};

TEST_F(RendererEnvironmentTest, TheBackgroundIsAFullViewRectangleAndTheCameraComesBack)
{
    EXPECT_FALSE(m_renderer->RenderBackground(true)) << "nothing to draw";
    GFXTexture* texture = NewTexture();
    m_scene->SetBackgroundTexture(texture);
    m_scene->SetBackgroundTextureUVOffset(Vector2(0.25f, 0.5f));
    m_scene->SetBackgroundTextureUVScale(Vector2(2.0f, 3.0f));
    m_scene->SetBackgroundTextureAddressingModeU(0);
    m_scene->SetBackgroundTextureFilteringMode(2);
    EXPECT_FALSE(m_renderer->RenderBackground(false)) << "a render map's pass has no background";
    EXPECT_TRUE(m_rectangles.empty());

    ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, nullptr));
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // Marks the view so that a camera left over from the background pass would differ from it.
    // Both matrices are copied, because in refers to the live device state.
    in.view.m[12] = 7.0f;
    const Matrix44 view = in.view, projection = in.projection;
    ASSERT_TRUE(m_renderer->RenderBackground(true));
    ASSERT_EQ(m_rectangles.size(), 1u);
    const GFXDevice::OverlayDrawRecord& r = m_rectangles[0];
    EXPECT_EQ(r.min.x, -1.0f);
    EXPECT_EQ(r.min.y, -1.0f);
    EXPECT_EQ(r.max.x, 1.0f);
    EXPECT_EQ(r.max.y, 1.0f);
    EXPECT_EQ(r.color, 0x808080FFu);
    EXPECT_EQ(r.filled, 1);
    EXPECT_EQ(r.texture, texture);
    EXPECT_EQ(r.uvOffset[0], 0.25f);
    EXPECT_EQ(r.uvOffset[1], 0.5f);
    EXPECT_EQ(r.uvScale[0], 2.0f);
    EXPECT_EQ(r.uvScale[1], 3.0f);
    // Only U was given addressing mode 0; V, left alone, comes out clamped.
    EXPECT_EQ(r.clampU, 0);
    EXPECT_EQ(r.clampV, 1);
    EXPECT_EQ(r.filteringMode, 2);
    EXPECT_EQ(in.view, view);
    EXPECT_EQ(in.projection, projection);
    // The camera is put back after the pass, but depth writing is expected to be off.
    EXPECT_EQ(in.depthWrite, 0);
}

// The cube is the camera's far distance across each way from the camera,
// and the double-far projection keeps even its corners.
TEST_F(RendererEnvironmentTest, OnlyTheTopFaceIsDrawnAroundTheCameraAtItsFarDistance)
{
    EXPECT_FALSE(m_sky->RenderSkyBox(m_camera)) << "no face set";
    GFXTexture* top = NewTexture();
    m_scene->SetSkyBoxTopFaceMap(top);
    m_camera->GetTransform().SetTranslation(Vector3(1, 2, 3), kSpaceGlobal);
    m_camera->Update(true);
    Camera()->SetFarDistance(1000.0f);
    ASSERT_TRUE(m_sky->SetupCamera(m_camera, nullptr, nullptr));
    // Serves twice below: it is the projection that must clip the far corner, and the one that
    // must be in place again after the sky box.
    const Matrix44 passProjection = m_device->GetInputDatas().projection;
    ASSERT_TRUE(m_sky->RenderSkyBox(m_camera));
    ASSERT_EQ(m_sky->draws.size(), 1u);
    const SkyDraw& draw = m_sky->draws[0];
    EXPECT_EQ(draw.face, top);
    EXPECT_FALSE(draw.depthWrite);
    EXPECT_EQ(draw.fog, 0);
    // The cube's faces lie 1 from its centre, as the next test shows, so a scale of 1000 puts them
    // at the far distance. Elements 12 to 14 hold the camera's position, which centres the cube on
    // it.
    EXPECT_EQ(draw.model.m[0], 1000.0f);
    EXPECT_EQ(draw.model.m[5], 1000.0f);
    EXPECT_EQ(draw.model.m[12], 1.0f);
    EXPECT_EQ(draw.model.m[13], 2.0f);
    EXPECT_EQ(draw.model.m[14], 3.0f);
    EXPECT_EQ(draw.projection, Camera()->GetFarProjectionMatrix());
    // A turned camera has a corner of the cube straight ahead, far * sqrt(3)
    // away: the pass's projection clips it, the sky box's does not.
    for (const Matrix44* projection : {&draw.projection, &passProjection})
    {
        Vector4 clip;
        Matrix44::TransformVector4(clip, *projection, Vector4(0.0f, 0.0f, -1000.0f * std::sqrt(3.0f), 1.0f));
        // A point is kept in depth when |z| <= w. The corner is about 1732 away: past the camera's
        // far distance of 1000, but short of twice that.
        const bool kept = std::fabs(clip.z) <= clip.w;
        // The loop holds pointers, so comparing addresses tells which projection is being tried;
        // the result must be true for the sky box's alone.
        EXPECT_EQ(kept, projection == &draw.projection);
    }
    // The internal material outlives the pass, so it must not go on pointing to the scene's
    // texture.
    EXPECT_EQ(m_sky->GetInternalMaterial(Renderer::kMaterialSkyBox)->GetEffectMap0Texture(0.0f), nullptr);
    EXPECT_EQ(m_device->GetInputDatas().projection, passProjection);
}

TEST_F(RendererEnvironmentTest, TheSkyBoxSubsetsTakeTheFacesTheyFace)
{
    // The generated cube's subsets, by the axis each one faces.
    const Vector3 normals[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Ties subset i to the face shown on it. Reordering either the generated cube or
    // kSkyBoxSubsetFaces alone breaks the match; the front face is the one towards -z.
    const uint32_t faces[6] = {Scene::kSkyBoxFront, Scene::kSkyBoxRight, Scene::kSkyBoxBack,
                               Scene::kSkyBoxLeft,  Scene::kSkyBoxTop,   Scene::kSkyBoxBottom};
    GFXMesh* cube = m_sky->GetSkyBoxMesh();
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(cube->GetSubsetCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
    {
        const Box& box = cube->GetSubsetAt(i)->GetBoundingBox();
        // A face is flat along its own axis and symmetric along the other two, so the centre of
        // its box equals its normal. The top face, for one, has y = 1 at both corners while x and
        // z cancel to 0.
        const Vector3 centre = (box.min + box.max) * 0.5f;
        EXPECT_EQ(centre.x, normals[i].x) << i;
        EXPECT_EQ(centre.y, normals[i].y) << i;
        EXPECT_EQ(centre.z, normals[i].z) << i;
        EXPECT_EQ(Renderer::kSkyBoxSubsetFaces[i], faces[i]) << i;
    }
}

TEST_F(RendererEnvironmentTest, TheSceneEnvironmentReachesTheDeviceUnlessKept)
{
    Camera()->SetNearDistance(0.5f);
    Camera()->SetFarDistance(300.0f);
    SceneRenderSettings& settings = m_scene->GetRenderSettings();
    settings.fogDensity = 0.02f;
    settings.fogColor = 0x102030FF;
    settings.fogFlags = 0x6;
    settings.heightFogLevel = 4.0f;
    settings.heightFogDensityFactor = 0.5f;
    settings.distanceFogStart = 20.0f;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();

    // A reflection pass keeps what the reflection renderer set up.
    m_renderer->SetKeepEnvironment(true);
    // Differs from the scene's 0.02, so it shows whether the setup wrote to the device while the
    // environment was to be kept.
    in.fogDensity = 0.7f;
    m_renderer->SetupSceneEnvironment(m_camera);
    EXPECT_EQ(in.fogDensity, 0.7f);
    EXPECT_FALSE(m_renderer->GetSceneEnvironment().heightFog);

    m_renderer->SetKeepEnvironment(false);
    EXPECT_TRUE(m_renderer->SetupSceneEnvironment(m_camera));
    EXPECT_EQ(in.fogDensity, 0.02f);
    EXPECT_EQ(in.fogColor, 0x102030FFu);
    // The device's fog range is the camera's near and far distance. The scene's own
    // distanceFogStart of 20 goes to the environment record instead, as checked below.
    EXPECT_EQ(in.fogStart, 0.5f);
    EXPECT_EQ(in.fogEnd, 300.0f);
    EXPECT_EQ(in.heightFogLevel, 4.0f);
    EXPECT_EQ(in.heightFogDensityFactor, 0.5f);
    // A reference to the renderer's own record, so the last check reads what the second setup
    // wrote without fetching it again.
    const Renderer::SceneEnvironment& environment = m_renderer->GetSceneEnvironment();
    // With fogFlags at 0x6, height fog and combined fog are on and distance fog is off.
    EXPECT_FALSE(environment.distanceFog);
    EXPECT_TRUE(environment.heightFog);
    EXPECT_TRUE(environment.combinedFog);
    EXPECT_EQ(environment.heightFogLevel, 4.0f);
    EXPECT_EQ(environment.distanceFogStart, 20.0f);

    // Values no fog can be drawn with stand as no fog.
    settings.fogDensity = std::numeric_limits<float>::quiet_NaN();
    settings.heightFogLevel = std::numeric_limits<float>::infinity();
    m_renderer->SetupSceneEnvironment(m_camera);
    EXPECT_EQ(in.fogDensity, 0.0f);
    EXPECT_EQ(environment.heightFogLevel, 0.0f);
}

TEST(RendererCurveTest, SubdivisionsAreTheScreenSizeTimes32HalvesRoundingDown)
{
    // 0.05 x 32 = 1.6 rounds to 2, while 0.046875 x 32 = 1.5 and 0.015625 x 32 = 0.5 are exact
    // halves and go down to 1 and 0. Negative sizes and NaN must give 0; converting them straight
    // to an unsigned integer would be undefined.
    const struct
    {
        float size;
        uint32_t subdivisions;
    } rows[] = {{0.05f, 2},   {0.046875f, 1}, {0.015625f, 0}, {0.0f, 0},
                {1.0f, 32},   {-1.0f, 0},     {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& row : rows)
        EXPECT_EQ(Renderer::ComputeCurveSubdivisions(row.size), row.subdivisions) << row.size;
}

} // namespace
