/*
 * Ties the client options to an engine and a display, and saves them on destruction.
 * SetClientEngine reads the current display mode, which later bounds the full-screen size. Until
 * then that mode is 0 by 0 and a requested size passes through unchanged.
 */
#include "ClientOptions.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientLocalizedStrings.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// The requested size, or the display's when none is asked or it is smaller.
uint32_t BoundByDisplay(uint32_t requested, uint32_t display)
{
    // On a display 1920 wide, a request of 0 gives 1920, 2560 gives 1920 and 1280 stays 1280.
    if (requested == 0)
        return display;
    if (display == 0)
        return requested;
    return requested < display ? requested : display;
}
} // namespace

ClientOptions::ClientOptions() = default;

// Saving happens in the body, while the members it reads still exist; the log file member closes
// afterwards.
ClientOptions::~ClientOptions() { Save(m_configurationPath, false); }

void ClientOptions::SetClientEngine(ClientEngine* engine)
{
    m_engine = engine;
    if (!engine)
        return;
    RegisterLocalizedStrings();
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    ClientPlatform::GetDisplayModes(device, m_displayModes);
    ClientPlatform::GetCurrentDisplayMode(device, m_currentDisplayMode);
}

void ClientOptions::SetFullScreen(uint8_t value)
{
    m_fullScreen = value;
    Kernel* kernel = m_engine ? m_engine->GetKernel() : nullptr;
    GameFactory* games = kernel ? kernel->GetGameFactory() : nullptr;
    Game* first = games ? games->GetGameAt(0) : nullptr;
    // Recorded only: the game neither applies it nor calls its option callback.
    if (first)
        first->SetOption(kOptionFullscreen, value, 0);
}

uint32_t ClientOptions::GetFullScreenWidth() const
{
    return BoundByDisplay(m_resWidth, m_currentDisplayMode.width);
}

uint32_t ClientOptions::GetFullScreenHeight() const
{
    return BoundByDisplay(m_resHeight, m_currentDisplayMode.height);
}

} // namespace ClientCore
} // namespace Orrery
