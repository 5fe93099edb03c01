// The pixelmap package's drawing doors on a 320 x 240 map of an ES 2.0
// window: a script sets every pixel with pixelmap.setPixel in one script
// call, against the same script writing the pixels' four channel numbers
// into a plain Lua table (the peer: no handle, no map); and one script call
// of pixelmap.drawRectangle filling the whole map, against a memset of its
// pixels (the limit). The unlock's upload is timed by the pixel map
// benchmarks.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include "BenchmarkGame.h"
#include "BenchmarkScriptCalls.h"

#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const int kMapWidth = 320, kMapHeight = 240;
const int kPixels = kMapWidth * kMapHeight;

// A game over an ES 2.0 window with the package registered, a locked
// 320 x 240 map, and an open script call; map is null when any of it failed.
struct PixelMapScriptBench
{
    std::unique_ptr<BenchmarkGame> bench;
    AIInstance instance;
    GFXPixelMap* map = nullptr;
    int32_t handle = 0;
    bool open = false;

    PixelMapScriptBench()
    {
        Orrery::Platform::HostGLContext::Install();
        if (!GLESWindow::IsAvailable())
            return;
        bench.reset(new BenchmarkGame(nullptr));
        GFXDevice* device = bench->kernel->GetGFXDevice();
        device->SetDriverType(GFXDevice::kDriverTypeGLES2);
        GFXRenderTarget* target = device->CreateWindow(64, 64);
        if (!target)
            return;
        bench->kernel->SetMainRenderTarget(target);
        target->Release();
        device->SetCurrentRenderTarget(target);
        if (!device->LogDriverInfos())
            return;
        AIScriptHost* host = bench->game->GetScriptHost();
        host->RegisterPackage(&AIScriptAPI_PixelMap::GetInstance());
        auto* created = static_cast<GFXPixelMap*>(
            bench->kernel->GetResourceFactory()->CreateResource(kResourceTypePixelMap, String("BenchCanvas"), true));
        instance.SetModel(bench->model);
        if (!created)
            return;
        if (!created->SetSize(kMapWidth, kMapHeight) || !created->Lock() || !instance.BeginScriptCall())
        {
            created->Release();
            return;
        }
        open = true;
        map = created;
        handle = host->CreateHandle(AIScriptHost::kHandlePixelMap, map, false);
    }
    ~PixelMapScriptBench()
    {
        if (open)
            AIInstance::EndScriptCall();
        if (map)
            map->Release();
    }
    PixelMapScriptBench(const PixelMapScriptBench&) = delete;
    PixelMapScriptBench& operator=(const PixelMapScriptBench&) = delete;
};

// Floor: each setPixel is reached through the pixelmap table, resolves and kind-checks the handle, clips the point, converts four channel numbers to a stored colour and writes it through the blend mode; the peer only stores four numbers.
// The peer's chunk on top of a fresh plain state; false when it does not load.
bool LoadPixelsTable(lua_State* lua)
{
    luaL_openlibs(lua);
    return LoadCallChunk(lua, kPixels, "local x = i % 320 local k = 4 * i t[k - 3] = x t[k - 2] = 0 t[k - 1] = 0 t[k] = 255",
                         "local t = {} ");
}

void MemsetPixels(std::vector<uint32_t>& pixels)
{
    std::memset(pixels.data(), 0x7F, pixels.size() * 4);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
}

enum Peer
{
    kPeerLuaTable,
    kPeerMemset
};

// Also the ratio to the peer from alternate rounds.
void RunScript(benchmark::State& state, const std::string& body, int calls, Peer peerKind)
{
    PixelMapScriptBench b;
    if (!b.map)
        return state.SkipWithError("no OpenGL ES 2 window with a 320 x 240 pixel map");
    lua_State* lua = b.bench->game->GetScriptHost()->GetLuaState();
    if (LoadCallChunk(lua, calls, body))
    {
        const CallChunk chunk = {lua, lua_gettop(lua), b.handle};
        if (peerKind == kPeerLuaTable)
        {
            lua_State* peer = luaL_newstate();
            if (LoadPixelsTable(peer))
                state.counters["ratio_to_lua_table"] = CallChunkRatio(chunk, {peer, lua_gettop(peer), 0}, 1);
            lua_close(peer);
        }
        else
        {
            std::vector<uint32_t> pixels(kPixels);
            const int kFills = 100;
            state.counters["ratio_to_memset"] = AlternateRoundsRatio(
                7, [&] { RunCallChunkTimes(chunk, kFills); },
                [&] {
                    for (int f = 0; f < kFills; ++f)
                        MemsetPixels(pixels);
                });
        }
        RunCallChunk(state, lua, b.handle, calls);
    }
    else
        state.SkipWithError(lua_tostring(lua, -1));
    lua_settop(lua, 0);
}

void BM_PixelMapSetPixelPass(benchmark::State& state)
{
    RunScript(state, "local x = i % 320 pixelmap.setPixel(h, x, (i - x) / 320, x, 0, 0, 255)", kPixels, kPeerLuaTable);
}

void BM_LuaTableOfPixels(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    if (LoadPixelsTable(lua))
        RunCallChunk(state, lua, 0, kPixels);
    else
        state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
}

void BM_PixelMapFillRectangle(benchmark::State& state)
{
    RunScript(state,
              "pixelmap.setFillMode(h, pixelmap.kFillModeSolid) pixelmap.setPenMode(h, pixelmap.kPenModeNone) "
              "pixelmap.setBlendMode(h, pixelmap.kBlendModeReplace) pixelmap.drawRectangle(h, 0, 0, 319, 239)",
              1, kPeerMemset);
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
}

void BM_MemsetOfPixels(benchmark::State& state)
{
    std::vector<uint32_t> pixels(kPixels);
    for (auto _ : state)
        MemsetPixels(pixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
}

BENCHMARK(BM_PixelMapSetPixelPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaTableOfPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelMapFillRectangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemsetOfPixels)->Unit(benchmark::kMicrosecond);

} // namespace
