#include "AIScriptAPI_User.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_AIRoutines.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace UserPackage {

const float kStatusNone = static_cast<float>(UserAPI::kEnvironmentStatusNone);
const float kNoPreloading = -1.0f;
// setScene sets the terrain streaming folder only when given exactly this many.
const int kSetSceneWithStreamingURL = 3;
// Senders of this package warn about unsupported arguments and skip them.
const AIScriptAPIValues::QueuedRules kQueuedRules = {"", false, true};
const char* const kImmediatePrefix = "user.sendEventImmediate ( ) : ";

Game* GetGame() { return Kernel::GetInstance()->GetCurrentGame(); }

// The rows that serve only this device's users treat a remote one as a bad handle.
GamePlayer* ResolveLocalUser(lua_State* state, int slot)
{
    GamePlayer* user = ResolveUser(state, slot);
    return user && user->IsLocal() ? user : nullptr;
}

} // namespace UserPackage

namespace UserAPI {

Scene* GetUserScene(const GamePlayer& user)
{
    Game* game = UserPackage::GetGame();
    return game && user.GetSceneID() ? game->GetReferencedScene(user.GetSceneID()) : nullptr;
}

bool SetViewport(GamePlayer* user, const float rectangle[4])
{
    const bool ok = user && rectangle[2] >= 0.0f && rectangle[3] >= 0.0f;
    if (ok)
        user->SetViewport(rectangle);
    return ok;
}

Object* GetActiveCamera(GamePlayer* user)
{
    Object* camera = user ? user->GetActiveCamera() : nullptr;
    return camera || !user ? camera : user->GetMainCamera();
}

bool SetActiveCamera(GamePlayer* user, Object* camera)
{
    const bool ok = user && camera && (camera->GetTypeMask() & Object::kTypeCamera) != 0;
    if (ok)
        user->SetActiveCamera(camera);
    return ok;
}

Scene* SetScene(GamePlayer* user, const String& name, const String* terrainStreamingURL)
{
    Game* game = UserPackage::GetGame();
    if (!user || !game || !user->IsLocal())
        return nullptr;
    Scene* target = AIScriptAPIBinding::FindSceneForChange(*game, name);
    // No scene found while in none is no change either.
    if (target != user->GetScene())
    {
        Log::MessageF(kLogCategoryScripting, "Changing user %d scene to : '%s'", static_cast<int>(user->GetID()),
                      name.GetLength() ? name.GetBuffer() : "");
        if (user->ChangeScene(target) && target && target->GetTerrain() && terrainStreamingURL)
            target->GetTerrain()->SetStreamingURL(*terrainStreamingURL);
    }
    return GetUserScene(*user);
}

bool StartScenePreloading(GamePlayer* user, const String& name, const Array<String, kMemCategoryMisc>& modelNames,
                          uint32_t filesPerFrame)
{
    Game* game = UserPackage::GetGame();
    Scene* scene = user && game && user->IsLocal() ? AIScriptAPIBinding::FindSceneForChange(*game, name) : nullptr;
    if (!scene || scene == user->GetScene())
        return scene != nullptr;
    Array<String, kMemCategoryMisc> known;
    AIScriptAPIBinding::KeepKnownModelNames(modelNames, known);
    const bool started = user->StartScenePreloading(scene, &known, filesPerFrame);
    if (started)
        Log::MessageF(kLogCategoryScripting, "Preloading scene: '%s'", name.GetLength() ? name.GetBuffer() : "");
    return started;
}

} // namespace UserAPI

namespace UserPackage {

using UserAPI::GetUserScene;

// The instance named by the model argument in the slot (short name).
AIInstance* FindInstanceByShortName(lua_State* state, const GamePlayer& user, int slot)
{
    return AIRoutinesAPI::FindModel(user.GetAIController(), ReadString(state, slot));
}

// The one-value setters and getters below differ only in the member they reach.
// What the test says of a local user in slot 1; false for none.
template <typename Test>
int ReturnLocalUserTest(lua_State* state, Test test)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushBoolean(state, user && test(*user));
    return check.Return(1);
}

template <void (GamePlayer::*Set)(uint8_t)>
int SetLocalUserByte(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = ResolveLocalUser(state, 1))
        (user->*Set)(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

template <uint8_t (GamePlayer::*Get)() const>
int GetLocalUserByte(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushUnsigned(state, user ? (user->*Get)() : 0);
    return check.Return(1);
}

template <void (GamePlayer::*Set)(float)>
int SetUserNumber(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = ResolveUser(state, 1))
        (user->*Set)(ReadNumber(state, 2));
    return check.Return(0);
}

template <float (GamePlayer::*Get)() const>
int GetUserNumber(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveUser(state, 1);
    PushNumber(state, user ? (user->*Get)() : 0.0f);
    return check.Return(1);
}

// user.getSceneName ( hUser )
int GetSceneName(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveUser(state, 1);
    Scene* scene = user ? GetUserScene(*user) : nullptr;
    PushText(state, scene ? scene->GetName().GetBuffer() : "");
    return check.Return(1);
}

// user.isLocal ( hUser )
int IsLocal(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveUser(state, 1);
    PushBoolean(state, user && user->IsLocal());
    return check.Return(1);
}

// user.getID ( hUser )
int GetID(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveUser(state, 1);
    PushUnsigned(state, user ? user->GetID() : 0);
    return check.Return(1);
}

// The two queued senders: the event name in eventSlot, its arguments after it.
void QueueEvent(lua_State* state, int modelSlot, const float* delay)
{
    AIScriptAPIValues::QueueModelEvent(state, ResolveUser(state, 1), modelSlot, delay, kQueuedRules,
                                       MessageRecord::kKindUserEvent);
}

// user.sendEvent ( hUser, sAIModel, sEvent, ... )
int SendEvent(lua_State* state) { return AIScriptAPIValues::SendModelEvent(state, &QueueEvent); }

// user.postEvent ( hUser, nDelay, sAIModel, sEvent, ... ): nDelay in seconds.
int PostEvent(lua_State* state) { return AIScriptAPIValues::PostModelEvent(state, &QueueEvent); }

// user.sendEventImmediate ( hUser, sAIModel, sEvent, ... ): the handler runs before this returns.
int SendEventImmediate(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    AIInstance* instance = user ? AIRoutinesAPI::FindModel(user->GetAIController(), GetShortModelName(ReadString(state, 2))) : nullptr;
    if (!instance)
        return check.Return(0);
    AIScriptAPIValues::CallHandlerImmediately(state, instance, ReadString(state, 3), 4, kImmediatePrefix);
    return check.Return(0);
}

// user.setLocalSoundSourceObject ( hUser, hObject ): a bad hObject clears it.
int SetLocalSoundSourceObject(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = ResolveUser(state, 1))
        user->SetLocalSoundSourceObject(ResolveObject(state, 2));
    return check.Return(0);
}

// user.getLocalSoundSourceObject ( hUser )
int GetLocalSoundSourceObject(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveUser(state, 1);
    PushHandle(state, AIScriptHost::kHandleObject, user ? user->GetLocalSoundSourceObject() : nullptr);
    return check.Return(1);
}

// user.setLocalSoundSourceRolloffFactor ( hUser, nFactor )
int SetLocalSoundSourceRolloffFactor(lua_State* state)
{
    return SetUserNumber<&GamePlayer::SetLocalSoundSourceRolloffFactor>(state);
}

// user.getLocalSoundSourceRolloffFactor ( hUser )
int GetLocalSoundSourceRolloffFactor(lua_State* state)
{
    return GetUserNumber<&GamePlayer::GetLocalSoundSourceRolloffFactor>(state);
}

// user.setLocalSoundSourceReferenceDistance ( hUser, nDistance )
int SetLocalSoundSourceReferenceDistance(lua_State* state)
{
    return SetUserNumber<&GamePlayer::SetLocalSoundSourceReferenceDistance>(state);
}

// user.getLocalSoundSourceReferenceDistance ( hUser )
int GetLocalSoundSourceReferenceDistance(lua_State* state)
{
    return GetUserNumber<&GamePlayer::GetLocalSoundSourceReferenceDistance>(state);
}

// user.getAIModelCount ( hUser )
int GetAIModelCount(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return ReturnAIModelCount(state, user ? user->GetAIController() : nullptr);
}

// user.getAIModelNameAt ( hUser, nIndex ): the model's full resource name.
int GetAIModelNameAt(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return ReturnAIModelNameAt(state, user ? user->GetAIController() : nullptr, 2);
}

// user.hasAIModel ( hUser, sAIModel ): by short name.
int HasAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushBoolean(state, user && FindInstanceByShortName(state, *user, 2));
    return check.Return(1);
}

// user.hasAIEventHandler ( hUser, sAIModel, sHandler )
int HasAIEventHandler(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return ReturnHasAIEventHandler(state, user ? FindInstanceByShortName(state, *user, 2) : nullptr, 3);
}

// user.setDisplay ( hUser, kDisplay ): the user keeps the low byte.
int SetDisplay(lua_State* state) { return SetLocalUserByte<&GamePlayer::SetDisplay>(state); }

// user.setViewport ( hUser, nLeft, nBottom, nWidth, nHeight ): a negative (or NaN) size is refused.
int SetViewport(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    const float rectangle[4] = {ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4),
                                ReadNumber(state, 5)};
    PushBoolean(state, UserAPI::SetViewport(user, rectangle));
    return check.Return(1);
}

// user.getViewport ( hUser )
int GetViewport(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    for (int i = 0; i < 4; ++i)
        PushNumber(state, user ? user->GetViewport()[i] : 0.0f);
    return check.Return(4);
}

// user.setClearMode ( hUser, kClearMode )
int SetClearMode(lua_State* state) { return SetLocalUserByte<&GamePlayer::SetClearMode>(state); }

// user.getClearMode ( hUser )
int GetClearMode(lua_State* state) { return GetLocalUserByte<&GamePlayer::GetClearMode>(state); }

// user.enableRendering ( hUser, bEnable )
int EnableRendering(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = ResolveLocalUser(state, 1))
        user->EnableRendering(ReadBoolean(state, 2));
    return check.Return(0);
}

// user.isRenderingEnabled ( hUser )
int IsRenderingEnabled(lua_State* state)
{
    return ReturnLocalUserTest(state, [](GamePlayer& user) { return user.IsRenderingEnabled(); });
}

// user.setRenderPriority ( hUser, nPriority ): the user keeps the low byte (300 gives 44).
int SetRenderPriority(lua_State* state) { return SetLocalUserByte<&GamePlayer::SetRenderPriority>(state); }

// user.getRenderPriority ( hUser )
int GetRenderPriority(lua_State* state) { return GetLocalUserByte<&GamePlayer::GetRenderPriority>(state); }

// user.getActiveCamera ( hUser ): the main camera when no camera is active.
int GetActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleObject, UserAPI::GetActiveCamera(ResolveLocalUser(state, 1)));
    return check.Return(1);
}

// user.setActiveCamera ( hUser, hCamera ): only a camera is taken.
int SetActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushBoolean(state, UserAPI::SetActiveCamera(user, user ? ResolveObject(state, 2) : nullptr));
    return check.Return(1);
}

// user.getScene ( hUser )
int GetScene(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushHandle(state, AIScriptHost::kHandleScene, user ? GetUserScene(*user) : nullptr);
    return check.Return(1);
}

// user.setScene ( hUser, sSceneName [, sTerrainStreamingURL] ): the user's scene afterwards.
int SetScene(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    const String url = ReadString(state, 3);
    const bool withURL = GetArgumentCount(state) == kSetSceneWithStreamingURL;
    // The load runs scripts on the shared stack, and a failed script call
    // leaves its error value there: the binding's stays as it was.
    const int top = lua_gettop(state);
    Scene* scene = UserAPI::SetScene(user, ReadString(state, 2), withURL ? &url : nullptr);
    lua_settop(state, top);
    PushHandle(state, AIScriptHost::kHandleScene, scene);
    return check.Return(1);
}

// user.startScenePreloading ( hUser, sSceneName, tAdditionalModelsNames, nMaxFilesPerFrame )
int StartScenePreloading(lua_State* state)
{
    LuaStackCheck check(state);
    Scene::StringList names;
    AIScriptAPIValues::ReadDistinctTexts(state, 3, names);
    PushBoolean(state, UserAPI::StartScenePreloading(ResolveLocalUser(state, 1), ReadString(state, 2), names,
                                                     ReadFilesPerFrame(state, 4)));
    return check.Return(1);
}

// user.getScenePreloadingStatus ( hUser ): 0 to 1, -1 when nothing preloads.
int GetScenePreloadingStatus(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushNumber(state, user ? user->GetScenePreloadingStatus() : kNoPreloading);
    return check.Return(1);
}

// The variable of the instance named by slot 2 (short name) that slot 3 names.
AIVariable* FindAIVariable(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return user ? AIRoutinesAPI::FindVariable(user->GetAIController(), ReadString(state, 2), ReadString(state, 3))
                : nullptr;
}

// user.getAIVariable ( hUser, sAIModel, sVariable )
int GetAIVariable(lua_State* state) { return AIScriptAPIValues::ReturnVariable(state, FindAIVariable(state)); }

// user.setAIVariable ( hUser, sAIModel, sVariable, vValue ): false when the value does not fit the variable.
int SetAIVariable(lua_State* state) { return AIScriptAPIValues::ReturnVariableStored(state, 4, FindAIVariable(state)); }

// user.getAIState ( hUser, sAIModel ): "" without a current state.
int GetAIState(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return ReturnAIState(state, user ? FindInstanceByShortName(state, *user, 2) : nullptr);
}

// user.addAIModel ( hUser, sAIModel ): the name is put under the calling model's folder.
int AddAIModel(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return ReturnAIModelAdded(state, user ? user->GetAIController() : nullptr, 2);
}

// user.removeAIModel ( hUser, sAIModel ): by full name; never an instance whose script runs.
int RemoveAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = ResolveLocalUser(state, 1))
        AIRoutinesAPI::RemoveModel(user->GetAIController(), ReadString(state, 2));
    return check.Return(0);
}

// user.enableAIModel ( hUser, sAIModel, bEnable ): by full name.
int EnableAIModel(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = ResolveLocalUser(state, 1))
        AIRoutinesAPI::EnableModel(user->GetAIController(), ReadString(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// user.clearEnvironment ( hUser )
int ClearEnvironment(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    if (user)
        user->ClearEnvironment();
    PushBoolean(state, user != nullptr);
    return check.Return(1);
}

// user.saveEnvironment ( hUser, bFailIfExists ): the flag has no effect.
int SaveEnvironment(lua_State* state)
{
    IgnoreArguments(state, 2, "b");
    return ReturnLocalUserTest(state, [](GamePlayer& user) { return user.SaveEnvironment(); });
}

// user.loadEnvironment ( hUser, sName ): sName becomes the environment's name.
int LoadEnvironment(lua_State* state)
{
    return ReturnLocalUserTest(state, [state](GamePlayer& user) { return user.LoadEnvironment(ReadString(state, 2)); });
}

// user.deleteEnvironment ( hUser, sName ): sName becomes the environment's name.
int DeleteEnvironment(lua_State* state)
{
    return ReturnLocalUserTest(state,
                               [state](GamePlayer& user) { return user.DeleteEnvironment(ReadString(state, 2)); });
}

// The four environment numbers; the default when the user is out of reach.
template <typename Read>
int PushEnvironmentNumber(lua_State* state, Read read, float byDefault)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushNumber(state, user ? static_cast<float>(read(user->GetEnvironment())) : byDefault);
    return check.Return(1);
}

// user.getEnvironmentStatus ( hUser )
int GetEnvironmentStatus(lua_State* state)
{
    return PushEnvironmentNumber(state, [](const GamePlayer::Environment& e) { return e.status; }, kStatusNone);
}

// user.getEnvironmentSaveResult ( hUser )
int GetEnvironmentSaveResult(lua_State* state)
{
    return PushEnvironmentNumber(state, [](const GamePlayer::Environment& e) { return e.saveResult; }, 0.0f);
}

// user.getEnvironmentLoadResult ( hUser )
int GetEnvironmentLoadResult(lua_State* state)
{
    return PushEnvironmentNumber(state, [](const GamePlayer::Environment& e) { return e.loadResult; }, 0.0f);
}

// user.getEnvironmentDeleteResult ( hUser )
int GetEnvironmentDeleteResult(lua_State* state)
{
    return PushEnvironmentNumber(state, [](const GamePlayer::Environment& e) { return e.deleteResult; }, 0.0f);
}

// The three environment texts: set stores slot 2 and pushes true, get pushes the text.
int SetEnvironmentText(lua_State* state, String GamePlayer::Environment::*field)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    if (user)
        user->GetEnvironment().*field = ReadString(state, 2);
    PushBoolean(state, user != nullptr);
    return check.Return(1);
}
int GetEnvironmentText(lua_State* state, String GamePlayer::Environment::*field)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushText(state, user ? (user->GetEnvironment().*field).GetBuffer() : "");
    return check.Return(1);
}

// user.setEnvironmentName ( hUser, sName )
int SetEnvironmentName(lua_State* state) { return SetEnvironmentText(state, &GamePlayer::Environment::name); }
// user.getEnvironmentName ( hUser )
int GetEnvironmentName(lua_State* state) { return GetEnvironmentText(state, &GamePlayer::Environment::name); }
// user.setEnvironmentTitle ( hUser, sTitle )
int SetEnvironmentTitle(lua_State* state) { return SetEnvironmentText(state, &GamePlayer::Environment::title); }
// user.getEnvironmentTitle ( hUser )
int GetEnvironmentTitle(lua_State* state) { return GetEnvironmentText(state, &GamePlayer::Environment::title); }
// user.setEnvironmentDescription ( hUser, sDescription )
int SetEnvironmentDescription(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::description);
}
// user.getEnvironmentDescription ( hUser )
int GetEnvironmentDescription(lua_State* state)
{
    return GetEnvironmentText(state, &GamePlayer::Environment::description);
}

// user.getEnvironmentVariableCount ( hUser )
int GetEnvironmentVariableCount(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushUnsigned(state, user ? user->GetEnvironment().variables.GetCount() : 0);
    return check.Return(1);
}

// user.getEnvironmentVariableNameAt ( hUser, nIndex ): shorter names first, then by bytes.
int GetEnvironmentVariableNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    const GamePlayer::VariableTable* variables = user ? &user->GetEnvironment().variables : nullptr;
    PushText(state, variables && index < variables->GetCount() ? variables->GetKeyAt(index).GetBuffer() : "");
    return check.Return(1);
}

// user.setEnvironmentVariable ( hUser, sName, Value ): a number, text or boolean.
int SetEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AIRoutinesAPI::SetEnvironmentVariable(ResolveLocalUser(state, 1), ReadString(state, 2),
                                                             AIScriptAPIValues::ReadArgument(state, 3)));
    return check.Return(1);
}

// user.getEnvironmentVariable ( hUser, sName ): nil unless a number, text or boolean.
int GetEnvironmentVariable(lua_State* state)
{
    GamePlayer* user = ResolveLocalUser(state, 1);
    return AIScriptAPIValues::ReturnEnvironmentValue(
        state, user ? user->FindEnvironmentVariable(ReadString(state, 2)) : nullptr);
}

// user.unsetEnvironmentVariable ( hUser, sName ): a name holding '*' removes every match.
int UnsetEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    if (user)
        user->RemoveEnvironmentVariables(ReadString(state, 2));
    PushBoolean(state, user != nullptr);
    return check.Return(1);
}

// user.saveEnvironmentVariable ( hUser, sName ): the host's answer.
int SaveEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushBoolean(state, user && user->SaveEnvironmentVariable(ReadString(state, 2)) != 0);
    return check.Return(1);
}

// user.loadEnvironmentVariable ( hUser, sName ): the host's answer.
int LoadEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushBoolean(state, user && user->LoadEnvironmentVariable(ReadString(state, 2)) != 0);
    return check.Return(1);
}

// user.getEnvironmentVariableStatus ( hUser, sName ): the status word the variable holds.
int GetEnvironmentVariableStatus(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    const AIVariable* variable = user ? user->FindEnvironmentVariable(ReadString(state, 2)) : nullptr;
    PushNumber(state, variable ? static_cast<float>(variable->GetStatusWord()) : kStatusNone);
    return check.Return(1);
}

// user.getMainCamera ( hUser )
int GetMainCamera(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushHandle(state, AIScriptHost::kHandleObject, user ? user->GetMainCamera() : nullptr);
    return check.Return(1);
}

// user.getMainObject ( hUser )
int GetMainObject(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = ResolveLocalUser(state, 1);
    PushHandle(state, AIScriptHost::kHandleObject, user ? user->GetMainObject() : nullptr);
    return check.Return(1);
}

} // namespace UserPackage

#include "Generated/AIScriptAPI_UserTable.inc"

} // namespace EngineCore
} // namespace Orrery
