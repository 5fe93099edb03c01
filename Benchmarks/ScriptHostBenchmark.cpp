// The script call bracket against a bare lua_pcall of the same empty function.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <new>

using namespace Orrery::EngineCore;

namespace {
const int kInstances = 1000;

void BM_HostBracketFrame(benchmark::State& state)
{
    Log::SetEnabled(0);
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(1);
    Game* game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
    kernel->SetCurrentGame(game);
    AIModel* model = static_cast<AIModel*>(
        kernel->GetResourceFactory()->CreateResource(kResourceTypeAIModel, String("Bench"), false));
    Script* script = static_cast<Script*>(
        kernel->GetResourceFactory()->CreateResource(kResourceTypeScript, String("Bench_Handler_onLoop"), false));
    script->SetSource(String("function Bench.onLoop() end"));
    model->AddHandler(String("onLoop"), script, AIHandler::kFlagCustomEvent);
    script->Release();
    AIInstance* instances = new AIInstance[kInstances];
    for (int i = 0; i < kInstances; ++i)
        instances[i].SetModel(model);
    for (auto _ : state)
    {
        for (int i = 0; i < kInstances; ++i)
            instances[i].CallHandler("onLoop", 0, nullptr);
    }
    delete[] instances;
    model->Release();
    kernel->SetCurrentGame(nullptr);
    game->Release();
    kernel->Shutdown();
}
BENCHMARK(BM_HostBracketFrame)->Unit(benchmark::kMicrosecond);

void BM_BareLuaFrame(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_dostring(lua, "Bench = {} function Bench.onLoop() end");
    for (auto _ : state)
    {
        for (int i = 0; i < kInstances; ++i)
        {
            lua_getglobal(lua, "Bench");
            lua_getfield(lua, -1, "onLoop");
            lua_pcall(lua, 0, 0, 0);
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
}
BENCHMARK(BM_BareLuaFrame)->Unit(benchmark::kMicrosecond);
} // namespace
