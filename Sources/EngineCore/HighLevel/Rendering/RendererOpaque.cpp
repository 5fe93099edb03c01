// The Renderer's opaque pass: the opaque draw list in its sorted order,
// with occlusion queries once the occluders are in the depth buffer, runs of
// small subsets merged into batches, and each subset's per-draw inputs.
#include "Renderer.h"
#include "RendererRecordSteps.h"
#include "RendererSubsetStreams.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

const float kOpaqueEpsilon = 1e-6f;
const float kOpaqueUnitLimit = 0.999999f;
const float kOpaqueOutlineWidth = 4.0f;
const float kOpaqueLineWidth = 1.0f;
const float kOpaqueByteScale = 255.0f;
// Material flag the pass reads that the material does not name.
const uint32_t kMaterialFlagOutline = 0x400000;
const float kNeutralUVOffset[2] = {0.0f, 0.0f};
const float kNeutralUVScale[2] = {1.0f, 1.0f};

float OpaqueReciprocal(float value)
{
    return std::fabs(value) < kOpaqueEpsilon ? 0.0f : 1.0f / value;
}

uint32_t OpaqueChannel(GFXColor color, int index)
{
    return (color >> (24 - 8 * index)) & 0xFF;
}

void PutFurtherOverride(GFXDevice::InputDatas& inputs, GFXDevice::FurtherOverride slot, const float pair[2])
{
    inputs.furtherOverrides[slot][0] = pair[0];
    inputs.furtherOverrides[slot][1] = pair[1];
}

// One effect map's additional offset, scale and rotation; flags gets, per
// part, whether it differs from neutral.
void PutTexCoordAnimation(GFXDevice::InputDatas::TexCoordAnimation& animation, uint8_t flags[3],
                          const float offset[2], const float scale[2], const float rotation[3])
{
    for (int i = 0; i < 2; ++i)
    {
        animation.offset[i] = offset[i];
        animation.scale[i] = scale[i];
    }
    for (int i = 0; i < 3; ++i)
        animation.rotation[i] = rotation[i];
    flags[0] = offset[0] != 0.0f || offset[1] != 0.0f;
    flags[1] = scale[0] != 1.0f || scale[1] != 1.0f;
    flags[2] = rotation[2] != 0.0f;
}

GFXColor OpaqueColor(const int channels[4])
{
    GFXColor color = 0;
    for (int i = 0; i < 4; ++i)
        color |= static_cast<uint32_t>(channels[i] & 0xFF) << (24 - 8 * i);
    return color;
}

// Draws ahead of the one being made whose lines are asked for early: with
// thousands of objects their instance and matrices are out of the cache,
// and each draw's chain of loads would wait on them one by one.
const uint32_t kOpaquePrefetchAhead = 4;

void PrefetchRecord(const RenderInfo& info)
{
    const char* instance = static_cast<const char*>(info.instance);
    __builtin_prefetch(instance);
    __builtin_prefetch(instance + 64);
    if (info.object)
    {
        const Transform& transform = info.object->GetTransform();
        __builtin_prefetch(&transform.GetGlobalMatrix());
        __builtin_prefetch(&transform.GetInverseGlobalMatrix());
    }
}

} // namespace

// What PrepareSubsetDraw needs; a record without it is skipped, so it
// cannot continue a batching run either.
const GFXVertexBuffer* Renderer::GetDrawableVertices(const RenderInfo& info)
{
    const GFXMeshInstance* instance = static_cast<const GFXMeshInstance*>(info.instance);
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    const GFXMeshSubset* subset = mesh && info.index < mesh->GetSubsetCount() ? mesh->GetSubsetAt(info.index) : nullptr;
    return info.object && info.material && subset ? subset->GetVertexBuffer() : nullptr;
}

float Renderer::ComputeNormalMapFade(float screenSize, float minimum, float fade)
{
    if (screenSize < minimum)
        return 1.0f;
    if (screenSize <= fade)
        return 1.0f - (screenSize - minimum) * OpaqueReciprocal(fade - minimum);
    return 0.0f;
}

// The arithmetic truncates at each step, as the stored colours are bytes.
GFXColor Renderer::ComputeSpecularOverride(GFXColor w, GFXColor materialSpecular, float screenSize, float minimum,
                                           float fade)
{
    if (screenSize > fade)
        return w;
    const float intensity = screenSize < minimum ? 0.0f : (screenSize - minimum) * OpaqueReciprocal(fade - minimum);
    if (intensity >= kOpaqueUnitLimit)
        return w;
    const float g = 1.0f - intensity;
    const uint32_t a = w & 0xFF;
    if (a == 0)
    {
        int alpha = static_cast<int>(g * kOpaqueByteScale);
        alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
        return static_cast<GFXColor>(alpha);
    }
    int c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<int>(OpaqueChannel(materialSpecular, i));
    const float weight = a / kOpaqueByteScale;
    if (weight >= kOpaqueEpsilon)
    {
        const int h = static_cast<int>(weight * kOpaqueByteScale);
        for (int i = 0; i < 4; ++i)
            c[i] = weight > kOpaqueUnitLimit ? static_cast<int>(OpaqueChannel(w, i))
                                              : c[i] + h * (static_cast<int>(OpaqueChannel(w, i)) - c[i]) / 255;
    }
    if (g >= kOpaqueEpsilon)
    {
        const int darkening = static_cast<int>(g * kOpaqueByteScale);
        for (int i = 0; i < 4; ++i)
            c[i] = g > kOpaqueUnitLimit ? 0 : c[i] - c[i] * darkening / 255;
    }
    c[3] = 0xFF;
    return OpaqueColor(c);
}

bool Renderer::EndsBatchRun(const RenderInfo& info, const RenderInfo* next, bool projected)
{
    const uint8_t joinFlags = RenderInfo::kFlagInstanceColors;
    return projected || !next || !(info.flags & RenderInfo::kFlagBatchable) ||
           !(next->flags & RenderInfo::kFlagBatchable) || next->material != info.material ||
           next->vertexFormat != info.vertexFormat || ((next->flags ^ info.flags) & joinFlags);
}

bool Renderer::HasPerInstanceVertexCopies() const
{
    return m_device && m_device->GetCapabilities().perInstanceVertexCopies;
}

GFXVertexBuffer* Renderer::GetSubsetVertices(GFXMeshInstance* instance, uint32_t index) const
{
    return RendererSubsetVertices(instance, index, HasPerInstanceVertexCopies());
}

// The instance's buffer of a stream (the callers have checked that its
// state bit lists such buffers); with per-instance copies the copy that
// holds it. A buffer with fewer vertices than the subset (the shape was
// given another mesh since) would be read past its end: it is left out of
// the draw.
GFXVertexBuffer* Renderer::GetInstanceStream(GFXMeshInstance* instance, uint32_t index, GFXVertexBuffer* own) const
{
    if (!own)
        return nullptr;
    if (HasPerInstanceVertexCopies())
        return instance->GetSubsetDrawVertexBuffer(index);
    const GFXVertexBuffer* vertices = GetSubsetVertices(instance, index);
    return vertices && own->vertexCount >= vertices->vertexCount ? own : nullptr;
}

void Renderer::ClearDrawLightsAndProjectors()
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // Unrolled: every draw clears the lists, mostly holding a light or none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (GFXDevice::LightArray& list : inputs.lights)
        list.RemoveAll(false);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 3
#endif
    for (GFXDevice::LightArray& list : inputs.passLights)
        list.RemoveAll(false);
    inputs.projectors.RemoveAll(false);
    inputs.projectorPass = 0;
}

void Renderer::ApplyDrawFog(const DrawFog& fog)
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    inputs.fogEnabled = fog.fog ? 1 : 0;
    inputs.heightFog = fog.heightFog ? 1 : 0;
    inputs.distanceFog = fog.distanceFog ? 1 : 0;
    inputs.combinedFog = fog.combined ? 1 : 0;
}

void Renderer::IssueOcclusionQueries(Object* camera)
{
    const bool display = m_occlusionManager->IsDisplayingVolumes();
    m_device->SetColorWrite(display);
    m_device->SetDepthTest(true, display);
    if (m_scene)
        m_occlusionManager->SetMaximumObjectSize(m_scene->GetRenderSettings().potentiallyOccludedObjectMaxSize);
    m_occlusionManager->IssueQueries(camera);
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, true);
}

// The batch's buffers in place of the record's, drawn with the identity.
void Renderer::UseBatchBuffers(SubsetDraw& draw)
{
    m_device->SetModelMatrix(Matrix44(), nullptr);
    draw.vertices = m_currentBatchVertexBuffer;
    draw.indices = m_currentBatchIndexBuffer;
    if (draw.colors)
        draw.colors = m_currentBatchVertexBuffer;
    draw.tangents = nullptr;
    draw.lightmapCoordinates = nullptr;
    draw.batched = true;
}

// Step 8 of a record: join the run's batch, or draw (the batch, the record
// or both). A subset the batch refuses (a mirroring matrix) is drawn alone
// after what the batch holds, so that it does not vanish.
void Renderer::BatchOrDraw(Object* camera, const RenderInfo& info, const RenderInfo* next, SubsetDraw& draw,
                           bool projected, float opacity)
{
    const bool runEnds = EndsBatchRun(info, next, projected);
    if (!m_useAutomaticRuntimeBatching || (runEnds && !IsBatchOpen()))
    {
        DrawSubset(info, draw, opacity);
        return;
    }
    // The subset's UV override goes into the batch's coordinates.
    const BatchAppend result =
        AppendToBatchChecked(draw.vertices, draw.indices, draw.colors,
                             draw.overrides ? draw.overrides->effectMap0UVOffset : kNeutralUVOffset,
                             draw.overrides ? draw.overrides->effectMap0UVScale : kNeutralUVScale);
    if (result == kBatchMore && !runEnds)
        return;
    if (result != kBatchRefused)
    {
        UseBatchBuffers(draw);
        DrawSubset(info, draw, opacity);
        ResetBatch();
        return;
    }
    if (IsBatchOpen())
    {
        SubsetDraw batch = draw;
        UseBatchBuffers(batch);
        DrawSubset(info, batch, opacity);
        ResetBatch();
        SetModelMatrix(camera, draw.object, draw.instance);
    }
    DrawSubset(info, draw, opacity);
}

void Renderer::DrawSubset(const RenderInfo& info, const SubsetDraw& draw, float opacity, bool withOutline)
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    static const SceneRenderSettings kDefaults;
    const SceneRenderSettings& settings = m_scene ? m_scene->GetRenderSettings() : kDefaults;
    const float size = info.screenSize;
    m_drawNormalMapFade = draw.tangents ? ComputeNormalMapFade(size, settings.normalMappingMinScreenSize,
                                                               settings.normalMappingFadeScreenSize)
                                        : 0.0f;
    // The specular fade is handed over as the specular override.
    PutMaterialOverrides(draw);
    inputs.specularOverride =
        ComputeSpecularOverride(inputs.specularOverride, info.material->GetColor(GFXMaterial::kColorSpecular), size,
                                settings.specularLightingMinScreenSize, settings.specularLightingFadeScreenSize);
    inputs.perPixelLighting =
        size > settings.perPixelLightingMinScreenSize && m_device->GetCapabilities().fragmentPrograms ? 1 : 0;
    inputs.primitiveType = draw.subset->GetPrimitiveType();
    m_device->SetMaterial(info.material);
    m_device->SetVertexBuffer(draw.vertices);
    m_device->SetIndexBuffer(draw.indices);
    ReplaceReference(inputs.colorVertexBuffer, draw.colors);
    ReplaceReference(inputs.tangentVertexBuffer, draw.tangents);
    ReplaceReference(inputs.lightmapVertexBuffer, draw.lightmapCoordinates);
    ReplaceReference(inputs.lightmapTexture, draw.lightmap);
    const float value = info.material->GetExtraByte0();
    DrawMesh(false, false, false, opacity, value, kOpaqueLineWidth);
    if (!withOutline || !(info.material->GetFlags() & kMaterialFlagOutline) || !m_materials[kMaterialOutline])
        return;
    m_device->SetMaterial(m_materials[kMaterialOutline]);
    m_device->ResetMaterialOverrides();
    DrawMesh(true, true, false, opacity, value - 1.0f, kOpaqueOutlineWidth);
}

void Renderer::PutMaterialOverrides(const SubsetDraw& draw)
{
    m_device->ResetMaterialOverrides();
    if (draw.overrides)
        PutInstanceOverrides(*draw.overrides, draw.batched);
}

void Renderer::PutInstanceOverrides(const GFXMeshInstance::OverriddenParams& o, bool batched)
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    inputs.emissiveOverride = o.emissive;
    inputs.ambientOverride = o.ambient;
    inputs.diffuseOverride = o.diffuse;
    inputs.specularOverride = o.specular;
    inputs.fresnelOverride = o.fresnel;
    inputs.fresnelFactor = o.fresnelFactor;
    inputs.shininessValue = o.shininess[0] / kOpaqueByteScale;
    inputs.shininessFactor = o.shininess[1] / kOpaqueByteScale;
    PutFurtherOverride(inputs, GFXDevice::kFurtherEffectIntensity, o.effectIntensity);
    PutFurtherOverride(inputs, GFXDevice::kFurtherOpacity, o.opacity);
    PutFurtherOverride(inputs, GFXDevice::kFurtherOpacityThreshold, o.opacityThreshold);
    for (uint32_t slot = 0; slot < GFXMeshInstance::kSlotCount; ++slot)
    {
        ReplaceReference(inputs.mapOverrides[slot], static_cast<RefCounter*>(o.maps[slot]));
        inputs.mapOverrideKinds[slot] = o.maps[slot] ? o.mapKinds[slot] : uint8_t(GFXDevice::kMapOverrideNone);
    }
    // A batch's coordinates already carry effect map 0's offset and scale.
    PutTexCoordAnimation(inputs.texCoordAnimation[0], inputs.texCoordAnimationFlags,
                         batched ? kNeutralUVOffset : o.effectMap0UVOffset,
                         batched ? kNeutralUVScale : o.effectMap0UVScale, o.effectMap0UVRotation);
    PutTexCoordAnimation(inputs.texCoordAnimation[1], inputs.texCoordAnimationFlags + 3, o.effectMap1UVOffset,
                         o.effectMap1UVScale, o.effectMap1UVRotation);
}

void Renderer::DrawMesh(bool outline, bool firstFlag, bool secondFlag, float opacity, float materialValue,
                        float lineWidth)
{
    if (m_device)
        m_device->DrawLitGeometry(outline, firstFlag, secondFlag, opacity, materialValue, lineWidth);
}

void Renderer::EndOpaquePass()
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    ClearDrawLightsAndProjectors();
    m_device->ResetMaterialOverrides();
    // The device's default: per-pixel wherever it can light per pixel.
    inputs.perPixelLighting = m_device->GetCapabilities().fragmentPrograms ? 1 : 0;
    m_device->SetVertexBuffer(nullptr);
    m_device->SetIndexBuffer(nullptr);
    m_device->SetMaterial(nullptr);
    ReplaceReference(inputs.colorVertexBuffer, nullptr);
    ReplaceReference(inputs.tangentVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapTexture, nullptr);
}

bool Renderer::RenderOpaque(Object* camera, bool mainView)
{
    if (!m_device)
        return true;
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, true);
    const RenderInfoArray& list = m_drawLists[kListOpaque];
    bool queried = false;
    const float now = GFXRenderable::GetCurrentTime();
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        const RenderInfo& info = list[i];
        if (i + kOpaquePrefetchAhead < list.GetCount())
            PrefetchRecord(list[i + kOpaquePrefetchAhead]);
        SubsetDraw draw;
        if (!PrepareSubsetDraw(info, draw))
            continue;
        // The occluders are in the depth buffer once the first other record comes.
        if (mainView && !queried && !(draw.instance->GetMeshOptions() & GFXMeshInstance::kMeshOptionDynamicOccluder))
        {
            IssueOcclusionQueries(camera);
            queried = true;
        }
        draw.instance->MarkRendered(now);
        SetModelMatrix(camera, draw.object, draw.instance);
        // An unskinned mesh finds the device's joint list as it would leave it: empty.
        if (draw.mesh->IsSkinned() || m_device->GetInputDatas().jointMatrices.GetCount())
            SetupSkinning(draw.mesh, draw.instance, draw.subset);
        const bool projected = SetupDrawLightsAndProjectors(info, draw);
        SetupDrawFog(info, draw);
        const float opacity = draw.instance->GetOpacity() / kOpaqueByteScale;
        // A record that cannot join a run, with no batch open, is simply
        // drawn; only a batchable run looks at the next record.
        const bool joins = (info.flags & RenderInfo::kFlagBatchable) && !projected;
        if (!joins && !IsBatchOpen())
        {
            DrawSubset(info, draw, opacity);
            continue;
        }
        const RenderInfo* next =
            joins && i + 1 < list.GetCount() && GetDrawableVertices(list[i + 1]) ? &list[i + 1] : nullptr;
        BatchOrDraw(camera, info, next, draw, projected, opacity);
    }
    // Every run ends at a drawn record; nothing stays open into the next pass.
    ResetBatch();
    if (mainView && !queried)
        IssueOcclusionQueries(camera);
    EndOpaquePass();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
