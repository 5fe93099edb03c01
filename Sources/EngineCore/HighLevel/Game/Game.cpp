#include "Game.h"

#include "GameFactory.h"
#include "GamePlayer.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>
#include <string>

namespace Orrery {
namespace EngineCore {

Game::Game()
{
    if (!m_messageManager)
    {
        if (void* block = LUMO_ALLOC(sizeof(MessageManager), kMemCategoryMessages))
            m_messageManager = new (block) MessageManager();
    }
    if (void* block = LUMO_ALLOC(sizeof(AIScriptHost), kMemCategoryAI))
    {
        m_scriptHost = new (block) AIScriptHost();
        Kernel* kernel = Kernel::GetInstance();
        m_scriptHost->SetScriptAPI(kernel->GetScriptAPI());
        m_scriptHost->SetNativeAPI(kernel->GetNativeAPI());
    }
    ApplyOptionDefaults();
    if (Kernel::GetInstance()->GetClientMode() == 0)
        m_gameFolder = Kernel::GetInstance()->GetHomeDirectory();
}

Game::~Game()
{
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    while (m_userAIModels.GetCount() != 0)
        RemoveUserAIModelAt(0);
    SetUserMainObjectModel(nullptr);
    SetUserMainCameraModel(nullptr);
    if (m_messageManager)
    {
        m_messageManager->~MessageManager();
        Memory::Free(m_messageManager, sizeof(MessageManager));
        m_messageManager = nullptr;
    }
    UnregisterNativePlugins();
    if (m_scriptHost)
    {
        m_scriptHost->~AIScriptHost();
        Memory::Free(m_scriptHost, sizeof(AIScriptHost));
    }
    if (GameFactory* factory = Kernel::GetInstance()->GetGameFactory())
        factory->RemoveGame(this);
}

void Game::Release()
{
    if (DropReference())
        Destroy(this);
}

bool Game::Start()
{
    if (!m_running && !m_paused)
    {
        Reset();
        if (!RegisterNativePlugins())
            Log::Warning(kLogCategoryGame, "Could not register all referenced native plugins !");
        if (GamePlayer* user = CreatePlayer(m_localUserID, kRuntimeObjectIDFlag, kRuntimeObjectIDFlag))
        {
            if (user->GetHUDTree())
                user->GetHUDTree()->Clear(true);
            if (user->GetAIController())
                user->GetAIController()->Reset();
        }
        Kernel::GetInstance()->SetCurrentGame(this);
        SendNativePluginsEvent(kNativePluginEventStart);
        Kernel::GetInstance()->SetCurrentGame(nullptr);
    }
    m_running = true;
    m_paused = false;
    return true;
}

// Application events and plug-in events go out only once a frame has run.
void Game::Pause()
{
    if (!m_running || m_paused)
        return;
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(this);
    if (m_frameCounter != 0 && m_messageManager)
    {
        SendApplicationEvent("onApplicationWillPause");
        m_messageManager->FlushMessages();
    }
    m_running = false;
    m_paused = true;
    if (m_frameCounter != 0)
        SendNativePluginsEvent(kNativePluginEventPause);
    kernel->SetCurrentGame(nullptr);
}

void Game::Resume()
{
    if (!m_running && !m_paused)
    {
        Start();
        return;
    }
    m_running = true;
    m_paused = false;
    SetOption(12, m_options[12], 1);
    if (m_frameCounter != 0)
    {
        SendNativePluginsEvent(kNativePluginEventResume);
        SendApplicationEvent("onApplicationHasResumed");
    }
}

void Game::Stop()
{
    if (!m_running && !m_paused)
        return;
    Kernel::GetInstance()->SetCurrentGame(this);
    if (m_messageManager)
    {
        m_messageManager->Reset();
        SendApplicationEvent("onApplicationWillQuit");
        m_messageManager->FlushMessages();
    }
    SendNativePluginsEvent(kNativePluginEventStop);
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    if (!Kernel::GetInstance()->IsStopRequested())
        Reset();
}

bool Game::Reset()
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(this);
    if (m_messageManager)
        m_messageManager->Reset();
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    UnregisterNativePlugins();
    ClearSessionUserIDs();
    if (m_scriptHost)
        m_scriptHost->Reinitialize();
    kernel->SetCurrentGame(nullptr);
    m_running = false;
    m_paused = false;
    m_frameCounter = 0;
    m_localUserID = 0;
    return true;
}

void Game::GetUniqueIdentifier(String& out) const { ComputeMD5Hex(out, String(m_gameID, 10)); }

void Game::SetGameFilePath(const String& path)
{
    m_gameFilePath = path;
    std::string text(path.GetBuffer());
    for (char& c : text)
    {
        if (c == '\\')
            c = '/';
    }
    m_gameFilePath = String(text.c_str());
    size_t slash = text.rfind('/');
    m_gameFolder = String(slash == std::string::npos ? "./" : text.substr(0, slash + 1).c_str());
}

bool Game::Update()
{
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->IsStopRequested())
        return true;
    kernel->SetCurrentGame(this);
    // The users' AI, scenes and HUD run here once users exist; without a
    // user nothing can fail.
    bool result = true;
    ++m_frameCounter;
    kernel->SetCurrentGame(nullptr);
    return result;
}

} // namespace EngineCore
} // namespace Orrery
