#include "AIScriptAPI_Scene.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"
#include "AIScriptAPI_SceneBindings.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <lua.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// The helpers of this file's bindings. A namespace of their own: the
// package's other source shares ScenePackage and may sit in the same unity
// batch.
namespace SceneUsersAndZones {

// The event senders' texts are warnings, and a handle that is no object
// handle adds no argument.
const AIScriptAPIValues::QueuedRules kSceneEventRules = {"", false, true};

Game* CurrentSceneGame() { return Kernel::GetInstance()->GetCurrentGame(); }

SceneDynamicsManager* SceneDynamicsOfArgument(lua_State* state)
{
    Scene* scene = ScenePackage::SceneOfArgument(state);
    return scene ? scene->GetDynamicsManager() : nullptr;
}

SceneMusicManager* SceneMusicOfArgument(lua_State* state)
{
    Scene* scene = ScenePackage::SceneOfArgument(state);
    return scene ? scene->GetMusicManager() : nullptr;
}

// Which AI models sendEventToAllObjects reaches: "*" every model with a
// handler of the event's name, any other text the models of exactly that
// resource name. Models repeat from object to object: the last answer is kept.
class SceneEventModelSelection
{
public:
    SceneEventModelSelection(const char* model, size_t modelLength, const char* event, size_t eventLength)
        : m_model(model), m_modelLength(modelLength), m_event(event), m_eventLength(eventLength),
          m_anyModel(modelLength == 1 && model[0] == '*')
    {
    }
    bool Selects(const AIModel* model)
    {
        if (model != m_lastModel)
        {
            m_lastModel = model;
            m_lastAnswer = model && Decide(*model);
        }
        return m_lastAnswer;
    }

private:
    bool Decide(const AIModel& model) const
    {
        // Engine lengths count the terminator.
        if (m_anyModel)
        {
            uint32_t index = 0;
            return model.SearchHandlerIndex(m_event, static_cast<uint32_t>(m_eventLength + 1), index);
        }
        const String& name = model.GetName();
        return name.GetLength() == m_modelLength + 1 && name.GetBuffer() &&
               std::memcmp(name.GetBuffer(), m_model, m_modelLength) == 0;
    }

    const char* m_model;
    size_t m_modelLength;
    const char* m_event;
    size_t m_eventLength;
    bool m_anyModel;
    const AIModel* m_lastModel = nullptr;
    bool m_lastAnswer = false;
};

// Takes the object out of its parent's group without keeping its global
// placement; a group left without children loses its group attributes.
void DetachRuntimeObjectFromParent(Object* object)
{
    Object* parent = object->GetParent();
    if (!parent)
        return;
    parent->AddRef();
    if (ObjectGroupAttributes* group = parent->GetGroupAttributes())
    {
        group->RemoveChild(object, false);
        if (group->GetChildCount() == 0)
            parent->DestroyAttributes(Object::kTypeGroup, true);
    }
    parent->Release();
}

// Files a new runtime object in the scene; an object the scene refuses is
// destroyed at once (null), so that no object is left in the game but
// outside every scene.
Object* AddRuntimeObject(Game& game, Scene& scene, Object* object)
{
    if (scene.AddObject(object))
        return object;
    game.DestroyRuntimeObject(object->GetID(), false, true);
    return nullptr;
}

} // namespace SceneUsersAndZones

using namespace SceneUsersAndZones;

namespace SceneAPI {

GamePlayer* GetUserAt(Scene* scene, uint32_t index)
{
    Game* game = CurrentSceneGame();
    return scene && game && index < scene->GetUserCount() ? game->FindPlayer(scene->GetUserAt(index)) : nullptr;
}

Object* GetObjectAt(Scene* scene, uint32_t index)
{
    return scene && index < scene->GetObjectCount() ? scene->GetObjectAt(index) : nullptr;
}

Object* GetTaggedObjectAt(Scene* scene, uint32_t index)
{
    return scene && index < scene->GetTaggedObjectCount() ? scene->GetTaggedObjectAt(index) : nullptr;
}

String GetTaggedObjectTagAt(Scene* scene, uint32_t index)
{
    return scene && index < scene->GetTaggedObjectCount() ? scene->GetTaggedObjectTagAt(index) : String();
}

const String* GetObjectTag(Scene* scene, Object* object)
{
    return scene && object && object->GetScene() == scene ? scene->GetObjectTag(object) : nullptr;
}

bool SetObjectTag(Scene* scene, Object* object, const String& tag)
{
    if (!scene || !object || object->GetScene() != scene)
        return false;
    if (!tag.IsEmpty())
        return scene->SetObjectTag(tag, object->GetID());
    // A copy: the stored tag goes with its entry.
    if (const String* held = scene->GetObjectTag(object))
        scene->RemoveObjectTag(String(*held));
    return true;
}

Object* CreateRuntimeObject(Scene* scene, const String& fullModelName)
{
    Game* game = CurrentSceneGame();
    if (!scene || !game)
        return nullptr;
    Object* object = nullptr;
    if (!fullModelName.IsEmpty())
    {
        ObjectModel* model = GetObjectModelByName(fullModelName);
        if (!model)
            return nullptr;
        object = game->CreateRuntimeObject(model, Game::kRuntimeObjectIDFlag);
        model->Release();
    }
    else
    {
        object = game->CreateEmptyRuntimeObject(Game::kRuntimeObjectIDFlag);
        if (object)
            object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    }
    return object ? AddRuntimeObject(*game, *scene, object) : nullptr;
}

void DestroyRuntimeObject(Scene* scene, Object* object)
{
    Game* game = CurrentSceneGame();
    if (!scene || !object || !game || !GameRuntimeObjects::IsRuntimeID(object->GetID()))
        return;
    if (const String* tag = scene->GetObjectTag(object))
        scene->RemoveObjectTag(String(*tag));
    DetachRuntimeObjectFromParent(object);
    game->DestroyRuntimeObject(object->GetID(), true, true);
}

Object* CombineRuntimeObjectsGroup(Scene* scene, Object* group)
{
    Game* game = CurrentSceneGame();
    Object* combined = scene && group && game ? game->CreateEmptyRuntimeObject(Game::kRuntimeObjectIDFlag)
                                              : nullptr;
    if (!combined)
        return nullptr;
    if (group->CombineGroupChildrenShapes(combined, String(), true))
        return AddRuntimeObject(*game, *scene, combined);
    game->DestroyRuntimeObject(combined->GetID(), false, true);
    return nullptr;
}

void SendEventToAllUsers(Scene* scene, const char* model, const EventBuilder& build)
{
    Game* game = CurrentSceneGame();
    MessageManager* messages = scene && game ? build() : nullptr;
    if (!messages)
        return;
    messages->SendAIMessage(scene, model, MessageRecord::kKindSceneEvent);
    Scene::UserTable& users = scene->GetUsers();
    for (uint32_t i = 0; i < game->GetUserCount(); ++i)
    {
        GamePlayer* user = game->GetUserAt(i);
        uint32_t at = 0;
        if (!user || !users.SearchIndex(user->GetID(), at))
            continue;
        if (build())
            messages->SendAIMessage(user, model, MessageRecord::kKindUserEvent);
    }
}

void SendEventToAllObjects(Scene* scene, const char* model, size_t modelLength, const char* event,
                           size_t eventLength, const EventBuilder& build)
{
    Game* game = CurrentSceneGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!scene || !messages)
        return;
    SceneEventModelSelection selection(model, modelLength, event, eventLength);
    const Scene::ObjectTable& objects = scene->GetFastAccessList(Scene::kFastAccessAIController);
    for (uint32_t i = 0; i < objects.GetCount(); ++i)
    {
        Object* object = objects.GetValueAt(i);
        const AIController* controller = object ? object->GetAIController() : nullptr;
        for (uint32_t j = 0; controller && j < controller->GetAIInstanceCount(); ++j)
        {
            const AIInstance* instance = controller->GetAIInstanceAt(j);
            const AIModel* instanceModel = instance ? instance->GetModel() : nullptr;
            if (!selection.Selects(instanceModel))
                continue;
            build();
            messages->SendAIMessage(object, instanceModel->GetName().GetBuffer(), MessageRecord::kKindObjectEvent);
        }
    }
}

} // namespace SceneAPI

namespace ScenePackage {

Scene* SceneOfArgument(lua_State* state)
{
    return static_cast<Scene*>(ResolveHandle(state, 1, AIScriptHost::kHandleScene));
}

// ---------------------------------------------------------------------------
// Users, objects and tags

// scene.getName ( hScene )
int GetName(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushText(state, scene ? scene->GetName() : String());
    return check.Return(1);
}

// scene.getUserCount ( hScene )
int GetUserCount(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushUnsigned(state, scene ? scene->GetUserCount() : 0);
    return check.Return(1);
}

// scene.getUserAt ( hScene, nIndex ): nIndex from 0, in ascending user ids.
int GetUserAt(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushHandle(state, AIScriptHost::kHandleUser, SceneAPI::GetUserAt(scene, ReadIndex(state, 2)));
    return check.Return(1);
}

// The event message of the two senders: the event name in slot 3, its
// arguments after it.
MessageManager* BeginSceneEvent(lua_State* state)
{
    return AIScriptAPIValues::BeginEventMessage(state, 3, kSceneEventRules);
}

// scene.sendEventToAllUsers ( hScene, sAIModel, sEvent, ... ): one message to
// the scene, then one user event per user of the game that is in the scene.
int SendEventToAllUsers(lua_State* state)
{
    LuaStackCheck check(state);
    SceneAPI::SendEventToAllUsers(SceneOfArgument(state), ReadText(state, 2),
                                  [state] { return BeginSceneEvent(state); });
    return check.Return(0);
}

// scene.sendEventToAllObjects ( hScene, sAIModel, sEvent, ... ): sAIModel "*"
// reaches every instance whose model handles sEvent; one message per instance.
int SendEventToAllObjects(lua_State* state)
{
    LuaStackCheck check(state);
    size_t modelLength = 0, eventLength = 0;
    const char* model = ReadText(state, 2, &modelLength);
    const char* event = ReadText(state, 3, &eventLength);
    SceneAPI::SendEventToAllObjects(SceneOfArgument(state), model, modelLength, event, eventLength,
                                    [state] { return BeginSceneEvent(state); });
    return check.Return(0);
}

// scene.getTaggedObjectCount ( hScene )
int GetTaggedObjectCount(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushUnsigned(state, scene ? scene->GetTaggedObjectCount() : 0);
    return check.Return(1);
}

// scene.getTaggedObjectAt ( hScene, nIndex ): in tag order.
int GetTaggedObjectAt(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushHandle(state, AIScriptHost::kHandleObject, SceneAPI::GetTaggedObjectAt(scene, ReadIndex(state, 2)));
    return check.Return(1);
}

// scene.getTaggedObjectTagAt ( hScene, nIndex )
int GetTaggedObjectTagAt(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushText(state, SceneAPI::GetTaggedObjectTagAt(scene, ReadIndex(state, 2)));
    return check.Return(1);
}

// scene.getTaggedObject ( hScene, sTag )
int GetTaggedObject(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushHandle(state, AIScriptHost::kHandleObject, scene ? scene->GetTaggedObject(ReadString(state, 2)) : nullptr);
    return check.Return(1);
}

// scene.getObjectTag ( hScene, hObject ): "" for an object of another scene.
int GetObjectTag(lua_State* state)
{
    LuaStackCheck check(state);
    const String* tag = SceneAPI::GetObjectTag(SceneOfArgument(state), ResolveObject(state, 2));
    PushText(state, tag ? *tag : String());
    return check.Return(1);
}

// scene.setObjectTag and scene.setRuntimeObjectTag ( hScene, hObject, sTag ):
// an empty tag removes the object's tag.
int SetObjectTag(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    Object* object = ResolveObject(state, 2);
    PushBoolean(state, SceneAPI::SetObjectTag(scene, object, ReadString(state, 3)));
    return check.Return(1);
}

// scene.getObjectCount ( hScene ): runtime objects included.
int GetObjectCount(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushUnsigned(state, scene ? scene->GetObjectCount() : 0);
    return check.Return(1);
}

// scene.getObjectAt ( hScene, nIndex ): in ascending object ids.
int GetObjectAt(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushHandle(state, AIScriptHost::kHandleObject, SceneAPI::GetObjectAt(scene, ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Runtime objects

// scene.createRuntimeObject ( hScene, sModel ): "" makes a visible empty object.
int CreateRuntimeObject(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    const String model = ReadText(state, 2)[0] != '\0' ? ReadResourceName(state, 2) : String();
    PushHandle(state, AIScriptHost::kHandleObject, SceneAPI::CreateRuntimeObject(scene, model));
    return check.Return(1);
}

// scene.destroyRuntimeObject ( hScene, hObject ): runtime objects only; the
// object and its group's children go at the end of the frame.
int DestroyRuntimeObject(lua_State* state)
{
    LuaStackCheck check(state);
    SceneAPI::DestroyRuntimeObject(SceneOfArgument(state), ResolveObject(state, 2));
    return check.Return(0);
}

// scene.combineRuntimeObjectsGroup ( hScene, hGroupObject ): a new runtime
// object holding the merged shapes of the group's children; the group stays.
int CombineRuntimeObjectsGroup(lua_State* state)
{
    LuaStackCheck check(state);
    Object* combined = SceneAPI::CombineRuntimeObjectsGroup(SceneOfArgument(state), ResolveObject(state, 2));
    PushHandle(state, AIScriptHost::kHandleObject, combined);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Simulation settings

// scene.setDynamicsTimeStep ( hScene, nTimeStep ): seconds, unchanged.
int SetDynamicsTimeStep(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneDynamicsManager* dynamics = SceneDynamicsOfArgument(state))
        dynamics->SetTimeStep(ReadNumber(state, 2));
    return check.Return(0);
}

// scene.getDynamicsTimeStep ( hScene )
int GetDynamicsTimeStep(lua_State* state)
{
    LuaStackCheck check(state);
    SceneDynamicsManager* dynamics = SceneDynamicsOfArgument(state);
    PushNumber(state, dynamics ? dynamics->GetTimeStep() : SceneDynamicsManager::kDefaultTimeStep);
    return check.Return(1);
}

// scene.setDynamicsIterationsPerStep ( hScene, nIterations ): 1 to 100.
int SetDynamicsIterationsPerStep(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneDynamicsManager* dynamics = SceneDynamicsOfArgument(state))
        dynamics->SetIterationsPerStep(ReadIndex(state, 2));
    return check.Return(0);
}

// scene.getDynamicsIterationsPerStep ( hScene )
int GetDynamicsIterationsPerStep(lua_State* state)
{
    LuaStackCheck check(state);
    SceneDynamicsManager* dynamics = SceneDynamicsOfArgument(state);
    PushUnsigned(state, dynamics ? dynamics->GetIterationsPerStep() : SceneDynamicsManager::kDefaultIterationsPerStep);
    return check.Return(1);
}

// scene.setDynamicsGravity ( hScene, x, y, z )
int SetDynamicsGravity(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneDynamicsManager* dynamics = SceneDynamicsOfArgument(state))
        dynamics->SetGravity(ReadVector3(state, 2));
    return check.Return(0);
}

// scene.getDynamicsGravity ( hScene )
int GetDynamicsGravity(lua_State* state)
{
    LuaStackCheck check(state);
    SceneDynamicsManager* dynamics = SceneDynamicsOfArgument(state);
    const Vector3 gravity = dynamics ? dynamics->GetGravity() : Vector3(0.0f, 0.0f, 0.0f);
    PushNumber(state, gravity.x);
    PushNumber(state, gravity.y);
    PushNumber(state, gravity.z);
    return check.Return(3);
}

// The four frame time factors: stored unchanged, 1 for an invalid handle.

// scene.setDynamicsFrameTimeFactor ( hScene, nFactor )
int SetDynamicsFrameTimeFactor(lua_State* state)
{
    return SetSceneFloat(state, &SceneRenderSettings::dynamicsFrameTimeFactor);
}

// scene.getDynamicsFrameTimeFactor ( hScene )
int GetDynamicsFrameTimeFactor(lua_State* state)
{
    return GetSceneFloat(state, &SceneRenderSettings::dynamicsFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor);
}

// scene.setAnimationsFrameTimeFactor ( hScene, nFactor )
int SetAnimationsFrameTimeFactor(lua_State* state)
{
    return SetSceneFloat(state, &SceneRenderSettings::animationsFrameTimeFactor);
}

// scene.getAnimationsFrameTimeFactor ( hScene )
int GetAnimationsFrameTimeFactor(lua_State* state)
{
    return GetSceneFloat(state, &SceneRenderSettings::animationsFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor);
}

// scene.setParticlesFrameTimeFactor ( hScene, nFactor )
int SetParticlesFrameTimeFactor(lua_State* state)
{
    return SetSceneFloat(state, &SceneRenderSettings::particlesFrameTimeFactor);
}

// scene.getParticlesFrameTimeFactor ( hScene )
int GetParticlesFrameTimeFactor(lua_State* state)
{
    return GetSceneFloat(state, &SceneRenderSettings::particlesFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor);
}

// scene.setTrailsFrameTimeFactor ( hScene, nFactor )
int SetTrailsFrameTimeFactor(lua_State* state)
{
    return SetSceneFloat(state, &SceneRenderSettings::trailsFrameTimeFactor);
}

// scene.getTrailsFrameTimeFactor ( hScene )
int GetTrailsFrameTimeFactor(lua_State* state)
{
    return GetSceneFloat(state, &SceneRenderSettings::trailsFrameTimeFactor, SceneAPI::kNoSceneFrameTimeFactor);
}

// scene.setPaused ( hScene, bPaused ): a paused scene holds back its objects' messages.
int SetPaused(lua_State* state)
{
    LuaStackCheck check(state);
    if (Scene* scene = SceneOfArgument(state))
        scene->SetPaused(ReadBoolean(state, 2));
    return check.Return(0);
}

// scene.isPaused ( hScene )
int IsPaused(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushBoolean(state, scene && scene->IsPaused());
    return check.Return(1);
}

// scene.setSoundReverbPreset ( hScene, kReverbPreset ): true at once for the
// preset in use; otherwise the sound device decides.
int SetSoundReverbPreset(lua_State* state)
{
    LuaStackCheck check(state);
    SceneMusicManager* music = SceneMusicOfArgument(state);
    PushBoolean(state, music && music->SetReverbPreset(static_cast<int32_t>(ReadIndex(state, 2))));
    return check.Return(1);
}

// scene.setSoundReverbLevel ( hScene, nLevel ): unchanged.
int SetSoundReverbLevel(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneMusicManager* music = SceneMusicOfArgument(state))
        music->SetReverbLevel(ReadNumber(state, 2));
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Activation zones and sectors

// scene.createActivationZone ( hScene, sName, nMinX, nMinY, nMinZ, nMaxX, nMaxY, nMaxZ ):
// false when the name is taken.
int CreateActivationZone(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushBoolean(state,
                scene && scene->CreateActivationZone(ReadString(state, 2), ReadVector3(state, 3), ReadVector3(state, 6)));
    return check.Return(1);
}

// scene.setActivationZoneExtents ( hScene, sName, nMinX, nMinY, nMinZ, nMaxX, nMaxY, nMaxZ ):
// corners as given, not reordered.
int SetActivationZoneExtents(lua_State* state)
{
    LuaStackCheck check(state);
    if (Scene* scene = SceneOfArgument(state))
        scene->SetActivationZoneExtents(ReadString(state, 2), ReadVector3(state, 3), ReadVector3(state, 6));
    return check.Return(0);
}

// scene.enableActivationZone ( hScene, sName, bEnable )
int EnableActivationZone(lua_State* state)
{
    LuaStackCheck check(state);
    if (Scene* scene = SceneOfArgument(state))
        scene->EnableActivationZone(ReadString(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// scene.isActivationZoneEnabled ( hScene, sName ): false for an unknown name.
int IsActivationZoneEnabled(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushBoolean(state, scene && scene->IsActivationZoneEnabled(ReadString(state, 2)));
    return check.Return(1);
}

// scene.destroyActivationZone ( hScene, sName )
int DestroyActivationZone(lua_State* state)
{
    LuaStackCheck check(state);
    if (Scene* scene = SceneOfArgument(state))
        scene->DestroyActivationZone(ReadString(state, 2));
    return check.Return(0);
}

// scene.destroyAllActivationZones ( hScene )
int DestroyAllActivationZones(lua_State* state)
{
    LuaStackCheck check(state);
    if (Scene* scene = SceneOfArgument(state))
        scene->DestroyAllActivationZones();
    return check.Return(0);
}

// scene.getActivationZoneCount ( hScene )
int GetActivationZoneCount(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    PushUnsigned(state, scene ? scene->GetActivationZoneCount() : 0);
    return check.Return(1);
}

// scene.getActivationZoneNameAt ( hScene, nIndex ): in name order; nil past the count.
int GetActivationZoneNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    const uint32_t index = ReadIndex(state, 2);
    if (scene && index < scene->GetActivationZoneCount())
        PushText(state, scene->GetActivationZoneNameAt(index));
    else
        lua_pushnil(state);
    return check.Return(1);
}

// scene.sectorize ( hScene )
int Sectorize(lua_State* state)
{
    LuaStackCheck check(state);
    Scene* scene = SceneOfArgument(state);
    if (SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr)
        sectors->Sectorize();
    return check.Return(0);
}

} // namespace ScenePackage

#include "Generated/AIScriptAPI_SceneTable.inc"

} // namespace EngineCore
} // namespace Orrery
