// The engine core singleton, reached from every subsystem through GetInstance.
// It lives in static storage for the whole run and is never destroyed. Init
// creates every factory, device, updater and script registry in a fixed
// order, RunOneFrame runs one engine frame for the client host, and Shutdown
// deletes them again. It also holds the host's services (delegates, client
// options and functions, network information). Main thread only; no lock.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace LumoX {
struct AIVariable;
}

namespace Orrery {
namespace EngineCore {

class AINativeAPI;
class AIScriptAPI;
class Buffer;
class FileManager;
class GFXDevice;
class GFXIndexBuffer;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class Game;
class GameFactory;
class INPDevice;
class Localization;
class LocationState;
class MOVPlayer;
class ObjectFactory;
class ObjectModelFactory;
class Renderer;
class Resource;
class ResourceFactory;
class SceneFactory;
class SceneOceanUpdater;
class SNDDevice;
class Timer;
class VIDDevice;

class Kernel
{
public:
    // Defined in KernelNetworkInfos.h.
    struct NetworkInfos;
    struct ServerInfos;
    struct SessionInfos;

    // How long Shutdown waits for asynchronous loads before it gives up: a
    // guard against a load that can never finish, far beyond any real decode.
    enum : uint32_t { kShutdownLoadWaitMilliseconds = 60000 };

    // Host services: a function and the user data word it is called with.
    // Each is null until its owner (the download cache, the network manager,
    // the client engine) registers it, and set back to null when that owner
    // goes.
    typedef void (*CacheAddFileCallback)(const String& cacheName, const String& uri, const String& header, bool stream,
                                         void* userData);
    // Download or upload progress; 1.0 or more when complete, -1.0 when the
    // cache does not hold the file.
    typedef float (*CacheGetFileStatusCallback)(const String& name, void* userData);
    typedef void (*CacheFileCallback)(const String& cacheName, void* userData);
    typedef bool (*CacheWriteFileCallback)(const String& cacheName, const Buffer& data, void* userData);
    typedef bool (*CacheRemoveFileCallback)(const String& cacheName, void* userData);
    typedef bool (*CacheSendFileCallback)(const String& cacheName, const String& uri, void* userData);
    typedef void (*CacheEmptyCallback)(void* userData);
    typedef uint32_t (*PackLaunchCallback)(const String& packURI, const String& configurationURI, void* userData);
    typedef void (*OpenURLCallback)(const char* url, const char* target, void* userData);
    typedef void (*NetworkPortCallback)(uint32_t port, void* userData);
    typedef void (*NetworkAuthenticateCallback)(const String& url, const String& login, const String& password,
                                                void* userData);
    typedef void (*NetworkDisconnectCallback)(void* userData);
    // Called between the steps of long operations (a mesh rebuild) so that
    // the host can keep its window alive.
    typedef void (*IdleCallback)();
    // Asked before each game is drawn: 0 when nothing is to be drawn (a run
    // that is ending goes to its quit handler without a frame's shaders).
    typedef int32_t (*DrawingGate)();
    // A host function that scripts call by name, in the native calling form:
    // argument count, arguments, results; returns the number of results.
    typedef int32_t (*ClientFunction)(int32_t argumentCount, const LumoX::AIVariable* arguments,
                                      LumoX::AIVariable* results);

    // Properties of CacheGetFileProperty (the script constants' numbers).
    enum CacheFileProperty : uint32_t
    {
        kCachePropertyWidth = 1,
        kCachePropertyHeight = 2,
        kCachePropertySize = 6
    };

    // Inline: every script call and accessor reaches the Kernel first.
    static Kernel* GetInstance() { return s_instance ? s_instance : CreateInstance(); }

    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Client mode 1 is the player, 0 the editor. Builds everything in order; an
    // object whose allocation fails stays null. Already initialised: returns
    // true at once and changes nothing.
    bool Init(int32_t clientMode);
    // Tears everything down in order; nothing when not initialised.
    void Shutdown();
    // Frames then only stop the games, until Shutdown.
    void RequestStop() { m_stopRequested = 1; }
    // False before Init and while stopping; otherwise true unless a game's
    // update failed.
    bool RunOneFrame();
    // Draws the current game into the main render target and presents.
    void Render();
    // The last Render caught an exception while drawing.
    bool HasRenderFailed() const { return m_renderFailed != 0; }

    bool IsInitialized() const { return m_initialized != 0; }
    // The guard of Shutdown's wait for asynchronous loads, for tests that
    // cannot wait a minute; kShutdownLoadWaitMilliseconds by default.
    void SetShutdownLoadWaitLimit(uint32_t milliseconds) { m_shutdownLoadWaitMilliseconds = milliseconds; }
    bool IsStopRequested() const { return m_stopRequested != 0; }
    int32_t GetClientMode() const { return m_clientMode; }
    // 1 when the player runs embedded in another application (the host sets it).
    uint32_t GetEmbeddedFlag() const { return m_embeddedFlag; }
    void SetEmbeddedFlag(uint32_t flag) { m_embeddedFlag = flag; }
    // The file tag kind new resources, games and scenes write (3: "RkX").
    uint32_t GetSaveTagKind() const { return m_saveTagKind; }
    uint64_t GetMainThreadID() const { return m_mainThreadID; }

    // Copies the path and gives a non-empty one a final "/" unless it already
    // ends in "/" or a backslash. The file manager and File get a copy.
    void SetHomeDirectory(const String& path);
    // Empty, or ending in "/" or a backslash.
    const String& GetHomeDirectory() const { return m_homeDirectory; }
    // When not empty, texture files under it are tried before those under the
    // home folder; kept as given (with its final "/").
    const String& GetSecondaryDataDirectory() const { return m_secondaryDataDirectory; }
    void SetSecondaryDataDirectory(const String& path) { m_secondaryDataDirectory = path; }
    // The data profile: used by resource requests that name no pack path.
    const String& GetDefaultResourcePath() const { return m_dataProfile; }
    // The running game copies its data profile here when it starts; the file
    // manager gets a copy.
    void SetDefaultResourcePath(const String& profile);

    // Folders of the resources being loaded, innermost last.
    void PushResourceLoadingPath(const String& folder);
    void PopResourceLoadingPath();
    // The innermost folder; empty when none is pushed.
    const String& GetResourceLoadingPath() const;

    // Called after a pack checksum or decompression failure, from any thread
    // (the file manager's worker too); no effect.
    void NotifyCorruptedFile() {}

    // The script whose chunk last failed; retained.
    void SetLastFailingScript(Resource* script);
    Resource* GetLastFailingScript() const { return m_lastFailingScript; }

    // The game whose frame or drawing runs; retained, null between frames.
    Game* GetCurrentGame() const { return m_currentGame; }
    void SetCurrentGame(Game* game);

    // The renderer, made on first need once the graphics device is initialised.
    Renderer* GetRenderer();
    // The host may hand over a renderer of its own, which the Kernel deletes at
    // shutdown (a Memory block of sizeof(Renderer)). Returns the renderer held
    // before, which is then the caller's to delete.
    Renderer* SetRenderer(Renderer* renderer);
    // The screen's render target; retained. Set by the host once the graphics
    // device made its window.
    GFXRenderTarget* GetMainRenderTarget() const { return m_mainRenderTarget; }
    void SetMainRenderTarget(GFXRenderTarget* target);

    // Every live vertex and index buffer: a buffer adds itself when made
    // (nothing happens when the list cannot grow) and takes itself off when
    // destroyed. Works before Init and after Shutdown too.
    void RegisterVertexBuffer(GFXVertexBuffer* buffer);
    void UnregisterVertexBuffer(GFXVertexBuffer* buffer);
    void RegisterIndexBuffer(GFXIndexBuffer* buffer);
    void UnregisterIndexBuffer(GFXIndexBuffer* buffer);
    const Array<GFXVertexBuffer*, kMemCategoryMeshes>& GetVertexBuffers() const { return m_vertexBuffers; }
    const Array<GFXIndexBuffer*, kMemCategoryMeshes>& GetIndexBuffers() const { return m_indexBuffers; }
    // Every live texture, kept the same way.
    void AddTexture(GFXTexture* texture);
    void RemoveTexture(GFXTexture* texture);
    const Array<GFXTexture*, kMemCategoryTextures>& GetTextures() const { return m_textures; }

    // What Init made; null before Init, after Shutdown or when its allocation failed.
    Timer* GetTimer() const { return m_timer; }
    ObjectFactory* GetObjectFactory() const { return m_objectFactory; }
    ObjectModelFactory* GetObjectModelFactory() const { return m_objectModelFactory; }
    ResourceFactory* GetResourceFactory() const { return m_resourceFactory; }
    SceneFactory* GetSceneFactory() const { return m_sceneFactory; }
    GameFactory* GetGameFactory() const { return m_gameFactory; }
    GFXDevice* GetGFXDevice() const { return m_gfxDevice; }
    INPDevice* GetINPDevice() const { return m_inpDevice; }
    SNDDevice* GetSNDDevice() const { return m_sndDevice; }
    MOVPlayer* GetMOVPlayer() const { return m_movPlayer; }
    VIDDevice* GetVIDDevice() const { return m_vidDevice; }
    GFXParticleSystemUpdater* GetParticleSystemUpdater() const { return m_particleSystemUpdater; }
    SceneOceanUpdater* GetOceanUpdater() const { return m_oceanUpdater; }
    AIScriptAPI* GetScriptAPI() const { return m_scriptAPI; }
    AINativeAPI* GetNativeAPI() const { return m_nativeAPI; }
    FileManager* GetFileManager() const { return m_fileManager; }
    LocationState* GetLocationState() const { return m_locationState; }
    Localization* GetLocalization() const { return m_localization; }
    NetworkInfos* GetNetworkInfos() const { return m_networkInfos; }

    // Delegate registration; a null function unregisters.
    void SetCacheAddFileCallback(CacheAddFileCallback function, void* userData);
    void SetCacheGetFileStatusCallback(CacheGetFileStatusCallback function, void* userData);
    void SetCachePauseFileCallback(CacheFileCallback function, void* userData);
    void SetCacheResumeFileCallback(CacheFileCallback function, void* userData);
    void SetCacheGetFileSendStatusCallback(CacheGetFileStatusCallback function, void* userData);
    void SetCacheWriteFileCallback(CacheWriteFileCallback function, void* userData);
    void SetCacheRemoveFileCallback(CacheRemoveFileCallback function, void* userData);
    void SetCacheSendFileCallback(CacheSendFileCallback function, void* userData);
    void SetCacheEmptyCallback(CacheEmptyCallback function, void* userData);
    void SetPackLaunchCallback(PackLaunchCallback function, void* userData);
    void SetOpenURLCallback(OpenURLCallback function, void* userData);
    void SetNetworkCreateServerCallback(NetworkPortCallback function, void* userData);
    void SetNetworkSearchServersCallback(NetworkPortCallback function, void* userData);
    void SetNetworkAuthenticateCallback(NetworkAuthenticateCallback function, void* userData);
    void SetNetworkDisconnectCallback(NetworkDisconnectCallback function, void* userData);
    void SetIdleCallback(IdleCallback function) { m_idleCallback = function; }
    // Frames whose gate says no still step the games (their scripts run),
    // and draw nothing, nor load a shader for drawing. Null: always drawn.
    void SetDrawingGate(DrawingGate gate) { m_drawingGate = gate; }
    bool IsDrawingAllowed() const { return !m_drawingGate || m_drawingGate() != 0; }
    // Nothing when the host set no idle callback.
    void CallIdleCallback()
    {
        if (m_idleCallback)
            m_idleCallback();
    }

    // Fronts of the services. Each answers a fixed default, mostly after a
    // warning, when its service is missing; none fails hard.
    void InstallPack(const String& uri);
    bool IsPackInstalled(const String& uri);
    // 0.0 without a cache.
    float GetPackInstallationStatus(const String& uri);
    uint32_t LaunchPack(const String& packURI, const String& configurationURI);

    // The cache name of the XML transfer functions' temporary downloads
    // (and the prefix of the cache's buffers).
    static constexpr const char* kTemporaryCacheName = "Orrery@@Cache@@Temp";
    // The name a script's file has in the cache: packs keep their name,
    // scenes, models and resources go under their folder, other names stay.
    // Empty, after a warning, for a name without a three-letter extension.
    static String GetCacheFileName(const String& fileName);
    // Streams only movies ("ogg"); without a cache nothing happens.
    void CacheAddFile(const String& fileName, const String& uri, const String& header, bool stream);
    void CachePauseFile(const String& fileName);
    void CacheResumeFile(const String& fileName);
    // -1.0 without a cache or for an invalid name.
    float CacheGetFileStatus(const String& fileName);
    float CacheGetFileSendStatus(const String& fileName);
    // Removes a file whose download has not completed; a finished one stays.
    void CacheCancelFile(const String& fileName);
    bool CacheRemoveFile(const String& fileName);
    bool CacheWriteFile(const String& fileName, const Buffer& data);
    bool CacheSendFile(const String& fileName, const String& uri);
    void CacheEmpty();
    // The width or height of a cached image (tga, jpg, dds, ddz) or the size
    // of any cached file; false when it cannot be read or for other properties.
    bool CacheGetFileProperty(const String& fileName, uint32_t property, float& value);

    // The host's opener, else the platform's; a warning when both fail.
    void OpenURL(const char* url, const char* target);
    void NetworkAuthenticate(const String& url, const String& login, const String& password);
    void NetworkDisconnect();
    void NetworkCreateServer(uint32_t port);
    void NetworkSearchForServers(uint32_t port);

    // Options exist only while a game is loaded; the first value set for a
    // name stays until Shutdown removes them all.
    void SetClientOption(const String& name, const String& value);
    // Null when absent.
    const String* GetClientOption(const String& name) const;
    // False, with no message, for a name already registered. Client
    // functions survive Shutdown.
    bool RegisterClientFunction(const String& name, ClientFunction function);
    // Null when absent.
    ClientFunction GetClientFunction(const String& name) const;

private:
    static Kernel* s_instance;
    static Kernel* CreateInstance();

    template <typename F>
    struct Delegate
    {
        F function = nullptr;
        void* userData = nullptr;

        void Set(F f, void* data)
        {
            function = f;
            userData = data;
        }
    };

    Kernel();
    ~Kernel() = default;

    void InitLibraries();
    void CreateObjects();
    void WaitForAsyncLoads();
    void ReleaseReferences();
    void ShutdownDevices();
    void DumpFactories();
    void DeleteObjects();
    void ConnectFileManager();
    void HandDownFolders();
    // Drawing, in KernelRender.cpp.
    void DrawCurrentGame(Renderer* renderer);
    void OnRenderException(Renderer* renderer);

    uint8_t m_initialized = 0;
    uint8_t m_stopRequested = 0;
    uint32_t m_shutdownLoadWaitMilliseconds = kShutdownLoadWaitMilliseconds;
    int32_t m_clientMode = 1;
    uint32_t m_embeddedFlag = 0;
    uint32_t m_saveTagKind = 3;
    uint64_t m_mainThreadID = 0;
    Timer* m_timer = nullptr;
    ObjectFactory* m_objectFactory = nullptr;
    ObjectModelFactory* m_objectModelFactory = nullptr;
    ResourceFactory* m_resourceFactory = nullptr;
    SceneFactory* m_sceneFactory = nullptr;
    GameFactory* m_gameFactory = nullptr;
    AIScriptAPI* m_scriptAPI = nullptr;
    AINativeAPI* m_nativeAPI = nullptr;
    String m_homeDirectory;
    String m_secondaryDataDirectory;
    String m_dataProfile;
    Array<String, kMemCategoryNone> m_resourceLoadingPaths;
    GFXDevice* m_gfxDevice = nullptr;
    INPDevice* m_inpDevice = nullptr;
    SNDDevice* m_sndDevice = nullptr;
    MOVPlayer* m_movPlayer = nullptr;
    VIDDevice* m_vidDevice = nullptr;
    GFXParticleSystemUpdater* m_particleSystemUpdater = nullptr;
    SceneOceanUpdater* m_oceanUpdater = nullptr;
    Game* m_currentGame = nullptr;
    Renderer* m_renderer = nullptr;
    GFXRenderTarget* m_mainRenderTarget = nullptr;
    FileManager* m_fileManager = nullptr;
    Localization* m_localization = nullptr;
    NetworkInfos* m_networkInfos = nullptr;
    LocationState* m_locationState = nullptr;
    Resource* m_lastFailingScript = nullptr;
    Array<GFXVertexBuffer*, kMemCategoryMeshes> m_vertexBuffers;
    Array<GFXIndexBuffer*, kMemCategoryMeshes> m_indexBuffers;
    Array<GFXTexture*, kMemCategoryTextures> m_textures;
    uint8_t m_renderFailed = 0;

    Delegate<CacheAddFileCallback> m_cacheAddFile;
    Delegate<CacheGetFileStatusCallback> m_cacheGetFileStatus;
    Delegate<CacheFileCallback> m_cachePauseFile;
    Delegate<CacheFileCallback> m_cacheResumeFile;
    Delegate<CacheGetFileStatusCallback> m_cacheGetFileSendStatus;
    Delegate<CacheWriteFileCallback> m_cacheWriteFile;
    Delegate<CacheRemoveFileCallback> m_cacheRemoveFile;
    Delegate<CacheSendFileCallback> m_cacheSendFile;
    Delegate<CacheEmptyCallback> m_cacheEmpty;
    Delegate<PackLaunchCallback> m_packLaunch;
    Delegate<OpenURLCallback> m_openURL;
    Delegate<NetworkPortCallback> m_networkCreateServer;
    Delegate<NetworkPortCallback> m_networkSearchServers;
    Delegate<NetworkAuthenticateCallback> m_networkAuthenticate;
    Delegate<NetworkDisconnectCallback> m_networkDisconnect;
    IdleCallback m_idleCallback = nullptr;
    DrawingGate m_drawingGate = nullptr;
    StringHashTable<String, kMemCategoryNone> m_clientOptions;
    StringHashTable<ClientFunction, kMemCategoryNone> m_clientFunctions;
};

} // namespace EngineCore
} // namespace Orrery
