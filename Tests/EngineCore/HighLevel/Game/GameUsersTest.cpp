#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Orrery::EngineCore;
using GameFixture::kTraceArguments;

namespace {

class GameUsersTest : public GameFixture::Test
{
protected:
    void TearDown() override
    {
        for (ObjectModel* model : m_objectModels)
            model->Release();
        GameFixture::Test::TearDown();
    }
    ObjectModel* NewObjectModel(const char* name, uint32_t typeMask = 0)
    {
        ObjectModel* model = m_kernel->GetObjectModelFactory()->CreateObjectModel(String(name), typeMask);
        m_objectModels.push_back(model);
        return model;
    }
    std::vector<uint32_t> IDs(uint32_t count, GamePlayer* (Game::*at)(uint32_t) const)
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back((m_game->*at)(i)->GetID());
        return ids;
    }
    // A user model that traces the session's arrivals and departures, given
    // to the local user made here.
    void TraceSessionEvents()
    {
        AIModel* model = NewModel("Lobby", {{"onUserEnterSession", 0}, {"onUserLeaveSession", 0}}, {}, nullptr,
                                  kTraceArguments);
        ASSERT_TRUE(m_game->AddUserAIModel(model));
        NewUser(0, {}); // the local user: it receives the user AI models
    }
    // A frame's session events, as the scripts heard them.
    std::string SessionFrame()
    {
        m_game->SendUserEnterSessionEvents();
        m_game->SendUserLeaveSessionEvents();
        m_messages->FlushMessages();
        return Trace();
    }
    std::vector<ObjectModel*> m_objectModels;
};

TEST_F(GameUsersTest, AUserWithoutAnIDTakesTheHighestFreeOneUpToTheUserCount)
{
    const struct
    {
        std::vector<uint32_t> existing;
        uint32_t created;
    } cases[] = {{{}, 0}, {{0, 1}, 2}, {{0, 2}, 1}, {{1, 2, 3}, 0}};
    for (const auto& c : cases)
    {
        m_game->DestroyAllPlayers();
        for (uint32_t id : c.existing)
            ASSERT_NE(m_game->CreatePlayer(id, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag), nullptr);
        GamePlayer* user = m_game->CreatePlayer(Game::kAnyUserID, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->GetID(), c.created);
        EXPECT_EQ(user->GetGame(), m_game);
    }
    EXPECT_TRUE(LoggedIn('M', kLogCategoryGame, "Created player 2"));
    // An ID in use gives its user back.
    EXPECT_EQ(m_game->CreatePlayer(1, 0, 0), m_game->FindPlayer(1));
    EXPECT_TRUE(m_game->DestroyPlayer(1));
    EXPECT_TRUE(LoggedIn('M', kLogCategoryGame, "Destroyed player 1"));
    EXPECT_FALSE(m_game->DestroyPlayer(1));
}

TEST_F(GameUsersTest, LocalUsersAreListedByIDAndInRenderOrder)
{
    GamePlayer* one = NewUser(1, {});
    GamePlayer* two = NewUser(2, {});
    GamePlayer* three = NewUser(3, {});
    GamePlayer* distant = NewUser(4, {});
    two->SetRenderPriority(200);
    three->SetRenderPriority(255);
    three->SetDisplay(1);
    distant->SetLocal(false);
    EXPECT_EQ(IDs(m_game->GetLocalUserCount(), &Game::GetLocalUserAt), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(IDs(m_game->GetRenderOrderCount(), &Game::GetRenderOrderAt), (std::vector<uint32_t>{2, 1, 3}));
    one->SetRenderPriority(255);
    EXPECT_EQ(IDs(m_game->GetRenderOrderCount(), &Game::GetRenderOrderAt), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Game::CompareRenderOrder(one, one), 0);
}

TEST_F(GameUsersTest, SessionEventsSkipUsersThatCameAndWentInOneFrameAndNeverTellAUserOfItself)
{
    ASSERT_NO_FATAL_FAILURE(TraceSessionEvents());
    auto frame = [&] { return SessionFrame(); };
    EXPECT_EQ(frame(), "");
    NewUser(5, {});
    NewUser(6, {});
    m_game->DestroyPlayer(6);
    EXPECT_EQ(frame(), "onUserEnterSession;[5]");
    m_game->DestroyPlayer(5);
    EXPECT_EQ(frame(), "onUserLeaveSession;[5]");
    EXPECT_EQ(frame(), "");
}

// A user gone and another made under its ID in one frame was taken for one
// that never left: the scripts heard nothing, and kept the old player under
// the ID. They now hear the departure, then the arrival, each once.
TEST_F(GameUsersTest, AnIDGoneAndMadeAgainInOneFrameIsToldAsADepartureThenAnArrival)
{
    ASSERT_NO_FATAL_FAILURE(TraceSessionEvents());
    auto frame = [&] { return SessionFrame(); };
    for (bool distant : {false, true})
    {
        SCOPED_TRACE(distant ? "distant" : "local");
        GamePlayer* before = NewUser(7, {});
        before->SetLocal(!distant);
        EXPECT_EQ(frame(), "onUserEnterSession;[7]");
        m_game->DestroyPlayer(7);
        NewUser(7, {})->SetLocal(!distant);
        EXPECT_EQ(frame(), "onUserLeaveSession;[7]onUserEnterSession;[7]");
        EXPECT_EQ(frame(), "");
        m_game->DestroyPlayer(7);
        frame();
    }
}

// Each user a host announced rebuilt the lists of local users by walking
// every user: 100,000 of them took the frame for good. A user's arrival and
// departure now cost a walk of the local users only.
TEST_F(GameUsersTest, ADistantUsersArrivalAndDepartureDoNotWalkEveryUser)
{
    NewUser(0, {});
    NewUser(1, {});
    const uint64_t before = m_game->GetUserListWork();
    const uint32_t kDistant = 4000;
    for (uint32_t id = 10; id < 10 + kDistant; ++id)
    {
        GamePlayer* user = m_game->CreatePlayer(id, 0, 0);
        ASSERT_NE(user, nullptr);
        user->SetLocal(false);
    }
    EXPECT_LE(m_game->GetUserListWork() - before, 8u * kDistant);
    // Local changes walk the local users, not the distant ones.
    const uint64_t local = m_game->GetUserListWork();
    NewUser(2, {});
    m_game->FindPlayer(1)->SetLocal(false);
    EXPECT_TRUE(m_game->ChangeUserID(0, 5));
    EXPECT_LE(m_game->GetUserListWork() - local, 32u);
    EXPECT_EQ(IDs(m_game->GetLocalUserCount(), &Game::GetLocalUserAt), (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(IDs(m_game->GetRenderOrderCount(), &Game::GetRenderOrderAt), (std::vector<uint32_t>{2, 5}));
    // A local user's display and render priority move it in the render
    // order only.
    m_game->FindPlayer(5)->SetRenderPriority(200);
    EXPECT_EQ(IDs(m_game->GetRenderOrderCount(), &Game::GetRenderOrderAt), (std::vector<uint32_t>{5, 2}));
    m_game->FindPlayer(5)->SetDisplay(1);
    EXPECT_EQ(IDs(m_game->GetRenderOrderCount(), &Game::GetRenderOrderAt), (std::vector<uint32_t>{2, 5}));
    EXPECT_LE(m_game->GetUserListWork() - local, 48u);
    for (uint32_t id = 10; id < 10 + kDistant; ++id)
        m_game->DestroyPlayer(id);
    EXPECT_LE(m_game->GetUserListWork() - local, 32u + 8u * kDistant);
}

TEST_F(GameUsersTest, MessagesAndTheLocalUserFollowAChangeOfUserID)
{
    AIModel* model = NewModel("Player", {{"onTouch", 0}, {"onUserIDChange", 0}}, {}, nullptr, kTraceArguments);
    GamePlayer* user = NewUser(3, {model});
    Scene* scene = NewScene("Level");
    user->SetScene(scene);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserEvent);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PostAIMessage(user, "Player", MessageRecord::kKindUserEvent, 0.1f);
    NewUser(4, {});

    EXPECT_TRUE(m_game->ChangeUserID(3, 3));
    EXPECT_FALSE(m_game->ChangeUserID(3, 4));
    EXPECT_TRUE(m_game->ChangeUserID(3, 9));
    EXPECT_EQ(m_game->FindPlayer(9), user);
    EXPECT_EQ(m_game->FindPlayer(3), nullptr);
    EXPECT_EQ(user->GetID(), 9u);
    uint32_t index;
    EXPECT_TRUE(scene->GetUsers().SearchIndex(9, index));
    EXPECT_FALSE(scene->GetUsers().SearchIndex(3, index));
    EXPECT_TRUE(LoggedIn('M', kLogCategoryGame, "Changed user ID from 3 to 9"));
    Frame(0.2f);
    EXPECT_EQ(Trace(), "onTouch;onUserIDChange;[3][9]onTouch;");

    // A taken ID moved the local user ID onto the other user while the
    // local user kept its own: refused before anything moves.
    NewUser(0, {});
    EXPECT_FALSE(m_game->ChangeUserID(0, 4));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryGame, "Cannot change user ID from 0 to 4: the ID is taken"));
    EXPECT_EQ(m_game->GetLocalUserID(), 0u);
    EXPECT_EQ(m_game->FindPlayer(0)->GetID(), 0u);
    EXPECT_EQ(m_game->FindPlayer(4)->GetID(), 4u);
    user->SetScene(nullptr);
}

// A player back at a host that came back was refused the ID the host gave
// it, since a distant user of the host before still held it: it then spoke
// in the session under an ID the host had given another. The local user
// takes the ID and the stale distant user goes; no other taken ID moves.
TEST_F(GameUsersTest, ALocalUserTakesTheIDItIsGivenFromADistantUserThatStillHoldsIt)
{
    AIModel* model = NewModel("Player", {{"onTouch", 0}, {"onUserIDChange", 0}}, {}, nullptr, kTraceArguments);
    GamePlayer* local = NewUser(0, {model});
    GamePlayer* second = NewUser(1, {});
    auto distant = [&](uint32_t id) {
        GamePlayer* user = NewUser(id, {});
        user->SetLocal(false);
        return user;
    };
    GamePlayer* stale = distant(5); // of a host that went away
    distant(6);
    m_game->SendUserEnterSessionEvents();
    // Messages for the stale user are not the local user's once it is 5.
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->SendAIMessage(stale, "Player", MessageRecord::kKindUserEvent);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PostAIMessage(stale, "Player", MessageRecord::kKindUserEvent, 0.1f);

    EXPECT_TRUE(m_game->ChangeUserID(0, 5));
    EXPECT_EQ(m_game->FindPlayer(5), local);
    EXPECT_EQ(m_game->GetLocalUserID(), 5u);
    EXPECT_EQ(m_game->FindPlayer(0), nullptr);
    EXPECT_EQ(m_game->GetUserCount(), 3u) << "the stale user is gone, not moved aside";
    EXPECT_TRUE(LoggedIn('M', kLogCategoryGame, "User ID 5 is given to user 0: its former holder goes"));
    Frame(0.2f);
    EXPECT_EQ(Trace(), "onUserIDChange;[0][5]");

    // Refused with nothing changed: a local user's ID (the other local
    // user keeps it), and any ID for a distant user.
    const struct
    {
        uint32_t from, to;
    } refused[] = {{5, 1}, {1, 5}, {6, 5}, {6, 1}};
    for (const auto& c : refused)
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        const uint32_t count = m_game->GetUserCount();
        GamePlayer* from = m_game->FindPlayer(c.from);
        GamePlayer* to = m_game->FindPlayer(c.to);
        EXPECT_FALSE(m_game->ChangeUserID(c.from, c.to));
        EXPECT_EQ(m_game->FindPlayer(c.from), from);
        EXPECT_EQ(m_game->FindPlayer(c.to), to);
        EXPECT_EQ(m_game->GetUserCount(), count);
        EXPECT_EQ(m_game->GetLocalUserID(), 5u);
    }
    EXPECT_EQ(m_game->FindPlayer(1), second);
}

// A distant user whose ID a local user took (a host that came back gave it)
// went without onUserLeaveSession: its departure was left for the frame's
// session events, which never tell a user of its own ID, so the scripts
// kept a ghost under their own new ID. Whether the change drops the user or
// it went earlier in the frame, its departure is told first, under its ID,
// then the change; a user the scripts never heard of is not told to leave.
TEST_F(GameUsersTest, ADepartedUserWhoseIDALocalUserTakesIsToldFirst)
{
    AIModel* model = NewModel("Lobby", {{"onUserEnterSession", 0}, {"onUserLeaveSession", 0}, {"onUserIDChange", 0}},
                              {}, nullptr, kTraceArguments);
    auto frame = [&] { return SessionFrame(); };
    const struct
    {
        const char* name;
        bool announced;  // user 5 entered in an earlier frame
        bool goneFirst;  // user 5 destroyed before the change, in its frame
        const char* heard;
    } cases[] = {
        {"dropped by the change", true, false, "onUserLeaveSession;[5]onUserIDChange;[0][5]"},
        {"gone earlier in the frame", true, true, "onUserLeaveSession;[5]onUserIDChange;[0][5]"},
        {"never announced", false, false, "onUserIDChange;[0][5]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_game->DestroyAllPlayers();
        m_game->ClearSessionUserIDs();
        ASSERT_TRUE(m_game->ChangeUserID(m_game->GetLocalUserID(), 0));
        GamePlayer* local = NewUser(0, {model});
        NewUser(6, {})->SetLocal(false);
        if (!c.announced)
        {
            EXPECT_EQ(frame(), "onUserEnterSession;[6]");
        }
        NewUser(5, {})->SetLocal(false);
        if (c.announced)
        {
            EXPECT_EQ(frame(), "onUserEnterSession;[5]onUserEnterSession;[6]");
        }
        if (c.goneFirst)
        {
            ASSERT_TRUE(m_game->DestroyPlayer(5));
        }

        ASSERT_TRUE(m_game->ChangeUserID(0, 5));
        EXPECT_EQ(m_game->FindPlayer(5), local);
        EXPECT_EQ(frame(), c.heard);
        // Told once; user 6 stays.
        EXPECT_EQ(frame(), "");
        ASSERT_NE(m_game->FindPlayer(6), nullptr);
    }
}

TEST_F(GameUsersTest, TheLocalUserStartsFromTheDefaultEnvironmentOfItsCreation)
{
    m_game->GetDefaultUserVariable(String("level"))->SetNumberValue(1.0f);
    GamePlayer* first = NewUser(0, {});
    GamePlayer* other = NewUser(1, {});
    m_game->GetDefaultUserVariable(String("level"))->SetNumberValue(2.0f);
    ASSERT_NE(first->GetOrCreateEnvironmentVariable(String("level")), nullptr);
    EXPECT_FLOAT_EQ(first->GetOrCreateEnvironmentVariable(String("level"))->GetNumberValue(), 1.0f);
    EXPECT_EQ(other->GetEnvironment().variables.GetCount(), 0u); // not the local user
    m_game->DestroyPlayer(0);
    GamePlayer* second = NewUser(0, {});
    EXPECT_FLOAT_EQ(second->GetOrCreateEnvironmentVariable(String("level"))->GetNumberValue(), 2.0f);
    EXPECT_EQ(m_game->GetDefaultUserEnvironment().GetCount(), 1u);
}

TEST_F(GameUsersTest, RuntimeObjectsAreNumberedFromTheirOwnRange)
{
    ObjectModel* crate = NewObjectModel("Crate");
    Object* first = m_game->CreateRuntimeObject(crate, Game::kRuntimeObjectIDFlag);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetID(), 0x80000008u);
    EXPECT_EQ(first->GetReferenceCount(), 1u); // the table's
    Object* high = m_game->CreateRuntimeObject(crate, 0x80000100);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetNextID(), 0x80000101u);
    EXPECT_EQ(m_game->CreateRuntimeObject(crate, Game::kRuntimeObjectIDFlag)->GetID(), 0x80000101u);
    EXPECT_EQ(m_game->FindObject(0x80000100, 0), high);

    EXPECT_EQ(m_game->CreateRuntimeObject(crate, 5), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryDebug,
                         "Trying to create a runtime object without the ID runtime flag... ignored"));
    // A missing model is refused; an empty object is asked for by name.
    EXPECT_EQ(m_game->CreateRuntimeObject(nullptr, Game::kRuntimeObjectIDFlag), nullptr);
    EXPECT_TRUE(Logged('W', "Could not create a runtime object : model not found or object pool is full..."));
    Object* empty = m_game->CreateEmptyRuntimeObject(Game::kRuntimeObjectIDFlag);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetID(), 0x80000103u);
    EXPECT_EQ(empty->GetTypeMask(), 0u);
    EXPECT_EQ(empty->GetModel(), nullptr);
    EXPECT_EQ(m_game->CreateEmptyRuntimeObject(5), nullptr);
    ResourceFixture::Lines().clear();
    EXPECT_EQ(m_game->CreateRuntimeObject(crate, 0x80000100), nullptr);
    EXPECT_EQ(ResourceFixture::Lines().size(), 2u); // the registration's warning and the creation's
    EXPECT_TRUE(Logged('W', "Could not create a runtime object : ID already in use..."));
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), 4u);
}

TEST_F(GameUsersTest, DestroyingRuntimeObjectsAtOnceOrAtTheFramesEnd)
{
    ObjectModel* crate = NewObjectModel("Crate", Object::kTypeGroup);
    Object* object = m_game->CreateRuntimeObject(crate, Game::kRuntimeObjectIDFlag);
    const uint32_t id = object->GetID();
    EXPECT_TRUE(m_game->DestroyRuntimeObject(id, true, true));
    EXPECT_TRUE(m_game->DestroyRuntimeObject(id, true, true));
    EXPECT_TRUE(object->IsBeingDestroyed());
    EXPECT_EQ(object->GetTypeMask() & Object::kTypeGroup, 0u); // now a plain object
    EXPECT_EQ(m_game->GetRuntimeObjects().GetPendingDestructions().GetCount(), 2u);
    EXPECT_EQ(m_game->FindObject(id, 0), object); // until the frame's end
    EXPECT_TRUE(m_game->DestroyRuntimeObject(id, false, true));
    EXPECT_FALSE(m_game->DestroyRuntimeObject(id, false, true));

    EXPECT_TRUE(m_game->DestroyRuntimeObject(0x80000777, true, false));
    EXPECT_FALSE(m_game->DestroyRuntimeObject(0x80000777, false, false));
    EXPECT_FALSE(m_game->DestroyRuntimeObject(7, false, false));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryDebug, "Trying to delete a non-runtime object... ignored"));

    // With destructions pending the next ID stays behind them.
    m_game->GetRuntimeObjects().RecomputeNextID();
    EXPECT_EQ(m_game->GetRuntimeObjects().GetNextID(), 0x80000009u);
    m_game->CreateRuntimeObject(crate, Game::kRuntimeObjectIDFlag);
    m_game->DestroyAllRuntimeObjects();
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), 0u);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetNextID(), 0x80000008u);
}

TEST_F(GameUsersTest, StartCreatesTheLocalUserWithItsModelsAndApplicationEventsReachIt)
{
    AIModel* model = NewModel("App",
                              {{"onApplicationWillPause", 0}, {"onApplicationHasResumed", 0}, {"onApplicationWillQuit", 0}});
    // Every start reloads the user AI models from their files.
    std::filesystem::create_directories(std::filesystem::path(model->GetFullPath().GetBuffer()).parent_path());
    ASSERT_TRUE(model->Save(String()));
    ASSERT_TRUE(m_game->AddUserAIModel(model));
    m_game->SetUserMainObjectModel(NewObjectModel("Body"));
    m_game->SetUserMainCameraModel(NewObjectModel("Eye", Object::kTypeCamera));
    EXPECT_EQ(m_game->SendApplicationEvent("onApplicationWillPause"), 0u);
    EXPECT_FALSE(Logged('M', "Sent application message: onApplicationWillPause to user: 0"));

    ASSERT_TRUE(m_game->Start());
    GamePlayer* user = m_game->FindPlayer(0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetAIController()->GetAIInstanceCount(), 1u);
    ASSERT_NE(user->GetMainObject(), nullptr);
    EXPECT_EQ(user->GetMainObject()->GetID(), 0x80000008u);
    EXPECT_NE(user->GetMainObject()->GetFlags() & Object::kFlagTransient, 0u);
    ASSERT_NE(user->GetMainCamera(), nullptr);
    EXPECT_EQ(user->GetMainCamera()->GetID(), 0x80000009u);

    m_game->Pause(); // before the first frame: no event
    m_game->Resume();
    m_kernel->SetCurrentGame(m_game);
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "");
    m_game->Update();
    m_game->Pause();
    EXPECT_TRUE(LoggedIn('M', kLogCategoryGame, "Sent application message: onApplicationWillPause to user: 0"));
    m_kernel->SetCurrentGame(m_game);
    EXPECT_EQ(Trace(), "onApplicationWillPause;");
    m_game->Resume();
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "onApplicationHasResumed;");

    m_game->Stop();
    m_kernel->SetCurrentGame(m_game);
    EXPECT_TRUE(Logged('M', "Sent application message: onApplicationWillQuit to user: 0"));
    // The stop reset the game: users, runtime objects and queues are gone.
    EXPECT_EQ(m_game->GetUserCount(), 0u);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), 0u);
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
}

TEST_F(GameUsersTest, DestroyingAUserDestroysItsMainObjectAndCamera)
{
    m_game->SetUserMainObjectModel(NewObjectModel("Body"));
    m_game->SetUserMainCameraModel(NewObjectModel("Eye", Object::kTypeCamera));
    GamePlayer* user = NewUser(0, {});
    Scene* scene = NewScene("Level");
    user->SetScene(scene);
    EXPECT_EQ(scene->GetObjectCount(), 2u);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), 2u);
    m_game->DestroyPlayer(0);
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), 0u);
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    EXPECT_EQ(scene->GetReferenceCount(), 2u); // the test's and the game's: the user let go of it
}

// A host that came back replaced 100,000 distant users: each departure walked
// the message queues and recorded its ID in front of all the others, and the
// frame stood for seconds. They now go in one walk, each told once, and what
// was queued for them reaches no one.
TEST_F(GameUsersTest, ManyDistantUsersGoInWorkThatGrowsWithTheirNumber)
{
    NewUser(0, {});
    const uint32_t kDistant = 100000, kQueued = 2000;
    for (uint32_t id = 10; id < 10 + kDistant; ++id)
        m_game->CreatePlayer(id, 0, 0)->SetLocal(false);
    m_game->SendUserEnterSessionEvents();
    m_messages->FlushMessages();
    m_messages->Reset();
    for (uint32_t i = 0; i < kQueued; ++i)
    {
        m_messages->PushMessageArgumentString("onX");
        m_messages->SendAIMessage(m_game->FindPlayer(10 + i), "Lobby", MessageRecord::kKindUserEvent);
    }
    // Counted, not timed: one walk of the queues for them all (it was one
    // a user), and list work that grows with their number.
    const uint64_t walks = m_messages->GetReaddressWalkCount();
    const uint64_t work = m_game->GetUserListWork();
    m_game->DestroyDistantPlayers();
    EXPECT_EQ(m_game->GetUserCount(), 1u);
    EXPECT_EQ(m_messages->GetReaddressWalkCount(), walks + 1);
    EXPECT_LE(m_game->GetUserListWork() - work, 8u * kDistant);
    // Nothing queued still names a user that left: local users under
    // their IDs hear none of it.
    AIModel* model = NewModel("Lobby", {{"onX", 0}}, {}, nullptr, kTraceArguments);
    for (uint32_t id = 10; id < 20; ++id)
        NewUser(id, {model});
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "");
}

// A host's connection that went took each of its users out alone: a walk
// of the message queues and an insert in front of the departures per user,
// seconds for 100,000. Every way many users leave together now walks the
// queues once and tells each departure once, in ID order, as one by one
// would; a user never announced still leaves unannounced.
TEST_F(GameUsersTest, UsersLeavingTogetherWalkTheQueuesOnceAndAreEachToldOnce)
{
    ASSERT_NO_FATAL_FAILURE(TraceSessionEvents());
    auto frame = [&] { return SessionFrame(); };
    enum Way { kOneByOne, kTogether, kDistant };
    for (Way way : {kOneByOne, kTogether, kDistant})
    {
        SCOPED_TRACE(way);
        const uint32_t kAnnounced = 3000;
        for (uint32_t id = 10; id < 10 + kAnnounced; ++id)
            m_game->CreatePlayer(id, 0, 0)->SetLocal(false);
        frame();
        // Not announced yet; 5 leaves before and 9000 after it, announced.
        m_game->CreatePlayer(9000, 0, 0)->SetLocal(false);
        m_game->CreatePlayer(5, 0, 0)->SetLocal(false);
        m_game->SendUserEnterSessionEvents();
        m_game->CreatePlayer(8000, 0, 0)->SetLocal(false);
        m_messages->FlushMessages();
        Trace();
        m_messages->PushMessageArgumentString("onX");
        m_messages->SendAIMessage(m_game->FindPlayer(11), "Lobby", MessageRecord::kKindUserEvent);

        // In no order, with an ID twice and one of no user.
        std::vector<uint32_t> leaving = {9000, 8000, 77777, 5, 8000};
        for (uint32_t id = 10 + kAnnounced; id-- > 10;)
            leaving.push_back(id);
        const uint64_t walks = m_messages->GetReaddressWalkCount();
        if (way == kOneByOne)
        {
            for (uint32_t id : leaving)
                m_game->DestroyPlayer(id);
        }
        else if (way == kTogether)
        {
            EXPECT_EQ(m_game->DestroyPlayers(leaving.data(), static_cast<uint32_t>(leaving.size())), 1u);
        }
        else
        {
            EXPECT_EQ(m_game->DestroyDistantPlayers(), 1u);
        }
        if (way != kOneByOne)
        {
            EXPECT_EQ(m_messages->GetReaddressWalkCount(), walks + 1);
        }
        EXPECT_EQ(m_game->GetUserCount(), 1u);
        std::string told = "onUserLeaveSession;[5]";
        for (uint32_t id = 10; id < 10 + kAnnounced; ++id)
            told += "onUserLeaveSession;[" + std::to_string(id) + "]";
        told += "onUserLeaveSession;[9000]";
        EXPECT_EQ(frame(), told);
        EXPECT_EQ(frame(), "");
    }
}

} // namespace
