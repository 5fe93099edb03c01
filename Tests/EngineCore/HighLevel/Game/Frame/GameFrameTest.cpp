/*
 * Checks what one game frame does, and in which order, through the trace that the fixture fills
 * from the step callback and a tracing plug-in. Frame clears the trace, runs one update and
 * returns the steps, so each test compares what that frame alone did. The tests start the game,
 * ask for something such as a quit, a restart or a shader preload, and see where the frame stops
 * or goes on. The frame counter tells whether the logic was reached.
 */
#include "FrameFixture.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include <algorithm>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<std::string> Steps;

class GameFrameTest : public FrameFixture::Test
{
protected:
    // Looks for the exact text anywhere in the frame. A step traced for a user carries the suffix
    // " (user)" and does not match its plain name.
    bool Ran(const Steps& steps, const char* step) { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
};

TEST_F(GameFrameTest, OneFrameRunsItsStepsInOrder)
{
    ASSERT_TRUE(m_game->Start());
    bool result = false;
    Steps steps = Frame(&result);
    EXPECT_TRUE(result);
    // Entries starting with "plug-ins" come from the game's step callback and those with "plug-in"
    // from the plug-in itself, so each pair shows that the step is announced before the event
    // arrives.
    EXPECT_EQ(steps, (Steps{"shaders", "frame time", "video", "plug-ins frame begin", "plug-in frame begin",
                            "audio listener", "movie player", "left scenes", "garbage collection",
                            "plug-ins frame end", "plug-in frame end"}));
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
    // The frame leaves no trace of itself in the Kernel: no current game, and no reference to the
    // game left behind.
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    EXPECT_EQ(m_game->GetReferenceCount(), 1u);
    EXPECT_FLOAT_EQ(m_game->GetFrameTime(), 0.03f);
}

// The static number names the frame that has just run, so it is 0 after the first frame, when the
// game's own counter already stands at 1.
TEST_F(GameFrameTest, FramesNumberThemselvesFromZeroForObjectUpdates)
{
    ASSERT_TRUE(m_game->Start());
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        Frame();
        EXPECT_EQ(Game::GetFrameNumber(), frame);
    }
}

void OnQuit(Game* game, void* calls) { static_cast<std::vector<Game*>*>(calls)->push_back(game); }

TEST_F(GameFrameTest, AQuitStopsTheGameBeforeAnyLogicRuns)
{
    ASSERT_TRUE(m_game->Start());
    // One ordinary frame first, so that the counter is 1 and its return to 0 proves the reset.
    Frame();
    std::vector<Game*> quits;
    m_game->SetQuitCallback(OnQuit, &quits);
    m_game->RequestQuit();
    bool result = false;
    // Not even the shader step runs after a quit, yet the update still reports success.
    EXPECT_EQ(Frame(&result), (Steps{"quit", "plug-in stop"}));
    EXPECT_TRUE(result);
    EXPECT_EQ(quits, std::vector<Game*>{m_game});
    EXPECT_FALSE(m_game->IsQuitRequested());
    EXPECT_FALSE(m_game->IsRunning());
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
}

TEST_F(GameFrameTest, ARestartRunsTheRestOfTheFrameInTheRestartedGame)
{
    ASSERT_TRUE(m_game->Start());
    Frame();
    Frame();
    ASSERT_EQ(m_game->GetFrameCounter(), 2u);
    m_game->RequestRestart();
    Steps steps = Frame();
    // Guards the iterator arithmetic below, which would run past the end of a shorter trace.
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(Steps(steps.begin(), steps.begin() + 4), (Steps{"restart", "plug-in stop", "plug-in start", "shaders"}));
    EXPECT_TRUE(Ran(steps, "plug-ins frame end"));
    EXPECT_FALSE(m_game->IsRestartRequested());
    EXPECT_TRUE(m_game->IsRunning());
    // The restarted game counts this frame as its first.
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
}

TEST_F(GameFrameTest, NothingRunsWhileTheKernelStops)
{
    ASSERT_TRUE(m_game->Start());
    m_kernel->RequestStop();
    bool result = false;
    // Unlike a quit, this does not stop the game: no stop event is sent, and the frame ends after
    // the shader step without being counted.
    EXPECT_EQ(Frame(&result), (Steps{"shaders"}));
    EXPECT_TRUE(result);
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
}

// Seventy links at 32 a frame need three frames: the cursor goes 32, 64, 70, and the last frame
// has just 6 to visit. Ten of the links get type 1, so both types pass through the queue.
TEST_F(GameFrameTest, ShaderLinksHoldTheLogicBackThirtyTwoAFrame)
{
    ASSERT_TRUE(m_game->Start());
    for (uint32_t i = 0; i < 70; ++i)
        ASSERT_TRUE(m_game->AddShaderLink(i % 7 == 3 ? 1 : 0, uint128{i, 0}));

    // A device that does not draw yet keeps every link for later.
    EXPECT_EQ(Frame(), (Steps{"shaders"}));
    EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), 0u);
    EXPECT_FALSE(Logged('M', "Preloading some shaders..."));

    m_kernel->GetGFXDevice()->SetInitialized(true);
    for (uint16_t cursor : {32, 64, 70})
    {
        // Drops older lines so that the message must come from this frame.
        ResourceFixture::Lines().clear();
        bool result = false;
        Steps steps = Frame(&result);
        EXPECT_TRUE(result);
        EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), cursor);
        EXPECT_TRUE(LoggedIn('M', kLogCategoryDebug, "Preloading some shaders..."));
        // The frame that visits the last links goes on with the logic.
        EXPECT_EQ(Ran(steps, "frame time"), cursor == 70) << cursor;
    }
    // Four frames have run since the start, but the first three ended before the logic and were
    // not counted.
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
    ResourceFixture::Lines().clear();
    EXPECT_TRUE(Ran(Frame(), "frame time"));
    EXPECT_FALSE(Logged('M', "Preloading some shaders..."));
    EXPECT_EQ(m_game->GetFrameCounter(), 2u);
    // Puts the device back as it was before the fixture is torn down.
    m_kernel->GetGFXDevice()->SetInitialized(false);
}

int HostPlays(Game*, const String&, void*) { return 1; }
void CountStop(Game*, void* stops) { ++*static_cast<int*>(stops); }

TEST_F(GameFrameTest, AnOverlayMovieThatNoLongerPlaysEnds)
{
    ASSERT_TRUE(m_game->Start());
    MOVPlayer* player = m_kernel->GetMOVPlayer();
    int stops = 0;
    m_game->SetPlayOverlayMovieCallback(HostPlays, nullptr);
    m_game->SetStopOverlayMovieCallback(CountStop, &stops);

    // The host plays it and the engine has no movie of its own to watch: it plays on.
    ASSERT_TRUE(m_game->PlayOverlayExternalMovie(String("intro.ogv")));
    // Counting starts here, whatever starting the movie may have called.
    stops = 0;
    EXPECT_TRUE(Ran(Frame(), "overlay movie"));
    EXPECT_TRUE(m_game->IsOverlayMoviePlaying());
    EXPECT_EQ(stops, 0);

    // The platform's player, which never plays here, reports it over.
    player->SetFlags(MOVPlayer::kFlagPlatformPlayback);
    Frame();
    EXPECT_FALSE(m_game->IsOverlayMoviePlaying());
    EXPECT_EQ(stops, 1);
    // The end is final: the next frame has no overlay step at all.
    EXPECT_FALSE(Ran(Frame(), "overlay movie"));
    player->SetFlags(0);
}

void OnUnloaded(Scene* scene, void* unloaded) { static_cast<std::vector<Scene*>*>(unloaded)->push_back(scene); }

TEST_F(GameFrameTest, ALeftSceneNobodyIsInIsEmptiedButStaysReferenced)
{
    ASSERT_TRUE(m_game->Start());
    ASSERT_TRUE(m_game->AddSceneRef(String("Level1"), 0));
    Scene* scene = m_game->GetReferencedScene(ComputeCRC32OfString("Level1"));
    ASSERT_NE(scene, nullptr);
    // Marked by hand, as no scene content is loaded here; the frame must clear the mark again.
    scene->SetLoaded(true);
    std::vector<Scene*> unloaded;
    m_game->SetSceneUnloadedCallback(OnUnloaded, &unloaded);
    m_game->AddLeftSceneID(scene->GetID());
    m_game->AddLeftSceneID(0x1234); // no such scene: only dropped

    Frame();
    // One entry, so the unknown ID did not reach the callback, though both IDs have left the list.
    EXPECT_EQ(unloaded, std::vector<Scene*>{scene});
    EXPECT_FALSE(scene->IsLoaded());
    EXPECT_TRUE(scene->AreReferencesReleased());
    EXPECT_EQ(m_game->GetLeftSceneIDs().GetCount(), 0u);
    EXPECT_EQ(m_game->GetReferencedScene(scene->GetID()), scene);
}

} // namespace
