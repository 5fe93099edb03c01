// What game frame tests share: the message fixture's game (users, scenes,
// objects, traced AI models), not current between frames, whose frame clock
// steps a fixed 30 ms without sleeping, and a trace of the frame's steps in
// which an in-process native plug-in writes the engine events it receives.
// Tests only.
#pragma once

#include "EngineCore/HighLevel/AI/Messages/MessagesFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/EmptyPlugin.h"
#include "EngineCore/HighLevel/Scripting/NativePluginRegistry.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LumoX/LumoX.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FrameFixture {

using namespace Orrery::EngineCore;

inline std::vector<std::string>& StepTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

inline const char* EventName(uint32_t event)
{
    switch (event)
    {
    case Game::kNativePluginEventStart: return "start";
    case Game::kNativePluginEventFrameBegin: return "frame begin";
    case Game::kNativePluginEventFrameEnd: return "frame end";
    case Game::kNativePluginEventStop: return "stop";
    case Game::kNativePluginEventRenderBegin: return "render begin";
    case Game::kNativePluginEventRenderEnd: return "render end";
    default: return "other";
    }
}

// Takes every engine event and writes it into the trace; remembers the
// Kernel's current game at the start event.
class TracingPlugin : public EmptyPlugin
{
public:
    void OnEngineEvent(uint32_t event, void*, void*) override
    {
        StepTrace().push_back(std::string("plug-in ") + EventName(event));
        if (event == Game::kNativePluginEventStart)
            m_currentGameAtStart = Kernel::GetInstance()->GetCurrentGame();
    }
    Game* m_currentGameAtStart = nullptr;
};

class Test : public MessagesFixture::Test
{
protected:
    void SetUp() override
    {
        MessagesFixture::Test::SetUp();
        m_kernel->SetCurrentGame(nullptr);
        StepTrace().clear();
        ASSERT_TRUE(NativePluginRegistry::Add(&m_plugin, "tracer"));
        m_game->SetName(String("Frames"));
        Game::FrameClock clock;
        clock.elapsed = [](void*) { return 0.03f; };
        clock.sleep = [](uint32_t, void*) {};
        m_game->SetFrameClock(clock);
        m_game->SetFrameStepCallback(OnStep, nullptr);
    }
    void TearDown() override
    {
        MessagesFixture::Test::TearDown();
        NativePluginRegistry::RemoveAll();
    }

    // The user the game's start made.
    GamePlayer* LocalUser() const { return m_game->FindPlayer(m_game->GetLocalUserID()); }

    static void OnStep(Game*, const char* step, GamePlayer* user, void*)
    {
        StepTrace().push_back(user ? std::string(step) + " (user)" : std::string(step));
    }

    // The steps of one frame; the frame's result in result.
    std::vector<std::string> Frame(bool* result = nullptr)
    {
        StepTrace().clear();
        bool ok = m_game->Update();
        if (result)
            *result = ok;
        return StepTrace();
    }

    TracingPlugin m_plugin;
};

} // namespace FrameFixture
