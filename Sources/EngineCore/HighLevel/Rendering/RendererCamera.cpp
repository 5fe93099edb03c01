// The camera pass of the Renderer: camera set-up, visibility tests and the
// gathering of visible shapes, lights and projectors.
#include "Renderer.h"

#include "RendererFrameMath.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/FloatLanes.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// Serves both as the opacity under which an object counts as faded out and as the range under
// which a light counts as having none.
const float kRendererCameraEpsilon = 1e-6f;
// Viewport sizes are fractions of the target, so this is a tenth of a percent of its width or
// height.
const float kRendererMinViewportFraction = 0.001f;

// The object itself counts as part of its chain, so a flag set on a parent applies to its
// descendants as well. A null object gives false.
bool RendererChainHasFlag(const Object* object, uint32_t flag)
{
    for (; object; object = object->GetParent())
    {
        if (object->GetFlags() & flag)
            return true;
    }
    return false;
}

// False when an object of the chain clips by distance and has faded out,
// whatever the nearer objects of the chain say.
bool RendererChainPassesDistanceClipping(const Object* object)
{
    for (; object; object = object->GetParent())
    {
        if ((object->GetFlags() & Object::kFlagDistanceClipping) &&
            object->GetFadeOpacity() < kRendererCameraEpsilon)
            return false;
    }
    return true;
}

// Null for a null camera; callers also use a null result to detect an object without camera
// attributes.
ObjectCameraAttributes* RendererCameraOf(Object* camera)
{
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

Vector3 RendererGlobalPosition(const Object* object)
{
    Vector3 position;
    object->GetTransform().GetGlobalTranslation(position);
    return position;
}

} // namespace

// The first distance-clipping object of the chain decides, whatever the
// farther ones say.
float Renderer::ComputeChainFade(const Object* object)
{
    for (; object; object = object->GetParent())
    {
        if (object->GetFlags() & Object::kFlagDistanceClipping)
            return object->GetFadeOpacity();
    }
    return 1.0f;
}

// One hidden ancestor hides the object, whatever its own flag says. The walk stops at the first
// one found.
bool Renderer::IsChainVisible(const Object* object)
{
    for (; object; object = object->GetParent())
    {
        if (!(object->GetFlags() & Object::kFlagVisible))
            return false;
    }
    return true;
}

// Computes height over width, not width over height: a full viewport on a 1920 by 1080 target with
// a pixel aspect of 1 gives 0.5625. The ratio is written only when true is returned.
bool Renderer::ComputeTargetAspectRatio(const GFXDevice& device, float& ratio)
{
    const GFXRenderTarget* target = device.GetCurrentRenderTarget();
    if (!target || target->GetWidth() == 0 || target->GetHeight() == 0)
        return false;
    const GFXRenderTarget::Viewport& viewport = target->GetViewport();
    // A zero height would build the projection from aspect 0; NaN fractions
    // are refused too.
    if (!(viewport.width >= kRendererMinViewportFraction) || !(viewport.height >= kRendererMinViewportFraction))
        return false;
    ratio = (viewport.height * target->GetHeight()) / (viewport.width * target->GetWidth()) /
            device.GetPixelAspectFactor();
    return true;
}

// Prepares the device and m_frustum for one pass. It fails without a camera, a device or a usable
// render target, and then leaves the device's matrices and m_frustum as they were.
bool Renderer::SetupCamera(Object* cameraObject, const Plane* clipPlane, const Plane* farPlane)
{
    ObjectCameraAttributes* camera = RendererCameraOf(cameraObject);
    if (!camera || !m_device)
        return false;
    // Brings the camera object's own sector up to date before the pass goes on to use sectors.
    if (SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr)
        sectors->ComputeObjectSector(cameraObject, nullptr);
    float ratio = 1.0f;
    if (!ComputeTargetAspectRatio(*m_device, ratio))
        return false;
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // A render map's own framebuffer: drawn unturned, like a texture.
    const bool framebufferBound = inputs.textureFBO[0] != nullptr;
    // The device's rotation applies to reflection and refraction passes, and to a camera without a
    // render map when no framebuffer is bound. In the other cases the angle stays 0.
    int16_t rotation = 0;
    if (m_reflectionPass || m_refractionPass || (!framebufferBound && !camera->GetRenderMap()))
        rotation = m_device->GetRotationAngle();
    // A reflection drawn into a framebuffer takes the quarter turn the other way round: 90 becomes
    // -90 and the reverse. Angles of 0 and 180 are left alone.
    if (m_reflectionPass && framebufferBound && (rotation == 90 || rotation == -90))
        rotation = static_cast<int16_t>(-rotation);
    camera->UpdateProjectionMatrix(ratio, rotation);
    m_device->SetCamera(camera->GetViewMatrix(), &camera->GetInverseViewMatrix());
    inputs.projection = camera->GetProjectionMatrix();
    // The clip plane changes only the projection handed to the device; the camera keeps its own
    // matrix, which this code reads again on the next set-up.
    if (clipPlane)
    {
        Matrix44 correction;
        Matrix44::CreateClipPlaneMatrix(correction, camera->GetViewProjectionMatrix(), *clipPlane, false);
        if (inputs.verticalFlip)
            correction.m[6] = -correction.m[6];
        Matrix44::Multiply(inputs.projection, correction, camera->GetProjectionMatrix());
    }
    // Works on a copy, so the replaced near and far planes affect this renderer's visibility tests
    // and not the camera's own frustum.
    m_frustum = camera->GetFrustum();
    if (clipPlane)
        m_frustum.planes[Frustum::kPlaneNear] = *clipPlane;
    if (farPlane)
        m_frustum.planes[Frustum::kPlaneFar] = *farPlane;
    // Has to follow the plane replacements: the sphere and box tests read the lanes, so older
    // lanes would cull against the previous planes.
    RefreshFrustumLanes();
    return true;
}

// The lanes are a second form of m_frustum and must be rebuilt after each change to its planes.
// IsSubsetVisible reads the planes directly for its first test, so stale lanes would also make its
// two tests disagree.
void Renderer::RefreshFrustumLanes()
{
    Frustum::ComputeLanes(m_frustum, m_frustumLanes);
}

// Runs one camera's pass from set-up to the last blended layer. Set-up comes first because sector
// marking, gathering and the draws depend on the frustum and matrices it leaves behind. False
// means nothing was drawn.
bool Renderer::RenderCamera(Object* camera, const Plane* clipPlane, const Plane* farPlane)
{
    if (!SetupCamera(camera, clipPlane, farPlane))
        return false;
    // A camera that has a render map draws into a texture. Its pass skips terrain shadow gathering
    // and post effects, and collects no occlusion candidates or shadow casters.
    const bool mainView = RendererCameraOf(camera)->GetRenderMap() == nullptr;
    // Must come before any gathering: IsObjectVisible rejects objects whose sector does not carry
    // the current stamp.
    if (SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr)
        sectors->MarkSectorsInFrustum(m_frustum);
    if (mainView)
    {
        // Comes before CollectVisibleObjects because it clears the shadow manager's frame lists;
        // the other way round, the shapes' casters and receivers would be lost.
        CollectTerrainShadowObjects(camera);
        SetupPostEffects(camera);
    }
    CollectVisibleObjects(camera, mainView);
    if (m_scene)
        m_device->GetInputDatas().sceneAmbient = m_scene->GetRenderSettings().ambientColor;
    SetupSceneEnvironment(camera);
    RenderBackground(mainView);
    RenderTerrain(camera, mainView);
    EndTerrain();
    RenderOpaque(camera, mainView);
    // The target is remembered so that the begin and apply calls reach the same one, even if
    // another becomes current in between. It stays null for a render map camera, which skips both.
    GFXRenderTarget* effectsTarget = mainView ? m_device->GetCurrentRenderTarget() : nullptr;
    if (effectsTarget)
        effectsTarget->BeginPostRenderEffects();
    RenderSkyBox(camera);
    RenderShadows(camera, mainView);
    RenderCurves(camera);
    // Trails and particles come in two lists: the ones drawn here go before the ocean and the
    // transparent shapes, the near ones after them.
    RenderTrails(camera, kListTrailsAcross);
    RenderParticles(camera, kListParticlesAcross, mainView);
    RenderOcean(camera, mainView);
    RenderTransparent(camera);
    RenderTerrainVegetation(camera);
    RenderTrails(camera, kListTrailsNear);
    RenderParticles(camera, kListParticlesNear, mainView);
    if (effectsTarget)
        effectsTarget->ApplyPostRenderEffects();
    // Set back to zero so that later draws through the same device inputs do not inherit this
    // scene's ambient colour.
    m_device->GetInputDatas().sceneAmbient = 0;
    return true;
}

// Four planes at a time with each lane's operations in Plane::Evaluate's
// order, so that every plane's value and verdict are the scalar ones.
bool Renderer::IsSphereOutsideFrustum(const Sphere& sphere) const
{
    const Vector3& p = sphere.center;
    const FloatLanes x = {p.x, p.x, p.x, p.x}, y = {p.y, p.y, p.y, p.y}, z = {p.z, p.z, p.z, p.z};
    // The sphere lies outside once its centre is a full radius or more behind some plane. With
    // radius 2, a distance of -2 is outside and -1.9 is not.
    const float r = -sphere.radius;
    const FloatLanes limit = {r, r, r, r};
    const Frustum::Lanes& f = m_frustumLanes;
    // The planes are held by component, so one addition chain evaluates four of them. The two
    // groups read entries 0 to 7 of each array, which must therefore all be filled.
    const FloatLanes first = LoadLanes(f.a) * x + LoadLanes(f.b) * y + LoadLanes(f.c) * z + LoadLanes(f.d);
    const FloatLanes second =
        LoadLanes(f.a + 4) * x + LoadLanes(f.b + 4) * y + LoadLanes(f.c + 4) * z + LoadLanes(f.d + 4);
    FloatLaneBits behind = (first <= limit) | (second <= limit);
    // Folds lanes 2 and 3 onto lanes 0 and 1, so that the two elements read below cover all four.
    behind |= LUMO_LANES_SHUFFLE(behind, behind, 2, 3, 2, 3);
    return (behind[0] | behind[1]) != 0;
}

bool Renderer::IsObjectVisible(const Object* object) const
{
    // An object in a sector the pass's frustum missed is not drawn, however
    // its own box lies.
    const int32_t sector = object->GetSectorIndex();
    // Objects without a sector, scenes without a sector manager and indices past the sector count
    // skip the stamp test and rely on the bounds alone.
    const SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr;
    if (sector >= 0 && sectors && static_cast<uint32_t>(sector) < sectors->GetSectorCount() &&
        sectors->GetSectorAt(static_cast<uint32_t>(sector)).stamp != sectors->GetFrameStamp())
        return false;
    // The sphere test is the cheaper one and runs first; the box test is reached only by objects
    // it lets through.
    return !IsSphereOutsideFrustum(object->GetBoundingSphere()) &&
           Frustum::IntersectsBox(m_frustum, m_frustumLanes, object->GetBoundingBox());
}

// Tests a box given in local space against the pass's frustum. If the centre lies inside all
// planes the answer is known at once; otherwise the eight corners are transformed and their
// enclosing world box is tested.
bool Renderer::IsSubsetVisible(const Box& box, const Matrix44& transform) const
{
    Vector3 centre;
    Matrix44::TransformPoint(centre, transform, (box.min + box.max) * 0.5f);
    bool inside = true;
    for (const Plane& plane : m_frustum.planes)
        inside = inside && plane.Evaluate(centre) >= 0.0f;
    if (inside)
        return true;
    Box bounds;
    for (int corner = 0; corner < 8; ++corner)
    {
        // The bits of corner choose between min and max for x, y and z: corner 5, binary 101,
        // takes max x, min y and max z.
        const Vector3 local((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z);
        Vector3 global;
        Matrix44::TransformPoint(global, transform, local);
        // The first corner starts the box, so whatever a new Box holds does not enter into it. The
        // result is axis-aligned and can be larger than a rotated subset.
        if (corner == 0)
            bounds = Box(global, global);
        else
            bounds.Extend(Box(global, global));
    }
    return Frustum::IntersectsBox(m_frustum, m_frustumLanes, bounds);
}

// Lights with their objects, and projectors with their fades, are parallel lists matched by
// position, so each pair has to be emptied together.
void Renderer::EmptyPassLists()
{
    m_visibleShapes.RemoveAll(false);
    m_visibleEffects.RemoveAll(false);
    m_lightObjects.RemoveAll(false);
    m_lights.RemoveAll(false);
    m_projectorObjects.RemoveAll(false);
    m_projectorFades.RemoveAll(false);
}

// Scales each of the four bytes, from the highest to the lowest, and cuts off fractions. A channel
// of 255 at fade 0.5 becomes 127, 200 at fade 1.5 is capped at 255, and a negative fade gives 0.
GFXColor Renderer::FadeLightColor(GFXColor color, float fade)
{
    uint8_t channels[4];
    for (int i = 0; i < 4; ++i)
    {
        float value = static_cast<float>((color >> (24 - 8 * i)) & 0xFF) / 255.0f * fade;
        value = value < 1.0f ? value : 1.0f;
        const int scaled = static_cast<int>(value * 255.0f);
        channels[i] = static_cast<uint8_t>(scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled));
    }
    return MakeGFXColor(channels[0], channels[1], channels[2], channels[3]);
}

// Expects an object with light attributes, which CollectLights has checked; the pointer is not
// tested here.
void Renderer::AddLight(Object* object, float fade)
{
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    GFXLight record;
    record.type = light->GetKind();
    record.flags = static_cast<uint16_t>(light->GetFlags() & 0x700);
    // The record's vector has two meanings: the reversed global z axis for a directional light,
    // the global position for other kinds.
    if (record.type == GFXLightRecord::kTypeDirectional)
    {
        Vector3 axis;
        object->GetTransform().GetZAxis(axis, kSpaceGlobal);
        record.vector = -axis;
    }
    else
        record.vector = RendererGlobalPosition(object);
    const float range = light->ComputeGlobalRange();
    // A range of 20 is stored as 0.05. A range near zero is stored as 0, which avoids the
    // division.
    record.inverseRange = std::fabs(range) < kRendererCameraEpsilon ? 0.0f : 1.0f / range;
    record.color = FadeLightColor(light->GetColor(), fade);
    // The two lists stay parallel: a record that cannot be kept drops its object too.
    if (m_lightObjects.Add(object) < 0)
        return;
    // The object was added last, so removing the final entry undoes exactly that step.
    if (m_lights.Add(record) < 0)
        m_lightObjects.RemoveAt(m_lightObjects.GetCount() - 1);
}

namespace {

// Terrain flags that ask for its chunks as shadow receivers and casters.
const uint32_t kRendererTerrainReceivesShadows = 0x4;
const uint32_t kRendererTerrainCastsShadows = 0x8;
// CollectLights compares the masked flags with the whole mask, so a light needs both bits, not
// either one.
const uint32_t kRendererLightWanted = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
// Fast-access lists of the scene, by attribute type bit.
const uint32_t kRendererListLights = 2;     // 0x4
const uint32_t kRendererListSfx = 3;        // 0x8
const uint32_t kRendererListShapes = 4;     // 0x10
const uint32_t kRendererListReflectors = 8; // 0x100
const uint32_t kRendererListProjectors = 9; // 0x200

// An object that belongs to no model passes; otherwise its model must carry the drawn flag.
bool RendererPassesModelTest(const Object* object)
{
    const ObjectModel* model = object->GetModel();
    return !model || (model->GetFlags() & ObjectModel::kFlagDrawn) != 0;
}

// Points on the faces count as inside, so a camera exactly on a box's surface is treated as within
// it.
bool RendererBoxContains(const Box& box, const Vector3& point)
{
    return point.x >= box.min.x && point.x <= box.max.x && point.y >= box.min.y && point.y <= box.max.y &&
           point.z >= box.min.z && point.z <= box.max.z;
}

} // namespace

// Inline: every object of every kind goes through it in each pass.
inline bool Renderer::PassesCommonTests(const Object* object) const
{
    // The flag tests run only in the pass they belong to and look at the whole parent chain, so
    // excluding a parent from reflections excludes its children too.
    return RendererPassesModelTest(object) && IsChainVisible(object) &&
           !(m_reflectionPass && RendererChainHasFlag(object, Object::kFlagCannotBeReflected)) &&
           !(m_refractionPass && RendererChainHasFlag(object, Object::kFlagCannotBeRefracted));
}

// Gives -1 when there is no scene, no sector manager or no camera.
int32_t Renderer::FindCameraSector(Object* camera) const
{
    const SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr;
    return sectors && camera ? sectors->FindSectorOfPoint(RendererGlobalPosition(camera)) : -1;
}

// Asks whether the object's sector can be seen from the camera's sector. The scene and its sector
// manager must exist, as they do when cameraSector is a sector found by FindCameraSector.
bool Renderer::PassesSectorTestInSector(const Object* object, int32_t cameraSector) const
{
    const int32_t sector = object->GetSectorIndex();
    const SceneSectorManager* sectors = m_scene->GetSectorManager();
    // An index from a tree since replaced says nothing.
    if (sector < 0 || static_cast<uint32_t>(sector) >= sectors->GetSectorCount() ||
        (object->GetFlags() & Object::kFlagCannotBeOccluded))
        return true;
    // A camera sector without a visibility set hides nothing.
    const SceneSectorPVS* seen = sectors->GetVisibilitySet(cameraSector);
    return !seen || seen->IsSectorVisible(static_cast<uint32_t>(sector));
}

// Answers from stored counts in the camera's own occlusion data, so an object without an entry is
// never reported as occluded. The count must exceed the threshold: with a threshold of 3, a count
// of 3 is still drawn and 4 is not.
bool Renderer::IsOccluded(const CollectView& view, const Object* object) const
{
    if ((object->GetFlags() & Object::kFlagCannotBeOccluded) || !m_occlusionManager->IsEnabled())
        return false;
    const ObjectCameraAttributes::OcclusionData& occlusion = view.attributes->GetOcclusionData();
    uint32_t index = 0;
    return occlusion.objectResults.SearchIndex(object, index) &&
           occlusion.objectResults.GetValueAt(index) > m_occlusionManager->GetOccludedFramesThreshold();
}

// Objects around the camera are never queried: their box would hide them.
inline void Renderer::OfferOcclusionCandidate(const CollectView& view, Object* object)
{
    ObjectCameraAttributes::OcclusionData& occlusion = view.attributes->GetOcclusionData();
    // No candidates are added while the pending flag is set, so the object list does not grow
    // during that time.
    if ((object->GetFlags() & Object::kFlagCannotBeOccluded) ||
        occlusion.flags[RendererOcclusionManager::kOcclusionPending] ||
        RendererBoxContains(object->GetBoundingBox(), view.eye))
        return;
    occlusion.objects.Add(object);
}

// Reflectors are only offered as occlusion candidates here; they are not put on a draw list. The
// reflection and refraction exclusions are not applied to them.
void Renderer::CollectReflectors(const CollectView& view)
{
    const Scene::ObjectTable& reflectors = m_scene->GetFastAccessList(kRendererListReflectors);
    for (uint32_t i = 0; i < reflectors.GetCount(); ++i)
    {
        Object* object = reflectors.GetValueAt(i);
        if (RendererPassesModelTest(object) && IsChainVisible(object) &&
            RendererChainPassesDistanceClipping(object) && IsObjectVisible(object))
            OfferOcclusionCandidate(view, object);
    }
}

// Inline in the pass's loop over the scene's shapes.
__attribute__((always_inline)) inline void Renderer::CollectShape(const CollectView& view, Object* object,
                                                                  bool mainView)
{
    auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    // A shape without a mesh can still enter m_visibleShapes, but it takes no part in shadows and
    // is never treated as an occluder.
    const bool hasMesh = instance && instance->GetMesh();
    const uint32_t options = instance ? instance->GetMeshOptions() : 0;
    const bool visible = IsObjectVisible(object);
    if (visible && mainView)
    {
        ObjectCameraAttributes::OcclusionData& occlusion = view.attributes->GetOcclusionData();
        // A dynamic occluder is not offered as a candidate itself. Its presence in view switches
        // the camera's occlusion on, unless the pending flag is set.
        if (hasMesh && (options & GFXMeshInstance::kMeshOptionDynamicOccluder))
        {
            if (!occlusion.flags[RendererOcclusionManager::kOcclusionPending])
                occlusion.flags[RendererOcclusionManager::kOcclusionActive] = 1;
        }
        else
            OfferOcclusionCandidate(view, object);
    }
    // Needed for shapes outside the frustum as well, because the caster test below looks at it.
    const bool occluded = IsOccluded(view, object);
    const bool shadows = mainView && m_shadowManager->IsEnabled() && hasMesh && instance->GetOpacity() > 0;
    // A shape found occluded has still been offered as a candidate above, so a later result can
    // bring it back.
    if (visible && !occluded)
    {
        m_visibleShapes.Add(object);
        if (shadows && instance->GetMaterialCount4000() > 0)
            m_shadowManager->AddReceiver(object);
    }
    // A caster need not be in view, since its shadow may fall where the camera looks. Each of the
    // two mesh options withdraws the shape in one case: out of the frustum, or occluded.
    if (shadows && instance->GetMaterialCount2000() > 0 &&
        (visible || !(options & GFXMeshInstance::kMeshOptionIgnoreShadowsWhenOutOfFrustum)) &&
        (!occluded || !(options & GFXMeshInstance::kMeshOptionIgnoreShadowsWhenOccluded)))
        m_shadowManager->AddCaster(object, instance->GetLightMask(), RendererShadowManager::kCasterShape);
}

// Only effects whose last object frame left something alive are gathered.
void Renderer::CollectEffects(const CollectView& view, bool mainView, int32_t cameraSector)
{
    const Scene::ObjectTable& effects = m_scene->GetFastAccessList(kRendererListSfx);
    for (uint32_t i = 0; i < effects.GetCount(); ++i)
    {
        Object* object = effects.GetValueAt(i);
        auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
        if (!sfx || !sfx->IsVisible() || !PassesCommonTests(object) || !PassesSectorTest(object, cameraSector) ||
            !RendererChainPassesDistanceClipping(object) || !IsObjectVisible(object))
            continue;
        // Offered before the occlusion test, so that an effect hidden now can still be queried and
        // return later.
        if (mainView)
            OfferOcclusionCandidate(view, object);
        if (!IsOccluded(view, object))
            m_visibleEffects.Add(object);
    }
}

void Renderer::CollectLights(const CollectView& view, bool mainView)
{
    const Scene::ObjectTable& lights = m_scene->GetFastAccessList(kRendererListLights);
    for (uint32_t i = 0; i < lights.GetCount(); ++i)
    {
        Object* object = lights.GetValueAt(i);
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        if (!light || (light->GetFlags() & kRendererLightWanted) != kRendererLightWanted || !PassesCommonTests(object) ||
            !RendererChainPassesDistanceClipping(object))
            continue;
        // A directional light acts from no particular place, so its bounds do not matter: it skips
        // the frustum test, and occlusion cannot remove it. Its fade still can.
        const bool directional = light->GetKind() == ObjectLightAttributes::kKindDirectional;
        const float fade = ComputeChainFade(object);
        if ((!directional && !IsObjectVisible(object)) || fade <= 0.0f)
            continue;
        if (mainView)
            OfferOcclusionCandidate(view, object);
        if (!directional && IsOccluded(view, object))
            continue;
        AddLight(object, fade);
        // Reached only by lights that passed the tests above, so a culled or faded light casts no
        // shadows in this pass.
        if ((light->GetFlags() & ObjectLightAttributes::kFlagCastsShadows) && m_shadowManager->IsEnabled())
            m_shadowManager->AddLight(object);
    }
}

void Renderer::CollectProjectors(const CollectView& view, bool mainView)
{
    const Scene::ObjectTable& projectors = m_scene->GetFastAccessList(kRendererListProjectors);
    for (uint32_t i = 0; i < projectors.GetCount(); ++i)
    {
        Object* object = projectors.GetValueAt(i);
        auto* projector = static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
        // The fade of the nearest distance-clipping object is the only distance test for
        // projectors. It is kept, because m_projectorFades stores it beside the object.
        const float fade = ComputeChainFade(object);
        if (!projector || !PassesCommonTests(object) || fade <= 0.0f || projector->GetMapType() == 0 ||
            GFXColorAlpha(projector->GetColor()) == 0 || !IsObjectVisible(object))
            continue;
        if (mainView)
            OfferOcclusionCandidate(view, object);
        // The order matters: Add runs only for a projector that is not occluded, and a failed Add
        // skips the fade so that the two lists keep equal lengths.
        if (IsOccluded(view, object) || m_projectorObjects.Add(object) < 0)
            continue;
        if (m_projectorFades.Add(fade) < 0)
            m_projectorObjects.RemoveAt(m_projectorObjects.GetCount() - 1);
    }
}

// Gathers the pass's shapes, effects, lights and projectors, then builds and sorts the draw lists
// from them. The frustum, its lanes and the sector stamps must already belong to this camera.
void Renderer::CollectVisibleObjects(Object* camera, bool mainView)
{
    // Emptied before the early return, so a pass without a scene or camera does not keep the
    // previous pass's objects.
    EmptyPassLists();
    if (!m_scene || !RendererCameraOf(camera))
        return;
    // The camera stays where it is while the sets are gathered.
    const CollectView view = {RendererCameraOf(camera), RendererGlobalPosition(camera)};
    if (mainView)
    {
        // Comes before the collectors because offering a candidate and testing for occlusion both
        // read this camera's occlusion data.
        m_occlusionManager->ReadQueryResults(camera);
        CollectReflectors(view);
    }
    // Looked up once, since it is the same for the shape and effect loops.
    const int32_t cameraSector = FindCameraSector(camera);
    const Scene::ObjectTable& shapes = m_scene->GetFastAccessList(kRendererListShapes);
    for (uint32_t i = 0; i < shapes.GetCount(); ++i)
    {
        Object* object = shapes.GetValueAt(i);
        if (PassesCommonTests(object) && PassesSectorTest(object, cameraSector) &&
            RendererChainPassesDistanceClipping(object))
            CollectShape(view, object, mainView);
    }
    CollectEffects(view, mainView, cameraSector);
    CollectLights(view, mainView);
    // Without this capability the projector lists stay empty for the pass.
    if (m_device && m_device->GetCapabilities().projectorPasses)
        CollectProjectors(view, mainView);
    // These work on the gathered lists, so they have to follow the last collector.
    BuildShapeDrawLists(camera);
    BuildEffectDrawLists(camera);
    SortLights(camera);
}

// The chunks the terrain's last update found in view; a chunk's object
// holds the mesh of its node.
void Renderer::CollectTerrainShadowObjects(Object* camera)
{
    if (!m_shadowManager->IsEnabled() || !m_scene)
        return;
    // Cleared even when the scene has no terrain or its terrain takes no part in shadows, because
    // CollectVisibleObjects adds the shapes of this frame to the same lists.
    m_shadowManager->ClearFrameLists();
    const SceneRenderSettings& settings = m_scene->GetRenderSettings();
    m_shadowManager->SetSceneValues(settings.dynamicShadowsMinCasterScreenSize, settings.dynamicShadowsFadeDistance,
                                    settings.dynamicShadowsMaxDistance);
    Terrain* terrain = m_scene->GetTerrain();
    // No terrain gives flags of 0, so the return below is taken before terrain is used.
    const uint32_t flags = terrain ? terrain->GetFlags() : 0;
    const bool receive = (flags & kRendererTerrainReceivesShadows) != 0;
    const bool cast = (flags & kRendererTerrainCastsShadows) != 0;
    if (!receive && !cast)
        return;
    const int32_t cameraSector = FindCameraSector(camera);
    const TerrainChunkTree& tree = terrain->GetChunkTree();
    for (uint32_t i = 0; i < tree.GetActiveNodeCount(); ++i)
    {
        const TerrainChunkTree::ActiveNode& active = tree.GetActiveNodeAt(i);
        // An active entry may name a node past the tree's current count; it is then treated as
        // having no chunk.
        Object* chunk = active.nodeIndex < tree.GetNodeCount() ? tree.GetNodeAt(active.nodeIndex).object : nullptr;
        auto* shape = chunk ? static_cast<ObjectShapeAttributes*>(chunk->GetAttributes(Object::kTypeShape)) : nullptr;
        GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        if (!active.visible || !instance || !instance->GetMesh())
            continue;
        // Receivers must pass the sector and frustum tests. Casters below skip both, because a
        // chunk outside the view can still throw a shadow into it.
        if (receive && PassesSectorTest(chunk, cameraSector) && IsObjectVisible(chunk))
            m_shadowManager->AddReceiver(chunk);
        if (cast)
            m_shadowManager->AddCaster(chunk, instance->GetLightMask(), RendererShadowManager::kCasterTerrainChunk);
    }
}

} // namespace EngineCore
} // namespace Orrery
