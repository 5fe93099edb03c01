#include "AIScriptAPI_Scene.h"

#include "AIScriptAPI_SceneBindings.h"

namespace Orrery {
namespace EngineCore {

namespace ScenePackage {

// Placeholders until these bindings are built: each pushes nothing.
int GetName(lua_State*) { return 0; }
int GetUserCount(lua_State*) { return 0; }
int GetUserAt(lua_State*) { return 0; }
int SendEventToAllUsers(lua_State*) { return 0; }
int SendEventToAllObjects(lua_State*) { return 0; }
int GetTaggedObjectCount(lua_State*) { return 0; }
int GetTaggedObjectAt(lua_State*) { return 0; }
int GetTaggedObjectTagAt(lua_State*) { return 0; }
int GetTaggedObject(lua_State*) { return 0; }
int GetObjectTag(lua_State*) { return 0; }
int SetObjectTag(lua_State*) { return 0; }
int CreateRuntimeObject(lua_State*) { return 0; }
int DestroyRuntimeObject(lua_State*) { return 0; }
int CombineRuntimeObjectsGroup(lua_State*) { return 0; }
int GetObjectCount(lua_State*) { return 0; }
int GetObjectAt(lua_State*) { return 0; }
int SetDynamicsTimeStep(lua_State*) { return 0; }
int GetDynamicsTimeStep(lua_State*) { return 0; }
int SetDynamicsIterationsPerStep(lua_State*) { return 0; }
int GetDynamicsIterationsPerStep(lua_State*) { return 0; }
int SetDynamicsGravity(lua_State*) { return 0; }
int GetDynamicsGravity(lua_State*) { return 0; }
int SetDynamicsFrameTimeFactor(lua_State*) { return 0; }
int GetDynamicsFrameTimeFactor(lua_State*) { return 0; }
int SetAnimationsFrameTimeFactor(lua_State*) { return 0; }
int GetAnimationsFrameTimeFactor(lua_State*) { return 0; }
int SetParticlesFrameTimeFactor(lua_State*) { return 0; }
int GetParticlesFrameTimeFactor(lua_State*) { return 0; }
int SetTrailsFrameTimeFactor(lua_State*) { return 0; }
int GetTrailsFrameTimeFactor(lua_State*) { return 0; }
int SetPaused(lua_State*) { return 0; }
int IsPaused(lua_State*) { return 0; }
int SetSoundReverbPreset(lua_State*) { return 0; }
int SetSoundReverbLevel(lua_State*) { return 0; }
int CreateActivationZone(lua_State*) { return 0; }
int SetActivationZoneExtents(lua_State*) { return 0; }
int EnableActivationZone(lua_State*) { return 0; }
int IsActivationZoneEnabled(lua_State*) { return 0; }
int DestroyActivationZone(lua_State*) { return 0; }
int DestroyAllActivationZones(lua_State*) { return 0; }
int GetActivationZoneCount(lua_State*) { return 0; }
int GetActivationZoneNameAt(lua_State*) { return 0; }
int Sectorize(lua_State*) { return 0; }

} // namespace ScenePackage

#include "Generated/AIScriptAPI_SceneTable.inc"

} // namespace EngineCore
} // namespace Orrery
