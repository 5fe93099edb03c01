// Per-object draw inputs of the Renderer: the lights and projectors that
// touch a draw, the joint matrices of skinned subsets and the model matrix.
#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// An inverse range below this in absolute value counts as no range at all, so that no range is
// found by dividing by almost zero.
const float kDrawInputsEpsilon = 1e-6f;
// Compared with a squared length: an axis must be longer than about 1e-5 to be normalised.
const float kDrawInputsAxisEpsilon = 1e-10f;
// Light attribute flags read here besides the named scope flags.
const uint32_t kLightFlagLeavesShapesOut = 0x40;
const uint32_t kLightFlagLeavesTerrainOut = 0x80;
// Both scope bits together. The mask tells whether a light has a scope at all, and it is also the
// switch value for the case where both are set.
const uint32_t kLightScopeFlags = ObjectLightAttributes::kFlagParentOnly | ObjectLightAttributes::kFlagBelowParentOnly;
// Projector attribute flag: terrain chunks are left out.
const uint32_t kProjectorFlagLeavesTerrainOut = 0x10;
// The packed colour of a black light: no red, green or blue.
const uint32_t kDrawInputsBlackLimit = 0x000000FF;
const uint32_t kDrawInputsAlphaMask = 0xFF;

ObjectLightAttributes* DrawInputsLight(Object* object)
{
    // The static_cast checks nothing at run time, so the type asked for must be the one that goes
    // with the class. Callers test the result for null before they use it.
    return static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
}

ObjectProjectorAttributes* DrawInputsProjector(Object* object)
{
    return static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
}

// Whether ancestor is one of object's parents, grandparents, ...
bool DrawInputsIsAncestor(const Object* ancestor, const Object* object)
{
    // The walk starts at the parent, so an object is not its own ancestor. It ends before a null
    // is compared, so a null ancestor gives false, as does a null object.
    for (const Object* o = object ? object->GetParent() : nullptr; o; o = o->GetParent())
    {
        if (o == ancestor)
            return true;
    }
    return false;
}

// The light's parent scope: flags 0x18 reach the parent and below it, 0x10
// below it only, 0x08 the parent only.
bool DrawInputsLightScopeHolds(uint32_t flags, const Object* light, const Object* object)
{
    const Object* parent = light->GetParent();
    // Only the two scope bits choose the case, so other flags do not disturb it. With either bit
    // set, a light without a parent reaches nothing; with neither, the scope holds for every
    // object.
    switch (flags & kLightScopeFlags)
    {
    case kLightScopeFlags:
        return parent && (object == parent || DrawInputsIsAncestor(parent, object));
    case ObjectLightAttributes::kFlagBelowParentOnly:
        return parent && DrawInputsIsAncestor(parent, object);
    case ObjectLightAttributes::kFlagParentOnly:
        return parent && object == parent;
    default:
        return true;
    }
}

bool DrawInputsBoxesOverlap(const Box& a, const Box& b)
{
    // The comparisons are inclusive: boxes that only touch, such as one ending at x = 5 and one
    // starting there, overlap.
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// Squared distance from p to the box, 0 inside it.
float DrawInputsBoxDistanceSquared(const Vector3& p, const Vector3& lo, const Vector3& hi)
{
    const float v[3] = {p.x, p.y, p.z}, l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // At most one side of the interval is exceeded on each axis. For an interval from 2 to 5,
        // a value of 1 gives 1, 7 gives 2 and 3 gives 0.
        const float d = v[i] < l[i] ? l[i] - v[i] : (v[i] > h[i] ? v[i] - h[i] : 0.0f);
        sum += d * d;
    }
    return sum;
}

float DrawInputsRange(const GFXLight& light)
{
    // An inverse range of 0.1 gives 10. One near zero gives 0, not a huge range, so a point light
    // with it passes only where it lies in the tested volume itself.
    return std::fabs(light.inverseRange) < kDrawInputsEpsilon ? 0.0f : 1.0f / light.inverseRange;
}

Vector3 DrawInputsUnitAxis(const Transform& transform, int axis)
{
    Vector3 v;
    if (axis == 0)
        transform.ComputeGlobalXAxis(v);
    else if (axis == 1)
        transform.ComputeGlobalYAxis(v);
    else
        transform.ComputeGlobalZAxis(v);
    // Normalising takes the object's scale out of the axis, so that projections on it are world
    // distances comparable with a light's range. A collapsed axis becomes the zero vector instead
    // of being divided by almost nothing.
    const float squared = v.Dot(v);
    return squared > kDrawInputsAxisEpsilon ? v * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
}

// Local -z towards the eye, with unit axes before the scale: an up that is
// not square to the view direction must not shrink the x axis.
void DrawInputsFacingMatrix(Matrix44& m, const Vector3& position, const Vector3& eye, const Vector3& up,
                            const Vector3& scale)
{
    // From the eye to the object, which is what leaves local -z pointing back at the eye.
    Vector3 z = position - eye;
    z.Normalize();
    Vector3 x = up.Cross(z);
    x.Normalize();
    // z and x are already unit length and square to each other, so y needs no normalising. With
    // the eye at the origin, the position at (0, 0, -5) and up (0, 1, 0), z is (0, 0, -1), x is
    // (-1, 0, 0) and y is (0, 1, 0).
    const Vector3 y = z.Cross(x);
    const Vector3 rows[3] = {x * scale.x, y * scale.y, z * scale.z};
    for (int row = 0; row < 3; ++row)
    {
        m.m[row * 4 + 0] = rows[row].x, m.m[row * 4 + 1] = rows[row].y, m.m[row * 4 + 2] = rows[row].z;
        m.m[row * 4 + 3] = 0.0f;
    }
    // The axes fill the first three groups of four elements and the translation the last, so the
    // position is not scaled.
    m.m[12] = position.x, m.m[13] = position.y, m.m[14] = position.z, m.m[15] = 1.0f;
}

} // namespace

// Point lights: related sectors, then the bounding spheres, then the slabs
// of the subset's box along the object's axes.
bool Renderer::LightReachesObject(uint32_t index, Object* object, GFXMeshSubset* subset) const
{
    // The index serves both m_lights and m_lightObjects, which must stay in step; it is not
    // range-checked here.
    const GFXLight& light = m_lights[index];
    // Directional lights leave before the sector test, so they reach objects in unrelated sectors
    // too.
    if (light.type == GFXLightRecord::kTypeDirectional)
        return true;
    if (light.type != GFXLightRecord::kTypePoint)
        return false;
    const int32_t a = object->GetSectorIndex(), b = m_lightObjects[index]->GetSectorIndex();
    SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr;
    // Without a sector manager, equal indices pass and a negative index matches any sector: 3 and
    // -1 pass, 3 and 4 do not.
    if (sectors ? !sectors->AreSectorsNested(a, b) : !(a == b || a < 0 || b < 0))
        return false;
    const float r = DrawInputsRange(light);
    const Sphere& sphere = object->GetBoundingSphere();
    const Vector3 toLight = light.vector - sphere.center;
    const float reach = r + sphere.radius;
    // Squared lengths avoid a root for the lights rejected here. With a range of 10 and a radius
    // of 2, a light 11 away stays, as 121 is not above 144.
    if (toLight.Dot(toLight) > reach * reach)
        return false;
    // A light whose range covers the sphere's centre is accepted without the slab test. The light
    // 11 away with range 10 goes on to it.
    if (std::sqrt(toLight.Dot(toLight)) <= r)
        return true;
    if (!subset)
        return true;
    const Transform& transform = object->GetTransform();
    // Copies, because LocalToGlobal writes its result into its argument and the subset's own box
    // must stay local.
    Vector3 lo = subset->GetBoundingBox().min, hi = subset->GetBoundingBox().max;
    transform.LocalToGlobal(lo, true, true, true, true);
    transform.LocalToGlobal(hi, true, true, true, true);
    for (int axis = 0; axis < 3; ++axis)
    {
        const Vector3 a3 = DrawInputsUnitAxis(transform, axis);
        // If the light projects to 15 on an axis and the box ends at 4, the gap of 11 exceeds a
        // range of 10 and the light is out. The test is per axis, so it can keep a light slightly
        // out of range of a corner: gaps of 8 on two axes pass, though the distance is about 11.3.
        if (a3.Dot(light.vector) - a3.Dot(hi) > r || a3.Dot(lo) - a3.Dot(light.vector) > r)
            return false;
    }
    return true;
}

// Adds to whatever lights the device already holds; nothing is cleared here. The result is true on
// every path, so it does not tell whether a light was added.
bool Renderer::SelectLightsForObject(Object* object, GFXMeshSubset* subset, uint16_t mask)
{
    if (!m_device || !object)
        return true;
    uint32_t added = 0;
    // The first lights that pass fill the limit and later ones are dropped, so the order of
    // m_lightObjects decides which are kept. SortLights puts nearer lights first when there are
    // more lights than the limit.
    for (uint32_t i = 0; i < m_lightObjects.GetCount() && added < m_maxLightsPerObject; ++i)
    {
        Object* lightObject = m_lightObjects[i];
        const ObjectLightAttributes* light = DrawInputsLight(lightObject);
        // The scope and reach tests only for lights that have them: most
        // lights reach everything, and this runs for every light and draw.
        const uint32_t flags = light ? light->GetFlags() : 0;
        // The null test must come first, as the colour and clip mask are read through the pointer.
        // The reach test is the costliest and comes last.
        if (!light || light->GetColor() <= kDrawInputsBlackLimit || (flags & kLightFlagLeavesShapesOut) ||
            !(light->GetClipMask() & mask) ||
            ((flags & kLightScopeFlags) && !DrawInputsLightScopeHolds(flags, lightObject, object)) ||
            (m_lights[i].type != GFXLightRecord::kTypeDirectional && !LightReachesObject(i, object, subset)))
            continue;
        m_device->AddLight(m_lights[i]);
        ++added;
    }
    return true;
}

bool Renderer::SelectLightsForBox(const Vector3& boxMin, const Vector3& boxMax)
{
    if (!m_device)
        return true;
    // Unlike the selection for objects, this applies no light limit, clip mask, parent scope or
    // sector test.
    for (uint32_t i = 0; i < m_lightObjects.GetCount(); ++i)
    {
        const ObjectLightAttributes* light = DrawInputsLight(m_lightObjects[i]);
        if (!light || light->GetColor() <= kDrawInputsBlackLimit || (light->GetFlags() & kLightFlagLeavesTerrainOut))
            continue;
        const GFXLight& record = m_lights[i];
        const float r = DrawInputsRange(record);
        // Squares are compared to save a root: a point light 3 away from the box with range 5
        // gives 9 against 25 and is added. Types other than directional and point are left out.
        if (record.type == GFXLightRecord::kTypeDirectional ||
            (record.type == GFXLightRecord::kTypePoint &&
             DrawInputsBoxDistanceSquared(record.vector, boxMin, boxMax) <= r * r))
            m_device->AddLight(record);
    }
    return true;
}

// The projector's colour carries its opacity times its fade in the alpha
// byte.
void Renderer::AddProjectorToDevice(uint32_t index)
{
    // The attributes and m_device are used without a null test, so callers must have checked both.
    // The index is shared by m_projectorObjects and m_projectorFades.
    Object* object = m_projectorObjects[index];
    const ObjectProjectorAttributes* projector = DrawInputsProjector(object);
    const uint32_t color = projector->GetColor();
    float alpha = static_cast<float>(color & kDrawInputsAlphaMask) * m_projectorFades[index];
    // The clamp keeps the value within one byte; a larger one would spill into the colour bits
    // when combined below. The conversion drops the fraction: an alpha of 255 with a fade of 0.5
    // gives 127.5 and is stored as 127.
    alpha = alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha);
    const GFXColor faded = (color & ~kDrawInputsAlphaMask) | static_cast<uint32_t>(alpha);
    const Box& box = object->GetBoundingBox();
    m_device->AddProjector(box.min, box.max, object->GetTransform().GetGlobalMatrix(),
                           projector->GetProjectionMatrix(), projector->GetMinClipDistance(),
                           projector->GetMaxClipDistance(), projector->GetMapType(), projector->GetMap(), faded,
                           projector->GetExtraByte());
}

// Returns whether at least one projector was added, unlike the light selection.
bool Renderer::SelectProjectorsForObject(Object* object, uint16_t mask)
{
    bool added = false;
    // The device and object are tested in the loop condition, so a null one simply yields false.
    for (uint32_t i = 0; m_device && object && i < m_projectorObjects.GetCount(); ++i)
    {
        Object* projectorObject = m_projectorObjects[i];
        const ObjectProjectorAttributes* projector = DrawInputsProjector(projectorObject);
        if (!projector || (projector->GetFlags() & ObjectProjectorAttributes::kFlagSwitchedOff) ||
            !(projector->GetClipMask() & mask))
            continue;
        const Object* parent = projectorObject->GetParent();
        if ((projector->GetFlags() & ObjectProjectorAttributes::kFlagParentOnly) && (!parent || object != parent))
            continue;
        // A projector with this flag but no parent is skipped, since a null parent is nobody's
        // ancestor.
        if ((projector->GetFlags() & ObjectProjectorAttributes::kFlagBelowParentOnly) &&
            !DrawInputsIsAncestor(parent, object))
            continue;
        const Box& box = object->GetBoundingBox();
        // The cheap box comparison comes first and spares the frustum test for projectors that are
        // nowhere near.
        if (!DrawInputsBoxesOverlap(box, projectorObject->GetBoundingBox()) ||
            !Frustum::IntersectsBox(projector->GetFrustum(), box))
            continue;
        AddProjectorToDevice(i);
        added = true;
    }
    return added;
}

bool Renderer::SelectProjectorsForBox(const Vector3& boxMin, const Vector3& boxMax)
{
    bool added = false;
    const Box box(boxMin, boxMax);
    for (uint32_t i = 0; m_device && i < m_projectorObjects.GetCount(); ++i)
    {
        Object* projectorObject = m_projectorObjects[i];
        const ObjectProjectorAttributes* projector = DrawInputsProjector(projectorObject);
        // Either bit is enough to skip the projector. Clip masks and parent scopes play no part
        // for a bare box.
        const uint32_t skipped = ObjectProjectorAttributes::kFlagSwitchedOff | kProjectorFlagLeavesTerrainOut;
        if (!projector || (projector->GetFlags() & skipped) ||
            !DrawInputsBoxesOverlap(box, projectorObject->GetBoundingBox()) ||
            !Frustum::IntersectsBox(projector->GetFrustum(), box))
            continue;
        AddProjectorToDevice(i);
        added = true;
    }
    return added;
}

void Renderer::SetupSkinning(GFXMesh* mesh, GFXMeshInstance* instance, GFXMeshSubset* subset)
{
    if (!m_device)
        return;
    // Cleared before any of the checks below, so a draw without usable skinning leaves an empty
    // list and not the joints of the previous draw.
    m_device->GetInputDatas().jointMatrices.RemoveAll(false);
    GFXSkinningData* skinning = instance ? instance->GetSkinningData() : nullptr;
    // The lock is the last condition, so a failure of an earlier one leaves nothing to unlock.
    // Once it succeeds, the code must run through to the Unlock at the end.
    if (!mesh || !mesh->IsSkinned() || !skinning ||
        !(instance->GetStateFlags() & GFXMeshInstance::kStateSkinningData) || !subset || !subset->IsSkinned() ||
        !skinning->Lock(GFXSkinningData::kLockModeRead))
        return;
    const uint32_t joints = skinning->GetJointCount();
    Array<const Matrix44*, 0>& list = m_device->GetInputDatas().jointMatrices;
    // The matrices follow the order of the subset's joint map, not that of the pose. The list
    // stores addresses into the skinning data and no copies, so the matrices must stay in place
    // for as long as the list is read.
    for (uint32_t k = 0; k < subset->GetJointCount(); ++k)
    {
        const uint32_t joint = subset->GetJointAt(k).index;
        // A map entry past the pose's joints has no matrix to point at.
        if (joint != GFXMeshSubset::kUnboundJoint && joint < joints)
            list.Add(&skinning->GetJointAt(joint).skinMatrix);
    }
    skinning->Unlock();
}

void Renderer::SetModelMatrix(Object* camera, Object* object, GFXMeshInstance* instance)
{
    if (!m_device || !object)
        return;
    const Transform& transform = object->GetTransform();
    const uint32_t options = instance ? instance->GetMeshOptions() : 0;
    const uint32_t billboard = GFXMeshInstance::kMeshOptionFacingBillboard | GFXMeshInstance::kMeshOptionAxisBillboard;
    // Without a camera there is nothing to turn towards, so a billboard then uses its ordinary
    // transform. The plain path also hands over the transform's own inverse.
    if (!(options & billboard) || !camera)
        m_device->SetModelMatrix(transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
    else
        SetBillboardMatrix(camera, object, options);
}

// Apart from the plain path, which runs for every draw.
__attribute__((noinline)) void Renderer::SetBillboardMatrix(Object* camera, Object* object, uint32_t options)
{
    const Transform& transform = object->GetTransform();
    Vector3 position, eye;
    transform.GetGlobalTranslation(position);
    camera->GetTransform().GetGlobalTranslation(eye);
    // Both conditions are needed: an object with a parent that does not inherit its matrix keeps
    // its own scale.
    const bool inherited =
        (object->GetFlags() & Object::kFlagHasParent) && (transform.GetFlags() & Transform::kFlagInheritMatrix);
    const float globalScale = inherited ? transform.GetGlobalScaleFactor() : 0.0f;
    // An inherited scale is a single factor used on all three axes, while the object's own scale
    // may differ per axis.
    const Vector3 scale = inherited ? Vector3(globalScale, globalScale, globalScale) : transform.GetScale();
    Matrix44 m;
    // The facing option wins when both billboard options are set. It takes its up direction from
    // the camera, whereas the axis billboard below uses the object's own y axis.
    if (options & GFXMeshInstance::kMeshOptionFacingBillboard)
    {
        Vector3 up;
        camera->GetTransform().ComputeGlobalYAxis(up);
        DrawInputsFacingMatrix(m, position, eye, up, scale);
    }
    else
    {
        Vector3 up;
        transform.ComputeGlobalYAxis(up);
        Matrix44::CreateLookAtUp(m, position, eye, up.Normalize(), scale);
    }
    // No inverse is passed, because the one kept by the transform belongs to the object's unturned
    // matrix and does not match m.
    m_device->SetModelMatrix(m, nullptr);
}

} // namespace EngineCore
} // namespace Orrery
