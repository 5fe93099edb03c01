/*
 * Keeps one user's objects, cameras, scene, view settings and microphone listeners, and tells the
 * AI models of users who enters or leaves their scene. SetScene is the centre: it takes the user
 * out of the old scene, puts its objects into the new one, sets the scene ID and announces the
 * arrival. Changes of ID or locality are noted with the game, and UpdateSceneUsers later compares
 * the noted users with the scene's user table. It must run with phase 1, which sends the events,
 * before phase 0, which edits the table. Most work that involves other users is skipped while the
 * user has no game.
 */
#include "GamePlayer.h"

#include "Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <atomic>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Null counts as no camera, so the setters treat null and a wrong type of object alike.
bool IsCamera(const Object* object) { return object && (object->GetTypeMask() & Object::kTypeCamera) != 0; }

// Handler flag bit 1 marks a custom event of the model, which the engine's
// own events do not reach.
bool DeclaresEngineEvent(const AIModel* model, const char* handler)
{
    uint32_t index;
    // The length passed to the search includes the terminating zero: "onUserEnterScene" has 16
    // characters and is searched with 17.
    const uint32_t length = static_cast<uint32_t>(std::strlen(handler)) + 1;
    return model && model->SearchHandlerIndex(handler, length, index) &&
           (model->GetHandlers().GetValueAt(index).flags & AIHandler::kFlagCustomEvent) == 0;
}

GamePlayer::DestroyObserver s_destroyObserver = nullptr;
} // namespace

// One observer serves all users; a new one replaces the last, and null turns the call off.
void GamePlayer::SetDestroyObserver(DestroyObserver observer) { s_destroyObserver = observer; }

GamePlayer::GamePlayer()
{
    // Shared by all users and incremented before use, so the first user gets 1. Being atomic, it
    // gives no number twice even if users were created on several threads.
    static std::atomic<uint32_t> s_lastSerialNumber{0};
    m_serialNumber = ++s_lastSerialNumber;
    // Construction goes on without a controller, so code that uses m_aiController has to test it,
    // as RemoveObjectReferences and SendEventToAIModels do.
    m_aiController = Memory::New<AIController>(kMemCategoryAI);
    if (m_aiController)
        m_aiController->SetOwnerUser(this);
    else
        Log::Error(kLogCategoryGame, "Could not create the AI controller of a user");
    CreateHUDTree();
}

GamePlayer::~GamePlayer()
{
    if (s_destroyObserver)
        s_destroyObserver(this);
    // A pending operation still works on m_environment and on the game, so it has to finish before
    // m_game is cleared and the members go. The loop ends only when UpdateEnvironmentOperation has
    // brought the status back to kStatusReady.
    while (m_environment.status != kStatusReady)
    {
        FileUtils::WaitForStorage(10);
        UpdateEnvironmentOperation();
    }
    if (m_hudTree)
        m_hudTree->Release();
    m_hudTree = nullptr;
    m_id = 0xFFFFFFFFu;
    m_game = nullptr;
    ReplaceReference(m_activeCamera, nullptr);
    ReplaceReference(m_mainCamera, nullptr);
    ReplaceReference(m_mainObject, nullptr);
    ReplaceReference(m_soundSourceObject, nullptr);
    EmptyDiffusionList();
    Memory::Delete(m_aiController);
    m_aiController = nullptr;
    // A user destroyed while in a scene still held it; its identifier stays
    // in the scene's user table so that the others hear it leave.
    if (m_scene)
        m_scene->Release();
    m_scene = nullptr;
}

void GamePlayer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GamePlayer::CreateHUDTree()
{
    if (m_hudTree)
        return true;
    m_hudTree = Memory::New<HUDTree>(kMemCategoryHUD, this);
    return m_hudTree != nullptr;
}

void GamePlayer::SetLocal(bool local)
{
    if (local == IsLocal())
        return;
    if (local)
        m_flags &= ~static_cast<uint32_t>(kFlagDistant);
    else
        m_flags |= kFlagDistant;
    // The flag is already changed here, so IsLocal() gives the new answer to whatever the game
    // does in these calls. A user without a game changes its flag only.
    if (m_game && local)
        m_game->ListUser(this);
    else if (m_game)
        m_game->UnlistUser(this);
    if (m_game)
        m_game->NoteUserChanged(m_id);
}

void GamePlayer::SetSceneID(uint32_t sceneID)
{
    if (sceneID == m_sceneID)
        return;
    m_sceneID = sceneID;
    // UpdateSceneUsers may look at noted users alone, so a change left unnoted would send no event
    // and leave the scene's user table out of date.
    if (m_game)
        m_game->NoteUserChanged(m_id);
}

// ---------------------------------------------------------------------------
// Objects and cameras

void GamePlayer::SetMainObject(Object* object)
{
    if (object == m_mainObject)
        return;
    ReplaceReference(m_mainObject, object);
    if (object)
        object->SetFlags(object->GetFlags() | Object::kFlagTransient);
}

void GamePlayer::SetMainCamera(Object* camera)
{
    // A wrong type of object is not ignored: it becomes null and so clears the main camera held
    // until now.
    if (!IsCamera(camera))
        camera = nullptr;
    if (camera == m_mainCamera)
        return;
    ReplaceReference(m_mainCamera, camera);
    if (camera)
        camera->SetFlags(camera->GetFlags() | Object::kFlagTransient);
}

void GamePlayer::SetActiveCamera(Object* camera)
{
    if (camera == m_activeCamera)
        return;
    // The test above compares the object as given; one that is not a camera gets this far and
    // clears the active camera.
    ReplaceReference(m_activeCamera, IsCamera(camera) ? camera : nullptr);
    if (m_activeCamera)
        m_activeCamera->SetStateFlag(Object::kStateActive);
}

void GamePlayer::SetLocalSoundSourceObject(Object* object) { ReplaceReference(m_soundSourceObject, object); }

void GamePlayer::SetLocalSoundSourceReferenceDistance(float distance)
{
    // Any comparison with not-a-number is false, so it falls to 0 together with the negative
    // values. Swapping the test to distance < 0 would let it through.
    m_soundSourceReferenceDistance = distance > 0.0f ? distance : 0.0f;
}

void GamePlayer::SetLocalSoundSourceRolloffFactor(float factor)
{
    m_soundSourceRolloffFactor = factor > 0.0f ? factor : 0.0f;
}

// Only AI variables are cleared. The references the user itself holds on its main object, cameras
// and sound source stay until their setters replace them.
void GamePlayer::RemoveObjectReferences(const Object* object)
{
    if (m_aiController)
        m_aiController->ClearObjectReferences(object);
    if (m_mainCamera && m_mainCamera->GetAIController())
        m_mainCamera->GetAIController()->ClearObjectReferences(object);
}

void GamePlayer::PrepareSceneCamera()
{
    // Distant users draw no view here, so they must not change the scene's camera. With neither
    // camera set, the scene is given null.
    if (IsLocal() && m_scene)
        m_scene->SetActiveCamera(m_activeCamera ? m_activeCamera : m_mainCamera);
}

// ---------------------------------------------------------------------------
// View settings

void GamePlayer::SetViewport(const float* rectangle)
{
    static const float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Copies all four floats, so a rectangle that is not null must point to at least four.
    std::memcpy(m_viewport, rectangle ? rectangle : kWhole, sizeof(m_viewport));
}

void GamePlayer::EnableRendering(bool on)
{
    if (on)
        m_flags |= kFlagRenderingEnabled;
    else
        m_flags &= ~static_cast<uint32_t>(kFlagRenderingEnabled);
}

void GamePlayer::SetRenderPriority(uint8_t priority)
{
    if (priority == m_renderPriority)
        return;
    m_renderPriority = priority;
    // Only the local users are listed: its own place moves, the rest stay.
    if (m_game && IsLocal())
        m_game->ListUser(this);
}

void GamePlayer::SetDisplay(uint8_t display)
{
    if (display == m_display)
        return;
    m_display = display;
    // Only the local users are listed: its own place moves, the rest stay.
    if (m_game && IsLocal())
        m_game->ListUser(this);
}

// ---------------------------------------------------------------------------
// Microphone diffusion

bool GamePlayer::IsUserInDiffusionList(uint32_t userID) const
{
    for (uint32_t i = 0; i < m_diffusionList.GetCount(); ++i)
    {
        if (m_diffusionList[i] == userID)
            return true;
    }
    return false;
}

void GamePlayer::AddUserToDiffusionList(uint32_t userID)
{
    if (IsUserInDiffusionList(userID))
        return;
    // Add returns a negative index when it fails; the changed flag is raised only when the list
    // really grew.
    if (m_diffusionList.Add(userID) >= 0)
        m_flags |= kFlagDiffusionListChanged;
}

void GamePlayer::RemoveUserFromDiffusionList(uint32_t userID)
{
    for (uint32_t i = 0; i < m_diffusionList.GetCount(); ++i)
    {
        if (m_diffusionList[i] == userID)
        {
            m_diffusionList.RemoveAt(i);
            m_flags |= kFlagDiffusionListChanged;
            // Stopping at the first match is enough, because AddUserToDiffusionList refuses
            // duplicates. It also avoids walking on with an index that the removal has shifted.
            return;
        }
    }
}

void GamePlayer::EmptyDiffusionList()
{
    // Emptying an empty list is no change, so the flag stays as it is.
    if (m_diffusionList.GetCount() == 0)
        return;
    m_diffusionList.RemoveAll();
    m_flags |= kFlagDiffusionListChanged;
}

// Only a diffusion's output is voice: while recording to a music the capture
// output is the recording, which must stay whole.
bool GamePlayer::TakeMicrophoneData(Buffer& buffer, uint8_t& format, uint16_t& rate)
{
    SNDDevice* device = Kernel::GetInstance()->GetSNDDevice();
    if (!device || !device->IsDiffusing())
        return false;
    // The lock covers the copy and the clear together. Were it released between them, sound
    // encoded in the gap would be cleared without having been copied. The guard unlocks on every
    // return below.
    device->LockCaptureOutput();
    const ScopeGuard unlock([device] { device->UnlockCaptureOutput(); });
    const Buffer& output = device->GetCaptureOutput();
    const uint32_t size = output.GetSize();
    // Bytes that cannot be appended stay for the next frame.
    if (size == 0 || !buffer.AddData(size, output.GetData()))
        return false;
    format = static_cast<uint8_t>(device->GetCaptureChannelCount());
    // The rate has to fit in 16 bits, so up to 65535; 44100 and 48000 do.
    rate = static_cast<uint16_t>(device->GetCaptureRate());
    device->ClearCaptureOutput();
    return true;
}

// ---------------------------------------------------------------------------
// Scenes

bool GamePlayer::IsSceneUsedByLocalUsers(uint32_t sceneID) const
{
    // Without a game no other user can be found, so LeaveCurrentScene goes on to deactivate the
    // scene's objects.
    if (!m_game)
        return false;
    for (uint32_t i = 0; i < m_game->GetLocalUserCount(); ++i)
    {
        if (m_game->GetLocalUserAt(i)->GetSceneID() == sceneID)
            return true;
    }
    return false;
}

// Needs a current scene: m_scene is used without a test, and SetScene checks it first.
void GamePlayer::LeaveCurrentScene()
{
    Scene* old = m_scene;
    const uint32_t oldID = old->GetID();
    // Both fields are cleared before IsSceneUsedByLocalUsers looks at the local users. Otherwise
    // this user would still count as being in the scene, and its objects would never be
    // deactivated.
    m_scene = nullptr;
    m_sceneID = 0;
    // The object may have been moved to another scene meanwhile, so it is removed only if it is
    // still in this one.
    if (m_mainObject && m_mainObject->GetScene() == old)
        old->RemoveObject(m_mainObject, true);
    if (m_mainCamera && m_mainCamera->GetScene() == old)
        old->RemoveObject(m_mainCamera, true);
    if (!IsSceneUsedByLocalUsers(oldID))
        old->DeactivateAllObjects();
    // Comes last, because this may be the final reference and old is used up to here.
    old->Release();
}

void GamePlayer::SetScene(Scene* scene)
{
    // Any preloading scene is forgotten even when the scene does not change, so
    // GetScenePreloadingStatus returns -1 from here on.
    m_preloadingScene = nullptr;
    if (scene == m_scene)
        return;
    // The active camera and the sound source may belong to the scene being left, so both are
    // dropped before the move. The main object and main camera are kept and travel with the user.
    SetActiveCamera(nullptr);
    ReplaceReference(m_soundSourceObject, nullptr);
    if (m_scene)
        LeaveCurrentScene();
    m_scene = scene;
    if (scene)
    {
        // This is the reference that LeaveCurrentScene or the destructor gives back.
        scene->AddRef();
        if (m_mainObject && scene->AddObject(m_mainObject))
            m_mainObject->SetStateFlag(Object::kStateActive);
        // A user with its own main camera brings it along and makes it the scene's active one; a
        // user without adopts the camera the scene already has.
        if (m_mainCamera)
        {
            scene->AddObject(m_mainCamera);
            scene->SetActiveCamera(m_mainCamera);
        }
        else
            SetActiveCamera(scene->GetActiveCamera());
    }
    // Must be set before AnnounceSceneEntry, which matches users by scene ID and would otherwise
    // leave this user out of the table.
    m_sceneID = scene ? scene->GetID() : 0;
    if (m_game)
        m_game->NoteUserChanged(m_id);
    AnnounceSceneEntry();
    if (m_game && m_game->GetUserSceneChangedCallback())
        m_game->GetUserSceneChangedCallback()(this, m_game->GetUserSceneChangedCallbackUserData());
}

void GamePlayer::AnnounceSceneEntry()
{
    if (!m_game || !m_scene)
        return;
    // The table is rebuilt from the game's users. Since this user is then already listed,
    // UpdateSceneUsers finds no difference for it and the other users are not told of the arrival
    // a second time.
    m_scene->GetUsers().RemoveAll();
    // Event numbers are floats, which hold whole numbers exactly only up to 16777216.
    const float id = static_cast<float>(m_id);
    for (uint32_t i = 0; i < m_game->GetUserCount(); ++i)
    {
        GamePlayer* user = m_game->GetUserAt(i);
        if (user->GetSceneID() != m_sceneID)
            continue;
        m_scene->AddUser(user->GetID());
        // Only the other local users are told, and the event is posted, not sent at once.
        if (user != this && user->IsLocal())
            user->SendEventToAIModels("onUserEnterScene", 1, &id, true);
    }
}

bool GamePlayer::ChangeScene(Scene* target)
{
    // Recorded first, because SetScene overwrites m_sceneID. ID 0 means no scene and is not
    // recorded.
    if (m_game && m_sceneID)
        m_game->AddLeftSceneID(m_sceneID);
    if (target && !target->IsLoaded() && !target->Load(false))
        target = nullptr;
    SetScene(target);
    return target != nullptr;
}

bool GamePlayer::StartScenePreloading(Scene* scene, const Array<String, kMemCategoryMisc>* additionalModels,
                                      uint32_t maxFilesPerFrame)
{
    if (scene == m_scene)
        return false;
    if (scene && scene == m_preloadingScene)
    {
        const float progress = scene->GetPreloadingProgress();
        // A preload under way is left to run: at 0.4 the call returns true and restarts nothing.
        // At 0 or 1 it falls through, and the scene is stopped and preloaded again.
        if (progress > 0.0f && progress < 1.0f)
            return true;
    }
    if (m_preloadingScene)
        m_preloadingScene->StopPreloading(true);
    // Passing null therefore just stops the current preload, and the result is false.
    m_preloadingScene = scene;
    return scene ? scene->Preload(additionalModels, maxFilesPerFrame) : false;
}

float GamePlayer::GetScenePreloadingStatus() const
{
    return m_preloadingScene ? m_preloadingScene->GetPreloadingProgress() : -1.0f;
}

// Uses m_game without a test, so callers must have checked it, as UpdateSceneUsers does for both
// walks. A user the game no longer knows counts as not in the scene.
bool GamePlayer::IsUserInScene(uint32_t userID) const
{
    const GamePlayer* user = m_game->FindPlayer(userID);
    return user && user->GetSceneID() == m_sceneID;
}

namespace {
// Phase 0's changes to a scene's user table, applied at once: many users
// that come or go together each cost a step, not a move of the table.
struct SceneTableChanges
{
    Array<uint32_t, kMemCategoryMisc> arrivals;
    Array<uint32_t, kMemCategoryMisc> departures;

    void Apply(Scene::UserTable& table)
    {
        // RemoveSorted and AddSorted take lists in ascending order, so the walks must collect IDs
        // that way. In phase 1 both lists are empty and the table stays as it is.
        table.RemoveSorted(departures.GetItems(), departures.GetCount());
        const uint32_t* ids = arrivals.GetItems();
        if (!table.AddSorted(ids, ids, arrivals.GetCount()))
        {
            // If the bulk insertion fails, each ID is tried alone, so one that is refused does not
            // hold back the rest.
            for (uint32_t n = 0; n < arrivals.GetCount(); ++n)
                table.Add(ids[n], ids[n]);
        }
    }
};
} // namespace

// Both phases find the same differences between the users and the table. Phase 0 removes those
// differences, so running it first would leave phase 1 nothing to report.
void GamePlayer::UpdateSceneUsers(int phase, const Array<uint32_t, kMemCategoryMisc>* changed)
{
    if (!m_game || !m_scene)
        return;
    if (!changed)
    {
        UpdateAllSceneUsers(phase);
        return;
    }
    // Only a user that changed can differ from the table: arrivals, then
    // departures, each in ID order as the whole walk would find them.
    Scene::UserTable& table = m_scene->GetUsers();
    const uint32_t count = changed->GetCount();
    m_game->CountSceneUserWork(count);
    // Changes are collected and applied after both loops, so the searches work on the table as it
    // was. With changed {3, 7}, table {3}, user 3 gone and user 7 arrived, arrivals become {7},
    // departures {3}, and phase 0 leaves {7}.
    SceneTableChanges changes;
    uint32_t index;
    for (uint32_t n = 0; n < count; ++n)
    {
        const uint32_t userID = (*changed)[n];
        GamePlayer* user = m_game->FindPlayer(userID);
        if (user && user->GetSceneID() == m_sceneID && !table.SearchIndex(userID, index))
            TellSceneUser("onUserEnterScene", phase, userID, changes.arrivals);
    }
    for (uint32_t n = 0; n < count; ++n)
    {
        const uint32_t userID = (*changed)[n];
        if (table.SearchIndex(userID, index) && !IsUserInScene(userID))
            TellSceneUser("onUserLeaveScene", phase, userID, changes.departures);
    }
    changes.Apply(table);
}

// Does the same comparison without change notes. The first loop finds users missing from the
// table, the second finds table entries whose user has moved or no longer exists. m_game and
// m_scene must be set.
void GamePlayer::UpdateAllSceneUsers(int phase)
{
    Scene::UserTable& table = m_scene->GetUsers();
    m_game->CountSceneUserWork(m_game->GetUserCount() + table.GetCount());
    SceneTableChanges changes;
    uint32_t index;
    for (uint32_t i = 0; i < m_game->GetUserCount(); ++i)
    {
        GamePlayer* user = m_game->GetUserAt(i);
        if (user->GetSceneID() == m_sceneID && !table.SearchIndex(user->GetID(), index))
            TellSceneUser("onUserEnterScene", phase, user->GetID(), changes.arrivals);
    }
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        if (!IsUserInScene(table.GetKeyAt(i)))
            TellSceneUser("onUserLeaveScene", phase, table.GetKeyAt(i), changes.departures);
    }
    changes.Apply(table);
}

void GamePlayer::TellSceneUser(const char* handler, int phase, uint32_t userID, Array<uint32_t, kMemCategoryMisc>& ids)
{
    // Only phase 0 fills the list, and it includes this user, since the table lists everyone in
    // the scene.
    if (phase == 0)
        ids.Add(userID);
    else if (userID != m_id)
    {
        const float id = static_cast<float>(userID);
        SendEventToAIModels(handler, 1, &id, false);
    }
}

uint32_t GamePlayer::SendEventToAIModels(const char* handler, uint32_t numberCount, const float* numbers, bool post)
{
    MessageManager* messages = m_game ? m_game->GetMessageManager() : nullptr;
    if (!messages || !m_aiController)
        return 0;
    uint32_t sent = 0;
    for (uint32_t i = 0; i < m_aiController->GetAIInstanceCount(); ++i)
    {
        const AIInstance* instance = m_aiController->GetAIInstanceAt(i);
        const AIModel* model = instance->GetModel();
        // A null model fails this test too, so model->GetName() below is not reached with one.
        // Skipping comes before the first push, so a skipped model leaves no arguments behind.
        if (!instance->IsEnabled() || !DeclaresEngineEvent(model, handler))
            continue;
        // The arguments are pushed again for each model, handler name first and numbers after it,
        // just before the message that goes with them.
        messages->PushMessageArgumentString(handler);
        for (uint32_t n = 0; n < numberCount; ++n)
            messages->PushMessageArgumentNumber(numbers[n]);
        if (post)
            messages->PostAIMessage(this, model->GetName().GetBuffer(), MessageRecord::kKindUserEvent, 0.0f);
        else
            messages->SendAIMessage(this, model->GetName().GetBuffer(), MessageRecord::kKindUserEvent);
        // Counts the models addressed; whether the message call succeeded is not looked at.
        ++sent;
    }
    return sent;
}

} // namespace EngineCore
} // namespace Orrery
