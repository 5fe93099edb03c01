// A game made only of files: a pack written by the pack writer holds the
// game file, a user AI model and its compiled scripts; the game factory
// creates the game from it and the Kernel runs frames in which the model's
// state and handlers run and its messages travel through the queue.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "PilotPack.h"
#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>

using namespace Orrery::EngineCore;

namespace {

class GameEndToEndTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        // A device that draws into a main render target, so that every frame
        // also walks the user's view.
        m_kernel->GetGFXDevice()->SetInitialized(true);
        GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
        target->SetSize(320, 240);
        m_kernel->SetMainRenderTarget(target);
        target->Release();
    }

    std::string WritePack()
    {
        std::string path = m_home + "LumoMain.kvk";
        std::string error;
        EXPECT_TRUE(PilotPack::Write(path, error)) << error;
        return path;
    }

    std::string LuaTrace(Game* game)
    {
        std::string trace = ScriptFixture::EvaluateGlobal(game->GetScriptHost(), "trace or ''");
        EXPECT_TRUE(game->GetScriptHost()->RunString(String("trace = ''")));
        return trace;
    }
};

TEST_F(GameEndToEndTest, AGameFromAPackRunsItsScriptsAndMessagesFrameAfterFrame)
{
    std::string path = WritePack();
    // Nothing of the game lies outside the pack.
    ASSERT_FALSE(std::filesystem::exists(m_home + "Games"));
    String name = PilotPack::Mount(path);
    ASSERT_STREQ(name.GetBuffer(), "Demo");

    Game* game = m_kernel->GetGameFactory()->CreateGame(name);
    ASSERT_NE(game, nullptr);
    bool loaded = false;
    for (const ResourceFixture::Line& line : ResourceFixture::Lines())
        loaded = loaded || line.text.rfind("Loaded game 'Demo' in ", 0) == 0;
    EXPECT_TRUE(loaded);
    ASSERT_EQ(game->GetUserAIModelCount(), 1u);
    EXPECT_STREQ(game->GetUserAIModelAt(0)->GetName().GetBuffer(), "Pilot");
    GameFrameClock::TimeSource clock;
    clock.elapsed = [](void*) { return 0.03f; };
    clock.sleep = [](uint32_t, void*) {};
    game->GetFrameClock().SetTimeSource(clock);
    ASSERT_TRUE(game->Start());
    GamePlayer* user = game->FindPlayer(game->GetLocalUserID());
    ASSERT_NE(user, nullptr);

    // Frame 1: the user's model starts in Idle, which sends and posts hits.
    EXPECT_TRUE(m_kernel->RunOneFrame());
    EXPECT_EQ(LuaTrace(game), "enter;");
    // Frame 2: the hit sent last frame is delivered before the state loops;
    // the posted one has waited 30 of its 50 ms.
    EXPECT_TRUE(m_kernel->RunOneFrame());
    EXPECT_EQ(LuaTrace(game), "hit10=10;loop;");
    // Frame 3: 60 ms have passed: the posted hit arrives, and the hit its
    // handler sends is delivered in the same delivery.
    EXPECT_TRUE(m_kernel->RunOneFrame());
    EXPECT_EQ(LuaTrace(game), "hit1=11;hit100=111;loop;");
    EXPECT_TRUE(m_kernel->RunOneFrame());
    EXPECT_EQ(LuaTrace(game), "loop;");
    EXPECT_EQ(game->GetFrameCounter(), 4u);
    EXPECT_FALSE(m_kernel->HasRenderFailed());
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);

    // A stop resets the game.
    game->Stop();
    EXPECT_FALSE(game->IsRunning());
    EXPECT_EQ(game->GetFrameCounter(), 0u);
    game->Release();
    EXPECT_EQ(m_kernel->GetGameFactory()->GetGameCount(), 0u);
}

} // namespace
