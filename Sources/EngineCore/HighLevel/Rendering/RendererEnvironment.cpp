// The Renderer's scene environment and the steps drawn around the opaque
// pass: the scene's fog and the camera's range handed to the device, the
// background pictures behind everything, the sky box around the camera and
// the shapes' curves.
#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

// The generated cube's subsets face -z, +x, +z, -x, +y and -y.
const uint32_t Renderer::kSkyBoxSubsetFaces[6] = {Scene::kSkyBoxFront, Scene::kSkyBoxRight, Scene::kSkyBoxBack,
                                                   Scene::kSkyBoxLeft,  Scene::kSkyBoxTop,   Scene::kSkyBoxBottom};

namespace {

// Tolerance within which a far distance counts as exactly one when the sky box is scaled.
const float kEnvironmentEpsilon = 1e-6f;
// Half-scale overlay colour: the picture at full intensity.
const GFXColor kEnvironmentBackgroundTint = 0x808080FF;
// Subdivisions per unit of screen size: a curve of screen size 0.5 gets 16.
const float kEnvironmentCurveSubdivisionScale = 32.0f;
const int32_t kEnvironmentBeginSucceeded = 1;

// Null for a null camera object; the callers test the result before they use it.
ObjectCameraAttributes* EnvironmentCameraOf(Object* camera)
{
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// A value a script could not have meant: the default it stands in for.
float EnvironmentFinite(float value, float fallback)
{
    // Rejects NaN and both infinities; finite values pass as they are, negative ones included.
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// Returns true whether or not it copied anything, so the result does not tell a caller that the
// fog was refreshed.
bool Renderer::SetupSceneEnvironment(Object* cameraObject)
{
    ObjectCameraAttributes* camera = EnvironmentCameraOf(cameraObject);
    // With the keep flag set, both the device inputs and m_environment hold on to the values of an
    // earlier call.
    if (m_keepEnvironment || !m_device || !m_scene || !camera)
        return true;
    const SceneRenderSettings& settings = m_scene->GetRenderSettings();
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    inputs.fogDensity = EnvironmentFinite(settings.fogDensity, 0.0f);
    inputs.fogStart = camera->GetNearDistance();
    inputs.fogEnd = camera->GetFarDistance();
    inputs.fogColor = settings.fogColor;
    // Height and distance fog values are stored in m_environment first and copied to the device
    // from there, so the two hold the same cleaned numbers.
    m_environment.heightFogLevel = EnvironmentFinite(settings.heightFogLevel, 0.0f);
    m_environment.heightFogDensityFactor = EnvironmentFinite(settings.heightFogDensityFactor, 1.0f);
    m_environment.distanceFogStart = EnvironmentFinite(settings.distanceFogStart, 0.0f);
    inputs.heightFogLevel = m_environment.heightFogLevel;
    inputs.heightFogDensityFactor = m_environment.heightFogDensityFactor;
    // The device keeps the camera's range in its start and end; the
    // distance fog's own start goes in the slot after them.
    inputs.fogLast = m_environment.distanceFogStart;
    // The three flags are independent bits: a value of 5 turns on distance and combined fog and
    // leaves height fog off.
    m_environment.distanceFog = (settings.fogFlags & 0x1) != 0;
    m_environment.heightFog = (settings.fogFlags & 0x2) != 0;
    m_environment.combinedFog = (settings.fogFlags & 0x4) != 0;
    return true;
}

// The result says that the scene has a background picture for the main view, not that it was
// drawn: it is true even where the overlay pass does not begin.
bool Renderer::RenderBackground(bool mainView)
{
    if (!mainView || !m_device || !m_scene)
        return false;
    GFXTexture* texture = m_scene->GetBackgroundTexture();
    GFXPixelMap* pixelMap = m_scene->GetBackgroundPixelMap();
    GFXTexture* mapTexture = pixelMap ? pixelMap->GetTexture() : nullptr;
    if (!texture && !mapTexture)
        return false;
    // The overlay pass replaces the camera; the passes after this one draw
    // with it.
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // Copies, not references: inputs refers to the device's own data, so a reference would follow
    // the overlay's changes and restore nothing.
    const Matrix44 view = inputs.view;
    const Matrix44 secondCamera = inputs.secondCamera;
    const Matrix44 projection = inputs.projection;
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, false);
    if (m_device->BeginOverlayPass(false, 1.0f))
    {
        const SceneRenderSettings& settings = m_scene->GetRenderSettings();
        const Vector2 min(-1.0f, -1.0f), max(1.0f, 1.0f);
        if (texture)
            m_device->DrawRectangle2D(min, max, 0.0f, 1, kEnvironmentBackgroundTint, GFXDevice::kOverlayBlendDefault,
                                      texture, 0.0f, 0.0f, 0.0f, 0.0f, settings.backgroundTextureUVOffset.x,
                                      settings.backgroundTextureUVOffset.y, settings.backgroundTextureUVScale.x,
                                      settings.backgroundTextureUVScale.y, settings.backgroundTextureAddressingModeU,
                                      settings.backgroundTextureAddressingModeV,
                                      settings.backgroundTextureFilteringMode);
        // Drawn second, so it lies over the texture where the scene has both. It takes a fixed
        // offset of 0 and scale of 1 in place of the scene's background settings.
        if (mapTexture)
            m_device->DrawRectangle2D(min, max, 0.0f, 1, kEnvironmentBackgroundTint, GFXDevice::kOverlayBlendDefault,
                                      mapTexture, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
        m_device->EndOverlayPass();
    }
    // Outside the branch, so the camera is put back even if the overlay pass did not begin.
    inputs.view = view;
    inputs.secondCamera = secondCamera;
    inputs.projection = projection;
    return true;
}

// Draws a cube centred on the camera, one subset per face picture. False means a missing device,
// scene or camera, or no face set at all; true means the scene has a sky box, drawn or not.
bool Renderer::RenderSkyBox(Object* cameraObject)
{
    ObjectCameraAttributes* camera = EnvironmentCameraOf(cameraObject);
    if (!m_device || !m_scene || !camera)
        return false;
    bool anyFace = false;
    for (uint32_t face = 0; face < Scene::kSkyBoxFaceCount; ++face)
        anyFace = anyFace || m_scene->GetSkyBoxFaceMap(face) != nullptr;
    GFXMaterial* material = m_materials[kMaterialSkyBox];
    if (!anyFace)
        return false;
    GFXMesh* cube = GetSkyBoxMesh();
    // A face is set but the means to draw it are lacking: still true, as the scene does have a sky
    // box.
    if (!material || !cube)
        return true;
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // Twice as far as the camera sees: the cube's faces at the far distance
    // are never clipped.
    const Matrix44 projection = inputs.projection;
    // Stays in force until the saved projection is restored at the end; a return added in between
    // would leave later passes with the longer range.
    inputs.projection = camera->GetFarProjectionMatrix();
    Vector3 eye;
    // Only the camera's position enters the model matrix, so the box follows the eye but does not
    // turn with it.
    cameraObject->GetTransform().GetGlobalTranslation(eye);
    const float far = camera->GetFarDistance();
    // With the faces at the far distance, the corners lie about 1.73 times as far away, still
    // inside the doubled range.
    const Vector3 scale = std::fabs(far - 1.0f) < kEnvironmentEpsilon ? Vector3(1.0f, 1.0f, 1.0f) : Vector3(far, far, far);
    Matrix44 model, inverse;
    Matrix44::CreateTransfo(model, eye, Quaternion(), scale, Vector3());
    // Built from the same parts as the model matrix; a change to one must be made to the other.
    Matrix44::CreateTransfoInv(inverse, eye, Quaternion(), scale, Vector3());
    m_device->SetModelMatrix(model, &inverse);
    material->SetColor(GFXMaterial::kColorEmissive, m_scene->GetRenderSettings().skyBoxColor);
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, false);
    // The loop below sets only vertex and index buffers, so streams left by an earlier mesh would
    // otherwise be paired with the cube's vertices.
    ReplaceReference(inputs.colorVertexBuffer, nullptr);
    ReplaceReference(inputs.tangentVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapVertexBuffer, nullptr);
    inputs.fogEnabled = (material->GetFlags() & GFXMaterial::kFlagReceivesFog) ? 1 : 0;
    // Capped at six because kSkyBoxSubsetFaces has six entries.
    const uint32_t subsets = cube->GetSubsetCount() < 6 ? cube->GetSubsetCount() : 6;
    for (uint32_t i = 0; i < subsets; ++i)
    {
        GFXTexture* face = m_scene->GetSkyBoxFaceMap(kSkyBoxSubsetFaces[i]);
        GFXMeshSubset* subset = cube->GetSubsetAt(i);
        // A missing face leaves a gap on its side; the others are still drawn.
        if (!face || !subset)
            continue;
        // One material serves all the faces, so its map is swapped and the material handed over
        // again for each subset.
        material->SetEffectMap0Texture(face);
        m_device->SetMaterial(material);
        m_device->SetVertexBuffer(subset->GetVertexBuffer());
        m_device->SetIndexBuffer(subset->GetIndexBuffer());
        inputs.primitiveType = subset->GetPrimitiveType();
        DrawMesh(false, false, false, 1.0f, 0.0f, 1.0f);
    }
    // The material outlives this call, so the last face's picture is taken off it.
    material->SetEffectMap0Texture(nullptr);
    m_device->SetMaterial(nullptr);
    m_device->SetVertexBuffer(nullptr);
    m_device->SetIndexBuffer(nullptr);
    inputs.projection = projection;
    return true;
}

// Rounded to the nearest count, an exact half down: thin curves stay cheap.
uint32_t Renderer::ComputeCurveSubdivisions(float screenSize)
{
    // A screen size of 0.1 scales to 3.2 and gives 3; 0.078125 scales to exactly 2.5 and gives 2.
    const float scaled = screenSize * kEnvironmentCurveSubdivisionScale;
    // Written as a negation so that NaN also ends here, along with zero and negative sizes.
    if (!(scaled > 0.0f))
        return 0;
    const float rounded = std::ceil(scaled - 0.5f);
    // Converting a float beyond the range of uint32_t is undefined, so infinity and huge sizes
    // stop at 0xFFFFFF00, which is 4294967040, the largest float below 2^32.
    return rounded >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(rounded);
}

void Renderer::RenderCurves(Object*)
{
    const RenderInfoArray& curves = m_drawLists[kListCurves];
    // BeginCurves is tested last: an empty list never opens the pass, and a pass that did not
    // begin is not ended.
    if (!m_device || curves.GetCount() == 0 || m_device->BeginCurves() != kEnvironmentBeginSucceeded)
        return;
    for (uint32_t i = 0; i < curves.GetCount(); ++i)
    {
        const RenderInfo& info = curves[i];
        if (!info.object || !info.instance)
            continue;
        const Transform& transform = info.object->GetTransform();
        // Each curve is placed by its own object's transform, so the matrix is set anew for every
        // entry.
        m_device->SetModelMatrix(transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
        m_device->DrawCurve(static_cast<const GFXCurve*>(info.instance), ComputeCurveSubdivisions(info.screenSize),
                            info.fade);
    }
    m_device->EndCurves();
}

} // namespace EngineCore
} // namespace Orrery
