// The client host's loading and frame. (1) From LumoClient_OpenPacks to the
// first frame of a fixture game (the cache, the device start, the pack, the
// game and its first frame) against opening the same pack with the pack
// reader alone and reading every entry: ratio_to_pack_reader. (2) One
// LumoClient_StepFrame of the running game against the bare Kernel frame of
// the same game: ratio_to_kernel_frame (us per frame in both).
#include "BenchmarkRatio.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/LumoClient.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "../Tests/Support/GameFileBuilder.h"
#include "PackWriter.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const int kLoadingNotes = 64;

// A scratch home and the fixture pack: a game file and 64 small texts.
struct LoadingFixture
{
    std::string home;
    std::string pack;
    std::vector<std::string> names;

    LoadingFixture()
    {
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("lumo-bench-loading-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "packs");
        home = (folder / "home").string();
        pack = (folder / "packs" / "Main.kvk").string();
        LumoPack::PackWriter writer{LumoPack::Options()};
        GameFileBuilder game;
        const std::string bytes = game.Build();
        writer.AddFile("Games/Bench.gam", LumoPack::Bytes(bytes.begin(), bytes.end()));
        names.push_back("Games/Bench.gam");
        for (int i = 0; i < kLoadingNotes; ++i)
        {
            std::string text(512 + 16 * i, char('a' + i % 26));
            std::string name = "Notes/n" + std::to_string(i) + ".txt";
            writer.AddFile(name, LumoPack::Bytes(text.begin(), text.end()));
            names.push_back(name);
        }
        LumoPack::Bytes bytesOut;
        writer.Write(bytesOut);
        FILE* file = std::fopen(pack.c_str(), "wb");
        if (file)
        {
            std::fwrite(bytesOut.data(), 1, bytesOut.size(), file);
            std::fclose(file);
        }
    }
    ~LoadingFixture() { std::filesystem::remove_all(std::filesystem::path(home).parent_path()); }
};

LoadingFixture& Fixture()
{
    static LoadingFixture fixture;
    return fixture;
}

bool StartClient()
{
    Orrery::Platform::HostGLContext::Install();
    if (!GLESWindow::IsAvailable() || !LumoClient_CreateEngine(Fixture().home.c_str()))
        return false;
    Log::SetEnabled(0);
    LumoClient_SetViewRect(nullptr, 0, 0, 64, 64);
    LumoClient_SetStandaloneMode(1);
    return true;
}

void StopClient()
{
    LumoClient_DestroyEngine();
    Kernel::GetInstance()->Shutdown();
    Log::SetEnabled(0);
}

// Frames until the game's first one: the first begins loading.
bool LoadUntilFirstFrame()
{
    LumoClient_OpenPacks(nullptr, Fixture().pack.c_str(), nullptr);
    for (int frame = 0; frame < 4; ++frame)
    {
        if (LumoClient_StepFrame() == 1)
            return true;
    }
    return false;
}

// The pack opened with the engine's reader and every file read: false when
// it does not open.
// Floor: the client's load also makes the game from those files (its scene, models and AI scripts) and steps frames up to the game's first, which a pack read does not.
bool PackReaderOpenAndRead(LoadingFixture& fixture)
{
    PakFile* pack = Memory::New<PakFile>(kMemCategoryNone);
    String gameName("Games/");
    bool opened = pack && pack->Open(String(fixture.pack.c_str()), &gameName, String("gam"), 0, nullptr);
    if (opened)
        pack->SetMounted(true);
    Buffer output;
    uint32_t size = 0;
    for (size_t i = 0; opened && i < fixture.names.size(); ++i)
        opened = pack->OpenFile(String(fixture.names[i].c_str()), &output, size);
    Memory::Delete(pack);
    return opened;
}

void BM_PackReaderOpenAndRead(benchmark::State& state)
{
    LoadingFixture& fixture = Fixture();
    Log::SetEnabled(0);
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const bool opened = PackReaderOpenAndRead(fixture);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!opened)
            state.SkipWithError("the pack does not open");
    }
    state.counters["us"] = seconds / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_PackReaderOpenAndRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each load is followed by one pack read, timed alternately for the ratio.
void BM_ClientOpenPacksToFirstFrame(benchmark::State& state)
{
    Log::SetEnabled(0);
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove_all(Fixture().home);
        if (!StartClient())
        {
            state.SkipWithError("no GL device on this machine");
            break;
        }
        state.ResumeTiming();
        bool loaded = false;
        timing.Time(0, [&] { loaded = LoadUntilFirstFrame(); });
        state.PauseTiming();
        StopClient();
        timing.Time(1, [&] { PackReaderOpenAndRead(Fixture()); });
        state.ResumeTiming();
        if (!loaded)
        {
            state.SkipWithError("the fixture game does not load");
            break;
        }
    }
    state.counters["us"] = timing.Median(0) * 1e6;
    state.counters["ratio_to_pack_reader"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_ClientOpenPacksToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

const int kClientFrameRounds = 7;
const int kClientFramesPerRound = 50;

// kernel true: the bare Kernel frame of the client's running game. The
// client's step is also timed against the Kernel frame in alternate rounds.
void RunFrames(benchmark::State& state, bool kernel)
{
    std::filesystem::remove_all(Fixture().home);
    if (!StartClient() || !LoadUntilFirstFrame())
    {
        state.SkipWithError("the fixture game does not load");
        StopClient();
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        if (kernel)
            benchmark::DoNotOptimize(Kernel::GetInstance()->RunOneFrame());
        else
            benchmark::DoNotOptimize(LumoClient_StepFrame());
    }
    const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                            static_cast<double>(state.iterations());
    state.counters["us_per_frame"] = perFrame * 1e6;
    if (!kernel)
    {
        AlternateRounds timing(2);
        for (int round = 0; round < kClientFrameRounds; ++round)
        {
            timing.Time(0, [] {
                for (int f = 0; f < kClientFramesPerRound; ++f)
                    benchmark::DoNotOptimize(LumoClient_StepFrame());
            });
            timing.Time(1, [] {
                for (int f = 0; f < kClientFramesPerRound; ++f)
                    benchmark::DoNotOptimize(Kernel::GetInstance()->RunOneFrame());
            });
        }
        state.counters["ratio_to_kernel_frame"] = timing.Ratio(0, 1);
    }
    StopClient();
}

void BM_KernelFrameOfTheClientGame(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_KernelFrameOfTheClientGame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClientStepFrame(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_ClientStepFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
