// The game's users (creation, identifiers, lists, session events), its
// application events and what forgets an object that leaves.
#include "Game.h"

#include "GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// An enabled instance whose model declares the engine event (handler flag
// bit 1, a custom event of the model, keeps it out).
const AIModel* EngineEventModel(const AIInstance* instance, const char* handler)
{
    const AIModel* model = instance->GetModel();
    uint32_t index;
    if (!instance->IsEnabled() || !model ||
        !model->SearchHandlerIndex(handler, static_cast<uint32_t>(std::strlen(handler)) + 1, index))
        return nullptr;
    return (model->GetHandlers().GetValueAt(index).flags & AIHandler::kFlagCustomEvent) == 0 ? model : nullptr;
}

// Notes kept at least, and beyond that up to twice the users: past it the
// walks that lag behind walk every user once, which those notes paid for.
const uint32_t kKeptUserChanges = 4096;
// Each game's positions start this far past the last game's.
const uint64_t kUserChangeSpan = 1ull << 40;

template <uint8_t Category>
void SortUnique(Array<uint32_t, Category>& ids)
{
    uint32_t* first = ids.GetItems();
    if (ids.GetCount() < 2)
        return;
    std::sort(first, first + ids.GetCount());
    const uint32_t unique = static_cast<uint32_t>(std::unique(first, first + ids.GetCount()) - first);
    ids.RemoveAt(unique, ids.GetCount() - unique);
}

void ReplaceID(IntegerHashTable<uint32_t, kMemCategoryNetwork>& ids, uint32_t oldID, uint32_t newID)
{
    if (ids.Remove(oldID))
        ids.Add(newID, newID);
}
} // namespace

// ---------------------------------------------------------------------------
// Users

GamePlayer* Game::CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t mainCameraID)
{
    if (userID == kAnyUserID)
    {
        // n users leave at least one of n, n - 1, ..., 0 free.
        for (uint32_t id = m_users.GetCount();; --id)
        {
            if (!FindPlayer(id) || id == 0)
            {
                userID = id;
                break;
            }
        }
    }
    if (GamePlayer* existing = FindPlayer(userID))
        return existing;
    uint32_t index;
    if (!m_users.AddEmpty(userID) || !m_users.SearchIndex(userID, index))
    {
        Log::ErrorF(kLogCategoryGame, "Could not create player %d", static_cast<int>(userID));
        return nullptr;
    }
    GamePlayer* user = Memory::New<GamePlayer>(kMemCategoryNone);
    if (!user)
    {
        Log::ErrorF(kLogCategoryGame, "Could not create player %d", static_cast<int>(userID));
        m_users.RemoveAt(index);
        return nullptr;
    }
    m_users.GetValueAt(index) = user;
    user->SetID(userID);
    user->SetGame(this);
    // A user missing from the lists would never step: it is not made.
    bool listed = ListUser(user);
    if (listed && userID == m_localUserID)
    {
        // A local user without its AI would run on silently broken: it is not made.
        AIController* controller = user->GetAIController();
        bool complete = controller != nullptr;
        for (uint32_t i = 0; complete && i < m_userAIModels.GetCount(); ++i)
            complete = controller->AddAIInstance(m_userAIModels[i]) || controller->GetAIInstance(m_userAIModels[i]);
        if (!complete)
            Log::ErrorF(kLogCategoryGame, "Could not create the AI of player %d", static_cast<int>(userID));
        listed = complete;
    }
    if (!listed)
    {
        DestroyPlayer(userID);
        m_enteredUserIDs.Remove(userID);
        m_leftUserIDs.Remove(userID);
        return nullptr;
    }
    if (userID == m_localUserID)
    {
        if (m_userMainObjectModel)
        {
            if (Object* object = m_runtimeObjects.Create(m_userMainObjectModel, mainObjectID))
                user->SetMainObject(object);
        }
        if (m_userMainCameraModel)
        {
            if (Object* camera = m_runtimeObjects.Create(m_userMainCameraModel, mainCameraID))
                user->SetMainCamera(camera);
        }
        ResetUserEnvironment(user);
    }
    // An ID whose departure is not told yet may stand for another player
    // now: the scripts hear that departure first, then this arrival.
    if (m_leftUserIDs.SearchIndex(userID, index))
        SendSessionEvents("onUserLeaveSession", m_leftUserIDs, &userID);
    m_enteredUserIDs.Add(userID, userID);
    NoteUserChanged(userID);
    Log::MessageF(kLogCategoryGame, "Created player %d", static_cast<int>(userID));
    return user;
}

bool Game::DestroyPlayer(uint32_t userID)
{
    // What was queued for it is for no one now, not for a user that takes
    // its ID later.
    if (m_messageManager && FindPlayer(userID))
        m_messageManager->ChangeUserID(userID, kAnyUserID);
    bool destroyed = false;
    if (!DiscardPlayer(userID, destroyed, true))
        return false;
    if (destroyed)
        RecordDeparture(userID);
    return true;
}

bool Game::DiscardPlayer(uint32_t userID, bool& destroyed, bool logged)
{
    destroyed = false;
    uint32_t index;
    if (!m_users.SearchIndex(userID, index))
        return false;
    GamePlayer* user = m_users.GetValueAt(index);
    if (!user)
    {
        m_users.RemoveAt(index);
        return true;
    }
    const bool distant = !user->IsLocal();
    if (Object* object = user->GetMainObject())
        m_runtimeObjects.Destroy(object->GetID(), false, true);
    if (Object* camera = user->GetMainCamera())
        m_runtimeObjects.Destroy(camera->GetID(), false, true);
    // Out of the table and the lists before it goes, so that nothing finds
    // it half destroyed.
    m_users.Remove(userID);
    NoteUserChanged(userID);
    if (!distant)
        UnlistUser(user);
    user->Release();
    if (logged)
        Log::MessageF(kLogCategoryGame, "Destroyed player %d", static_cast<int>(userID));
    destroyed = true;
    return true;
}

void Game::RecordDeparture(uint32_t userID)
{
    // A user that was never announced leaves unannounced.
    if (!m_enteredUserIDs.Remove(userID))
        m_leftUserIDs.Add(userID, userID);
}

void Game::RecordDepartures(const uint32_t* sortedIDs, uint32_t count)
{
    // A user that was never announced leaves unannounced; the others are
    // merged into the departures at once, not inserted one by one.
    m_departedScratch.RemoveAll(false);
    uint32_t index;
    for (uint32_t n = 0; n < count; ++n)
    {
        if (!m_enteredUserIDs.SearchIndex(sortedIDs[n], index) && m_departedScratch.Add(sortedIDs[n]) < 0)
        {
            for (uint32_t i = 0; i < count; ++i)
                RecordDeparture(sortedIDs[i]);
            return;
        }
    }
    m_enteredUserIDs.RemoveSorted(sortedIDs, count);
    const uint32_t* left = m_departedScratch.GetItems();
    if (!m_leftUserIDs.AddSorted(left, left, m_departedScratch.GetCount()))
    {
        for (uint32_t n = 0; n < m_departedScratch.GetCount(); ++n)
            m_leftUserIDs.Add(left[n], left[n]);
    }
    m_departedScratch.RemoveAll(false);
}

uint32_t Game::DestroyPlayers(const uint32_t* userIDs, uint32_t count)
{
    m_departingIDs.RemoveAll(false);
    bool room = m_departingIDs.GetCapacity() >= count || m_departingIDs.Grow(count - m_departingIDs.GetCapacity());
    for (uint32_t n = 0; room && n < count; ++n)
    {
        if (FindPlayer(userIDs[n]))
            m_departingIDs.Add(userIDs[n]);
    }
    room = room && (m_departingUsers.GetCapacity() >= m_departingIDs.GetCount() ||
                    m_departingUsers.Grow(m_departingIDs.GetCount() - m_departingUsers.GetCapacity()));
    if (!room)
    {
        // No room to do it at once: one by one.
        for (uint32_t n = 0; n < count; ++n)
            DestroyPlayer(userIDs[n]);
        m_departingIDs.RemoveAll(false);
        return 0;
    }
    SortUnique(m_departingIDs);
    return DestroyDepartingPlayers();
}

uint32_t Game::DestroyDepartingPlayers()
{
    const uint32_t count = m_departingIDs.GetCount();
    // One walk of the queues for them all, not one per user.
    const uint32_t dropped =
        m_messageManager && count ? m_messageManager->ChangeUserIDs(m_departingIDs.GetItems(), count, kAnyUserID) : 0;
    if (dropped)
        Log::MessageF(kLogCategoryGame, "%u queued messages for players that left were dropped",
                      static_cast<unsigned>(dropped));
    // Their objects go while every user is still there to forget them.
    for (uint32_t n = 0; n < count; ++n)
    {
        GamePlayer* user = FindPlayer(m_departingIDs[n]);
        Object* object = user ? user->GetMainObject() : nullptr;
        if (object)
            m_runtimeObjects.Destroy(object->GetID(), false, true);
        Object* camera = user ? user->GetMainCamera() : nullptr;
        if (camera)
            m_runtimeObjects.Destroy(camera->GetID(), false, true);
    }
    // Out of the table in one pass, and out of the lists, before they go,
    // so that nothing finds one half destroyed.
    m_departingUsers.RemoveAll(false);
    for (uint32_t n = 0; n < count; ++n)
        m_departingUsers.Add(FindPlayer(m_departingIDs[n]));
    m_users.RemoveSorted(m_departingIDs.GetItems(), count);
    for (uint32_t n = 0; n < count; ++n)
    {
        GamePlayer* user = m_departingUsers[n];
        NoteUserChanged(m_departingIDs[n]);
        if (!user)
            continue;
        if (user->IsLocal())
            UnlistUser(user);
        user->Release();
    }
    m_departingUsers.RemoveAll(false);
    RecordDepartures(m_departingIDs.GetItems(), count);
    if (count)
        Log::MessageF(kLogCategoryGame, "Destroyed %u players", static_cast<unsigned>(count));
    m_departingIDs.RemoveAll(false);
    return dropped;
}

uint32_t Game::DestroyDistantPlayers()
{
    m_departingIDs.RemoveAll(false);
    for (uint32_t i = 0; i < m_users.GetCount(); ++i)
    {
        GamePlayer* user = m_users.GetValueAt(i);
        if (user && !user->IsLocal() && m_departingIDs.Add(m_users.GetKeyAt(i)) < 0)
        {
            // No room to do it at once: one by one, from the last.
            for (uint32_t n = m_users.GetCount(); n-- > 0;)
            {
                GamePlayer* other = m_users.GetValueAt(n);
                if (other && !other->IsLocal())
                    DestroyPlayer(m_users.GetKeyAt(n));
            }
            return 0;
        }
    }
    if (m_departingUsers.GetCapacity() < m_departingIDs.GetCount() &&
        !m_departingUsers.Grow(m_departingIDs.GetCount() - m_departingUsers.GetCapacity()))
    {
        for (uint32_t n = m_departingIDs.GetCount(); n-- > 0;)
            DestroyPlayer(m_departingIDs[n]);
        m_departingIDs.RemoveAll(false);
        return 0;
    }
    // The table's order: ascending already.
    return DestroyDepartingPlayers();
}

uint64_t Game::NextUserChangeBase()
{
    static std::atomic<uint64_t> s_next{0};
    return s_next.fetch_add(kUserChangeSpan);
}

void Game::NoteUserChanged(uint32_t userID)
{
    const uint32_t count = m_userChanges.GetCount();
    if (count >= kKeptUserChanges && count / 2 >= m_users.GetCount())
    {
        m_userChangeBase += count;
        m_userChanges.RemoveAll(false);
    }
    if (m_userChanges.Add(userID) < 0)
    {
        // Unnoted, a change would go unseen: every walk starts again.
        m_userChangeBase += m_userChanges.GetCount() + 1;
        m_userChanges.RemoveAll(false);
    }
}

bool Game::CollectUserChanges(uint64_t from, Array<uint32_t, kMemCategoryMisc>& ids) const
{
    ids.RemoveAll(false);
    if (from < m_userChangeBase || from > GetUserChangeEnd())
        return false;
    const uint32_t first = static_cast<uint32_t>(from - m_userChangeBase);
    const uint32_t count = m_userChanges.GetCount() - first;
    if (count == 0)
        return true;
    if (ids.GetCapacity() < count && !ids.Grow(count - ids.GetCapacity()))
        return false;
    for (uint32_t n = 0; n < count; ++n)
        ids.Add(m_userChanges[first + n]);
    SortUnique(ids);
    return true;
}

void Game::DestroyAllPlayers()
{
    // From the last: taking the first would move every user behind it,
    // once per user.
    while (m_users.GetCount() != 0)
    {
        const uint32_t last = m_users.GetCount() - 1;
        GamePlayer* user = m_users.GetValueAt(last);
        const uint32_t userID = m_users.GetKeyAt(last);
        if (user)
            user->SetScene(nullptr);
        DestroyPlayer(userID);
    }
    m_localUsers.RemoveAll(true);
    m_renderOrder.RemoveAll(true);
}

bool Game::ChangeUserID(uint32_t oldID, uint32_t newID)
{
    if (oldID == newID)
        return true;
    uint32_t index;
    GamePlayer* user = FindPlayer(oldID);
    GamePlayer* holder = FindPlayer(newID);
    const bool local = user ? user->IsLocal() : oldID == m_localUserID;
    // A local user takes the ID its session gives it: the session gives
    // each ID once, so a distant user still holding it is one the session
    // no longer has (a host that went away), and it goes; the session
    // announces its player again under that player's own ID. A local user
    // is never dropped, and a distant user never takes a taken ID.
    if (holder && local && !holder->IsLocal())
    {
        Log::MessageF(kLogCategoryGame, "User ID %d is given to user %d: its former holder goes",
                      static_cast<int>(newID), static_cast<int>(oldID));
        holder->SetScene(nullptr);
        DestroyPlayer(newID);
        holder = nullptr;
    }
    // Checked before anything moves: the local user ID moved onto another
    // user would make every binding of the current user act on that one.
    if ((user || oldID == m_localUserID) && holder)
    {
        Log::WarningF(kLogCategoryGame, "Cannot change user ID from %d to %d: the ID is taken",
                      static_cast<int>(oldID), static_cast<int>(newID));
        return false;
    }
    if (oldID == m_localUserID)
        m_localUserID = newID;
    if (!user)
        return true;
    // A departure under the new ID is told now, while no user holds it: at
    // the frame's session events the scripts would take it for the user that
    // took the ID after its change, and that user never hears of it.
    if (m_leftUserIDs.SearchIndex(newID, index))
        SendSessionEvents("onUserLeaveSession", m_leftUserIDs, &newID);
    if (!m_users.Add(newID, user))
        return false;
    m_users.Remove(oldID);
    user->SetID(newID);
    NoteUserChanged(oldID);
    NoteUserChanged(newID);
    if (m_messageManager)
        m_messageManager->ChangeUserID(oldID, newID);
    if (Scene* scene = user->GetScene())
    {
        if (scene->GetUsers().Remove(oldID))
            scene->AddUser(newID);
    }
    ReplaceID(m_enteredUserIDs, oldID, newID);
    ReplaceID(m_leftUserIDs, oldID, newID);
    // The lists are in identifier order.
    if (user->IsLocal())
    {
        UnlistUser(user);
        ListUser(user);
    }
    Log::MessageF(kLogCategoryGame, "Changed user ID from %d to %d", static_cast<int>(oldID),
                  static_cast<int>(newID));
    const float ids[2] = {static_cast<float>(oldID), static_cast<float>(newID)};
    for (uint32_t i = 0; i < m_localUsers.GetCount(); ++i)
        m_localUsers[i]->SendEventToAIModels("onUserIDChange", 2, ids, false);
    return true;
}

int Game::CompareRenderOrder(const GamePlayer* a, const GamePlayer* b)
{
    if (a->GetDisplay() != b->GetDisplay())
        return a->GetDisplay() < b->GetDisplay() ? -1 : 1;
    if (a->GetRenderPriority() != b->GetRenderPriority())
        return a->GetRenderPriority() > b->GetRenderPriority() ? -1 : 1;
    if (a->GetID() != b->GetID())
        return a->GetID() < b->GetID() ? -1 : 1;
    return 0;
}

// Both lists hold local users only, so that a user's arrival or departure
// costs a walk of the local users, however many distant users the session
// announced.
bool Game::ListUser(GamePlayer* user)
{
    if (!user->IsLocal())
        return true;
    UnlistUser(user);
    uint32_t at = 0;
    m_userListWork += m_localUsers.GetCount();
    while (at < m_localUsers.GetCount() && m_localUsers[at]->GetID() < user->GetID())
        ++at;
    if (!m_localUsers.InsertAt(at, user))
    {
        Log::Error(kLogCategoryGame, "Could not rebuild the lists of local users (out of memory)");
        return false;
    }
    at = 0;
    while (at < m_renderOrder.GetCount() && CompareRenderOrder(m_renderOrder[at], user) < 0)
        ++at;
    if (!m_renderOrder.InsertAt(at, user))
    {
        UnlistUser(user);
        Log::Error(kLogCategoryGame, "Could not rebuild the lists of local users (out of memory)");
        return false;
    }
    return true;
}

void Game::UnlistUser(GamePlayer* user)
{
    m_userListWork += m_localUsers.GetCount();
    for (Array<GamePlayer*, kMemCategoryMisc>* list : {&m_localUsers, &m_renderOrder})
    {
        for (uint32_t i = list->GetCount(); i-- > 0;)
        {
            if ((*list)[i] == user)
                list->RemoveAt(i);
        }
    }
}

void Game::ResetUserEnvironment(GamePlayer* user)
{
    if (!user)
        return;
    GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
    variables.RemoveAll();
    for (uint32_t i = 0; i < m_defaultUserEnvironment.GetCount(); ++i)
        variables.Add(m_defaultUserEnvironment.GetKeyAt(i), m_defaultUserEnvironment.GetValueAt(i));
}

// Per local user, per AI model that handles the event, per identifier: a
// user never hears about itself.
void Game::SendSessionEvents(const char* handler, IntegerHashTable<uint32_t, kMemCategoryNetwork>& ids,
                             const uint32_t* onlyID)
{
    if (ids.GetCount() == 0)
        return;
    for (uint32_t u = 0; m_messageManager && u < m_localUsers.GetCount(); ++u)
    {
        GamePlayer* user = m_localUsers[u];
        AIController* controller = user->GetAIController();
        for (uint32_t i = 0; controller && i < controller->GetAIInstanceCount(); ++i)
        {
            const AIModel* model = EngineEventModel(controller->GetAIInstanceAt(i), handler);
            for (uint32_t e = 0; model && e < ids.GetCount(); ++e)
            {
                if (ids.GetKeyAt(e) == user->GetID() || (onlyID && ids.GetKeyAt(e) != *onlyID))
                    continue;
                m_messageManager->PushMessageArgumentString(handler);
                m_messageManager->PushMessageArgumentNumber(static_cast<float>(ids.GetKeyAt(e)));
                m_messageManager->SendAIMessage(user, model->GetName().GetBuffer(), MessageRecord::kKindUserEvent);
            }
        }
    }
    if (onlyID)
        ids.Remove(*onlyID);
    else
        ids.RemoveAll();
}

void Game::SendUserEnterSessionEvents() { SendSessionEvents("onUserEnterSession", m_enteredUserIDs); }

void Game::SendUserLeaveSessionEvents() { SendSessionEvents("onUserLeaveSession", m_leftUserIDs); }

void Game::ClearSessionUserIDs()
{
    m_enteredUserIDs.RemoveAll();
    m_leftUserIDs.RemoveAll();
}

uint32_t Game::SendApplicationEvent(const char* name)
{
    const uint32_t count = m_localUsers.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        GamePlayer* user = m_localUsers[i];
        user->SendEventToAIModels(name, 0, nullptr, false);
        Log::MessageF(kLogCategoryGame, "Sent application message: %s to user: %d", name,
                      static_cast<int>(user->GetID()));
    }
    return count;
}

void Game::SetUserMainObjectModel(ObjectModel* model) { ReplaceReference(m_userMainObjectModel, model); }

void Game::SetUserMainCameraModel(ObjectModel* model) { ReplaceReference(m_userMainCameraModel, model); }

void Game::ClearObjectReferences(Object* object)
{
    if (m_messageManager)
        m_messageManager->RemoveObjectReferences(object);
    for (uint32_t i = 0; i < m_users.GetCount(); ++i)
    {
        if (GamePlayer* user = m_users.GetValueAt(i))
            user->RemoveObjectReferences(object);
    }
}

Object* Game::FindObject(uint32_t objectID, uint32_t sceneID) const
{
    if (sceneID == 0)
        return m_runtimeObjects.Find(objectID);
    Scene* scene = GetReferencedScene(sceneID);
    return scene && scene->IsLoaded() ? scene->FindObject(objectID) : nullptr;
}

} // namespace EngineCore
} // namespace Orrery
