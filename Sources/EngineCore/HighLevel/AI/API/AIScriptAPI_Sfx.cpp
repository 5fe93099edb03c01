/*
 * Lets Lua scripts drive the particle emitters, particle fields and polygon trails of an object's
 * sfx attributes. SfxAPI holds the engine work, with its null checks, limits, unit changes and
 * space conversions; the bindings in SfxPackage read stack slots, call it and push the results. A
 * call goes from the object in slot 1 through ResolveSfx to the attributes, then usually by an
 * index in slot 2 to one emitter, field or trail. A failed lookup travels on as null, so setters
 * do nothing and getters push a fixed default or nil instead of raising an error here. Points,
 * rotations and forces are converted to the owner's local space before they are stored. The
 * generated table is included after the bindings, inside the same namespace.
 */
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

namespace SfxAPI {

// Scripts see the initial speed factor; the instance keeps eight times it.
const float kSpeedValuePerFactor = 8.0f;
// The reciprocal of kSpeedValuePerFactor; change both together, or a factor read back will differ
// from the one set. Both are powers of two, so the round trip adds no rounding for ordinary
// values: 1.5 is stored as 12 and reads as 1.5.
const float kFactorPerSpeedValue = 0.125f;
// The lowest lifetime factor an emitter is given, which keeps it above zero: 0, a negative number
// or NaN all become 0.0001.
const float kMinLifeTimeFactor = 0.0001f;
// The kill box a bad call reads.
const float kNoKillBox = 9999.0f;

// Dereferences the owner without a check, so the attributes must belong to an object. Callers form
// the reference only after an index lookup has succeeded, which also proves that sfx is not null.
const Object& Owner(const ObjectSfxAttributes& sfx) { return *sfx.GetOwner(); }

// Lower bounds that also send NaN to the bound.
float AtLeast(float value, float bound) { return value > bound ? value : bound; }
// NaN fails the first comparison and becomes 0. For example, -2 gives 0, 0.4 stays 0.4 and 3 gives
// 1.
float ClampUnit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// Null attributes count as having no emitters. The lookups and loops below rely on this instead of
// testing for null themselves.
uint32_t GetEmitterCount(const ObjectSfxAttributes* sfx) { return sfx ? sfx->GetParticleSystemInstanceCount() : 0; }

GFXParticleSystemInstance* GetEmitterAt(const ObjectSfxAttributes* sfx, uint32_t index)
{
    // One comparison covers both a bad index and null attributes: with null the count is 0, no
    // unsigned index is below it, and sfx is never dereferenced. With three emitters, index 2 is
    // the last one and 3 gives null.
    return index < GetEmitterCount(sfx) ? sfx->GetParticleSystemInstanceAt(index) : nullptr;
}

void ForAllEmitters(const ObjectSfxAttributes* sfx, EmitterAction action)
{
    // Null attributes give a count of 0, so the loop body never runs. The count is read again on
    // each pass, and the action is a member function without arguments, called on each instance in
    // index order.
    for (uint32_t i = 0; i < GetEmitterCount(sfx); ++i)
        (sfx->GetParticleSystemInstanceAt(i)->*action)();
}

void SetEmitterTranslationAt(const ObjectSfxAttributes* sfx, uint32_t index, const Vector3& point, Space space)
{
    // The lookup must come before Owner(*sfx), since a found emitter is what proves that sfx is
    // not null.
    if (GFXParticleSystemInstance* emitter = GetEmitterAt(sfx, index))
        emitter->SetEmitterPosition(PointToLocal(Owner(*sfx), point, space));
}

void SetEmitterRotationAt(const ObjectSfxAttributes* sfx, uint32_t index, const Vector3& degrees, Space space)
{
    // The angles are turned into a rotation first and only then taken to local space; Euler angles
    // cannot be converted between spaces component by component like a vector.
    if (GFXParticleSystemInstance* emitter = GetEmitterAt(sfx, index))
        emitter->SetEmitterRotation(RotationToLocal(Owner(*sfx), FromEulerDegrees(degrees), space));
}

void SetEmitterCustomForceAt(const ObjectSfxAttributes* sfx, uint32_t index, const Vector3& force, Space space)
{
    // Converted as a direction, not as a point, because a force has no position of its own.
    if (GFXParticleSystemInstance* emitter = GetEmitterAt(sfx, index))
        emitter->SetCustomForce(DirectionToLocal(Owner(*sfx), force, space));
}

// The one place where script factors are limited before they reach the emitter, so a new factor
// needs a case here and a matching one in GetFactor.
void SetFactor(GFXParticleSystemInstance* emitter, EmitterFactor factor, float value)
{
    if (!emitter)
        return;
    // There is no default case: a value outside the listed factors leaves the emitter unchanged.
    switch (factor)
    {
    case kUniformScale: emitter->SetUniformScale(AtLeast(value, 0.0f)); break;
    // The only factor here with an upper bound too: a rate of 3 is stored as 1.
    case kGenerationRate: emitter->SetGenerationRateFactor(ClampUnit(value)); break;
    case kLifeTimeFactor: emitter->SetLifeTimeFactor(AtLeast(value, kMinLifeTimeFactor)); break;
    // The bound is applied before the scaling, so a negative factor or NaN is stored as 0. A
    // factor of 0.5 is stored as 4.
    case kInitialSpeedFactor: emitter->SetSpeedFactor(kSpeedValuePerFactor * AtLeast(value, 0.0f)); break;
    case kInitialCountFactor: emitter->SetInitialCountFactor(AtLeast(value, 0.0f)); break;
    case kOpacity: emitter->SetOpacity(value); break; // limits its own
    }
}

// Reads back on the scale scripts use, the counterpart of SetFactor. The value may differ from
// what the script passed, because SetFactor limits it first.
float GetFactor(const GFXParticleSystemInstance* emitter, EmitterFactor factor)
{
    // 1 stands for "no change" in a factor, so a script that multiplies by the result of a bad
    // call is not thrown off.
    if (!emitter)
        return 1.0f;
    switch (factor)
    {
    case kUniformScale: return emitter->GetUniformScale();
    case kGenerationRate: return emitter->GetGenerationRateFactor();
    case kLifeTimeFactor: return emitter->GetLifeTimeFactor();
    // Undoes the scaling of SetFactor: a stored 4 reads as 0.5.
    case kInitialSpeedFactor: return emitter->GetSpeedFactor() * kFactorPerSpeedValue;
    case kInitialCountFactor: return emitter->GetInitialCountFactor();
    case kOpacity: return emitter->GetOpacity();
    }
    // Reached only for a value outside the listed factors; it gives the same answer as a missing
    // emitter.
    return 1.0f;
}

void SetMaxCountLimit(GFXParticleSystemInstance* emitter, int32_t limit)
{
    // Only the low 16 bits are kept, so the limit wraps and does not saturate: 65536 becomes 0,
    // 70000 becomes 4464 and -1 becomes 65535. The step through uint32_t gives negative numbers a
    // defined bit pattern before the mask.
    if (emitter)
        emitter->SetMaxCountLimit(static_cast<uint16_t>(static_cast<uint32_t>(limit) & 0xFFFFu));
}

uint32_t GetMaxCountLimit(const GFXParticleSystemInstance* emitter)
{
    // A missing emitter reads as a limit of 1, not 0, so this default differs from that of the
    // alive count below.
    return emitter ? emitter->GetMaxCountLimit() : 1;
}

uint32_t GetAliveParticleCount(const GFXParticleSystemInstance* emitter)
{
    // The 0 for a missing emitter is also what makes GetAliveParticleAt reject every index in that
    // case.
    return emitter ? emitter->GetParticleCount() : 0;
}

const GFXParticle* GetAliveParticleAt(const GFXParticleSystemInstance* emitter, uint32_t particle)
{
    // Indexes the emitter's own particle array, taking the entries below the count as the live
    // ones. The pointer is borrowed, so use it at once and do not keep it across calls that may
    // start, stop or update the emitter.
    return particle < GetAliveParticleCount(emitter) ? &emitter->GetParticles()[particle] : nullptr;
}

const char* GetName(const GFXParticleSystemInstance* emitter)
{
    // Two things can be missing, the emitter and the system behind it; both are folded into one
    // null here and read as an empty name.
    const GFXParticleSystem* system = emitter ? emitter->GetParticleSystem() : nullptr;
    return system ? system->GetName().GetBuffer() : "";
}

Box GetKillBox(const GFXParticleSystemInstance* emitter)
{
    // A missing emitter reads as a box from -9999 to 9999 on each axis, with the minimum corner
    // given first.
    return emitter ? emitter->GetKillBox()
                   : Box(Vector3(-kNoKillBox, -kNoKillBox, -kNoKillBox), Vector3(kNoKillBox, kNoKillBox, kNoKillBox));
}

void SetOption(GFXParticleSystemInstance* emitter, uint16_t option, bool on)
{
    if (!emitter)
        return;
    // The current bits are read first so that the other options survive the write. With options
    // 0101 and option 0010, switching on gives 0111 and switching off again gives 0101. The casts
    // are needed because the bit operators widen uint16_t to int.
    const uint16_t options = emitter->GetOptions();
    emitter->SetOptions(on ? static_cast<uint16_t>(options | option) : static_cast<uint16_t>(options & ~option));
}

bool GetOption(const GFXParticleSystemInstance* emitter, uint16_t option)
{
    // If option holds several bits, one of them being set is enough for true. A missing emitter
    // reads as off.
    return emitter && (emitter->GetOptions() & option) != 0;
}

Vector3 GetCustomForce(const GFXParticleSystemInstance* emitter)
{
    // A missing emitter reads as no force, which cannot be told apart from a force that is really
    // zero.
    return emitter ? emitter->GetCustomForce() : Vector3(0.0f, 0.0f, 0.0f);
}

uint32_t GetFieldCount(const ObjectSfxAttributes* sfx, FieldList list)
{
    // Null attributes have no fields in any list, and GetFieldAt relies on that for its own null
    // check.
    if (!sfx)
        return 0;
    // Turbulence fields are handled by the default case, here and in the other switches over the
    // list. A new kind of field would be treated as turbulence until it has a case in each of
    // them.
    switch (list)
    {
    case kAttractors: return sfx->GetParticleAttractorFieldCount();
    case kVortices: return sfx->GetParticleVortexFieldCount();
    default: return sfx->GetParticleTurbulenceFieldCount();
    }
}

const GFXParticleField* GetFieldAt(const ObjectSfxAttributes* sfx, FieldList list, uint32_t index)
{
    // Rejects null attributes as well as an index past the end, because GetFieldCount answers 0
    // for null.
    if (index >= GetFieldCount(sfx, list))
        return nullptr;
    // Must choose the same list as GetFieldCount for each value; otherwise an index checked
    // against one list would be used on another.
    switch (list)
    {
    case kAttractors: return sfx->GetParticleAttractorFieldAt(index);
    case kVortices: return sfx->GetParticleVortexFieldAt(index);
    default: return sfx->GetParticleTurbulenceFieldAt(index);
    }
}

bool AddField(ObjectSfxAttributes* sfx, FieldList list, int32_t shapeType)
{
    if (!sfx)
        return false;
    // A result of 0 or more counts as success and the number itself is dropped, so callers learn
    // only whether a field was added. The shape type matters for attractors alone and is ignored
    // for the other two lists.
    switch (list)
    {
    case kAttractors: return sfx->AddParticleAttractorField(shapeType) >= 0;
    case kVortices: return sfx->AddParticleVortexField() >= 0;
    default: return sfx->AddParticleTurbulenceField() >= 0;
    }
}

// The attributes ignore an index past the list.
void RemoveFieldAt(ObjectSfxAttributes* sfx, FieldList list, uint32_t index)
{
    // Only null is tested here. Unlike the setters below, this does not go through GetFieldAt
    // first.
    if (!sfx)
        return;
    switch (list)
    {
    case kAttractors: sfx->RemoveParticleAttractorFieldAt(index); break;
    case kVortices: sfx->RemoveParticleVortexFieldAt(index); break;
    default: sfx->RemoveParticleTurbulenceFieldAt(index); break;
    }
}

void RemoveAllFields(ObjectSfxAttributes* sfx, FieldList list)
{
    // Clears one list and leaves the other two alone, so removing every field of an object takes
    // one call for each list.
    if (!sfx)
        return;
    switch (list)
    {
    case kAttractors: sfx->RemoveAllParticleAttractorFields(); break;
    case kVortices: sfx->RemoveAllParticleVortexFields(); break;
    default: sfx->RemoveAllParticleTurbulenceFields(); break;
    }
}

void SetFieldValueAt(ObjectSfxAttributes* sfx, FieldList list, uint32_t index, FieldSetter set, float value)
{
    // The index is checked against the given list, but the setter decides which list is written.
    // The two must therefore match: an attractor setter passed with kVortices would be checked
    // against the wrong count. The value goes on as it is, so any limits are left to the setter.
    if (GetFieldAt(sfx, list, index))
        (sfx->*set)(index, value);
}

void SetFieldPositionAt(ObjectSfxAttributes* sfx, FieldList list, uint32_t index, const Vector3& point, Space space)
{
    // This check comes first because the conversion below dereferences sfx to reach its owner.
    if (!GetFieldAt(sfx, list, index))
        return;
    const Vector3 local = PointToLocal(Owner(*sfx), point, space);
    // Only attractors and vortices take a position. For a turbulence field the call ends here
    // without any effect.
    if (list == kAttractors)
        sfx->SetParticleAttractorFieldPointPosition(index, local);
    else if (list == kVortices)
        sfx->SetParticleVortexFieldPosition(index, local);
}

bool GetAttractorPointPositionAt(const ObjectSfxAttributes* sfx, uint32_t index, Space space, Vector3& point)
{
    // Works on the attractor list only. The stored position is local, so it is converted out to
    // the space the caller asks for, the reverse of SetFieldPositionAt.
    const GFXParticleField* field = GetFieldAt(sfx, kAttractors, index);
    if (field)
        point = PointFromLocal(Owner(*sfx), field->GetValues().localPosition, space);
    // When this is false the point has not been written, so the caller must not use it.
    return field != nullptr;
}

// Plays the same part for trails as GetEmitterCount does for emitters: 0 for null keeps the lookup
// and the loop below from touching sfx.
uint32_t GetTrailCount(const ObjectSfxAttributes* sfx) { return sfx ? sfx->GetPolygonTrailInstanceCount() : 0; }

GFXPolygonTrailInstance* GetTrailAt(const ObjectSfxAttributes* sfx, uint32_t index)
{
    // A null sfx or an index at or past the count gives null, since the count is 0 without
    // attributes.
    return index < GetTrailCount(sfx) ? sfx->GetPolygonTrailInstanceAt(index) : nullptr;
}

void ForAllTrails(const ObjectSfxAttributes* sfx, TrailAction action)
{
    // Runs in index order and does nothing for null attributes or an object without trails.
    for (uint32_t i = 0; i < GetTrailCount(sfx); ++i)
        (sfx->GetPolygonTrailInstanceAt(i)->*action)();
}

void SetTrailAnchorAt(const ObjectSfxAttributes* sfx, uint32_t index, uint32_t anchor, const Vector3& point,
                      Space space)
{
    // The trail is looked up before the conversion, which needs a non-null sfx to reach the owner.
    GFXPolygonTrailInstance* trail = GetTrailAt(sfx, index);
    if (!trail)
        return;
    const Vector3 local = PointToLocal(Owner(*sfx), point, space);
    // The trail takes both edge points in one call, so the one that does not change is read back
    // and passed again. Anchor 0 replaces point A and keeps B; any other number replaces B and
    // keeps A.
    trail->SetEdgePoints(anchor == 0 ? local : trail->GetEdgePointA(), anchor == 0 ? trail->GetEdgePointB() : local);
}

} // namespace SfxAPI

// Named, not anonymous: unity builds put packages into one file.
namespace SfxPackage {

using namespace SfxAPI;

// ---------------------------------------------------------------------------
// Shared helpers

ObjectSfxAttributes* ResolveSfx(lua_State* state)
{
    // Every binding in this package gets its object here, from slot 1. The result is null when the
    // handle does not lead to sfx attributes, and the SfxAPI functions accept that.
    return ResolveAttributes<ObjectSfxAttributes>(state, 1, Object::kTypeSfx);
}

// The emitter that slot 2 addresses; null for a bad call.
GFXParticleSystemInstance* ResolveEmitter(lua_State* state)
{
    // The index is read even when the object is bad; GetEmitterAt then sorts out both kinds of
    // failure at once.
    return GetEmitterAt(ResolveSfx(state), ReadIndex(state, 2));
}

// The trail that slot 2 addresses; null for a bad call.
GFXPolygonTrailInstance* ResolveTrail(lua_State* state) { return GetTrailAt(ResolveSfx(state), ReadIndex(state, 2)); }

// Bindings of the forms shared by many rows.
int ForEmitter(lua_State* state, EmitterAction action)
{
    // Constructed before any slot is read or value pushed, so that it starts from the stack as the
    // script passed it. Each binding leaves through check.Return with the number of values it
    // pushed, because Lua takes the return value of a C function as its result count.
    LuaStackCheck check(state);
    // A bad object or index is skipped silently, and the script gets no result that would tell it
    // so.
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        (emitter->*action)();
    return check.Return(0);
}

int ForAllEmitters(lua_State* state, EmitterAction action)
{
    LuaStackCheck check(state);
    // The SfxAPI qualifier is required. Inside this namespace the plain name finds only the
    // binding of the same name, which hides the one brought in by the using directive. The same
    // holds for AddField, RemoveAllFields, ForAllTrails and GetTrailCount below.
    SfxAPI::ForAllEmitters(ResolveSfx(state), action);
    return check.Return(0);
}

// The signature shared by the translation, rotation and custom force setters of SfxAPI, which lets
// one binding serve them all. Each does its own lookup and space conversion, so PlaceEmitter
// passes even null attributes straight on.
typedef void (*EmitterPlacer)(const ObjectSfxAttributes*, uint32_t, const Vector3&, Space);
// A vector in slots 3 to 5 in the space of slot 6 (local for the old forms
// without one).
int PlaceEmitter(lua_State* state, EmitterPlacer place, bool withSpace)
{
    LuaStackCheck check(state);
    // Slot 6 is read only when withSpace is set. The old forms document no sixth argument, and
    // whatever a script passes there is ignored.
    place(ResolveSfx(state), ReadIndex(state, 2), ReadVector3(state, 3),
          withSpace ? ReadSpace(state, 6) : kSpaceLocal);
    return check.Return(0);
}

// The number in slot 3 to the emitter's factor.
int SetEmitterFactor(lua_State* state, EmitterFactor factor)
{
    LuaStackCheck check(state);
    // No limits are applied at this level; SetFactor handles the null emitter and the range of
    // each factor.
    SetFactor(ResolveEmitter(state), factor, ReadNumber(state, 3));
    return check.Return(0);
}

int GetEmitterFactor(lua_State* state, EmitterFactor factor)
{
    LuaStackCheck check(state);
    // One number is pushed even for a bad call, so scripts can use the result in arithmetic
    // without testing for nil.
    PushNumber(state, GetFactor(ResolveEmitter(state), factor));
    return check.Return(1);
}

int SetEmitterOption(lua_State* state, uint16_t option)
{
    LuaStackCheck check(state);
    // Only the chosen option bit changes. The kill box or force that it switches stays stored, so
    // a script may set the value and the option in either order.
    SetOption(ResolveEmitter(state), option, ReadBoolean(state, 3));
    return check.Return(0);
}

int GetEmitterOption(lua_State* state, uint16_t option)
{
    LuaStackCheck check(state);
    // Pushes false for a bad call, which a script cannot tell from an option that is off.
    PushBoolean(state, GetOption(ResolveEmitter(state), option));
    return check.Return(1);
}

int SetFieldNumber(lua_State* state, FieldList list, FieldSetter set)
{
    LuaStackCheck check(state);
    // The list and the setter must name the same kind of field, because the index is checked
    // against the list alone.
    SetFieldValueAt(ResolveSfx(state), list, ReadIndex(state, 2), set, ReadNumber(state, 3));
    return check.Return(0);
}

int GetFieldNumber(lua_State* state, FieldList list, float GFXParticleField::Values::*value)
{
    LuaStackCheck check(state);
    // The member pointer selects which of the field's values is read, so one function serves all
    // the numeric getters. A missing field gives nil, not a number, because 0 is a possible value
    // for a real field.
    if (const GFXParticleField* field = GetFieldAt(ResolveSfx(state), list, ReadIndex(state, 2)))
        PushNumber(state, field->GetValues().*value);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// A point in slots 3 to 5 and the space in slot 6, into local space.
int SetFieldPosition(lua_State* state, FieldList list)
{
    LuaStackCheck check(state);
    // A list without positions is accepted here and ignored in SetFieldPositionAt.
    SetFieldPositionAt(ResolveSfx(state), list, ReadIndex(state, 2), ReadVector3(state, 3), ReadSpace(state, 6));
    return check.Return(0);
}

int AddField(lua_State* state, FieldList list)
{
    LuaStackCheck check(state);
    // Slot 2 holds a shape type for attractors only. The other kinds take no such argument, so the
    // slot is not read for them and the 0 goes unused.
    PushBoolean(state, SfxAPI::AddField(ResolveSfx(state), list, list == kAttractors ? ReadInteger(state, 2) : 0));
    return check.Return(1);
}

int RemoveField(lua_State* state, FieldList list)
{
    LuaStackCheck check(state);
    // Nothing is returned, so a script can learn whether a field went away only by comparing the
    // count, where the package offers one.
    RemoveFieldAt(ResolveSfx(state), list, ReadIndex(state, 2));
    return check.Return(0);
}

int RemoveAllFields(lua_State* state, FieldList list)
{
    LuaStackCheck check(state);
    SfxAPI::RemoveAllFields(ResolveSfx(state), list);
    return check.Return(0);
}

int ForTrail(lua_State* state, TrailAction action)
{
    LuaStackCheck check(state);
    // A trail that cannot be found is skipped silently, as with the emitters.
    if (GFXPolygonTrailInstance* trail = ResolveTrail(state))
        (trail->*action)();
    return check.Return(0);
}

int ForAllTrails(lua_State* state, TrailAction action)
{
    LuaStackCheck check(state);
    SfxAPI::ForAllTrails(ResolveSfx(state), action);
    return check.Return(0);
}

// One of the two edge points, from a point in slots 3 to 5 in the space of slot 6.
int SetTrailAnchor(lua_State* state, uint32_t anchor)
{
    LuaStackCheck check(state);
    // The anchor number comes from the binding and not from the script, so only 0 and 1 arrive
    // here.
    SetTrailAnchorAt(ResolveSfx(state), ReadIndex(state, 2), anchor, ReadVector3(state, 3), ReadSpace(state, 6));
    return check.Return(0);
}

// The live particle that slot 3 addresses; null for a bad call or a
// particle at or past the alive count.
const GFXParticle* ResolveParticle(lua_State* state)
{
    // Two lookups in a row: slot 2 chooses the emitter and slot 3 the particle. If the first
    // fails, the alive count is 0 and the second fails too.
    return GetAliveParticleAt(ResolveEmitter(state), ReadIndex(state, 3));
}

// ---------------------------------------------------------------------------
// Emitters: states

// sfx.getParticleEmitterCount ( hObject )
int GetParticleEmitterCount(lua_State* state)
{
    LuaStackCheck check(state);
    // A bad handle gives 0, so a script loop over the emitters simply does not run.
    PushUnsigned(state, GetEmitterCount(ResolveSfx(state)));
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
int SetParticleEmitterTranslationAt(lua_State* state) { return PlaceEmitter(state, SetEmitterTranslationAt, true); }
// sfx.setParticleEmitterRotationAt ( hObject, nIndex, x, y, z, kSpace ): Euler degrees.
int SetParticleEmitterRotationAt(lua_State* state) { return PlaceEmitter(state, SetEmitterRotationAt, true); }
// sfx.setParticleEmitterPositionAt ( hObject, nIndex, x, y, z ): old form, local space.
int SetParticleEmitterPositionAt(lua_State* state) { return PlaceEmitter(state, SetEmitterTranslationAt, false); }
// sfx.setParticleEmitterOrientationAt ( hObject, nIndex, x, y, z ): old form, local space.
int SetParticleEmitterOrientationAt(lua_State* state) { return PlaceEmitter(state, SetEmitterRotationAt, false); }

// ---------------------------------------------------------------------------
// Emitters: factors and limits

// sfx.setParticleEmitterUniformScaleAt ( hObject, nIndex, nScale )
int SetParticleEmitterUniformScaleAt(lua_State* state) { return SetEmitterFactor(state, kUniformScale); }
// sfx.setParticleEmitterGenerationRateAt ( hObject, nIndex, nRate ): 0..1.
int SetParticleEmitterGenerationRateAt(lua_State* state) { return SetEmitterFactor(state, kGenerationRate); }
// sfx.setParticleEmitterLifeTimeFactorAt ( hObject, nIndex, nFactor )
int SetParticleEmitterLifeTimeFactorAt(lua_State* state) { return SetEmitterFactor(state, kLifeTimeFactor); }
// sfx.setParticleEmitterInitialSpeedFactorAt ( hObject, nIndex, nFactor )
int SetParticleEmitterInitialSpeedFactorAt(lua_State* state) { return SetEmitterFactor(state, kInitialSpeedFactor); }
// sfx.setParticleEmitterInitialCountFactorAt ( hObject, nIndex, nFactor )
int SetParticleEmitterInitialCountFactorAt(lua_State* state) { return SetEmitterFactor(state, kInitialCountFactor); }

// sfx.setParticleEmitterMaxCountLimitAt ( hObject, nIndex, nLimit )
int SetParticleEmitterMaxCountLimitAt(lua_State* state)
{
    LuaStackCheck check(state);
    // The script's number is passed on signed and in full; the cut to 16 bits happens in
    // SetMaxCountLimit.
    SetMaxCountLimit(ResolveEmitter(state), ReadInteger(state, 3));
    return check.Return(0);
}

// The getters of the factors give 1 for a bad call.
// sfx.getParticleEmitterUniformScaleAt ( hObject, nIndex )
int GetParticleEmitterUniformScaleAt(lua_State* state) { return GetEmitterFactor(state, kUniformScale); }
// sfx.getParticleEmitterGenerationRateAt ( hObject, nIndex )
int GetParticleEmitterGenerationRateAt(lua_State* state) { return GetEmitterFactor(state, kGenerationRate); }
// sfx.getParticleEmitterLifeTimeFactorAt ( hObject, nIndex )
int GetParticleEmitterLifeTimeFactorAt(lua_State* state) { return GetEmitterFactor(state, kLifeTimeFactor); }
// sfx.getParticleEmitterInitialSpeedFactorAt ( hObject, nIndex )
int GetParticleEmitterInitialSpeedFactorAt(lua_State* state) { return GetEmitterFactor(state, kInitialSpeedFactor); }
// sfx.getParticleEmitterInitialCountFactorAt ( hObject, nIndex )
int GetParticleEmitterInitialCountFactorAt(lua_State* state) { return GetEmitterFactor(state, kInitialCountFactor); }

// sfx.getParticleEmitterMaxCountLimitAt ( hObject, nIndex )
int GetParticleEmitterMaxCountLimitAt(lua_State* state)
{
    LuaStackCheck check(state);
    // A bad call reads as 1 here, while the alive count below reads as 0.
    PushUnsigned(state, GetMaxCountLimit(ResolveEmitter(state)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Emitters: live particles

// sfx.getParticleEmitterAliveParticleCountAt ( hObject, nIndex )
int GetParticleEmitterAliveParticleCountAt(lua_State* state)
{
    LuaStackCheck check(state);
    // The count can change as the emitter runs, so a script should read it again before it walks
    // the particles by index.
    PushUnsigned(state, GetAliveParticleCount(ResolveEmitter(state)));
    return check.Return(1);
}

// sfx.getParticleEmitterAliveParticlePositionAt ( hObject, nIndex, nParticle ):
// as the instance stores it; nil, nil, nil past the alive count.
int GetParticleEmitterAliveParticlePositionAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXParticle* particle = ResolveParticle(state);
    // Both branches push three values and hand their count to check.Return, so an assignment to x,
    // y, z in the script is filled either way.
    return check.Return(particle ? PushVector3(state, particle->position) : PushDefaults(state, "vvv"));
}

// sfx.getParticleEmitterAliveParticleSizeAt ( hObject, nIndex, nParticle )
int GetParticleEmitterAliveParticleSizeAt(lua_State* state)
{
    LuaStackCheck check(state);
    // Size gives nil for a particle that is not there, in step with the three nils of the position
    // getter.
    if (const GFXParticle* particle = ResolveParticle(state))
        PushNumber(state, particle->size);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Emitters: opacity, name, kill box and custom force

// sfx.setParticleEmitterOpacityAt ( hObject, nIndex, nOpacity ): 0..1.
int SetParticleEmitterOpacityAt(lua_State* state) { return SetEmitterFactor(state, kOpacity); }
// sfx.getParticleEmitterOpacityAt ( hObject, nIndex )
int GetParticleEmitterOpacityAt(lua_State* state) { return GetEmitterFactor(state, kOpacity); }

// sfx.getParticleEmitterNameAt ( hObject, nIndex ): "" without a system.
int GetParticleEmitterNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, GetName(ResolveEmitter(state)));
    return check.Return(1);
}

// sfx.setParticleEmitterKillBoxAt ( hObject, nIndex, xmin, ymin, zmin, xmax, ymax, zmax ): as given.
int SetParticleEmitterKillBoxAt(lua_State* state)
{
    LuaStackCheck check(state);
    // Slots 3 to 5 are the minimum corner and 6 to 8 the maximum. The corners are not sorted or
    // compared. Setting the box does not switch it on; that is the separate option below.
    if (GFXParticleSystemInstance* emitter = ResolveEmitter(state))
        emitter->SetKillBox(Box(ReadVector3(state, 3), ReadVector3(state, 6)));
    return check.Return(0);
}

// sfx.getParticleEmitterKillBoxAt ( hObject, nIndex )
int GetParticleEmitterKillBoxAt(lua_State* state)
{
    LuaStackCheck check(state);
    // Never nil: a bad call pushes the wide default box of GetKillBox, so the script gets six
    // numbers in every case.
    const Box box = GetKillBox(ResolveEmitter(state));
    PushVector3(state, box.min);
    PushVector3(state, box.max);
    // Two vectors of three numbers, minimum first, in the order that the setter takes them.
    return check.Return(6);
}

// sfx.setParticleEmitterUseKillBoxAt ( hObject, nIndex, bUse )
int SetParticleEmitterUseKillBoxAt(lua_State* state)
{
    // Changes only whether the box is used; the stored box keeps its corners while the option is
    // off.
    return SetEmitterOption(state, GFXParticleSystemInstance::kOptionKillBox);
}
// sfx.getParticleEmitterUseKillBoxAt ( hObject, nIndex )
int GetParticleEmitterUseKillBoxAt(lua_State* state)
{
    return GetEmitterOption(state, GFXParticleSystemInstance::kOptionKillBox);
}
// sfx.setParticleEmitterUseCustomForce ( hObject, nIndex, bUse )
int SetParticleEmitterUseCustomForce(lua_State* state)
{
    // The force itself is kept when the option goes off, so switching it on again brings the
    // earlier force back.
    return SetEmitterOption(state, GFXParticleSystemInstance::kOptionCustomForce);
}
// sfx.getParticleEmitterUseCustomForce ( hObject, nIndex )
int GetParticleEmitterUseCustomForce(lua_State* state)
{
    return GetEmitterOption(state, GFXParticleSystemInstance::kOptionCustomForce);
}

// sfx.setParticleEmitterCustomForce ( hObject, nIndex, x, y, z, kSpace ): a
// direction, stored in local space.
int SetParticleEmitterCustomForce(lua_State* state) { return PlaceEmitter(state, SetEmitterCustomForceAt, true); }

// sfx.getParticleEmitterCustomForce ( hObject, nIndex ): in local space.
int GetParticleEmitterCustomForce(lua_State* state)
{
    LuaStackCheck check(state);
    // A bad call gives 0, 0, 0 and not nil. There is no space argument, so a force that was set in
    // another space can read back with different components.
    return check.Return(PushVector3(state, GetCustomForce(ResolveEmitter(state))));
}

// ---------------------------------------------------------------------------
// Attractor fields

// sfx.addParticleAttractorField ( hObject, kShapeType )
int AddParticleAttractorField(lua_State* state) { return AddField(state, kAttractors); }
// sfx.removeParticleAttractorField ( hObject, nIndex )
int RemoveParticleAttractorField(lua_State* state) { return RemoveField(state, kAttractors); }
// sfx.removeAllParticleAttractorFields ( hObject )
int RemoveAllParticleAttractorFields(lua_State* state) { return RemoveAllFields(state, kAttractors); }

// sfx.getParticleAttractorFieldCount ( hObject )
int GetParticleAttractorFieldCount(lua_State* state)
{
    LuaStackCheck check(state);
    // A bad handle gives 0, the same as an object that has no attractors.
    PushUnsigned(state, GetFieldCount(ResolveSfx(state), kAttractors));
    return check.Return(1);
}

// sfx.getParticleAttractorFieldShapeType ( hObject, nIndex )
int GetParticleAttractorFieldShapeType(lua_State* state)
{
    LuaStackCheck check(state);
    // Read from the values that the field holds, with nil for an index past the list, so a script
    // can tell a missing field from a shape numbered 0.
    if (const GFXParticleField* field = GetFieldAt(ResolveSfx(state), kAttractors, ReadIndex(state, 2)))
        PushUnsigned(state, field->GetValues().attractorShape);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// sfx.setParticleAttractorFieldStrength ( hObject, nIndex, nStrength ): unclamped.
int SetParticleAttractorFieldStrength(lua_State* state)
{
    // The setter and kAttractors belong together: the list guards the index and the setter does
    // the write.
    return SetFieldNumber(state, kAttractors, &ObjectSfxAttributes::SetParticleAttractorFieldStrength);
}
// sfx.getParticleAttractorFieldStrength ( hObject, nIndex )
int GetParticleAttractorFieldStrength(lua_State* state)
{
    return GetFieldNumber(state, kAttractors, &GFXParticleField::Values::strength);
}
// sfx.setParticleAttractorFieldPointPosition ( hObject, nIndex, x, y, z, kSpace )
int SetParticleAttractorFieldPointPosition(lua_State* state) { return SetFieldPosition(state, kAttractors); }

// sfx.getParticleAttractorFieldPointPosition ( hObject, nIndex, kSpace )
int GetParticleAttractorFieldPointPosition(lua_State* state)
{
    LuaStackCheck check(state);
    Vector3 point;
    // Here the space is in slot 3, because no vector comes before it as it does in the setter. The
    // point is pushed only when the lookup succeeds, since it has not been filled in otherwise.
    if (!GetAttractorPointPositionAt(ResolveSfx(state), ReadIndex(state, 2), ReadSpace(state, 3), point))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(PushVector3(state, point));
}

// ---------------------------------------------------------------------------
// Vortex fields

// sfx.addParticleVortexField ( hObject ): attached to every emitter there is now.
int AddParticleVortexField(lua_State* state) { return AddField(state, kVortices); }
// sfx.removeParticleVortexField ( hObject, nIndex )
int RemoveParticleVortexField(lua_State* state) { return RemoveField(state, kVortices); }
// sfx.removeAllParticleVortexFields ( hObject )
int RemoveAllParticleVortexFields(lua_State* state) { return RemoveAllFields(state, kVortices); }

// sfx.setParticleVortexFieldStrength ( hObject, nIndex, nStrength )
int SetParticleVortexFieldStrength(lua_State* state)
{
    // The vortex bindings below all follow this pattern: the setter goes through the attributes
    // with the index checked first, and the getter reads one member of the field's values.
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
    // The number is handed on unclamped from here, so the range given above depends on the
    // attributes' setter.
    return SetFieldNumber(state, kVortices, &ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeedDamping);
}
// sfx.getParticleVortexFieldOrbitalSpeedDamping ( hObject, nIndex )
int GetParticleVortexFieldOrbitalSpeedDamping(lua_State* state)
{
    // The damping values have shorter member names than the script functions: orbitalDamping here,
    // and radialDamping and axialDamping for the other two.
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
    // The drop and its damping are separate members, so reading or writing one leaves the other
    // untouched.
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
int SetParticleVortexFieldPosition(lua_State* state) { return SetFieldPosition(state, kVortices); }

// ---------------------------------------------------------------------------
// Turbulence fields

// sfx.addParticleTurbulenceField ( hObject )
int AddParticleTurbulenceField(lua_State* state) { return AddField(state, kTurbulences); }
// sfx.removeParticleTurbulenceField ( hObject, nIndex )
int RemoveParticleTurbulenceField(lua_State* state) { return RemoveField(state, kTurbulences); }
// sfx.removeAllParticleTurbulenceFields ( hObject )
int RemoveAllParticleTurbulenceFields(lua_State* state) { return RemoveAllFields(state, kTurbulences); }
// sfx.setParticleTurbulenceFieldStrength ( hObject, nIndex, nStrength )
int SetParticleTurbulenceFieldStrength(lua_State* state)
{
    return SetFieldNumber(state, kTurbulences, &ObjectSfxAttributes::SetParticleTurbulenceFieldStrength);
}
// sfx.getParticleTurbulenceFieldStrength ( hObject, nIndex )
int GetParticleTurbulenceFieldStrength(lua_State* state)
{
    // Strength is the same member of the values for all three kinds of field; only the list
    // decides whose strength is read.
    return GetFieldNumber(state, kTurbulences, &GFXParticleField::Values::strength);
}
// sfx.setParticleTurbulenceFieldFrequency ( hObject, nIndex, nFrequency ): at least 0.000001.
int SetParticleTurbulenceFieldFrequency(lua_State* state)
{
    // SetFieldValueAt passes the number through unchanged, so the lower bound is not enforced on
    // this side of the attributes' setter.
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
    // Qualified because this binding has the same name as the function it calls, which would
    // otherwise be hidden.
    PushUnsigned(state, SfxAPI::GetTrailCount(ResolveSfx(state)));
    return check.Return(1);
}

// sfx.setTrailAnchor0At ( hObject, nIndex, x, y, z, kSpace )
int SetTrailAnchor0At(lua_State* state) { return SetTrailAnchor(state, 0); }
// sfx.setTrailAnchor1At ( hObject, nIndex, x, y, z, kSpace )
int SetTrailAnchor1At(lua_State* state) { return SetTrailAnchor(state, 1); }

// sfx.setTrailOpacityAt ( hObject, nIndex, nOpacity ): 0..1.
int SetTrailOpacityAt(lua_State* state)
{
    LuaStackCheck check(state);
    // The script's number goes to the trail as it is; unlike most emitter factors, it meets no
    // limit in this code.
    if (GFXPolygonTrailInstance* trail = ResolveTrail(state))
        trail->SetOpacity(ReadNumber(state, 3));
    return check.Return(0);
}

// sfx.getTrailOpacityAt ( hObject, nIndex ): 1 for a bad call.
int GetTrailOpacityAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXPolygonTrailInstance* trail = ResolveTrail(state);
    // The default of 1 matches what GetFactor gives for a missing emitter, so emitters and trails
    // answer a bad opacity call alike.
    PushNumber(state, trail ? trail->GetOpacity() : 1.0f);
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
