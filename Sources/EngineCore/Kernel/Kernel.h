// The engine core singleton, reached from every subsystem through GetInstance.
// It lives in static storage for the whole run and is never destroyed. Init
// creates every factory, device, updater and script registry in a fixed
// order, RunOneFrame runs one engine frame for the client host, and Shutdown
// deletes them again; between Shutdown and the next Init it holds nothing.
// Main thread only; it has no lock.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AINativeAPI;
class AIScriptAPI;
class FileManager;
class GFXDevice;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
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

    // How long Shutdown waits for asynchronous loads before it gives up.
    enum : uint32_t { kShutdownLoadWaitMilliseconds = 3000 };

    static Kernel* GetInstance();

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
    bool IsStopRequested() const { return m_stopRequested != 0; }
    int32_t GetClientMode() const { return m_clientMode; }
    // 1 when the player runs embedded in another application (the host sets it).
    uint32_t GetEmbeddedFlag() const { return m_embeddedFlag; }
    void SetEmbeddedFlag(uint32_t flag) { m_embeddedFlag = flag; }
    // The file tag kind new resources, games and scenes write (3: "RkX").
    uint32_t GetSaveTagKind() const { return m_saveTagKind; }
    uint64_t GetMainThreadID() const { return m_mainThreadID; }

    // Copies the path and gives a non-empty one a final "/" unless it already
    // ends in "/" or a backslash.
    void SetHomeDirectory(const String& path);
    // Empty, or ending in "/" or a backslash.
    const String& GetHomeDirectory() const { return m_homeDirectory; }
    // The data profile: used by resource requests that name no pack path.
    const String& GetDefaultResourcePath() const { return m_dataProfile; }
    // The running game copies its data profile here when it starts.
    void SetDefaultResourcePath(const String& profile) { m_dataProfile = profile; }

    // Folders of the resources being loaded, innermost last.
    void PushResourceLoadingPath(const String& folder);
    void PopResourceLoadingPath();
    // The innermost folder; empty when none is pushed.
    const String& GetResourceLoadingPath() const;

    // Called after a pack checksum or decompression failure; no effect.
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

private:
    Kernel();
    ~Kernel() = default;

    void InitLibraries();
    void CreateObjects();
    void WaitForAsyncLoads();
    void ReleaseReferences();
    void ShutdownDevices();
    void DumpFactories();
    void DeleteObjects();
    void DrawCurrentGame(Renderer* renderer);
    void OnRenderException(Renderer* renderer);

    uint8_t m_initialized = 0;
    uint8_t m_stopRequested = 0;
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
    uint8_t m_renderFailed = 0;
};

} // namespace EngineCore
} // namespace Orrery
