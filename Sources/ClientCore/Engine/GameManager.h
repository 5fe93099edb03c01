// The client-side companion of the running game. Client host layer; created
// by the client engine at its initialisation and deleted at its shutdown.
// So far it only knows the network manager: games, hooks, events and
// environments come with loading and the network subsystem. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {
class Game;
}

namespace ClientCore {

class NetworkManager;

class GameManager
{
public:
    GameManager() = default;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    void SetNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    // The game handed over by loading; none yet.
    EngineCore::Game* GetGame() const { return m_game; }
    // Once per client frame; there is nothing to deliver yet.
    void Update() {}

private:
    NetworkManager* m_networkManager = nullptr;
    EngineCore::Game* m_game = nullptr;
};

} // namespace ClientCore
} // namespace Orrery
