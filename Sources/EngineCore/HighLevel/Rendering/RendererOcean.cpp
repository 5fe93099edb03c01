// The Renderer's ocean step: the scene's ocean grid drawn after the far
// side's trails and particles, through the device's ocean pass, with the
// reflector's two maps, the scrolling normal and foam maps and, where the
// device has depth textures, the frame's depth (and colour) copies.
#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Orrery {
namespace EngineCore {

namespace {

const float kOceanEpsilon = 1e-6f;
const GFXColor kOceanBlack = 0x000000FF;
const GFXColor kOceanGrey = 0x808080FF;
const uint8_t kOceanAlphaTestBits = 3;

// A missing map gives a null texture, which leaves that slot of the ocean pass empty.
GFXTexture* OceanMapTexture(GFXRenderMap* map) { return map ? map->GetColorTexture() : nullptr; }

} // namespace

// True when the device has depth textures and the ocean needs the frame's depth, either to
// attenuate by depth or to refract the frame itself. RenderOcean takes its copies on this answer.
bool Renderer::OceanReadsFrameDepth() const
{
    if (!m_device || !m_scene || !m_scene->HasOcean() || !m_device->GetCapabilities().depthTextures)
        return false;
    const SceneOcean& ocean = m_scene->GetOcean();
    return ocean.depthAttenuationFactor > kOceanEpsilon || (ocean.flags & SceneOcean::kFlagFramebufferRefraction) != 0;
}

int Renderer::RenderOcean(Object* cameraObject, bool)
{
    // The ocean is left out of the reflection and refraction passes, whose maps it samples itself.
    // The result is 1 whether or not anything is drawn.
    if (m_reflectionPass || m_refractionPass || !m_device || !m_scene || !m_scene->HasOcean())
        return 1;
    const SceneOcean& ocean = m_scene->GetOcean();
    GFXMeshInstance* instance = ocean.meshInstance;
    GFXMesh* mesh = instance->GetMesh();
    GFXMaterial* material = m_materials[kMaterialOcean];
    if (!mesh || !material)
        return 1;
    // Value-initialised, so textures that are not found below stay null and refractionFromFrame
    // stays false.
    GFXDevice::OceanPass pass{};
    // The copies come first: the depth copy is a pass of its own, which
    // leaves the device without material or buffers.
    GFXRenderTarget* target = m_device->GetCurrentRenderTarget();
    if (target && OceanReadsFrameDepth())
    {
        pass.depthCopy = target->GetDepthCopy(false);
        // The colour copy is taken only with a depth copy in hand. If either is missing,
        // refractionFromFrame stays false and the reflector's map is used further down.
        if (pass.depthCopy && (ocean.flags & SceneOcean::kFlagFramebufferRefraction))
        {
            if (GFXTexture* frame = target->GetColorCopy(true))
            {
                pass.refraction = frame;
                pass.refractionFromFrame = true;
            }
        }
    }
    const float t = m_device->GetPresentTime();
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, true);

    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // This option gates only fogEnabled; the height and distance flags are written regardless.
    // Combined fog needs both kinds: with height fog alone it is 0 even if the environment asks
    // for it.
    const bool takesFog = (ocean.flags & SceneOcean::kFlagRendererOption) != 0;
    inputs.fogEnabled = takesFog && (m_environment.heightFog || m_environment.distanceFog) ? 1 : 0;
    inputs.heightFog = m_environment.heightFog ? 1 : 0;
    inputs.distanceFog = m_environment.distanceFog ? 1 : 0;
    inputs.combinedFog = m_environment.combinedFog && m_environment.heightFog && m_environment.distanceFog ? 1 : 0;

    // The grid is only moved, so the inverse is the negated translation: a centre of (100, 0, 50)
    // gives (-100, 0, -50). Both matrices rely on Matrix44 starting out as the identity.
    Matrix44 model, inverse;
    model.m[12] = ocean.center.x, model.m[13] = ocean.center.y, model.m[14] = ocean.center.z;
    inverse.m[12] = -ocean.center.x, inverse.m[13] = -ocean.center.y, inverse.m[14] = -ocean.center.z;
    m_device->SetModelMatrix(model, &inverse);

    // Offsets follow from the present time rather than adding up per frame, so they do not depend
    // on the frame rate: speed 0.05 after 10 seconds gives 0.5.
    pass.normalMapOffset[0] = t * ocean.normalMapScrollingSpeed.x;
    pass.normalMapOffset[1] = t * ocean.normalMapScrollingSpeed.y;
    pass.foamMapOffset[0] = t * ocean.foamMapScrollingSpeed.x;
    pass.foamMapOffset[1] = t * ocean.foamMapScrollingSpeed.y;
    // Lights and projectors set for an earlier draw must not carry over to the ocean.
    ClearDrawLightsAndProjectors();

    // The material belongs to the renderer and is set up anew on each call, so colours changed
    // elsewhere do not last. Its flags are added to those present, and the device gets it only
    // after the last change.
    material->SetShadingMode(0);
    material->SetColor(GFXMaterial::kColorEmissive, kOceanBlack);
    material->SetColor(GFXMaterial::kColorAmbient, kOceanBlack);
    material->SetColor(GFXMaterial::kColorDiffuse, kOceanGrey);
    material->SetColor(GFXMaterial::kColorSpecular, kOceanGrey);
    material->SetFlags(material->GetFlags() | GFXMaterial::kFlagDepthWrite | GFXMaterial::kFlagVertexColors);
    material->SetFlagBit16Mode(1);
    material->SetTextureAlphaMode(kOceanAlphaTestBits);
    // Needs both the ocean's fog option and a scene fog density above the epsilon.
    material->SetFlagBit10(takesFog && m_scene->GetRenderSettings().fogDensity > kOceanEpsilon);
    m_device->SetMaterial(material);

    // The reflector is optional; without one there is no reflection, and refraction can come only
    // from the frame copy.
    auto* reflector = ocean.reflector ? static_cast<ObjectReflectorAttributes*>(
                                            ocean.reflector->GetAttributes(Object::kTypeReflector))
                                      : nullptr;
    pass.reflection = reflector ? OceanMapTexture(reflector->GetReflectionRenderMap()) : nullptr;
    // A frame copy obtained above takes precedence over the reflector's refraction map.
    if (!pass.refractionFromFrame)
        pass.refraction = reflector ? OceanMapTexture(reflector->GetRefractionRenderMap()) : nullptr;

    auto* camera = cameraObject ? static_cast<ObjectCameraAttributes*>(cameraObject->GetAttributes(Object::kTypeCamera))
                                : nullptr;
    pass.depthAttenuation = ocean.depthAttenuationFactor;
    // Without a camera both distances are 0.
    pass.nearDistance = camera ? camera->GetNearDistance() : 0.0f;
    pass.farDistance = camera ? camera->GetFarDistance() : 0.0f;
    pass.underwaterFogColor = ocean.underwaterFogColor;
    pass.underwaterFogDensity = ocean.underwaterFogDensity;
    pass.surfaceColor = ocean.surfaceColor;
    pass.normalMap = ocean.normalMap;
    pass.normalMapTiling = ocean.normalMapTiling;
    pass.foamMap = ocean.foamMap;
    pass.foamMapTiling = ocean.foamMapTiling;
    pass.wavesAmplitude = ocean.wavesAmplitude;
    pass.reflectionNoiseScale = ocean.reflectionNoiseScale;
    pass.refractionNoiseScale = ocean.refractionNoiseScale;
    pass.fresnelPower = ocean.fresnelPower;
    pass.fresnelBias = ocean.fresnelBias;
    pass.surfaceColorMaxDistance = ocean.surfaceColorMaxDistance;

    // One pass description serves all subsets; only the skinning, buffers and primitive type
    // change between draws.
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
    {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        // A subset without vertices is skipped, and the rest of the grid is still drawn.
        if (!subset || !subset->GetVertexBuffer())
            continue;
        SetupSkinning(mesh, instance, subset);
        inputs.primitiveType = subset->GetPrimitiveType();
        m_device->SetVertexBuffer(subset->GetVertexBuffer());
        m_device->SetIndexBuffer(subset->GetIndexBufferForLOD(1.0f));
        // The second stream: without programs the grid's own colours (the
        // underwater colour, its alpha the fresnel term) shade the surface.
        ReplaceReference(inputs.colorVertexBuffer, subset->GetVertexBuffer());
        // Nulls release the streams an earlier draw may have left in the shared input data, so the
        // ocean is not drawn with another mesh's tangents or lightmap coordinates.
        ReplaceReference(inputs.tangentVertexBuffer, nullptr);
        ReplaceReference(inputs.lightmapVertexBuffer, nullptr);
        m_device->DrawOceanPass(pass);
    }
    // Marked once per call, after the loop, even if every subset was skipped.
    instance->MarkRendered();
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
