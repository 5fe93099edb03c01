/*
 * Renders a small flat terrain with a renderer that records its draws, and checks which chunks are
 * drawn, where, and what state the device is left in. The fixture adds a recorder and a camera
 * position to the scene fixture; a test lays the terrain, calls Render and then reads the recorded
 * list. Each entry is a copy of the device's input data at the moment of the draw, since the next
 * draw changes that shared data. The last test stands apart and checks the camera's screen size on
 * plain numbers.
 */
#include "../Terrain/TerrainFixture.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

struct ChunkDraw
{
    GFXMaterial* material;
    Vector3 translation;
    // 0xFF stands for a draw without a material or without parameters for effect map 0, so such a
    // draw cannot pass for mode 0.
    uint8_t uvMode;
};

class ChunkRecorder : public Renderer
{
public:
    explicit ChunkRecorder(GFXDevice* device) : Renderer(device) {}
    std::vector<ChunkDraw> draws;

protected:
    void DrawMesh(bool, bool, bool, float, float, float) override
    {
        // The arguments are ignored: what matters to these tests is what the pass has set on the
        // device before it asks for the draw.
        const GFXDevice::InputDatas& in = GetDevice()->GetInputDatas();
        const GFXMaterial::EffectMapParams* params = in.material ? in.material->GetEffectMap0Params() : nullptr;
        draws.push_back(ChunkDraw{in.material, Vector3(in.model.m[12], in.model.m[13], in.model.m[14]),
                                  params ? params->uvMode : uint8_t(0xFF)});
    }
};

// Two flat chunks of side 16 from the origin along x, seen from above and
// behind them by a camera looking down -z.
class RendererTerrainTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it is
        // asked for here. The recorder then stays null, which the delete in TearDown accepts.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_recorder = new ChunkRecorder(m_device);
        // x = 16 is the seam between the chunks at 0..16 and 16..32, so the camera faces both
        // alike.
        m_camera->GetTransform().SetTranslation(Vector3(16, 3, 40), kSpaceGlobal);
        m_camera->Update(true);
    }
    void TearDown() override
    {
        delete m_recorder;
        RendererSceneFixture::Test::TearDown();
    }
    Terrain* LayTerrain()
    {
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(m_scene->CreateTerrain());
        Terrain* terrain = m_scene->GetTerrain();
        // The callback gives height 0 for every index, which is why the tests can expect y = 0.
        TerrainFixture::LayGrid(*terrain, 2, 1, 16.0f, 3, [](uint32_t) { return 0.0f; });
        terrain->SetNodeMeshResolution(1);
        EXPECT_TRUE(terrain->GetChunkTree().Build(terrain));
        return terrain;
    }

    ChunkRecorder* m_recorder = nullptr;
};

TEST_F(RendererTerrainTest, WithoutTerrainNothingIsDrawnAndTheEndStillResets)
{
    m_scene->GetRenderSettings().fogFlags = 0x2;
    ASSERT_TRUE(m_recorder->Render(m_scene, true));
    EXPECT_TRUE(m_recorder->draws.empty());
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // The model matrix, colour writes and fog are put in a wrong state by hand, so that the values
    // checked below must come from the terrain calls and not from what Render left behind.
    Matrix44 moved;
    moved.m[12] = 5.0f;
    m_device->SetModelMatrix(moved, nullptr);
    m_device->SetColorWrite(false);
    in.fogEnabled = 1;
    EXPECT_TRUE(m_recorder->RenderTerrain(m_camera, true));
    EXPECT_TRUE(m_recorder->EndTerrain());
    EXPECT_TRUE(m_recorder->draws.empty());
    EXPECT_EQ(in.model, Matrix44());
    EXPECT_EQ(in.colorWrite[0], 1);
    EXPECT_EQ(in.fogEnabled, 0) << "height fog on: the plain fog is off";
    EXPECT_EQ(in.heightFog, 1);
}

TEST_F(RendererTerrainTest, EachChunkInViewIsDrawnAtItsPlaceWithTheTerrainMaterial)
{
    LayTerrain();
    ASSERT_TRUE(m_recorder->Render(m_scene, true));
    ASSERT_FALSE(m_recorder->draws.empty());
    GFXMaterial* terrainMaterial = m_recorder->GetInternalMaterial(Renderer::kMaterialTerrain);
    std::vector<float> xs;
    for (const ChunkDraw& draw : m_recorder->draws)
    {
        // A frame may hold draws with other materials; they say nothing about the chunks.
        if (draw.material != terrainMaterial)
            continue;
        xs.push_back(draw.translation.x);
        EXPECT_EQ(draw.translation.y, 0.0f);
        EXPECT_EQ(draw.uvMode, 0) << "u scale 1 keeps the plain mapping";
    }
    ASSERT_FALSE(xs.empty());
    // 8 and 24 are the centres of the two chunks, 16 the centre of both taken together.
    for (float x : xs)
        EXPECT_TRUE(x == 8.0f || x == 24.0f || x == 16.0f) << x;
    EXPECT_EQ(terrainMaterial->GetEffectMap0Texture(0.0f), nullptr) << "the chunk maps are cleared after the pass";
    // The drawn terrain is what occlusion queries test against.
    auto* camera = static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    EXPECT_EQ(camera->GetOcclusionData().flags[RendererOcclusionManager::kOcclusionActive], 1);
}

// Chunks in sectors the camera's sector does not see are skipped before
// anything is set for them, occlusion included.
TEST_F(RendererTerrainTest, ChunksTheCamerasSectorDoesNotSeeAreNotDrawn)
{
    LayTerrain();
    // The eye moves in between the two corner shapes added below (x 16 in 0..32, y 0 in -1..1, z
    // 15 in 0..16), so that a sector can be found for it.
    m_camera->GetTransform().SetTranslation(Vector3(16, 0, 15), kSpaceGlobal);
    m_camera->Update(true);
    // Sectors cover the shapes: two at the terrain's corners span it.
    Add(Object::kTypeShape, Vector3(0, -1, 0));
    Add(Object::kTypeShape, Vector3(32, 1, 16));
    SceneSectorManager* sectors = m_scene->GetSectorManager();
    sectors->SetMinSectorSize(Vector3(4, 4, 4));
    ASSERT_TRUE(sectors->Sectorize());
    const int32_t eye = sectors->FindSectorOfPoint(Vector3(16, 0, 15));
    ASSERT_GE(eye, 0);
    SceneSectorPVS* seen = sectors->MakeVisibilitySet(eye);
    ASSERT_NE(seen, nullptr);
    GFXMaterial* terrainMaterial = m_recorder->GetInternalMaterial(Renderer::kMaterialTerrain);
    auto* camera = static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    // A reference into the camera's own data: it is cleared before each round and read again after
    // the render.
    uint8_t& active = camera->GetOcclusionData().flags[RendererOcclusionManager::kOcclusionActive];
    // Only the visibility set differs between the rounds. The second one proves that the first
    // drew nothing because of the sectors and not because of the setup.
    for (bool visible : {false, true})
    {
        SCOPED_TRACE(visible ? "every sector seen" : "no sector seen");
        for (uint32_t i = 0; i < sectors->GetSectorCount(); ++i)
            seen->SetSectorVisible(i, visible);
        m_recorder->draws.clear();
        active = 0;
        ASSERT_TRUE(m_recorder->Render(m_scene, true));
        size_t chunks = 0;
        for (const ChunkDraw& draw : m_recorder->draws)
            chunks += draw.material == terrainMaterial;
        EXPECT_EQ(chunks > 0, visible);
        EXPECT_EQ(active, visible ? 1 : 0);
    }
}

TEST(ObjectCameraScreenSizeTest, ASphereCoversItsDiameterOverItsDistance)
{
    ObjectCameraAttributes camera;
    // Without an owner the camera stands at the origin; its factor is 2.
    EXPECT_EQ(camera.ComputeScreenSize(Sphere(Vector3(0, 0, 0), 1.0f)), 0.0f) << "centred on the camera";
    // Diameter 2 over distance 10 is 0.2, times the factor 2 is 0.4. The next sphere would give 10
    // / 1 * 2 = 20 and is held at 1; a negative radius is held at 0.
    EXPECT_FLOAT_EQ(camera.ComputeScreenSize(Sphere(Vector3(0, 0, -10), 1.0f)), 0.4f);
    EXPECT_EQ(camera.ComputeScreenSize(Sphere(Vector3(0, 0, -1), 5.0f)), 1.0f) << "clamped";
    EXPECT_EQ(camera.ComputeScreenSize(Sphere(Vector3(0, 0, -1), -5.0f)), 0.0f) << "clamped";
}

} // namespace
