// The running game: its life cycle (start, pause, resume, stop, reset), its
// option slots, its identity, what its game file references (scenes, models,
// resources, shaders) and its frame. Game layer; reference counted, created
// and loaded by the GameFactory (in the Kernel's game list until destroyed);
// the Kernel runs its frame and renders it while it runs and is not paused.
// Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GameFrameClock.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Game/GameOptionTable.h"
#include "EngineCore/HighLevel/Game/GamePluginSet.h"
#include "EngineCore/HighLevel/Game/GameRuntimeObjects.h"
#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/uint128.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIModel;
class AIScriptHost;
class Buffer;
class File;
class GamePlayer;
class MessageManager;
class MOVMovie;
class Object;
class ObjectModel;
class Resource;
class Scene;

class Game : public RefCounter
{
public:
    // Called by SetOption before it applies a value.
    typedef void (*OptionChangedCallback)(Game* game, uint32_t index, uint32_t value, void* userData);
    typedef void (*UserSceneChangedCallback)(GamePlayer* user, void* userData);
    typedef void (*SceneUnloadedCallback)(Scene* scene, void* userData);
    // The environment callbacks return 1 when the client took the request.
    typedef int (*EnvironmentCallback)(GamePlayer* user, const String& environmentName, void* userData);
    typedef int (*EnvironmentVariableCallback)(GamePlayer* user, const String& environmentName,
                                               const String& variableName, void* userData);
    typedef int (*SaveScreenshotCallback)(GamePlayer* user, const String& name, const Buffer& image, void* userData);
    // 1 when the client wrote (or queued) the file.
    typedef int (*WritePlayerFileCallback)(const String& fileName, const Buffer& bytes, void* userData);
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
        ClientCallback<WritePlayerFileCallback> writePlayerFile;
        ClientCallback<SaveScreenshotCallback> saveScreenshot;
        ClientCallback<QuitCallback> quit;
        ClientCallback<PlayOverlayMovieCallback> playOverlayMovie;
        ClientCallback<StopOverlayMovieCallback> stopOverlayMovie;
        ClientCallback<OptionChangedCallback> optionChanged;
    };
    typedef StringHashTable<AIVariable, kMemCategoryMisc> Environment;

    // Creates the script host and hands it the Kernel's script and native APIs.
    Game();
    // Logs the average frame rate, releases everything the game holds,
    // leaves the game factory's list and destroys the script host.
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

    // A game neither running nor paused is reset first. False, with the
    // state flags unchanged, when an exception escaped the start steps.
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

    // The raw 32-bit slot; 0 for an index past the slots. Indexes are
    // GameOption values, or script numbers that may lie past them.
    uint32_t GetOption(uint32_t index) const { return m_options.Get(index); }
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
    Game* SetWritePlayerFileCallback(WritePlayerFileCallback callback, void* userData);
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
    GamePlayer* FindPlayerBySerialNumber(uint32_t serialNumber) const;

    // AI models every new local user receives, retained. False for null or
    // a model already listed.
    bool AddUserAIModel(AIModel* model);
    // Releases the model and closes the gap; an index past the list does nothing.
    void RemoveUserAIModelAt(uint32_t index);
    uint32_t GetUserAIModelCount() const { return m_userAIModels.GetCount(); }
    AIModel* GetUserAIModelAt(uint32_t index) const { return m_userAIModels[index]; }

    // Native plug-ins: the set, and forwards to it.
    GamePluginSet& GetPluginSet() { return m_plugins; }
    const GamePluginSet& GetPluginSet() const { return m_plugins; }
    bool AddNativePluginReference(const String& name) { return m_plugins.AddReference(name); }
    void RemoveAllNativePluginReferences() { m_plugins.RemoveAllReferences(); }
    // The engine events plug-ins take; the Kernel sends the render ones.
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
    void SendNativePluginsEvent(uint32_t event) { m_plugins.SendEvent(event); }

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

    // Scene references, keyed by the CRC-32 of the scene name; each holds one
    // reference on its scene until the game is destroyed.
    struct SceneRef
    {
        Scene* scene = nullptr;
        // From the game file (0 below version 10); 3 for a scene change.
        uint32_t flags = 0;
    };
    static const uint32_t kSceneRefFlagsOnChange = 3;
    typedef IntegerHashTable<SceneRef, kMemCategoryMisc> SceneRefTable;
    // Finds or makes the scene through the scene factory with the Kernel's
    // data profile. Nothing when a scene of that name is referenced already or
    // no scene comes back. True when the scene is referenced afterwards.
    bool AddSceneRef(const String& sceneName, uint32_t flags);
    // Releases every scene reference.
    void RemoveAllSceneRefs();
    const SceneRefTable& GetSceneRefs() const { return m_sceneRefs; }
    // The referenced scene of that ID; null when none.
    Scene* GetReferencedScene(uint32_t sceneID) const;
    // The referenced scene a script names for a scene change: a name holding
    // a folder is referenced first when a scene of that name is in memory or
    // its file is there. Null when there is none (nothing is referenced).
    Scene* FindSceneForChange(const String& sceneName);
    // Scenes a user left, unloaded by the frame once no local user is in them.
    void AddLeftSceneID(uint32_t sceneID);
    Array<uint32_t, kMemCategoryMisc>& GetLeftSceneIDs() { return m_leftSceneIDs; }
    // Whether a local user is in that scene.
    bool IsSceneUsed(uint32_t sceneID) const;

    // What the game file says the game uses: resources by type and name and
    // object models by name, each listed once.
    bool AddReferencedFile(uint8_t type, const String& name);
    bool IsResourceReferenced(uint8_t type, const String& name) const;
    void RemoveAllReferencedFiles() { m_referencedFiles.RemoveAll(); }
    uint32_t GetReferencedFileCount() const { return m_referencedFiles.GetCount(); }
    const ResourceRef& GetReferencedFileAt(uint32_t index) const { return m_referencedFiles[index]; }
    bool AddReferencedModel(const String& name);
    bool IsModelReferenced(const String& name) const;
    void RemoveAllReferencedModels() { m_referencedModels.RemoveAll(); }
    uint32_t GetReferencedModelCount() const { return m_referencedModels.GetCount(); }
    const String& GetReferencedModelAt(uint32_t index) const { return m_referencedModels[index]; }

    // Shader programs the game file lists. The two bytes of an info are kept
    // as the file gives them; nothing reads them.
    struct ShaderInfo
    {
        uint8_t byte0;
        uint8_t byte1;
        uint16_t reserved;
        uint64_t key;
    };
    // A linked program; the frame preloads those of kind 0.
    struct ShaderLink
    {
        uint8_t kind;
        uint128 key;
    };
    bool AddShaderInfo(uint8_t byte0, uint8_t byte1, uint64_t key);
    bool AddShaderLink(uint8_t kind, const uint128& key);
    void ClearShaderLists();
    void RemoveAllShaderInfos() { m_shaderInfos.RemoveAll(); }
    void RemoveAllShaderLinks() { m_shaderLinks.RemoveAll(); }
    uint32_t GetShaderInfoCount() const { return m_shaderInfos.GetCount(); }
    const ShaderInfo& GetShaderInfoAt(uint32_t index) const { return m_shaderInfos[index]; }
    uint32_t GetShaderLinkCount() const { return m_shaderLinks.GetCount(); }
    const ShaderLink& GetShaderLinkAt(uint32_t index) const { return m_shaderLinks[index]; }
    // The index of the next shader link to preload; 0 after every load.
    uint16_t GetShaderLinkPreloadCursor() const { return m_shaderLinkPreloadCursor; }
    void SetShaderLinkPreloadCursor(uint16_t cursor) { m_shaderLinkPreloadCursor = cursor; }

    // keep: loads the model (or resource) and holds one reference on it until
    // it is released here or the game resets; asking twice holds it once.
    // Not keep: releases a held one. A load that fails holds nothing; a name
    // the game has no file for is the calling script's mistake, said as such.
    void ForceModelToStayLoaded(const String& name, bool keep);
    void ForceResourceToStayLoaded(uint32_t type, const String& name, bool keep);
    uint32_t GetStayLoadedModelCount() const { return m_stayLoadedModels.GetCount(); }
    uint32_t GetStayLoadedResourceCount() const { return m_stayLoadedResources.GetCount(); }

    // The models the local user's main object and camera are made from;
    // retained. Setting the same model does nothing.
    void SetUserMainObjectModel(ObjectModel* model);
    void SetUserMainCameraModel(ObjectModel* model);
    ObjectModel* GetUserMainObjectModel() const { return m_userMainObjectModel; }
    ObjectModel* GetUserMainCameraModel() const { return m_userMainCameraModel; }

    // The object that carries the audio listener; retained. True.
    bool SetAudioListenerObject(Object* object);
    Object* GetAudioListenerObject() const { return m_audioListenerObject; }

    // One overlay movie plays at a time. Both return whether one plays now;
    // asking for the one that plays leaves it playing. A movie name the game
    // has no file for is the calling script's mistake, said as such.
    bool PlayOverlayExternalMovie(const String& path);
    bool PlayOverlayMovie(const String& name);
    void StopOverlayMovie();
    bool IsOverlayMoviePlaying() const { return !m_overlayMovieName.IsEmpty(); }
    const String& GetOverlayMovieName() const { return m_overlayMovieName; }
    // The engine movie that plays it; null when the host or the platform plays it.
    MOVMovie* GetOverlayMovie() const { return m_overlayMovie; }

    // What the host learns of a game's own quit, on the frame's thread: it
    // begins, before the game's quit handlers (the host bounds the shutdown
    // from here). Process-wide; null for none.
    typedef void (*QuitHook)();
    static void SetQuitHook(QuitHook hook);

    // Handled at the start of the next frame.
    void RequestRestart() { m_restartRequested = true; }
    void RequestQuit() { m_quitRequested = true; }
    bool IsRestartRequested() const { return m_restartRequested; }
    bool IsQuitRequested() const { return m_quitRequested; }
    // The data profile the next start hands to the Kernel.
    void SetRestartDataProfile(const String& name) { m_dataProfileName = name; }
    const String& GetDataProfileName() const { return m_dataProfileName; }

    // Game file: reads "Games/<name>.gam" under the Kernel's home folder. False
    // for an empty name, a file that does not open or a bad tag.
    bool Load();
    // Items the game file carries that nothing else reads.
    const String& GetGameFileText() const { return m_gameFileText; }
    void SetGameFileText(const String& text) { m_gameFileText = text; }
    uint8_t GetGameFileFlag() const { return m_gameFileFlag; }
    void SetGameFileFlag(uint8_t flag) { m_gameFileFlag = flag; }
    // 3 "RkX", 2 "RkI", 1 "RkP", as resources keep theirs.
    uint8_t GetGameFileTagKind() const { return m_gameFileTagKind; }
    void SetGameFileTagKind(uint8_t kind) { m_gameFileTagKind = kind; }

    // Frame clock: the clock, and forwards to it.
    GameFrameClock& GetFrameClock() { return m_frameClock; }
    const GameFrameClock& GetFrameClock() const { return m_frameClock; }
    float GetFrameTime() const { return m_frameClock.GetFrameTime(); }
    float GetAverageFrameTime() const { return m_frameClock.GetAverageFrameTime(); }
    float GetTotalFrameTime() const { return m_frameClock.GetTotalFrameTime(); }
    float GetMinFrameTime() const { return m_frameClock.GetMinFrameTime(); }
    float GetMaxFrameTime() const { return m_frameClock.GetMaxFrameTime(); }
    float GetFrameTimeFactor() const { return m_frameClock.GetFrameTimeFactor(); }
    bool GetUseAverageFrameTime() const { return m_frameClock.GetUseAverageFrameTime(); }
    void UpdateFrameTime() { m_frameClock.Step(); }
    void SetMinFrameTime(float seconds) { m_frameClock.SetMinFrameTime(seconds); }
    void SetMaxFrameTime(float seconds) { m_frameClock.SetMaxFrameTime(seconds); }
    void ResetTotalFrameTime(float seconds) { m_frameClock.ResetTotalFrameTime(seconds); }
    void SetFrameTimeFactor(float factor) { m_frameClock.SetFrameTimeFactor(factor); }
    void SetUseAverageFrameTime(bool use) { m_frameClock.SetUseAverageFrameTime(use); }
    void ResetAverageFrameTime(uint32_t sampleCount) { m_frameClock.ResetAverageFrameTime(sampleCount); }
    // Links up to 32 shader links of kind 0 per call while the graphics
    // device is initialised; true once every link has been visited.
    bool PreloadShaders();
    // The frame counter of the frame that runs, for object updates.
    static uint32_t GetFrameNumber();
    // Told of every frame step as it runs, with the user of a user step
    // (else null); for tests and profiling.
    typedef void (*FrameStepCallback)(Game* game, const char* step, GamePlayer* user, void* userData);
    void SetFrameStepCallback(FrameStepCallback callback, void* userData);

private:
    void TraceFrameStep(const char* step, GamePlayer* user = nullptr);
    static void TellQuitHook();
    // GameFrame.cpp: the steps of Update.
    bool HandleRestartAndQuit();
    void EndFinishedOverlayMovie();
    void SendSessionAndSceneEvents();
    void UpdateLocalUsersInput();
    bool UpdateLocalUsers();
    // The local users' steps over users, a held copy of them made here.
    bool UpdateHeldUsers(Array<GamePlayer*, kMemCategoryMisc>& users);
    void UpdateAudioListener();
    void UnloadLeftScenes();
    GamePluginSet m_plugins;
    GameFrameClock m_frameClock;
    ClientCallback<FrameStepCallback> m_frameStepCallback;

public:

    // One frame of game logic; the game is the Kernel's current game during
    // it. Nothing runs while the Kernel is stopping. True unless a user's AI
    // update failed.
    bool Update();

    // Users, runtime objects, application events and the message queue.
    enum : uint32_t
    {
        kAnyUserID = 0xFFFFFFFFu,
        kRuntimeObjectIDFlag = GameRuntimeObjects::kIDFlag, // as an ID to create: the next free one
        kFirstRuntimeObjectID = GameRuntimeObjects::kFirstID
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
    // Every distant user, as DestroyPlayer would, in work that grows with
    // their number only (a session of a host that came back may hold many);
    // how many queued messages for them were dropped (0 when it had to go
    // one by one).
    uint32_t DestroyDistantPlayers();
    // The users of those IDs (any order; IDs of no user are skipped), as
    // DestroyPlayer would each, with one walk of the queues and one merge of
    // their departures for them all, and one log line. How many queued
    // messages for them were dropped (0 when it had to go one by one).
    uint32_t DestroyPlayers(const uint32_t* userIDs, uint32_t count);
    // The local user ID follows a change of the local user. A local user
    // takes an ID a distant user holds (that user is destroyed: the session
    // gives each ID once); any other taken ID is refused (false, warned)
    // with nothing changed. A departure under the new ID not yet told to the
    // scripts is queued to them before the change, so that they hear it
    // under that ID before any user holds it.
    bool ChangeUserID(uint32_t oldID, uint32_t newID);
    // The local users are kept in ID order, and in render order: ListUser
    // puts a local user in both lists at its place (a distant user in none;
    // one listed already moves); false (logged) when a list cannot grow.
    bool ListUser(GamePlayer* user);
    void UnlistUser(GamePlayer* user);
    // Users whose presence, ID, scene or locality changed, noted as they
    // change: the walks that follow the users every frame (a scene's user
    // table, the network's copy) look at these rather than at every user.
    // Positions count the notes; a position of another game is never one
    // of this game's.
    void NoteUserChanged(uint32_t userID);
    uint64_t GetUserChangeEnd() const { return m_userChangeBase + m_userChanges.GetCount(); }
    // The IDs noted from position from to the end into ids, ascending, each
    // once. False when they are no longer kept (many changes, or another
    // game's position): the caller then walks every user.
    bool CollectUserChanges(uint64_t from, Array<uint32_t, kMemCategoryMisc>& ids) const;
    // Users walked by the scene user step since the game was made: tests
    // bound what a frame with idle users costs.
    uint64_t GetSceneUserWork() const { return m_sceneUserWork; }
    void CountSceneUserWork(uint32_t users) { m_sceneUserWork += users; }
    // Users walked to keep the lists since the game was made: tests bound
    // what one user's arrival costs.
    uint64_t GetUserListWork() const { return m_userListWork; }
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

    // Runtime objects: the table, and forwards to it.
    GameRuntimeObjects& GetRuntimeObjects() { return m_runtimeObjects; }
    const GameRuntimeObjects& GetRuntimeObjects() const { return m_runtimeObjects; }
    // A null model is refused as not found; an empty object is asked for
    // by CreateEmptyRuntimeObject.
    Object* CreateRuntimeObject(ObjectModel* model, uint32_t objectID) { return m_runtimeObjects.Create(model, objectID); }
    Object* CreateEmptyRuntimeObject(uint32_t objectID) { return m_runtimeObjects.CreateEmpty(objectID); }
    bool DestroyRuntimeObject(uint32_t objectID, bool deferred, bool recursive)
    {
        return m_runtimeObjects.Destroy(objectID, deferred, recursive);
    }
    void DestroyAllRuntimeObjects() { m_runtimeObjects.DestroyAll(); }
    // The message queue and every user forget the object.
    void ClearObjectReferences(Object* object);

private:
    // What the option table's actions reach of this game.
    GameOptionTable::Targets GetOptionTargets() const;

    // GameFile.cpp: the items of the game file, in file order.
    bool LoadBody(File& file, uint8_t version);
    void LoadIdentity(File& file, uint8_t version);
    void LoadUserAIModels(File& file, uint8_t version);
    void LoadUserModels(File& file);
    void LoadSceneRefs(File& file, uint8_t version);
    void LoadFileRefs(File& file);
    void LoadModelRefs(File& file);
    void LoadDefaultUserEnvironment(File& file);
    void LoadOptions(File& file, uint8_t version);
    void LoadNativePluginRefs(File& file);
    void LoadShaderLists(File& file, uint8_t version);

    // Game.cpp: steps shared by start, reset and destruction.
    void ReinitReferencedScenes();
    void ClearReferencedScenes();
    void ReleaseStayLoaded();
    void ReloadUserModels();

    String m_name;
    String m_gameFilePath;
    String m_gameFolder;
    uint32_t m_gameID = 0;
    uint32_t m_localUserID = 0;
    GameOptionTable m_options;
    ClientCallbacks m_callbacks;
    Environment m_defaultUserEnvironment;
    // Owning references, by user ID.
    IntegerHashTable<GamePlayer*, kMemCategoryMisc> m_users;
    Array<AIModel*, kMemCategoryAI> m_userAIModels;
    AIScriptHost* m_scriptHost = nullptr;

    // Users, runtime objects, application events and the message queue.
    // Tells the IDs (only the one given, when one is) and takes them out of ids.
    void SendSessionEvents(const char* handler, IntegerHashTable<uint32_t, kMemCategoryNetwork>& ids,
                           const uint32_t* onlyID = nullptr);
    MessageManager* m_messageManager = nullptr;
    Array<GamePlayer*, kMemCategoryMisc> m_localUsers;
    // The frame's held copy of the local users, its block kept between frames.
    Array<GamePlayer*, kMemCategoryMisc> m_userWalk;
    bool m_walkingUsers = false;
    Array<GamePlayer*, kMemCategoryMisc> m_renderOrder;
    GameRuntimeObjects m_runtimeObjects{*this};
    uint64_t m_userListWork = 0;
    // DestroyPlayer but for the user's queued messages and the record of
    // its departure; destroyed when there was a user to destroy. logged:
    // says so in a line of its own (many that go together share one).
    bool DiscardPlayer(uint32_t userID, bool& destroyed, bool logged);
    void RecordDeparture(uint32_t userID);
    // The same for ascending IDs, merged into the departures at once.
    void RecordDepartures(const uint32_t* sortedIDs, uint32_t count);
    // Destroys the users of m_departingIDs (ascending, each once).
    uint32_t DestroyDepartingPlayers();
    Array<GamePlayer*, kMemCategoryNetwork> m_departingUsers;
    Array<uint32_t, kMemCategoryNetwork> m_departedScratch;
    // The user change notes, and the position of the first.
    Array<uint32_t, kMemCategoryMisc> m_userChanges;
    static uint64_t NextUserChangeBase();
    uint64_t m_userChangeBase = NextUserChangeBase();
    // The scene user step's position in the notes, and its scratch.
    uint64_t m_sceneUsersSeen = m_userChangeBase;
    Array<uint32_t, kMemCategoryMisc> m_sceneUserChanges;
    uint64_t m_sceneUserWork = 0;
    // DestroyDistantPlayers' IDs, kept for its next call.
    Array<uint32_t, kMemCategoryNetwork> m_departingIDs;
    IntegerHashTable<uint32_t, kMemCategoryNetwork> m_enteredUserIDs;
    IntegerHashTable<uint32_t, kMemCategoryNetwork> m_leftUserIDs;
    bool m_running = false;
    bool m_paused = false;
    uint32_t m_frameCounter = 0;

    // Scenes, references and the other things the game holds.
    SceneRefTable m_sceneRefs;
    Array<uint32_t, kMemCategoryMisc> m_leftSceneIDs;
    ResourceRefList m_referencedFiles;
    Array<String, kMemCategoryMisc> m_referencedModels;
    Array<ShaderInfo, kMemCategoryMisc> m_shaderInfos;
    Array<ShaderLink, kMemCategoryMisc> m_shaderLinks;
    uint16_t m_shaderLinkPreloadCursor = 0;
    // One reference each.
    Array<ObjectModel*, kMemCategoryObjects> m_stayLoadedModels;
    Array<Resource*, kMemCategoryMisc> m_stayLoadedResources;
    ObjectModel* m_userMainObjectModel = nullptr;
    ObjectModel* m_userMainCameraModel = nullptr;
    Object* m_audioListenerObject = nullptr;
    // Not empty while an overlay movie plays.
    String m_overlayMovieName;
    MOVMovie* m_overlayMovie = nullptr;
    bool m_restartRequested = false;
    bool m_quitRequested = false;
    String m_dataProfileName;
    String m_gameFileText;
    uint8_t m_gameFileFlag = 0;
    uint8_t m_gameFileTagKind = 3;
};

} // namespace EngineCore
} // namespace Orrery
