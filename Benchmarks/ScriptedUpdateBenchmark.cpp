// The scripted update end to end: N runtime objects, each with one AI model
// whose state loops, run by Kernel::RunOneFrame, against a bare Lua loop
// making the same updates through one function call per object in the same
// process (the limit), timed in alternate rounds; at 10,000 also after a
// game's churn, the objects no longer in memory order. Also the creation and
// destruction of many runtime objects. Counters: ns per object-frame, the
// ratios to the bare loop and to the floor, and
// the engine allocations per frame once the first frames have run; for
// creation, allocations and bytes per object and the ratio to first touching
// as many bytes of fresh memory. The floor is the same per-object protected
// call into the same onLoop, under a message handler, with accessors that
// find nothing: what calling a script per object with C accessors costs in
// this Lua before any engine work. Instruction counts, which repeat where
// times do not: run one case under valgrind --tool=callgrind and divide the
// inclusive counts of Kernel::RunOneFrame (3 warm-up frames more),
// AccessorFloor::Run and BareLuaLoop::Run by their object-frames.
// Never at the floor: the scene walks each object to its controller, and each call looks its function up by name in its model's table, reads the global "this" to check it, keeps the running stack, resets the string pool and ends the frame; accessors find the running instance's variable in its own block and store numbers as floats.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace Orrery::EngineCore;

namespace {

// The state's loop: nothing, or two variables read and written.
const char* const kEmptyLoop = "function Bench.Run_onLoop() end";
const char* const kTwoVariableLoop =
    "function Bench.Run_onLoop() local a = this.a() + 1 this.a(a) this.b(this.b() + a) end";
// The same updates in plain Lua, one call per object.
const char* const kBareEmpty = "function update(o) end";
const char* const kBareTwoVariables = "function update(o) local a = o.a + 1 o.a = a o.b = o.b + a end";
const char* const kBareFrame = "local objects, update = objects, update "
                               "for i = 1, #objects do update(objects[i]) end";

// Each side's frames apart, so that a profile counts their instructions apart.
#if defined(__GNUC__)
#define LUMO_BENCH_NOINLINE __attribute__((noinline))
#else
#define LUMO_BENCH_NOINLINE
#endif

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A started game in the Kernel's game list whose local user is in a loaded
// scene; the AI model "Bench" has numbers a and b and loops in state Run.
struct ScriptedGame
{
    explicit ScriptedGame(const char* loop)
    {
        Log::SetEnabled(0);
        kernel->Init(1);
        game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
        game->SetName(String("Bench"));
        GameFrameClock::TimeSource clock;
        clock.elapsed = [](void*) { return 0.016f; };
        clock.sleep = [](uint32_t, void*) {};
        game->GetFrameClock().SetTimeSource(clock);
        kernel->GetGameFactory()->AddGame(game);
        kernel->SetCurrentGame(game);
        ResourceFactory* factory = kernel->GetResourceFactory();
        model = static_cast<AIModel*>(factory->CreateResource(kResourceTypeAIModel, String("Bench"), false));
        model->AddVariable(String("a"))->defaultValue.SetNumberValue(0.0f);
        model->AddVariable(String("b"))->defaultValue.SetNumberValue(0.0f);
        Script* script =
            static_cast<Script*>(factory->CreateResource(kResourceTypeScript, String("Bench_State_Run_onLoop"), false));
        script->SetSource(String(loop));
        model->AddState(String("Run"), nullptr, script, nullptr, AIState::kFlagNoOnEnter | AIState::kFlagNoOnLeave);
        script->Release();
        model->SetInitialState(String("Run"));
        objectModel = kernel->GetObjectModelFactory()->CreateObjectModel(String("Crate"));
        game->Start();
        scene = kernel->GetSceneFactory()->GetScene(String("Level"), String());
        scene->SetLoaded(true);
        game->AddSceneRef(String("Level"), 0);
        if (GamePlayer* user = game->FindPlayer(game->GetLocalUserID()))
            user->SetScene(scene);
        kernel->SetCurrentGame(nullptr);
    }
    ~ScriptedGame()
    {
        kernel->SetCurrentGame(game);
        if (GamePlayer* user = game->FindPlayer(game->GetLocalUserID()))
            user->SetScene(nullptr);
        game->Stop();
        scene->Release();
        objectModel->Release();
        model->Release();
        kernel->SetCurrentGame(nullptr);
        game->Release();
        kernel->Shutdown();
    }
    ScriptedGame(const ScriptedGame&) = delete;
    ScriptedGame& operator=(const ScriptedGame&) = delete;

    // count active runtime objects in the scene, one AI model each; their IDs
    // are added to made when given.
    void CreateObjects(int count, std::vector<uint32_t>* made = nullptr)
    {
        kernel->SetCurrentGame(game);
        for (int i = 0; i < count; ++i)
        {
            Object* object = game->CreateRuntimeObject(objectModel, Game::kRuntimeObjectIDFlag);
            if (!object || !object->CreateAIController())
                break;
            object->GetAIController()->AddAIInstance(model);
            object->SetStateFlag(Object::kStateActive);
            scene->AddObject(object);
            if (made)
                made->push_back(object->GetID());
        }
        kernel->SetCurrentGame(nullptr);
    }
    // The same count after a game's churn: a random half of them destroyed
    // and as many made again in the freed memory, so that the scene's order
    // no longer follows the order of the objects in memory.
    void CreateChurnedObjects(int count)
    {
        std::vector<uint32_t> made;
        CreateObjects(count, &made);
        std::shuffle(made.begin(), made.end(), std::mt19937(1));
        kernel->SetCurrentGame(game);
        const size_t destroyed = made.size() / 2;
        for (size_t i = 0; i < destroyed; ++i)
            game->DestroyRuntimeObject(made[i], false, true);
        kernel->SetCurrentGame(nullptr);
        CreateObjects(static_cast<int>(destroyed));
    }
    void DestroyObjects()
    {
        kernel->SetCurrentGame(game);
        game->DestroyAllRuntimeObjects();
        kernel->SetCurrentGame(nullptr);
    }

    Kernel* kernel = Kernel::GetInstance();
    Game* game = nullptr;
    AIModel* model = nullptr;
    ObjectModel* objectModel = nullptr;
    Scene* scene = nullptr;
};

// The bare Lua loop over count objects: one Lua call per object.
struct BareLuaLoop
{
    BareLuaLoop(const char* update, int count)
    {
        luaL_openlibs(lua);
        luaL_dostring(lua, update);
        lua_newtable(lua);
        for (int i = 1; i <= count; ++i)
        {
            lua_newtable(lua);
            lua_pushnumber(lua, 0);
            lua_setfield(lua, -2, "a");
            lua_pushnumber(lua, 0);
            lua_setfield(lua, -2, "b");
            lua_rawseti(lua, -2, i);
        }
        lua_setglobal(lua, "objects");
        luaL_loadstring(lua, kBareFrame);
        frame = luaL_ref(lua, LUA_REGISTRYINDEX);
    }
    ~BareLuaLoop() { lua_close(lua); }
    BareLuaLoop(const BareLuaLoop&) = delete;
    BareLuaLoop& operator=(const BareLuaLoop&) = delete;

    LUMO_BENCH_NOINLINE void Run(int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, frame);
            lua_pcall(lua, 0, 0, 0);
        }
    }

    lua_State* lua = luaL_newstate();
    int frame = LUA_NOREF;
};

// The least a variable accessor can be: a C closure reading or writing one
// number of the object the frame runs, with nothing to find.
double* g_floorCurrent = nullptr;
int FloorAccessor(lua_State* lua)
{
    double& value = g_floorCurrent[reinterpret_cast<uintptr_t>(lua_touserdata(lua, lua_upvalueindex(1)))];
    if (lua_gettop(lua) == 1)
        value = lua_tonumber(lua, 1);
    lua_pushnumber(lua, value);
    return 1;
}

// The floor's message handler: a script error already names its chunk and
// line, which is all an error must carry.
int FloorErrorHandler(lua_State*) { return 1; }

// The engine's shape of work with no engine in it: one protected call from C
// per object into the same onLoop, under a message handler, whose this.a and
// this.b are FloorAccessor. What the engine's frame can approach.
struct AccessorFloor
{
    AccessorFloor(const char* loop, int count) : values(static_cast<size_t>(count) * 2, 0.0), count(count)
    {
        luaL_openlibs(lua);
        lua_newtable(lua);
        lua_setglobal(lua, "Bench");
        luaL_dostring(lua, loop);
        lua_newtable(lua);
        for (uintptr_t slot = 0; slot < 2; ++slot)
        {
            lua_pushlightuserdata(lua, reinterpret_cast<void*>(slot));
            lua_pushcclosure(lua, FloorAccessor, 1);
            lua_setfield(lua, -2, slot == 0 ? "a" : "b");
        }
        lua_setglobal(lua, "this");
        lua_getglobal(lua, "Bench");
        lua_getfield(lua, -1, "Run_onLoop");
        update = luaL_ref(lua, LUA_REGISTRYINDEX);
        lua_pop(lua, 1);
        lua_pushcfunction(lua, FloorErrorHandler);
        handler = luaL_ref(lua, LUA_REGISTRYINDEX);
    }
    ~AccessorFloor() { lua_close(lua); }
    AccessorFloor(const AccessorFloor&) = delete;
    AccessorFloor& operator=(const AccessorFloor&) = delete;

    LUMO_BENCH_NOINLINE void Run(int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            for (int i = 0; i < count; ++i)
            {
                g_floorCurrent = &values[static_cast<size_t>(i) * 2];
                lua_rawgeti(lua, LUA_REGISTRYINDEX, handler);
                lua_rawgeti(lua, LUA_REGISTRYINDEX, update);
                if (lua_pcall(lua, 0, 0, 1) != 0)
                    lua_pop(lua, 1);
                lua_pop(lua, 1);
            }
        }
    }

    lua_State* lua = luaL_newstate();
    std::vector<double> values;
    int count;
    int update = LUA_NOREF;
    int handler = LUA_NOREF;
};

// 600 frames; LUMO_BENCH_FRAMES_100K sets fewer at 100,000 objects, for a
// machine too loaded to run those in reasonable time.
int FramesFor(int count)
{
    const char* frames = std::getenv("LUMO_BENCH_FRAMES_100K");
    return count >= 100000 && frames ? std::max(1, std::atoi(frames)) : 600;
}

const int kScriptedUpdateRounds = 30;

// The engine, the bare loop and the floor run in alternate rounds of a
// thirtieth of the frames each (short rounds, so that a burst of load on a
// shared machine spoils few), after one untimed round each. Times per object,
// and the engine's time over the others, come from each side's best round;
// the ratios pair the sides' rounds of the same round and take the median
// over all rounds.
void ScriptedUpdate(benchmark::State& state, const char* loop, const char* bare)
{
    enum Side { kEngine, kBare, kFloor };
    const int count = static_cast<int>(state.range(0));
    const int frames = std::max(1, FramesFor(count) / kScriptedUpdateRounds);
    ScriptedGame bench(loop);
    if (state.range(1))
        bench.CreateChurnedObjects(count);
    else
        bench.CreateObjects(count);
    BareLuaLoop bareLoop(bare, count);
    AccessorFloor floor(loop, count);
    // The first frames initialise the instances and register the model.
    for (int i = 0; i < 3; ++i)
        bench.kernel->RunOneFrame();
    auto runEngine = [&] {
        for (int f = 0; f < frames; ++f)
            bench.kernel->RunOneFrame();
    };
    runEngine();
    bareLoop.Run(frames);
    floor.Run(frames);
    AlternateRounds timing(3);
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        for (int round = 0; round < kScriptedUpdateRounds; ++round)
        {
            const uint64_t made = Memory::GetAllocationsMade();
            timing.Time(kEngine, runEngine);
            allocations += Memory::GetAllocationsMade() - made;
            timing.Time(kBare, [&] { bareLoop.Run(frames); });
            timing.Time(kFloor, [&] { floor.Run(frames); });
        }
    }
    const double objectFrames = static_cast<double>(count) * frames;
    state.counters["frames"] = static_cast<double>(frames) * static_cast<double>(timing.Rounds(kEngine));
    state.counters["ns_per_object_frame"] = timing.Best(kEngine) / objectFrames * 1e9;
    state.counters["bare_lua_ns"] = timing.Best(kBare) / objectFrames * 1e9;
    state.counters["ratio_to_bare_lua"] = timing.Ratio(kEngine, kBare);
    state.counters["engine_ns_over_bare"] = (timing.Best(kEngine) - timing.Best(kBare)) / objectFrames * 1e9;
    state.counters["floor_ns"] = timing.Best(kFloor) / objectFrames * 1e9;
    state.counters["floor_ratio_to_bare_lua"] = timing.Ratio(kFloor, kBare);
    state.counters["ratio_to_floor"] = timing.Ratio(kEngine, kFloor);
    // The engine's own cost: what the frame adds to calling the scripts.
    state.counters["engine_ns_over_floor"] = (timing.Best(kEngine) - timing.Best(kFloor)) / objectFrames * 1e9;
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / (static_cast<double>(frames) * static_cast<double>(timing.Rounds(kEngine)));
    bench.DestroyObjects();
}

// Objects made in one go, then (churned:1) objects after a game's churn.
void ScriptedUpdateCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"", "churned"})->Iterations(1)->Unit(benchmark::kMillisecond);
    for (int count : {1000, 10000, 100000})
        b->Args({count, 0});
    b->Args({10000, 1});
}

void BM_ScriptedUpdateEmptyLoop(benchmark::State& state) { ScriptedUpdate(state, kEmptyLoop, kBareEmpty); }
BENCHMARK(BM_ScriptedUpdateEmptyLoop)->Apply(ScriptedUpdateCases);

void BM_ScriptedUpdateTwoVariables(benchmark::State& state)
{
    ScriptedUpdate(state, kTwoVariableLoop, kBareTwoVariables);
}
BENCHMARK(BM_ScriptedUpdateTwoVariables)->Apply(ScriptedUpdateCases);

// Seconds to touch bytes of memory fresh from the system, a page at a time:
// what first use of the heap costs whatever is built there.
double FreshMemorySeconds(size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return 0.0;
    auto start = std::chrono::steady_clock::now();
    for (size_t offset = 0; offset < bytes; offset += page)
        static_cast<volatile char*>(block)[offset] = 1;
    const double seconds = Seconds(start);
    munmap(block, bytes);
    return seconds;
}

// Creating the objects, then destroying them all, timed apart; creation is
// also compared with first touching as many bytes of fresh memory as the
// objects hold (a process's first objects come from such memory).
void BM_RuntimeObjectsCreateAndDestroy(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ScriptedGame bench(kEmptyLoop);
    double create = 0.0, destroy = 0.0;
    uint64_t allocations = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        const uint64_t made = Memory::GetAllocationsMade();
        const int64_t held = Memory::GetAllocatedBytes();
        auto start = std::chrono::steady_clock::now();
        bench.CreateObjects(count);
        create = Seconds(start);
        allocations = Memory::GetAllocationsMade() - made;
        bytes = static_cast<int64_t>(Memory::GetAllocatedBytes()) - held;
        start = std::chrono::steady_clock::now();
        bench.DestroyObjects();
        destroy = Seconds(start);
    }
    state.counters["create_ms"] = create * 1e3;
    state.counters["destroy_ms"] = destroy * 1e3;
    // What each object costs the engine's allocator: blocks and bytes held.
    state.counters["allocations_per_object"] = static_cast<double>(allocations) / count;
    state.counters["bytes_per_object"] = static_cast<double>(bytes) / count;
    const double fresh = bytes > 0 ? FreshMemorySeconds(static_cast<size_t>(bytes)) : 0.0;
    state.counters["fresh_memory_ms"] = fresh * 1e3;
    state.counters["create_ratio_to_fresh_memory"] = fresh > 0.0 ? create / fresh : 0.0;
}
BENCHMARK(BM_RuntimeObjectsCreateAndDestroy)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The runtime objects of a scene every user left, destroyed as the scene is
// unloaded.
void BM_RuntimeObjectsOfALeftSceneDestroyed(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ScriptedGame bench(kEmptyLoop);
    double destroy = 0.0;
    for (auto _ : state)
    {
        bench.CreateObjects(count);
        bench.kernel->SetCurrentGame(bench.game);
        auto start = std::chrono::steady_clock::now();
        bench.game->GetRuntimeObjects().DestroyAllOf(bench.scene);
        destroy = Seconds(start);
        bench.kernel->SetCurrentGame(nullptr);
    }
    state.counters["destroy_ms"] = destroy * 1e3;
}
BENCHMARK(BM_RuntimeObjectsOfALeftSceneDestroyed)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
