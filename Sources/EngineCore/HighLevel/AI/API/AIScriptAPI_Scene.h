// The script package "scene". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/scene.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Scene : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Scene& GetInstance();

    const char* GetName() const override { return "scene"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Scene() = default;
};

class GamePlayer;
class MessageManager;
class Object;
class Scene;

// The package's routines that the Lua bindings and the natives share; the
// callers read the arguments. A null scene (a bad handle) gives the
// function's default or does nothing.
namespace SceneAPI {

// What the frame time factors and the distance thresholds read without a scene.
const float kNoSceneFrameTimeFactor = 1.0f;
const float kNoSceneDistance = 9999.0f;

// The entry at index of the scene's user table, as the current game holds
// it; null past the count or for an id the game no longer has.
GamePlayer* GetUserAt(Scene* scene, uint32_t index);
// Null (or "") past the count.
Object* GetObjectAt(Scene* scene, uint32_t index);
Object* GetTaggedObjectAt(Scene* scene, uint32_t index);
String GetTaggedObjectTagAt(Scene* scene, uint32_t index);
// Null for no tag and for an object of another scene.
const String* GetObjectTag(Scene* scene, Object* object);
// An empty tag removes the object's tag (true); false for an object of
// another scene or a tag another object holds.
bool SetObjectTag(Scene* scene, Object* object, const String& tag);

// A new runtime object of the model (its full resource name), or an empty
// visible one for "", filed in the scene; null when the model or the object
// cannot be made.
Object* CreateRuntimeObject(Scene* scene, const String& fullModelName);
// Runtime objects only: untagged, out of their parent's group, then queued
// for destruction with their group's children.
void DestroyRuntimeObject(Scene* scene, Object* object);
// A new runtime object holding the merged shapes of the group's children;
// nothing is left behind on failure.
Object* CombineRuntimeObjectsGroup(Scene* scene, Object* group);

// Builds the event message (name and arguments) again for each send; null
// when it cannot be built.
typedef std::function<MessageManager*()> EventBuilder;
// One scene event, then one user event per user of the game in the scene.
void SendEventToAllUsers(Scene* scene, const char* model, const EventBuilder& build);
// One object event per AI instance of the scene's AI objects whose model has
// exactly that name, or, for "*", a handler of the event.
void SendEventToAllObjects(Scene* scene, const char* model, size_t modelLength, const char* event,
                           size_t eventLength, const EventBuilder& build);

} // namespace SceneAPI

} // namespace EngineCore
} // namespace Orrery
