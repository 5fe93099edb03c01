// What game frame tests share: a started game whose frame clock steps a
// fixed 30 ms without sleeping, and a trace of the frame's steps in which an
// in-process native plug-in writes the engine events it receives. Tests only.
#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scripting/NativePluginRegistry.h"
#include "EngineCore/Kernel/ResourceFixture.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LumoX/LumoX.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace FrameFixture {

using namespace Orrery::EngineCore;

inline std::vector<std::string>& Trace()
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

// Takes every engine event and writes it into the trace.
class TracingPlugin : public LumoX::Plugin
{
public:
    uint32_t GetVersion() const override { return 0x01090200; }
    void SetContentsDirectory(const char*) override {}
    LumoX::AIEngineAPI* GetEngineAPI() override { return nullptr; }
    uint32_t GetPackageCount() const override { return 0; }
    LumoX::AIPackage* GetPackageAt(uint32_t) const override { return nullptr; }
    void OnEngineEvent(uint32_t event, void*, void*) override
    {
        Trace().push_back(std::string("plug-in ") + EventName(event));
    }
    uint32_t GetAudioBackendCount() const override { return 0; }
};

class Test : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        Trace().clear();
        ASSERT_TRUE(NativePluginRegistry::Add(&m_plugin, "tracer"));
        m_game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
        m_game->SetName(String("Frames"));
        Game::FrameClock clock;
        clock.elapsed = [](void*) { return 0.03f; };
        clock.sleep = [](uint32_t, void*) {};
        m_game->SetFrameClock(clock);
        m_game->SetFrameStepCallback(OnStep, nullptr);
    }
    void TearDown() override
    {
        m_game->Release();
        NativePluginRegistry::RemoveAll();
        ResourceFixture::Test::TearDown();
    }

    static void OnStep(Game*, const char* step, GamePlayer* user, void*)
    {
        Trace().push_back(user ? std::string(step) + " (user)" : std::string(step));
    }

    // The steps of one frame; the frame's result in result.
    std::vector<std::string> Frame(bool* result = nullptr)
    {
        Trace().clear();
        bool ok = m_game->Update();
        if (result)
            *result = ok;
        return Trace();
    }

    TracingPlugin m_plugin;
    Game* m_game = nullptr;
};

} // namespace FrameFixture
