// The running game: its life cycle (start, pause, resume, stop, reset), its
// option slots, its identity and its frame. Game layer; reference counted, created by the GameFactory (in
// the Kernel's game list until destroyed); the Kernel runs its frame and
// renders it while it runs and is not paused. Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/SharedLibrary.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace LumoX {
class Plugin;
}

namespace Orrery {
namespace EngineCore {

class AIModel;
class AIScriptHost;
class Buffer;
class GamePlayer;
class MessageManager;
class Object;
class ObjectModel;
class Scene;

class Game : public RefCounter
{
public:
    enum : uint32_t { kOptionCount = 96 };
    // Called by SetOption before it applies a value.
    typedef void (*OptionChangedCallback)(Game* game, uint32_t index, uint32_t value, void* userData);
    typedef void (*UserSceneChangedCallback)(GamePlayer* user, void* userData);
    typedef void (*SceneUnloadedCallback)(Scene* scene, void* userData);
    // The environment callbacks return 1 when the client took the request.
    typedef int (*EnvironmentCallback)(GamePlayer* user, const String& environmentName, void* userData);
    typedef int (*EnvironmentVariableCallback)(GamePlayer* user, const String& environmentName,
                                               const String& variableName, void* userData);
    typedef int (*SaveScreenshotCallback)(GamePlayer* user, const String& name, const Buffer& image, void* userData);
    typedef void (*QuitCallback)(Game* game, void* userData);
    // 1: the host plays the movie.
    typedef int (*PlayOverlayMovieCallback)(Game* game, const String& moviePath, void* userData);
    typedef void (*StopOverlayMovieCallback)(Game* game, void* userData);

    // A client callback: not set while the function is null; the user data
    // comes back as the last argument.
    template <typename Function>
    struct ClientCallback
    {
        Function function = nullptr;
        void* userData = nullptr;
    };
    struct ClientCallbacks
    {
        ClientCallback<UserSceneChangedCallback> userSceneChanged;
        ClientCallback<SceneUnloadedCallback> sceneUnloaded;
        ClientCallback<EnvironmentCallback> saveEnvironment;
        ClientCallback<EnvironmentCallback> loadEnvironment;
        ClientCallback<EnvironmentCallback> deleteEnvironment;
        ClientCallback<EnvironmentVariableCallback> saveEnvironmentVariable;
        ClientCallback<EnvironmentVariableCallback> loadEnvironmentVariable;
        ClientCallback<SaveScreenshotCallback> saveScreenshot;
        ClientCallback<QuitCallback> quit;
        ClientCallback<PlayOverlayMovieCallback> playOverlayMovie;
        ClientCallback<StopOverlayMovieCallback> stopOverlayMovie;
        ClientCallback<OptionChangedCallback> optionChanged;
    };
    typedef StringHashTable<AIVariable, kMemCategoryMisc> Environment;

    // Creates the script host and hands it the Kernel's script and native APIs.
    Game();
    // Leaves the game factory's list and destroys the script host.
    ~Game() override;
    // The last reference destroys the game and frees its Memory block.
    void Release() override;

    const String& GetName() const { return m_name; }
    void SetName(const String& name) { m_name = name; }

    // Null only when its allocation failed.
    AIScriptHost* GetScriptHost() const { return m_scriptHost; }

    bool IsRunning() const { return m_running; }
    bool IsPaused() const { return m_paused; }
    // Frames completed since the last reset.
    uint32_t GetFrameCounter() const { return m_frameCounter; }

    // A game neither running nor paused is reset first. True.
    bool Start();
    // Nothing unless running and not paused.
    void Pause();
    // A game that never ran is started; a paused or running one runs again
    // and re-applies the viewport rotation.
    void Resume();
    // Nothing unless running or paused; resets the game unless the Kernel is
    // stopping.
    void Stop();
    // Back to the loaded state: not running, not paused, frame counter 0. 1.
    bool Reset();

    // The raw 32-bit slot; 0 for an index past the slots.
    uint32_t GetOption(uint32_t index) const { return index < kOptionCount ? m_options[index] : 0; }
    // Stores the value; with apply 1 calls the option-changed callback and
    // carries out the option's action. Indexes past the slots are ignored
    // with a warning.
    void SetOption(uint32_t index, uint32_t value, int apply);

    // Client callbacks; each setter stores the pair and returns the game.
    const ClientCallbacks& GetClientCallbacks() const { return m_callbacks; }
    Game* SetOptionChangedCallback(OptionChangedCallback callback, void* userData);
    Game* SetUserSceneChangedCallback(UserSceneChangedCallback callback, void* userData);
    UserSceneChangedCallback GetUserSceneChangedCallback() const { return m_callbacks.userSceneChanged.function; }
    void* GetUserSceneChangedCallbackUserData() const { return m_callbacks.userSceneChanged.userData; }
    Game* SetSceneUnloadedCallback(SceneUnloadedCallback callback, void* userData);
    Game* SetSaveEnvironmentCallback(EnvironmentCallback callback, void* userData);
    Game* SetLoadEnvironmentCallback(EnvironmentCallback callback, void* userData);
    Game* SetDeleteEnvironmentCallback(EnvironmentCallback callback, void* userData);
    Game* SetSaveEnvironmentVariableCallback(EnvironmentVariableCallback callback, void* userData);
    Game* SetLoadEnvironmentVariableCallback(EnvironmentVariableCallback callback, void* userData);
    Game* SetSaveScreenshotCallback(SaveScreenshotCallback callback, void* userData);
    Game* SetQuitCallback(QuitCallback callback, void* userData);
    Game* SetPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* userData);
    Game* SetStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* userData);

    // Captures the Kernel's main render target, resampled to width x height
    // when both are non-zero, turned back from the screen rotation and
    // encoded by the name's extension (bmp, jpg, tga). The image goes to the
    // save-screenshot callback, or with toTexture 1 to the cache as the file
    // of that name (".tga" added without an extension), reloading the texture
    // of that name. 1 on success; 0 without a local user or the callback (in
    // both modes), for another extension or when the read-back fails.
    // GameScreenshot.cpp.
    int SaveScreenshot(const String& name, int toTexture, uint32_t width, uint32_t height);

    // The variables every new local user's environment starts with. The
    // variable of that name, added as nil when missing; null when it cannot
    // be added.
    AIVariable* GetDefaultUserVariable(const String& name);
    const Environment& GetDefaultUserEnvironment() const { return m_defaultUserEnvironment; }
    // The environment server address, kept in the Kernel's network record.
    bool SetEnvironmentURL(const String& url);
    String GetEnvironmentURL() const;

    // The user of that identifier; null when none.
    GamePlayer* FindPlayer(uint32_t userID) const;

    // AI models every new local user receives, retained. False for null or
    // a model already listed.
    bool AddUserAIModel(AIModel* model);
    // Releases the model and closes the gap; an index past the list does nothing.
    void RemoveUserAIModelAt(uint32_t index);
    uint32_t GetUserAIModelCount() const { return m_userAIModels.GetCount(); }
    AIModel* GetUserAIModelAt(uint32_t index) const { return m_userAIModels[index]; }

    // Native plug-ins the game uses by name, unique; registered at start.
    bool AddNativePluginReference(const String& name);
    void RemoveAllNativePluginReferences() { m_nativePluginReferences.RemoveAll(); }
    uint32_t GetNativePluginReferenceCount() const { return m_nativePluginReferences.GetCount(); }
    const String& GetNativePluginReferenceAt(uint32_t index) const { return m_nativePluginReferences[index]; }

    // Native plug-ins (GamePlugins.cpp).
    enum NativePluginEvent : uint32_t
    {
        kNativePluginEventStart = 0x7cbb0aef,
        kNativePluginEventFrameBegin = 0x9791c035,
        kNativePluginEventFrameEnd = 0x6a05f39a,
        kNativePluginEventPause = 0x3458cd8d,
        kNativePluginEventResume = 0x2d9073a7,
        kNativePluginEventStop = 0x1802643e,
        kNativePluginEventRenderBegin = 0x7d99beb9,
        kNativePluginEventRenderEnd = 0x5eccbef5
    };
    struct PluginInfo
    {
        // Closed by UnregisterNativePlugins; none for a statically linked plug-in.
        SharedLibrary library;
        // Not owned: the plug-in's code made it and the engine never deletes it.
        LumoX::Plugin* plugin = nullptr;
        // From the manifest, or the identifier of a statically linked plug-in.
        String name;
    };
    // Every statically linked plug-in, then every referenced one; a failure
    // does not stop the others. True when all registered.
    bool RegisterNativePlugins();
    bool RegisterStaticNativePlugin(uint32_t index);
    // Loads the plug-in from its folder under the plug-ins folder; true at
    // once when one of that name is registered. A failure logs its warning
    // and leaves nothing registered or open.
    bool RegisterNativePlugin(const String& name);
    // Reads and checks a manifest; false, with its warning, when the plug-in
    // cannot be used on this platform.
    bool ParseNativePluginManifest(const String& path, String& name, String& library);
    // Forgets every plug-in and closes the libraries; the plug-ins' audio
    // back-ends and script packages go too.
    void UnregisterNativePlugins();
    // Forwards one of the NativePluginEvent identifiers to every plug-in that
    // takes events; other identifiers are dropped.
    void SendNativePluginsEvent(uint32_t event);
    uint32_t GetNativePluginCount() const { return m_nativePlugins.GetCount(); }

private:
    static String MakeNativePluginsFolder();
    StringHashTable<PluginInfo, kMemCategoryMisc> m_nativePlugins;
    // The Kernel's home folder at construction followed by "Plugins/".
    String m_nativePluginsFolder = MakeNativePluginsFolder();

public:

    uint32_t GetGameID() const { return m_gameID; }
    void SetGameID(uint32_t id) { m_gameID = id; }
    // out = MD5 of the game ID's decimal text, 32 lower-case hex digits.
    void GetUniqueIdentifier(String& out) const;
    // Stores the path with "/" separators; the game folder is its part up to
    // the last "/" inclusive, or "./".
    void SetGameFilePath(const String& path);
    const String& GetGameFilePath() const { return m_gameFilePath; }
    const String& GetGameFolder() const { return m_gameFolder; }
    uint32_t GetLocalUserID() const { return m_localUserID; }

    // Scene ID 0: the runtime object of that identifier; otherwise the object
    // of that identifier in the referenced, loaded scene of that ID. Null when
    // there is none.
    Object* FindObject(uint32_t objectID, uint32_t sceneID) const;

    // One frame of game logic; the game is the Kernel's current game during
    // it. Nothing runs while the Kernel is stopping. True unless a user's AI
    // update failed.
    bool Update();

    // Users, runtime objects, application events and the message queue.
    enum : uint32_t
    {
        kAnyUserID = 0xFFFFFFFFu,
        kRuntimeObjectIDFlag = 0x80000000u, // as an ID to create: the next free one
        kFirstRuntimeObjectID = 0x80000008u
    };
    // Null only when its allocation failed.
    MessageManager* GetMessageManager() const { return m_messageManager; }
    // kAnyUserID takes the highest free ID up to the user count. The user of
    // that ID when there is one already; null when it cannot be made. The
    // local user receives the user AI models, main object and camera and a
    // copy of the default environment.
    GamePlayer* CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t mainCameraID);
    // False when no user has the ID.
    bool DestroyPlayer(uint32_t userID);
    void DestroyAllPlayers();
    // False only when the new ID is taken; the local user ID follows first.
    bool ChangeUserID(uint32_t oldID, uint32_t newID);
    // The local users in ID order, and in render order.
    void RebuildUserLists();
    // Display ascending, render priority descending, ID ascending.
    static int CompareRenderOrder(const GamePlayer* a, const GamePlayer* b);
    uint32_t GetUserCount() const { return m_users.GetCount(); }
    GamePlayer* GetUserAt(uint32_t index) const { return m_users.GetValueAt(index); }
    uint32_t GetLocalUserCount() const { return m_localUsers.GetCount(); }
    GamePlayer* GetLocalUserAt(uint32_t index) const { return m_localUsers[index]; }
    uint32_t GetRenderOrderCount() const { return m_renderOrder.GetCount(); }
    GamePlayer* GetRenderOrderAt(uint32_t index) const { return m_renderOrder[index]; }
    // Replaces the user's environment variables by copies of the defaults.
    void ResetUserEnvironment(GamePlayer* user);
    // "onUserEnterSession" / "onUserLeaveSession" to the local users' AI
    // models for the users created / destroyed since the last call.
    void SendUserEnterSessionEvents();
    void SendUserLeaveSessionEvents();
    void ClearSessionUserIDs();
    // Queues the event for the local users' AI models that handle it; the
    // number of local users visited.
    uint32_t SendApplicationEvent(const char* name);

    // The models of the local user's main object and camera; retained.
    void SetUserMainObjectModel(ObjectModel* model);
    void SetUserMainCameraModel(ObjectModel* model);
    ObjectModel* GetUserMainObjectModel() const { return m_userMainObjectModel; }
    ObjectModel* GetUserMainCameraModel() const { return m_userMainCameraModel; }

    // Runtime objects: IDs with the top bit. The created object is held by
    // the runtime-object table only; null on refusal (logged).
    Object* CreateRuntimeObject(ObjectModel* model, uint32_t objectID);
    bool RegisterRuntimeObject(uint32_t objectID, Object* object);
    // Deferred: marked being destroyed and destroyed at the frame's end.
    bool DestroyRuntimeObject(uint32_t objectID, bool deferred, bool recursive);
    void DestroyAllRuntimeObjects();
    void RecomputeNextRuntimeObjectID();
    uint32_t GetNextRuntimeObjectID() const { return m_nextRuntimeObjectID; }
    uint32_t GetRuntimeObjectCount() const { return m_runtimeObjects.GetCount(); }
    const Array<uint32_t, kMemCategoryMisc>& GetPendingRuntimeObjectDestructions() const
    {
        return m_pendingRuntimeObjectDestructions;
    }
    // The message queue and every user forget the object.
    void ClearObjectReferences(Object* object);

private:
    // Options.cpp: the constructor's defaults and each option's action.
    void ApplyOptionDefaults();
    void ApplyOption(uint32_t index, uint32_t value);
    void ApplyShadowQuality(uint32_t level);

    String m_name;
    String m_gameFilePath;
    String m_gameFolder;
    uint32_t m_gameID = 0;
    uint32_t m_localUserID = 0;
    uint32_t m_options[kOptionCount] = {};
    ClientCallbacks m_callbacks;
    Environment m_defaultUserEnvironment;
    // Owning references, by user ID.
    IntegerHashTable<GamePlayer*, kMemCategoryMisc> m_users;
    Array<AIModel*, kMemCategoryAI> m_userAIModels;
    Array<String, kMemCategoryMisc> m_nativePluginReferences;
    AIScriptHost* m_scriptHost = nullptr;

    // Users, runtime objects, application events and the message queue.
    void SendSessionEvents(const char* handler, IntegerHashTable<uint32_t, kMemCategoryNetwork>& ids);
    void DestroyRuntimeGroupChildren(Object* group, bool deferred, bool recursive);
    MessageManager* m_messageManager = nullptr;
    Array<GamePlayer*, kMemCategoryMisc> m_localUsers;
    Array<GamePlayer*, kMemCategoryMisc> m_renderOrder;
    IntegerHashTable<Object*, kMemCategoryObjects> m_runtimeObjects;
    uint32_t m_nextRuntimeObjectID = kFirstRuntimeObjectID;
    Array<uint32_t, kMemCategoryMisc> m_pendingRuntimeObjectDestructions;
    IntegerHashTable<uint32_t, kMemCategoryNetwork> m_enteredUserIDs;
    IntegerHashTable<uint32_t, kMemCategoryNetwork> m_leftUserIDs;
    ObjectModel* m_userMainObjectModel = nullptr;
    ObjectModel* m_userMainCameraModel = nullptr;
    bool m_running = false;
    bool m_paused = false;
    uint32_t m_frameCounter = 0;
};

} // namespace EngineCore
} // namespace Orrery
