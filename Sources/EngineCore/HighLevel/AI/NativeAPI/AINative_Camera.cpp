// The natives of the script package "camera": thin readers around the same
// engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace CameraNatives {

using Native = LumoX::AIVariable;

// Exposes camera attributes to scripts: argument 0 is resolved to the camera attributes of an
// object, the remaining arguments are read by position, and the work goes to the attributes
// themselves or to a CameraAPI routine. Camera is the common entry step, and a null from it means
// there is no camera to act on. Natives that touch the attributes directly test for that null,
// while those built on CameraAPI mostly pass the pointer along and leave the case to the routine.
// Templates cover the repetitive setters and getters, and kEntries selects their instantiations.
ObjectCameraAttributes* Camera(const AINativeArguments& in)
{
    return in.AttributesAs<ObjectCameraAttributes>(0, Object::kTypeCamera);
}

// ---------------------------------------------------------------------------
// Projection

template <void (ObjectCameraAttributes::*Set)(float)>
int32_t SetValue(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Without a camera the call does nothing, and since the native returns 0 results either way,
    // the script gets no sign of it.
    if (ObjectCameraAttributes* camera = Camera(in))
        (camera->*Set)(in.Number(1));
    return 0;
}

template <float (ObjectCameraAttributes::*Get)() const>
int32_t GetValue(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const ObjectCameraAttributes* camera = Camera(AINativeArguments(count, arguments));
    // One number is pushed in both cases, so the result count stays 1 and a missing camera reads
    // as 0.
    out.Number(camera ? (camera->*Get)() : 0.0f);
    return out.Count();
}

int32_t SetFieldOfView(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Unlike SetValue, this makes no null test: CameraAPI::SetFieldOfView receives whatever Camera
    // found and decides what a missing camera means.
    CameraAPI::SetFieldOfView(Camera(in), in.Number(1));
    return 0;
}

int32_t GetFieldOfView(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    out.Number(CameraAPI::GetFieldOfView(Camera(AINativeArguments(count, arguments))));
    return out.Count();
}

// The setter is a plain SetValue on the attributes, but the read goes through CameraAPI, so this
// is not a GetValue instantiation. Replacing it with one would bypass that routine.
int32_t GetAspectRatioScale(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    out.Number(CameraAPI::GetAspectRatioScale(Camera(AINativeArguments(count, arguments))));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Points and frustum

int32_t ProjectPoint(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The point takes arguments 1 to 3, right after the object handle, and the answer goes back as
    // three separate numbers.
    out.Vector(CameraAPI::ProjectPoint(Camera(in), in.ReadVector3(1)));
    return out.Count();
}

int32_t UnprojectPoint(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Vector(CameraAPI::UnprojectPoint(Camera(in), in.ReadVector3(1)));
    return out.Count();
}

int32_t IsPointInFrustum(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(CameraAPI::IsPointInFrustum(Camera(in), in.ReadVector3(1)));
    return out.Count();
}

int32_t IsSphereInFrustum(int32_t count, const Native* arguments, Native* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The centre fills arguments 1 to 3, which puts the radius at 4. Another argument placed
    // before it would shift both indexes.
    out.Boolean(CameraAPI::IsSphereInFrustum(Camera(in), in.ReadVector3(1), in.Number(4)));
    return out.Count();
}

int32_t SetFrustumMargins(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The four margins are read from arguments 1 to 4 and handed over in the script's order, and
    // only once a camera has been found.
    if (ObjectCameraAttributes* camera = Camera(in))
        camera->SetFrustumMargins(in.Number(1), in.Number(2), in.Number(3), in.Number(4));
    return 0;
}

// ---------------------------------------------------------------------------
// Render map

// A name that is neither missing nor empty.
bool Named(const AINativeArguments& in, int32_t index)
{
    // TextOrNull can give null, so the pointer is tested before its first character is read. Both
    // a missing name and an empty one come out as false.
    const char* name = in.TextOrNull(index);
    return name && *name;
}

int32_t SetRenderMap(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    if (ObjectCameraAttributes* camera = Camera(in))
    {
        // The name is turned into a resource name only when there is one. Otherwise the routine
        // gets false with an empty String, so a script calls this without a name to pass that
        // state on.
        const bool named = Named(in, 1);
        CameraAPI::SetRenderMap(camera, named, named ? in.ResourceName(1) : String());
    }
    return 0;
}

int32_t GetRenderMapName(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    // A missing camera is not tested here, so the text returned in that case is the choice of
    // CameraAPI::GetRenderMapName.
    out.Text(CameraAPI::GetRenderMapName(Camera(AINativeArguments(count, arguments))));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Post effects

template <CameraAPI::Effect E>
int32_t SetEffect(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // E is fixed at compile time, so a script cannot pass an effect number of its own: the slot it
    // calls decides which effect changes.
    CameraAPI::SetEffect(Camera(in), E, in.Number(1));
    return 0;
}

template <CameraAPI::Effect E>
int32_t GetEffect(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    // Reads back through the same E that the matching SetEffect entry uses. The two table rows of
    // an effect must name the same constant, or a script would read a different effect from the
    // one it set.
    out.Number(CameraAPI::GetEffect(Camera(AINativeArguments(count, arguments)), E));
    return out.Count();
}

// For properties made of two floats. The setter is a free CameraAPI function with the camera as
// its first parameter, not a member as in SetValue, so the null case is left to that function.
template <void (*Set)(ObjectCameraAttributes*, float, float)>
int32_t SetPair(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    Set(Camera(in), in.Number(1), in.Number(2));
    return 0;
}

template <const float* (*Get)(const ObjectCameraAttributes*)>
int32_t GetPair(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    // The pointer is indexed without a test, so a function used as Get has to return at least two
    // readable floats even when the camera is null.
    const float* pair = Get(Camera(AINativeArguments(count, arguments)));
    // The two elements go out as separate results in array order, so a script receives two numbers
    // and not a table.
    out.Number(pair[0]);
    out.Number(pair[1]);
    return out.Count();
}

int32_t SetDistortionMapAddressingMode(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // The modes are read as integers, argument 1 for U and argument 2 for V, the same order in
    // which the getter returns them.
    CameraAPI::SetDistortionMapAddressingMode(Camera(in), in.Integer(1), in.Integer(2));
    return 0;
}

int32_t GetDistortionMapAddressingMode(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const ObjectCameraAttributes* camera = Camera(AINativeArguments(count, arguments));
    // Two results are pushed with or without a camera, so a script that unpacks both gets 0, 0
    // when there is none.
    out.Unsigned(camera ? camera->GetEffectSettings().distortionMapAddressingU : 0);
    out.Unsigned(camera ? camera->GetEffectSettings().distortionMapAddressingV : 0);
    return out.Count();
}

// ---------------------------------------------------------------------------
// Distortion map and mesh

int32_t SetDistortionMap(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    if (ObjectCameraAttributes* camera = Camera(in))
    {
        // Uses the same naming rule as SetRenderMap. The integer in argument 2 is passed on in
        // both cases, even when no map is named.
        const bool named = Named(in, 1);
        CameraAPI::SetDistortionMap(camera, named, named ? in.ResourceName(1) : String(), in.Integer(2));
    }
    return 0;
}

int32_t CreateDistortionMesh(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    // The mesh goes to the script as a handle of the mesh kind, not as a raw pointer. A later call
    // can fetch it again with GetDistortionMesh.
    out.Handle(AIScriptHost::kHandleMesh, CameraAPI::CreateDistortionMesh(Camera(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t GetDistortionMesh(int32_t count, const Native* arguments, Native* results)
{
    AINativeResults out(results);
    const ObjectCameraAttributes* camera = Camera(AINativeArguments(count, arguments));
    // Only looks up the current mesh and creates none. Without a camera a null pointer is given to
    // Handle.
    out.Handle(AIScriptHost::kHandleMesh, camera ? camera->GetDistortionMesh() : nullptr);
    return out.Count();
}

// The template argument points to a uint8_t field of the effect settings, so the write goes
// straight into the camera's settings with no setter in between. The script's boolean is stored as
// exactly 1 or 0.
template <uint8_t ObjectCameraAttributes::EffectSettings::*Field>
int32_t SetSwitch(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    if (ObjectCameraAttributes* camera = Camera(in))
        camera->GetEffectSettings().*Field = in.Boolean(1) ? 1 : 0;
    return 0;
}

int32_t SetDistortionMeshClearColor(int32_t count, const Native* arguments, Native*)
{
    const AINativeArguments in(count, arguments);
    // Three colour components are taken from arguments 1 to 3, and no alpha is read.
    CameraAPI::SetDistortionMeshClearColor(Camera(in), in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

using Effects = ObjectCameraAttributes::EffectSettings;

// The set and get rows of a property have to agree on their template argument. Script names and
// attribute names differ in places: the minimum view distance is the near distance, and the
// maximum is the far distance.
const AINativeEntry kEntries[] = {
    {kSlot_camera_setFieldOfView, &SetFieldOfView},
    {kSlot_camera_getFieldOfView, &GetFieldOfView},
    {kSlot_camera_setMinViewDistance, &SetValue<&ObjectCameraAttributes::SetNearDistance>},
    {kSlot_camera_getMinViewDistance, &GetValue<&ObjectCameraAttributes::GetNearDistance>},
    {kSlot_camera_setMaxViewDistance, &SetValue<&ObjectCameraAttributes::SetFarDistance>},
    {kSlot_camera_getMaxViewDistance, &GetValue<&ObjectCameraAttributes::GetFarDistance>},
    {kSlot_camera_projectPoint, &ProjectPoint},
    {kSlot_camera_unprojectPoint, &UnprojectPoint},
    {kSlot_camera_isPointInFrustum, &IsPointInFrustum},
    {kSlot_camera_isSphereInFrustum, &IsSphereInFrustum},
    {kSlot_camera_setAspectRatioScale, &SetValue<&ObjectCameraAttributes::SetAspectRatioScale>},
    {kSlot_camera_getAspectRatioScale, &GetAspectRatioScale},
    {kSlot_camera_setMotionBlurFactor, &SetEffect<CameraAPI::kMotionBlurFactor>},
    {kSlot_camera_getMotionBlurFactor, &GetEffect<CameraAPI::kMotionBlurFactor>},
    {kSlot_camera_setVelocityBlurFactor, &SetEffect<CameraAPI::kVelocityBlurFactor>},
    {kSlot_camera_getVelocityBlurFactor, &GetEffect<CameraAPI::kVelocityBlurFactor>},
    {kSlot_camera_setDepthBlurFactor, &SetEffect<CameraAPI::kDepthBlurFactor>},
    {kSlot_camera_getDepthBlurFactor, &GetEffect<CameraAPI::kDepthBlurFactor>},
    {kSlot_camera_setDepthBlurFocusRangeMin, &SetEffect<CameraAPI::kDepthBlurFocusRangeMin>},
    {kSlot_camera_getDepthBlurFocusRangeMin, &GetEffect<CameraAPI::kDepthBlurFocusRangeMin>},
    {kSlot_camera_setDepthBlurFocusRangeMax, &SetEffect<CameraAPI::kDepthBlurFocusRangeMax>},
    {kSlot_camera_getDepthBlurFocusRangeMax, &GetEffect<CameraAPI::kDepthBlurFocusRangeMax>},
    {kSlot_camera_setDistortionFactor, &SetEffect<CameraAPI::kDistortionFactor>},
    {kSlot_camera_getDistortionFactor, &GetEffect<CameraAPI::kDistortionFactor>},
    {kSlot_camera_setDistortionAmplitude, &SetEffect<CameraAPI::kDistortionAmplitude>},
    {kSlot_camera_getDistortionAmplitude, &GetEffect<CameraAPI::kDistortionAmplitude>},
    {kSlot_camera_setDistortionFrequency, &SetEffect<CameraAPI::kDistortionFrequency>},
    {kSlot_camera_getDistortionFrequency, &GetEffect<CameraAPI::kDistortionFrequency>},
    {kSlot_camera_setDistortionTiling, &SetEffect<CameraAPI::kDistortionTiling>},
    {kSlot_camera_getDistortionTiling, &GetEffect<CameraAPI::kDistortionTiling>},
    {kSlot_camera_setDistortionMapFactor, &SetEffect<CameraAPI::kDistortionMapFactor>},
    {kSlot_camera_getDistortionMapFactor, &GetEffect<CameraAPI::kDistortionMapFactor>},
    {kSlot_camera_setDistortionMapAmplitude, &SetEffect<CameraAPI::kDistortionMapAmplitude>},
    {kSlot_camera_getDistortionMapAmplitude, &GetEffect<CameraAPI::kDistortionMapAmplitude>},
    {kSlot_camera_setDistortionMapUVOffset, &SetPair<&CameraAPI::SetDistortionMapUVOffset>},
    {kSlot_camera_getDistortionMapUVOffset, &GetPair<&CameraAPI::GetDistortionMapUVOffset>},
    {kSlot_camera_setDistortionMapUVScale, &SetPair<&CameraAPI::SetDistortionMapUVScale>},
    {kSlot_camera_getDistortionMapUVScale, &GetPair<&CameraAPI::GetDistortionMapUVScale>},
    {kSlot_camera_setDistortionMap, &SetDistortionMap},
    {kSlot_camera_setDistortionMapAddressingMode, &SetDistortionMapAddressingMode},
    {kSlot_camera_getDistortionMapAddressingMode, &GetDistortionMapAddressingMode},
    {kSlot_camera_createDistortionMesh, &CreateDistortionMesh},
    {kSlot_camera_getDistortionMesh, &GetDistortionMesh},
    {kSlot_camera_enableDistortionMesh, &SetSwitch<&Effects::distortionMeshEnabled>},
    {kSlot_camera_setDistortionMeshClearFlag, &SetSwitch<&Effects::distortionMeshClear>},
    {kSlot_camera_setDistortionMeshClearColor, &SetDistortionMeshClearColor},
    {kSlot_camera_setFrustumMargins, &SetFrustumMargins},
    {kSlot_camera_setRenderMap, &SetRenderMap},
    {kSlot_camera_getRenderMapName, &GetRenderMapName},
};

} // namespace CameraNatives

// kEntries has static storage, so the entries exist for the whole run of the program, whenever
// this list is read.
AINativeEntryList GetNativesCamera() { return MakeNativeEntryList(CameraNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
