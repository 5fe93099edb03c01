// The script package "camera". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/camera.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class GFXMesh;
class ObjectCameraAttributes;

// The package's engine work, shared by its Lua and native bindings; a null
// camera is a failed handle (setters do nothing, getters give the defaults).
namespace CameraAPI {
// The post-effect values, each with its own clamp.
enum Effect : uint32_t
{
    kMotionBlurFactor,
    kVelocityBlurFactor,
    kDepthBlurFactor,
    kDepthBlurFocusRangeMin,
    kDepthBlurFocusRangeMax,
    kDistortionFactor,
    kDistortionAmplitude,
    kDistortionFrequency,
    kDistortionTiling,
    kDistortionMapFactor,
    kDistortionMapAmplitude,
    kEffectCount
};

// Degrees in and out; 0 without a camera.
void SetFieldOfView(ObjectCameraAttributes* camera, float degrees);
float GetFieldOfView(const ObjectCameraAttributes* camera);
// 1 without a camera: an unscaled ratio.
float GetAspectRatioScale(const ObjectCameraAttributes* camera);

// Rebuilds the projection for the current target and rotation; left as it
// is when there is no usable target.
void RefreshProjection(ObjectCameraAttributes* camera);
// The origin without a camera.
Vector3 ProjectPoint(ObjectCameraAttributes* camera, const Vector3& point);
Vector3 UnprojectPoint(ObjectCameraAttributes* camera, const Vector3& point);
// False without a camera.
bool IsPointInFrustum(ObjectCameraAttributes* camera, const Vector3& point);
bool IsSphereInFrustum(ObjectCameraAttributes* camera, const Vector3& centre, float radius);

// Stored after the effect's clamp (NaN gives the low bound); 0 without a camera.
void SetEffect(ObjectCameraAttributes* camera, Effect effect, float value);
float GetEffect(const ObjectCameraAttributes* camera, Effect effect);
void SetDistortionMapUVOffset(ObjectCameraAttributes* camera, float u, float v);
void SetDistortionMapUVScale(ObjectCameraAttributes* camera, float u, float v);
// Two floats, (0, 0) without a camera.
const float* GetDistortionMapUVOffset(const ObjectCameraAttributes* camera);
const float* GetDistortionMapUVScale(const ObjectCameraAttributes* camera);
// Each mode kept as its low 8 bits, unchecked.
void SetDistortionMapAddressingMode(ObjectCameraAttributes* camera, int32_t u, int32_t v);
// Components 0..1 as bytes.
void SetDistortionMeshClearColor(ObjectCameraAttributes* camera, float red, float green, float blue);

// named: the caller gave a non-empty name, fullName its completed form;
// without one the map is cleared, a name that finds nothing changes nothing.
void SetRenderMap(ObjectCameraAttributes* camera, bool named, const String& fullName);
// "" without a camera or a map.
String GetRenderMapName(const ObjectCameraAttributes* camera);
// type: 1 texture, 5 pixel map; other types change nothing.
void SetDistortionMap(ObjectCameraAttributes* camera, bool named, const String& fullName, int32_t type);
// A new temporary mesh the camera keeps; null when creation failed (the
// camera then has none).
GFXMesh* CreateDistortionMesh(ObjectCameraAttributes* camera);
} // namespace CameraAPI

class AIScriptAPI_Camera : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Camera& GetInstance();

    const char* GetName() const override { return "camera"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Camera() = default;
};

} // namespace EngineCore
} // namespace Orrery
