// The natives of the script package "scene": thin readers around the same
// engine routines as the Lua bindings.
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace SceneNatives {

// The event senders' texts are warnings without a prefix, and a handle of
// another kind adds no argument.
const AIScriptAPIValues::QueuedRules kEventRules = {"", false, true};

// Argument 0 is the scene for every native in this package. The result may be null; natives that
// call Scene directly test it, and those that go through SceneAPI pass it on as it is.
Scene* SceneOf(const AINativeArguments& in) { return in.HandleAs<Scene>(0, AIScriptHost::kHandleScene); }

// Folds two failures into one null: no scene, or a scene without a dynamics manager. The dynamics
// natives below then need a single test.
SceneDynamicsManager* DynamicsOf(const AINativeArguments& in)
{
    Scene* scene = SceneOf(in);
    return scene ? scene->GetDynamicsManager() : nullptr;
}

// ---------------------------------------------------------------------------
// Users, objects and tags

int32_t GetName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // Without a scene the script gets an empty text, not nil, so it can use the result as a string
    // without checking first.
    out.Text(scene ? scene->GetName() : String());
    return out.Count();
}

int32_t GetUserCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // A missing scene counts as 0, so a script loop over the users simply does not run.
    out.Unsigned(scene ? scene->GetUserCount() : 0);
    return out.Count();
}

int32_t GetUserAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Neither the scene nor the index is checked here; SceneAPI::GetUserAt receives both as read
    // and answers for a missing scene or an index past the end.
    out.Handle(AIScriptHost::kHandleUser, SceneAPI::GetUserAt(SceneOf(in), in.Index(1)));
    return out.Count();
}

int32_t SendEventToAllUsers(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The message is built by a callback, so SceneAPI decides whether and when to make it. The
    // lambda holds in by reference, which ties it to this call: it must not be stored and run
    // after the native returns.
    SceneAPI::SendEventToAllUsers(SceneOf(in), in.Text(1),
                                  [&in] { return AINativeValues::BeginEventMessage(in, 2, kEventRules); });
    return 0;
}

int32_t SendEventToAllObjects(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    const char* model = in.Text(1);
    const char* event = in.Text(2);
    // The lengths are in bytes without the terminator, so "Crate" gives 5. strlen needs a non-null
    // pointer, so this relies on in.Text returning a terminated string even for an argument that
    // is not text.
    SceneAPI::SendEventToAllObjects(SceneOf(in), model, std::strlen(model), event, std::strlen(event),
                                    [&in] { return AINativeValues::BeginEventMessage(in, 2, kEventRules); });
    return 0;
}

int32_t GetTaggedObjectCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // The count bounds the indices for GetTaggedObjectAt and GetTaggedObjectTagAt, which use the
    // same tagged list from 0 upwards.
    out.Unsigned(scene ? scene->GetTaggedObjectCount() : 0);
    return out.Count();
}

int32_t GetTaggedObjectAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Object and tag are fetched by two separate natives with the same index. A script that
    // changes tags between the two calls may get a pair that does not belong together.
    out.Handle(AIScriptHost::kHandleObject, SceneAPI::GetTaggedObjectAt(SceneOf(in), in.Index(1)));
    return out.Count();
}

int32_t GetTaggedObjectTagAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Unlike GetActivationZoneNameAt, no range test is made here; SceneAPI supplies the text for
    // an index that is out of range.
    out.Text(SceneAPI::GetTaggedObjectTagAt(SceneOf(in), in.Index(1)));
    return out.Count();
}

int32_t GetTaggedObject(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Scene* scene = SceneOf(in);
    // Looks up by tag instead of by index. A missing scene and an unknown tag both end in the same
    // Handle call with a null object, so the script cannot tell them apart.
    out.Handle(AIScriptHost::kHandleObject, scene ? scene->GetTaggedObject(in.ReadString(1)) : nullptr);
    return out.Count();
}

int32_t GetObjectTag(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // A null pointer means that no tag was found. It is turned into an empty text below, so an
    // untagged object and a missing scene look the same to the script.
    const String* tag = SceneAPI::GetObjectTag(SceneOf(in), in.ReadObject(1));
    out.Text(tag ? *tag : String());
    return out.Count();
}

int32_t SetObjectTag(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Reports success as a boolean. This one function is entered in the table under two slots,
    // setRuntimeObjectTag and setObjectTag, so a change here alters both script calls.
    out.Boolean(SceneAPI::SetObjectTag(SceneOf(in), in.ReadObject(1), in.ReadString(2)));
    return out.Count();
}

int32_t GetObjectCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // Counts the scene's objects, not just the tagged ones; GetTaggedObjectCount gives the smaller
    // set.
    out.Unsigned(scene ? scene->GetObjectCount() : 0);
    return out.Count();
}

int32_t GetObjectAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Takes an index into the scene's object list. Creating or destroying objects while looping
    // may shift what an index refers to, so a script should not keep indices across such calls.
    out.Handle(AIScriptHost::kHandleObject, SceneAPI::GetObjectAt(SceneOf(in), in.Index(1)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Runtime objects

int32_t CreateRuntimeObject(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // An empty name stays empty: ResourceName is called only when the text has a first character.
    // SceneAPI can therefore still recognise a request without a model.
    const String model = in.Text(1)[0] != '\0' ? in.ResourceName(1) : String();
    // The handle is written from whatever SceneAPI returns, so a failed creation reaches
    // out.Handle as a null object.
    out.Handle(AIScriptHost::kHandleObject, SceneAPI::CreateRuntimeObject(SceneOf(in), model));
    return out.Count();
}

int32_t DestroyRuntimeObject(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Scene and object are both passed on untested, and there is no result, so the script does not
    // learn whether something was destroyed.
    SceneAPI::DestroyRuntimeObject(SceneOf(in), in.ReadObject(1));
    return 0;
}

int32_t CombineRuntimeObjectsGroup(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Argument 1 is the group object. The script gets a handle to the object SceneAPI returns,
    // which need not be the one passed in.
    out.Handle(AIScriptHost::kHandleObject, SceneAPI::CombineRuntimeObjectsGroup(SceneOf(in), in.ReadObject(1)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Pause, dynamics, time factors and render thresholds

int32_t SetPaused(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Without a scene the request is dropped silently, as in the other setters that return no
    // result.
    if (Scene* scene = SceneOf(in))
        scene->SetPaused(in.Boolean(1));
    return 0;
}

int32_t IsPaused(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // False stands both for a running scene and for no scene at all.
    out.Boolean(scene && scene->IsPaused());
    return out.Count();
}

int32_t SetDynamicsTimeStep(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The number is passed on without a range check here. Nothing is stored when the dynamics
    // manager is missing, so a later read gives the default and not this value.
    if (SceneDynamicsManager* dynamics = DynamicsOf(in))
        dynamics->SetTimeStep(in.Number(1));
    return 0;
}

int32_t GetDynamicsTimeStep(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    SceneDynamicsManager* dynamics = DynamicsOf(AINativeArguments(count, arguments));
    // Falls back to the manager's own default constant, so the script gets a usable step even when
    // there is no scene or no dynamics.
    out.Number(dynamics ? dynamics->GetTimeStep() : SceneDynamicsManager::kDefaultTimeStep);
    return out.Count();
}

int32_t SetDynamicsIterationsPerStep(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (SceneDynamicsManager* dynamics = DynamicsOf(in))
        dynamics->SetIterationsPerStep(in.Index(1));
    return 0;
}

int32_t GetDynamicsIterationsPerStep(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    SceneDynamicsManager* dynamics = DynamicsOf(AINativeArguments(count, arguments));
    // Uses the same fallback scheme as the time step: the class constant stands in when there is
    // no manager to ask.
    out.Unsigned(dynamics ? dynamics->GetIterationsPerStep() : SceneDynamicsManager::kDefaultIterationsPerStep);
    return out.Count();
}

int32_t SetDynamicsGravity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (SceneDynamicsManager* dynamics = DynamicsOf(in))
        dynamics->SetGravity(in.ReadVector3(1));
    return 0;
}

int32_t GetDynamicsGravity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    SceneDynamicsManager* dynamics = DynamicsOf(AINativeArguments(count, arguments));
    // The fallback is a zero vector, unlike the time step and iterations, which fall back to class
    // constants. Zero can thus mean either no gravity or no dynamics.
    out.Vector(dynamics ? dynamics->GetGravity() : Vector3(0.0f, 0.0f, 0.0f));
    return out.Count();
}

// The stored render settings: written unchanged, read back or, without a
// scene, their default.
struct RenderFloat
{
    // A pointer to a member, so it names a field without naming a scene. That lets one setter and
    // one getter template serve all the settings.
    float SceneRenderSettings::*field;
    // Used just by GetRenderFloat when there is no scene. It does not initialise the field in a
    // real scene, so changing it does not alter how scenes start.
    float byDefault;
};

// The values are row numbers into kRenderFloats, so both lists must keep the same order. For
// example, kDynamicShadowsFadeDistance is 5, and row 5, counted from 0, holds
// dynamicShadowsFadeDistance. An entry added to one list alone would make the later natives use
// the wrong field, and the compiler would not object.
enum RenderFloatIndex
{
    kPerPixelLightingMinScreenSize,
    kNormalMappingMinScreenSize,
    kNormalMappingFadeScreenSize,
    kSpecularLightingMinScreenSize,
    kSpecularLightingFadeScreenSize,
    kDynamicShadowsFadeDistance,
    kDynamicShadowsMaxDistance,
    kPotentiallyOccludedObjectMaxSize,
    kDynamicsFrameTimeFactor,
    kAnimationsFrameTimeFactor,
    kParticlesFrameTimeFactor,
    kTrailsFrameTimeFactor,
};

// Rows follow RenderFloatIndex. The five screen sizes fall back to 0, the two shadow distances and
// the occluded object size to kNoSceneDistance, and the four time factors to
// kNoSceneFrameTimeFactor.
const RenderFloat kRenderFloats[] = {
    {&SceneRenderSettings::perPixelLightingMinScreenSize, 0.0f},
    {&SceneRenderSettings::normalMappingMinScreenSize, 0.0f},
    {&SceneRenderSettings::normalMappingFadeScreenSize, 0.0f},
    {&SceneRenderSettings::specularLightingMinScreenSize, 0.0f},
    {&SceneRenderSettings::specularLightingFadeScreenSize, 0.0f},
    {&SceneRenderSettings::dynamicShadowsFadeDistance, SceneAPI::kNoSceneDistance},
    {&SceneRenderSettings::dynamicShadowsMaxDistance, SceneAPI::kNoSceneDistance},
    {&SceneRenderSettings::potentiallyOccludedObjectMaxSize, SceneAPI::kNoSceneDistance},
    {&SceneRenderSettings::dynamicsFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor},
    {&SceneRenderSettings::animationsFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor},
    {&SceneRenderSettings::particlesFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor},
    {&SceneRenderSettings::trailsFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor},
};

// The index is a template argument because a table entry is a plain function pointer with no room
// for extra data; each setting thus gets its own instantiation.
template <RenderFloatIndex Index>
int32_t SetRenderFloat(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The member access below binds [] and . before .*, so it reads the field pointer from the
    // table first and then applies it to the settings. GetRenderSettings has to return a reference
    // for the write to reach the scene.
    if (Scene* scene = SceneOf(in))
        scene->GetRenderSettings().*kRenderFloats[Index].field = in.Number(1);
    return 0;
}

// The counterpart of SetRenderFloat: the same Index must be used for both in kEntries, or a script
// would read back a different setting from the one it wrote.
template <RenderFloatIndex Index>
int32_t GetRenderFloat(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const Scene* scene = SceneOf(AINativeArguments(count, arguments));
    out.Number(scene ? scene->GetRenderSettings().*kRenderFloats[Index].field : kRenderFloats[Index].byDefault);
    return out.Count();
}

// ---------------------------------------------------------------------------
// Activation zones and sectors

int32_t CreateActivationZone(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Scene* scene = SceneOf(in);
    // Seven arguments follow from the vectors' width: scene in 0, name in 1, one vector in 2 to 4
    // and the other in 5 to 7 bring the list to eight values. False covers both a missing scene
    // and a refused creation.
    out.Boolean(scene && scene->CreateActivationZone(in.ReadString(1), in.ReadVector3(2), in.ReadVector3(5)));
    return out.Count();
}

int32_t SetActivationZoneExtents(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Uses the same argument layout as CreateActivationZone, so the two vectors must stay at 2 and
    // 5. With no result, the script does not hear about an unknown zone name.
    if (Scene* scene = SceneOf(in))
        scene->SetActivationZoneExtents(in.ReadString(1), in.ReadVector3(2), in.ReadVector3(5));
    return 0;
}

int32_t EnableActivationZone(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (Scene* scene = SceneOf(in))
        scene->EnableActivationZone(in.ReadString(1), in.Boolean(2));
    return 0;
}

int32_t IsActivationZoneEnabled(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Scene* scene = SceneOf(in);
    // False can mean a disabled zone or no scene.
    out.Boolean(scene && scene->IsActivationZoneEnabled(in.ReadString(1)));
    return out.Count();
}

int32_t DestroyActivationZone(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The zone is identified by its name, the same text that was given to CreateActivationZone.
    if (Scene* scene = SceneOf(in))
        scene->DestroyActivationZone(in.ReadString(1));
    return 0;
}

int32_t DestroyAllActivationZones(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Needs no argument besides the scene, so the reader is a temporary and is gone once the scene
    // pointer has been fetched.
    if (Scene* scene = SceneOf(AINativeArguments(count, arguments)))
        scene->DestroyAllActivationZones();
    return 0;
}

int32_t GetActivationZoneCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // The same count is the upper bound that GetActivationZoneNameAt checks against.
    out.Unsigned(scene ? scene->GetActivationZoneCount() : 0);
    return out.Count();
}

int32_t GetActivationZoneNameAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Scene* scene = SceneOf(in);
    const uint32_t index = in.Index(1);
    // The index is unsigned, so the upper bound is the only test needed. With 3 zones, 0 to 2 give
    // a name and 3 gives nil. The scene is tested first, because the count is read through it.
    if (scene && index < scene->GetActivationZoneCount())
        out.Text(scene->GetActivationZoneNameAt(index));
    else
        out.Nil();
    return out.Count();
}

int32_t Sectorize(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    Scene* scene = SceneOf(AINativeArguments(count, arguments));
    // The conditional guards the scene and the if guards the manager, so a scene that has no
    // sector manager is left alone instead of crashing.
    if (SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr)
        sectors->Sectorize();
    return 0;
}

// Each row binds a script slot to one function. The setter and getter of a render setting are two
// rows that must name the same RenderFloatIndex. SetObjectTag appears twice on purpose of sharing:
// both tag slots run the same code.
const AINativeEntry kEntries[] = {
    {kSlot_scene_getName, &GetName},
    {kSlot_scene_getUserCount, &GetUserCount},
    {kSlot_scene_getUserAt, &GetUserAt},
    {kSlot_scene_sendEventToAllUsers, &SendEventToAllUsers},
    {kSlot_scene_sendEventToAllObjects, &SendEventToAllObjects},
    {kSlot_scene_getTaggedObjectCount, &GetTaggedObjectCount},
    {kSlot_scene_getTaggedObjectAt, &GetTaggedObjectAt},
    {kSlot_scene_getTaggedObjectTagAt, &GetTaggedObjectTagAt},
    {kSlot_scene_getTaggedObject, &GetTaggedObject},
    {kSlot_scene_getObjectTag, &GetObjectTag},
    {kSlot_scene_setRuntimeObjectTag, &SetObjectTag},
    {kSlot_scene_createRuntimeObject, &CreateRuntimeObject},
    {kSlot_scene_destroyRuntimeObject, &DestroyRuntimeObject},
    {kSlot_scene_combineRuntimeObjectsGroup, &CombineRuntimeObjectsGroup},
    {kSlot_scene_getObjectCount, &GetObjectCount},
    {kSlot_scene_getObjectAt, &GetObjectAt},
    {kSlot_scene_setObjectTag, &SetObjectTag},
    {kSlot_scene_setDynamicsTimeStep, &SetDynamicsTimeStep},
    {kSlot_scene_getDynamicsTimeStep, &GetDynamicsTimeStep},
    {kSlot_scene_setDynamicsIterationsPerStep, &SetDynamicsIterationsPerStep},
    {kSlot_scene_getDynamicsIterationsPerStep, &GetDynamicsIterationsPerStep},
    {kSlot_scene_setPaused, &SetPaused},
    {kSlot_scene_setPerPixelLightingMinScreenSize, &SetRenderFloat<kPerPixelLightingMinScreenSize>},
    {kSlot_scene_getPerPixelLightingMinScreenSize, &GetRenderFloat<kPerPixelLightingMinScreenSize>},
    {kSlot_scene_setNormalMappingMinScreenSize, &SetRenderFloat<kNormalMappingMinScreenSize>},
    {kSlot_scene_getNormalMappingMinScreenSize, &GetRenderFloat<kNormalMappingMinScreenSize>},
    {kSlot_scene_setNormalMappingFadeScreenSize, &SetRenderFloat<kNormalMappingFadeScreenSize>},
    {kSlot_scene_getNormalMappingFadeScreenSize, &GetRenderFloat<kNormalMappingFadeScreenSize>},
    {kSlot_scene_setSpecularLightingMinScreenSize, &SetRenderFloat<kSpecularLightingMinScreenSize>},
    {kSlot_scene_getSpecularLightingMinScreenSize, &GetRenderFloat<kSpecularLightingMinScreenSize>},
    {kSlot_scene_setSpecularLightingFadeScreenSize, &SetRenderFloat<kSpecularLightingFadeScreenSize>},
    {kSlot_scene_getSpecularLightingFadeScreenSize, &GetRenderFloat<kSpecularLightingFadeScreenSize>},
    {kSlot_scene_setDynamicShadowsFadeDistance, &SetRenderFloat<kDynamicShadowsFadeDistance>},
    {kSlot_scene_getDynamicShadowsFadeDistance, &GetRenderFloat<kDynamicShadowsFadeDistance>},
    {kSlot_scene_setDynamicShadowsMaxDistance, &SetRenderFloat<kDynamicShadowsMaxDistance>},
    {kSlot_scene_getDynamicShadowsMaxDistance, &GetRenderFloat<kDynamicShadowsMaxDistance>},
    {kSlot_scene_setDynamicsGravity, &SetDynamicsGravity},
    {kSlot_scene_getDynamicsGravity, &GetDynamicsGravity},
    {kSlot_scene_setPotentiallyOccludedObjectMaxSize, &SetRenderFloat<kPotentiallyOccludedObjectMaxSize>},
    {kSlot_scene_getPotentiallyOccludedObjectMaxSize, &GetRenderFloat<kPotentiallyOccludedObjectMaxSize>},
    {kSlot_scene_isPaused, &IsPaused},
    {kSlot_scene_sectorize, &Sectorize},
    {kSlot_scene_setDynamicsFrameTimeFactor, &SetRenderFloat<kDynamicsFrameTimeFactor>},
    {kSlot_scene_getDynamicsFrameTimeFactor, &GetRenderFloat<kDynamicsFrameTimeFactor>},
    {kSlot_scene_setAnimationsFrameTimeFactor, &SetRenderFloat<kAnimationsFrameTimeFactor>},
    {kSlot_scene_getAnimationsFrameTimeFactor, &GetRenderFloat<kAnimationsFrameTimeFactor>},
    {kSlot_scene_setParticlesFrameTimeFactor, &SetRenderFloat<kParticlesFrameTimeFactor>},
    {kSlot_scene_getParticlesFrameTimeFactor, &GetRenderFloat<kParticlesFrameTimeFactor>},
    {kSlot_scene_setTrailsFrameTimeFactor, &SetRenderFloat<kTrailsFrameTimeFactor>},
    {kSlot_scene_getTrailsFrameTimeFactor, &GetRenderFloat<kTrailsFrameTimeFactor>},
    {kSlot_scene_createActivationZone, &CreateActivationZone},
    {kSlot_scene_setActivationZoneExtents, &SetActivationZoneExtents},
    {kSlot_scene_enableActivationZone, &EnableActivationZone},
    {kSlot_scene_isActivationZoneEnabled, &IsActivationZoneEnabled},
    {kSlot_scene_destroyActivationZone, &DestroyActivationZone},
    {kSlot_scene_destroyAllActivationZones, &DestroyAllActivationZones},
    {kSlot_scene_getActivationZoneCount, &GetActivationZoneCount},
    {kSlot_scene_getActivationZoneNameAt, &GetActivationZoneNameAt},
};

} // namespace SceneNatives

// Makes the scene table available outside SceneNatives; the functions themselves are reached
// through the pointers in that list.
AINativeEntryList GetNativesScene() { return MakeNativeEntryList(SceneNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
