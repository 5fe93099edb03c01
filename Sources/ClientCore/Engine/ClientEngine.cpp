#include "ClientEngine.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientConfigFile.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Engine/ClientPlatform.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <csignal>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
enum : int32_t { kKernelClientMode = 1 };
const char* const kClientConfigFileName = "LumoClient.cfg";
const char* const kClientLogFileName = "LumoClient.log";

// A part of the engine that could not be made fails its start, and says so.
bool ClientPartNotCreated(const char* part)
{
    Log::ErrorF(kLogCategoryStartUp, "Could not create the %s (out of memory)", part);
    return false;
}
} // namespace

ClientEngine::ClientEngine() = default;

ClientEngine::~ClientEngine()
{
    ClientPlatform::OnEngineDestroyed();
    Stop();
    if (m_currentGame)
        UnloadGame(0);
    // The game manager outlives the network manager by a moment: it must
    // not reach back into it when it goes.
    if (m_gameManager)
        m_gameManager->SetNetworkManager(nullptr);
    Memory::DeleteAndClear(m_networkManager);
    Memory::DeleteAndClear(m_gameManager);
    Memory::DeleteAndClear(m_cacheManager);
    if (m_clientOptions)
    {
        WriteCurrentVersion();
        Memory::DeleteAndClear(m_clientOptions);
    }
    if (!m_kernel)
        return;
    m_launchPackAddress.Empty();
    m_launchConfiguration.Empty();
    m_loadingPackAddress.Empty();
    m_loadingConfiguration.Empty();
    // The Kernel outlives the engine: it must not call back into it.
    m_kernel->SetPackLaunchCallback(nullptr, nullptr);
    if (m_kernel->IsInitialized())
        m_kernel->Shutdown();
}

bool ClientEngine::Init()
{
    m_kernel = Kernel::GetInstance();
    if (!m_kernel)
        return false;
    if (!m_kernel->IsInitialized())
        m_kernel->Init(kKernelClientMode);
    m_renderFailureCount = 0;
    m_platformLogged = false;
    // A peer closing a socket must not end the process.
    signal(SIGPIPE, SIG_IGN);
    SetupHomeFolder();
    File::SetOpenFileCallback(nullptr, nullptr);
    File::SetCloseFileCallback(nullptr, nullptr);
    m_kernel->SetPackLaunchCallback(LaunchPack, this);

    m_clientOptions = Memory::New<ClientOptions>(kMemCategoryNone);
    if (!m_clientOptions)
        return ClientPartNotCreated("client options");
    String logPath(m_kernel->GetHomeDirectory());
    logPath += kClientLogFileName;
    m_clientOptions->SetLogPath(logPath);
    m_clientOptions->SetShowLog(1);
    m_clientOptions->SetClientEngine(this);
    String configurationPath(GetDefaultHome());
    configurationPath += kClientConfigFileName;
    m_clientOptions->SetConfigurationPath(configurationPath);
    if (IsStopped())
        return false;
    if (!CreateManagers())
        return false;
    WriteCurrentVersion();
    LogPlatform();
    return true;
}

String ClientEngine::GetDefaultHome() const
{
    // The Kernel's home always ends with "/"; without one the current folder
    // stands in, never the file system's root.
    String home(m_kernel->GetHomeDirectory());
    if (home.IsEmpty())
        home = "./";
    return home;
}

void ClientEngine::SetupHomeFolder()
{
    String home(m_homeDirectory);
    if (home.IsEmpty() || m_standaloneMode == kStandaloneHosted)
        home = GetDefaultHome();
    else if (!home.EndsWith(String("/")))
        home += '/';
    // Checked afterwards: the folder maker reports success whatever happened.
    if (!FileUtils::CreateDirectoryRecursive(home) || !FileUtils::DirectoryExists(home))
        Log::WarningF(kLogCategoryNone, "Could not create the home folder '%s'", home.GetBuffer());
    m_kernel->SetHomeDirectory(home);
}

bool ClientEngine::CreateManagers()
{
    m_networkManager = Memory::New<NetworkManager>(kMemCategoryNetwork);
    if (!m_networkManager)
        return ClientPartNotCreated("network manager");
    m_gameManager = Memory::New<GameManager>(kMemCategoryNone);
    if (!m_gameManager)
        return ClientPartNotCreated("game manager");
    m_networkManager->Init(m_kernel, m_gameManager);
    m_gameManager->SetNetworkManager(m_networkManager);
    m_networkManager->SetStandaloneMode(m_standaloneMode);

    m_cacheManager = Memory::New<CacheManager>(kMemCategoryCache);
    if (!m_cacheManager)
        return ClientPartNotCreated("cache manager");
    m_cacheManager->Setup(m_networkManager, m_kernel);
    String cacheFolder(m_kernel->GetHomeDirectory());
    cacheFolder += "Cache";
    m_cacheManager->SetFolder(cacheFolder);
    // Without a root the cache finds no pack, and loading would wait for ever.
    if (!m_cacheManager->SelectRoot(String()))
        return false;
    m_cacheManager->SetEmptyOnRootChange(m_clientOptions->GetEmptyCacheOnQuit() ? 1 : 0);
    return true;
}

void ClientEngine::WriteCurrentVersion()
{
    if (!m_kernel || m_kernel->GetClientMode() == 0 || m_standaloneMode != kStandaloneHosted || !m_clientOptions)
        return;
    ClientConfigFile file(m_clientOptions->GetConfigurationPath());
    file.SetString(String("CurrentVersion"), String(ClientPlatform::kEngineVersion));
    file.Write();
}

void ClientEngine::OnLogFileStarted() const
{
    if (m_platformLogged)
        LogPlatformLines();
}

void ClientEngine::LogPlatform()
{
    LogPlatformLines();
    m_platformLogged = true;
}

void ClientEngine::LogPlatformLines()
{
    for (int32_t i = 0; i < ClientPlatform::GetProcessorCount(); ++i)
    {
        Log::MessageF(kLogCategoryPlatform, "Processor %i :", i);
        Log::MessageF(kLogCategoryPlatform, "Processor Type : %s", ClientPlatform::GetProcessorType());
        Log::MessageF(kLogCategoryPlatform, "Processor Speed : %s", ClientPlatform::GetProcessorSpeed());
    }
    Log::MessageF(kLogCategoryPlatform, "Display Settings : %s", ClientPlatform::GetDisplaySettings());
    Log::MessageF(kLogCategoryPlatform, "OSVersion : %s", ClientPlatform::GetOSVersion());
    Log::MessageF(kLogCategoryPlatform, "Plugin Version release : %s", ClientPlatform::kEngineVersion);
}

int ClientEngine::RunOneFrame()
{
    ClientPlatform::OnFrameStart();
    if (m_beginLoadingRequest & 1)
    {
        if (m_loadingState != kLoadingStateIdle && m_loadingState != kLoadingStatePackLaunchPending)
            UnloadGame(1);
        BeginLoading();
        return 0;
    }
    if (IsStopped() || !m_kernel)
    {
        UnloadGame(0);
        return 0;
    }
    if (m_networkManager)
    {
        m_networkManager->Update();
        if (FileManager* files = m_kernel->GetFileManager())
            files->Update();
    }
    int loading = UpdateLoadingState();
    if (loading >= 0)
        return loading;
    if (!m_currentGame)
        return 0;
    if (m_gameManager)
        m_gameManager->Update();
    if (IsStopped())
        return 0;
    bool playing = m_currentGame->IsRunning() || m_currentGame->IsPaused();
    if (playing)
        m_kernel->RunOneFrame();
    if (IsOptionsMode())
        ReadOptionVariables();
    if (m_loadingState == kLoadingStateGameRunning)
        m_quitFlag = !(m_currentGame->IsRunning() || m_currentGame->IsPaused());
    if (IsStopped())
        return 0;
    if (m_kernel->HasRenderFailed())
        ++m_renderFailureCount;
    if (m_renderFailureCount < kRenderFailureLimit)
        return 1;
    return RunFailSafe();
}

int ClientEngine::RunFailSafe()
{
    int32_t level = m_clientOptions ? m_clientOptions->GetEffectiveRenderLevel() : 0;
    if (level >= 1)
    {
        // The options' file, which the next start reads: a loaded game moves
        // the Kernel's home (and so the default file) into its own folder.
        ClientConfigFile file(m_clientOptions->GetConfigurationPath());
        file.SetInteger(String("RenderLevel"), level - 1);
        file.SetInteger(String("ForcedFailsafe"), 1);
        file.Write();
        // The options save themselves at shutdown: they must keep the lower level.
        m_clientOptions->SetRenderLevel(level - 1);
    }
    OnGameQuit();
    // The run ends here: later frames only unload.
    Stop();
    return 0;
}

void ClientEngine::Stop()
{
    m_stopFlag = 1;
    if (m_kernel)
        m_kernel->RequestStop();
}

bool ClientEngine::UnloadGame(int32_t disconnectMode)
{
    Game* game = m_currentGame;
    m_currentGame = nullptr;
    m_loadingState = kLoadingStateIdle;
    if (m_gameManager)
        m_gameManager->Disconnect(disconnectMode);
    if (m_cacheManager)
        m_cacheManager->SelectRoot(String());
    if (m_gameManager)
        m_gameManager->SetGame(nullptr, String());
    // Detached, the game keeps the manager's hooks through its stop: the
    // quit handler's saves go through them.
    if (game && (game->IsRunning() || game->IsPaused()))
    {
        game->Stop();
        game->SetPlayOverlayMovieCallback(nullptr, nullptr);
        game->SetStopOverlayMovieCallback(nullptr, nullptr);
    }
    // Taken out before the release: a game kept alive elsewhere must not
    // call into the manager later.
    if (game && m_gameManager)
        m_gameManager->RemoveHooks(game);
    if (game)
        game->Release();
    m_launchPackAddress.Empty();
    m_launchConfiguration.Empty();
    return true;
}

uint32_t ClientEngine::LaunchPack(const String& packURI, const String& configurationURI, void* userData)
{
    ClientEngine* engine = static_cast<ClientEngine*>(userData);
    engine->m_launchPackAddress = packURI;
    if (configurationURI == String("none"))
        engine->m_launchConfiguration.Empty();
    else
        engine->m_launchConfiguration = configurationURI;
    engine->m_loadingState = kLoadingStatePackLaunchPending;
    // The pack is the engine's to open once complete; the cache must not
    // open (and refuse) it meanwhile. The load switches pack opening back on.
    if (engine->m_cacheManager)
        engine->m_cacheManager->SetOpenPacks(0);
    return 1;
}

void ClientEngine::OnGameQuit()
{
    if (m_loadingState == kLoadingStateGameRunning)
        SetFullScreen(false);
}

void ClientEngine::SetCurrentGame(Game* game)
{
    if (game)
        game->AddRef();
    if (m_currentGame)
        m_currentGame->Release();
    m_currentGame = game;
}

void ClientEngine::SetHomeDirectory(const char* folder)
{
    m_homeDirectory = folder ? folder : "";
    // The host's Documents folder: what system.getDocumentsDirectory answers.
    System::SetDocumentsFolder(folder);
}

void ClientEngine::SetStandaloneMode(int32_t mode)
{
    m_standaloneMode = mode;
    if (m_networkManager)
        m_networkManager->SetStandaloneMode(mode);
}

bool ClientEngine::IsDeviceInitialized() const
{
    GFXDevice* device = m_kernel ? m_kernel->GetGFXDevice() : nullptr;
    return device && device->IsInitialized();
}

void ClientEngine::SetMovieStartCallback(MovieStartCallback callback, void* userData)
{
    m_movieStartCallback = callback;
    m_movieStartUserData = userData;
}

void ClientEngine::SetMovieStopCallback(MovieStopCallback callback, void* userData)
{
    m_movieStopCallback = callback;
    m_movieStopUserData = userData;
}

int ClientEngine::StartMovie(const char* movieName) const
{
    return m_movieStartCallback ? m_movieStartCallback(movieName, m_movieStartUserData) : 0;
}

void ClientEngine::StopMovie() const
{
    if (m_movieStopCallback)
        m_movieStopCallback(m_movieStopUserData);
}

} // namespace ClientCore
} // namespace Orrery
