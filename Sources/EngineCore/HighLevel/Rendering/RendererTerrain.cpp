// The Renderer's terrain pass: the chunks the terrain's last update chose,
// in its order, with the renderer's terrain material, each chunk's
// textures, the lights and projectors touching its box and the index
// buffer of its level of detail.
#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// Draws the active chunks of the terrain's chunk tree with one shared material, which is rewritten
// for each chunk along with the device's input record. RenderTerrain prepares the material once,
// then for each chunk that passes its tests sets matrix, fog, lights, projectors and maps before
// drawing the subsets of the chunk's mesh. What one chunk leaves in the material or the inputs is
// still there for the next, so per-chunk values are written or cleared each time. EndTerrain then
// brings the device back to a neutral world state through ResetWorldDrawState, which the
// vegetation pass calls as well.
const float kTerrainEpsilon = 1e-6f;
// Terrain flags: the texture transform is reset after each chunk; chunks
// take the scene's dynamic lights.
const uint32_t kTerrainFlagResetTextureTransform = 0x2;
const uint32_t kTerrainFlagDynamicLights = 0x10;
// The terrain material's flags the pass sets.
const uint32_t kTerrainMaterialFlags = GFXMaterial::kFlagVertexColors | GFXMaterial::kFlagBit23;
const uint8_t kTerrainVertexColorMode = 2;
// trunc(0.5 x 255): the material's half-way factor byte.
const uint8_t kTerrainFactorByte = 127;
const uint8_t kTerrainUVModeScaled = 15;
const uint32_t kTerrainMaterialFlagsNeedTangents =
    GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapTextureClip;

// Any link from node to mesh may be missing; the result is then null and the caller skips the
// chunk.
GFXMesh* TerrainNodeMesh(const TerrainChunkTree::Node& node)
{
    auto* shape =
        node.object ? static_cast<ObjectShapeAttributes*>(node.object->GetAttributes(Object::kTypeShape)) : nullptr;
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance ? instance->GetMesh() : nullptr;
}

void TerrainSetupMaterial(GFXMaterial* material, const Terrain& terrain)
{
    // The bits are added to those the material already has, so its normal map flags survive and
    // can ask for tangents in the draw loop.
    material->SetFlags(material->GetFlags() | kTerrainMaterialFlags);
    material->SetFlagBit16Mode(kTerrainVertexColorMode);
    for (uint8_t slot = 0; slot < GFXMaterial::kColorSlotCount; ++slot)
        material->SetColor(static_cast<GFXMaterial::ColorSlot>(slot), terrain.GetMaterialColor(slot));
    material->SetShininess(kTerrainFactorByte);
    material->SetShadingMode(1);
    material->SetEffectCombineMode0(1);
}

// The chunk's textures into the material; a u scale other than 1 goes into
// its effect map parameters (and the device's texture transform when the
// third texture blends them).
void TerrainSetupChunkMaps(GFXDevice* device, GFXMaterial* material, const TerrainChunkTree::ActiveNode& active,
                           uint32_t terrainFlags)
{
    // Both textures are set before the parameters are requested, so they are in place even when
    // the function returns early.
    material->SetEffectMap0Texture(active.textures[0]);
    material->SetEffectMap1Texture(active.textures[1]);
    if (!material->CreateEffectMap0Params())
        return;
    GFXMaterial::EffectMapParams* params = material->GetEffectMap0Params();
    // The material is shared by the chunks, so both branches write uvMode; otherwise a chunk at
    // scale 1 would inherit the mode of the one before it. A u scale of 0.25 differs from 1 by
    // 0.75 and selects mode 15, a scale of exactly 1 selects mode 0.
    if (std::fabs(active.textureScale[0] - 1.0f) >= kTerrainEpsilon)
    {
        params->uvMode = kTerrainUVModeScaled;
        params->waveFlags = 0;
        params->uOffsetWave.base = active.textureOffset[0];
        params->vOffsetWave.base = active.textureOffset[1];
        params->uScaleWave.base = active.textureScale[0];
        params->vScaleWave.base = active.textureScale[1];
        if (!(terrainFlags & kTerrainFlagResetTextureTransform) && active.textures[2])
            device->SetTextureTransform(active.textureOffset[0], active.textureOffset[1], active.textureScale[0],
                                          active.textureScale[1]);
    }
    else
        params->uvMode = 0;
}

} // namespace

// Returns true on every path, also when something needed is absent, so the result does not tell
// whether anything was drawn.
bool Renderer::RenderTerrain(Object* cameraObject, bool)
{
    Terrain* terrain = m_scene ? m_scene->GetTerrain() : nullptr;
    GFXMaterial* material = m_materials[kMaterialTerrain];
    auto* camera =
        cameraObject ? static_cast<ObjectCameraAttributes*>(cameraObject->GetAttributes(Object::kTypeCamera)) : nullptr;
    if (!terrain || !m_device || !material || !camera)
        return true;
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, true);
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    TerrainSetupMaterial(material, *terrain);
    // Per-pixel lighting is the terrain's choice for the main view; the
    // terrain keeps no such switch yet, so it stays off in every view.
    material->SetFlags(material->GetFlags() & ~GFXMaterial::kFlagPerPixelLighting);
    m_device->SetMaterial(material);
    // The camera stays the same for the whole pass, so its sector is looked up once and compared
    // with each chunk.
    const int32_t cameraSector = FindCameraSector(cameraObject);
    const uint32_t flags = terrain->GetFlags();
    const TerrainChunkTree& tree = terrain->GetChunkTree();
    ObjectCameraAttributes::OcclusionData& occlusion = camera->GetOcclusionData();
    for (uint32_t i = 0; i < tree.GetActiveNodeCount(); ++i)
    {
        const TerrainChunkTree::ActiveNode& active = tree.GetActiveNodeAt(i);
        // A record whose node is gone from the tree is skipped, not read.
        if (active.nodeIndex >= tree.GetNodeCount())
            continue;
        const TerrainChunkTree::Node& node = tree.GetNodeAt(active.nodeIndex);
        GFXMesh* mesh = TerrainNodeMesh(node);
        // The object is tested first because the sector and visibility tests are handed it
        // directly. TerrainNodeMesh copes with a null object, which is why it can run before this
        // line.
        if (!node.object || !PassesSectorTest(node.object, cameraSector) || !IsObjectVisible(node.object) || !mesh)
            continue;
        const Box& box = node.object->GetBoundingBox();
        // Measured once per chunk, so all subsets of its mesh choose their level of detail from
        // the same size.
        const float screenSize = camera->ComputeScreenSize(box);
        // The data is held by reference, so the mark stays with the camera after the pass. It is
        // set only once a chunk has passed the tests above, and not while the pending flag is up.
        if (!occlusion.flags[RendererOcclusionManager::kOcclusionPending])
            occlusion.flags[RendererOcclusionManager::kOcclusionActive] = 1;
        Vector3 position;
        // Only the object's global position enters the model matrix; scale is fixed at 1 and the
        // object's own rotation is not read. The inverse is built from the same parts instead of
        // by inverting the matrix.
        node.object->GetTransform().GetGlobalTranslation(position);
        Matrix44 model, inverse;
        Matrix44::CreateTransfo(model, position, Quaternion(), Vector3(1.0f, 1.0f, 1.0f), Vector3());
        Matrix44::CreateTransfoInv(inverse, position, Quaternion(), Vector3(1.0f, 1.0f, 1.0f), Vector3());
        m_device->SetModelMatrix(model, &inverse);
        ApplyDrawFog(ComputeDrawFog(true, m_environment, box.min.y));
        // Has to come before the selections: on a terrain without the dynamic lights flag nothing
        // else would remove the lights of an earlier draw.
        ClearDrawLightsAndProjectors();
        if (flags & kTerrainFlagDynamicLights)
            SelectLightsForBox(box.min, box.max);
        inputs.projectorPass = SelectProjectorsForBox(box.min, box.max) ? 1 : 0;
        TerrainSetupChunkMaps(m_device, material, active, flags);
        // Set again for each chunk, after its maps are written, so that the device is given the
        // material with this chunk's textures and parameters.
        m_device->SetMaterial(material);
        for (uint32_t k = 0; k < mesh->GetSubsetCount(); ++k)
        {
            GFXMeshSubset* subset = mesh->GetSubsetAt(k);
            if (!subset || !subset->GetVertexBuffer())
                continue;
            // Tangents are computed on first need and read back from the subset below, so a subset
            // that already has them skips this work.
            if ((material->GetFlags() & kTerrainMaterialFlagsNeedTangents) && !subset->GetTangentBuffer())
                subset->ComputeVertexTangents();
            inputs.primitiveType = subset->GetPrimitiveType();
            m_device->SetVertexBuffer(subset->GetVertexBuffer());
            m_device->SetIndexBuffer(subset->GetIndexBufferForLOD(screenSize));
            // Terrain is not skinned; joint matrices left by an earlier skinned mesh must not
            // reach this draw.
            inputs.jointMatrices.RemoveAll(false);
            ReplaceReference(inputs.tangentVertexBuffer, subset->GetTangentBuffer());
            // Texture and vertex stream both depend on the third texture, so they are set or
            // cleared together. The stream is the subset's own vertex buffer.
            ReplaceReference(inputs.lightmapVertexBuffer, active.textures[2] ? subset->GetVertexBuffer() : nullptr);
            ReplaceReference(inputs.lightmapTexture, active.textures[2]);
            DrawMesh(false, false, false, 1.0f, 0.0f, 1.0f);
        }
        if (flags & kTerrainFlagResetTextureTransform)
            m_device->SetTextureTransform(0.0f, 0.0f, 1.0f, 1.0f);
    }
    // The material belongs to the renderer and outlives the pass, so the last chunk's textures are
    // taken out of it; the input references below are dropped for the same reason.
    material->SetEffectMap0Texture(nullptr);
    material->SetEffectMap1Texture(nullptr);
    ReplaceReference(inputs.tangentVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapTexture, nullptr);
    return true;
}

bool Renderer::EndTerrain()
{
    if (m_device)
        ResetWorldDrawState();
    return true;
}

// The device must not be null here; both EndTerrain and the vegetation pass check it first.
void Renderer::ResetWorldDrawState()
{
    m_device->SetModelMatrix(Matrix44(), nullptr);
    m_device->SetColorWrite(true);
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // The two fog switches exclude each other: exactly one of them is 1 after this, depending on
    // the environment's heightFog.
    inputs.fogEnabled = m_environment.heightFog ? 0 : 1;
    inputs.heightFog = m_environment.heightFog ? 1 : 0;
}

} // namespace EngineCore
} // namespace Orrery
