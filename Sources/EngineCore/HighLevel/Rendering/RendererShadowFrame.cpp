// The shadow frame: whether shadows are drawn, the sources built from the
// shadow-casting lights, their casters and receivers, and the order of the
// passes.
#include "RendererShadowManager.h"

#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Capsule.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Orrery {
namespace EngineCore {

namespace {

// Read by PassesCasterFilters: a light with the first flag takes no shapes as casters, one with
// the second no terrain chunks.
const uint32_t kLightFlagExcludesShapes = 0x40;
const uint32_t kLightFlagExcludesTerrain = 0x80;
const uint32_t kLightScopeBits = ObjectLightAttributes::kFlagParentOnly | ObjectLightAttributes::kFlagBelowParentOnly;
// How far CasterReachesView extends a caster away from the light. A shadow that would enter the
// view only beyond this length does not count.
const float kShadowExtrusion = 1000.0f;
const float kMinShadowOpacity = 1e-6f;
// Lower bound of the shadow passes' fog density, and the density used when the scene has no
// distance fog.
const float kMinShadowFogDensity = 0.001f;
const uint8_t kFogDistanceBit = 0x1;

// Null for a null object. CullLights drops lights for which this gives null, so later steps use
// the result untested.
ObjectLightAttributes* LightOf(const Object* object)
{
    return object ? static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight)) : nullptr;
}

GFXMeshInstance* MeshInstanceOf(const Object* object)
{
    auto* shape = object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    return shape ? shape->GetMeshInstance() : nullptr;
}

Vector3 GlobalPosition(const Object* object)
{
    Vector3 position;
    object->GetTransform().GetGlobalTranslation(position);
    return position;
}

// Objects look along their -Z, so this is the direction of a camera or light. One factor negates
// and normalizes: z = (0, 0, 2) is scaled by -1/2 to (0, 0, -1). An axis shorter than 1e-5 gives
// the zero vector.
Vector3 NegatedGlobalZ(const Object* object)
{
    Vector3 z;
    object->GetTransform().ComputeGlobalZAxis(z);
    const float length2 = z.Dot(z);
    return length2 < 1e-10f ? Vector3(0.0f, 0.0f, 0.0f) : z * (-1.0f / std::sqrt(length2));
}

// The cheap sphere test runs first and the box test settles the rest. Planes face inwards, so a
// sphere of radius 2 whose centre evaluates to -2 or less against any plane is outside; merely
// touching does not count.
bool SphereAndBoxReach(const Frustum& frustum, const Object* object)
{
    const Sphere& sphere = object->GetBoundingSphere();
    for (const Plane& plane : frustum.planes)
    {
        if (plane.Evaluate(sphere.center) <= -sphere.radius)
            return false;
    }
    return Frustum::IntersectsBox(frustum, object->GetBoundingBox());
}

// Opacity of a subset with the instance's per-subset override blended in.
float SubsetOpacity(const GFXMeshInstance* instance, const GFXMaterial* material, uint32_t subset)
{
    float opacity = material->GetOpacity() / 255.0f;
    if (instance->GetStateFlags() & GFXMeshInstance::kStateOverrides)
    {
        // The pair holds the override's opacity and its weight. An opaque material with an
        // override of 0.2 at weight 0.5 gives 1.0 * 0.5 + 0.2 * 0.5 = 0.6.
        if (const GFXMeshInstance::OverriddenParams* params = instance->GetOverriddenParams(subset))
            opacity = opacity * (1.0f - params->opacity[1]) + params->opacity[0] * params->opacity[1];
    }
    return opacity;
}

// Clip polygon against plane, keeping the inside (value >= 0).
void ClipPolygon(const Array<Vector3, 0>& in, const Plane& plane, Array<Vector3, 0>& out)
{
    // The output is cleared before the input is read, so the two must be different arrays.
    out.RemoveAll(false);
    const uint32_t n = in.GetCount();
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector3& a = in[i];
        // The index wraps, so the edge from the last point back to the first is clipped too.
        const Vector3& b = in[(i + 1) % n];
        const float da = plane.Evaluate(a), db = plane.Evaluate(b);
        if (da >= 0.0f)
            out.Add(a);
        // Adds the crossing point: da = 3 and db = -1 put it at 3/4 of the way from a to b. The
        // signs differ here, so the divisor cannot be zero.
        if ((da >= 0.0f) != (db >= 0.0f))
            out.Add(a + (b - a) * (da / (da - db)));
    }
}

} // namespace

void Renderer::RenderShadows(Object* camera, bool mainView)
{
    if (!mainView || !m_scene)
        return;
    // The program variant is chosen from the scene's settings before the frame is drawn.
    m_shadowManager->SetReceiverProgramVariant(m_scene->GetRenderSettings().shadowFlag == 1);
    m_shadowManager->Render(camera);
}

// Draws the whole shadow frame, or returns false when there is nothing to draw or a step fails.
// Once the camera matrices and the viewport are saved there is no early return, so they are
// restored whatever the steps in between report.
bool RendererShadowManager::Render(Object* camera)
{
    GFXDevice* device = GetDevice();
    Scene* scene = m_renderer ? m_renderer->GetScene() : nullptr;
    if (!m_enabled || !device || !scene || !device->GetCapabilities().shadowRendering ||
        !device->GetCapabilities().fullRendering || m_casters.GetCount() == 0 || m_receivers.GetCount() == 0 ||
        m_lights.GetCount() == 0)
        return false;
    const GFXColor ambient = scene->GetRenderSettings().shadowAmbientColor;
    // White is the colour that leaves a receiver unshadowed, so a fully white ambient needs no
    // frame at all. Alpha is not looked at.
    if (GFXColorRed(ambient) == 255 && GFXColorGreen(ambient) == 255 && GFXColorBlue(ambient) == 255)
        return false;
    if (!SetupShadowFrame(camera) || !ApplySettings())
        return false;
    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    // Value copies, since the shadow passes bring their own cameras. They are put back at the end
    // together with the viewport.
    const Matrix44 savedView = inputs.view, savedSecond = inputs.secondCamera, savedProjection = inputs.projection;
    GFXRenderTarget* target = device->GetCurrentRenderTarget();
    const GFXRenderTarget::Viewport savedViewport = target ? target->GetViewport() : GFXRenderTarget::Viewport{};
    bool result = false;
    // The order matters: the screen sizes are read by the caster filters, and CullLights must
    // shorten the light list before BuildSources sizes its sources from it. The first step to fail
    // skips the drawing.
    if (ComputeReceiversBox() && ComputeCasterScreenSizes() && CullLights() && BuildSources())
    {
        SetupShadowFog();
        inputs.shadowColor = ambient;
        ClearShadowMask();
        // A failed source does not stop the frame: the mask is still blurred and the fog restored.
        result = DrawSources();
        BlurShadowMask();
        RestoreShadowFog();
    }
    device->SetCamera(savedView, &savedSecond);
    inputs.projection = savedProjection;
    if (target)
        target->SetViewport(savedViewport);
    return result;
}

bool RendererShadowManager::SetupShadowFrame(Object* camera)
{
    auto* attributes =
        camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    if (!attributes)
        return false;
    m_camera = camera;
    Vector3 z;
    camera->GetTransform().ComputeGlobalZAxis(z);
    // The lines below read the camera members, so this call has to come first.
    SetCameraState(GlobalPosition(camera), NegatedGlobalZ(camera), attributes->GetFrustum(),
                   attributes->GetNearDistance(), attributes->GetFarDistance());
    m_shadowFrustum = m_cameraFrustum;
    // The shadow distance is counted from the near plane and never passes the camera's far plane:
    // with near 0.5, far 1000 and a maximum of 100 the reach is 100.5.
    const float reach = std::fmin(m_cameraFar, m_maxDistance + m_cameraNear);
    // The Z axis points back at the viewer, so what is nearer than the reach stays on the inner
    // side of the moved far plane.
    m_shadowFrustum.planes[Frustum::kPlaneFar] = MakePlane(z, m_cameraPosition + m_viewDirection * reach);
    return true;
}

bool RendererShadowManager::DrawSources()
{
    // Sources are finished one by one, buffer first and then its receivers. One failure makes the
    // result false but the remaining sources are still drawn.
    bool result = true;
    for (uint32_t i = 0; i < m_sourceCount; ++i)
    {
        ShadowSource& source = m_sources[i];
        // A source whose buffer could not be drawn casts nothing this frame.
        if (!(source.kind == kTypePoint ? DrawShadowBuffer(source, 0) : DrawSourceSlices(source)))
        {
            result = false;
            continue;
        }
        // The call stands on the left of the && so that it runs even after an earlier source has
        // failed.
        result = DrawReceivers(source) && result;
    }
    return result;
}

// Fog of the shadow passes: white, so that fogged receivers fade their
// shadow out.
void RendererShadowManager::SetupShadowFog()
{
    GFXDevice::InputDatas& inputs = GetDevice()->GetInputDatas();
    const SceneRenderSettings& settings = m_renderer->GetScene()->GetRenderSettings();
    // A scene without distance fog gets 0.001, and the line that sets the density raises a smaller
    // scene value, such as 0.0001, to the same floor.
    const float density = (settings.fogFlags & kFogDistanceBit) ? settings.fogDensity : kMinShadowFogDensity;
    inputs.fogColor = 0xFFFFFFFF;
    inputs.fogDensity = std::fmax(density, kMinShadowFogDensity);
    inputs.fogStart = m_cameraNear;
    inputs.fogEnd = m_cameraFar;
    inputs.fogEnabled = 0;
    inputs.heightFog = 0;
    inputs.distanceFog = 1;
    // Lists left over from earlier draws are emptied, so the shadow passes start with no lights
    // and no projectors.
    for (auto& list : inputs.lights)
        list.RemoveAll(false);
    inputs.projectors.RemoveAll(false);
    inputs.projectorPass = 0;
}

// Takes density and colour from the scene's settings again rather than from a saved copy.
void RendererShadowManager::RestoreShadowFog()
{
    GFXDevice::InputDatas& inputs = GetDevice()->GetInputDatas();
    const SceneRenderSettings& settings = m_renderer->GetScene()->GetRenderSettings();
    inputs.fogDensity = settings.fogDensity;
    inputs.fogColor = settings.fogColor;
}

bool RendererShadowManager::ComputeReceiversBox()
{
    // The box starts inside out, minimum above maximum, so that the first receiver's box replaces
    // both ends. With no receivers it stays that way and the result is false.
    m_receiversBox = Box(Vector3(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent),
                         Vector3(-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent));
    for (uint32_t i = 0; i < m_receivers.GetCount(); ++i)
        m_receiversBox.Extend(m_receivers[i]->GetBoundingBox());
    return m_receivers.GetCount() > 0;
}

// Stores a size in each caster for PassesCasterFilters to compare with the minimum. Without camera
// attributes the size is 0.
bool RendererShadowManager::ComputeCasterScreenSizes()
{
    auto* attributes =
        m_camera ? static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    for (uint32_t i = 0; i < m_casters.GetCount(); ++i)
    {
        const Box& box = m_casters[i].object->GetBoundingBox();
        m_casters[i].screenSize = attributes ? attributes->ComputeScreenSize(box) : 0.0f;
    }
    return m_casters.GetCount() > 0;
}

// Shortens the light list in place to the lights whose clip rectangle overlaps the screen, which
// spans -1 to 1 on both axes. A rectangle that starts at x = 1.2 is dropped, as is one that only
// touches the edge.
bool RendererShadowManager::CullLights()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_lights.GetCount(); ++i)
    {
        const ObjectLightAttributes* light = LightOf(m_lights[i]);
        const float* r = light ? light->GetShadowClipRectangle() : nullptr;
        // The write index never passes the read index, so no unread light is overwritten and the
        // order is kept.
        if (r && r[0] < 1.0f && r[1] < 1.0f && r[2] > -1.0f && r[3] > -1.0f)
            m_lights[kept++] = m_lights[i];
    }
    while (m_lights.GetCount() > kept)
        m_lights.RemoveAt(m_lights.GetCount() - 1);
    return kept > 0;
}

// Turns a rectangle (x0, y0, x1, y1) by quarter turns and reorders its ends so that the minimum
// still comes first. At -90 a point (x, y) becomes (-y, x), so (0, 0.5, 1, 1) becomes (-1, 0,
// -0.5, 1). Angles a full turn apart share a branch; those not listed, 0 included, copy the input.
void RendererShadowManager::RotateClipRectangle(const float in[4], int32_t rotation, float out[4])
{
    const float x0 = in[0], y0 = in[1], x1 = in[2], y1 = in[3];
    float r[4] = {x0, y0, x1, y1};
    if (rotation == -90 || rotation == 270 || rotation == -450)
        r[0] = -y1, r[1] = x0, r[2] = -y0, r[3] = x1;
    else if (rotation == 180 || rotation == -180 || rotation == 540)
        r[0] = -x1, r[1] = -y1, r[2] = -x0, r[3] = -y0;
    else if (rotation == 90 || rotation == -270 || rotation == 450)
        r[0] = y0, r[1] = -x1, r[2] = y1, r[3] = -x0;
    // Written from a local copy, so input and output may be the same array.
    for (int i = 0; i < 4; ++i)
        out[i] = r[i];
}

// Narrows the shadow frustum to a screen rectangle: planes 0 to 3 are replaced by planes through
// the eye and the rectangle's sides, and the others keep the values copied from the shadow
// frustum.
void RendererShadowManager::ComputeRectangleFrustum(const float rectangle[4], const Vector3& cameraPosition,
                                                    const Frustum& shadowFrustum, float nearDepth,
                                                    const Matrix44& inverseViewProjection, Frustum& out)
{
    out = shadowFrustum;
    const Vector3 screen[4] = {Vector3(rectangle[0], rectangle[3], nearDepth),
                               Vector3(rectangle[2], rectangle[3], nearDepth),
                               Vector3(rectangle[0], rectangle[1], nearDepth),
                               Vector3(rectangle[2], rectangle[1], nearDepth)};
    Vector3 corner[4];
    for (int i = 0; i < 4; ++i)
    {
        // The corner is taken back from clip space to the world, then turned into a direction from
        // the eye, which is what the cross products below need.
        Matrix44::TransformPointHomogeneous(corner[i], inverseViewProjection, screen[i]);
        corner[i] = (corner[i] - cameraPosition).Normalized();
    }
    // Corners 0 top left, 1 top right, 2 bottom left, 3 bottom right; each
    // side's normal is made to face the opposite corner.
    const int sides[4][3] = {{1, 3, 0}, {2, 0, 1}, {3, 2, 0}, {0, 1, 2}};
    for (int p = 0; p < 4; ++p)
    {
        // The first entry uses corners 1 and 3, so it is the right side, and corner 0 tells which
        // way is inwards. The check makes the outcome independent of the order of the cross
        // product.
        Vector3 normal = corner[sides[p][0]].Cross(corner[sides[p][1]]).Normalized();
        if (normal.Dot(corner[sides[p][2]]) < 0.0f)
            normal = -normal;
        out.planes[p] = MakePlane(normal, cameraPosition);
    }
}

// Turns the culled lights into shadow sources, one for a directional light and one per face for a
// point light, then gives them buffers and collects the receivers' draws. False means there is
// nothing to draw this frame.
bool RendererShadowManager::BuildSources()
{
    // Room for the worst case, where all lights are point lights: 3 lights need 18 sources. The
    // array is grown here and not in the loop, which holds references into it.
    const uint32_t wanted = m_lights.GetCount() * kPointFaceCount;
    while (m_sources.GetCount() < wanted)
    {
        if (m_sources.AddEmpty(1, true) < 0)
            return false;
    }
    // Sources are reused from frame to frame; only the first m_sourceCount entries belong to this
    // one.
    m_sourceCount = 0;
    GFXDevice* device = GetDevice();
    auto* camera = static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    const int32_t rotation = device->GetRotationAngle();
    for (uint32_t i = 0; i < m_lights.GetCount(); ++i)
    {
        Object* object = m_lights[i];
        const ObjectLightAttributes* light = LightOf(object);
        const bool point = light->GetKind() == ObjectLightAttributes::kKindPoint;
        // Directional lights are taken on any driver, point lights on two driver types only, and
        // other kinds get no source.
        if (light->GetKind() != ObjectLightAttributes::kKindDirectional &&
            !(point && (device->GetDriverType() == 1 || device->GetDriverType() == 8)))
            continue;
        const uint32_t faces = point ? kPointFaceCount : 1;
        for (uint32_t f = 0; f < faces; ++f)
        {
            // The count moves on only when the setup succeeds, so a rejected source's slot is
            // filled again by the next one and the valid sources stay contiguous.
            ShadowSource& source = m_sources[m_sourceCount];
            source.light = object;
            source.kind = point ? kTypePoint : kTypeDirectional;
            source.range = light->ComputeGlobalRange();
            source.position = GlobalPosition(object);
            object->GetTransform().GetGlobalRotation(source.rotation);
            if (point)
            {
                // Face 0 looks along the light's own -Z; the others turn to
                // the remaining five axis directions.
                static const Quaternion kFaces[kPointFaceCount] = {
                    Quaternion(0.0f, 0.0f, 0.0f, 1.0f),
                    Quaternion(0.0f, 1.0f, 0.0f, 0.0f),
                    Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f),
                    Quaternion(0.0f, -0.70710678f, 0.0f, 0.70710678f),
                    Quaternion(0.70710678f, 0.0f, 0.0f, 0.70710678f),
                    Quaternion(-0.70710678f, 0.0f, 0.0f, 0.70710678f)};
                // The face turn is applied within the light's own space, so the faces follow the
                // light's rotation. For an unrotated light face 1, a half turn about Y, looks
                // along +Z.
                source.rotation = source.rotation * kFaces[f];
                source.direction = source.rotation.Rotate(Vector3(0.0f, 0.0f, -1.0f));
                Matrix44::TransformPoint(source.viewPosition, camera->GetViewMatrix(), source.position);
            }
            else
            {
                source.direction = NegatedGlobalZ(object);
                Matrix44::TransformDirection(source.viewDirection, camera->GetViewMatrix(), source.direction);
                source.viewDirection = source.viewDirection.Normalized();
            }
            // The rectangle is turned to the device's rotation before the frustum is built from
            // it.
            RotateClipRectangle(light->GetShadowClipRectangle(), rotation, source.clipRectangle);
            ComputeRectangleFrustum(source.clipRectangle, m_cameraPosition, m_shadowFrustum, m_cameraNear,
                                    camera->GetInverseViewProjectionMatrix(), source.rectangleFrustum);
            // Starting values; CollectReceiverDraws reads a negative buffer index as having no
            // depth buffer.
            source.sliceCount = 1;
            source.bufferIndices[0] = -1;
            if (point ? SetUpPointFace(source) : SetUpDirectionalSource(source))
                ++m_sourceCount;
        }
    }
    if (m_sourceCount == 0)
        return false;
    // Buffers come first because the receiver collection looks at each source's first buffer
    // index.
    return AssignShadowBuffers() && CollectReceiverDraws();
}

bool RendererShadowManager::PassesCasterFilters(const ShadowSource& source, const Caster& caster) const
{
    const ObjectLightAttributes* light = LightOf(source.light);
    const uint32_t flags = light->GetFlags();
    if (caster.screenSize < m_minCasterScreenSize)
        return false;
    if ((caster.kind == kCasterShape && (flags & kLightFlagExcludesShapes)) ||
        (caster.kind == kCasterTerrainChunk && (flags & kLightFlagExcludesTerrain)))
        return false;
    // The caster's light mask and the light's clip mask must share at least one bit.
    if (!(caster.lightMask & light->GetClipMask()))
        return false;
    const uint32_t scope = flags & kLightScopeBits;
    if (scope == 0)
        return true;
    // A light limited to its parent's hierarchy has no casters when it has no parent.
    const Object* parent = source.light->GetParent();
    if (!parent)
        return false;
    // Both bits together take the parent and its descendants; one bit alone takes either the
    // descendants or just the parent.
    if (scope == kLightScopeBits)
        return caster.object == parent || parent->IsAncestorOf(caster.object);
    if (scope == ObjectLightAttributes::kFlagBelowParentOnly)
        return parent->IsAncestorOf(caster.object);
    return caster.object == parent;
}

// Fills the source's caster list for this frame, with the simple filters ahead of the geometric
// test, and returns false when nothing is left.
bool RendererShadowManager::SelectCasters(ShadowSource& source)
{
    source.casters.RemoveAll(false);
    for (uint32_t i = 0; i < m_casters.GetCount(); ++i)
    {
        const Caster& caster = m_casters[i];
        if (PassesCasterFilters(source, caster) && CasterReachesView(source, caster.object))
            source.casters.Add(caster.object);
    }
    if (source.casters.GetCount() == 0)
        return false;
    SortCasters(source);
    return true;
}

// First-flagged instances first, then grouped by mesh. An in-place sort:
// a stable sort would take a temporary buffer every frame; the object
// breaks ties so the order is still total.
void RendererShadowManager::SortCasters(ShadowSource& source)
{
    // The first part is 0 for flagged instances and 1 for others, the second the mesh's address,
    // so that casters sharing a mesh end up side by side. An object without a mesh instance gets 1
    // and 0.
    auto key = [](Object* object) {
        const GFXMeshInstance* instance = MeshInstanceOf(object);
        const bool first = instance && (instance->GetMeshOptions() & GFXMeshInstance::kMeshOptionDynamicOccluder);
        return std::make_pair(first ? 0 : 1, instance ? reinterpret_cast<uintptr_t>(instance->GetMesh()) : 0);
    };
    Object** items = source.casters.GetItems();
    std::sort(items, items + source.casters.GetCount(), [&key](Object* a, Object* b) {
        const auto ka = key(a), kb = key(b);
        if (ka.first != kb.first)
            return ka.first < kb.first;
        // Higher addresses come first, which puts objects without a mesh instance at the end.
        if (ka.second != kb.second)
            return ka.second > kb.second;
        // std::less orders any two pointers, which a plain < does not promise for unrelated
        // objects.
        return std::less<Object*>()(a, b);
    });
}

// Tells whether a caster or its shadow can touch the shadow frustum. The quick tests, box centre
// inside and eye inside the box, come first; after them the shape is extended away from the light
// and tested. Uses the shared polygon arrays as scratch space.
bool RendererShadowManager::CasterReachesView(const ShadowSource& source, Object* object)
{
    const Box& box = object->GetBoundingBox();
    const Sphere& sphere = object->GetBoundingSphere();
    const Vector3 centre = (box.min + box.max) * 0.5f;
    bool inside = true;
    for (const Plane& plane : m_shadowFrustum.planes)
        inside = inside && plane.Evaluate(centre) >= 0.0f;
    if (inside)
        return true;
    const Vector3& p = m_cameraPosition;
    if (p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z && p.x <= box.max.x && p.y <= box.max.y &&
        p.z <= box.max.z)
        return true;
    if (source.kind == kTypeDirectional)
    {
        // Parallel light sweeps the bounding sphere along one direction, which makes a capsule
        // 1000 units long.
        const Capsule capsule(sphere.center, sphere.center + source.direction * kShadowExtrusion, sphere.radius);
        return Frustum::IntersectsCapsule(m_shadowFrustum, capsule);
    }
    // Point faces: each box edge extruded away from the light.
    static const uint8_t kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges)
    {
        const Vector3 a = box.GetCorner(edge[0]), b = box.GetCorner(edge[1]);
        m_polygons[0].RemoveAll(false);
        // The four points go round the quad in order: a, a pushed away from the light, b pushed
        // away, b. Another order would make the polygon cross itself.
        m_polygons[0].Add(a);
        m_polygons[0].Add(a + (a - source.position).Normalized() * kShadowExtrusion);
        m_polygons[0].Add(b + (b - source.position).Normalized() * kShadowExtrusion);
        m_polygons[0].Add(b);
        uint32_t current = 0;
        // The result alternates between arrays 1 and 2, so ClipPolygon never reads the array it
        // writes. An empty polygon ends the loop early.
        for (uint32_t p = 0; p < Frustum::kPlaneCount && m_polygons[current].GetCount() > 0; ++p)
        {
            const uint32_t next = current == 1 ? 2 : 1;
            ClipPolygon(m_polygons[current], m_shadowFrustum.planes[p], m_polygons[next]);
            current = next;
        }
        // Something of the quad survived all the planes, so this part of the shadow is in view and
        // the other edges need no test.
        if (m_polygons[current].GetCount() > 0)
            return true;
    }
    return false;
}

// The box is a member and is rebuilt from one source's casters on each call, so it describes the
// source passed last.
bool RendererShadowManager::ComputeCastersBox(const ShadowSource& source)
{
    m_castersBox = Box(Vector3(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent),
                       Vector3(-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent));
    for (uint32_t i = 0; i < source.casters.GetCount(); ++i)
        m_castersBox.Extend(source.casters[i]->GetBoundingBox());
    return source.casters.GetCount() > 0;
}

// Collects the receiver subsets that the sources' shadows can fall on: the draws go into one
// shared list, and each source keeps the keys of its own.
bool RendererShadowManager::CollectReceiverDraws()
{
    m_receiverDraws.RemoveAll(false);
    auto* camera =
        m_camera ? static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    for (uint32_t s = 0; s < m_sourceCount; ++s)
    {
        ShadowSource& source = m_sources[s];
        const float* r = source.clipRectangle;
        // False for a rectangle that covers the whole screen, (-1, -1, 1, 1) or larger, where the
        // rectangle test below would be wasted. (-0.5, -1, 1, 1) is partial.
        const bool partial = !(r[0] <= -1.0f && r[1] <= -1.0f && r[2] >= 1.0f && r[3] >= 1.0f);
        // A directional source is tested with its range frustum, a point face with the light
        // frustum of its first slice.
        const Frustum& test = source.kind == kTypeDirectional ? source.rangeFrustum : source.sliceLightFrustums[0];
        const int32_t firstBuffer = source.bufferIndices[0];
        const bool depthBuffer = firstBuffer >= 0 && static_cast<uint32_t>(firstBuffer) < m_buffers.GetCount() &&
                                 m_buffers[firstBuffer].depth != nullptr;
        source.receiverDraws.RemoveAll(false);
        for (uint32_t i = 0; i < m_receivers.GetCount(); ++i)
        {
            Object* receiver = m_receivers[i];
            GFXMeshInstance* instance = MeshInstanceOf(receiver);
            GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
            if (!mesh || !SphereAndBoxReach(test, receiver))
                continue;
            // Computed once per receiver and shared by the draws of its subsets.
            const float size = camera ? camera->ComputeScreenSize(receiver->GetBoundingBox()) : 0.0f;
            const Matrix44& transform = receiver->GetTransform().GetGlobalMatrix();
            for (uint32_t subsetIndex = 0; subsetIndex < mesh->GetSubsetCount(); ++subsetIndex)
            {
                GFXMeshSubset* subset = mesh->GetSubsetAt(subsetIndex);
                GFXMaterial* material = instance->GetSubsetMaterial(subsetIndex);
                if (!subset || !material || !(material->GetFlags() & kMaterialReceivesShadows) ||
                    !m_renderer->IsSubsetVisible(subset->GetBoundingBox(), transform))
                    continue;
                // Subsets that are practically invisible take no shadow. When the first buffer has
                // no depth, subsets whose material also casts shadows are left out as well.
                if (SubsetOpacity(instance, material, subsetIndex) < kMinShadowOpacity ||
                    (!depthBuffer && (material->GetFlags() & kMaterialCastsShadows)))
                    continue;
                // The key comes from the receiver's place in the list and the subset, not from the
                // source, so a draw has the same key for all sources. It stays meaningful only
                // while the receiver list is unchanged.
                const uint64_t key = MakeReceiverKey(i, subsetIndex);
                RenderInfo info;
                info.object = receiver;
                info.instance = instance;
                info.index = subsetIndex;
                info.screenSize = size;
                m_receiverDraws.Add(key, info);
                // The shared list has the draw by now; the rectangle narrows only this source's
                // own keys.
                if (partial && !SphereAndBoxReach(source.rectangleFrustum, receiver))
                    continue;
                source.receiverDraws.Add(key);
            }
        }
    }
    // False when no subset was found for any source, which makes BuildSources fail and the frame
    // draw nothing.
    return m_receiverDraws.GetCount() > 0;
}

} // namespace EngineCore
} // namespace Orrery
