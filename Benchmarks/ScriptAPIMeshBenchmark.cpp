// The mesh package's per-vertex door: a script fills the positions of a
// 10,000-vertex buffer with mesh.setSubsetVertexPosition under one lock, in
// one script call, against the same script writing its 30,000 numbers into
// a plain Lua table (the peer: no handle, no buffer). The goal is a few
// times the peer. The unlock's upload is left out: without a device it
// sends nothing, and the device benchmarks time buffer uploads.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Mesh.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "BenchmarkGame.h"
#include "BenchmarkScriptCalls.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

using namespace Orrery::EngineCore;

namespace {

const int kVertices = 10000;

// Floor: each call is reached through the mesh table, resolves and kind-checks the handle, checks the subset, the vertex index and the write lock, and finds the position in the vertex format; the peer only stores three numbers.
// The peer's chunk on top of a fresh plain state; false when it does not load.
bool LoadPositionsTable(lua_State* lua)
{
    luaL_openlibs(lua);
    return LoadCallChunk(lua, kVertices, "t[3 * i - 2] = i t[3 * i - 1] = i t[3 * i] = i", "local t = {} ");
}

void BM_MeshSetSubsetVertexPosition(benchmark::State& state)
{
    BenchmarkGame bench(nullptr);
    AIScriptHost* host = bench.game->GetScriptHost();
    host->RegisterPackage(&AIScriptAPI_Mesh::GetInstance());
    GFXMesh* mesh =
        static_cast<GFXMesh*>(bench.kernel->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMesh));
    GFXMeshSubset* subset = mesh ? mesh->AddSubset() : nullptr;
    AIInstance instance;
    instance.SetModel(bench.model);
    if (!subset || !subset->CreateVertexBuffer(1, kVertices) || !instance.BeginScriptCall())
    {
        state.SkipWithError("no mesh");
        if (mesh)
            mesh->Release();
        return;
    }
    const int32_t handle = host->CreateHandle(AIScriptHost::kHandleMesh, mesh, false);
    lua_State* lua = host->GetLuaState();
    if (LoadCallChunk(lua, kVertices, "mesh.setSubsetVertexPosition(h, 0, i - 1, i, i, i)",
                      "mesh.lockSubsetVertexBuffer(h, 0, mesh.kLockModeWrite) "))
    {
        lua_State* peer = luaL_newstate();
        if (LoadPositionsTable(peer))
            state.counters["ratio_to_lua_table"] =
                CallChunkRatio({lua, lua_gettop(lua), handle}, {peer, lua_gettop(peer), 0}, 10);
        lua_close(peer);
        RunCallChunk(state, lua, handle, kVertices);
    }
    else
        state.SkipWithError(lua_tostring(lua, -1));
    AIInstance::EndScriptCall();
    lua_settop(lua, 0);
    mesh->Release();
}

void BM_LuaTableOfPositions(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    if (LoadPositionsTable(lua))
        RunCallChunk(state, lua, 0, kVertices);
    else
        state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
}

BENCHMARK(BM_MeshSetSubsetVertexPosition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaTableOfPositions)->Unit(benchmark::kMicrosecond);

} // namespace
