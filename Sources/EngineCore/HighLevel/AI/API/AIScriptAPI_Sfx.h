// The script package "sfx". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/sfx.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class GFXParticleField;
class GFXParticleSystemInstance;
class GFXPolygonTrailInstance;
class ObjectSfxAttributes;
struct GFXParticle;

// The package's engine work, shared by its Lua and native bindings. Null
// attributes or a null emitter are a failed handle, and an index at or past
// its list addresses nothing: setters then do nothing, getters give the
// defaults named here. Positions, rotations and forces are stored in the
// object's local space; the routines convert what they are given in a space.
namespace SfxAPI {
enum FieldList
{
    kAttractors,
    kVortices,
    kTurbulences
};
// The per-emitter numbers, each with its own limits.
enum EmitterFactor
{
    kUniformScale,       // at least 0
    kGenerationRate,     // 0..1
    kLifeTimeFactor,     // at least 0.0001
    kInitialSpeedFactor, // at least 0; the emitter keeps eight times it
    kInitialCountFactor, // at least 0
    kOpacity             // 0..1
};
typedef void (GFXParticleSystemInstance::*EmitterAction)();
typedef void (GFXPolygonTrailInstance::*TrailAction)();
typedef void (ObjectSfxAttributes::*FieldSetter)(uint32_t, float);

// Emitters
uint32_t GetEmitterCount(const ObjectSfxAttributes* sfx);
GFXParticleSystemInstance* GetEmitterAt(const ObjectSfxAttributes* sfx, uint32_t index);
void ForAllEmitters(const ObjectSfxAttributes* sfx, EmitterAction action);
void SetEmitterTranslationAt(const ObjectSfxAttributes* sfx, uint32_t index, const Vector3& point, Space space);
// Euler angles in degrees.
void SetEmitterRotationAt(const ObjectSfxAttributes* sfx, uint32_t index, const Vector3& degrees, Space space);
// A direction: turned and scaled, never moved.
void SetEmitterCustomForceAt(const ObjectSfxAttributes* sfx, uint32_t index, const Vector3& force, Space space);
void SetFactor(GFXParticleSystemInstance* emitter, EmitterFactor factor, float value);
// 1 without an emitter.
float GetFactor(const GFXParticleSystemInstance* emitter, EmitterFactor factor);
// The low 16 bits (70000 gives 4464, -1 65535).
void SetMaxCountLimit(GFXParticleSystemInstance* emitter, int32_t limit);
// 1 without an emitter.
uint32_t GetMaxCountLimit(const GFXParticleSystemInstance* emitter);
uint32_t GetAliveParticleCount(const GFXParticleSystemInstance* emitter);
// Null at or past the alive count. Only the front buffer is read: the back
// one may be in a step on the updater.
const GFXParticle* GetAliveParticleAt(const GFXParticleSystemInstance* emitter, uint32_t particle);
// The particle system's name; "" without one.
const char* GetName(const GFXParticleSystemInstance* emitter);
// -9999 to 9999 on every axis without an emitter.
Box GetKillBox(const GFXParticleSystemInstance* emitter);
// Options: GFXParticleSystemInstance::kOptionKillBox, kOptionCustomForce.
void SetOption(GFXParticleSystemInstance* emitter, uint16_t option, bool on);
bool GetOption(const GFXParticleSystemInstance* emitter, uint16_t option);
// Zero without an emitter.
Vector3 GetCustomForce(const GFXParticleSystemInstance* emitter);

// Fields: three separate lists.
uint32_t GetFieldCount(const ObjectSfxAttributes* sfx, FieldList list);
const GFXParticleField* GetFieldAt(const ObjectSfxAttributes* sfx, FieldList list, uint32_t index);
// The shape type counts for attractors only (its low 8 bits are kept).
bool AddField(ObjectSfxAttributes* sfx, FieldList list, int32_t shapeType);
// The fields behind move down; an index past the list removes nothing.
void RemoveFieldAt(ObjectSfxAttributes* sfx, FieldList list, uint32_t index);
void RemoveAllFields(ObjectSfxAttributes* sfx, FieldList list);
// The setter's own limits apply (dampings 0..1, frequency at least 0.000001).
void SetFieldValueAt(ObjectSfxAttributes* sfx, FieldList list, uint32_t index, FieldSetter set, float value);
// Attractor points and vortex positions; turbulence fields have none.
void SetFieldPositionAt(ObjectSfxAttributes* sfx, FieldList list, uint32_t index, const Vector3& point, Space space);
bool GetAttractorPointPositionAt(const ObjectSfxAttributes* sfx, uint32_t index, Space space, Vector3& point);

// Trails
uint32_t GetTrailCount(const ObjectSfxAttributes* sfx);
GFXPolygonTrailInstance* GetTrailAt(const ObjectSfxAttributes* sfx, uint32_t index);
void ForAllTrails(const ObjectSfxAttributes* sfx, TrailAction action);
// Anchor 0 or 1; the other stays.
void SetTrailAnchorAt(const ObjectSfxAttributes* sfx, uint32_t index, uint32_t anchor, const Vector3& point,
                      Space space);
} // namespace SfxAPI

class AIScriptAPI_Sfx : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Sfx& GetInstance();

    const char* GetName() const override { return "sfx"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Sfx() = default;
};

} // namespace EngineCore
} // namespace Orrery
