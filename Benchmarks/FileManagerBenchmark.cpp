// Preloading 500 loose files of 4 KiB through the file manager, as the scene
// preloader does (queue what fits, one Update per frame, take what loaded),
// at 60 frames per second and with frames back to back, against a plain
// fopen/fread loop over the same files. The manager takes up one read per
// Update, so at 60 frames per second it loads at most 60 files a second.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const int kFileCount = 500;
const size_t kFileSize = 4096;

struct Fixture
{
    std::string folder; // ends in "/"
    std::vector<std::string> names;

    ~Fixture()
    {
        for (const std::string& name : names)
            remove((folder + name).c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }
};

const Fixture& MakeFixture()
{
    static Fixture f;
    if (!f.folder.empty())
        return f;
    char pattern[] = "/tmp/lumo-bench-files-XXXXXX";
    if (!mkdtemp(pattern))
        return f;
    f.folder = std::string(pattern) + "/";
    std::vector<char> content(kFileSize);
    for (int i = 0; i < kFileCount; ++i)
    {
        for (size_t b = 0; b < kFileSize; ++b)
            content[b] = static_cast<char>('a' + (b * 7 + i) % 26);
        char name[32];
        snprintf(name, sizeof(name), "file%03d.bin", i);
        f.names.push_back(name);
        FILE* file = fopen((f.folder + name).c_str(), "wb");
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
    }
    return f;
}

// Runs the preloader until every file was taken; returns the frames used.
// frameSeconds 0 runs the frames back to back.
int PreloadAll(FileManager& manager, const std::vector<String>& names, double frameSeconds, benchmark::State& state)
{
    size_t next = 0;
    size_t taken = 0;
    std::vector<bool> done(names.size(), false);
    Buffer out;
    int frames = 0;
    auto frameStart = std::chrono::steady_clock::now();
    while (taken < names.size())
    {
        while (next < names.size() && manager.PreloadFile(names[next]))
            ++next;
        manager.Update();
        ++frames;
        for (size_t i = 0; i < next; ++i)
        {
            if (done[i] || !manager.IsFileLoaded(names[i]))
                continue;
            if (!manager.CopyLoadedFileData(names[i], out, 0, 0) || out.GetSize() != kFileSize)
                state.SkipWithError("read failed");
            done[i] = true;
            ++taken;
        }
        if (frameSeconds > 0)
        {
            frameStart += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(frameSeconds));
            std::this_thread::sleep_until(frameStart);
        }
    }
    return frames;
}

// Floor: the manager hands its worker one read per Update and the worker polls its queues once a millisecond, so frames back to back wait on that pace; the loop reads every file at once.
// Every file read whole with fopen and fread.
void FopenFreadAll(const Fixture& f, std::vector<char>& data, benchmark::State& state)
{
    for (const std::string& name : f.names)
    {
        FILE* file = fopen((f.folder + name).c_str(), "rb");
        if (!file || fread(data.data(), 1, data.size(), file) != kFileSize)
            state.SkipWithError("read failed");
        if (file)
            fclose(file);
        benchmark::DoNotOptimize(data.data());
    }
}

// Frames back to back also report their ratio to the fopen/fread loop from
// alternate rounds.
void PreloadBenchmark(benchmark::State& state, double frameSeconds)
{
    const Fixture& f = MakeFixture();
    String home(f.folder.c_str());
    std::vector<String> names;
    for (const std::string& name : f.names)
        names.emplace_back(name.c_str());
    int frames = 0;
    for (auto _ : state)
    {
        FileManager manager;
        manager.SetSearchFolders(home, String(), false);
        frames = PreloadAll(manager, names, frameSeconds, state);
    }
    state.counters["files"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFileCount,
                                                 benchmark::Counter::kIsRate);
    state.counters["frames"] = frames;
    if (frameSeconds > 0)
        return;
    std::vector<char> data(kFileSize);
    state.counters["ratio_to_fopen_fread"] = AlternateRoundsRatio(
        5,
        [&] {
            FileManager manager;
            manager.SetSearchFolders(home, String(), false);
            PreloadAll(manager, names, 0.0, state);
        },
        [&] { FopenFreadAll(f, data, state); });
}

void BM_FileManagerPreloadAt60FramesPerSecond(benchmark::State& state) { PreloadBenchmark(state, 1.0 / 60.0); }
BENCHMARK(BM_FileManagerPreloadAt60FramesPerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FileManagerPreloadFramesBackToBack(benchmark::State& state) { PreloadBenchmark(state, 0.0); }
BENCHMARK(BM_FileManagerPreloadFramesBackToBack)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FopenFreadLoop(benchmark::State& state)
{
    const Fixture& f = MakeFixture();
    std::vector<char> data(kFileSize);
    for (auto _ : state)
        FopenFreadAll(f, data, state);
    state.counters["files"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFileCount,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FopenFreadLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
