/*
 * Feeds hand-made records to the transparent pass and checks the order, opacity, joints, batching
 * and depth pre-pass of the draws that come out. Record builds a shape with its own mesh and
 * describes it in a RenderInfo; SetList sorts such records into the renderer's transparent list;
 * RenderTransparent works through that list and reaches BlendRecorder::DrawMesh, which notes the
 * device state instead of drawing. The fixture keeps the objects and resources behind the records
 * until TearDown, because the list refers to them during the pass.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "ObjectFixture.h"
#include "RendererSkinnedRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// What one blended or depth draw saw.
struct BlendDraw
{
    // The value handed to DrawMesh, between 0 and 1; the other fields come from the device's input
    // data.
    float opacity;
    float x; // the model matrix's translation
    // Tells a batch from a single draw: a batch is drawn with the identity matrix, a single record
    // with its object's own. A single shape at x = 0 would look like a batch here, so tests that
    // read this field place their shapes elsewhere.
    bool identity;
    // The draw count of the bound vertex buffer, which for a batch is the sum over its records; 0
    // if no buffer is bound.
    uint32_t vertexCount;
    bool colorWrite, depthWrite;
    uint8_t projectorPass;
    // The number of joint matrices set for the draw, 0 for an unskinned subset.
    uint32_t joints;
};

class BlendRecorder : public Renderer
{
public:
    explicit BlendRecorder(GFXDevice* device) : Renderer(device) {}
    std::vector<BlendDraw> draws;

protected:
    void DrawMesh(bool, bool, bool, float opacity, float, float) override
    {
        const GFXDevice::InputDatas& in = GetDevice()->GetInputDatas();
        draws.push_back(BlendDraw{opacity, in.model.m[12], in.model == Matrix44(),
                                  in.vertexBuffer ? in.vertexBuffer->drawCount : 0, in.colorWrite[0] != 0,
                                  in.depthWrite != 0, in.projectorPass, in.jointMatrices.GetCount()});
    }
};

class RendererTransparentTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        m_renderer = new BlendRecorder(m_kernel->GetGFXDevice());
        m_camera = New(Object::kTypeCamera);
    }
    void TearDown() override
    {
        // The device outlives the test.
        m_kernel->GetGFXDevice()->OverrideDrawOrderCapabilities(false, false);
        // The renderer goes first, as its list still refers to the objects and resources released
        // after it.
        delete m_renderer;
        for (Object* o : m_shapes)
            o->Release();
        m_camera->Release();
        for (Resource* r : m_resources)
            r->Release();
        ObjectFixture::Test::TearDown();
    }
    GFXMaterial* NewMaterial(uint32_t flags, uint32_t flags2 = 0)
    {
        auto* material = static_cast<GFXMaterial*>(m_factory->CreateTemporaryResource(kResourceTypeMaterial));
        material->SetFlags(flags);
        material->SetFlags2(flags2);
        // The fixture takes over the reference and releases it in TearDown, so a caller must not
        // release the material.
        m_resources.push_back(material);
        return material;
    }
    // A blended record of a new shape at x: a subset of vertices points,
    // its instance at opacity, the record at fade.
    RenderInfo Record(GFXMaterial* material, float x, uint8_t opacity, uint32_t vertices = 3, float fade = 1.0f,
                      uint8_t flags = RenderInfo::kFlagBatchable)
    {
        Object* object = New(Object::kTypeShape);
        m_shapes.push_back(object);
        object->GetTransform().SetTranslation(Vector3(x, 0, 0), kSpaceGlobal);
        object->Update(true);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        auto* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        m_resources.push_back(mesh);
        GFXVertexBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, vertices, buffer));
        for (uint32_t v = 0; v < vertices; ++v)
        {
            // Spreads the points over a grid two wide: 0 to 3 become (0,0), (1,0), (0,1) and
            // (1,1).
            const float p[3] = {static_cast<float>(v % 2), static_cast<float>(v / 2), 0.0f};
            // Only the 12 bytes of the position are written; the step is the buffer's stride,
            // since a vertex may be longer than that.
            std::memcpy(buffer->memory + v * buffer->stride, p, 12);
        }
        mesh->AddSubset()->SetVertexBuffer(buffer);
        // Gives up the reference from Create; from here on the subset keeps the buffer for the
        // draws.
        buffer->Release();
        shape->SetMesh(mesh);
        // Fetched after SetMesh, because the instance is made for the mesh the shape has at that
        // time.
        GFXMeshInstance* instance = shape->GetMeshInstance();
        instance->SetOpacity(opacity);
        RenderInfo info;
        info.flags = flags;
        info.vertexFormat = 1;
        info.object = object;
        info.material = material;
        info.instance = instance;
        info.screenSize = 0.5f;
        info.fade = fade;
        // The squared distance from the origin, where the camera stands. It is the key for the
        // order: x = 9 gives 81 and comes before x = 4 with 16.
        info.distance = x * x;
        return info;
    }
    // Takes the records by value because they are sorted in place. Tests may list them in any
    // order, and the list of an earlier call is dropped.
    void SetList(std::vector<RenderInfo> records)
    {
        Renderer::RenderInfoArray& list = m_renderer->GetDrawList(Renderer::kListTransparent);
        list.RemoveAll(false);
        // RenderTransparent is called directly here, so the records are put in the order of the
        // transparent list beforehand.
        Renderer::SortRenderInfos(records.data(), static_cast<uint32_t>(records.size()), Renderer::CompareTransparent);
        for (const RenderInfo& r : records)
            list.Add(r);
    }

    BlendRecorder* m_renderer = nullptr;
    Object* m_camera = nullptr;
    std::vector<Object*> m_shapes;
    std::vector<Resource*> m_resources;
};

// Each draw has its own subset's joints: none after a skinned one.
TEST_F(RendererTransparentTest, EachDrawHasTheJointsOfItsOwnSubset)
{
    GFXMaterial* material = NewMaterial(0);
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateTemporaryResource(kResourceTypeSkeleton));
    m_resources.push_back(skeleton);
    // The ids 10 and 20 are those SkinnedRecord lists in the subset; the skeleton has to know both
    // for two matrices to come out.
    ASSERT_TRUE(skeleton->AddJoint(10u, GFXSkeleton::Joint()));
    ASSERT_TRUE(skeleton->AddJoint(20u, GFXSkeleton::Joint()));
    // Flags of 0 make the record unbatchable, here and below, so that each record gives one draw.
    const auto skinned = [&](float x) { return SkinnedRecord(Record(material, x, 128, 3, 1.0f, 0), skeleton); };
    // Farthest first: skinned, two unskinned, skinned.
    SetList({skinned(9), Record(material, 6, 128, 3, 1.0f, 0), Record(material, 4, 128, 3, 1.0f, 0), skinned(1)});
    ASSERT_TRUE(m_renderer->RenderTransparent(m_camera));
    ASSERT_EQ(m_renderer->draws.size(), 4u);
    // The first 0 shows that the skinned draw's joints are dropped, the last 2 that they are set
    // again after unskinned draws.
    const uint32_t expected[] = {2, 0, 0, 2};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(m_renderer->draws[i].joints, expected[i]) << "draw " << i;
}

TEST_F(RendererTransparentTest, FarthestFirstAtTheInstanceOpacityTimesTheFade)
{
    GFXMaterial* material = NewMaterial(0);
    // Given out of order, and with one factor at work in each: 255 / 255 * 0.5 = 0.5, 102 / 255 =
    // 0.4 and 51 / 255 = 0.2.
    SetList({Record(material, 1, 255, 3, 0.5f, 0), Record(material, 9, 102, 3, 1.0f, 0),
             Record(material, 4, 51, 3, 1.0f, 0)});
    ASSERT_TRUE(m_renderer->RenderTransparent(m_camera));
    ASSERT_EQ(m_renderer->draws.size(), 3u);
    const float xs[3] = {9, 4, 1};
    const float opacities[3] = {0.4f, 0.2f, 0.5f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_renderer->draws[i].x, xs[i]);
        EXPECT_FLOAT_EQ(m_renderer->draws[i].opacity, opacities[i]);
        EXPECT_TRUE(m_renderer->draws[i].colorWrite);
        EXPECT_FALSE(m_renderer->draws[i].depthWrite) << "the material does not ask for depth writes";
    }
    // The pass leaves depth writes off and nothing bound.
    const GFXDevice::InputDatas& in = m_kernel->GetGFXDevice()->GetInputDatas();
    EXPECT_EQ(in.depthWrite, 0);
    EXPECT_EQ(in.material, nullptr);
    EXPECT_EQ(in.vertexBuffer, nullptr);
}

// A batch is drawn at one opacity: a change of opacity ends the run.
TEST_F(RendererTransparentTest, BatchableRecordsDifferingOnlyInOpacityAreDrawnApart)
{
    GFXMaterial* material = NewMaterial(0);
    // All three share material and vertex format. The two at 128 merge into 3 + 3 = 6 vertices;
    // the one at 200 is left alone and keeps its own model matrix.
    SetList({Record(material, 3, 128), Record(material, 2, 128), Record(material, 1, 200)});
    m_renderer->RenderTransparent(m_camera);
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    EXPECT_TRUE(m_renderer->draws[0].identity);
    EXPECT_EQ(m_renderer->draws[0].vertexCount, 6u) << "the two of one opacity share a batch";
    EXPECT_FLOAT_EQ(m_renderer->draws[0].opacity, 128 / 255.0f);
    EXPECT_FALSE(m_renderer->draws[1].identity);
    EXPECT_EQ(m_renderer->draws[1].x, 1.0f);
    EXPECT_FLOAT_EQ(m_renderer->draws[1].opacity, 200 / 255.0f);
}

TEST_F(RendererTransparentTest, TheDepthPrePassNeedsTheDeviceABigSubsetAndBothMaterialFlags)
{
    const uint32_t depth = GFXMaterial::kFlagDepthWrite;
    const uint32_t prePass = GFXMaterial::kFlag2Default;
    const uint32_t outline = 0x400000;
    // The four rows after the first each break exactly one of its conditions, so each condition is
    // shown to be needed; 8 vertices are enough for a pre-pass and 7 are not.
    struct Row
    {
        const char* name;
        // Whether the device asks for the pre-pass, passed on to OverrideDrawOrderCapabilities.
        bool wanted;
        uint32_t vertices, flags, flags2;
        // The blended draw writes depth itself when the material asks for it and no depth-only
        // draw came before; after a pre-pass the depth is already there.
        bool drawnTwice, blendedDepthWrite;
    } rows[] = {
        {"every condition", true, 8, depth, prePass, true, false},
        {"seven vertices", true, 7, depth, prePass, false, true},
        {"device does not ask", false, 8, depth, prePass, false, true},
        {"no depth writes", true, 8, 0, prePass, false, false},
        {"no pre-pass flag", true, 8, depth, 0, false, true},
        {"outlined", true, 8, depth | outline, prePass, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // All rows share one renderer, and the counts below are for a single row.
        m_renderer->draws.clear();
        m_kernel->GetGFXDevice()->OverrideDrawOrderCapabilities(row.wanted, false);
        SetList({Record(NewMaterial(row.flags, row.flags2), 0, 128, row.vertices, 1.0f, 0)});
        m_renderer->RenderTransparent(m_camera);
        // The outline follows the blended draw only; the depth-only draw
        // is the subset alone.
        const size_t outlines = (row.flags & outline) ? 1 : 0;
        ASSERT_EQ(m_renderer->draws.size(), (row.drawnTwice ? 2u : 1u) + outlines);
        // Counted from the end, stepping over the outline. The outlined row has 3 draws, so the
        // blended one is at 3 - 1 - 1 = 1; a row with a single draw has it at 0.
        const BlendDraw& blended = m_renderer->draws[m_renderer->draws.size() - 1 - outlines];
        EXPECT_TRUE(blended.colorWrite);
        EXPECT_EQ(blended.depthWrite, row.blendedDepthWrite);
        // With a single draw, entry 0 is the blended one and there is no depth-only draw to check.
        if (!row.drawnTwice)
            continue;
        const BlendDraw& depthOnly = m_renderer->draws[0];
        EXPECT_FALSE(depthOnly.colorWrite);
        EXPECT_TRUE(depthOnly.depthWrite);
        EXPECT_EQ(depthOnly.projectorPass, 0);
    }
}

// A pre-pass subset is never merged into its neighbours' batch.
TEST_F(RendererTransparentTest, APrePassSubsetEndsTheRunBeforeIt)
{
    m_kernel->GetGFXDevice()->OverrideDrawOrderCapabilities(true, false);
    GFXMaterial* material = NewMaterial(GFXMaterial::kFlagDepthWrite, GFXMaterial::kFlag2Default);
    // All three are batchable and equal in material and opacity, so only the size of the middle
    // one keeps them apart. With 12 vertices it gets a pre-pass, the two with 3 do not.
    SetList({Record(material, 3, 128, 3), Record(material, 2, 128, 12), Record(material, 1, 128, 3)});
    m_renderer->RenderTransparent(m_camera);
    // One draw for each small subset and two for the middle one: depth only at index 1, blended at
    // index 2.
    ASSERT_EQ(m_renderer->draws.size(), 4u);
    EXPECT_EQ(m_renderer->draws[0].x, 3.0f);
    EXPECT_TRUE(m_renderer->draws[0].depthWrite) << "a small subset of a depth-writing material writes depth";
    EXPECT_FALSE(m_renderer->draws[1].colorWrite);
    EXPECT_EQ(m_renderer->draws[2].x, 2.0f);
    EXPECT_FALSE(m_renderer->draws[2].depthWrite);
    EXPECT_EQ(m_renderer->draws[3].x, 1.0f);
}

} // namespace
