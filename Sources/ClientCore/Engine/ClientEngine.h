// The client host's owner of the runtime: one per process, created and driven
// through the flat client interface (LumoClient.h), which holds the only
// pointer to it. Client host layer. It initialises the Kernel, fixes the home
// folder, owns the client options, the network, game and cache managers, runs
// the client frame and keeps the display settings, the movie callbacks and the
// render fail-safe. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class GFXDevice;
class Game;
class GamePlayer;
class Kernel;
class PakFile;
} // namespace EngineCore

namespace ClientCore {

class CacheManager;
class ClientOptions;
class GameManager;
class NetworkManager;

class ClientEngine
{
public:
    enum LoadingState : int32_t
    {
        kLoadingStateIdle = 0,
        kLoadingStateWaitingForLoadingPack = 1,
        kLoadingStateStartupGameLoaded = 2,
        kLoadingStatePackLaunchPending = 3,
        kLoadingStateWaitingForLaunchConfiguration = 4,
        kLoadingStateGameRunning = 5
    };
    enum StandaloneMode : int32_t
    {
        kStandaloneHosted = 0,
        kStandalonePlayer = 1,
        kStandaloneOptions = 2,
        kStandaloneAbout = 3
    };
    // Frames whose rendering raised an exception before the fail-safe ends
    // the run and lowers the stored render level.
    enum : int32_t { kRenderFailureLimit = 4 };

    // The host's overlay movie player: returns what the game is told.
    typedef int (*MovieStartCallback)(const char* movieName, void* userData);
    typedef void (*MovieStopCallback)(void* userData);

    ClientEngine();
    // Stops, unloads the game, deletes the managers and the options (the
    // options save themselves first) and shuts the Kernel down.
    ~ClientEngine();
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // False without a Kernel, when an allocation failed or when the engine
    // was stopped meanwhile; what was made stays for the destructor.
    bool Init();
    // 1 when the frame ran (or waits for a launch configuration); 0 when
    // there is nothing to run or the engine is stopping.
    int RunOneFrame();
    // Never undone.
    void Stop();
    bool IsStopped() const { return (m_stopFlag & 1) != 0 || (m_quitFlag & 1) != 0; }

    // Releases the current game; mode 1 also disconnects the network users.
    bool UnloadGame(int32_t disconnectMode);
    // The Kernel's pack-launch callback (userData is the engine).
    static uint32_t LaunchPack(const EngineCore::String& packURI, const EngineCore::String& configurationURI,
                               void* userData);
    // The game's quit hook: only in state 5, leaves full screen.
    void OnGameQuit();

    // Loading (ClientEngineLoading.cpp). Records what the host asks to load:
    // start-up pack S, main pack M, configuration K (each may be null); the
    // next frame begins loading.
    void OpenPacks(const char* startupPack, const char* mainPack, const char* configuration);
    // A path holding "://" unchanged, any other "file://" followed by it.
    static EngineCore::String MakeAddress(const char* path);
    // The start-up options handed to the start-up game: the main pack's
    // address and the configuration's (or "none") as user 0's environment
    // "Startup".
    static EngineCore::String BuildStartUpOptions(const char* mainPack, const char* configuration);
    // The name of continuation n (1, 2, ...) of a pack, made from the name of
    // continuation n - 1 (the pack itself for n = 1): its last characters
    // replaced by "s01" to "s09", then "s10" and on.
    static EngineCore::String ContinuationName(const EngineCore::String& previous, uint32_t n);
    void SetLoadingPack(const EngineCore::String& address) { m_loadingPackAddress = address; }
    void SetLoadingConfig(const EngineCore::String& text) { m_loadingConfiguration = text; }
    const EngineCore::String& GetLoadingPack() const { return m_loadingPackAddress; }
    const EngineCore::String& GetLoadingConfig() const { return m_loadingConfiguration; }
    const EngineCore::String& GetLaunchPack() const { return m_launchPackAddress; }
    const EngineCore::String& GetLaunchConfiguration() const { return m_launchConfiguration; }
    // Loads the complete pack at address: device, inputs and sound first, the
    // pack and its continuations, then the game, handed to the game manager.
    // False, after its error line, when the device cannot start, the pack
    // does not open or holds no game.
    bool UpdateLoading(const EngineCore::String& address);

    // Display, sound and network settings (ClientEngineDisplay.cpp). The
    // Kernel's initialised device, or null after a failed start.
    EngineCore::GFXDevice* CreateGraphicsDevice(void* viewHandle);
    void ApplyDisplaySettings();
    void ApplySoundLevels();
    void ApplyNetworkSettings();
    void ApplyGameOptions();
    // The option exchange (ClientEngineOptions.cpp). The game's
    // option-change hook (userData is the engine): follows full screen, the
    // screen size and rotation, network streams and the socket time-out.
    static void OnGameOptionChanged(EngineCore::Game* game, uint32_t index, uint32_t value, void* userData);
    // Options and about modes: the platform and the client options into the
    // local user's "LumoOption." variables, once after loading; nothing
    // without a local user.
    void WriteOptionVariables();
    // After each kernel frame: the game's two messages. "ClearCacheNow"
    // empties the cache; "QuitOnOK" reads the settings back and saves the
    // configuration file. A variable of another type counts as missing.
    void ReadOptionVariables();
    bool IsOptionsMode() const;
    // The current game's local user, or null.
    EngineCore::GamePlayer* GetLocalUser() const;

    // Null or empty stores none.
    void SetHomeDirectory(const char* folder);
    // Never null: "" without a folder.
    const char* GetHomeDirectory() const { return m_homeDirectory.GetBuffer(); }
    void SetStandaloneMode(int32_t mode);
    int32_t GetStandaloneMode() const { return m_standaloneMode; }
    void SetViewRect(void* viewHandle, int32_t x, int32_t y, int32_t width, int32_t height);
    void SetFullScreen(bool fullScreen);
    void SetOrientation(uint32_t orientation);
    void SetMovieStartCallback(MovieStartCallback callback, void* userData);
    void SetMovieStopCallback(MovieStopCallback callback, void* userData);

    EngineCore::Kernel* GetKernel() const { return m_kernel; }
    // The game of the last load; the engine holds one reference.
    EngineCore::Game* GetCurrentGame() const { return m_currentGame; }
    // Retains the new game and releases the former; used by loading.
    void SetCurrentGame(EngineCore::Game* game);
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    GameManager* GetGameManager() const { return m_gameManager; }
    CacheManager* GetCacheManager() const { return m_cacheManager; }
    ClientOptions* GetClientOptions() const { return m_clientOptions; }
    void* GetViewHandle() const { return m_viewHandle; }
    int32_t GetLoadingState() const { return m_loadingState; }
    void SetLoadingState(int32_t state) { m_loadingState = state; }
    int32_t GetRenderFailureCount() const { return m_renderFailureCount; }
    // The options emptied the log file to start it afresh (a configuration
    // file read after initialisation): the device description that
    // initialisation logged goes at its head again.
    void OnLogFileStarted() const;

    // Movie adapters handed to the game by loading: the host's callbacks
    // with their user data (0 and nothing without one).
    int StartMovie(const char* movieName) const;
    void StopMovie() const;

private:
    // What opening a pack of the loading came to.
    enum PackOpenResult
    {
        kPackOpened,
        kPackFailed,
        kPackNoReader
    };

    // The run's first frame: starts the download of the loading pack.
    bool BeginLoading();
    // The loading step of states 1, 3 and 4: -1 to go on with the frame,
    // else the frame's result.
    int UpdateLoadingState();
    int UpdateWaitingForLoadingPack();
    int UpdateLaunchPending();
    int UpdateWaitingForLaunchConfiguration();
    // A failed load: the engine stops and the frame returns 0.
    int FailLoading();
    // Stops and lets go of the current game; the game manager forgets it first.
    void ReleaseCurrentGame();
    bool StartDevices();
    // Opens the pack of the cache entry at address and registers it with the
    // file manager; logName names it in the log lines.
    PackOpenResult OpenPack(const EngineCore::String& address, const EngineCore::String& logName,
                            EngineCore::String* gameName, EngineCore::String& pluginFolder);
    // The file that holds the cache entry of address.
    EngineCore::String CachedPathOf(const EngineCore::String& address) const;
    EngineCore::String PluginFolderFor(const EngineCore::String& cachedPath) const;
    void OpenContinuationPacks(const EngineCore::String& address);
    EngineCore::Game* CreateLoadedGame(const EngineCore::String& gameName);
    void SetGameHomeFolder(EngineCore::Game* game, const EngineCore::String& address);
    void SetupLoadedGame(EngineCore::Game* game, const EngineCore::String& address);
    bool IsEffectiveFullScreen() const;
    void MoveMainRenderTarget();
    void ApplyShadowSetting();
    static int PlayMovieAdapter(EngineCore::Game* game, const EngineCore::String& moviePath, void* userData);
    static void StopMovieAdapter(EngineCore::Game* game, void* userData);
    static void QuitAdapter(EngineCore::Game* game, void* userData);
    // Kernel home when "LumoClient.cfg" is there, else with a "/".
    EngineCore::String GetDefaultHome() const;
    void SetupHomeFolder();
    bool CreateManagers();
    void WriteCurrentVersion();
    void LogPlatform();
    static void LogPlatformLines();
    // The fail-safe after too many failed renders: always 0.
    int RunFailSafe();
    bool IsDeviceInitialized() const;
    void WriteClientOptionVariables(EngineCore::GamePlayer* user, const EngineCore::GFXDevice* device);
    void ApplyRotation(uint32_t orientation);

    int32_t m_loadingState = kLoadingStateIdle;
    EngineCore::String m_launchPackAddress;
    EngineCore::String m_launchConfiguration;
    EngineCore::Kernel* m_kernel = nullptr;
    EngineCore::Game* m_currentGame = nullptr;
    NetworkManager* m_networkManager = nullptr;
    GameManager* m_gameManager = nullptr;
    CacheManager* m_cacheManager = nullptr;
    ClientOptions* m_clientOptions = nullptr;
    void* m_viewHandle = nullptr;
    EngineCore::String m_loadingPackAddress;
    EngineCore::String m_loadingConfiguration;
    EngineCore::String m_homeDirectory;
    uint8_t m_stopFlag = 0;
    uint8_t m_quitFlag = 0;
    uint8_t m_beginLoadingRequest = 1;
    int32_t m_standaloneMode = kStandalonePlayer;
    int32_t m_renderFailureCount = 0;
    bool m_platformLogged = false;
    MovieStartCallback m_movieStartCallback = nullptr;
    void* m_movieStartUserData = nullptr;
    MovieStopCallback m_movieStopCallback = nullptr;
    void* m_movieStopUserData = nullptr;
};

} // namespace ClientCore
} // namespace Orrery
