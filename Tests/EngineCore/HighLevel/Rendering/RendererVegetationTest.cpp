/*
 * Checks which instances of a terrain vegetation layer the renderer draws, in what order and in
 * which passes. A Renderer subclass replaces the mesh draw with a recorder that notes the x
 * translation in the device's model matrix, so a list of floats stands for the draw calls. The
 * fixture sets up a terrain with one model layer and three anchors; its tests call
 * RenderTerrainVegetation directly and compare the list. The last test needs no scene and checks
 * the bounding sphere arithmetic alone.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class InstanceRecorder : public Renderer
{
public:
    explicit InstanceRecorder(GFXDevice* device) : Renderer(device) {}
    std::vector<float> xs; // the model matrix's translation of each draw

protected:
    void DrawMesh(bool, bool, bool, float, float, float) override
    {
        // The renderer has to load an instance's matrix into the device before it calls DrawMesh,
        // or the x read here would belong to the draw before.
        xs.push_back(GetDevice()->GetInputDatas().model.m[12]);
    }
};

// A terrain whose one layer places a triangle model at x = 1, 2 and 3.
class RendererVegetationTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        // A fatal assertion or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here. m_recorder then stays null, which the delete in TearDown accepts.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_recorder = new InstanceRecorder(m_device);
        ASSERT_TRUE(m_scene->CreateTerrain());
        // A frame first, so that the renderer knows the scene; the terrain's
        // own pass would refill the anchors set below.
        ASSERT_TRUE(m_recorder->Render(m_scene, true));
        uint32_t index = 0;
        ASSERT_TRUE(m_scene->GetTerrain()->AddVegetationLayer(index));
        m_layer = &m_scene->GetTerrain()->GetVegetationLayerAt(index);
        m_layer->kind = TerrainVegetationLayer::kKindModel;
        ObjectModel* model = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Tree"), Object::kTypeShape);
        ASSERT_NE(model, nullptr);
        auto* shape =
            static_cast<ObjectShapeAttributes*>(model->GetDefaultObject()->GetAttributes(Object::kTypeShape));
        auto* mesh = static_cast<GFXMesh*>(
            m_kernel->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMesh));
        GFXVertexBuffer* vertices = nullptr;
        // Three vertices for one triangle. Their positions are never filled in, since the tests
        // look only at the instance matrices.
        ASSERT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, 3, vertices));
        mesh->AddSubset()->SetVertexBuffer(vertices);
        // The creator's reference is given up once the subset has the buffer; the mesh and the
        // model below are handed over in the same way.
        vertices->Release();
        shape->SetMesh(mesh);
        mesh->Release();
        m_layer->SetModel(model);
        model->Release();
        // The order of adding matters: the draw order test expects exactly its reverse. The
        // anchors share z = -5, so only x tells them apart.
        for (float x : {1.0f, 2.0f, 3.0f})
        {
            GFXEntityAnchor anchor{};
            anchor.matrix.m[12] = x;
            anchor.matrix.m[14] = -5.0f;
            m_layer->GetAnchors().Add(anchor);
        }
    }
    void TearDown() override
    {
        // The recorder was built on the fixture's device, so it goes before the fixture is torn
        // down.
        delete m_recorder;
        RendererSceneFixture::Test::TearDown();
    }

    InstanceRecorder* m_recorder = nullptr;
    TerrainVegetationLayer* m_layer = nullptr;
};

TEST_F(RendererVegetationTest, ModelInstancesAreDrawnLastToFirstUpToTheVisibleCount)
{
    EXPECT_TRUE(m_recorder->RenderTerrainVegetation(m_camera));
    EXPECT_EQ(m_recorder->xs, (std::vector<float>{3.0f, 2.0f, 1.0f}));
    m_recorder->xs.clear();
    // The limit counts from the end of the anchor list: with 2 of 3 allowed, x = 3 and x = 2 are
    // drawn and the anchor added first is left out.
    m_layer->SetMaxVisibleInstances(2);
    m_recorder->RenderTerrainVegetation(m_camera);
    EXPECT_EQ(m_recorder->xs, (std::vector<float>{3.0f, 2.0f}));
    // An object without camera attributes has no screen sizes to choose by.
    m_recorder->xs.clear();
    EXPECT_TRUE(m_recorder->RenderTerrainVegetation(Add(Object::kTypeShape, Vector3())));
    EXPECT_TRUE(m_recorder->xs.empty());
}

TEST_F(RendererVegetationTest, AReflectionPassDrawsOnlyLayersFlaggedForIt)
{
    // A reflection pass needs bit 0x4 and a refraction pass bit 0x8. Neither stands in for the
    // other: the third row, refraction with 0x4, draws nothing. Outside both passes no bit is
    // needed, but 0x2 suppresses the layer.
    const struct
    {
        bool reflection, refraction;
        uint8_t flags;
        bool drawn;
    } rows[] = {
        {true, false, 0, false}, {true, false, 0x4, true}, {false, true, 0x4, false},
        {false, true, 0x8, true}, {false, false, 0x2, false} /* hidden */, {false, false, 0, true},
    };
    for (const auto& row : rows)
    {
        m_recorder->xs.clear();
        m_layer->flags = row.flags;
        // Both pass switches are written for each row, so nothing carries over from the row
        // before.
        m_recorder->SetReflectionPass(row.reflection);
        m_recorder->SetRefractionPass(row.refraction);
        m_recorder->RenderTerrainVegetation(m_camera);
        // The cast to int makes a failure print the flags as a number; a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(!m_recorder->xs.empty(), row.drawn) << int(row.flags) << row.reflection << row.refraction;
    }
}

TEST(RendererVegetationSphereTest, TheInstanceMatrixMovesAndScalesTheMeshSphere)
{
    const Sphere mesh(Vector3(0, 1, 0), 0.5f);
    Matrix44 m;
    m.m[0] = m.m[5] = m.m[10] = 2.0f;
    // The centre (0, 1, 0) scaled by 2 is (0, 2, 0), moved by (4, 6, 8) it is (4, 8, 8), and
    // divided by w = 2 it is (2, 4, 4). The radius takes the scale but not the division: 0.5 * 2 =
    // 1.
    m.m[12] = 4.0f, m.m[13] = 6.0f, m.m[14] = 8.0f, m.m[15] = 2.0f;
    Sphere s = Renderer::ComputeVegetationSphere(mesh, m);
    EXPECT_FLOAT_EQ(s.center.x, 2.0f);
    EXPECT_FLOAT_EQ(s.center.y, 4.0f);
    EXPECT_FLOAT_EQ(s.center.z, 4.0f);
    EXPECT_FLOAT_EQ(s.radius, 1.0f);
    // A matrix with w = 0 leaves the sphere at the mesh's centre.
    m.m[15] = 0.0f;
    s = Renderer::ComputeVegetationSphere(mesh, m);
    EXPECT_EQ(s.center.x, 0.0f);
    EXPECT_EQ(s.center.y, 1.0f);
    EXPECT_EQ(s.center.z, 0.0f);
}

} // namespace
