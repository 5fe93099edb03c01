// The Renderer's vegetation pass: the terrain's vegetation layers after the
// transparent objects, model layers one instance at a time at the level of
// detail its screen size selects, sprite layers as one device batch each.
#include "Renderer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// Draws the terrain's vegetation layers that are visible and allowed in the current kind of pass.
// RenderTerrainVegetation resets the world state, filters the layers and hands each to the
// function for its kind. Model layers walk subsets on the outside and anchors on the inside, so
// material and vertex buffer are set once per subset, while matrix, lights and index buffer change
// per anchor. Sprite layers pass their anchor array to the device in a single call. Both kinds
// leave out the anchors before the layer's first drawn one.
const float kVegetationEpsilon = 1e-6f;
// Layer flags: drawn in reflection passes of the first and second kind.
const uint8_t kVegetationFlagReflected = 0x4;
const uint8_t kVegetationFlagRefracted = 0x8;
const uint32_t kVegetationMaterialLit = 0x1000;
const uint32_t kVegetationMaterialFlagsNeedTangents =
    GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapTextureClip;
const int32_t kVegetationBeginSucceeded = 1;

// RenderVegetationSprites casts the anchor array to the device's type, which relies on this. Only
// the sizes are compared, so a change to the order or types of the fields in one struct must be
// mirrored in the other.
static_assert(sizeof(GFXEntityAnchor) == sizeof(GFXDevice::VegetationInstance),
              "the device reads the terrain's anchors as they are stored");

} // namespace

Sphere Renderer::ComputeVegetationSphere(const Sphere& meshSphere, const Matrix44& instance)
{
    // A matrix without a usable w places the sphere at the mesh's centre.
    const float w = instance.m[15];
    // The translation is divided by w: with w = 2, an x of 10 becomes 5. A w within 1e-6 of zero
    // gives a factor of 0 and avoids the division.
    const float scale = std::fabs(w) < kVegetationEpsilon ? 0.0f : 1.0f / w;
    const Vector3 translation(instance.m[12], instance.m[13], instance.m[14]);
    Vector3 reach;
    // The radius is sent through the matrix as a direction along z, so translation does not affect
    // it and its length picks up the scale of that axis: radius 2 under a scale of 3 gives 6.
    Matrix44::TransformDirection(reach, instance, Vector3(0.0f, 0.0f, meshSphere.radius));
    return Sphere(meshSphere.center + translation * scale, reach.Length());
}

// The caller must have checked the device and the camera object, since both are used here without
// a test. The camera attributes, the model and its mesh may be missing; the layer is then not
// drawn.
void Renderer::RenderVegetationModels(Object* cameraObject, const TerrainVegetationLayer& layer)
{
    Object* templateObject = layer.GetModel() ? layer.GetModel()->GetDefaultObject() : nullptr;
    auto* shape = templateObject
                      ? static_cast<ObjectShapeAttributes*>(templateObject->GetAttributes(Object::kTypeShape))
                      : nullptr;
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    auto* camera = static_cast<ObjectCameraAttributes*>(cameraObject->GetAttributes(Object::kTypeCamera));
    if (!mesh || !camera)
        return;
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    m_device->SetDepthTest(true, true);
    const TerrainVegetationLayer::AnchorList& anchors = layer.GetAnchors();
    // Anchors below this index are not drawn. With 5 anchors and a first index of 2 the loop below
    // visits 4, 3 and 2. It compares before it decrements, so the unsigned counter cannot wrap,
    // and a first index at or past the count draws nothing.
    const uint32_t first = layer.GetFirstDrawnAnchor();
    for (uint32_t k = 0; k < mesh->GetSubsetCount(); ++k)
    {
        GFXMeshSubset* subset = mesh->GetSubsetAt(k);
        if (!subset || !subset->GetVertexBuffer())
            continue;
        // A subset without its own material takes the renderer's substitute, and is skipped when
        // that is absent too.
        GFXMaterial* material = instance->GetSubsetMaterial(k);
        if (!material)
            material = m_materials[kMaterialSubstitute];
        if (!material)
            continue;
        // Done once per subset, as every anchor draws the same mesh instance of the template
        // object.
        SetupSkinning(mesh, instance, subset);
        if ((material->GetFlags() & kVegetationMaterialFlagsNeedTangents) && !subset->GetTangentBuffer())
            subset->ComputeVertexTangents();
        m_device->SetMaterial(material);
        m_device->SetVertexBuffer(subset->GetVertexBuffer());
        inputs.primitiveType = subset->GetPrimitiveType();
        ReplaceReference(inputs.colorVertexBuffer, nullptr);
        ReplaceReference(inputs.tangentVertexBuffer, nullptr);
        ReplaceReference(inputs.lightmapVertexBuffer, nullptr);
        // Last to first: the list is farthest first, so the nearest are
        // drawn first and hide what stands behind them.
        for (uint32_t i = anchors.GetCount(); i-- > first;)
        {
            const Matrix44& matrix = anchors[i].matrix;
            const Sphere sphere = ComputeVegetationSphere(mesh->GetSphere(), matrix);
            const float screenSize = camera->ComputeScreenSize(sphere);
            m_device->SetModelMatrix(matrix, nullptr);
            // Materials without the lit flag select no lights below, so those of the previous
            // anchor have to be cleared here.
            ClearDrawLightsAndProjectors();
            const Vector3 extent(0.0f, 0.0f, sphere.radius);
            if (material->GetFlags() & kVegetationMaterialLit)
                SelectLightsForBox(sphere.center - extent, sphere.center + extent);
            inputs.projectorPass = SelectProjectorsForBox(sphere.center - extent, sphere.center + extent) ? 1 : 0;
            // Each anchor has its own screen size, so the index buffer is chosen per anchor while
            // the vertex buffer stays bound.
            m_device->SetIndexBuffer(subset->GetIndexBufferForLOD(screenSize));
            DrawMesh(false, false, false, instance->GetOpacity() / 255.0f, 0.0f, 1.0f);
        }
    }
}

void Renderer::RenderVegetationSprites(const TerrainVegetationLayer& layer)
{
    m_device->SetDepthTest(true, true);
    // A model layer drawn before this one leaves its last anchor's matrix on the device, which
    // would otherwise carry over to the sprites.
    m_device->SetModelMatrix(Matrix44(), nullptr);
    const TerrainVegetationLayer::AnchorList& anchors = layer.GetAnchors();
    const uint32_t first = layer.GetFirstDrawnAnchor();
    // The range test comes first: it keeps the index below within the list, and an empty range
    // never begins a batch. When beginning fails, EndVegetation is not called either.
    if (first >= anchors.GetCount() || m_device->BeginVegetation() != kVegetationBeginSucceeded)
        return;
    // The device reads the anchors in place from the first drawn one on: with 100 anchors and a
    // first index of 30 it gets 70.
    m_device->DrawVegetationBillboards(reinterpret_cast<const GFXDevice::VegetationInstance*>(&anchors[first]),
                                       anchors.GetCount() - first, layer.GetTexture(), layer.parameter1,
                                       layer.swayAmplitude, layer.swaySpeed, layer.textureFilteringMode);
    m_device->EndVegetation();
}

bool Renderer::RenderTerrainVegetation(Object* camera)
{
    if (!m_device)
        return true;
    // Comes before the terrain test, so the state is reset even when there is no vegetation to
    // draw.
    ResetWorldDrawState();
    Terrain* terrain = m_scene ? m_scene->GetTerrain() : nullptr;
    if (!terrain || terrain->GetVegetationLayerCount() == 0 || !camera)
        return true;
    // The scene needs no test of its own here, since the terrain was reached through it.
    m_device->GetInputDatas().sceneAmbient = m_scene->GetRenderSettings().ambientColor;
    for (uint32_t i = 0; i < terrain->GetVegetationLayerCount(); ++i)
    {
        const TerrainVegetationLayer& layer = terrain->GetVegetationLayerAt(i);
        // The two layer flags count only in their own pass; the main view draws a visible layer
        // whatever they say. A layer with 0x4 alone is drawn in a reflection pass and left out of
        // a refraction pass.
        if (!layer.IsVisible() || (m_reflectionPass && !(layer.flags & kVegetationFlagReflected)) ||
            (m_refractionPass && !(layer.flags & kVegetationFlagRefracted)))
            continue;
        if (layer.kind == TerrainVegetationLayer::kKindModel)
            RenderVegetationModels(camera, layer);
        else if (layer.kind == TerrainVegetationLayer::kKindSprite)
            RenderVegetationSprites(layer);
    }
    // Runs once after the loop, even if every layer was filtered out; the early returns above do
    // not reach it.
    EndOpaquePass();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
