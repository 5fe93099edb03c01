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

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace CameraPackage {

// Script map types of setDistortionMap.
enum MapType : int32_t
{
    kMapTypeUnknown = 0,
    kMapTypeTexture = 1,
    kMapTypePixelMap = 5
};

const float kMaxUVOffset = 64.0f;
const float kMaxUVScale = 64.0f;

// The camera attributes of the object in slot 1; null for a bad handle or
// an object without the camera bit.
ObjectCameraAttributes* ResolveCamera(lua_State* state)
{
    return ResolveAttributes<ObjectCameraAttributes>(state, 1, Object::kTypeCamera);
}

// NaN gives the low bound.
float Clamp(float value, float low, float high) { return value > low ? (value < high ? value : high) : low; }
float ClampUnit(float value) { return Clamp(value, 0.0f, 1.0f); }
float AtLeastZero(float value) { return value > 0.0f ? value : 0.0f; }
float Unclamped(float value) { return value; }

// The projection as the renderer would build it for the current target:
// with a render map, square and turned like the screen; otherwise from the
// current target's viewport; left as it is when there is no usable target.
void UpdateCameraProjectionMatrix(ObjectCameraAttributes* camera)
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device)
        return;
    const int16_t rotation = device->GetRotationAngle();
    if (camera->GetRenderMap())
    {
        camera->UpdateProjectionMatrix(1.0f, rotation);
        return;
    }
    float ratio = 1.0f;
    if (Renderer::ComputeTargetAspectRatio(*device, ratio))
        camera->UpdateProjectionMatrix(ratio, rotation);
}

int16_t GetViewportRotation()
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return device ? device->GetRotationAngle() : 0;
}

// ---------------------------------------------------------------------------
// Projection and view

template <float (ObjectCameraAttributes::*Get)() const>
int PushValue(lua_State* state, float factor = 1.0f)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    PushNumber(state, camera ? (camera->*Get)() * factor : 0.0f);
    return check.Return(1);
}

template <void (ObjectCameraAttributes::*Set)(float)>
int SetValue(lua_State* state, float factor = 1.0f)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        (camera->*Set)(ReadNumber(state, 2) * factor);
    return check.Return(0);
}

// camera.setFieldOfView ( hObject, nAngle )
int SetFieldOfView(lua_State* state)
{
    return SetValue<&ObjectCameraAttributes::SetFieldOfView>(state, kDegreesToRadians);
}
// camera.getFieldOfView ( hObject )
int GetFieldOfView(lua_State* state)
{
    return PushValue<&ObjectCameraAttributes::GetFieldOfView>(state, kRadiansToDegrees);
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
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    // The one getter whose default is not 0: an unscaled ratio.
    PushNumber(state, camera ? camera->GetAspectRatioScale() : 1.0f);
    return check.Return(1);
}

// camera.setFrustumMargins ( hObject, nLeft, nRight, nTop, nBottom )
int SetFrustumMargins(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->SetFrustumMargins(ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4),
                                  ReadNumber(state, 5));
    return check.Return(0);
}

// camera.projectPoint ( hObject, x, y, z )
int ProjectPoint(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectCameraAttributes* camera = ResolveCamera(state);
    if (!camera)
        return check.Return(PushDefaults(state, "nnn"));
    UpdateCameraProjectionMatrix(camera);
    Vector3 p;
    Matrix44::TransformPointHomogeneous(p, camera->GetViewProjectionMatrix(), ReadVector3(state, 2));
    // The screen's axes turn with the device.
    switch (GetViewportRotation())
    {
    case 90:
        p = Vector3(-p.y, p.x, p.z);
        break;
    case 180:
        p = Vector3(-p.x, -p.y, p.z);
        break;
    case -90:
        p = Vector3(p.y, -p.x, p.z);
        break;
    default:
        break;
    }
    return check.Return(PushVector3(state, p));
}

// camera.unprojectPoint ( hObject, x, y, z )
int UnprojectPoint(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectCameraAttributes* camera = ResolveCamera(state);
    if (!camera)
        return check.Return(PushDefaults(state, "nnn"));
    UpdateCameraProjectionMatrix(camera);
    Vector3 p = ReadVector3(state, 2);
    switch (GetViewportRotation())
    {
    case -90:
        p = Vector3(-p.y, p.x, p.z);
        break;
    case 180:
        p = Vector3(-p.x, -p.y, p.z);
        break;
    case 90:
        p = Vector3(p.y, -p.x, p.z);
        break;
    default:
        break;
    }
    Vector3 out;
    Matrix44::TransformPointHomogeneous(out, camera->GetInverseViewProjectionMatrix(), p);
    return check.Return(PushVector3(state, out));
}

float PlaneDistance(const Plane& plane, const Vector3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// camera.isPointInFrustum ( hObject, x, y, z )
int IsPointInFrustum(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectCameraAttributes* camera = ResolveCamera(state);
    bool inside = camera != nullptr;
    if (camera)
    {
        UpdateCameraProjectionMatrix(camera);
        const Vector3 p = ReadVector3(state, 2);
        // On a plane (-0 included) is inside.
        for (uint32_t i = 0; inside && i < Frustum::kPlaneCount; ++i)
            inside = !(PlaneDistance(camera->GetFrustum().planes[i], p) < 0.0f);
    }
    PushBoolean(state, inside);
    return check.Return(1);
}

// camera.isSphereInFrustum ( hObject, x, y, z, nRadius )
int IsSphereInFrustum(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectCameraAttributes* camera = ResolveCamera(state);
    bool inside = camera != nullptr;
    if (camera)
    {
        UpdateCameraProjectionMatrix(camera);
        const Vector3 p = ReadVector3(state, 2);
        const float radius = ReadNumber(state, 5);
        // Touching a plane from outside is outside.
        for (uint32_t i = 0; inside && i < Frustum::kPlaneCount; ++i)
            inside = PlaneDistance(camera->GetFrustum().planes[i], p) > -radius;
    }
    PushBoolean(state, inside);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Render map

// Gives the camera the resource of the type named in slot 2 through set; the
// camera takes its own reference. A name that finds nothing changes nothing.
template <typename T>
void SetNamed(lua_State* state, ObjectCameraAttributes* camera, uint32_t type, void (ObjectCameraAttributes::*set)(T*))
{
    if (Resource* resource = GetNamedResource(state, 2, type))
    {
        (camera->*set)(static_cast<T*>(resource));
        resource->Release();
    }
}

// camera.setRenderMap ( hObject, sRenderMap )
int SetRenderMap(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectCameraAttributes* camera = ResolveCamera(state);
    if (!camera)
        return check.Return(0);
    if (*ReadText(state, 2) == '\0')
        camera->SetRenderMap(nullptr);
    else
        SetNamed(state, camera, kResourceTypeRenderMap, &ObjectCameraAttributes::SetRenderMap);
    return check.Return(0);
}

// camera.getRenderMapName ( hObject )
int GetRenderMapName(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    const GFXRenderMap* map = camera ? camera->GetRenderMap() : nullptr;
    PushText(state, map ? map->GetName() : String());
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Blur and distortion settings

typedef float ObjectCameraAttributes::EffectSettings::*EffectField;

int SetEffect(lua_State* state, EffectField field, float (*clamp)(float))
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->GetEffectSettings().*field = clamp(ReadNumber(state, 2));
    return check.Return(0);
}

int GetEffect(lua_State* state, EffectField field)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    PushNumber(state, camera ? camera->GetEffectSettings().*field : 0.0f);
    return check.Return(1);
}

using Effects = ObjectCameraAttributes::EffectSettings;

// camera.setMotionBlurFactor ( hObject, nValue ) and the other single
// settings; each getter ( hObject ) gives what its setter stored.
int SetMotionBlurFactor(lua_State* state) { return SetEffect(state, &Effects::motionBlurFactor, ClampUnit); }
int GetMotionBlurFactor(lua_State* state) { return GetEffect(state, &Effects::motionBlurFactor); }
int SetVelocityBlurFactor(lua_State* state) { return SetEffect(state, &Effects::velocityBlurFactor, ClampUnit); }
int GetVelocityBlurFactor(lua_State* state) { return GetEffect(state, &Effects::velocityBlurFactor); }
int SetDepthBlurFactor(lua_State* state) { return SetEffect(state, &Effects::depthBlurFactor, ClampUnit); }
int GetDepthBlurFactor(lua_State* state) { return GetEffect(state, &Effects::depthBlurFactor); }
int SetDepthBlurFocusRangeMin(lua_State* state)
{
    return SetEffect(state, &Effects::depthBlurFocusRangeMin, AtLeastZero);
}
int GetDepthBlurFocusRangeMin(lua_State* state) { return GetEffect(state, &Effects::depthBlurFocusRangeMin); }
int SetDepthBlurFocusRangeMax(lua_State* state)
{
    return SetEffect(state, &Effects::depthBlurFocusRangeMax, AtLeastZero);
}
int GetDepthBlurFocusRangeMax(lua_State* state) { return GetEffect(state, &Effects::depthBlurFocusRangeMax); }
int SetDistortionFactor(lua_State* state) { return SetEffect(state, &Effects::distortionFactor, ClampUnit); }
int GetDistortionFactor(lua_State* state) { return GetEffect(state, &Effects::distortionFactor); }
int SetDistortionAmplitude(lua_State* state) { return SetEffect(state, &Effects::distortionAmplitude, ClampUnit); }
int GetDistortionAmplitude(lua_State* state) { return GetEffect(state, &Effects::distortionAmplitude); }
int SetDistortionFrequency(lua_State* state) { return SetEffect(state, &Effects::distortionFrequency, Unclamped); }
int GetDistortionFrequency(lua_State* state) { return GetEffect(state, &Effects::distortionFrequency); }
int SetDistortionTiling(lua_State* state) { return SetEffect(state, &Effects::distortionTiling, Unclamped); }
int GetDistortionTiling(lua_State* state) { return GetEffect(state, &Effects::distortionTiling); }
int SetDistortionMapFactor(lua_State* state) { return SetEffect(state, &Effects::distortionMapFactor, ClampUnit); }
int GetDistortionMapFactor(lua_State* state) { return GetEffect(state, &Effects::distortionMapFactor); }
int SetDistortionMapAmplitude(lua_State* state)
{
    return SetEffect(state, &Effects::distortionMapAmplitude, ClampUnit);
}
int GetDistortionMapAmplitude(lua_State* state) { return GetEffect(state, &Effects::distortionMapAmplitude); }

typedef float UVPair[2];

// ( hObject, u, v ): both clamped to [low, high].
int SetPair(lua_State* state, UVPair Effects::*pair, float low, float high)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
    {
        float* values = camera->GetEffectSettings().*pair;
        values[0] = Clamp(ReadNumber(state, 2), low, high);
        values[1] = Clamp(ReadNumber(state, 3), low, high);
    }
    return check.Return(0);
}

// camera.setDistortionMapUVOffset ( hObject, u, v )
int SetDistortionMapUVOffset(lua_State* state)
{
    return SetPair(state, &Effects::distortionMapUVOffset, -kMaxUVOffset, kMaxUVOffset);
}

int PushPair(lua_State* state, const float* (*pick)(const Effects&))
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
    static const float kZero[2] = {0.0f, 0.0f};
    const float* pair = camera ? pick(camera->GetEffectSettings()) : kZero;
    PushNumber(state, pair[0]);
    PushNumber(state, pair[1]);
    return check.Return(2);
}

// camera.getDistortionMapUVOffset ( hObject )
int GetDistortionMapUVOffset(lua_State* state)
{
    return PushPair(state, [](const Effects& e) { return static_cast<const float*>(e.distortionMapUVOffset); });
}

// camera.setDistortionMapUVScale ( hObject, u, v )
int SetDistortionMapUVScale(lua_State* state)
{
    return SetPair(state, &Effects::distortionMapUVScale, 0.0f, kMaxUVScale);
}

// camera.getDistortionMapUVScale ( hObject )
int GetDistortionMapUVScale(lua_State* state)
{
    return PushPair(state, [](const Effects& e) { return static_cast<const float*>(e.distortionMapUVScale); });
}

// camera.setDistortionMapAddressingMode ( hObject, kAddressingModeU, kAddressingModeV )
int SetDistortionMapAddressingMode(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
    {
        // Stored as given, not checked against the modes.
        camera->GetEffectSettings().distortionMapAddressingU = static_cast<uint8_t>(ReadInteger(state, 2));
        camera->GetEffectSettings().distortionMapAddressingV = static_cast<uint8_t>(ReadInteger(state, 3));
    }
    return check.Return(0);
}

// camera.getDistortionMapAddressingMode ( hObject )
int GetDistortionMapAddressingMode(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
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
    ObjectCameraAttributes* camera = ResolveCamera(state);
    if (!camera)
        return check.Return(0);
    if (*ReadText(state, 2) == '\0')
    {
        // Clears whatever the type.
        camera->SetDistortionMapTexture(nullptr);
        return check.Return(0);
    }
    const int32_t type = ReadInteger(state, 3);
    if (type == kMapTypeTexture)
        SetNamed(state, camera, kResourceTypeTexture, &ObjectCameraAttributes::SetDistortionMapTexture);
    else if (type == kMapTypePixelMap)
        SetNamed(state, camera, kResourceTypePixelMap, &ObjectCameraAttributes::SetDistortionMapPixelMap);
    return check.Return(0);
}

// camera.createDistortionMesh ( hObject )
int CreateDistortionMesh(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectCameraAttributes* camera = ResolveCamera(state);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!camera)
        return check.Return(PushDefaults(state, "h"));
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh)) : nullptr;
    // The camera keeps the one reference from here on.
    camera->SetDistortionMesh(mesh);
    if (!mesh)
        return check.Return(PushDefaults(state, "h"));
    mesh->Release();
    PushHandle(state, AIScriptHost::kHandleMesh, mesh);
    return check.Return(1);
}

// camera.getDistortionMesh ( hObject )
int GetDistortionMesh(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectCameraAttributes* camera = ResolveCamera(state);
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
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->GetEffectSettings().distortionMeshEnabled = ReadBoolean(state, 2) ? 1 : 0;
    return check.Return(0);
}

// camera.setDistortionMeshClearFlag ( hObject, bClear )
int SetDistortionMeshClearFlag(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
        camera->GetEffectSettings().distortionMeshClear = ReadBoolean(state, 2) ? 1 : 0;
    return check.Return(0);
}

// camera.setDistortionMeshClearColor ( hObject, r, g, b )
int SetDistortionMeshClearColor(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectCameraAttributes* camera = ResolveCamera(state))
    {
        for (int i = 0; i < 3; ++i)
            camera->GetEffectSettings().distortionMeshClearColor[i] = UnitToByte(ReadNumber(state, 2 + i));
    }
    return check.Return(0);
}

} // namespace CameraPackage

#include "Generated/AIScriptAPI_CameraTable.inc"

} // namespace EngineCore
} // namespace Orrery
