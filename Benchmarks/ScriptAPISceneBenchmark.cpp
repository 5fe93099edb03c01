// The cost of scene.sendEventToAllObjects over a scene of 1000 objects that
// each run the AI model "Bench", against the 1000 object.sendEvent calls from
// Lua that a script would otherwise make (the baseline; goal: cheaper). Each
// iteration queues 1000 events; the queue is emptied outside the timing.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"

#include "BenchmarkGame.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <string>

using namespace Orrery::EngineCore;

namespace {
const uint32_t kSceneEventObjects = 1000;

// Runs body as a compiled Lua chunk once per iteration, with locals s and objects ready for it, so
// the cases below differ only in the Lua text they pass.
void RunSceneEvents(benchmark::State& state, const char* body)
{
    BenchmarkGame bench("onHit", "n");
    AIScriptHost* host = bench.game->GetScriptHost();
    lua_State* lua = host->GetLuaState();
    host->RegisterPackage(&AIScriptAPI_Scene::GetInstance());
    host->RegisterPackage(&AIScriptAPI_Object::GetInstance());
    Scene* scene = bench.kernel->GetSceneFactory()->GetScene(String("Bench"), String());
    scene->SetLoaded(true);
    AIInstance caller;
    caller.SetModel(bench.model);
    // Opened before the first handle is made and kept open past the timed loop, so every handle is
    // used inside the call that created it.
    bool ready = caller.BeginScriptCall();
    // The scene as s, its objects as objects[1 .. 1000].
    ready = ready && host->CreateHandle(AIScriptHost::kHandleScene, scene, false) > 0;
    // Takes the handle count as the scene's handle, which relies on handles being numbered from 1
    // in order of creation; create no other handle between the two lines.
    lua_pushlightuserdata(lua, reinterpret_cast<void*>(static_cast<uintptr_t>(host->GetHandleCount())));
    lua_setglobal(lua, "s");
    lua_newtable(lua);
    for (uint32_t i = 1; ready && i <= kSceneEventObjects; ++i)
    {
        Object* object = bench.kernel->GetObjectFactory()->CreateObject(0, i);
        // The order matters: the controller must exist before an instance is added to it. The
        // first failure clears ready, which ends the loop and skips the load below.
        ready = object && object->CreateAIController() && object->GetAIController()->AddAIInstance(bench.model) &&
                scene->RegisterObject(object, false);
        if (object)
        {
            object->SetStateFlag(Object::kStateActive);
            const int32_t handle = host->CreateHandle(AIScriptHost::kHandleObject, object, false);
            lua_pushlightuserdata(lua, reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
            lua_rawseti(lua, -2, static_cast<int>(i));
            object->Release();
        }
    }
    lua_setglobal(lua, "objects");
    // Copying the globals into locals spares the body a global lookup at each use, which would
    // otherwise add 1000 lookups of objects to the per-object loop.
    const std::string source = std::string("local s, objects = s, objects ") + body;
    ready = ready && luaL_loadbuffer(lua, source.c_str(), source.size(), "bench") == 0;
    MessageManager* messages = bench.game->GetMessageManager();
    if (!ready)
        state.SkipWithError("set-up failed");
    for (auto _ : state)
    {
        if (!ready)
            break;
        // lua_pcall consumes the function it calls, so a copy is pushed and the compiled chunk
        // stays on the stack for the next iteration.
        lua_pushvalue(lua, -1);
        if (lua_pcall(lua, 0, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        state.PauseTiming();
        // Without this the queue would grow by 1000 events an iteration, 100,000 after 100, and
        // later iterations would be timed against a longer queue.
        messages->Reset();
        state.ResumeTiming();
    }
    lua_settop(lua, 0);
    AIInstance::EndScriptCall();
    // Items are events, so 50 iterations count as 50,000 and the rates of all cases compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kSceneEventObjects);
    scene->DestroyAllObjects();
    scene->Release();
}

void BM_SceneSendEventToAllObjects(benchmark::State& state)
{
    RunSceneEvents(state, "scene.sendEventToAllObjects(s, '*', 'onHit', 1)");
}
BENCHMARK(BM_SceneSendEventToAllObjects)->Unit(benchmark::kMicrosecond);

void BM_SceneSendEventToAllObjectsByName(benchmark::State& state)
{
    // Names the model the objects run, so it reaches the same 1000 objects as '*' and the
    // difference in time is the cost of selecting by name.
    RunSceneEvents(state, "scene.sendEventToAllObjects(s, 'Bench', 'onHit', 1)");
}
BENCHMARK(BM_SceneSendEventToAllObjectsByName)->Unit(benchmark::kMicrosecond);

// The baseline: one object.sendEvent per object, from Lua.
void BM_SceneObjectSendEventEach(benchmark::State& state)
{
    // Crosses from Lua into C 1000 times per chunk, where the scene calls cross once.
    RunSceneEvents(state, "for i = 1, #objects do object.sendEvent(objects[i], 'Bench', 'onHit', 1) end");
}
BENCHMARK(BM_SceneObjectSendEventEach)->Unit(benchmark::kMicrosecond);
} // namespace
