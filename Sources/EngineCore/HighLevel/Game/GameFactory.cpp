#include "GameFactory.h"

#include "Game.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kSeparator = "========================";

int32_t FindGame(const Array<Game*, kMemCategoryNone>& games, const Game* game)
{
    for (uint32_t i = 0; i < games.GetCount(); ++i)
    {
        if (games[i] == game)
            return static_cast<int32_t>(i);
    }
    return -1;
}
} // namespace

GameFactory::GameFactory() : m_folder("Games/") {}

GameFactory::~GameFactory()
{
    Dump();
    DestroyAllGames();
}

Game* GameFactory::CreateGame(const String& name)
{
    for (uint32_t i = 0; i < m_games.GetCount(); ++i)
    {
        if (m_games[i]->GetName() == name)
        {
            m_games[i]->AddRef();
            return m_games[i];
        }
    }
    Game* game = Memory::New<Game>(kMemCategoryNone);
    if (!game)
    {
        Log::ErrorF(kLogCategoryGame, "Could not create game '%s' (out of memory)", name.GetBuffer());
        return nullptr;
    }
    game->SetName(name);
    // A game the factory does not list would be neither found again nor stopped.
    if (!LoadWhole(game) || !AddGame(game))
    {
        game->Release();
        return nullptr;
    }
    return game;
}

bool GameFactory::LoadWhole(Game* game)
{
    const uint32_t failed = Memory::GetFailedAllocationCount();
    if (!game->Load())
        return false;
    // A model or script the load went without has logged its own error, but
    // the game would run with part of its AI silently missing.
    if (Memory::GetFailedAllocationCount() == failed)
        return true;
    Log::ErrorF(kLogCategoryGame, "Could not load game '%s' whole (out of memory)", game->GetName().GetBuffer());
    return false;
}

bool GameFactory::AddGame(Game* game)
{
    if (!game || FindGame(m_games, game) >= 0)
        return false;
    if (m_games.Add(game) >= 0)
        return true;
    Log::ErrorF(kLogCategoryGame, "Could not add game '%s' (out of memory)", game->GetName().GetBuffer());
    return false;
}

bool GameFactory::RemoveGame(Game* game)
{
    int32_t index = FindGame(m_games, game);
    if (index < 0)
        return false;
    m_games.RemoveAt(static_cast<uint32_t>(index));
    return true;
}

void GameFactory::StopGames()
{
    // By index: stopping runs the game's scripts, which may change the list.
    for (uint32_t i = 0; i < m_games.GetCount(); ++i)
        m_games[i]->Stop();
}

void GameFactory::DestroyAllGames()
{
    // Each pass drops one reference, so a game held elsewhere too is released
    // until it goes.
    while (m_games.GetCount() > 0)
        m_games[0]->Release();
}

void GameFactory::Dump() const
{
    Log::Message(kLogCategoryNone, kSeparator);
    Log::Message(kLogCategoryNone, "Dumping Game Factory :");
    Log::Message(kLogCategoryNone, kSeparator);
    Log::MessageF(kLogCategoryNone, "Games (%d) :", static_cast<int>(m_games.GetCount()));
    for (uint32_t i = 0; i < m_games.GetCount(); ++i)
    {
        const Game* game = m_games[i];
        const char* name = game->GetName().IsEmpty() ? "Unknown" : game->GetName().GetBuffer();
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", name, static_cast<int>(game->GetReferenceCount()));
    }
    Log::Message(kLogCategoryNone, kSeparator);
}

} // namespace EngineCore
} // namespace Orrery
