#include "AIScriptAPI_Application.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <lua.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace ApplicationPackage {

// setCurrentUserScene applies the streaming URL only when given exactly this many.
const int kSceneChangeWithStreamingURL = 2;
const float kNoPreloading = -1.0f;
// Environment status of a variable that is missing.
const float kStatusNone = 1.0f;
// Resource types scripts may name.
const uint32_t kFirstResourceType = 1;
const uint32_t kLastResourceType = 24;
const uint32_t kTextureResourceType = 1;
const char* const kModelFileExtension = "mdo";
// Below this an aspect ratio has no inverse.
const float kSmallestAspectRatio = 0.000001f;

Game* GetGame() { return Kernel::GetInstance()->GetCurrentGame(); }

// The user whose ID is the game's current user ID; null without one.
GamePlayer* FindCurrentUser()
{
    Game* game = GetGame();
    return game ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
}

// The getters that hand out one object of the current user: nil without one.
template <typename Get>
int PushCurrentUserObject(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushHandle(state, AIScriptHost::kHandleObject, user ? get(*user) : nullptr);
    return check.Return(1);
}

// The getters of one game text; "" without a game.
template <typename Get>
int PushGameText(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushText(state, game ? get(*game) : String());
    return check.Return(1);
}

// The getters of one game number; byDefault without a game.
template <typename Get>
int PushGameNumber(lua_State* state, Get get, float byDefault)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushNumber(state, game ? get(*game) : byDefault);
    return check.Return(1);
}

// The setters of one game number read from slot 1.
template <void (Game::*Set)(float)>
int SetGameNumber(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        (game->*Set)(ReadNumber(state, 1));
    return check.Return(0);
}

// application.getName ( )
int GetName(lua_State* state)
{
    return PushGameText(state, [](Game& game) { return game.GetName(); });
}

// application.getUniqueIdentifier ( )
int GetUniqueIdentifier(lua_State* state)
{
    return PushGameText(state, [](Game& game) {
        String identifier;
        game.GetUniqueIdentifier(identifier);
        return identifier;
    });
}

// application.getPackDirectory ( ): with '/' separators and no trailing one.
int GetPackDirectory(lua_State* state)
{
    return PushGameText(state, [](Game& game) {
        String folder = game.GetGameFolder();
        folder.ReplaceChar('\\', '/');
        folder.TrimRight("/");
        return folder;
    });
}

// application.flushAIEvents ( ): the queued messages are delivered now.
int FlushAIEvents(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    if (MessageManager* messages = game ? game->GetMessageManager() : nullptr)
        messages->FlushMessages();
    return check.Return(0);
}

// application.getUserCount ( )
int GetUserCount(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushUnsigned(state, game ? game->GetUserCount() : 0);
    return check.Return(1);
}

// application.getUserAt ( nIndex ): users in ascending ID order.
int GetUserAt(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    const uint32_t index = ReadIndex(state, 1);
    PushHandle(state, AIScriptHost::kHandleUser,
               game && index < game->GetUserCount() ? game->GetUserAt(index) : nullptr);
    return check.Return(1);
}

// application.getUser ( nID )
int GetUser(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushHandle(state, AIScriptHost::kHandleUser, game ? game->FindPlayer(ReadIndex(state, 1)) : nullptr);
    return check.Return(1);
}

// application.createUser ( ): the next free ID, runtime main object and camera.
int CreateUser(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    GamePlayer* user =
        game ? game->CreatePlayer(Game::kAnyUserID, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag) : nullptr;
    PushHandle(state, AIScriptHost::kHandleUser, user);
    return check.Return(1);
}

// Whether one of the user's AI instances runs a script now.
bool IsUserRunning(const GamePlayer& user)
{
    const AIController* controller = user.GetAIController();
    for (uint32_t i = 0; controller && i < controller->GetAIInstanceCount(); ++i)
    {
        if (AIInstance::IsRunning(controller->GetAIInstanceAt(i)))
            return true;
    }
    return false;
}

// application.destroyUser ( hUser ): never the current user, a distant one,
// or one whose script is running; the script's handles to the user and its
// main object and camera go with it, so that none is left pointing at freed
// memory.
int DestroyUser(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    GamePlayer* user = game ? ResolveUser(state, 1) : nullptr;
    if (!user || !user->IsLocal() || user == FindCurrentUser() || IsUserRunning(*user))
        return check.Return(0);
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
    {
        host->ClearHandlesTo(user);
        host->ClearHandlesTo(user->GetMainObject());
        host->ClearHandlesTo(user->GetMainCamera());
    }
    game->DestroyPlayer(user->GetID());
    return check.Return(0);
}

// application.getCurrentUser ( )
int GetCurrentUser(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleUser, FindCurrentUser());
    return check.Return(1);
}

// application.getCurrentUserScene ( )
int GetCurrentUserScene(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushHandle(state, AIScriptHost::kHandleScene, user ? user->GetScene() : nullptr);
    return check.Return(1);
}

// application.getCurrentUserSceneName ( )
int GetCurrentUserSceneName(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    const Scene* scene = user ? user->GetScene() : nullptr;
    PushText(state, scene ? scene->GetName() : String());
    return check.Return(1);
}

// application.setCurrentUserScene ( sName, sStreamingURL ): false, with the
// user out of any scene, when the scene cannot be had.
int SetCurrentUserScene(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    GamePlayer* user = FindCurrentUser();
    if (!game || !user)
    {
        PushBoolean(state, false);
        return check.Return(1);
    }
    const String name = ReadString(state, 1);
    Scene* target = game->FindSceneForChange(name);
    if (target && target == user->GetScene())
    {
        PushBoolean(state, true);
        return check.Return(1);
    }
    Log::MessageF(kLogCategoryScripting, "Changing current user scene to : '%s'", name.GetBuffer());
    // The load runs scripts on the shared stack, and a failed script call
    // leaves its error value there: the binding's stays as it was.
    const int top = lua_gettop(state);
    const bool loaded = user->ChangeScene(target);
    lua_settop(state, top);
    if (loaded && target->GetTerrain() && GetArgumentCount(state) == kSceneChangeWithStreamingURL)
        target->GetTerrain()->SetStreamingURL(ReadString(state, 2));
    PushBoolean(state, loaded);
    return check.Return(1);
}

// application.getCurrentUserSceneTaggedObject ( sObjectTag )
int GetCurrentUserSceneTaggedObject(lua_State* state)
{
    return PushCurrentUserObject(state, [state](GamePlayer& user) {
        return user.GetScene() ? user.GetScene()->GetTaggedObject(ReadString(state, 1)) : nullptr;
    });
}

// The first instance of the current user whose model's short name is the
// one in slot 1; null without one.
AIInstance* FindCurrentUserInstance(lua_State* state)
{
    GamePlayer* user = FindCurrentUser();
    return user ? FindAIInstance(user->GetAIController(), ReadString(state, 1), false) : nullptr;
}

// That instance's variable named in slot 2; null when either is missing.
AIVariable* FindCurrentUserVariable(lua_State* state)
{
    AIInstance* instance = FindCurrentUserInstance(state);
    return instance ? instance->GetVariable(ReadString(state, 2)) : nullptr;
}

// application.getCurrentUserAIVariable ( sAIModel, sVariable )
int GetCurrentUserAIVariable(lua_State* state)
{
    return AIScriptAPIValues::ReturnVariable(state, FindCurrentUserVariable(state));
}

// application.setCurrentUserAIVariable ( sAIModel, sVariable, vValue ): false when the value does not fit.
int SetCurrentUserAIVariable(lua_State* state)
{
    return AIScriptAPIValues::ReturnVariableStored(state, 3, FindCurrentUserVariable(state));
}

// application.getCurrentUserAIState ( sAIModel ): "" without a current state.
int GetCurrentUserAIState(lua_State* state) { return ReturnAIState(state, FindCurrentUserInstance(state)); }

// The game's boolean answer to the text in slot 1; false without a game.
template <typename Call>
int ReturnGameAnswer(lua_State* state, Call call)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushBoolean(state, game && call(*game, ReadString(state, 1)));
    return check.Return(1);
}

// application.playOverlayExternalMovie ( sPath )
int PlayOverlayExternalMovie(lua_State* state)
{
    return ReturnGameAnswer(state, [](Game& game, const String& path) { return game.PlayOverlayExternalMovie(path); });
}

// application.playOverlayMovie ( sName )
int PlayOverlayMovie(lua_State* state)
{
    return ReturnGameAnswer(state, [](Game& game, const String& name) { return game.PlayOverlayMovie(name); });
}

// application.stopOverlayMovie ( )
int StopOverlayMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->StopOverlayMovie();
    return check.Return(0);
}

// application.isOverlayMoviePlaying ( )
int IsOverlayMoviePlaying(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushBoolean(state, game && game->IsOverlayMoviePlaying());
    return check.Return(1);
}

// application.setAudioListenerObject ( hObject ): a bad handle removes the listener object.
int SetAudioListenerObject(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushBoolean(state, game && game->SetAudioListenerObject(ResolveObject(state, 1)));
    return check.Return(1);
}

// application.getAudioListenerObject ( )
int GetAudioListenerObject(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushHandle(state, AIScriptHost::kHandleObject, game ? game->GetAudioListenerObject() : nullptr);
    return check.Return(1);
}

// application.startCurrentUserScenePreloading ( sName, tAdditionalModelsNames, nMaxFilesPerFrame )
int StartCurrentUserScenePreloading(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    GamePlayer* user = FindCurrentUser();
    const String name = ReadString(state, 1);
    Scene* scene = game && user ? game->FindSceneForChange(name) : nullptr;
    if (!scene || scene == user->GetScene())
    {
        PushBoolean(state, scene != nullptr);
        return check.Return(1);
    }
    Scene::StringList names;
    AIScriptAPIValues::ReadDistinctTexts(state, 2, names);
    const bool started = user->StartScenePreloading(scene, &names, ReadFilesPerFrame(state, 3));
    if (started)
        Log::MessageF(kLogCategoryScripting, "Preloading current user scene : '%s'", name.GetBuffer());
    PushBoolean(state, started);
    return check.Return(1);
}

// application.getCurrentUserScenePreloadingStatus ( ): 0 to 1, -1 when nothing preloads.
int GetCurrentUserScenePreloadingStatus(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushNumber(state, user ? user->GetScenePreloadingStatus() : kNoPreloading);
    return check.Return(1);
}

// application.forceModelToStayLoaded ( sModelName, bForce )
int ForceModelToStayLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->ForceModelToStayLoaded(ReadString(state, 1), ReadBoolean(state, 2));
    return check.Return(0);
}

// application.forceResourceToStayLoaded ( sResourceName, kResourceType, bForce )
int ForceResourceToStayLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->ForceResourceToStayLoaded(ReadIndex(state, 2), ReadString(state, 1), ReadBoolean(state, 3));
    return check.Return(0);
}

// application.isModelLoaded ( sModelName )
int IsModelLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    PushBoolean(state, models && models->FindObjectModel(ReadString(state, 1), String()));
    return check.Return(1);
}

// application.isResourceLoaded ( sResourceName, kResourceType ): under the data profile.
int IsResourceLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel* kernel = Kernel::GetInstance();
    const ResourceFactory* factory = kernel->GetResourceFactory();
    PushBoolean(state, factory && factory->IsResourceLoaded(ReadIndex(state, 2), ReadString(state, 1),
                                                            kernel->GetDefaultResourcePath()));
    return check.Return(1);
}

bool IsResourceType(uint32_t type) { return type >= kFirstResourceType && type <= kLastResourceType; }

// Whether the opened packs hold the file a resource name stands for: the
// name's folder part, then the middle folders, then its file part and the
// extension, under the home folder.
bool IsInPacks(const String& name, const char* middle, const char* extension)
{
    String folder, file;
    if (!name.SplitAtLastSlash(folder, file, false) || file.IsEmpty())
    {
        folder = String();
        file = name;
    }
    String path = Kernel::GetInstance()->GetHomeDirectory();
    path += folder;
    path += middle;
    path += file;
    path += ".";
    path += extension;
    return File::GetFileCRCFromPakFiles(path) != 0;
}

// application.isModelReferenced ( sModelName ): by the game file, else by the packs.
int IsModelReferenced(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    const String name = ReadString(state, 1);
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    const bool referenced = game && (game->IsModelReferenced(name) ||
                                     (models && IsInPacks(name, models->GetFolder().GetBuffer(), kModelFileExtension)));
    PushBoolean(state, referenced);
    return check.Return(1);
}

// application.isResourceReferenced ( sResourceName, kResourceType ): by the
// game file, else by a file of any of the type's extensions in the packs.
int IsResourceReferenced(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    const String name = ReadString(state, 1);
    const uint32_t type = ReadIndex(state, 2);
    bool referenced = false;
    if (game && IsResourceType(type))
    {
        referenced = game->IsResourceReferenced(static_cast<uint8_t>(type), name);
        String middle = ResourceFactory::GetRootFolder();
        middle += ResourceFactory::GetTypeFolder(type);
        for (uint32_t i = 0; !referenced && i < ResourceFactory::GetExtensionCount(type); ++i)
            referenced = IsInPacks(name, middle.GetBuffer(), ResourceFactory::GetExtension(type, i));
    }
    PushBoolean(state, referenced);
    return check.Return(1);
}

// application.getResourceProperty ( sResourceName, kResourceType, kProperty ):
// no property is answered yet; a texture is looked up (and let go) all the same.
int GetResourceProperty(lua_State* state)
{
    LuaStackCheck check(state);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (factory && ReadIndex(state, 2) == kTextureResourceType)
    {
        if (Resource* texture = factory->GetResource(kTextureResourceType, ReadString(state, 1), String(), false))
            texture->Release();
    }
    lua_pushnil(state);
    return check.Return(1);
}

// application.getLoadedResourceCount ( kResourceType ): 0 outside the types.
int GetLoadedResourceCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    const uint32_t type = ReadIndex(state, 1);
    PushUnsigned(state, factory && IsResourceType(type) ? factory->GetLoadedResourceCount(type) : 0);
    return check.Return(1);
}

// application.getLoadedModelCount ( )
int GetLoadedModelCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    PushUnsigned(state, models ? models->GetObjectModelCount() : 0);
    return check.Return(1);
}

// application.getCurrentUserMainCamera ( )
int GetCurrentUserMainCamera(lua_State* state)
{
    return PushCurrentUserObject(state, [](GamePlayer& user) { return user.GetMainCamera(); });
}

// application.getCurrentUserActiveCamera ( ): the main camera when none is active.
int GetCurrentUserActiveCamera(lua_State* state)
{
    return PushCurrentUserObject(state, [](GamePlayer& user) {
        return user.GetActiveCamera() ? user.GetActiveCamera() : user.GetMainCamera();
    });
}

// application.setCurrentUserActiveCamera ( hCamera ): only a camera is taken.
int SetCurrentUserActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    Object* camera = user ? ResolveObject(state, 1) : nullptr;
    if (camera && (camera->GetTypeMask() & Object::kTypeCamera) != 0)
        user->SetActiveCamera(camera);
    return check.Return(0);
}

// application.resetCurrentUserActiveCamera ( ): back to the main camera.
int ResetCurrentUserActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->SetActiveCamera(nullptr);
    return check.Return(0);
}

// The view as the device draws it: its pixel sizes along the target's two
// sides, and whether the screen is turned a quarter.
struct ViewSize
{
    float across = 0.0f; // relative width times the target's width
    float up = 0.0f;     // relative height times the target's height
    bool known = false;  // a target (or window) of non-zero size
    bool quarterTurn = false;
    float pixelAspect = GFXDevice::kPixelAspectFactor;
};

ViewSize GetViewSize()
{
    ViewSize size;
    Kernel* kernel = Kernel::GetInstance();
    const GFXDevice* device = kernel->GetGFXDevice();
    const GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    if (!target)
        target = kernel->GetMainRenderTarget();
    if (device)
    {
        const int16_t rotation = device->GetRotationAngle();
        size.quarterTurn = rotation == 90 || rotation == -90;
        size.pixelAspect = device->GetPixelAspectFactor();
    }
    if (!target)
        return size;
    const GFXRenderTarget::Viewport& viewport = target->GetViewport();
    size.across = viewport.width * static_cast<float>(target->GetWidth());
    size.up = viewport.height * static_cast<float>(target->GetHeight());
    size.known = target->GetWidth() != 0 && target->GetHeight() != 0;
    if (!size.known)
        size.across = size.up = 0.0f;
    return size;
}

// application.getCurrentUserViewportAspectRatio ( ): 1 while no size is known.
int GetCurrentUserViewportAspectRatio(lua_State* state)
{
    LuaStackCheck check(state);
    const ViewSize size = GetViewSize();
    float ratio = 1.0f;
    if (size.known)
    {
        ratio = size.up > 0.0f ? size.across / size.up : 1.0f;
        ratio *= size.pixelAspect;
        if (size.quarterTurn)
            ratio = std::fabs(ratio) < kSmallestAspectRatio ? 0.0f : 1.0f / ratio;
    }
    PushNumber(state, ratio);
    return check.Return(1);
}

// application.getCurrentUserViewportWidth ( ): in pixels, as the player sees it.
int GetCurrentUserViewportWidth(lua_State* state)
{
    LuaStackCheck check(state);
    const ViewSize size = GetViewSize();
    PushNumber(state, size.quarterTurn ? size.up : size.across);
    return check.Return(1);
}

// application.getCurrentUserViewportHeight ( )
int GetCurrentUserViewportHeight(lua_State* state)
{
    LuaStackCheck check(state);
    const ViewSize size = GetViewSize();
    PushNumber(state, size.quarterTurn ? size.across : size.up);
    return check.Return(1);
}

// The screenshot of the name in slot 1 with the size in slots 2 and 3, given
// as the player sees the screen; the device's sides are swapped when it is
// turned a quarter. False without a game.
bool SaveScreenshot(lua_State* state, int toTexture)
{
    Game* game = GetGame();
    if (!game)
        return false;
    uint32_t width = ReadIndex(state, 2);
    uint32_t height = ReadIndex(state, 3);
    if (GetViewSize().quarterTurn)
        std::swap(width, height);
    return game->SaveScreenshot(ReadString(state, 1), toTexture, width, height) != 0;
}

// application.saveCurrentUserViewportToTexture ( sTextureName, nWidth, nHeight )
int SaveCurrentUserViewportToTexture(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SaveScreenshot(state, 1));
    return check.Return(1);
}

// application.isPluginRegistered ( sPluginName )
int IsPluginRegistered(lua_State* state)
{
    return ReturnGameAnswer(state,
                            [](Game& game, const String& name) { return game.GetPluginSet().IsRegistered(name); });
}

// application.getCurrentUserMainObject ( )
int GetCurrentUserMainObject(lua_State* state)
{
    return PushCurrentUserObject(state, [](GamePlayer& user) { return user.GetMainObject(); });
}

// application.saveCurrentUserScreen ( sFileName, nWidth, nHeight ): the format by extension.
int SaveCurrentUserScreen(lua_State* state)
{
    LuaStackCheck check(state);
    SaveScreenshot(state, 0);
    return check.Return(0);
}

// application.registerNativePlugin ( sFilePath ): the plug-in of that name under the plug-ins folder.
int RegisterNativePlugin(lua_State* state)
{
    return ReturnGameAnswer(state, [](Game& game, const String& name) { return game.GetPluginSet().Register(name); });
}

// ---------------------------------------------------------------------------
// The current user's environment.

// application.getCurrentUserEnvironmentVariableCount ( )
int GetCurrentUserEnvironmentVariableCount(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushUnsigned(state, user ? user->GetEnvironment().variables.GetCount() : 0);
    return check.Return(1);
}

// application.getCurrentUserEnvironmentVariableNameAt ( nIndex )
int GetCurrentUserEnvironmentVariableNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    const uint32_t index = ReadIndex(state, 1);
    const GamePlayer::VariableTable* variables = user ? &user->GetEnvironment().variables : nullptr;
    PushText(state, variables && index < variables->GetCount() ? variables->GetKeyAt(index) : String());
    return check.Return(1);
}

// The current user's environment variable named in slot 1; null when missing.
AIVariable* FindEnvironmentVariable(lua_State* state)
{
    GamePlayer* user = FindCurrentUser();
    return user ? user->FindEnvironmentVariable(ReadString(state, 1)) : nullptr;
}

// application.setCurrentUserEnvironmentVariable ( sName, Value ): a number,
// text or boolean; any other value leaves the variable (made if missing) as it is.
int SetCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    AIVariable* variable = user ? user->GetOrCreateEnvironmentVariable(ReadString(state, 1)) : nullptr;
    if (variable && !AIScriptAPIValues::StoreEnvironmentValue(state, 2, *variable))
        Log::Warning(kLogCategoryScripting, "application.setCurrentUserEnvironmentVariable : invalid variable type.");
    return check.Return(0);
}

// application.getCurrentUserEnvironmentVariable ( sName ): nil unless a number, text or boolean.
int GetCurrentUserEnvironmentVariable(lua_State* state)
{
    return AIScriptAPIValues::ReturnEnvironmentValue(state, FindEnvironmentVariable(state));
}

// application.unsetCurrentUserEnvironmentVariable ( sName ): a name holding
// '*' is a pattern and removes every variable it matches.
int UnsetCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->RemoveEnvironmentVariables(ReadString(state, 1));
    return check.Return(0);
}

// The current user's boolean answer; false without one.
template <typename Call>
int ReturnCurrentUserAnswer(lua_State* state, Call call)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushBoolean(state, user && call(*user));
    return check.Return(1);
}

// application.clearCurrentUserEnvironment ( )
int ClearCurrentUserEnvironment(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->ClearEnvironment();
    return check.Return(0);
}

// application.saveCurrentUserEnvironment ( ): through the game's client callback.
int SaveCurrentUserEnvironment(lua_State* state)
{
    return ReturnCurrentUserAnswer(state, [](GamePlayer& user) { return user.SaveEnvironment(); });
}

// application.loadCurrentUserEnvironment ( sName ): through the game's client callback.
int LoadCurrentUserEnvironment(lua_State* state)
{
    return ReturnCurrentUserAnswer(state,
                                   [state](GamePlayer& user) { return user.LoadEnvironment(ReadString(state, 1)); });
}

// The environment's texts: the setters store slot 1.
int SetEnvironmentText(lua_State* state, String GamePlayer::Environment::*field)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->GetEnvironment().*field = ReadString(state, 1);
    return check.Return(0);
}

// application.setCurrentUserEnvironmentName ( sName )
int SetCurrentUserEnvironmentName(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::name);
}

// application.getCurrentUserEnvironmentName ( )
int GetCurrentUserEnvironmentName(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushText(state, user ? user->GetEnvironment().name : String());
    return check.Return(1);
}

// application.setCurrentUserEnvironmentTitle ( sTitle )
int SetCurrentUserEnvironmentTitle(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::title);
}

// application.setCurrentUserEnvironmentDescription ( sDescription )
int SetCurrentUserEnvironmentDescription(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::description);
}

// application.getCurrentUserEnvironmentVariableStatus ( sName ): kStatusNone when missing.
int GetCurrentUserEnvironmentVariableStatus(lua_State* state)
{
    LuaStackCheck check(state);
    const AIVariable* variable = FindEnvironmentVariable(state);
    PushNumber(state, variable ? static_cast<float>(variable->GetStatusWord()) : kStatusNone);
    return check.Return(1);
}

// application.saveCurrentUserEnvironmentVariable ( sName )
int SaveCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->SaveEnvironmentVariable(ReadString(state, 1));
    return check.Return(0);
}

// application.loadCurrentUserEnvironmentVariable ( sName )
int LoadCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->LoadEnvironmentVariable(ReadString(state, 1));
    return check.Return(0);
}

// application.setCurrentUserEnvironmentURL ( sURL ): kept in the Kernel's network record.
int SetCurrentUserEnvironmentURL(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->SetEnvironmentURL(ReadString(state, 1));
    return check.Return(0);
}

// application.getCurrentUserEnvironmentURL ( )
int GetCurrentUserEnvironmentURL(lua_State* state)
{
    return PushGameText(state, [](Game& game) { return game.GetEnvironmentURL(); });
}

// The local storage checks: the platform's answer.
template <bool (*Check)()>
int ReturnStorageCheck(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, Check());
    return check.Return(1);
}

// application.checkCurrentUserEnvironmentLocalStorageDevice ( )
int CheckCurrentUserEnvironmentLocalStorageDevice(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageDevice>(state);
}

// application.closeCurrentUserEnvironmentLocalStorageDevice ( )
int CloseCurrentUserEnvironmentLocalStorageDevice(lua_State* state)
{
    LuaStackCheck check(state);
    FileUtils::CloseLocalStorageDevice();
    return check.Return(0);
}

// application.checkCurrentUserEnvironmentLocalStorageSpace ( )
int CheckCurrentUserEnvironmentLocalStorageSpace(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageSpace>(state);
}

// application.checkCurrentUserEnvironmentLocalStorageWriteAccess ( )
int CheckCurrentUserEnvironmentLocalStorageWriteAccess(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageWriteAccess>(state);
}

// application.checkCurrentUserEnvironmentLocalStorageExistence ( )
int CheckCurrentUserEnvironmentLocalStorageExistence(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageExistence>(state);
}

// application.checkCurrentUserEnvironmentLocalStorageValidity ( )
int CheckCurrentUserEnvironmentLocalStorageValidity(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageValidity>(state);
}

// ---------------------------------------------------------------------------
// Frame time, options, restart and quit.

// application.getLastFrameTime ( ): seconds.
int GetLastFrameTime(lua_State* state)
{
    return PushGameNumber(state, [](Game& game) { return game.GetFrameTime(); }, 0.0f);
}

// application.getAverageFrameTime ( )
int GetAverageFrameTime(lua_State* state)
{
    return PushGameNumber(state, [](Game& game) { return game.GetAverageFrameTime(); }, 0.0f);
}

// application.setMinFrameTime ( nTime ): not below 0.0001 s.
int SetMinFrameTime(lua_State* state) { return SetGameNumber<&Game::SetMinFrameTime>(state); }

// application.setMaxFrameTime ( nTime ): not above 1 s.
int SetMaxFrameTime(lua_State* state) { return SetGameNumber<&Game::SetMaxFrameTime>(state); }

// application.getTotalFrameTime ( )
int GetTotalFrameTime(lua_State* state)
{
    return PushGameNumber(state, [](Game& game) { return game.GetTotalFrameTime(); }, 0.0f);
}

// application.resetTotalFrameTime ( nInitialTime ): not below 0.
int ResetTotalFrameTime(lua_State* state) { return SetGameNumber<&Game::ResetTotalFrameTime>(state); }

// application.resetAverageFrameTime ( nSampleCount ): 3 to 64 samples.
int ResetAverageFrameTime(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->ResetAverageFrameTime(ReadIndex(state, 1));
    return check.Return(0);
}

// application.getFrameTimeFactor ( ): 1 without a game.
int GetFrameTimeFactor(lua_State* state)
{
    return PushGameNumber(state, [](Game& game) { return game.GetFrameTimeFactor(); }, 1.0f);
}

// application.setFrameTimeFactor ( nFactor ): not below 0.
int SetFrameTimeFactor(lua_State* state) { return SetGameNumber<&Game::SetFrameTimeFactor>(state); }

// application.setUseAverageFrameTime ( bUse )
int SetUseAverageFrameTime(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->SetUseAverageFrameTime(ReadBoolean(state, 1));
    return check.Return(0);
}

// application.getUseAverageFrameTime ( )
int GetUseAverageFrameTime(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushBoolean(state, game && game->GetUseAverageFrameTime());
    return check.Return(1);
}

// application.getDataProfileName ( )
int GetDataProfileName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, Kernel::GetInstance()->GetDefaultResourcePath());
    return check.Return(1);
}

// How an option slot holds its value.
enum OptionEncoding
{
    kEncodingUnsigned,
    kEncodingSigned,
    kEncodingFloat
};

OptionEncoding GetOptionEncoding(uint32_t option)
{
    switch (option)
    {
    case kOptionTexturesMipmapBias:
    case kOptionStereoscopic3DSeparation:
    case kOptionStereoscopic3DConvergence:
    case kOptionDynamicShadowsDepthBias: return kEncodingFloat;
    case kOptionNetworkStreams: return kEncodingSigned;
    default:
        return option >= kOptionStereoscopic3DDistortionCoefficient0 &&
                       option <= kOptionStereoscopic3DDistortionCenterOffsetY
                   ? kEncodingFloat
                   : kEncodingUnsigned;
    }
}

// application.setOption ( kOption, nValue ): a boolean counts as 1 or 0, any
// other non-number as 0; the slot takes the float, or the number toward
// zero (saturating), as it holds its values.
int SetOption(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    if (!game)
        return check.Return(0);
    float value = 0.0f;
    if (lua_type(state, 2) == LUA_TBOOLEAN)
        value = ReadBoolean(state, 2) ? 1.0f : 0.0f;
    else if (lua_type(state, 2) == LUA_TNUMBER)
        value = ReadNumber(state, 2);
    const uint32_t option = ReadIndex(state, 1);
    uint32_t raw = 0;
    switch (GetOptionEncoding(option))
    {
    case kEncodingFloat: std::memcpy(&raw, &value, sizeof(raw)); break;
    case kEncodingSigned: raw = static_cast<uint32_t>(Math::SaturateToInteger<int32_t>(value)); break;
    case kEncodingUnsigned: raw = Math::SaturateToInteger<uint32_t>(value); break;
    }
    game->SetOption(option, raw, 1);
    return check.Return(0);
}

// application.getOption ( kOption ): the slot read back as it holds its value.
int GetOption(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    const uint32_t option = ReadIndex(state, 1);
    const uint32_t raw = game ? game->GetOption(option) : 0;
    switch (GetOptionEncoding(option))
    {
    case kEncodingFloat:
    {
        float value;
        std::memcpy(&value, &raw, sizeof(value));
        PushNumber(state, value);
        break;
    }
    case kEncodingSigned: PushInteger(state, static_cast<int32_t>(raw)); break;
    case kEncodingUnsigned: PushUnsigned(state, raw); break;
    }
    return check.Return(1);
}

// application.restart ( [sDataProfileName] ): at the next game update; a
// given profile (nil: none) replaces the data profile.
int Restart(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    if (!game)
        return check.Return(0);
    if (HasArgument(state, 1))
        game->SetRestartDataProfile(ReadString(state, 1));
    game->RequestRestart();
    return check.Return(0);
}

// application.quit ( ): at the next game update.
int Quit(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->RequestQuit();
    return check.Return(0);
}

} // namespace ApplicationPackage

#include "Generated/AIScriptAPI_ApplicationTable.inc"

} // namespace EngineCore
} // namespace Orrery
