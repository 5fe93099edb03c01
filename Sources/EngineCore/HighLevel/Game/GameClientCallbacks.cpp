/*
 * Keeps the functions a client registers with a game, and gives access to the default user
 * variables, the environment server address, the players and the user AI models. The setters hand
 * their slot to one helper, which stores function and user data as a pair for the game code that
 * later makes the call. Player lookups read m_users, which is keyed by user ID. The AI model list
 * owns one reference per entry, taken on adding and dropped on removal.
 */
#include "Game.h"
#include "GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {

// Replaces whatever pair the slot held and returns the game, so that setters can be chained. A
// null function turns the callback off where the caller tests it first, as UnloadLeftScenes and
// HandleRestartAndQuit do.
template <typename Function>
Game* Store(Game* game, Game::ClientCallback<Function>& slot, Function function, void* userData)
{
    slot.function = function;
    slot.userData = userData;
    return game;
}

} // namespace

Game* Game::SetOptionChangedCallback(OptionChangedCallback callback, void* userData)
{
    return Store(this, m_callbacks.optionChanged, callback, userData);
}

Game* Game::SetUserSceneChangedCallback(UserSceneChangedCallback callback, void* userData)
{
    return Store(this, m_callbacks.userSceneChanged, callback, userData);
}

// Called from UnloadLeftScenes after Scene::Unload, and given the scene instead of the game.
Game* Game::SetSceneUnloadedCallback(SceneUnloadedCallback callback, void* userData)
{
    return Store(this, m_callbacks.sceneUnloaded, callback, userData);
}

Game* Game::SetSaveEnvironmentCallback(EnvironmentCallback callback, void* userData)
{
    return Store(this, m_callbacks.saveEnvironment, callback, userData);
}

Game* Game::SetLoadEnvironmentCallback(EnvironmentCallback callback, void* userData)
{
    return Store(this, m_callbacks.loadEnvironment, callback, userData);
}

Game* Game::SetDeleteEnvironmentCallback(EnvironmentCallback callback, void* userData)
{
    return Store(this, m_callbacks.deleteEnvironment, callback, userData);
}

Game* Game::SetSaveEnvironmentVariableCallback(EnvironmentVariableCallback callback, void* userData)
{
    return Store(this, m_callbacks.saveEnvironmentVariable, callback, userData);
}

Game* Game::SetLoadEnvironmentVariableCallback(EnvironmentVariableCallback callback, void* userData)
{
    return Store(this, m_callbacks.loadEnvironmentVariable, callback, userData);
}

Game* Game::SetWritePlayerFileCallback(WritePlayerFileCallback callback, void* userData)
{
    return Store(this, m_callbacks.writePlayerFile, callback, userData);
}

Game* Game::SetSaveScreenshotCallback(SaveScreenshotCallback callback, void* userData)
{
    return Store(this, m_callbacks.saveScreenshot, callback, userData);
}

// Called from HandleRestartAndQuit when the game has already been stopped.
Game* Game::SetQuitCallback(QuitCallback callback, void* userData)
{
    return Store(this, m_callbacks.quit, callback, userData);
}

Game* Game::SetPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* userData)
{
    return Store(this, m_callbacks.playOverlayMovie, callback, userData);
}

Game* Game::SetStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* userData)
{
    return Store(this, m_callbacks.stopOverlayMovie, callback, userData);
}

AIVariable* Game::GetDefaultUserVariable(const String& name)
{
    uint32_t index;
    if (!m_defaultUserEnvironment.SearchIndex(name, index))
    {
        // The new entry's index is not known from AddEmpty, so the name is searched again; null
        // means that the variable could not be added.
        if (!m_defaultUserEnvironment.AddEmpty(name) || !m_defaultUserEnvironment.SearchIndex(name, index))
            return nullptr;
    }
    // Points at the stored entry, so LoadDefaultUserEnvironment fills the default in place.
    return &m_defaultUserEnvironment.GetValueAt(index);
}

bool Game::SetEnvironmentURL(const String& url)
{
    if (Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos())
        infos->environmentServerAddress = url;
    return true;
}

String Game::GetEnvironmentURL() const
{
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos ? infos->environmentServerAddress : String();
}

// Adds no reference. UpdateHeldUsers compares the result with a held pointer to notice a user that
// is gone or whose ID went to another.
GamePlayer* Game::FindPlayer(uint32_t userID) const
{
    uint32_t index;
    return m_users.SearchIndex(userID, index) ? m_users.GetValueAt(index) : nullptr;
}

GamePlayer* Game::FindPlayerBySerialNumber(uint32_t serialNumber) const
{
    // The serial number is not the key, so this walks the entries and the first match wins.
    for (uint32_t i = 0; i < m_users.GetCount(); ++i)
    {
        GamePlayer* user = m_users.GetValueAt(i);
        if (user && user->GetSerialNumber() == serialNumber)
            return user;
    }
    return nullptr;
}

bool Game::AddUserAIModel(AIModel* model)
{
    if (!model)
        return false;
    for (uint32_t i = 0; i < m_userAIModels.GetCount(); ++i)
    {
        if (m_userAIModels[i] == model)
            return false;
    }
    if (m_userAIModels.Add(model) < 0)
    {
        Log::ErrorF(kLogCategoryGame, "Could not add user AIModel '%s'", model->GetName().GetBuffer());
        return false;
    }
    // Taken only once the model is listed, so a refused model keeps its count. LoadUserAIModels
    // then releases its own reference.
    model->AddRef();
    return true;
}

void Game::RemoveUserAIModelAt(uint32_t index)
{
    if (index >= m_userAIModels.GetCount())
        return;
    // Released before RemoveAt, after which the index no longer stands for this model.
    m_userAIModels[index]->Release();
    m_userAIModels.RemoveAt(index);
}

} // namespace EngineCore
} // namespace Orrery
