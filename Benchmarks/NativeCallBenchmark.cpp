// A native called through the native table against the direct C++ call of
// the same engine work and a Lua C function called through lua_call; and an
// empty outermost script call with a small and a large native string pool
// (the reset only empties the pool, so both should cost the same). The bulk
// vertex writer over 1M vertices against memcpy of the same bytes (memory
// bandwidth is the limit), and a mesh's bounds update with 10,000 shapes
// showing it in a user's scene.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Mesh.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConventions.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const int kCalls = 1000;

// A game with a light object and one open script call holding its handle.
struct NativeBench
{
    NativeBench()
    {
        host = game.game->GetScriptHost();
        light = game.kernel->GetObjectFactory()->CreateObject(Object::kTypeLight, 1);
        instance.SetModel(game.model);
        instance.BeginScriptCall();
        RegisterNativeAPI(&natives);
        argument.type = LumoX::AIVariable::kTypeHandle;
        argument.handle = static_cast<uint32_t>(host->CreateHandle(AIScriptHost::kHandleObject, light, false));
    }
    ~NativeBench()
    {
        AIInstance::EndScriptCall();
        light->Release();
    }

    BenchmarkGame game{nullptr};
    AIScriptHost* host = nullptr;
    Object* light = nullptr;
    AIInstance instance;
    AINativeAPI natives;
    LumoX::AIVariable argument = {};
};

// kCalls calls of each side.
void GetterThroughTheTable(LumoX::AIFunctionCall isActive, LumoX::AIVariable& argument)
{
    LumoX::AIVariable result = {};
    for (int i = 0; i < kCalls; ++i)
    {
        isActive(1, &argument, &result);
        benchmark::DoNotOptimize(result);
    }
}

void GetterDirect(LumoX::AIVariable& argument)
{
    for (int i = 0; i < kCalls; ++i)
    {
        const AINativeArguments in(1, &argument);
        bool active = LightAPI::GetFlag(in.AttributesAs<ObjectLightAttributes>(0, Object::kTypeLight),
                                        ObjectLightAttributes::kFlagActive);
        benchmark::DoNotOptimize(active);
    }
}

int IsActiveInLua(lua_State* lua)
{
    lua_pushboolean(lua, lua_touserdata(lua, 1) != nullptr);
    return 1;
}

void LuaCFunctionThroughLuaCall(lua_State* lua)
{
    for (int i = 0; i < kCalls; ++i)
    {
        lua_pushcfunction(lua, IsActiveInLua);
        lua_pushlightuserdata(lua, reinterpret_cast<void*>(uintptr_t(1)));
        lua_call(lua, 1, 1);
        benchmark::DoNotOptimize(lua_toboolean(lua, -1));
        lua_pop(lua, 1);
    }
}

const int kRatioRounds = 7;
const int kRatioRepeats = 500;

template <typename Measured, typename Reference>
double RatioOfRepeats(Measured&& measured, Reference&& reference, int repeats = kRatioRepeats)
{
    return AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            for (int r = 0; r < repeats; ++r)
                measured();
        },
        [&] {
            for (int r = 0; r < repeats; ++r)
                reference();
        });
}

// Also its ratios to the direct call and to lua_call, from alternate rounds.
void BM_NativeGetterThroughTheTable(benchmark::State& state)
{
    NativeBench bench;
    LumoX::AIFunctionCall isActive = bench.natives.GetSlot(kSlot_light_isActive);
    for (auto _ : state)
        GetterThroughTheTable(isActive, bench.argument);
    state.SetItemsProcessed(state.iterations() * kCalls);
    auto table = [&] { GetterThroughTheTable(isActive, bench.argument); };
    state.counters["ratio_to_direct"] = RatioOfRepeats(table, [&] { GetterDirect(bench.argument); });
    lua_State* lua = luaL_newstate();
    state.counters["ratio_to_lua_call"] = RatioOfRepeats(table, [&] { LuaCFunctionThroughLuaCall(lua); });
    lua_close(lua);
}
BENCHMARK(BM_NativeGetterThroughTheTable);

// The same work with the handle resolved the same way, without the table.
void BM_NativeGetterDirect(benchmark::State& state)
{
    NativeBench bench;
    for (auto _ : state)
        GetterDirect(bench.argument);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_NativeGetterDirect);

void BM_LuaCFunctionThroughLuaCall(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    for (auto _ : state)
        LuaCFunctionThroughLuaCall(lua);
    lua_close(lua);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LuaCFunctionThroughLuaCall);

// A setter with 3 arguments: one clip-mask bit (handle, bit, value) set.
void BM_NativeSetterWithThreeArguments(benchmark::State& state)
{
    NativeBench bench;
    LumoX::AIFunctionCall setBit = bench.natives.GetSlot(kSlot_light_setClipMaskBit);
    LumoX::AIVariable arguments[3] = {bench.argument, {}, {}};
    arguments[1].WriteNumber(3.0f);
    arguments[2].WriteBoolean(true);
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
            setBit(3, arguments, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_NativeSetterWithThreeArguments);

// An empty outermost script call: the pool reset at its start must not
// depend on the pool's size.
void BM_EmptyOutermostScriptCall(benchmark::State& state)
{
    BenchmarkGame game(nullptr);
    game.game->GetScriptHost()->SetNativeStringPoolSize(static_cast<uint32_t>(state.range(0)) << 20);
    AIInstance instance;
    instance.SetModel(game.model);
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            instance.BeginScriptCall();
            AIInstance::EndScriptCall();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_EmptyOutermostScriptCall)->Arg(1)->Arg(64);

// A mesh of one subset of kVertices format-1 vertices, locked for writing,
// and its handle in the open script call.
struct MeshBench
{
    static const uint32_t kVertices = 1u << 20;

    MeshBench()
    {
        mesh = static_cast<GFXMesh*>(
            bench.game.kernel->GetResourceFactory()->CreateResource(kResourceTypeMesh, String("BenchMesh"), false));
        MeshAPI::AddSubset(mesh);
        MeshAPI::CreateSubsetVertexBuffer(mesh, 0, kVertices);
        MeshAPI::LockSubsetVertexBuffer(mesh, 0, GFXVertexBuffer::kLockWrite);
        handle.type = LumoX::AIVariable::kTypeHandle;
        handle.handle = static_cast<uint32_t>(bench.host->CreateHandle(AIScriptHost::kHandleMesh, mesh, false));
    }
    ~MeshBench()
    {
        MeshAPI::UnlockSubsetVertexBuffer(mesh, 0);
        mesh->Release();
    }

    NativeBench bench;
    GFXMesh* mesh = nullptr;
    LumoX::AIVariable handle = {};
};

LumoX::AIVariable NumberValue(float number)
{
    LumoX::AIVariable v = {};
    v.type = LumoX::AIVariable::kTypeNumber;
    v.number = number;
    return v;
}

// Floor: the writer scatters 12 bytes per vertex between records stride apart and the buffer's interleaved vertices, a million small copies where memcpy moves one contiguous block.
void MemcpyBytes(const std::vector<uint8_t>& from, std::vector<uint8_t>& to)
{
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
}

// mesh.setSubsetVertexPositions over every vertex from records range(0)
// bytes apart; bytes processed are the 12 copied per vertex.
void BM_NativeBulkPositionWriter(benchmark::State& state)
{
    MeshBench bench;
    const uint32_t stride = static_cast<uint32_t>(state.range(0));
    std::vector<float> records(static_cast<size_t>(MeshBench::kVertices) * stride / sizeof(float), 1.0f);
    LumoX::AIVariable address = {};
    address.type = LumoX::AIVariable::kTypeHandle;
    address.handle = reinterpret_cast<uintptr_t>(records.data());
    const LumoX::AIVariable arguments[] = {bench.handle,
                                           NumberValue(0),
                                           NumberValue(0),
                                           NumberValue(static_cast<float>(MeshBench::kVertices)),
                                           NumberValue(static_cast<float>(stride)),
                                           address};
    LumoX::AIFunctionCall write = bench.bench.natives.GetSlot(kSlot_mesh_setSubsetVertexPositions);
    for (auto _ : state)
    {
        write(6, arguments, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(MeshBench::kVertices) * 12);
    std::vector<uint8_t> from(size_t(MeshBench::kVertices) * 12, 1), to(from.size());
    state.counters["ratio_to_memcpy"] = RatioOfRepeats(
        [&] {
            write(6, arguments, nullptr);
            benchmark::ClobberMemory();
        },
        [&] { MemcpyBytes(from, to); }, 4);
}
BENCHMARK(BM_NativeBulkPositionWriter)->Arg(12)->Arg(32);

// The same bytes in one memcpy: the bound the writer is measured against.
void BM_MemcpyOfTheBulkWritersBytes(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(MeshBench::kVertices) * 12, 1), to(from.size());
    for (auto _ : state)
        MemcpyBytes(from, to);
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(BM_MemcpyOfTheBulkWritersBytes);

// mesh.updateBoundingVolumes on a small mesh that 10,000 shapes in a user's
// scene show: the cost is the walk over the scene's objects.
void BM_UpdateBoundingVolumesWithManyShapes(benchmark::State& state)
{
    NativeBench bench;
    GFXMesh* mesh = static_cast<GFXMesh*>(
        bench.game.kernel->GetResourceFactory()->CreateResource(kResourceTypeMesh, String("Shown"), false));
    MeshAPI::AddSubset(mesh);
    MeshAPI::CreateSubsetVertexBuffer(mesh, 0, 36);
    Scene* scene = bench.game.kernel->GetSceneFactory()->GetScene(String("Many"), String());
    scene->SetLoaded(true);
    GamePlayer* user = bench.game.game->CreatePlayer(1, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    user->SetScene(scene);
    std::vector<Object*> shapes;
    for (uint32_t i = 0; i < 10000; ++i)
    {
        Object* object = bench.game.kernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 1000 + i);
        static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
        scene->RegisterObject(object, false);
        shapes.push_back(object);
    }
    LumoX::AIVariable handle = {};
    handle.type = LumoX::AIVariable::kTypeHandle;
    handle.handle = static_cast<uint32_t>(bench.host->CreateHandle(AIScriptHost::kHandleMesh, mesh, false));
    LumoX::AIFunctionCall update = bench.natives.GetSlot(kSlot_mesh_updateBoundingVolumes);
    for (auto _ : state)
    {
        update(1, &handle, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(shapes.size()));
    user->SetScene(nullptr);
    for (Object* object : shapes)
        object->Release();
    scene->Release();
    mesh->Release();
}
BENCHMARK(BM_UpdateBoundingVolumesWithManyShapes);

} // namespace
