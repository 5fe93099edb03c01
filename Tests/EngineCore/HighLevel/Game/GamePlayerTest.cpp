/*
 * Checks GamePlayer through a game fixture: saving, loading and deleting a player's environment,
 * its variables, view and sound settings, cameras, and moving between scenes. An environment
 * operation calls a callback registered on the game and then looks at the storage. If the storage
 * is free the result is set within the call; if it is busy the operation stays pending until
 * UpdateEnvironmentOperation finds it free. Scene changes send events to the AI models of the
 * local users present, and the tests read these back as a trace. Storage state and wait hook are
 * global to FileUtils, so TearDown resets them.
 */
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using GameFixture::kTraceArguments;

namespace {

class GamePlayerTest : public GameFixture::Test
{
protected:
    // The storage is set free before the base fixture runs, since that is where the remaining
    // users are destroyed.
    void TearDown() override
    {
        // A user left pending would wait for the storage in its destructor.
        FileUtils::SetStorageState(false, false, nullptr);
        // The hook's data can be a local variable of the test body, which is gone by now, so it
        // must not be called any more.
        FileUtils::SetStorageWaitHook(nullptr, nullptr);
        GameFixture::Test::TearDown();
    }
};

// The storage hands its last result over as a void pointer, and here a small number travels in it:
// -6 is a pointer value, not an address to follow. Zero becomes null, which stands for no result.
void* StorageResult(intptr_t result) { return reinterpret_cast<void*>(result); }

// A callback that leaves its request running: the storage stays busy.
int StartSlowRequest(GamePlayer*, const String&, void* userData)
{
    // Counts the requests that really reached the callback, which shows whether a second operation
    // was held back.
    ++*static_cast<int*>(userData);
    // Answering 1 while the storage is busy is what makes an operation pending. The same answer
    // with a free storage completes it within its call.
    FileUtils::SetStorageState(true, true, nullptr);
    return 1;
}

// One log serves both kinds of callback, so the order of calls across them can be compared in one
// go. The answer is used by EnvironmentCall alone; VariableCall has a fixed one.
struct CallbackLog
{
    std::vector<std::string> calls;
    int answer = 1;
};

int EnvironmentCall(GamePlayer* user, const String& name, void* userData)
{
    CallbackLog* log = static_cast<CallbackLog*>(userData);
    log->calls.push_back(std::to_string(user->GetID()) + ":" + name.GetBuffer());
    return log->answer;
}

// The answer 7 differs from 0 and 1, so a test can tell that the number is passed on as it is and
// not reduced to success or failure.
int VariableCall(GamePlayer*, const String& name, const String& variable, void* userData)
{
    CallbackLog* log = static_cast<CallbackLog*>(userData);
    log->calls.push_back(std::string(name.GetBuffer()) + "." + variable.GetBuffer());
    return 7;
}

TEST_F(GamePlayerTest, EnvironmentOperationsFailAtOnceWithoutTheirCallback)
{
    GamePlayer* user = NewUser(3, {});
    // Held by reference, so each later check sees the player's current name, status and results
    // and not a copy from the start.
    const GamePlayer::Environment& environment = user->GetEnvironment();
    EXPECT_STREQ(environment.name.GetBuffer(), "Default");
    EXPECT_FALSE(user->SaveEnvironment());
    EXPECT_FALSE(user->LoadEnvironment(String("Slot1")));
    EXPECT_STREQ(environment.name.GetBuffer(), "Slot1"); // named all the same
    EXPECT_FALSE(user->DeleteEnvironment(String("Slot2")));
    // With no callback registered an operation never becomes pending, and its result stays at 0.
    // That differs from the -1 recorded when a callback exists but answers 0.
    EXPECT_EQ(environment.status, 0u);
    EXPECT_EQ(environment.saveResult, 0);
    EXPECT_EQ(environment.loadResult, 0);
    EXPECT_EQ(environment.deleteResult, 0);
    EXPECT_EQ(user->SaveEnvironmentVariable(String("hp")), 0);
    EXPECT_EQ(user->LoadEnvironmentVariable(String("hp")), 0);
}

TEST_F(GamePlayerTest, EnvironmentOperationsReportTheirCallbacksAnswer)
{
    GamePlayer* user = NewUser(3, {});
    CallbackLog log;
    m_game->SetSaveEnvironmentCallback(EnvironmentCall, &log);
    m_game->SetLoadEnvironmentCallback(EnvironmentCall, &log);
    m_game->SetDeleteEnvironmentCallback(EnvironmentCall, &log);
    m_game->SetSaveEnvironmentVariableCallback(VariableCall, &log);
    m_game->SetLoadEnvironmentVariableCallback(VariableCall, &log);
    const GamePlayer::Environment& environment = user->GetEnvironment();

    // The storage here is never busy: every request completes in its call.
    EXPECT_TRUE(user->SaveEnvironment());
    EXPECT_TRUE(user->LoadEnvironment(String("Slot1")));
    EXPECT_TRUE(user->DeleteEnvironment(String("Slot2")));
    EXPECT_EQ(environment.status, 0u);
    EXPECT_EQ(environment.saveResult, 1);
    EXPECT_EQ(environment.loadResult, 1);
    EXPECT_EQ(environment.deleteResult, 1);
    EXPECT_EQ(user->SaveEnvironmentVariable(String("hp")), 7);
    EXPECT_EQ(user->LoadEnvironmentVariable(String("mp")), 7);
    // Load and delete both make their argument the current environment name. The variable calls
    // after the delete therefore carry Slot2, and the first save still had Default.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"3:Default", "3:Slot1", "3:Slot2", "Slot2.hp", "Slot2.mp"}));

    // From here the environment callback refuses. The storage offers no last result to explain it,
    // so the result becomes -1 and the status returns to 0.
    log.answer = 0;
    EXPECT_FALSE(user->SaveEnvironment());
    EXPECT_FALSE(user->LoadEnvironment(String("Slot3")));
    EXPECT_EQ(environment.saveResult, -1);
    EXPECT_EQ(environment.loadResult, -1);
    EXPECT_EQ(environment.status, 0u);

    // Letting the game go clears only the save and load callbacks.
    m_game->SetSaveEnvironmentCallback(nullptr, nullptr);
    m_game->SetLoadEnvironmentCallback(nullptr, nullptr);
    log.answer = 1;
    // A missing callback makes the save fail even though the log would now answer 1. Delete and
    // the variable calls still succeed, because their callbacks were left registered.
    EXPECT_FALSE(user->SaveEnvironment());
    EXPECT_TRUE(user->DeleteEnvironment(String("Slot4")));
    EXPECT_EQ(user->SaveEnvironmentVariable(String("hp")), 7);
}

// While storage stays busy an operation is pending (status 2, 3 or 4) and
// no other starts; once it is free, the step takes the last result, or -1.
TEST_F(GamePlayerTest, ABusyStorageKeepsTheOperationPendingUntilItsStepSeesItFree)
{
    GamePlayer* user = NewUser(3, {});
    int calls = 0;
    m_game->SetSaveEnvironmentCallback(StartSlowRequest, &calls);
    m_game->SetLoadEnvironmentCallback(StartSlowRequest, &calls);
    m_game->SetDeleteEnvironmentCallback(StartSlowRequest, &calls);
    const GamePlayer::Environment& environment = user->GetEnvironment();
    struct Case
    {
        uint32_t status;
        // What the storage reports once it is free. Null leads to a result of -1 here, whereas an
        // operation that completes within its call counts a missing report as 1 when its callback
        // answered 1.
        void* last;
        int32_t result;
    };
    const Case cases[] = {
        {GamePlayer::kStatusSaving, StorageResult(1), 1},
        {GamePlayer::kStatusLoading, StorageResult(-6), -6},
        {GamePlayer::kStatusDeleting, nullptr, -1},
        {GamePlayer::kStatusLoading, StorageResult(2), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        // A reference to the field that this row's operation writes, not a copy. The three
        // branches are fields of the same type, so it follows the field as the operation moves on.
        const int32_t& result = c.status == GamePlayer::kStatusSaving    ? environment.saveResult
                                : c.status == GamePlayer::kStatusLoading ? environment.loadResult
                                                                         : environment.deleteResult;
        calls = 0;
        // True means that the operation has started, not that it has finished.
        EXPECT_TRUE(c.status == GamePlayer::kStatusSaving    ? user->SaveEnvironment()
                    : c.status == GamePlayer::kStatusLoading ? user->LoadEnvironment(String("Slot"))
                                                             : user->DeleteEnvironment(String("Slot")));
        EXPECT_EQ(environment.status, c.status);
        // The result is back at 0 while the operation is pending. The last row shows this: loading
        // left -6 two rows earlier, and that must not be taken for the answer of the new request.
        EXPECT_EQ(result, 0);
        // Busy: nothing else starts and the step waits.
        EXPECT_FALSE(user->SaveEnvironment());
        EXPECT_FALSE(user->LoadEnvironment(String("Other")));
        EXPECT_FALSE(user->DeleteEnvironment(String("Other")));
        // Only the first request reached the callback; the three refused ones did not count.
        EXPECT_EQ(calls, 1);
        user->UpdateEnvironmentOperation();
        EXPECT_EQ(environment.status, c.status);
        EXPECT_EQ(result, 0);

        // Freeing the storage alone does not end the operation. The status changes when the next
        // step looks at the storage.
        FileUtils::SetStorageState(false, false, c.last);
        user->UpdateEnvironmentOperation();
        EXPECT_EQ(environment.status, static_cast<uint32_t>(GamePlayer::kStatusReady));
        EXPECT_EQ(result, c.result);
        // A ready user's step changes nothing.
        FileUtils::SetStorageState(false, false, StorageResult(-9));
        // The storage now reports -9, but the player has nothing pending, so the step must not
        // take it as a result.
        user->UpdateEnvironmentOperation();
        EXPECT_EQ(result, c.result);
    }
}

// What the storage reports last becomes the result of an operation that
// ends within its call: a failed start gives it (else -1); a finished load
// or delete gives it (else 1); a finished save is always 1.
TEST_F(GamePlayerTest, OperationsThatEndInTheirCallReportTheStoragesLastResult)
{
    GamePlayer* user = NewUser(3, {});
    struct Request
    {
        int answer;
        void* last;
    } request = {1, nullptr};
    // The lambda captures nothing, so it converts to the plain function pointer the setters take,
    // and gets its row through the data pointer. It sets the storage free before returning, so the
    // operation ends within the call.
    auto call = [](GamePlayer*, const String&, void* userData) {
        Request* r = static_cast<Request*>(userData);
        FileUtils::SetStorageState(false, false, r->last);
        return r->answer;
    };
    m_game->SetSaveEnvironmentCallback(call, &request);
    m_game->SetLoadEnvironmentCallback(call, &request);
    m_game->SetDeleteEnvironmentCallback(call, &request);
    const GamePlayer::Environment& environment = user->GetEnvironment();
    struct Case
    {
        int answer;
        intptr_t last; // 0: no last result
        int32_t save, load, remove;
    };
    // The callback's answer decides the return value and the storage decides the recorded result.
    // In the row {1, -7} the three calls return true, yet load and delete record -7, while the
    // save records 1.
    const Case cases[] = {
        {0, -4, -4, -4, -4}, {0, 0, -1, -1, -1}, {1, -7, 1, -7, -7}, {1, 0, 1, 1, 1}, {1, 2, 1, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(c.last));
        // The callbacks were registered with the address of request, so assigning to it is enough
        // to give them the new row.
        request = {c.answer, StorageResult(c.last)};
        EXPECT_EQ(user->SaveEnvironment(), c.answer == 1);
        EXPECT_EQ(user->LoadEnvironment(String("Slot")), c.answer == 1);
        EXPECT_EQ(user->DeleteEnvironment(String("Slot")), c.answer == 1);
        EXPECT_EQ(environment.status, static_cast<uint32_t>(GamePlayer::kStatusReady));
        EXPECT_EQ(environment.saveResult, c.save);
        EXPECT_EQ(environment.loadResult, c.load);
        EXPECT_EQ(environment.deleteResult, c.remove);
    }
}

// A user destroyed with an operation pending waits for the storage, and
// goes once the operation has ended.
TEST_F(GamePlayerTest, DestroyingAUserWaitsForItsPendingOperation)
{
    GamePlayer* user = NewUser(3, {});
    int calls = 0;
    m_game->SetSaveEnvironmentCallback(StartSlowRequest, &calls);
    ASSERT_TRUE(user->SaveEnvironment());
    ASSERT_EQ(user->GetEnvironment().status, static_cast<uint32_t>(GamePlayer::kStatusSaving));
    struct Waits
    {
        std::vector<uint32_t> milliseconds;
    } waits;
    // The hook is called each time the destructor waits, and frees the storage on the third call.
    // Without that the storage would stay busy and the pending save would never end.
    FileUtils::SetStorageWaitHook(
        [](uint32_t milliseconds, void* userData) {
            std::vector<uint32_t>& list = static_cast<Waits*>(userData)->milliseconds;
            list.push_back(milliseconds);
            if (list.size() == 3)
                FileUtils::SetStorageState(false, false, StorageResult(1));
        },
        &waits);
    EXPECT_TRUE(m_game->DestroyPlayer(3));
    // Three waits of 10 milliseconds: the player asks for short waits and looks at the storage
    // after each, and stops as soon as it is free.
    EXPECT_EQ(waits.milliseconds, (std::vector<uint32_t>{10, 10, 10}));
    EXPECT_EQ(m_game->FindPlayer(3), nullptr);
}

TEST_F(GamePlayerTest, EnvironmentVariablesAreSetReadAndRemovedByName)
{
    GamePlayer* user = NewUser(3, {});
    AIVariable value;
    value.SetStringValue(String("sword"));
    ASSERT_NE(user->SetEnvironmentVariable(String("item"), value), nullptr);
    AIVariable* hp = user->GetOrCreateEnvironmentVariable(String("hp"));
    ASSERT_NE(hp, nullptr);
    // A variable created by the lookup starts as nil. The same lookup later returns the existing
    // one, with its 3.0.
    EXPECT_EQ(hp->GetType(), AIVariable::kTypeNil);
    hp->SetNumberValue(3.0f);
    EXPECT_EQ(user->GetOrCreateEnvironmentVariable(String("hp"))->GetNumberValue(), 3.0f);
    value.SetStringValue(String("axe"));
    EXPECT_STREQ(user->SetEnvironmentVariable(String("item"), value)->GetStringValue().GetBuffer(), "axe");
    // Setting item a second time replaced its value and added no entry, so item and hp make two.
    EXPECT_EQ(user->GetEnvironment().variables.GetCount(), 2u);
    EXPECT_TRUE(user->RemoveEnvironmentVariable(String("item")));
    EXPECT_FALSE(user->RemoveEnvironmentVariable(String("item")));
    // Only hp is left, so index 5 is past the end and is ignored; index 0 then removes it.
    user->RemoveEnvironmentVariableAt(5);
    user->RemoveEnvironmentVariableAt(0);
    EXPECT_EQ(user->GetEnvironment().variables.GetCount(), 0u);
    user->GetOrCreateEnvironmentVariable(String("a"));
    user->ClearEnvironment();
    EXPECT_EQ(user->GetEnvironment().variables.GetCount(), 0u);
}

TEST_F(GamePlayerTest, ViewSoundAndDiffusionSettings)
{
    GamePlayer* user = NewUser(3, {});
    EXPECT_NE(user->GetHUDTree(), nullptr);
    EXPECT_EQ(user->GetHUDTree()->GetOwnerUser(), user);
    EXPECT_TRUE(user->IsRenderingEnabled());
    const float half[4] = {0.5f, 0.0f, 0.5f, 1.0f};
    user->SetViewport(half);
    EXPECT_EQ(user->GetViewport()[0], 0.5f);
    // Null is a valid argument and restores the full view, 0, 0, 1, 1.
    user->SetViewport(nullptr);
    EXPECT_EQ(std::vector<float>(user->GetViewport(), user->GetViewport() + 4), (std::vector<float>{0, 0, 1, 1}));
    user->EnableRendering(false);
    EXPECT_FALSE(user->IsRenderingEnabled());
    user->SetLocalSoundSourceRolloffFactor(-2.0f);
    user->SetLocalSoundSourceReferenceDistance(4.0f);
    // The rolloff factor cannot go below zero: -2 is stored as 0.
    EXPECT_EQ(user->GetLocalSoundSourceRolloffFactor(), 0.0f);
    EXPECT_EQ(user->GetLocalSoundSourceReferenceDistance(), 4.0f);

    user->AddUserToDiffusionList(5);
    EXPECT_NE(user->GetFlags() & GamePlayer::kFlagDiffusionListChanged, 0u);
    // The flag stays set until someone clears it. Clearing it here makes the next check
    // meaningful: adding 5 again must not report a change.
    user->ClearFlags(GamePlayer::kFlagDiffusionListChanged);
    user->AddUserToDiffusionList(5);
    EXPECT_EQ(user->GetFlags() & GamePlayer::kFlagDiffusionListChanged, 0u);
    user->AddUserToDiffusionList(6);
    user->AddUserToDiffusionList(7);
    user->RemoveUserFromDiffusionList(6);
    // Removing 6 from the middle closes the gap and keeps the order of the others.
    EXPECT_EQ(std::vector<uint32_t>(user->GetDiffusionList().GetItems(),
                                    user->GetDiffusionList().GetItems() + user->GetDiffusionList().GetCount()),
              (std::vector<uint32_t>{5, 7}));
    user->ClearFlags(GamePlayer::kFlagDiffusionListChanged);
    user->EmptyDiffusionList();
    EXPECT_NE(user->GetFlags() & GamePlayer::kFlagDiffusionListChanged, 0u);
    Buffer captured;
    uint8_t format = 0;
    uint16_t rate = 0;
    // Nothing was recorded, so the call returns false and the buffer stays empty.
    EXPECT_FALSE(user->TakeMicrophoneData(captured, format, rate));
    EXPECT_EQ(captured.GetSize(), 0u);
}

TEST_F(GamePlayerTest, OnlyCamerasServeAsCameras)
{
    GamePlayer* user = NewUser(3, {});
    // This object gets no camera attributes, so both camera setters must refuse it and leave the
    // player without a camera.
    Object* prop = NewObject(0x80000010, {});
    Object* camera = NewObject(0x80000011, {});
    camera->CreateAttributes(Object::kTypeCamera, true);
    // Made inactive first, so that the active state seen below must come from SetActiveCamera.
    camera->ClearStateFlag(Object::kStateActive);
    user->SetMainCamera(prop);
    EXPECT_EQ(user->GetMainCamera(), nullptr);
    user->SetActiveCamera(prop);
    EXPECT_EQ(user->GetActiveCamera(), nullptr);
    user->SetActiveCamera(camera);
    EXPECT_EQ(user->GetActiveCamera(), camera);
    EXPECT_NE(camera->GetState() & Object::kStateActive, 0u);
    EXPECT_EQ(camera->GetReferenceCount(), 3u); // the test's, the table's, the user's
    user->SetMainObject(prop);
    EXPECT_NE(prop->GetFlags() & Object::kFlagTransient, 0u);
    m_game->DestroyPlayer(3);
    // Destroying the player gives back its reference to the camera; the test's and the table's
    // remain.
    EXPECT_EQ(camera->GetReferenceCount(), 2u);
}

// Adds the number behind the data pointer, so the total counts the calls and also shows that the
// registered pointer arrives.
int g_sceneChanges = 0;
void OnSceneChanged(GamePlayer*, void* userData) { g_sceneChanges += *static_cast<int*>(userData); }

TEST_F(GamePlayerTest, ChangingSceneMovesTheUsersObjectsAndTellsTheOthersThere)
{
    // Both handlers record their name and arguments, and Trace returns what was recorded since it
    // was last read. Each user gets this model, so an event sent to two users appears twice.
    AIModel* model = NewModel("Player", {{"onUserEnterScene", 0}, {"onUserLeaveScene", 0}}, {}, nullptr,
                              kTraceArguments);
    GamePlayer* first = NewUser(1, {model});
    GamePlayer* second = NewUser(2, {model});
    GamePlayer* third = NewUser(3, {model});
    Scene* level = NewScene("Level");
    Object* body = NewObject(0x80000010, {});
    Object* eye = NewObject(0x80000011, {});
    eye->CreateAttributes(Object::kTypeCamera, true);
    third->SetMainObject(body);
    third->SetMainCamera(eye);
    int one = 1;
    g_sceneChanges = 0;
    m_game->SetUserSceneChangedCallback(OnSceneChanged, &one);

    first->SetScene(level);
    second->SetScene(level);
    Frame(0.016f);
    // The first user entered an empty scene and nobody was told. When the second entered, only the
    // first heard of it: a user gets no event about itself.
    EXPECT_EQ(Trace(), "onUserEnterScene;[2]");
    third->SetScene(level);
    EXPECT_EQ(g_sceneChanges, 3);
    // Entering brings the user's belongings along: its main camera becomes the scene's active
    // camera, and its main object moves into the scene and is activated.
    EXPECT_EQ(level->GetActiveCamera(), eye);
    EXPECT_EQ(body->GetScene(), level);
    EXPECT_NE(body->GetState() & Object::kStateActive, 0u);
    EXPECT_EQ(level->GetUsers().GetCount(), 3u);
    EXPECT_EQ(third->GetSceneID(), level->GetID());
    Frame(0.016f);
    // Two local users were already there, so the entry of user 3 is traced twice, once for each of
    // them.
    EXPECT_EQ(Trace(), "onUserEnterScene;[3]onUserEnterScene;[3]");

    // The same scene again only forgets the preload: no move, no callback.
    third->SetScene(level);
    EXPECT_EQ(g_sceneChanges, 3);

    // The last local user to leave deactivates what remains.
    Object* lamp = NewObject(40, {}, level);
    first->SetScene(nullptr);
    second->SetScene(nullptr);
    // The lamp belongs to no user. It stays active while the third user remains, and is
    // deactivated when that one leaves too.
    EXPECT_NE(lamp->GetState() & Object::kStateActive, 0u);
    third->SetScene(nullptr);
    EXPECT_EQ(body->GetScene(), nullptr);
    EXPECT_EQ(lamp->GetState() & Object::kStateActive, 0u);
    EXPECT_EQ(level->GetReferenceCount(), 2u); // the test's and the game's scene reference
}

TEST_F(GamePlayerTest, ADistantUserInTheSceneIsAnnouncedByTheFrameAndSeenLeaving)
{
    AIModel* model = NewModel("Player", {{"onUserEnterScene", 0}, {"onUserLeaveScene", 0}}, {}, nullptr,
                              kTraceArguments);
    GamePlayer* local = NewUser(1, {model});
    GamePlayer* distant = NewUser(8, {});
    distant->SetLocal(false);
    Scene* level = NewScene("Level");
    local->SetScene(level);
    // Runs both forms of the update, delivers the queued events and returns the trace. Reading
    // empties the trace, so each call reports only what is new.
    auto sceneUsers = [&] {
        local->UpdateSceneUsers(1);
        local->UpdateSceneUsers(0);
        m_messages->FlushMessages();
        return Trace();
    };
    EXPECT_EQ(sceneUsers(), "");
    // Only the scene's ID is set for a distant user, with no SetScene call. The local user's
    // update notices the change, announces it once, and stays silent on the next call.
    distant->SetSceneID(level->GetID());
    EXPECT_EQ(sceneUsers(), "onUserEnterScene;[8]");
    EXPECT_EQ(sceneUsers(), "");
    distant->SetSceneID(0);
    EXPECT_EQ(sceneUsers(), "onUserLeaveScene;[8]");
    distant->SetSceneID(level->GetID());
    // Consumes the second entry event, so the last trace holds nothing but the departure.
    sceneUsers();
    m_game->DestroyPlayer(8);
    // The user no longer exists at this point, but its departure is still announced with its ID,
    // 8.
    EXPECT_EQ(sceneUsers(), "onUserLeaveScene;[8]");
    local->SetScene(nullptr);
}

TEST_F(GamePlayerTest, PreloadingNeverRestartsTheCurrentScene)
{
    GamePlayer* user = NewUser(1, {});
    Scene* level = NewScene("Level");
    Scene* next = NewScene("Next");
    // Marked as not loaded, so that preloading it has something to wait for and can be seen in
    // progress.
    next->SetLoaded(false);
    // -1 means that no preload is running. It differs from the 0 read later, when one has started
    // but has made no progress.
    EXPECT_EQ(user->GetScenePreloadingStatus(), -1.0f);
    user->SetScene(level);
    EXPECT_FALSE(user->StartScenePreloading(level, nullptr, 4));
    EXPECT_EQ(user->GetPreloadingScene(), nullptr);
    // The scene file is read in the background: the preload starts and waits.
    EXPECT_TRUE(user->StartScenePreloading(next, nullptr, 4));
    EXPECT_EQ(user->GetPreloadingScene(), next);
    EXPECT_EQ(user->GetScenePreloadingStatus(), 0.0f);
    // Setting the scene the user is already in moves nothing, but it drops the preload of the
    // other scene.
    user->SetScene(level);
    EXPECT_EQ(user->GetPreloadingScene(), nullptr);
    user->SetScene(nullptr);
}

} // namespace
