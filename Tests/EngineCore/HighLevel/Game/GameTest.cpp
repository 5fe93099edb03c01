/*
 * Drives one Game at a time through its public calls, inside the kernel that the resource fixture
 * supplies, and checks what becomes of its run state, references, overlay movies and device
 * settings. Results are read from getters, from reference counts, which show whether the game took
 * or gave back a hold, and from captured log lines. The shared state is the fixture's m_game
 * pointer: a test that wants to see what destruction does releases the game itself and must then
 * set the pointer to null, or the teardown would release it a second time.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/Kernel/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "LogCapture.h"
#include "ResourceFixture.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GameTest : public ResourceFixture::Test
{
protected:
    // The base is set up before the game is made, and the teardown releases the game before the
    // base goes, so the game lives entirely within the lifetime of the kernel it works with.
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = Memory::New<Game>(kMemCategoryNone);
    }
    void TearDown() override
    {
        if (m_game)
            m_game->Release();
        ResourceFixture::Test::TearDown();
    }
    // Holds the one reference that the creation gives, so a single Release destroys the game
    // unless something else retained it.
    Game* m_game = nullptr;
};

TEST_F(GameTest, ResumeOnANeverStartedGameStartsIt)
{
    m_game->Resume();
    EXPECT_TRUE(m_game->IsRunning());
    EXPECT_FALSE(m_game->IsPaused());
}

TEST_F(GameTest, PauseBeforeTheFirstFrameOnlySetsPausedAndResumeRunsAgain)
{
    ASSERT_TRUE(m_game->Start());
    m_game->Pause();
    EXPECT_TRUE(m_game->IsPaused());
    EXPECT_FALSE(m_game->IsRunning());
    // Start succeeded, but no Update has run, and the kernel is expected to have no current game
    // after the pause.
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    m_game->Resume();
    EXPECT_TRUE(m_game->IsRunning());
    EXPECT_FALSE(m_game->IsPaused());
}

TEST_F(GameTest, StartOnARunningGameKeepsItsFramesAndStopOnAnIdleGameDoesNothing)
{
    m_game->Stop();
    EXPECT_FALSE(m_game->IsRunning());
    m_game->Start();
    m_game->Update();
    // The second Start must leave the running game alone. One Update has run, so a counter still
    // at 1 shows that nothing was reset, while the Stop below takes it back to 0.
    m_game->Start();
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
    m_game->Stop();
    EXPECT_FALSE(m_game->IsRunning());
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
}

TEST_F(GameTest, TheUniqueIdentifierIsTheMD5OfTheDecimalID)
{
    String id;
    m_game->GetUniqueIdentifier(id);
    EXPECT_STREQ(id.GetBuffer(), "cfcd208495d565ef66e7dff9f98764da"); // md5("0")
    // The largest 32-bit ID shows that the hashed text is the unsigned decimal form: a signed
    // conversion would hash "-1" and give another digest.
    m_game->SetGameID(4294967295u);
    m_game->GetUniqueIdentifier(id);
    EXPECT_STREQ(id.GetBuffer(), "7ba34a7c9344df2acabdb0146b9e15e3"); // md5("4294967295")
}

// The address lives in the Kernel's network information, so every game sees the last one set.
TEST_F(GameTest, TheEnvironmentURLIsKeptInTheKernelsNetworkInformation)
{
    ASSERT_NE(m_kernel->GetNetworkInfos(), nullptr);
    EXPECT_STREQ(m_game->GetEnvironmentURL().GetBuffer(), "");
    EXPECT_TRUE(m_game->SetEnvironmentURL(String("http://env.example/users?a=1")));
    EXPECT_STREQ(m_game->GetEnvironmentURL().GetBuffer(), "http://env.example/users?a=1");
    EXPECT_STREQ(m_kernel->GetNetworkInfos()->environmentServerAddress.GetBuffer(), "http://env.example/users?a=1");
    // This second game never sets the address itself, so reading it back proves that the value
    // comes from the kernel. The change it then makes is still seen by the first game after this
    // one is released.
    Game* other = Memory::New<Game>(kMemCategoryNone);
    EXPECT_STREQ(other->GetEnvironmentURL().GetBuffer(), "http://env.example/users?a=1");
    EXPECT_TRUE(other->SetEnvironmentURL(String("")));
    other->Release();
    EXPECT_STREQ(m_game->GetEnvironmentURL().GetBuffer(), "");
}

TEST_F(GameTest, TheGameFolderUsesForwardSlashes)
{
    // The file name is dropped and the trailing slash kept, so "C:\Games\Demo.gam" gives
    // "C:/Games/". A path with no folder gives "./", not an empty string, so a file name can be
    // appended in every case listed.
    const struct
    {
        const char* path;
        const char* folder;
    } kCases[] = {{"Demo.gam", "./"}, {"C:\\Games\\Demo.gam", "C:/Games/"}, {"a/b/Demo.gam", "a/b/"}};
    for (const auto& c : kCases)
    {
        m_game->SetGameFilePath(String(c.path));
        EXPECT_STREQ(m_game->GetGameFolder().GetBuffer(), c.folder) << c.path;
    }
}

TEST_F(GameTest, ADefaultUserVariableIsAddedOnceAsNil)
{
    AIVariable* first = m_game->GetDefaultUserVariable(String("score"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), AIVariable::kTypeNil);
    // The number marks the entry: if the second lookup made a new variable or cleared this one,
    // the 3 would be lost.
    first->SetNumberValue(3.0f);
    AIVariable* again = m_game->GetDefaultUserVariable(String("score"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetNumberValue(), 3.0f);
    EXPECT_EQ(m_game->GetDefaultUserEnvironment().GetCount(), 1u);
}

TEST_F(GameTest, UserAIModelsAreRetainedOnceAndReleasedOnRemoval)
{
    AIModel* model = static_cast<AIModel*>(
        m_factory->CreateResource(kResourceTypeAIModel, String("Player"), true));
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(m_game->AddUserAIModel(nullptr));
    EXPECT_TRUE(m_game->AddUserAIModel(model));
    EXPECT_FALSE(m_game->AddUserAIModel(model));
    // One reference belongs to the test and one to the game. The refused second add must not have
    // taken a third, since the single removal below gives back only one.
    EXPECT_EQ(model->GetReferenceCount(), 2u);
    // Index 5 is past the only entry and must be ignored, which leaves the removal at index 0 to
    // do the work.
    m_game->RemoveUserAIModelAt(5);
    m_game->RemoveUserAIModelAt(0);
    EXPECT_EQ(m_game->GetUserAIModelCount(), 0u);
    EXPECT_EQ(model->GetReferenceCount(), 1u);
    model->Release();
}

TEST_F(GameTest, SceneReferencesAreKeyedByNameAndHeldUntilTheGameGoes)
{
    // Fetched from the kernel up front because the scene count is read after the game has been
    // released.
    SceneFactory* scenes = m_kernel->GetSceneFactory();
    EXPECT_TRUE(m_game->AddSceneRef(String("Level1"), 0));
    // A repeated name still reports success but adds no entry, so three accepted calls leave two
    // references. An empty name is refused.
    EXPECT_TRUE(m_game->AddSceneRef(String("Level1"), 3));
    EXPECT_TRUE(m_game->AddSceneRef(String("Level2"), 7));
    EXPECT_FALSE(m_game->AddSceneRef(String(""), 0));
    ASSERT_EQ(m_game->GetSceneRefs().GetCount(), 2u);
    // The lookup key is the CRC32 of the scene name, the same key that the reference table is
    // searched with below.
    Scene* level1 = m_game->GetReferencedScene(ComputeCRC32OfString("Level1"));
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ(level1->GetReferenceCount(), 1u) << "one reference for the game, none for a repeated name";
    uint32_t index;
    ASSERT_TRUE(m_game->GetSceneRefs().SearchIndex(ComputeCRC32OfString("Level2"), index));
    EXPECT_EQ(m_game->GetSceneRefs().GetValueAt(index).flags, 7u);

    m_game->AddLeftSceneID(5);
    m_game->AddLeftSceneID(5);
    m_game->AddLeftSceneID(6);
    EXPECT_EQ(m_game->GetLeftSceneIDs().GetCount(), 2u);

    // The game holds the only reference to these scenes, so its destruction must bring the
    // factory's count down to zero.
    m_game->Release();
    m_game = nullptr;
    EXPECT_EQ(scenes->GetSceneCount(), 0u);
}

TEST_F(GameTest, ReferencedFilesAndModelsAreListedOnce)
{
    EXPECT_TRUE(m_game->AddReferencedFile(kResourceTypeAIModel, String("Player")));
    EXPECT_FALSE(m_game->AddReferencedFile(kResourceTypeAIModel, String("Player")));
    // An entry is identified by its type and its whole name together. "Player" as a script is
    // therefore distinct from "Player" as an AI model, and the prefix "Play" matches neither.
    EXPECT_TRUE(m_game->AddReferencedFile(kResourceTypeScript, String("Player")));
    EXPECT_TRUE(m_game->AddReferencedFile(kResourceTypeAIModel, String("Player2")));
    EXPECT_EQ(m_game->GetReferencedFileCount(), 3u);
    EXPECT_TRUE(m_game->IsResourceReferenced(kResourceTypeScript, String("Player")));
    EXPECT_FALSE(m_game->IsResourceReferenced(kResourceTypeScript, String("Play")));

    EXPECT_TRUE(m_game->AddReferencedModel(String("Tree")));
    EXPECT_FALSE(m_game->AddReferencedModel(String("Tree")));
    EXPECT_TRUE(m_game->IsModelReferenced(String("Tree")));
    EXPECT_FALSE(m_game->IsModelReferenced(String("tree")));
    EXPECT_EQ(m_game->GetReferencedModelCount(), 1u);
}

TEST_F(GameTest, StayLoadedTwiceKeepsOneEntryAndResetReleasesIt)
{
    ObjectModel* tree = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Tree"));
    ASSERT_NE(tree, nullptr);
    m_game->ForceModelToStayLoaded(String("Tree"), true);
    m_game->ForceModelToStayLoaded(String("Tree"), true);
    EXPECT_EQ(m_game->GetStayLoadedModelCount(), 1u);
    // The test's reference plus one for the game, although the model was forced twice. One call
    // with false is therefore enough to let it go.
    EXPECT_EQ(tree->GetReferenceCount(), 2u);
    m_game->ForceModelToStayLoaded(String("Rock"), false);
    m_game->ForceModelToStayLoaded(String("Rock"), true); // not in the cache: nothing held
    EXPECT_EQ(m_game->GetStayLoadedModelCount(), 1u);
    m_game->ForceModelToStayLoaded(String("Tree"), false);
    EXPECT_EQ(m_game->GetStayLoadedModelCount(), 0u);
    EXPECT_EQ(tree->GetReferenceCount(), 1u);

    Resource* model = m_factory->CreateResource(kResourceTypeAIModel, String("Player"), true);
    m_game->ForceResourceToStayLoaded(kResourceTypeAIModel, String("Player"), true);
    m_game->ForceResourceToStayLoaded(kResourceTypeAIModel, String("Player"), true);
    // Nothing is held under the script type, so this must not drop the AI model of the same name.
    m_game->ForceResourceToStayLoaded(kResourceTypeScript, String("Player"), false);
    EXPECT_EQ(m_game->GetStayLoadedResourceCount(), 1u);
    EXPECT_EQ(model->GetReferenceCount(), 2u);
    // Held again so that the reset below has both a model and a resource to release.
    m_game->ForceModelToStayLoaded(String("Tree"), true);
    m_game->Reset();
    EXPECT_EQ(m_game->GetStayLoadedResourceCount(), 0u);
    EXPECT_EQ(m_game->GetStayLoadedModelCount(), 0u);
    EXPECT_EQ(model->GetReferenceCount(), 1u);
    EXPECT_EQ(tree->GetReferenceCount(), 1u);
    model->Release();
    tree->Release();
}

TEST_F(GameTest, HeldModelsAndTheListenerAreReplacedAndReleased)
{
    ObjectModel* hero = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Hero"));
    ObjectModel* eye = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Eye"));
    Object* ear = m_kernel->GetObjectFactory()->CreateObject(0, 9);
    m_game->SetUserMainObjectModel(hero);
    // Setting the model already held must leave the count balanced: two in all, the test's and the
    // game's.
    m_game->SetUserMainObjectModel(hero);
    m_game->SetUserMainCameraModel(eye);
    EXPECT_TRUE(m_game->SetAudioListenerObject(ear));
    EXPECT_EQ(hero->GetReferenceCount(), 2u);
    EXPECT_EQ(ear->GetReferenceCount(), 2u);
    m_game->Reset();
    EXPECT_EQ(m_game->GetAudioListenerObject(), nullptr) << "a reset drops the listener";
    EXPECT_EQ(ear->GetReferenceCount(), 1u);
    EXPECT_EQ(m_game->GetUserMainObjectModel(), hero) << "and keeps the models";
    // The reset dropped the listener, so it is set again to give the destructor a reference to
    // release along with the two models.
    m_game->SetAudioListenerObject(ear);
    m_game->Release();
    m_game = nullptr;
    EXPECT_EQ(hero->GetReferenceCount(), 1u);
    EXPECT_EQ(eye->GetReferenceCount(), 1u);
    EXPECT_EQ(ear->GetReferenceCount(), 1u);
    hero->Release();
    eye->Release();
    ear->Release();
}

TEST_F(GameTest, StartReinitialisesTheScenesAndResetEmptiesThemButKeepsTheReferences)
{
    ASSERT_TRUE(m_game->AddSceneRef(String("Level1"), 0));
    Scene* scene = m_game->GetReferencedScene(ComputeCRC32OfString("Level1"));
    // The loaded state and the paused flag are set beforehand so that their absence after Start
    // shows the reset took place. The scene object itself stays the same, as the last check
    // confirms.
    scene->SetLoaded(true);
    scene->SetFlags(scene->GetFlags() | Scene::kFlagPaused);
    m_game->SetRestartDataProfile(String("Low"));
    ASSERT_TRUE(m_game->Start());
    EXPECT_TRUE(LoggedIn('M', 0, "Scene 'Level1' reinitialized"));
    EXPECT_STREQ(m_kernel->GetDefaultResourcePath().GetBuffer(), "Low");
    EXPECT_FALSE(scene->IsLoaded()) << "the start's reset empties the scene first";
    EXPECT_TRUE(scene->WasPreloadingStopped());
    EXPECT_EQ(scene->GetFlags(), 0u);
    EXPECT_EQ(m_game->GetReferencedScene(ComputeCRC32OfString("Level1")), scene);
}

// A host log sink that throws while a scene is being reinitialised.
void ThrowingSink(int, const char* text)
{
    // Captured before the check that may throw, so no message is lost. The error that Start logs
    // afterwards does not contain the searched word, so reporting the failure does not throw
    // again.
    LogCapture::OnMessage(0, text);
    if (std::string(text).find("reinitialized") != std::string::npos)
        throw std::runtime_error("host failure");
}

TEST_F(GameTest, StartCatchesWhatItsStepsThrowAndLeavesTheStateFlags)
{
    // Without a referenced scene no reinitialisation message would be logged, and the sink would
    // never throw.
    ASSERT_TRUE(m_game->AddSceneRef(String("Level1"), 0));
    Log::SetMessageCallback(ThrowingSink);
    // The result is kept in a local so that the normal sink is back before any check runs, and the
    // teardown does not log through the throwing one.
    bool started = m_game->Start();
    Log::SetMessageCallback(LogCapture::OnMessage);
    EXPECT_FALSE(started);
    EXPECT_FALSE(m_game->IsRunning());
    EXPECT_FALSE(m_game->IsPaused());
    EXPECT_TRUE(LoggedIn('E', 1, "Unhandled exception... engine stopped."));
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
}

TEST_F(GameTest, PauseResumeAndResetReachTheDevices)
{
    SNDDevice* sound = m_kernel->GetSNDDevice();
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(sound));
    VIDDevice* video = m_kernel->GetVIDDevice();
    ASSERT_TRUE(m_game->Start());
    m_game->Pause();
    EXPECT_TRUE(sound->IsMuted());
    EXPECT_TRUE(sound->IsSuspended());
    EXPECT_TRUE(LoggedIn('M', 7, "Audio device suspended"));
    m_game->Resume();
    EXPECT_FALSE(sound->IsMuted());
    EXPECT_FALSE(sound->IsSuspended());
    EXPECT_TRUE(LoggedIn('M', 7, "Audio device resumed"));

    // These three values differ from the 15, 320 and 240 expected below, so the checks can only
    // pass if Reset restores them.
    video->SetCaptureRate(30);
    video->SetCaptureWidth(640);
    video->SetCaptureHeight(480);
    m_game->Reset();
    EXPECT_EQ(video->GetCaptureRate(), 15);
    EXPECT_EQ(video->GetCaptureWidth(), 320u);
    EXPECT_EQ(video->GetCaptureHeight(), 240u);
    EXPECT_FALSE(sound->IsCapturing());
}

// Records the host callbacks in the order they arrive. The answer is what OnPlay returns to the
// game: 1 accepts the movie and 0 refuses it.
struct MovieCalls
{
    std::vector<std::string> calls;
    int answer = 1;
};

int OnPlay(Game*, const String& path, void* data)
{
    // The data pointer is the one given at registration, and it must point to a MovieCalls that
    // outlives every callback.
    MovieCalls* calls = static_cast<MovieCalls*>(data);
    calls->calls.push_back(std::string("play ") + path.GetBuffer());
    return calls->answer;
}

void OnStop(Game*, void* data) { static_cast<MovieCalls*>(data)->calls.push_back("stop"); }

TEST_F(GameTest, AnOverlayMovieThatPlaysIsNotRestarted)
{
    MovieCalls calls;
    m_game->SetPlayOverlayMovieCallback(OnPlay, &calls)->SetStopOverlayMovieCallback(OnStop, &calls);
    EXPECT_TRUE(m_game->PlayOverlayExternalMovie(String("intro.m4v")));
    // Returns true without reaching the host, because the same movie is already playing. The first
    // call alone produced the "stop" and "play" pair.
    EXPECT_TRUE(m_game->PlayOverlayExternalMovie(String("intro.m4v")));
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"stop", "play intro.m4v"}));
    calls.answer = 0;
    // A different movie goes through stop and play again, which makes four calls, and the refusal
    // leaves nothing marked as playing.
    EXPECT_FALSE(m_game->PlayOverlayExternalMovie(String("outro.m4v")));
    EXPECT_FALSE(m_game->IsOverlayMoviePlaying());
    EXPECT_EQ(calls.calls.size(), 4u);
    m_game->Stop(); // never started: nothing
    EXPECT_EQ(calls.calls.size(), 4u);
    // The release has to happen inside the test: the destructor calls OnStop, and by the time of
    // the fixture's teardown the local record it writes to would be gone.
    m_game->Release(); // the destructor stops the movie too
    m_game = nullptr;
    EXPECT_EQ(calls.calls.size(), 5u);
}

// No decoder plays movies yet: the engine's own playback fails and lets the
// movie go.
TEST_F(GameTest, AnOverlayMovieTheEngineCannotStartIsReleased)
{
    WriteHomeFile("Resources/Movies/Intro.ogg", "OggS");
    EXPECT_FALSE(m_game->PlayOverlayMovie(String("Intro")));
    EXPECT_EQ(m_game->GetOverlayMovie(), nullptr);
    // A null overlay movie is not enough: the resource itself must also have left the factory, or
    // the failed start would keep it loaded.
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypeMovie, String("Intro"), String()));
    WriteHomeFile("clip.ogg", "OggS");
    EXPECT_FALSE(m_game->PlayOverlayExternalMovie(String((m_home + "clip.ogg").c_str())));
    EXPECT_EQ(m_game->GetOverlayMovie(), nullptr);
    // With platform playback flagged and no host callback registered in this test, the request
    // must still fail. The flag is cleared again afterwards because it sits on the kernel's
    // player, not on the game.
    m_kernel->GetMOVPlayer()->SetFlags(MOVPlayer::kFlagPlatformPlayback);
    EXPECT_FALSE(m_game->PlayOverlayExternalMovie(String("intro.m4v")));
    m_kernel->GetMOVPlayer()->SetFlags(0);
}

// 1 / 0.03 in single precision.
TEST_F(GameTest, DestructionLogsTheAverageFrameRate)
{
    // No frame has run, so the logged average rests on the game's starting frame time alone. The
    // last digits come from rounding to the nearest float, hence 33.333336 and not 33.333333.
    m_game->Release();
    m_game = nullptr;
    EXPECT_TRUE(LoggedIn('M', 0, "Average FPS : 33.333336"));
}

} // namespace
