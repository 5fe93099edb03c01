/*
 * Lets scripts read and change a camera object: its lens and view range, the mapping of points
 * between world and screen, frustum tests, render map, blur and distortion. A Lua function
 * resolves the object in slot 1 to its camera attributes, reads the other slots and calls either
 * CameraAPI or, for plain settings, the attributes directly. A handle that gives no camera is no
 * error: setters then do nothing and getters push a default. The point and frustum queries rebuild
 * the camera's projection before they use its matrices or planes, so they change the camera
 * although they look like pure reads. The single effect settings share one table that pairs each
 * with its field and range.
 */
#include "AIScriptAPI_Camera.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace CameraAPI {

namespace {
// Script map types of setDistortionMap.
enum MapType : int32_t
{
    // SetDistortionMap acts on the texture and pixel map values only; with a name given, this or
    // any other number leaves the camera's map as it is.
    kMapTypeUnknown = 0,
    kMapTypeTexture = 1,
    kMapTypePixelMap = 5
};

// Offsets are held to -64..64 but scales to 0..64, so a scale can never turn negative and mirror
// the map.
const float kMaxUVOffset = 64.0f;
const float kMaxUVScale = 64.0f;
// Static storage, so that the pair getters can hand out a pointer even without a camera and
// PushPair needs no null test.
const float kNoPair[2] = {0.0f, 0.0f};

// NaN gives the low bound.
float Clamp(float value, float low, float high) { return value > low ? (value < high ? value : high) : low; }

using Effects = ObjectCameraAttributes::EffectSettings;

// One row of the effect table. The field is a pointer to member, so one setter and one getter can
// reach every setting of the table in whichever camera they are given.
struct EffectRule
{
    // Applied to a camera's own settings as settings.*field; it holds no address of a particular
    // camera.
    float Effects::*field;
    // Both ends are inclusive. A low of -kHuge switches the clamping off altogether, so a finite
    // high beside it would have no effect.
    float low, high;
};

// As a high bound infinity merely leaves the range open upwards; negated, as a low bound, it is
// the mark SetEffect compares against to skip the clamp.
const float kHuge = INFINITY;
// Indexed directly by the Effect value, so the rows must stand in the order of the enumerators. A
// new enumerator below kEffectCount without its row would leave a null member pointer here, and
// using that is undefined.
const EffectRule kEffectRules[kEffectCount] = {
    {&Effects::motionBlurFactor, 0.0f, 1.0f},
    {&Effects::velocityBlurFactor, 0.0f, 1.0f},
    {&Effects::depthBlurFactor, 0.0f, 1.0f},
    {&Effects::depthBlurFocusRangeMin, 0.0f, kHuge},
    {&Effects::depthBlurFocusRangeMax, 0.0f, kHuge},
    {&Effects::distortionFactor, 0.0f, 1.0f},
    {&Effects::distortionAmplitude, 0.0f, 1.0f},
    {&Effects::distortionFrequency, -kHuge, kHuge},
    {&Effects::distortionTiling, -kHuge, kHuge},
    {&Effects::distortionMapFactor, 0.0f, 1.0f},
    {&Effects::distortionMapAmplitude, 0.0f, 1.0f},
};

// The device's turn in signed degrees, where -90 and not 270 is the other quarter turn. Without a
// device it is 0, which the callers treat as an upright screen.
int16_t GetViewportRotation()
{
    // Asked for on each call and not kept, so a turn of the device between two script calls is
    // picked up.
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return device ? device->GetRotationAngle() : 0;
}

// Positive on the inner side of a frustum plane, as both frustum tests read it. With a = 1, b = c
// = 0 and d = -2, a point at x = 5 gives 3 and one at x = 0 gives -2. It is a true distance only
// for a normal of unit length, which the sphere test relies on when it compares with a radius.
float PlaneDistance(const Plane& plane, const Vector3& p)
{
    return plane.d + (p.x * plane.a + (p.y * plane.b + p.z * plane.c));
}

// Gives the camera the named resource of the type through set; the camera
// takes its own reference. A name that finds nothing changes nothing.
template <typename T>
void SetNamed(ObjectCameraAttributes* camera, const String& name, uint32_t type,
              void (ObjectCameraAttributes::*set)(T*))
{
    // T and type must name the same kind of resource, since the cast below is not checked at run
    // time.
    if (Resource* resource = GetResourceByName(name, type))
    {
        (camera->*set)(static_cast<T*>(resource));
        // Gives back the reference that came with the lookup. It must follow the set call, because
        // until the camera has taken its own reference this one may be the last.
        resource->Release();
    }
}
} // namespace

// Scripts speak degrees and the attributes hold radians, so 90 is stored as about 1.5708. No range
// is applied here.
void SetFieldOfView(ObjectCameraAttributes* camera, float degrees)
{
    if (camera)
        camera->SetFieldOfView(degrees * kDegreesToRadians);
}

// Converts back to degrees, so a script may read a value that differs from the one it set by float
// rounding. Without a camera it is 0.
float GetFieldOfView(const ObjectCameraAttributes* camera)
{
    return camera ? camera->GetFieldOfView() * kRadiansToDegrees : 0.0f;
}

// Kept apart from the PushValue getters because its default is 1, the neutral factor, where theirs
// is 0.
float GetAspectRatioScale(const ObjectCameraAttributes* camera)
{
    return camera ? camera->GetAspectRatioScale() : 1.0f;
}

// The projection as the renderer would build it for the current target:
// with a render map, square and turned like the screen; otherwise from the
// current target's viewport.
void RefreshProjection(ObjectCameraAttributes* camera)
{
    // Without a device there is neither a rotation nor a target to measure, so the camera keeps
    // the projection it last had.
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!camera || !device)
        return;
    const int16_t rotation = device->GetRotationAngle();
    if (camera->GetRenderMap())
    {
        // The ratio is fixed at 1 whatever the size of the map; the return keeps the current
        // target's viewport from replacing it.
        camera->UpdateProjectionMatrix(1.0f, rotation);
        return;
    }
    float ratio = 1.0f;
    // When no ratio can be computed, the projection is left alone and the caller goes on with the
    // matrices built before.
    if (Renderer::ComputeTargetAspectRatio(*device, ratio))
        camera->UpdateProjectionMatrix(ratio, rotation);
}

// World to screen. The projection is refreshed first, because the one the camera holds may have
// been built for another target or rotation. Without a camera the result is the origin.
Vector3 ProjectPoint(ObjectCameraAttributes* camera, const Vector3& point)
{
    if (!camera)
        return Vector3(0.0f, 0.0f, 0.0f);
    RefreshProjection(camera);
    Vector3 p;
    Matrix44::TransformPointHomogeneous(p, camera->GetViewProjectionMatrix(), point);
    // The screen's axes turn with the device.
    switch (GetViewportRotation())
    {
    // The turn is applied after the projection and only to x and y; depth stays. For a projected
    // (0.2, 0.5), 90 gives (-0.5, 0.2), 180 gives (-0.2, -0.5) and -90 gives (0.5, -0.2).
    case 90:
        return Vector3(-p.y, p.x, p.z);
    case 180:
        return Vector3(-p.x, -p.y, p.z);
    case -90:
        return Vector3(p.y, -p.x, p.z);
    default:
        return p;
    }
}

// Screen to world, the reverse of ProjectPoint: the steps run in the opposite order, first undoing
// the turn of the screen and then applying the inverse matrix.
Vector3 UnprojectPoint(ObjectCameraAttributes* camera, const Vector3& point)
{
    if (!camera)
        return Vector3(0.0f, 0.0f, 0.0f);
    RefreshProjection(camera);
    Vector3 p = point;
    switch (GetViewportRotation())
    {
    // Each case must undo the ProjectPoint case of the same angle, so the two switches have to be
    // changed together. At 90, ProjectPoint turns (0.2, 0.5) into (-0.5, 0.2); the case for 90
    // here takes (y, -x) of that and is back at (0.2, 0.5).
    case -90:
        p = Vector3(-point.y, point.x, point.z);
        break;
    case 180:
        p = Vector3(-point.x, -point.y, point.z);
        break;
    case 90:
        p = Vector3(point.y, -point.x, point.z);
        break;
    // Upright, and any angle that is not a quarter or half turn, passes unchanged, as in
    // ProjectPoint.
    default:
        break;
    }
    Vector3 out;
    Matrix44::TransformPointHomogeneous(out, camera->GetInverseViewProjectionMatrix(), p);
    return out;
}

// The point is in world space, like the input of ProjectPoint. It has to pass every plane, so the
// first one that has it on the outer side settles the answer.
bool IsPointInFrustum(ObjectCameraAttributes* camera, const Vector3& point)
{
    if (!camera)
        return false;
    RefreshProjection(camera);
    // On a plane (-0 included) is inside.
    for (uint32_t i = 0; i < Frustum::kPlaneCount; ++i)
    {
        if (PlaneDistance(camera->GetFrustum().planes[i], point) < -0.0f)
            return false;
    }
    return true;
}

// Tests the centre against each plane moved outwards by the radius. This is the usual coarse test:
// a sphere near a corner can pass every plane and still lie just outside the frustum.
bool IsSphereInFrustum(ObjectCameraAttributes* camera, const Vector3& centre, float radius)
{
    if (!camera)
        return false;
    RefreshProjection(camera);
    // Touching a plane from outside is outside.
    for (uint32_t i = 0; i < Frustum::kPlaneCount; ++i)
    {
        // With radius 2, a centre at distance -1.5 passes since -2 < -1.5, while one at -2 fails.
        // The comparison is negated, rather than turned round, so that a NaN in the centre or
        // radius counts as outside.
        if (!(-radius < PlaneDistance(camera->GetFrustum().planes[i], centre)))
            return false;
    }
    return true;
}

// An effect outside the table is dropped before it can index past the rows.
void SetEffect(ObjectCameraAttributes* camera, Effect effect, float value)
{
    if (!camera || effect >= kEffectCount)
        return;
    // For the motion blur range 0..1, a value of 1.7 is stored as 1 and -3 as 0. A NaN also
    // becomes the low bound, as fmax returns its other operand. The focus distances are cut at 0
    // only, and the distortion frequency and tiling are stored untouched.
    const EffectRule& rule = kEffectRules[effect];
    // An unclamped value keeps a NaN as given.
    camera->GetEffectSettings().*rule.field =
        rule.low == -kHuge ? value : std::fmin(std::fmax(value, rule.low), rule.high);
}

// Reads through the same row that SetEffect writes, so a script gets the clamped value and not the
// one it passed. No camera or an unknown effect gives 0.
float GetEffect(const ObjectCameraAttributes* camera, Effect effect)
{
    return camera && effect < kEffectCount ? camera->GetEffectSettings().*kEffectRules[effect].field : 0.0f;
}

// Each axis is clamped on its own: (100, -3) is stored as (64, -3). A NaN becomes -64, the low
// bound.
void SetDistortionMapUVOffset(ObjectCameraAttributes* camera, float u, float v)
{
    if (!camera)
        return;
    float* values = camera->GetEffectSettings().distortionMapUVOffset;
    values[0] = Clamp(u, -kMaxUVOffset, kMaxUVOffset);
    values[1] = Clamp(v, -kMaxUVOffset, kMaxUVOffset);
}

// Negative values and NaN are stored as 0, and anything above 64 as 64.
void SetDistortionMapUVScale(ObjectCameraAttributes* camera, float u, float v)
{
    if (!camera)
        return;
    float* values = camera->GetEffectSettings().distortionMapUVScale;
    values[0] = Clamp(u, 0.0f, kMaxUVScale);
    values[1] = Clamp(v, 0.0f, kMaxUVScale);
}

// Points straight into the camera's settings, so it is valid only as long as they are and shows
// later changes. Read the two floats at once rather than keep the pointer.
const float* GetDistortionMapUVOffset(const ObjectCameraAttributes* camera)
{
    return camera ? camera->GetEffectSettings().distortionMapUVOffset : kNoPair;
}

// The same kind of borrowed pointer as for the offset. Without a camera the scale reads 0, 0 and
// not a neutral 1, 1.
const float* GetDistortionMapUVScale(const ObjectCameraAttributes* camera)
{
    return camera ? camera->GetEffectSettings().distortionMapUVScale : kNoPair;
}

// The parameters are wide integers but the settings hold one byte per axis, so only the low eight
// bits survive: 256 is kept as 0 and -1 as 255.
void SetDistortionMapAddressingMode(ObjectCameraAttributes* camera, int32_t u, int32_t v)
{
    if (!camera)
        return;
    // Stored as given, not checked against the modes.
    camera->GetEffectSettings().distortionMapAddressingU = static_cast<uint8_t>(u);
    camera->GetEffectSettings().distortionMapAddressingV = static_cast<uint8_t>(v);
}

void SetDistortionMeshClearColor(ObjectCameraAttributes* camera, float red, float green, float blue)
{
    if (!camera)
        return;
    // Three channels are written and nothing else; the flag that asks for clearing is set
    // separately by setDistortionMeshClearFlag.
    uint8_t* color = camera->GetEffectSettings().distortionMeshClearColor;
    color[0] = UnitToByte(red);
    color[1] = UnitToByte(green);
    color[2] = UnitToByte(blue);
}

// The flag named tells an empty name from one that is not found: the first removes the map, the
// second keeps the map the camera has.
void SetRenderMap(ObjectCameraAttributes* camera, bool named, const String& fullName)
{
    if (!camera)
        return;
    if (!named)
        camera->SetRenderMap(nullptr);
    else
        SetNamed(camera, fullName, kResourceTypeRenderMap, &ObjectCameraAttributes::SetRenderMap);
}

// An empty string stands both for no camera and for a camera without a render map.
String GetRenderMapName(const ObjectCameraAttributes* camera)
{
    const GFXRenderMap* map = camera ? camera->GetRenderMap() : nullptr;
    return map ? map->GetName() : String();
}

// Follows the same rule as SetRenderMap for empty and unknown names. The type matters only when a
// name is given.
void SetDistortionMap(ObjectCameraAttributes* camera, bool named, const String& fullName, int32_t type)
{
    if (!camera)
        return;
    if (!named)
    {
        // Clears whatever the type.
        camera->SetDistortionMapTexture(nullptr);
        return;
    }
    // The type picks both the kind of resource looked up and the setter, and the two must agree.
    // Any other type falls through without a lookup.
    if (type == kMapTypeTexture)
        SetNamed(camera, fullName, kResourceTypeTexture, &ObjectCameraAttributes::SetDistortionMapTexture);
    else if (type == kMapTypePixelMap)
        SetNamed(camera, fullName, kResourceTypePixelMap, &ObjectCameraAttributes::SetDistortionMapPixelMap);
}

// Makes a new mesh on each call and puts it in place of the camera's former one. The result is a
// borrowed pointer: the camera's reference keeps the mesh alive, so the caller must not release
// it.
GFXMesh* CreateDistortionMesh(ObjectCameraAttributes* camera)
{
    if (!camera)
        return nullptr;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // Without a factory the mesh is null and is still handed to the camera below, so a failed call
    // does not leave the former mesh set.
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh)) : nullptr;
    // The camera keeps the one reference from here on.
    camera->SetDistortionMesh(mesh);
    // Drops the creation reference, and only after the camera has been given the mesh; released
    // earlier, it could be destroyed before the camera held it.
    if (mesh)
        mesh->Release();
    return mesh;
}

} // namespace CameraAPI

// Named, not anonymous: unity builds put packages into one file.
namespace CameraPackage {

// The camera attributes of the object in slot 1; null for a bad handle or
// an object without the camera bit.
ObjectCameraAttributes* ResolveCamera(lua_State* state)
{
    // The attribute class and the type bit belong together; the bit is what vouches that the
    // object has attributes of that class.
    return ResolveAttributes<ObjectCameraAttributes>(state, 1, Object::kTypeCamera);
}

// ---------------------------------------------------------------------------
// Projection and view

template <float (ObjectCameraAttributes::*Get)() const>
int PushValue(lua_State* state)
{
    // The attribute getter is a template argument, so one body serves several script functions
    // without any state of its own. Exactly one number is pushed, with or without a camera.
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    PushNumber(state, camera ? (camera->*Get)() : 0.0f);
    return check.Return(1);
}

template <void (ObjectCameraAttributes::*Set)(float)>
int SetValue(lua_State* state)
{
    LuaStackCheck check(state);
    // Slot 2 is read only once the camera is found, and its number goes on unchanged; any limit is
    // up to the attribute's setter.
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        (camera->*Set)(ReadNumber(state, 2));
    return check.Return(0);
}

// camera.setFieldOfView ( hObject, nAngle )
int SetFieldOfView(lua_State* state)
{
    LuaStackCheck check(state);
    CameraAPI::SetFieldOfView(ResolveCamera(state), ReadNumber(state, 2));
    return check.Return(0);
}
// camera.getFieldOfView ( hObject )
int GetFieldOfView(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, CameraAPI::GetFieldOfView(ResolveCamera(state)));
    return check.Return(1);
}
// camera.setMinViewDistance ( hObject, nDistance )
int SetMinViewDistance(lua_State* state) { return SetValue<&ObjectCameraAttributes::SetNearDistance>(state); }
// camera.getMinViewDistance ( hObject )
int GetMinViewDistance(lua_State* state) { return PushValue<&ObjectCameraAttributes::GetNearDistance>(state); }
// camera.setMaxViewDistance ( hObject, nDistance )
int SetMaxViewDistance(lua_State* state) { return SetValue<&ObjectCameraAttributes::SetFarDistance>(state); }
// camera.getMaxViewDistance ( hObject )
int GetMaxViewDistance(lua_State* state) { return PushValue<&ObjectCameraAttributes::GetFarDistance>(state); }
// camera.setAspectRatioScale ( hObject, nValue )
int SetAspectRatioScale(lua_State* state) { return SetValue<&ObjectCameraAttributes::SetAspectRatioScale>(state); }

// camera.getAspectRatioScale ( hObject )
int GetAspectRatioScale(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, CameraAPI::GetAspectRatioScale(ResolveCamera(state)));
    return check.Return(1);
}

// camera.setFrustumMargins ( hObject, nLeft, nRight, nTop, nBottom )
int SetFrustumMargins(lua_State* state)
{
    LuaStackCheck check(state);
    // Slots 2 to 5 hold left, right, top and bottom, and are passed on in that order.
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->SetFrustumMargins(ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4),
                                  ReadNumber(state, 5));
    return check.Return(0);
}

// camera.projectPoint ( hObject, x, y, z )
int ProjectPoint(lua_State* state)
{
    LuaStackCheck check(state);
    // PushVector3 returns how many values it pushed, and that count becomes the function's result
    // count.
    return check.Return(PushVector3(state, CameraAPI::ProjectPoint(ResolveCamera(state), ReadVector3(state, 2))));
}

// camera.unprojectPoint ( hObject, x, y, z )
int UnprojectPoint(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushVector3(state, CameraAPI::UnprojectPoint(ResolveCamera(state), ReadVector3(state, 2))));
}

// camera.isPointInFrustum ( hObject, x, y, z )
int IsPointInFrustum(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, CameraAPI::IsPointInFrustum(ResolveCamera(state), ReadVector3(state, 2)));
    return check.Return(1);
}

// camera.isSphereInFrustum ( hObject, x, y, z, nRadius )
int IsSphereInFrustum(lua_State* state)
{
    LuaStackCheck check(state);
    // The vector takes slots 2 to 4, so the radius is in slot 5.
    PushBoolean(state,
                CameraAPI::IsSphereInFrustum(ResolveCamera(state), ReadVector3(state, 2), ReadNumber(state, 5)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Render map

// camera.setRenderMap ( hObject, sRenderMap )
int SetRenderMap(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
    {
        // The raw text decides whether a map is named, before ReadResourceName sees it, so an
        // empty argument reliably means removing the map.
        const bool named = *ReadText(state, 2) != '\0';
        CameraAPI::SetRenderMap(camera, named, named ? ReadResourceName(state, 2) : String());
    }
    return check.Return(0);
}

// camera.getRenderMapName ( hObject )
int GetRenderMapName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, CameraAPI::GetRenderMapName(ResolveCamera(state)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Blur and distortion settings

template <CameraAPI::Effect E>
int SetEffect(lua_State* state)
{
    // The effect is fixed at compile time by each wrapper, so a script can only vary the value and
    // never the table row.
    LuaStackCheck check(state);
    CameraAPI::SetEffect(ResolveCamera(state), E, ReadNumber(state, 2));
    return check.Return(0);
}

template <CameraAPI::Effect E>
int GetEffect(lua_State* state)
{
    // Reads the table row chosen by the wrapper; always one number, 0 without a camera.
    LuaStackCheck check(state);
    PushNumber(state, CameraAPI::GetEffect(ResolveCamera(state), E));
    return check.Return(1);
}

// camera.setMotionBlurFactor ( hObject, nValue ) and the other single
// settings; each getter ( hObject ) gives what its setter stored.
int SetMotionBlurFactor(lua_State* state) { return SetEffect<CameraAPI::kMotionBlurFactor>(state); }
int GetMotionBlurFactor(lua_State* state) { return GetEffect<CameraAPI::kMotionBlurFactor>(state); }
int SetVelocityBlurFactor(lua_State* state) { return SetEffect<CameraAPI::kVelocityBlurFactor>(state); }
int GetVelocityBlurFactor(lua_State* state) { return GetEffect<CameraAPI::kVelocityBlurFactor>(state); }
int SetDepthBlurFactor(lua_State* state) { return SetEffect<CameraAPI::kDepthBlurFactor>(state); }
int GetDepthBlurFactor(lua_State* state) { return GetEffect<CameraAPI::kDepthBlurFactor>(state); }
int SetDepthBlurFocusRangeMin(lua_State* state) { return SetEffect<CameraAPI::kDepthBlurFocusRangeMin>(state); }
int GetDepthBlurFocusRangeMin(lua_State* state) { return GetEffect<CameraAPI::kDepthBlurFocusRangeMin>(state); }
// Each end of the focus range is clamped alone and neither is compared with the other, so a
// minimum of 10 and a maximum of 5 are both kept as given.
int SetDepthBlurFocusRangeMax(lua_State* state) { return SetEffect<CameraAPI::kDepthBlurFocusRangeMax>(state); }
int GetDepthBlurFocusRangeMax(lua_State* state) { return GetEffect<CameraAPI::kDepthBlurFocusRangeMax>(state); }
int SetDistortionFactor(lua_State* state) { return SetEffect<CameraAPI::kDistortionFactor>(state); }
int GetDistortionFactor(lua_State* state) { return GetEffect<CameraAPI::kDistortionFactor>(state); }
int SetDistortionAmplitude(lua_State* state) { return SetEffect<CameraAPI::kDistortionAmplitude>(state); }
int GetDistortionAmplitude(lua_State* state) { return GetEffect<CameraAPI::kDistortionAmplitude>(state); }
// Takes any number, negatives included, since its row has no low bound; setDistortionTiling does
// the same.
int SetDistortionFrequency(lua_State* state) { return SetEffect<CameraAPI::kDistortionFrequency>(state); }
int GetDistortionFrequency(lua_State* state) { return GetEffect<CameraAPI::kDistortionFrequency>(state); }
int SetDistortionTiling(lua_State* state) { return SetEffect<CameraAPI::kDistortionTiling>(state); }
int GetDistortionTiling(lua_State* state) { return GetEffect<CameraAPI::kDistortionTiling>(state); }
int SetDistortionMapFactor(lua_State* state) { return SetEffect<CameraAPI::kDistortionMapFactor>(state); }
int GetDistortionMapFactor(lua_State* state) { return GetEffect<CameraAPI::kDistortionMapFactor>(state); }
int SetDistortionMapAmplitude(lua_State* state) { return SetEffect<CameraAPI::kDistortionMapAmplitude>(state); }
int GetDistortionMapAmplitude(lua_State* state) { return GetEffect<CameraAPI::kDistortionMapAmplitude>(state); }

// Returns a pair as two separate Lua numbers. The pointer must lead to at least two floats and is
// not tested, which holds for both callers because their getters fall back to kNoPair.
int PushPair(lua_State* state, const float* pair)
{
    LuaStackCheck check(state);
    PushNumber(state, pair[0]);
    PushNumber(state, pair[1]);
    return check.Return(2);
}

// camera.setDistortionMapUVOffset ( hObject, u, v )
int SetDistortionMapUVOffset(lua_State* state)
{
    LuaStackCheck check(state);
    CameraAPI::SetDistortionMapUVOffset(ResolveCamera(state), ReadNumber(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// camera.getDistortionMapUVOffset ( hObject )
int GetDistortionMapUVOffset(lua_State* state)
{
    return PushPair(state, CameraAPI::GetDistortionMapUVOffset(ResolveCamera(state)));
}

// camera.setDistortionMapUVScale ( hObject, u, v )
int SetDistortionMapUVScale(lua_State* state)
{
    LuaStackCheck check(state);
    CameraAPI::SetDistortionMapUVScale(ResolveCamera(state), ReadNumber(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// camera.getDistortionMapUVScale ( hObject )
int GetDistortionMapUVScale(lua_State* state)
{
    return PushPair(state, CameraAPI::GetDistortionMapUVScale(ResolveCamera(state)));
}

// camera.setDistortionMapAddressingMode ( hObject, kAddressingModeU, kAddressingModeV )
int SetDistortionMapAddressingMode(lua_State* state)
{
    LuaStackCheck check(state);
    CameraAPI::SetDistortionMapAddressingMode(ResolveCamera(state), ReadInteger(state, 2), ReadInteger(state, 3));
    return check.Return(0);
}

// camera.getDistortionMapAddressingMode ( hObject )
int GetDistortionMapAddressingMode(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    // The stored bytes are pushed as unsigned numbers, so a mode set as -1 reads back as 255. Both
    // values are pushed even without a camera, to keep the result count at two.
    PushUnsigned(state, camera ? camera->GetEffectSettings().distortionMapAddressingU : 0);
    PushUnsigned(state, camera ? camera->GetEffectSettings().distortionMapAddressingV : 0);
    return check.Return(2);
}

// ---------------------------------------------------------------------------
// Distortion map and mesh

// camera.setDistortionMap ( hObject, sMapName, kMapType )
int SetDistortionMap(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
    {
        // As in setRenderMap, empty text removes the map, and then the type in slot 3 has no
        // influence.
        const bool named = *ReadText(state, 2) != '\0';
        CameraAPI::SetDistortionMap(camera, named, named ? ReadResourceName(state, 2) : String(),
                                    ReadInteger(state, 3));
    }
    return check.Return(0);
}

// camera.createDistortionMesh ( hObject )
int CreateDistortionMesh(lua_State* state)
{
    LuaStackCheck check(state);
    GFXMesh* mesh = CameraAPI::CreateDistortionMesh(ResolveCamera(state));
    // On failure the result count comes from PushDefaults and not from the fixed 1 used for a mesh
    // handle.
    if (!mesh)
        return check.Return(PushDefaults(state, "h"));
    PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    return check.Return(1);
}

// camera.getDistortionMesh ( hObject )
int GetDistortionMesh(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    // A missing camera and a camera without a mesh both end as nil, so a script cannot tell them
    // apart here.
    GFXMesh* mesh = camera ? camera->GetDistortionMesh() : nullptr;
    if (mesh)
        PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// camera.enableDistortionMesh ( hObject, bEnable )
int EnableDistortionMesh(lua_State* state)
{
    LuaStackCheck check(state);
    // Only sets the flag: it neither creates a mesh nor removes one, so it can be called before or
    // after createDistortionMesh.
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->GetEffectSettings().distortionMeshEnabled = ReadBoolean(state, 2) ? 1 : 0;
    return check.Return(0);
}

// camera.setDistortionMeshClearFlag ( hObject, bClear )
int SetDistortionMeshClearFlag(lua_State* state)
{
    LuaStackCheck check(state);
    // Independent of the colour: setting a clear colour does not raise this flag, and lowering it
    // keeps the colour.
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->GetEffectSettings().distortionMeshClear = ReadBoolean(state, 2) ? 1 : 0;
    return check.Return(0);
}

// camera.setDistortionMeshClearColor ( hObject, r, g, b )
int SetDistortionMeshClearColor(lua_State* state)
{
    LuaStackCheck check(state);
    // Red, green and blue come from slots 2 to 4 as floats and are turned into bytes by CameraAPI.
    CameraAPI::SetDistortionMeshClearColor(ResolveCamera(state), ReadNumber(state, 2), ReadNumber(state, 3),
                                           ReadNumber(state, 4));
    return check.Return(0);
}

} // namespace CameraPackage

#include "Generated/AIScriptAPI_CameraTable.inc"

} // namespace EngineCore
} // namespace Orrery
