#include "Game.h"

#include "GameFactory.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>

namespace Orrery {
namespace EngineCore {

Game::Game()
{
    if (void* block = LUMO_ALLOC(sizeof(AIScriptHost), kMemCategoryAI))
    {
        m_scriptHost = new (block) AIScriptHost();
        Kernel* kernel = Kernel::GetInstance();
        m_scriptHost->SetScriptAPI(kernel->GetScriptAPI());
        m_scriptHost->SetNativeAPI(kernel->GetNativeAPI());
    }
}

Game::~Game()
{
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
        Reset();
    m_running = true;
    m_paused = false;
    return true;
}

void Game::Pause()
{
    if (!m_running || m_paused)
        return;
    m_running = false;
    m_paused = true;
}

void Game::Stop()
{
    if (!m_running && !m_paused)
        return;
    if (!Kernel::GetInstance()->IsStopRequested())
        Reset();
}

bool Game::Reset()
{
    m_running = false;
    m_paused = false;
    m_frameCounter = 0;
    return true;
}

// The game holds no scene reference or runtime object yet, so no object is
// found and every script reference to one resolves to nothing.
Object* Game::FindObject(uint32_t, uint32_t) const { return nullptr; }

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
