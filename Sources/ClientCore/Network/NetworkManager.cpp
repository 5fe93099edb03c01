#include "NetworkManager.h"

namespace Orrery {
namespace ClientCore {

int NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    m_kernel = kernel;
    m_gameManager = gameManager;
    return 1;
}

void NetworkManager::SetWakeUpCallback(WakeUpCallback callback, void* userData)
{
    m_wakeUpCallback = callback;
    m_wakeUpUserData = userData;
}

} // namespace ClientCore
} // namespace Orrery
