// The client's network layer: owner of the connection threads and the client
// network configuration. Client host layer; created by the client engine at
// its initialisation and deleted at its shutdown. So far it keeps what the
// engine hands it (Kernel, game manager, standalone mode, the host's network
// waker); the connection managers come with the network subsystem. Main
// thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

class GameManager;

class NetworkManager
{
public:
    // Called when a connection attempt fails, to wake the network link; its
    // answer decides whether the request is marked unreachable. The second
    // argument is the manager.
    typedef int (*WakeUpCallback)(void* userData, void* networkManager);

    NetworkManager() = default;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Stores both; 1.
    int Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    // Once per client frame; nothing is transferred yet.
    void Update() {}

    // Non-zero enables per-host cookies and local URL opening.
    void SetStandaloneMode(int32_t mode) { m_standalone = mode; }
    int32_t GetStandaloneMode() const { return m_standalone; }
    void SetWakeUpCallback(WakeUpCallback callback, void* userData);
    WakeUpCallback GetWakeUpCallback() const { return m_wakeUpCallback; }

    EngineCore::Kernel* GetKernel() const { return m_kernel; }
    GameManager* GetGameManager() const { return m_gameManager; }

private:
    EngineCore::Kernel* m_kernel = nullptr;
    GameManager* m_gameManager = nullptr;
    WakeUpCallback m_wakeUpCallback = nullptr;
    void* m_wakeUpUserData = nullptr;
    int32_t m_standalone = 0;
};

} // namespace ClientCore
} // namespace Orrery
