// The Kernel's registry of loaded games, in creation order. Game layer; owned
// by the Kernel, created at its initialisation and deleted at its shutdown,
// which releases every game still listed. The list holds no reference of its
// own: a game leaves it when destroyed. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class Game;

class GameFactory
{
public:
    GameFactory();
    // Dumps, then releases every listed game.
    ~GameFactory();
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    uint32_t GetGameCount() const { return m_games.GetCount(); }
    // Null outside the list.
    Game* GetGameAt(uint32_t index) const { return index < m_games.GetCount() ? m_games[index] : nullptr; }

    // The listed game of that name with one more reference, else a new game
    // loaded from its game file and listed, with one reference for the
    // caller. Null when memory runs out or the game file does not load. A
    // game the list cannot take is returned all the same, unlisted.
    Game* CreateGame(const String& name);
    // Lists a game made for the factory (the last step of creating one); false
    // when the list cannot grow or already holds it. Takes no reference.
    bool AddGame(Game* game);
    // Removes the game keeping the order of the rest; false when absent.
    bool RemoveGame(Game* game);
    // Game::Stop on every listed game, in order.
    void StopGames();
    // Releases the first listed game until the list is empty.
    void DestroyAllGames();

    // "Games/": the folder of game files under the Kernel's home folder.
    const String& GetFolder() const { return m_folder; }

    // Logs the listed games with their reference counts (category 0).
    void Dump() const;

private:
    // Loads the game; false, with an error, when any allocation on the way
    // failed, since its parts carry on without what they could not make.
    static bool LoadWhole(Game* game);

    Array<Game*, kMemCategoryNone> m_games;
    String m_folder;
};

} // namespace EngineCore
} // namespace Orrery
