#include "AIScriptAPI_Sfx.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleAttractorField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleTurbulenceField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleVortexField.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace SfxPackage {

// Scripts see the initial speed factor; the instance keeps eight times it.
const float kSpeedValuePerFactor = 8.0f;
const float kFactorPerSpeedValue = 0.125f;
const float kMinLifeTimeFactor = 0.0001f;
// The kill box a bad call reads.
const float kNoKillBox = 9999.0f;

enum FieldList
{
    kAttractors,
    kVortices,
    kTurbulences
};

// ---------------------------------------------------------------------------
// Shared helpers

ObjectSfxAttributes* ResolveSfx(lua_State* state)
{
    return ResolveAttributes<ObjectSfxAttributes>(state, 1, Object::kTypeSfx);
}

const Object& Owner(const ObjectSfxAttributes& sfx) { return *sfx.GetOwner(); }

// The sfx attributes and the emitter that slot 2 addresses.
ObjectSfxAttributes* ResolveEmitter(lua_State* state, GFXParticleSystemInstance*& emitter)
{
    ObjectSfxAttributes* sfx = ResolveSfx(state);
    uint32_t index = 0;
    if (!sfx || !ReadIndexBelow(state, 2, sfx->GetParticleSystemInstanceCount(), index))
        return nullptr;
    emitter = sfx->GetParticleSystemInstanceAt(index);
    return sfx;
}

// The emitter that slot 2 addresses; null for a bad call.
GFXParticleSystemInstance* ResolveEmitter(lua_State* state)
{
    GFXParticleSystemInstance* emitter = nullptr;
    return ResolveEmitter(state, emitter) ? emitter : nullptr;
}

uint32_t FieldCount(const ObjectSfxAttributes& sfx, FieldList list)
{
    switch (list)
    {
    case kAttractors: return sfx.GetParticleAttractorFieldCount();
    case kVortices: return sfx.GetParticleVortexFieldCount();
    default: return sfx.GetParticleTurbulenceFieldCount();
    }
}

const GFXParticleField* FieldAt(const ObjectSfxAttributes& sfx, FieldList list, uint32_t index)
{
    switch (list)
    {
    case kAttractors: return sfx.GetParticleAttractorFieldAt(index);
    case kVortices: return sfx.GetParticleVortexFieldAt(index);
    default: return sfx.GetParticleTurbulenceFieldAt(index);
    }
}

// The sfx attributes when slot 2 addresses a field of the list; the index
// goes to index.
ObjectSfxAttributes* ResolveFieldAt(lua_State* state, FieldList list, uint32_t& index)
{
    ObjectSfxAttributes* sfx = ResolveSfx(state);
    return sfx && ReadIndexBelow(state, 2, FieldCount(*sfx, list), index) ? sfx : nullptr;
}

// The trail that slot 2 addresses, with its attributes; null for a bad call.
ObjectSfxAttributes* ResolveTrail(lua_State* state, GFXPolygonTrailInstance*& trail)
{
    ObjectSfxAttributes* sfx = ResolveSfx(state);
    uint32_t index = 0;
    if (!sfx || !ReadIndexBelow(state, 2, sfx->GetPolygonTrailInstanceCount(), index))
        return nullptr;
    trail = sfx->GetPolygonTrailInstanceAt(index);
    return sfx;
}

// Lower bounds that also send NaN to the bound.
float AtLeast(float value, float bound) { return value > bound ? value : bound; }
float ClampUnit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

void SetOption(GFXParticleSystemInstance& emitter, uint16_t option, bool on)
{
    const uint16_t options = emitter.GetOptions();
    emitter.SetOptions(on ? static_cast<uint16_t>(options | option) : static_cast<uint16_t>(options & ~option));
}

// Bindings of the forms shared by many rows.
typedef void (GFXParticleSystemInstance::*EmitterAction)();
int ForEmitter(lua_State* state, EmitterAction action)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        (emitter->*action)();
    return check.Return(0);
}

int ForAllEmitters(lua_State* state, EmitterAction action)
{
    LuaStackCheck check(state);
    if (ObjectSfxAttributes* sfx = ResolveSfx(state))
    {
        for (uint32_t i = 0; i < sfx->GetParticleSystemInstanceCount(); ++i)
            (sfx->GetParticleSystemInstanceAt(i)->*action)();
    }
    return check.Return(0);
}

typedef void (GFXParticleSystemInstance::*EmitterSetter)(float);
// The number in slot 3, limited by the rule, to the emitter.
int SetEmitterNumber(lua_State* state, EmitterSetter set, float (*rule)(float))
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        (emitter->*set)(rule(ReadNumber(state, 3)));
    return check.Return(0);
}

typedef float (GFXParticleSystemInstance::*EmitterGetter)() const;
int GetEmitterNumber(lua_State* state, EmitterGetter get, float scale, float byDefault)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    PushNumber(state, emitter ? (emitter->*get)() * scale : byDefault);
    return check.Return(1);
}

typedef void (ObjectSfxAttributes::*FieldSetter)(uint32_t, float);
int SetFieldNumber(lua_State* state, FieldList list, FieldSetter set)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSfxAttributes* sfx = ResolveFieldAt(state, list, index))
        (sfx->*set)(index, ReadNumber(state, 3));
    return check.Return(0);
}

int GetFieldNumber(lua_State* state, FieldList list, float GFXParticleField::Values::*value)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (const ObjectSfxAttributes* sfx = ResolveFieldAt(state, list, index))
        PushNumber(state, FieldAt(*sfx, list, index)->GetValues().*value);
    else
        lua_pushnil(state);
    return check.Return(1);
}

typedef void (ObjectSfxAttributes::*FieldPlacer)(uint32_t, const Vector3&);
// A point in slots 3 to 5 and the space in slot 6, into local space.
int SetFieldPosition(lua_State* state, FieldList list, FieldPlacer set)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSfxAttributes* sfx = ResolveFieldAt(state, list, index))
        (sfx->*set)(index, PointToLocal(Owner(*sfx), ReadVector3(state, 3), ReadSpace(state, 6)));
    return check.Return(0);
}

int AddField(lua_State* state, int32_t (ObjectSfxAttributes::*add)())
{
    LuaStackCheck check(state);
    ObjectSfxAttributes* sfx = ResolveSfx(state);
    PushBoolean(state, sfx && (sfx->*add)() >= 0);
    return check.Return(1);
}

// Removals pass the index on unchecked: the attributes ignore one past the list.
int RemoveField(lua_State* state, void (ObjectSfxAttributes::*remove)(uint32_t))
{
    LuaStackCheck check(state);
    if (ObjectSfxAttributes* sfx = ResolveSfx(state))
        (sfx->*remove)(ReadIndex(state, 2));
    return check.Return(0);
}

int RemoveAllFields(lua_State* state, void (ObjectSfxAttributes::*remove)())
{
    LuaStackCheck check(state);
    if (ObjectSfxAttributes* sfx = ResolveSfx(state))
        (sfx->*remove)();
    return check.Return(0);
}

typedef void (GFXPolygonTrailInstance::*TrailAction)();
int ForTrail(lua_State* state, TrailAction action)
{
    LuaStackCheck check(state);
    GFXPolygonTrailInstance* trail = nullptr;
    if (ResolveTrail(state, trail))
        (trail->*action)();
    return check.Return(0);
}

int ForAllTrails(lua_State* state, TrailAction action)
{
    LuaStackCheck check(state);
    if (ObjectSfxAttributes* sfx = ResolveSfx(state))
    {
        for (uint32_t i = 0; i < sfx->GetPolygonTrailInstanceCount(); ++i)
            (sfx->GetPolygonTrailInstanceAt(i)->*action)();
    }
    return check.Return(0);
}

// One of the two edge points, from a point in slots 3 to 5 in the space of slot 6.
int SetTrailAnchor(lua_State* state, bool first)
{
    LuaStackCheck check(state);
    GFXPolygonTrailInstance* trail = nullptr;
    if (ObjectSfxAttributes* sfx = ResolveTrail(state, trail))
    {
        const Vector3 point = PointToLocal(Owner(*sfx), ReadVector3(state, 3), ReadSpace(state, 6));
        trail->SetEdgePoints(first ? point : trail->GetEdgePointA(), first ? trail->GetEdgePointB() : point);
    }
    return check.Return(0);
}

// The live particle that slot 3 addresses; null for a bad call or a
// particle at or past the alive count. Only the front buffer is read: the
// back one may be in a step on the updater.
const GFXParticle* ResolveParticle(lua_State* state)
{
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    uint32_t particle = 0;
    return emitter && ReadIndexBelow(state, 3, emitter->GetParticleCount(), particle)
               ? &emitter->GetParticles()[particle]
               : nullptr;
}

float Unlimited(float value) { return value; }
float NotNegative(float value) { return AtLeast(value, 0.0f); }
float LifeTimeFactor(float value) { return AtLeast(value, kMinLifeTimeFactor); }
float SpeedValue(float value) { return kSpeedValuePerFactor * AtLeast(value, 0.0f); }

// ---------------------------------------------------------------------------
// Emitters: states

// sfx.getParticleEmitterCount ( hObject )
int GetParticleEmitterCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectSfxAttributes* sfx = ResolveSfx(state);
    PushUnsigned(state, sfx ? sfx->GetParticleSystemInstanceCount() : 0);
    return check.Return(1);
}

// sfx.startParticleEmitterAt ( hObject, nIndex ), also sfx.playParticleEmitterAt.
int StartParticleEmitterAt(lua_State* state) { return ForEmitter(state, &GFXParticleSystemInstance::Start); }
// sfx.startAllParticleEmitters ( hObject )
int StartAllParticleEmitters(lua_State* state) { return ForAllEmitters(state, &GFXParticleSystemInstance::Start); }
// sfx.stopParticleEmitterAt ( hObject, nIndex ): the live particles go.
int StopParticleEmitterAt(lua_State* state) { return ForEmitter(state, &GFXParticleSystemInstance::Stop); }
// sfx.stopAllParticleEmitters ( hObject )
int StopAllParticleEmitters(lua_State* state) { return ForAllEmitters(state, &GFXParticleSystemInstance::Stop); }
// sfx.pauseParticleEmitterAt ( hObject, nIndex ): the live particles stay.
int PauseParticleEmitterAt(lua_State* state) { return ForEmitter(state, &GFXParticleSystemInstance::Pause); }
// sfx.pauseAllParticleEmitters ( hObject )
int PauseAllParticleEmitters(lua_State* state) { return ForAllEmitters(state, &GFXParticleSystemInstance::Pause); }

// ---------------------------------------------------------------------------
// Emitters: placement

// sfx.setParticleEmitterTranslationAt ( hObject, nIndex, x, y, z, kSpace )
int SetParticleEmitterTranslationAt(lua_State* state)
{
    LuaStackCheck check(state);
    GFXParticleSystemInstance* emitter = nullptr;
    if (ObjectSfxAttributes* sfx = ResolveEmitter(state, emitter))
        emitter->SetEmitterPosition(PointToLocal(Owner(*sfx), ReadVector3(state, 3), ReadSpace(state, 6)));
    return check.Return(0);
}

// sfx.setParticleEmitterRotationAt ( hObject, nIndex, x, y, z, kSpace ): Euler degrees.
int SetParticleEmitterRotationAt(lua_State* state)
{
    LuaStackCheck check(state);
    GFXParticleSystemInstance* emitter = nullptr;
    if (ObjectSfxAttributes* sfx = ResolveEmitter(state, emitter))
        emitter->SetEmitterRotation(
            RotationToLocal(Owner(*sfx), FromEulerDegrees(ReadVector3(state, 3)), ReadSpace(state, 6)));
    return check.Return(0);
}

// sfx.setParticleEmitterPositionAt ( hObject, nIndex, x, y, z ): old form, local space.
int SetParticleEmitterPositionAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        emitter->SetEmitterPosition(ReadVector3(state, 3));
    return check.Return(0);
}

// sfx.setParticleEmitterOrientationAt ( hObject, nIndex, x, y, z ): old form, local space.
int SetParticleEmitterOrientationAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        emitter->SetEmitterRotation(FromEulerDegrees(ReadVector3(state, 3)));
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Emitters: factors and limits

// sfx.setParticleEmitterUniformScaleAt ( hObject, nIndex, nScale )
int SetParticleEmitterUniformScaleAt(lua_State* state)
{
    return SetEmitterNumber(state, &GFXParticleSystemInstance::SetUniformScale, NotNegative);
}
// sfx.setParticleEmitterGenerationRateAt ( hObject, nIndex, nRate ): 0..1.
int SetParticleEmitterGenerationRateAt(lua_State* state)
{
    return SetEmitterNumber(state, &GFXParticleSystemInstance::SetGenerationRateFactor, ClampUnit);
}
// sfx.setParticleEmitterLifeTimeFactorAt ( hObject, nIndex, nFactor )
int SetParticleEmitterLifeTimeFactorAt(lua_State* state)
{
    return SetEmitterNumber(state, &GFXParticleSystemInstance::SetLifeTimeFactor, LifeTimeFactor);
}
// sfx.setParticleEmitterInitialSpeedFactorAt ( hObject, nIndex, nFactor )
int SetParticleEmitterInitialSpeedFactorAt(lua_State* state)
{
    return SetEmitterNumber(state, &GFXParticleSystemInstance::SetSpeedFactor, SpeedValue);
}
// sfx.setParticleEmitterInitialCountFactorAt ( hObject, nIndex, nFactor )
int SetParticleEmitterInitialCountFactorAt(lua_State* state)
{
    return SetEmitterNumber(state, &GFXParticleSystemInstance::SetInitialCountFactor, NotNegative);
}

// sfx.setParticleEmitterMaxCountLimitAt ( hObject, nIndex, nLimit ): the low
// 16 bits of the signed integer (70000 gives 4464).
int SetParticleEmitterMaxCountLimitAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        emitter->SetMaxCountLimit(static_cast<uint16_t>(static_cast<uint32_t>(ReadInteger(state, 3)) & 0xFFFFu));
    return check.Return(0);
}

// The getters of the factors give 1 for a bad call.
// sfx.getParticleEmitterUniformScaleAt ( hObject, nIndex )
int GetParticleEmitterUniformScaleAt(lua_State* state)
{
    return GetEmitterNumber(state, &GFXParticleSystemInstance::GetUniformScale, 1.0f, 1.0f);
}
// sfx.getParticleEmitterGenerationRateAt ( hObject, nIndex )
int GetParticleEmitterGenerationRateAt(lua_State* state)
{
    return GetEmitterNumber(state, &GFXParticleSystemInstance::GetGenerationRateFactor, 1.0f, 1.0f);
}
// sfx.getParticleEmitterLifeTimeFactorAt ( hObject, nIndex )
int GetParticleEmitterLifeTimeFactorAt(lua_State* state)
{
    return GetEmitterNumber(state, &GFXParticleSystemInstance::GetLifeTimeFactor, 1.0f, 1.0f);
}
// sfx.getParticleEmitterInitialSpeedFactorAt ( hObject, nIndex )
int GetParticleEmitterInitialSpeedFactorAt(lua_State* state)
{
    return GetEmitterNumber(state, &GFXParticleSystemInstance::GetSpeedFactor, kFactorPerSpeedValue, 1.0f);
}
// sfx.getParticleEmitterInitialCountFactorAt ( hObject, nIndex )
int GetParticleEmitterInitialCountFactorAt(lua_State* state)
{
    return GetEmitterNumber(state, &GFXParticleSystemInstance::GetInitialCountFactor, 1.0f, 1.0f);
}

// sfx.getParticleEmitterMaxCountLimitAt ( hObject, nIndex )
int GetParticleEmitterMaxCountLimitAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    PushUnsigned(state, emitter ? emitter->GetMaxCountLimit() : 1);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Emitters: live particles

// sfx.getParticleEmitterAliveParticleCountAt ( hObject, nIndex )
int GetParticleEmitterAliveParticleCountAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    PushUnsigned(state, emitter ? emitter->GetParticleCount() : 0);
    return check.Return(1);
}

// sfx.getParticleEmitterAliveParticlePositionAt ( hObject, nIndex, nParticle ):
// as the instance stores it; nil, nil, nil past the alive count.
int GetParticleEmitterAliveParticlePositionAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticle* particle = ResolveParticle(state);
    return check.Return(particle ? PushVector3(state, particle->position) : PushDefaults(state, "vvv"));
}

// sfx.getParticleEmitterAliveParticleSizeAt ( hObject, nIndex, nParticle )
int GetParticleEmitterAliveParticleSizeAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (const GFXParticle* particle = ResolveParticle(state))
        PushNumber(state, particle->size);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Emitters: opacity, name, kill box and custom force

// sfx.setParticleEmitterOpacityAt ( hObject, nIndex, nOpacity ): 0..1.
int SetParticleEmitterOpacityAt(lua_State* state)
{
    return SetEmitterNumber(state, &GFXParticleSystemInstance::SetOpacity, Unlimited);
}
// sfx.getParticleEmitterOpacityAt ( hObject, nIndex )
int GetParticleEmitterOpacityAt(lua_State* state)
{
    return GetEmitterNumber(state, &GFXParticleSystemInstance::GetOpacity, 1.0f, 1.0f);
}

// sfx.getParticleEmitterNameAt ( hObject, nIndex ): "" without a system.
int GetParticleEmitterNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    const GFXParticleSystem* system = emitter ? emitter->GetParticleSystem() : nullptr;
    if (system)
        PushText(state, system->GetName());
    else
        PushText(state, "");
    return check.Return(1);
}

// sfx.setParticleEmitterKillBoxAt ( hObject, nIndex, xmin, ymin, zmin, xmax, ymax, zmax ): as given.
int SetParticleEmitterKillBoxAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        emitter->SetKillBox(Box(ReadVector3(state, 3), ReadVector3(state, 6)));
    return check.Return(0);
}

// sfx.getParticleEmitterKillBoxAt ( hObject, nIndex )
int GetParticleEmitterKillBoxAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    const Box box = emitter ? emitter->GetKillBox()
                            : Box(Vector3(-kNoKillBox, -kNoKillBox, -kNoKillBox),
                                  Vector3(kNoKillBox, kNoKillBox, kNoKillBox));
    PushVector3(state, box.min);
    PushVector3(state, box.max);
    return check.Return(6);
}

// sfx.setParticleEmitterUseKillBoxAt ( hObject, nIndex, bUse )
int SetParticleEmitterUseKillBoxAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        SetOption(*emitter, GFXParticleSystemInstance::kOptionKillBox, ReadBoolean(state, 3));
    return check.Return(0);
}

// sfx.getParticleEmitterUseKillBoxAt ( hObject, nIndex )
int GetParticleEmitterUseKillBoxAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    PushBoolean(state, emitter && (emitter->GetOptions() & GFXParticleSystemInstance::kOptionKillBox));
    return check.Return(1);
}

// sfx.setParticleEmitterUseCustomForce ( hObject, nIndex, bUse )
int SetParticleEmitterUseCustomForce(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        SetOption(*emitter, GFXParticleSystemInstance::kOptionCustomForce, ReadBoolean(state, 3));
    return check.Return(0);
}

// sfx.getParticleEmitterUseCustomForce ( hObject, nIndex )
int GetParticleEmitterUseCustomForce(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    PushBoolean(state, emitter && (emitter->GetOptions() & GFXParticleSystemInstance::kOptionCustomForce));
    return check.Return(1);
}

// sfx.setParticleEmitterCustomForce ( hObject, nIndex, x, y, z, kSpace ): a
// direction, stored in local space.
int SetParticleEmitterCustomForce(lua_State* state)
{
    LuaStackCheck check(state);
    GFXParticleSystemInstance* emitter = nullptr;
    if (ObjectSfxAttributes* sfx = ResolveEmitter(state, emitter))
        emitter->SetCustomForce(DirectionToLocal(Owner(*sfx), ReadVector3(state, 3), ReadSpace(state, 6)));
    return check.Return(0);
}

// sfx.getParticleEmitterCustomForce ( hObject, nIndex ): in local space.
int GetParticleEmitterCustomForce(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticleSystemInstance* emitter = ResolveEmitter(state);
    return check.Return(PushVector3(state, emitter ? emitter->GetCustomForce() : Vector3(0.0f, 0.0f, 0.0f)));
}

// ---------------------------------------------------------------------------
// Attractor fields

// sfx.addParticleAttractorField ( hObject, kShapeType )
int AddParticleAttractorField(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectSfxAttributes* sfx = ResolveSfx(state);
    PushBoolean(state, sfx && sfx->AddParticleAttractorField(ReadInteger(state, 2)) >= 0);
    return check.Return(1);
}
// sfx.removeParticleAttractorField ( hObject, nIndex )
int RemoveParticleAttractorField(lua_State* state)
{
    return RemoveField(state, &ObjectSfxAttributes::RemoveParticleAttractorFieldAt);
}
// sfx.removeAllParticleAttractorFields ( hObject )
int RemoveAllParticleAttractorFields(lua_State* state)
{
    return RemoveAllFields(state, &ObjectSfxAttributes::RemoveAllParticleAttractorFields);
}

// sfx.getParticleAttractorFieldCount ( hObject )
int GetParticleAttractorFieldCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectSfxAttributes* sfx = ResolveSfx(state);
    PushUnsigned(state, sfx ? sfx->GetParticleAttractorFieldCount() : 0);
    return check.Return(1);
}

// sfx.getParticleAttractorFieldShapeType ( hObject, nIndex )
int GetParticleAttractorFieldShapeType(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (const ObjectSfxAttributes* sfx = ResolveFieldAt(state, kAttractors, index))
        PushUnsigned(state, sfx->GetParticleAttractorFieldAt(index)->GetValues().attractorShape);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// sfx.setParticleAttractorFieldStrength ( hObject, nIndex, nStrength ): unclamped.
int SetParticleAttractorFieldStrength(lua_State* state)
{
    return SetFieldNumber(state, kAttractors, &ObjectSfxAttributes::SetParticleAttractorFieldStrength);
}
// sfx.getParticleAttractorFieldStrength ( hObject, nIndex )
int GetParticleAttractorFieldStrength(lua_State* state)
{
    return GetFieldNumber(state, kAttractors, &GFXParticleField::Values::strength);
}
// sfx.setParticleAttractorFieldPointPosition ( hObject, nIndex, x, y, z, kSpace )
int SetParticleAttractorFieldPointPosition(lua_State* state)
{
    return SetFieldPosition(state, kAttractors, &ObjectSfxAttributes::SetParticleAttractorFieldPointPosition);
}

// sfx.getParticleAttractorFieldPointPosition ( hObject, nIndex, kSpace )
int GetParticleAttractorFieldPointPosition(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    const ObjectSfxAttributes* sfx = ResolveFieldAt(state, kAttractors, index);
    if (!sfx)
        return check.Return(PushDefaults(state, "vvv"));
    const Vector3& local = sfx->GetParticleAttractorFieldAt(index)->GetValues().localPosition;
    return check.Return(PushVector3(state, PointFromLocal(Owner(*sfx), local, ReadSpace(state, 3))));
}

// ---------------------------------------------------------------------------
// Vortex fields

// sfx.addParticleVortexField ( hObject ): attached to every emitter there is now.
int AddParticleVortexField(lua_State* state) { return AddField(state, &ObjectSfxAttributes::AddParticleVortexField); }
// sfx.removeParticleVortexField ( hObject, nIndex )
int RemoveParticleVortexField(lua_State* state)
{
    return RemoveField(state, &ObjectSfxAttributes::RemoveParticleVortexFieldAt);
}
// sfx.removeAllParticleVortexFields ( hObject )
int RemoveAllParticleVortexFields(lua_State* state)
{
    return RemoveAllFields(state, &ObjectSfxAttributes::RemoveAllParticleVortexFields);
}
// sfx.setParticleVortexFieldStrength ( hObject, nIndex, nStrength )
int SetParticleVortexFieldStrength(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldStrength);
}
// sfx.getParticleVortexFieldStrength ( hObject, nIndex )
int GetParticleVortexFieldStrength(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::strength);
}
// sfx.setParticleVortexFieldOrbitalSpeed ( hObject, nIndex, nSpeed )
int SetParticleVortexFieldOrbitalSpeed(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeed);
}
// sfx.getParticleVortexFieldOrbitalSpeed ( hObject, nIndex )
int GetParticleVortexFieldOrbitalSpeed(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::orbitalSpeed);
}
// sfx.setParticleVortexFieldOrbitalSpeedDamping ( hObject, nIndex, nValue ): 0..1.
int SetParticleVortexFieldOrbitalSpeedDamping(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeedDamping);
}
// sfx.getParticleVortexFieldOrbitalSpeedDamping ( hObject, nIndex )
int GetParticleVortexFieldOrbitalSpeedDamping(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::orbitalDamping);
}
// sfx.setParticleVortexFieldRadialPull ( hObject, nIndex, nValue )
int SetParticleVortexFieldRadialPull(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldRadialPull);
}
// sfx.getParticleVortexFieldRadialPull ( hObject, nIndex )
int GetParticleVortexFieldRadialPull(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::radialPull);
}
// sfx.setParticleVortexFieldRadialPullDamping ( hObject, nIndex, nValue ): 0..1.
int SetParticleVortexFieldRadialPullDamping(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldRadialPullDamping);
}
// sfx.getParticleVortexFieldRadialPullDamping ( hObject, nIndex )
int GetParticleVortexFieldRadialPullDamping(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::radialDamping);
}
// sfx.setParticleVortexFieldAxialDrop ( hObject, nIndex, nValue )
int SetParticleVortexFieldAxialDrop(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldAxialDrop);
}
// sfx.getParticleVortexFieldAxialDrop ( hObject, nIndex )
int GetParticleVortexFieldAxialDrop(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::axialDrop);
}
// sfx.setParticleVortexFieldAxialDropDamping ( hObject, nIndex, nValue ): 0..1.
int SetParticleVortexFieldAxialDropDamping(lua_State* state)
{
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldAxialDropDamping);
}
// sfx.getParticleVortexFieldAxialDropDamping ( hObject, nIndex )
int GetParticleVortexFieldAxialDropDamping(lua_State* state)
{
    return GetFieldNumber(state, kVortices, &GFXParticleField::Values::axialDamping);
}
// sfx.setParticleVortexFieldPosition ( hObject, nIndex, x, y, z, kSpace )
int SetParticleVortexFieldPosition(lua_State* state)
{
    return SetFieldPosition(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldPosition);
}

// ---------------------------------------------------------------------------
// Turbulence fields

// sfx.addParticleTurbulenceField ( hObject )
int AddParticleTurbulenceField(lua_State* state)
{
    return AddField(state, &ObjectSfxAttributes::AddParticleTurbulenceField);
}
// sfx.removeParticleTurbulenceField ( hObject, nIndex )
int RemoveParticleTurbulenceField(lua_State* state)
{
    return RemoveField(state, &ObjectSfxAttributes::RemoveParticleTurbulenceFieldAt);
}
// sfx.removeAllParticleTurbulenceFields ( hObject )
int RemoveAllParticleTurbulenceFields(lua_State* state)
{
    return RemoveAllFields(state, &ObjectSfxAttributes::RemoveAllParticleTurbulenceFields);
}
// sfx.setParticleTurbulenceFieldStrength ( hObject, nIndex, nStrength )
int SetParticleTurbulenceFieldStrength(lua_State* state)
{
    return SetFieldNumber(state, kTurbulences, &ObjectSfxAttributes::SetParticleTurbulenceFieldStrength);
}
// sfx.getParticleTurbulenceFieldStrength ( hObject, nIndex )
int GetParticleTurbulenceFieldStrength(lua_State* state)
{
    return GetFieldNumber(state, kTurbulences, &GFXParticleField::Values::strength);
}
// sfx.setParticleTurbulenceFieldFrequency ( hObject, nIndex, nFrequency ): at least 0.000001.
int SetParticleTurbulenceFieldFrequency(lua_State* state)
{
    return SetFieldNumber(state, kTurbulences, &ObjectSfxAttributes::SetParticleTurbulenceFieldFrequency);
}
// sfx.getParticleTurbulenceFieldFrequency ( hObject, nIndex )
int GetParticleTurbulenceFieldFrequency(lua_State* state)
{
    return GetFieldNumber(state, kTurbulences, &GFXParticleField::Values::frequency);
}

// ---------------------------------------------------------------------------
// Trails

// sfx.getTrailCount ( hObject )
int GetTrailCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectSfxAttributes* sfx = ResolveSfx(state);
    PushUnsigned(state, sfx ? sfx->GetPolygonTrailInstanceCount() : 0);
    return check.Return(1);
}

// sfx.setTrailAnchor0At ( hObject, nIndex, x, y, z, kSpace )
int SetTrailAnchor0At(lua_State* state) { return SetTrailAnchor(state, true); }
// sfx.setTrailAnchor1At ( hObject, nIndex, x, y, z, kSpace )
int SetTrailAnchor1At(lua_State* state) { return SetTrailAnchor(state, false); }

// sfx.setTrailOpacityAt ( hObject, nIndex, nOpacity ): 0..1.
int SetTrailOpacityAt(lua_State* state)
{
    LuaStackCheck check(state);
    GFXPolygonTrailInstance* trail = nullptr;
    if (ResolveTrail(state, trail))
        trail->SetOpacity(ReadNumber(state, 3));
    return check.Return(0);
}

// sfx.getTrailOpacityAt ( hObject, nIndex ): 1 for a bad call.
int GetTrailOpacityAt(lua_State* state)
{
    LuaStackCheck check(state);
    GFXPolygonTrailInstance* trail = nullptr;
    PushNumber(state, ResolveTrail(state, trail) ? trail->GetOpacity() : 1.0f);
    return check.Return(1);
}

// sfx.startTrailAt ( hObject, nIndex )
int StartTrailAt(lua_State* state) { return ForTrail(state, &GFXPolygonTrailInstance::Start); }
// sfx.pauseTrailAt ( hObject, nIndex ): the newest pair becomes a break.
int PauseTrailAt(lua_State* state) { return ForTrail(state, &GFXPolygonTrailInstance::Pause); }
// sfx.stopTrailAt ( hObject, nIndex ): every pair goes.
int StopTrailAt(lua_State* state) { return ForTrail(state, &GFXPolygonTrailInstance::Stop); }
// sfx.startAllTrails ( hObject )
int StartAllTrails(lua_State* state) { return ForAllTrails(state, &GFXPolygonTrailInstance::Start); }
// sfx.pauseAllTrails ( hObject )
int PauseAllTrails(lua_State* state) { return ForAllTrails(state, &GFXPolygonTrailInstance::Pause); }
// sfx.stopAllTrails ( hObject )
int StopAllTrails(lua_State* state) { return ForAllTrails(state, &GFXPolygonTrailInstance::Stop); }

} // namespace SfxPackage

#include "Generated/AIScriptAPI_SfxTable.inc"

} // namespace EngineCore
} // namespace Orrery
