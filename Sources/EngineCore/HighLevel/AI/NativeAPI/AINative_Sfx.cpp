// The natives of the script package "sfx" (emitters, fields and trails):
// thin readers around the same engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace SfxNatives {

using namespace SfxAPI;

// Reads argument 0 as the sfx object. Natives that work on the whole object, its fields or its
// trails start here; those for a single emitter mostly go through Emitter, which calls this first.
ObjectSfxAttributes* Sfx(const AINativeArguments& in)
{
    // The type constant and the template type must name the same kind of object, because the
    // attributes are used as ObjectSfxAttributes from here on.
    return in.AttributesAs<ObjectSfxAttributes>(0, Object::kTypeSfx);
}

// Argument 1 is the emitter index, so a native's own values start at 2. The result can be null:
// ForEmitter and SetKillBox test it because they call a member on it, while the others hand it to
// an SfxAPI helper untested.
GFXParticleSystemInstance* Emitter(const AINativeArguments& in) { return GetEmitterAt(Sfx(in), in.Index(1)); }

// ---------------------------------------------------------------------------
// Emitters

int32_t GetEmitterCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The qualifier is needed. This native has the same name as the SfxAPI routine and hides it in
    // spite of the using directive, so an unqualified call would find the native itself.
    out.Unsigned(SfxAPI::GetEmitterCount(Sfx(AINativeArguments(count, arguments))));
    return out.Count();
}

// Action is a pointer to a member function fixed at compile time, so start, stop and pause share
// this body and still are separate functions for kEntries.
template <EmitterAction Action>
int32_t ForEmitter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // An index without an emitter makes the call do nothing. The script gets no results in either
    // case, so it isn't told.
    if (GFXParticleSystemInstance* emitter = Emitter(AINativeArguments(count, arguments)))
        (emitter->*Action)();
    return 0;
}

template <EmitterAction Action>
int32_t ForEveryEmitter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Here the action travels on as an ordinary value, and the walk over the emitters is left to
    // ForAllEmitters. There is no emitter index, so only argument 0 is read.
    ForAllEmitters(Sfx(AINativeArguments(count, arguments)), Action);
    return 0;
}

// x, y, z and kSpace after the index.
template <void (*Place)(const ObjectSfxAttributes*, uint32_t, const Vector3&, Space)>
int32_t PlaceEmitter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The vector fills arguments 2 to 4 and the space is 5. The same layout serves translation,
    // rotation and custom force, so the meaning of the three numbers depends on Place alone.
    Place(Sfx(in), in.Index(1), in.ReadVector3(2), in.ReadSpace(5));
    return 0;
}

// Factor selects which value is changed. Six factors use this template and GetEmitterFactor, and
// each has both a set and a get entry in the table.
template <EmitterFactor Factor>
int32_t SetEmitterFactor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The emitter is passed on without a test, so SetFactor is the place that deals with a missing
    // one.
    SetFactor(Emitter(in), Factor, in.Number(2));
    return 0;
}

template <EmitterFactor Factor>
int32_t GetEmitterFactor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // A number is written in every case, never nil; what a missing emitter reads as is up to
    // GetFactor.
    out.Number(GetFactor(Emitter(AINativeArguments(count, arguments)), Factor));
    return out.Count();
}

int32_t SetMaxCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Not one of the EmitterFactor values: the limit is a whole number, so it is read with Integer
    // and has its own pair of natives.
    SetMaxCountLimit(Emitter(in), in.Integer(2));
    return 0;
}

int32_t GetMaxCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Written as an unsigned number without a nil branch, so the script always receives one
    // number.
    out.Unsigned(GetMaxCountLimit(Emitter(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t GetAliveCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Counts the particles alive at the moment of the call. GetAlivePosition and GetAliveSize
    // address such particles by index, so a script should not rely on a count taken earlier.
    out.Unsigned(GetAliveParticleCount(Emitter(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t GetAlivePosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Two indices are in play: argument 1 picks the emitter, argument 2 the alive particle in it.
    // For (object, 0, 5) that is particle 5 of emitter 0. The position is written as the particle
    // holds it, with no space argument to convert it.
    if (const GFXParticle* particle = GetAliveParticleAt(Emitter(in), in.Index(2)))
        out.Vector(particle->position);
    else
        out.Defaults("vvv");
    return out.Count();
}

int32_t GetAliveSize(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The lookup is the same as in GetAlivePosition, but a missing particle gives a single nil,
    // which can't be mistaken for a particle of size zero.
    if (const GFXParticle* particle = GetAliveParticleAt(Emitter(in), in.Index(2)))
        out.Number(particle->size);
    else
        out.Nil();
    return out.Count();
}

int32_t GetEmitterName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The name is written straight from the call's result, with no nil branch for a missing
    // emitter; GetName decides what text that gives.
    out.Text(GetName(Emitter(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t SetKillBox(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The box needs six numbers, two corners of three, at arguments 2 to 4 and 5 to 7: (object, 0,
    // -1, -1, -1, 1, 1, 1) gives the corners (-1, -1, -1) and (1, 1, 1). They are read only when
    // there is an emitter to take them.
    if (GFXParticleSystemInstance* emitter = Emitter(in))
        emitter->SetKillBox(Box(in.ReadVector3(2), in.ReadVector3(5)));
    return 0;
}

int32_t GetKillBox(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Kept as a local value so that both corners come from one read. The qualifier is needed
    // because this native hides the SfxAPI routine of the same name.
    const Box box = SfxAPI::GetKillBox(Emitter(AINativeArguments(count, arguments)));
    out.Vector(box.min);
    // The minimum is written first and the maximum second, six numbers in all; scripts depend on
    // that order.
    out.Vector(box.max);
    return out.Count();
}

// Option is one of the emitter's option constants. The table uses it for the kill box and the
// custom force, whose values are set by natives of their own: SetKillBox and PlaceEmitter.
template <uint16_t Option>
int32_t SetEmitterOption(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SetOption(Emitter(in), Option, in.Boolean(2));
    return 0;
}

template <uint16_t Option>
int32_t GetEmitterOption(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Reads the switch, not the value behind it; GetKillBox and GetForce read the values.
    out.Boolean(GetOption(Emitter(AINativeArguments(count, arguments)), Option));
    return out.Count();
}

int32_t GetForce(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Three numbers are written in every case. The setter takes a space as argument 5, but this
    // getter takes none, so the script can't choose the space it reads in.
    out.Vector(GetCustomForce(Emitter(AINativeArguments(count, arguments))));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Fields

template <FieldList List>
int32_t AddToList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Only attractors take a shape from the script. For vortices and turbulences the condition is
    // false at compile time, so argument 1 is not read and 0 is passed. The boolean tells the
    // script whether the field was added, not its index.
    out.Boolean(AddField(Sfx(in), List, List == kAttractors ? in.Integer(1) : 0));
    return out.Count();
}

template <FieldList List>
int32_t RemoveFromList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The index counts within the list named by List, so index 0 of the attractors and index 0 of
    // the vortices are different fields.
    RemoveFieldAt(Sfx(in), List, in.Index(1));
    return 0;
}

template <FieldList List>
int32_t ClearList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Empties one kind of field and names no other, so clearing the attractors asks nothing of
    // vortices or turbulences.
    RemoveAllFields(Sfx(AINativeArguments(count, arguments)), List);
    return 0;
}

int32_t GetAttractorCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Attractors are the only field list whose count has an entry in the table, so the list is
    // written out here and not made a template parameter.
    out.Unsigned(GetFieldCount(Sfx(AINativeArguments(count, arguments)), kAttractors));
    return out.Count();
}

int32_t GetAttractorShape(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The shape sits among the field's common values but is offered for attractors alone, the one
    // kind that AddToList gives a shape. Nil means that there is no field at the index.
    if (const GFXParticleField* field = GetFieldAt(Sfx(in), kAttractors, in.Index(1)))
        out.Unsigned(field->GetValues().attractorShape);
    else
        out.Nil();
    return out.Count();
}

// List and Set must belong together. The setters for attractors, vortices and turbulences share
// one type, so a mismatched pair compiles and would address one list with the setter of another.
template <FieldList List, FieldSetter Set>
int32_t SetFieldNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The write goes through a setter of ObjectSfxAttributes and not into the field itself,
    // whereas GetFieldNumber reads the field's values directly.
    SetFieldValueAt(Sfx(in), List, in.Index(1), Set, in.Number(2));
    return 0;
}

// Value is a pointer to a data member, so one body reads any float in Values. Strength appears in
// the table with all three lists, the other members with one list each.
template <FieldList List, float GFXParticleField::Values::*Value>
int32_t GetFieldNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Nil separates a missing field from one whose value is zero. In the line below, GetValues()
    // is called first and the member is then picked from its result.
    if (const GFXParticleField* field = GetFieldAt(Sfx(in), List, in.Index(1)))
        out.Number(field->GetValues().*Value);
    else
        out.Nil();
    return out.Count();
}

template <FieldList List>
int32_t SetFieldPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Same layout as PlaceEmitter: index 1, position 2 to 4, space 5. The table uses it for
    // attractors and vortices only.
    SetFieldPositionAt(Sfx(in), List, in.Index(1), in.ReadVector3(2), in.ReadSpace(5));
    return 0;
}

int32_t GetAttractorPoint(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Vector3 point;
    // Only attractors have a getter for the position. The space is argument 2 because no vector is
    // passed in, and a failed read gives three defaults in place of the coordinates.
    if (GetAttractorPointPositionAt(Sfx(in), in.Index(1), in.ReadSpace(2), point))
        out.Vector(point);
    else
        out.Defaults("vvv");
    return out.Count();
}

// ---------------------------------------------------------------------------
// Trails

int32_t GetTrails(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Despite the native's name, the script receives the number of trails and not the trails
    // themselves.
    out.Unsigned(GetTrailCount(Sfx(AINativeArguments(count, arguments))));
    return out.Count();
}

// Anchor is 0 or 1 in the table, one entry for each; the script never passes it.
template <uint32_t Anchor>
int32_t SetAnchor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Argument 1 is the trail index. Anchor comes from the template, so it takes no argument and
    // the vector still starts at 2: (object, 4, 0, 1, 0, space) puts this anchor of trail 4 at (0,
    // 1, 0).
    SetTrailAnchorAt(Sfx(in), in.Index(1), Anchor, in.ReadVector3(2), in.ReadSpace(5));
    return 0;
}

template <TrailAction Action>
int32_t ForTrail(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The member call needs a trail, so a missing one is skipped silently, as in ForEmitter.
    if (GFXPolygonTrailInstance* trail = GetTrailAt(Sfx(in), in.Index(1)))
        (trail->*Action)();
    return 0;
}

template <TrailAction Action>
int32_t ForEveryTrail(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Only the object is read; ForAllTrails applies the action to its trails.
    ForAllTrails(Sfx(AINativeArguments(count, arguments)), Action);
    return 0;
}

// These aliases serve the table below: they keep its member pointers short enough to read. They
// stand after the natives because none of those uses them.
typedef GFXParticleSystemInstance Instance;
typedef GFXPolygonTrailInstance Trail;
typedef ObjectSfxAttributes Attributes;
// The members named through this alias are the floats that GetFieldNumber can read.
typedef GFXParticleField::Values Values;

// The table is where the templates are instantiated, so a mistake in a list, setter or member
// shows up here and not in the bodies. When adding a field value, give its setter and getter
// entries the same list, and match the setter to that list. All natives share one signature, so
// the compiler accepts a native under the wrong slot.
const AINativeEntry kEntries[] = {
    {kSlot_sfx_getParticleEmitterCount, &GetEmitterCount},
    {kSlot_sfx_startParticleEmitterAt, &ForEmitter<&Instance::Start>},
    {kSlot_sfx_startAllParticleEmitters, &ForEveryEmitter<&Instance::Start>},
    {kSlot_sfx_stopParticleEmitterAt, &ForEmitter<&Instance::Stop>},
    {kSlot_sfx_stopAllParticleEmitters, &ForEveryEmitter<&Instance::Stop>},
    {kSlot_sfx_pauseParticleEmitterAt, &ForEmitter<&Instance::Pause>},
    {kSlot_sfx_pauseAllParticleEmitters, &ForEveryEmitter<&Instance::Pause>},
    {kSlot_sfx_setParticleEmitterTranslationAt, &PlaceEmitter<SetEmitterTranslationAt>},
    {kSlot_sfx_setParticleEmitterRotationAt, &PlaceEmitter<SetEmitterRotationAt>},
    {kSlot_sfx_setParticleEmitterUniformScaleAt, &SetEmitterFactor<kUniformScale>},
    {kSlot_sfx_setParticleEmitterGenerationRateAt, &SetEmitterFactor<kGenerationRate>},
    {kSlot_sfx_setParticleEmitterLifeTimeFactorAt, &SetEmitterFactor<kLifeTimeFactor>},
    {kSlot_sfx_setParticleEmitterInitialSpeedFactorAt, &SetEmitterFactor<kInitialSpeedFactor>},
    {kSlot_sfx_getParticleEmitterUniformScaleAt, &GetEmitterFactor<kUniformScale>},
    {kSlot_sfx_getParticleEmitterGenerationRateAt, &GetEmitterFactor<kGenerationRate>},
    {kSlot_sfx_getParticleEmitterLifeTimeFactorAt, &GetEmitterFactor<kLifeTimeFactor>},
    {kSlot_sfx_getParticleEmitterInitialSpeedFactorAt, &GetEmitterFactor<kInitialSpeedFactor>},
    {kSlot_sfx_getParticleEmitterAliveParticleCountAt, &GetAliveCount},
    {kSlot_sfx_getTrailCount, &GetTrails},
    {kSlot_sfx_setTrailAnchor0At, &SetAnchor<0>},
    {kSlot_sfx_setTrailAnchor1At, &SetAnchor<1>},
    {kSlot_sfx_startTrailAt, &ForTrail<&Trail::Start>},
    {kSlot_sfx_pauseTrailAt, &ForTrail<&Trail::Pause>},
    {kSlot_sfx_stopTrailAt, &ForTrail<&Trail::Stop>},
    {kSlot_sfx_startAllTrails, &ForEveryTrail<&Trail::Start>},
    {kSlot_sfx_pauseAllTrails, &ForEveryTrail<&Trail::Pause>},
    {kSlot_sfx_stopAllTrails, &ForEveryTrail<&Trail::Stop>},
    {kSlot_sfx_getParticleEmitterAliveParticlePositionAt, &GetAlivePosition},
    {kSlot_sfx_getParticleEmitterAliveParticleSizeAt, &GetAliveSize},
    {kSlot_sfx_setParticleEmitterKillBoxAt, &SetKillBox},
    {kSlot_sfx_getParticleEmitterKillBoxAt, &GetKillBox},
    {kSlot_sfx_setParticleEmitterUseKillBoxAt, &SetEmitterOption<Instance::kOptionKillBox>},
    {kSlot_sfx_getParticleEmitterUseKillBoxAt, &GetEmitterOption<Instance::kOptionKillBox>},
    {kSlot_sfx_setParticleEmitterUseCustomForce, &SetEmitterOption<Instance::kOptionCustomForce>},
    {kSlot_sfx_getParticleEmitterUseCustomForce, &GetEmitterOption<Instance::kOptionCustomForce>},
    {kSlot_sfx_setParticleEmitterCustomForce, &PlaceEmitter<SetEmitterCustomForceAt>},
    {kSlot_sfx_getParticleEmitterCustomForce, &GetForce},
    {kSlot_sfx_addParticleAttractorField, &AddToList<kAttractors>},
    {kSlot_sfx_removeParticleAttractorField, &RemoveFromList<kAttractors>},
    {kSlot_sfx_removeAllParticleAttractorFields, &ClearList<kAttractors>},
    {kSlot_sfx_getParticleAttractorFieldCount, &GetAttractorCount},
    {kSlot_sfx_getParticleAttractorFieldShapeType, &GetAttractorShape},
    {kSlot_sfx_setParticleAttractorFieldStrength,
     &SetFieldNumber<kAttractors, &Attributes::SetParticleAttractorFieldStrength>},
    {kSlot_sfx_getParticleAttractorFieldStrength, &GetFieldNumber<kAttractors, &Values::strength>},
    {kSlot_sfx_setParticleAttractorFieldPointPosition, &SetFieldPosition<kAttractors>},
    {kSlot_sfx_getParticleAttractorFieldPointPosition, &GetAttractorPoint},
    {kSlot_sfx_setParticleEmitterOpacityAt, &SetEmitterFactor<kOpacity>},
    {kSlot_sfx_getParticleEmitterOpacityAt, &GetEmitterFactor<kOpacity>},
    {kSlot_sfx_getParticleEmitterNameAt, &GetEmitterName},
    {kSlot_sfx_setParticleEmitterInitialCountFactorAt, &SetEmitterFactor<kInitialCountFactor>},
    {kSlot_sfx_setParticleEmitterMaxCountLimitAt, &SetMaxCount},
    {kSlot_sfx_getParticleEmitterInitialCountFactorAt, &GetEmitterFactor<kInitialCountFactor>},
    {kSlot_sfx_getParticleEmitterMaxCountLimitAt, &GetMaxCount},
    {kSlot_sfx_addParticleVortexField, &AddToList<kVortices>},
    {kSlot_sfx_removeParticleVortexField, &RemoveFromList<kVortices>},
    {kSlot_sfx_removeAllParticleVortexFields, &ClearList<kVortices>},
    {kSlot_sfx_setParticleVortexFieldStrength, &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldStrength>},
    {kSlot_sfx_getParticleVortexFieldStrength, &GetFieldNumber<kVortices, &Values::strength>},
    {kSlot_sfx_setParticleVortexFieldOrbitalSpeed,
     &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldOrbitalSpeed>},
    {kSlot_sfx_getParticleVortexFieldOrbitalSpeed, &GetFieldNumber<kVortices, &Values::orbitalSpeed>},
    {kSlot_sfx_setParticleVortexFieldOrbitalSpeedDamping,
     &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldOrbitalSpeedDamping>},
    {kSlot_sfx_getParticleVortexFieldOrbitalSpeedDamping, &GetFieldNumber<kVortices, &Values::orbitalDamping>},
    {kSlot_sfx_setParticleVortexFieldRadialPull,
     &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldRadialPull>},
    {kSlot_sfx_getParticleVortexFieldRadialPull, &GetFieldNumber<kVortices, &Values::radialPull>},
    {kSlot_sfx_setParticleVortexFieldRadialPullDamping,
     &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldRadialPullDamping>},
    {kSlot_sfx_getParticleVortexFieldRadialPullDamping, &GetFieldNumber<kVortices, &Values::radialDamping>},
    {kSlot_sfx_setParticleVortexFieldAxialDrop,
     &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldAxialDrop>},
    {kSlot_sfx_getParticleVortexFieldAxialDrop, &GetFieldNumber<kVortices, &Values::axialDrop>},
    {kSlot_sfx_setParticleVortexFieldAxialDropDamping,
     &SetFieldNumber<kVortices, &Attributes::SetParticleVortexFieldAxialDropDamping>},
    {kSlot_sfx_getParticleVortexFieldAxialDropDamping, &GetFieldNumber<kVortices, &Values::axialDamping>},
    {kSlot_sfx_setParticleVortexFieldPosition, &SetFieldPosition<kVortices>},
    {kSlot_sfx_addParticleTurbulenceField, &AddToList<kTurbulences>},
    {kSlot_sfx_removeParticleTurbulenceField, &RemoveFromList<kTurbulences>},
    {kSlot_sfx_removeAllParticleTurbulenceFields, &ClearList<kTurbulences>},
    {kSlot_sfx_setParticleTurbulenceFieldStrength,
     &SetFieldNumber<kTurbulences, &Attributes::SetParticleTurbulenceFieldStrength>},
    {kSlot_sfx_getParticleTurbulenceFieldStrength, &GetFieldNumber<kTurbulences, &Values::strength>},
    {kSlot_sfx_setParticleTurbulenceFieldFrequency,
     &SetFieldNumber<kTurbulences, &Attributes::SetParticleTurbulenceFieldFrequency>},
    {kSlot_sfx_getParticleTurbulenceFieldFrequency, &GetFieldNumber<kTurbulences, &Values::frequency>},
};

} // namespace SfxNatives

// Every package has a kEntries, so the namespace qualifier is what picks the right table. The
// array is static and outlives the returned list.
AINativeEntryList GetNativesSfx() { return MakeNativeEntryList(SfxNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
