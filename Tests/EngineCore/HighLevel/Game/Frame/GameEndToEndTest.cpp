// A game made only of files: a pack written by the pack writer holds the
// game file, a user AI model and its compiled scripts; the game factory
// creates the game from it and the Kernel runs frames in which the model's
// state and handlers run and its messages travel through the queue.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/ScriptFixture.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/Kernel/ResourceFixture.h"
#include "EngineCore/LowLevel/Core/FileWriter.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "PackWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef FileWriter Writer;

// Version 8: one user AI model, no user models, scenes, files or models,
// and the empty section that the runtime skips.
std::string GameFile(const char* userModel)
{
    Writer w;
    w.bytes = ResourceFixture::Header("RkX", 8);
    w.U32(1);
    w.Str(userModel);
    w.Str("");
    w.Str("");
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.Section([](Writer&) {});
    return w.bytes;
}

// Version 10: the number variable "hits" (0), the state "Idle" (initial) and
// the handler "onHit".
std::string PilotModelFile()
{
    Writer w;
    w.bytes = ResourceFixture::Header("RkX", 10);
    w.U32(0);
    w.U32(1);
    w.Section([](Writer& r) {
        r.Str("hits");
        r.U32(1);
        r.Str("");
        r.F32(0.0f);
        r.U8(0);
        r.U8(0);
        r.Str("");
    });
    w.U32(0);
    w.U32(1);
    w.Section([](Writer& r) {
        r.Str("Idle");
        r.U8(0);
    });
    w.Str("Idle");
    w.U32(1);
    w.Section([](Writer& r) {
        r.Str("onHit");
        r.U8(0);
    });
    return w.bytes;
}

LumoPack::Bytes ToBytes(const std::string& text) { return LumoPack::Bytes(text.begin(), text.end()); }

// The Idle state sends itself a hit now and posts one for 50 ms later; the
// later hit answers with one more. Every call leaves its mark in trace.
const char* const kIdleOnEnter = "function Pilot.Idle_onEnter()\n"
                                 "  trace = (trace or '') .. 'enter;'\n"
                                 "  this.postEvent(0.05, 'onHit', 1)\n"
                                 "  this.sendEvent('onHit', 10)\n"
                                 "end";
const char* const kIdleOnLoop = "function Pilot.Idle_onLoop() trace = trace .. 'loop;' end";
const char* const kIdleOnLeave = "function Pilot.Idle_onLeave() trace = trace .. 'leave;' end";
const char* const kOnHit = "function Pilot.onHit(n)\n"
                           "  this.hits(this.hits() + n)\n"
                           "  trace = trace .. 'hit' .. n .. '=' .. this.hits() .. ';'\n"
                           "  if n == 1 then this.sendEvent('onHit', 100) end\n"
                           "end";

class GameEndToEndTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        // A device that draws into a main render target, so that every frame
        // also walks the user's view.
        m_kernel->GetGFXDevice()->SetInitialized(true);
        GFXRenderTarget* target = new (LUMO_ALLOC(sizeof(GFXRenderTarget), kMemCategoryNone)) GFXRenderTarget();
        target->SetSize(320, 240);
        m_kernel->SetMainRenderTarget(target);
        target->Release();
    }

    std::string WritePack()
    {
        LumoPack::PackWriter writer{LumoPack::Options()};
        writer.AddFile("Games/Demo.gam", ToBytes(GameFile("Pilot")));
        writer.AddFile("Resources/AIModels/Pilot.aim", ToBytes(PilotModelFile()));
        const struct
        {
            const char* name;
            const char* source;
        } kScripts[] = {{"Pilot_State_Idle_onEnter", kIdleOnEnter},
                        {"Pilot_State_Idle_onLoop", kIdleOnLoop},
                        {"Pilot_State_Idle_onLeave", kIdleOnLeave},
                        {"Pilot_Handler_onHit", kOnHit}};
        for (const auto& script : kScripts)
        {
            std::string chunk = ScriptFixture::CompileChunk(script.source);
            EXPECT_FALSE(chunk.empty()) << script.name;
            writer.AddFile(std::string("Resources/Scripts/") + script.name + ".lub", ToBytes(chunk));
        }
        LumoPack::Bytes pack;
        std::string error;
        EXPECT_TRUE(writer.Write(pack, &error)) << error;
        std::string path = m_home + "LumoMain.kvk";
        CommandOracle::WriteFile(path, pack.data(), pack.size());
        return path;
    }

    // Opens the pack as the host does, naming the game after its game file.
    String MountPack(const std::string& path)
    {
        PakFile* pack = new (LUMO_ALLOC(sizeof(PakFile), kMemCategoryNone)) PakFile();
        String gameName("Games/");
        if (!pack->Open(String(path.c_str()), &gameName, String("gam"), 0, nullptr))
        {
            pack->~PakFile();
            Memory::Free(pack, sizeof(PakFile));
            return String();
        }
        pack->SetMounted(true);
        EXPECT_TRUE(m_kernel->GetFileManager()->AddPakFile(pack));
        return gameName;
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
    String name = MountPack(path);
    ASSERT_STREQ(name.GetBuffer(), "Demo");

    Game* game = m_kernel->GetGameFactory()->CreateGame(name);
    ASSERT_NE(game, nullptr);
    bool loaded = false;
    for (const ResourceFixture::Line& line : ResourceFixture::Lines())
        loaded = loaded || line.text.rfind("Loaded game 'Demo' in ", 0) == 0;
    EXPECT_TRUE(loaded);
    ASSERT_EQ(game->GetUserAIModelCount(), 1u);
    EXPECT_STREQ(game->GetUserAIModelAt(0)->GetName().GetBuffer(), "Pilot");
    Game::FrameClock clock;
    clock.elapsed = [](void*) { return 0.03f; };
    clock.sleep = [](uint32_t, void*) {};
    game->SetFrameClock(clock);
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
