/*
 * Tests the renderer's opaque pass: how the records of the opaque list become draws, which of them
 * are joined into a batch, and what the device has bound for each. The fixture makes a
 * one-triangle shape and a RenderInfo for it, SetList puts such records into the list, and
 * RenderOpaque walks it. RecordingRenderer replaces DrawMesh, so that instead of drawing, the
 * device's inputs are copied into draws for the test to compare. RendererOpaqueRulesTest needs no
 * device or scene: it feeds tables of cases to the renderer's static rule functions.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "MathOracle.h"
#include "ObjectFixture.h"
#include "RendererSkinnedRecord.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

// What one DrawMesh saw of its inputs.
struct Draw
{
    // DrawMesh fills this by position, so a member added or moved here has to move in its braces
    // too. Values are copied at the time of the draw; pointers are kept for comparing, and what
    // they point to may have changed by the end of the pass.
    bool outline, first;
    float opacity, materialValue, lineWidth;
    Matrix44 model;
    GFXVertexBuffer* vertices;
    // Copied because the batch buffer's own drawCount is back to 0 once the pass has ended.
    uint32_t vertexCount;
    GFXMaterial* material;
    // The manager's running total when the draw was made, not the requests of this draw; it
    // carries over from one pass to the next.
    uint32_t queryRequests;
    GFXIndexBuffer* indices;
    GFXColor emissiveOverride, specularOverride;
    GFXVertexBuffer *colors, *lightmapCoordinates;
    GFXTexture* lightmap;
    GFXColor diffuseOverride;
    float opacityOverride[2];
    RefCounter* effectMap0Override;
    uint8_t effectMap0Kind;
    float map0Offset[2], map0Rotation;
    uint32_t joints;
};

class RecordingRenderer : public Renderer
{
public:
    explicit RecordingRenderer(GFXDevice* device) : Renderer(device) {}
    std::vector<Draw> draws;

protected:
    // The base DrawMesh isn't called, so no geometry is drawn. The snapshot has to be taken here,
    // since the pass clears or replaces the device's inputs between draws. Without a vertex buffer
    // the count is 0.
    void DrawMesh(bool outline, bool first, bool, float opacity, float value, float width) override
    {
        const GFXDevice::InputDatas& in = GetDevice()->GetInputDatas();
        draws.push_back(Draw{outline, first, opacity, value, width, in.model, in.vertexBuffer,
                             in.vertexBuffer ? in.vertexBuffer->drawCount : 0, in.material,
                             GetOcclusionManager().GetQueryRequestCount(), in.indexBuffer, in.emissiveOverride,
                             in.specularOverride, in.colorVertexBuffer, in.lightmapVertexBuffer,
                             in.lightmapTexture, in.diffuseOverride,
                             {in.furtherOverrides[GFXDevice::kFurtherOpacity][0],
                              in.furtherOverrides[GFXDevice::kFurtherOpacity][1]},
                             in.mapOverrides[0], in.mapOverrideKinds[0],
                             {in.texCoordAnimation[0].offset[0], in.texCoordAnimation[0].offset[1]},
                             in.texCoordAnimation[0].rotation[2], in.jointMatrices.GetCount()});
    }
};

// Shapes of one small triangle each, placed along x, with opaque records of
// their subsets in the renderer's opaque list.
class RendererOpaqueTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        m_renderer = new RecordingRenderer(m_kernel->GetGFXDevice());
        m_camera = New(Object::kTypeCamera);
    }
    // The renderer goes first, while the objects, materials and meshes its list points to still
    // exist, and the base fixture with its kernel goes last. The camera isn't in m_objects_, so it
    // is released by itself.
    void TearDown() override
    {
        delete m_renderer;
        for (Object* o : m_objects_)
            o->Release();
        m_camera->Release();
        for (Resource* r : m_resources)
            r->Release();
        ObjectFixture::Test::TearDown();
    }
    GFXMaterial* NewMaterial(uint32_t flags = GFXMaterial::kFlagDepthWrite)
    {
        auto* material = static_cast<GFXMaterial*>(m_factory->CreateTemporaryResource(kResourceTypeMaterial));
        material->SetFlags(flags);
        m_resources.push_back(material);
        return material;
    }
    // A record of a new shape at x with scale; options of its instance.
    RenderInfo Record(GFXMaterial* material, float x, const Vector3& scale = Vector3(1, 1, 1), uint32_t options = 0,
                      uint8_t flags = RenderInfo::kFlagBatchable)
    {
        // The shape is kept in m_objects_ and its mesh in m_resources, so the raw pointers in the
        // returned record stay valid until TearDown.
        Object* object = New(Object::kTypeShape);
        m_objects_.push_back(object);
        object->GetTransform().SetTranslation(Vector3(x, 0, 0), kSpaceGlobal);
        object->GetTransform().SetScale(scale);
        object->Update(true);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        auto* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        m_resources.push_back(mesh);
        GFXVertexBuffer* vertices = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, 3, vertices));
        // The first corner is the local origin, so once baked into a batch it sits exactly at the
        // shape's position, and one test reads it back there. The 12 bytes are three floats, and
        // the step is the stride because a vertex of this format may hold more than a position.
        const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (int v = 0; v < 3; ++v)
            std::memcpy(vertices->memory + v * vertices->stride, positions[v], 12);
        mesh->AddSubset()->SetVertexBuffer(vertices);
        // The subset holds the buffer from here on, so the reference from Create is given back.
        vertices->Release();
        shape->SetMesh(mesh);
        GFXMeshInstance* instance = shape->GetMeshInstance();
        instance->SetMeshOptions(options);
        RenderInfo info;
        info.flags = flags;
        info.vertexFormat = 1;
        info.object = object;
        info.material = material;
        info.instance = instance;
        // Large enough for the specular to be left alone, yet below the 1.0 at which a subset
        // draws through its instance's culled index list.
        info.screenSize = 0.5f;
        return info;
    }
    void SetList(const std::vector<RenderInfo>& records)
    {
        // Replaces the whole list. RenderOpaque doesn't empty it, so a test can render the same
        // records again without another call.
        Renderer::RenderInfoArray& list = m_renderer->GetDrawList(Renderer::kListOpaque);
        list.RemoveAll(false);
        for (const RenderInfo& r : records)
            list.Add(r);
    }
    // Exact, with no tolerance. A batch's vertices are already in world space, so its draw must
    // carry the identity; a shape drawn alone carries its own matrix.
    bool IsIdentity(const Matrix44& m) { return MathOracle::Near(m, Matrix44(), 0.0f); }

    RecordingRenderer* m_renderer = nullptr;
    Object* m_camera = nullptr;
    std::vector<Object*> m_objects_;
    std::vector<Resource*> m_resources;
};

// Ten records of three vertices give one draw of 10 x 3 = 30. They share material, format and
// flags, so nothing ends the run before the end of the list.
TEST_F(RendererOpaqueTest, TenBatchableRecordsOfOneMaterialAreOneDraw)
{
    GFXMaterial* material = NewMaterial();
    std::vector<RenderInfo> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(Record(material, static_cast<float>(i)));
    SetList(records);
    ASSERT_TRUE(m_renderer->RenderOpaque(m_camera, false));
    ASSERT_EQ(m_renderer->draws.size(), 1u);
    const Draw& draw = m_renderer->draws[0];
    EXPECT_TRUE(IsIdentity(draw.model));
    EXPECT_EQ(draw.vertices, m_renderer->GetBatchVertexBuffer(false));
    EXPECT_EQ(draw.vertexCount, 30u);
    EXPECT_EQ(draw.material, material);
    EXPECT_FLOAT_EQ(draw.opacity, 1.0f);
    EXPECT_FLOAT_EQ(draw.lineWidth, 1.0f);
    EXPECT_FALSE(draw.outline);
    // The batch was baked in world space and is closed for the next run.
    EXPECT_FALSE(m_renderer->IsBatchOpen());
    EXPECT_EQ(m_renderer->GetBatchVertexBuffer(false)->drawCount, 0u);
    float x = 0.0f;
    // Vertex 27 is the first of the tenth triangle (9 x 3), whose local origin was moved to x = 9.
    // The bytes can still be read although drawCount is 0 by now.
    std::memcpy(&x, draw.vertices->memory + 27 * draw.vertices->stride, 4);
    EXPECT_EQ(x, 9.0f);
    // The pass leaves no buffer or material bound.
    EXPECT_EQ(m_kernel->GetGFXDevice()->GetInputDatas().vertexBuffer, nullptr);
    EXPECT_EQ(m_kernel->GetGFXDevice()->GetInputDatas().material, nullptr);
}

// Each draw has its own subset's joints: none after a skinned one.
TEST_F(RendererOpaqueTest, EachDrawHasTheJointsOfItsOwnSubset)
{
    GFXMaterial* material = NewMaterial();
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateTemporaryResource(kResourceTypeSkeleton));
    m_resources.push_back(skeleton);
    ASSERT_TRUE(skeleton->AddJoint(10u, GFXSkeleton::Joint()));
    ASSERT_TRUE(skeleton->AddJoint(20u, GFXSkeleton::Joint()));
    const auto skinned = [&](float x) { return SkinnedRecord(Record(material, x, Vector3(1, 1, 1), 0, 0), skeleton); };
    // Skinned, plain, plain, skinned, with flags 0 so that none is batched. The second draw shows
    // that the 2 joints of the first don't linger, the last that they come back after plain ones.
    SetList({skinned(0), Record(material, 2, Vector3(1, 1, 1), 0, 0), Record(material, 4, Vector3(1, 1, 1), 0, 0),
             skinned(6)});
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 4u);
    const uint32_t expected[] = {2, 0, 0, 2};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(m_renderer->draws[i].joints, expected[i]) << "draw " << i;
}

// The instance's colours, lightmap coordinates and lightmap go to the
// device beside the subset's vertices; in a batch the batch's vertices carry
// the colours. Nothing stays bound after the pass.
TEST_F(RendererOpaqueTest, TheInstancesColourAndLightmapStreamsAreBoundBesideTheSubset)
{
    // Each buffer is held by the instance it is given to.
    std::vector<GFXVertexBuffer*> made;
    auto newBuffer = [&made](uint8_t format) {
        GFXVertexBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0, 3, buffer));
        made.push_back(buffer);
        return buffer;
    };
    GFXMaterial* material = NewMaterial();
    RenderInfo lit = Record(material, 0.0f, Vector3(1, 1, 1), 0, 0);
    auto* instance = static_cast<GFXMeshInstance*>(lit.instance);
    GFXVertexBuffer* colors = newBuffer(3);
    GFXVertexBuffer* coordinates = newBuffer(7);
    auto* lightmap = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    m_resources.push_back(lightmap);
    ASSERT_TRUE(instance->SetSubsetVertexColorBuffer(0, colors));
    ASSERT_TRUE(instance->SetSubsetLightmapUVBuffer(0, coordinates));
    instance->SetLightmapTexture(lightmap);
    ASSERT_TRUE(Renderer::UsesReplacementBuffer(instance, 0)) << "a lightmapped subset is never batched";
    // Marks records whose instance has its own colours. The three made below agree on it and join
    // one batch; the lightmapped record, not batchable, is drawn before them by itself, which
    // makes two draws.
    const uint8_t coloured = RenderInfo::kFlagBatchable | RenderInfo::kFlagInstanceColors;
    std::vector<RenderInfo> records = {lit};
    for (int i = 1; i <= 3; ++i)
    {
        records.push_back(Record(material, static_cast<float>(i), Vector3(1, 1, 1), 0, coloured));
        ASSERT_TRUE(static_cast<GFXMeshInstance*>(records.back().instance)->SetSubsetVertexColorBuffer(0, newBuffer(3)));
    }
    // The instances hold the buffers by now, so the creator's references can go before the pass
    // runs.
    for (GFXVertexBuffer* buffer : made)
        buffer->Release();
    SetList(records);
    ASSERT_TRUE(m_renderer->RenderOpaque(m_camera, false));
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    const Draw& alone = m_renderer->draws[0];
    EXPECT_EQ(alone.colors, colors);
    EXPECT_EQ(alone.lightmapCoordinates, coordinates);
    EXPECT_EQ(alone.lightmap, lightmap);
    const Draw& batch = m_renderer->draws[1];
    // The argument picks the batch whose vertices carry colours; the tests with plain batches pass
    // false.
    EXPECT_EQ(batch.vertices, m_renderer->GetBatchVertexBuffer(true));
    EXPECT_EQ(batch.colors, batch.vertices);
    EXPECT_EQ(batch.lightmapCoordinates, nullptr);
    const GFXDevice::InputDatas& in = m_kernel->GetGFXDevice()->GetInputDatas();
    EXPECT_EQ(in.colorVertexBuffer, nullptr);
    EXPECT_EQ(in.lightmapVertexBuffer, nullptr);
    EXPECT_EQ(in.lightmapTexture, nullptr);
}

// A colour or lightmap stream shorter than the subset's three vertices
// (its shape got another mesh since) would be read past its end: it is
// left out of the draw, and the list does not count it as the instance's
// colours. A longer one is drawn.
TEST_F(RendererOpaqueTest, AnInstanceStreamShorterThanTheSubsetIsNotBound)
{
    struct Row
    {
        uint32_t vertices;
        bool bound;
    } rows[] = {{2, false}, {4, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.vertices);
        RenderInfo record = Record(NewMaterial(), 0.0f, Vector3(1, 1, 1), 0, 0);
        auto* instance = static_cast<GFXMeshInstance*>(record.instance);
        GFXVertexBuffer *colors = nullptr, *coordinates = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(3, GFXVertexBuffer::kUsageMemoryOnly, 0, row.vertices, colors));
        ASSERT_TRUE(GFXVertexBuffer::Create(7, GFXVertexBuffer::kUsageMemoryOnly, 0, row.vertices, coordinates));
        // Both setters accept a buffer of either length, so the length is checked later, when the
        // streams are looked up for the draw.
        EXPECT_TRUE(instance->SetSubsetVertexColorBuffer(0, colors));
        EXPECT_TRUE(instance->SetSubsetLightmapUVBuffer(0, coordinates));
        colors->Release();
        coordinates->Release();
        auto* lightmap = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
        m_resources.push_back(lightmap);
        instance->SetLightmapTexture(lightmap);
        EXPECT_EQ(m_renderer->GetSubsetColors(instance, 0) != nullptr, row.bound);
        m_renderer->draws.clear();
        SetList({record});
        ASSERT_TRUE(m_renderer->RenderOpaque(m_camera, false));
        ASSERT_EQ(m_renderer->draws.size(), 1u);
        EXPECT_EQ(m_renderer->draws[0].colors, row.bound ? colors : nullptr);
        EXPECT_EQ(m_renderer->draws[0].lightmapCoordinates, row.bound ? coordinates : nullptr);
    }
}

// Records joined in a batch must be marked as well as the one drawn alone. Their render time is
// first set back by 5, so that a record the pass left out would not report 0.
TEST_F(RendererOpaqueTest, EveryInstanceDrawnIsMarkedRendered)
{
    GFXMaterial* material = NewMaterial();
    // Batched and drawn alone alike.
    const std::vector<RenderInfo> records = {Record(material, 0.0f), Record(material, 1.0f),
                                             Record(material, 2.0f, Vector3(1, 1, 1), 0, 0)};
    for (const RenderInfo& r : records)
        static_cast<GFXMeshInstance*>(r.instance)->SetLastRenderTime(GFXRenderable::GetCurrentTime() - 5.0f);
    SetList(records);
    ASSERT_TRUE(m_renderer->RenderOpaque(m_camera, false));
    for (const RenderInfo& r : records)
        EXPECT_EQ(static_cast<GFXMeshInstance*>(r.instance)->GetTimeSinceRendered(), 0.0f);
}

// The pass's end switched per-pixel lighting off even where the device
// lights per pixel by default.
TEST_F(RendererOpaqueTest, ThePassLeavesPerPixelLightingAtTheDeviceDefault)
{
    GFXDevice* device = m_kernel->GetGFXDevice();
    SetList({Record(NewMaterial(), 0)});
    for (bool perPixel : {true, false})
    {
        device->SetCapabilities(false, perPixel, perPixel);
        // Starts at the opposite of the expected value, so the check passes only if the pass
        // writes it.
        device->GetInputDatas().perPixelLighting = perPixel ? 0 : 1;
        m_renderer->RenderOpaque(m_camera, false);
        EXPECT_EQ(device->GetInputDatas().perPixelLighting, perPixel ? 1 : 0);
    }
}

// Two records of a make one batch of 2 x 3 = 6 vertices. The single record of b is a run of one,
// which isn't baked: it's drawn with its own matrix, where m[12] is its x of 2. With batching off,
// the same list gives three draws.
TEST_F(RendererOpaqueTest, AMaterialChangeEndsTheRunAndBatchingOffDrawsEach)
{
    GFXMaterial* a = NewMaterial();
    GFXMaterial* b = NewMaterial();
    SetList({Record(a, 0), Record(a, 1), Record(b, 2)});
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    EXPECT_TRUE(IsIdentity(m_renderer->draws[0].model));
    EXPECT_EQ(m_renderer->draws[0].vertexCount, 6u);
    EXPECT_EQ(m_renderer->draws[1].material, b);
    EXPECT_EQ(m_renderer->draws[1].model.m[12], 2.0f);

    m_renderer->draws.clear();
    m_renderer->SetUseAutomaticRuntimeBatching(false);
    m_renderer->RenderOpaque(m_camera, false);
    EXPECT_EQ(m_renderer->draws.size(), 3u);
}

// A subset the batch refused (a mirroring matrix) was not drawn at all.
TEST_F(RendererOpaqueTest, AMirroredMeshInABatchingRunIsDrawn)
{
    GFXMaterial* material = NewMaterial();
    // Scale -1 on x makes the matrix mirroring. The run splits around it: the first record is
    // drawn with its 3 vertices, the mirrored one by itself with its own buffer and matrix, then
    // the last, in list order.
    SetList({Record(material, 0), Record(material, 5, Vector3(-1, 1, 1)), Record(material, 7)});
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 3u);
    EXPECT_TRUE(IsIdentity(m_renderer->draws[0].model));
    EXPECT_EQ(m_renderer->draws[0].vertexCount, 3u);
    EXPECT_EQ(m_renderer->draws[1].model.m[0], -1.0f);
    EXPECT_EQ(m_renderer->draws[1].model.m[12], 5.0f);
    EXPECT_NE(m_renderer->draws[1].vertices, m_renderer->GetBatchVertexBuffer(false));
    EXPECT_EQ(m_renderer->draws[2].model.m[12], 7.0f);
}

// A query request waits until the run of occluders before it has been drawn. With two occluders
// the count is still 0 at the second draw and 1 after the pass, so the run shares one request,
// made at the end of the list.
TEST_F(RendererOpaqueTest, OcclusionQueriesFollowTheOccluders)
{
    GFXMaterial* material = NewMaterial();
    const uint32_t occluder = GFXMeshInstance::kMeshOptionDynamicOccluder;
    SetList({Record(material, 0, Vector3(1, 1, 1), occluder, 0), Record(material, 1, Vector3(1, 1, 1), occluder, 0)});
    m_renderer->RenderOpaque(m_camera, true);
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    EXPECT_EQ(m_renderer->draws[1].queryRequests, 0u);
    EXPECT_EQ(m_renderer->GetOcclusionManager().GetQueryRequestCount(), 1u);

    m_renderer->draws.clear();
    // The count goes on from 1. The occluder's draw still sees 1; the request is made before the
    // first plain record is drawn, so that draw sees 2, and the second plain record adds none.
    SetList({Record(material, 0, Vector3(1, 1, 1), occluder, 0), Record(material, 1, Vector3(1, 1, 1), 0, 0),
             Record(material, 2, Vector3(1, 1, 1), 0, 0)});
    m_renderer->RenderOpaque(m_camera, true);
    ASSERT_EQ(m_renderer->draws.size(), 3u);
    EXPECT_EQ(m_renderer->draws[0].queryRequests, 1u);
    EXPECT_EQ(m_renderer->draws[1].queryRequests, 2u);
    EXPECT_EQ(m_renderer->GetOcclusionManager().GetQueryRequestCount(), 2u);
    // Render maps and reflections issue none.
    m_renderer->RenderOpaque(m_camera, false);
    EXPECT_EQ(m_renderer->GetOcclusionManager().GetQueryRequestCount(), 2u);
}

// One record gives two draws in a row: the normal one, then the outline with the renderer's
// internal material, a line width of 4 and a material value lower by 1 than that of the normal
// draw.
TEST_F(RendererOpaqueTest, AnOutlinedMaterialIsDrawnAgainWideAndBlack)
{
    GFXMaterial* material = NewMaterial(GFXMaterial::kFlagDepthWrite | 0x400000);
    SetList({Record(material, 0, Vector3(1, 1, 1), 0, 0)});
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    const Draw& outline = m_renderer->draws[1];
    EXPECT_TRUE(outline.outline);
    EXPECT_TRUE(outline.first);
    EXPECT_FLOAT_EQ(outline.lineWidth, 4.0f);
    EXPECT_FLOAT_EQ(outline.materialValue, m_renderer->draws[0].materialValue - 1.0f);
    EXPECT_EQ(outline.material, m_renderer->GetInternalMaterial(Renderer::kMaterialOutline));
}

// The device's overrides are cleared for each draw, and the specular fade
// of a small subset still reaches it.
TEST_F(RendererOpaqueTest, EachDrawStartsFromClearedOverridesWithItsSpecularFade)
{
    GFXDevice::InputDatas& in = m_kernel->GetGFXDevice()->GetInputDatas();
    RenderInfo small = Record(NewMaterial(), 0, Vector3(1, 1, 1), 0, 0);
    // Small enough for the specular to be faded out, while the second record keeps the 0.5 set by
    // Record. An override of 0 means none, so black has to be written as 0x000000FF, with full
    // alpha.
    small.screenSize = 0.01f;
    SetList({small, Record(NewMaterial(), 2, Vector3(1, 1, 1), 0, 0)});
    // A leftover planted on the device, to show that the pass clears it before the first draw.
    in.emissiveOverride = 0x102030FF;
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    EXPECT_EQ(m_renderer->draws[0].emissiveOverride, 0u);
    EXPECT_EQ(m_renderer->draws[0].specularOverride, 0x000000FFu) << "below the minimum size: black";
    EXPECT_EQ(m_renderer->draws[1].specularOverride, 0u) << "large enough: the material's own";
    EXPECT_EQ(in.specularOverride, 0u) << "cleared after the pass";
}

// A subset's overrides reach the device with its draw and no further: the
// next subset starts from cleared ones. A batch's coordinates carry the UV
// offset, so its draw gets none (it would move the texture twice).
TEST_F(RendererOpaqueTest, ASubsetsOverridesReachItsOwnDrawOnly)
{
    // Four records, three draws: the overridden and the plain one are not batchable, and the last
    // two join in a batch. The plain record comes right after the overridden one and shares its
    // material, so an override left behind would show in its draw.
    GFXMaterial* material = NewMaterial();
    auto* texture = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    m_resources.push_back(texture);
    RenderInfo overridden = Record(material, 0, Vector3(1, 1, 1), 0, 0);
    auto* instance = static_cast<GFXMeshInstance*>(overridden.instance);
    instance->OverrideSubsetMaterialDiffuse(0, 0x00FF00FF);
    instance->OverrideSubsetMaterialSpecular(0, 0x0000FF80);
    instance->OverrideSubsetMaterialOpacity(0, 0.25f, 0.5f);
    instance->OverrideSubsetMaterialEffectMap0Texture(0, texture);
    instance->SetSubsetMaterialEffectMap0AdditionalUVOffset(0, 0.5f, 0.25f);
    instance->SetSubsetMaterialEffectMap0AdditionalUVRotation(0, 0.5f, 0.5f, 1.0f);
    RenderInfo shifted = Record(material, 3);
    static_cast<GFXMeshInstance*>(shifted.instance)->SetSubsetMaterialEffectMap0AdditionalUVOffset(0, 0.5f, 0.0f);
    SetList({overridden, Record(material, 1, Vector3(1, 1, 1), 0, 0), Record(material, 2), shifted});
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 3u);
    const Draw& own = m_renderer->draws[0];
    EXPECT_EQ(own.diffuseOverride, 0x00FF00FFu);
    EXPECT_EQ(own.specularOverride, 0x0000FF80u) << "large enough on screen: kept";
    EXPECT_FLOAT_EQ(own.opacityOverride[0], 0.25f);
    EXPECT_FLOAT_EQ(own.opacityOverride[1], 0.5f);
    EXPECT_EQ(own.effectMap0Override, static_cast<RefCounter*>(texture));
    EXPECT_EQ(own.effectMap0Kind, GFXMeshInstance::kMapTexture);
    EXPECT_FLOAT_EQ(own.map0Offset[0], 0.5f);
    EXPECT_FLOAT_EQ(own.map0Offset[1], 0.25f);
    EXPECT_FLOAT_EQ(own.map0Rotation, 1.0f);
    const Draw& plain = m_renderer->draws[1];
    EXPECT_EQ(plain.diffuseOverride, 0u);
    EXPECT_EQ(plain.opacityOverride[1], 0.0f);
    EXPECT_EQ(plain.effectMap0Override, nullptr);
    EXPECT_EQ(plain.map0Offset[0], 0.0f);
    const Draw& batch = m_renderer->draws[2];
    ASSERT_EQ(batch.vertices, m_renderer->GetBatchVertexBuffer(false));
    EXPECT_EQ(batch.map0Offset[0], 0.0f);
    float u = 0.0f;
    // The batch holds the 3 vertices of the record at x = 2 first, so vertex 3 is the shifted
    // record's first; its u is read 24 bytes in. The offset of 0.5 is already added there, which
    // is why the draw's own offset must be 0.
    std::memcpy(&u, batch.vertices->memory + 3 * batch.vertices->stride + 24, 4);
    EXPECT_EQ(u, 0.5f) << "the shifted subset's first vertex, in the batch";
    EXPECT_EQ(m_kernel->GetGFXDevice()->GetInputDatas().mapOverrides[0], nullptr) << "released after the pass";
}

// Both instances get a culling tree, so screen size alone decides: 1.0 draws through the culled
// list and 0.99 does not. The smaller one falls back to the subset's index buffer, which is null
// because Record sets none.
TEST_F(RendererOpaqueTest, BigSubsetsDrawThroughTheInstancesCulledIndexList)
{
    GFXMaterial* material = NewMaterial();
    RenderInfo big = Record(material, 0, Vector3(1, 1, 1), 0, 0);
    RenderInfo small = Record(material, 1, Vector3(1, 1, 1), 0, 0);
    big.screenSize = 1.0f;
    small.screenSize = 0.99f;
    for (RenderInfo* r : {&big, &small})
        ASSERT_TRUE(static_cast<GFXMeshInstance*>(r->instance)->CreateCullingTree(0));
    SetList({big, small});
    m_renderer->RenderOpaque(m_camera, false);
    ASSERT_EQ(m_renderer->draws.size(), 2u);
    EXPECT_EQ(m_renderer->draws[0].indices, static_cast<GFXMeshInstance*>(big.instance)->GetCullingIndexBuffer(0));
    EXPECT_EQ(m_renderer->draws[1].indices, nullptr) << "the subset's own (no) index buffer";
}

// Starts from two equal batchable records, which join, and changes one thing at a time; every such
// change ends the run.
TEST(RendererOpaqueRulesTest, BatchRunsEndWhereTheNextRecordCannotJoin)
{
    // Made-up addresses: the rule compares material pointers and must not read through them.
    GFXMaterial* a = reinterpret_cast<GFXMaterial*>(0x10);
    GFXMaterial* b = reinterpret_cast<GFXMaterial*>(0x20);
    RenderInfo base;
    base.flags = RenderInfo::kFlagBatchable;
    base.vertexFormat = 1;
    base.material = a;
    auto with = [&](auto change) {
        RenderInfo r = base;
        change(r);
        return r;
    };
    const struct
    {
        const char* name;
        RenderInfo next;
        bool projected, last, ends;
    } kCases[] = {
        {"same", base, false, false, false},
        {"projector on the record", base, true, false, true},
        {"last record", base, false, true, true},
        {"next not batchable", with([](RenderInfo& r) { r.flags = 0; }), false, false, true},
        {"other material", with([&](RenderInfo& r) { r.material = b; }), false, false, true},
        {"other format", with([](RenderInfo& r) { r.vertexFormat = 15; }), false, false, true},
        {"instance colours differ",
         with([](RenderInfo& r) { r.flags |= RenderInfo::kFlagInstanceColors; }), false, false, true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Renderer::EndsBatchRun(base, c.last ? nullptr : &c.next, c.projected), c.ends) << c.name;
    // The current record counts too: when it can't be batched, the run ends even though the next
    // one could be.
    RenderInfo alone = base;
    alone.flags = 0;
    EXPECT_TRUE(Renderer::EndsBatchRun(alone, &base, false));
}

TEST(RendererOpaqueRulesTest, FogNormalMapFadeAndSpecularOverride)
{
    // Height fog alone is decided by the lowest point: with the level at 2, minY 1 is fogged and
    // minY 3 is not. With combined fog a minY of 9 still gets both kinds, and a material that
    // takes no fog gets none whatever the scene has.
    Renderer::SceneEnvironment heightOnly, combined;
    heightOnly.heightFog = true;
    heightOnly.heightFogLevel = 2.0f;
    combined.heightFog = combined.distanceFog = combined.combinedFog = true;
    const struct
    {
        const char* name;
        Renderer::SceneEnvironment environment;
        bool receives;
        float minY;
        bool fog, height, distance, both;
    } kFog[] = {
        {"height alone, below the level", heightOnly, true, 1.0f, true, true, false, false},
        {"height alone, above the level", heightOnly, true, 3.0f, false, false, false, false},
        {"combined", combined, true, 9.0f, true, true, true, true},
        {"material without fog", combined, false, 1.0f, false, false, false, false},
    };
    for (const auto& c : kFog)
    {
        const Renderer::DrawFog fog = Renderer::ComputeDrawFog(c.receives, c.environment, c.minY);
        EXPECT_EQ(fog.fog, c.fog) << c.name;
        EXPECT_EQ(fog.heightFog, c.height) << c.name;
        EXPECT_EQ(fog.distanceFog, c.distance) << c.name;
        EXPECT_EQ(fog.combined, c.both) << c.name;
    }

    const struct
    {
        // The fade is 1 up to the minimum size, 0 above the fade size and linear between: (0.05 -
        // 0.04) / (0.05 - 0.03) = 0.5. In the last row both sizes are equal and the span is 0; the
        // result must be 1 and not a division by zero.
        float size, minimum, fade, expected;
    } kNormal[] = {{0.01f, 0.03f, 0.05f, 1.0f}, {0.04f, 0.03f, 0.05f, 0.5f}, {0.06f, 0.03f, 0.05f, 0.0f},
                   {0.03f, 0.03f, 0.03f, 1.0f}};
    for (const auto& c : kNormal)
        EXPECT_NEAR(Renderer::ComputeNormalMapFade(c.size, c.minimum, c.fade), c.expected, 1e-5f) << c.size;

    // Alpha is the low byte, so this is 80, C0, FF with alpha 0. The half-override row mixes the
    // override's black into it by 128 / 255: 0x80 loses 64 and becomes 64, then loses trunc(64 x
    // 127 / 255) = 31 and ends at 33, the 0x21 of the expected value.
    const GFXColor specular = 0x80C0FF00u;
    const struct
    {
        const char* name;
        GFXColor override;
        float size;
        GFXColor expected;
    } kSpecular[] = {
        {"above the fade size keeps it", 0x11223344u, 0.06f, 0x11223344u},
        {"at the fade size I is 1", 0x11223344u, 0.05f, 0x11223344u},
        {"below the minimum turns black", 0x11223344u, 0.01f, 0x000000FFu},
        {"below the minimum without override", 0, 0.01f, 0x000000FFu},
        // I = 0.5: alpha 0 gives alpha trunc(0.5 x 255).
        {"half way without override", 0, 0.035f, 0x0000007Fu},
        // Full alpha takes the override, then each channel loses
        // trunc(c x 127 / 255).
        {"half way with full override", 0x80FF40FFu, 0.035f, 0x418021FFu},
        // Alpha 0x80 first moves each channel by trunc(128 x (w - c) / 255).
        {"half way with half override", 0x00000080u, 0.035f, 0x213140FFu},
    };
    for (const auto& c : kSpecular)
        EXPECT_EQ(Renderer::ComputeSpecularOverride(c.override, specular, c.size, 0.02f, 0.05f), c.expected)
            << c.name;
}

} // namespace
