// The download cache on the engine's file-open path. The open hook runs on
// every engine file open, so: ns per hook call in a root of 10,000 entries
// for a path four folders deep ("Data/Levels/ZoneNN/RoomNN/fileNNNNN.xml"),
// found at once (key = path), found after dropping the four folders
// (key = file name) and not found at all (the common open of a file the cache
// does not hold, its name as long as the held ones), against the same walk
// of lookups in a std::unordered_map of the same keys. And CacheFileName
// against zlib's crc32() of the same two key halves. Each reports
// ratio_to_unordered_map or ratio_to_zlib_crc32.
#include "BenchmarkRatio.h"
#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>
#include <zlib.h>

using Orrery::ClientCore::CacheFileEntry;
using Orrery::ClientCore::CacheManager;
namespace Engine = Orrery::EngineCore;

namespace {

const int kCacheEntryCount = 10000;
const int kCacheProbeCount = 1024;
// The ratios: rounds of passes over the probes, engine and reference in turn.
const int kCacheRatioRounds = 7;
const int kCacheRatioPasses = 20;

enum CacheProbe
{
    kCacheProbeWholePath = 0,
    kCacheProbeFileName = 1,
    kCacheProbeMiss = 2
};

std::string CacheBenchPath(int i, const char* file)
{
    char text[96];
    snprintf(text, sizeof(text), "Data/Levels/Zone%02d/Room%02d/%s%05d.xml", i % 37, i % 23, file, i);
    return text;
}

std::string CacheBenchFileName(int i)
{
    char text[32];
    snprintf(text, sizeof(text), "file%05d.xml", i);
    return text;
}

// Even entries are keyed by their whole path, odd ones by their file name,
// so every probe kind meets a table of 10,000 keys.
std::string CacheBenchKey(int i) { return i % 2 == 0 ? CacheBenchPath(i, "file") : CacheBenchFileName(i); }

std::string CacheBenchProbe(CacheProbe probe, int n)
{
    int i = (n * 7919) % kCacheEntryCount;
    if (probe == kCacheProbeWholePath)
        return CacheBenchPath(i & ~1, "file");
    if (probe == kCacheProbeFileName)
        return CacheBenchPath(i | 1, "file");
    // As long as the held keys at every step, so that no step is settled by
    // length alone.
    return CacheBenchPath(i, "mesh");
}

// A cache manager on a scratch home whose root holds the 10,000 entries; the
// Kernel's previous home is restored once the root is filled.
struct CacheBenchFixture
{
    std::string home;
    CacheManager* cache = nullptr;

    CacheBenchFixture()
    {
        Engine::Log::SetEnabled(0);
        Engine::Kernel* kernel = Engine::Kernel::GetInstance();
        kernel->Init(1);
        char pattern[] = "/tmp/lumo-bench-cache-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        home = std::string(pattern) + "/";
        Engine::String previous(kernel->GetHomeDirectory());
        kernel->SetHomeDirectory(Engine::String(home.c_str()));
        cache = Engine::Memory::New<CacheManager>(Engine::kMemCategoryCache);
        cache->Setup(nullptr, kernel);
        cache->SelectRoot(Engine::String());
        for (int i = 0; i < kCacheEntryCount; ++i)
            cache->AddEntry(Engine::String(CacheBenchKey(i).c_str()));
        kernel->SetHomeDirectory(previous);
    }
    ~CacheBenchFixture()
    {
        Engine::Memory::DeleteAndClear(cache);
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
};

// The hook's walk: the whole path, then with its leading folders dropped one
// at a time.
CacheFileEntry* CacheBenchMapWalk(const std::unordered_map<std::string, CacheFileEntry*>& map,
                                  const std::string& path)
{
    const std::string* key = &path;
    std::string rest;
    for (;;)
    {
        auto found = map.find(*key);
        if (found != map.end())
            return found->second;
        size_t slash = key->find('/');
        if (slash == std::string::npos)
            return nullptr;
        rest = key->substr(slash + 1);
        key = &rest;
    }
}

void CacheOpenHookLookup(benchmark::State& state)
{
    const CacheProbe probe = static_cast<CacheProbe>(state.range(0));
    CacheBenchFixture fixture;
    if (!fixture.cache || fixture.cache->GetEntryCount() != kCacheEntryCount)
    {
        state.SkipWithError("cache root not filled");
        return;
    }
    std::vector<Engine::String> paths;
    std::vector<std::string> stdPaths;
    for (int n = 0; n < kCacheProbeCount; ++n)
    {
        stdPaths.push_back(CacheBenchProbe(probe, n));
        paths.emplace_back(stdPaths.back().c_str());
    }
    std::unordered_map<std::string, CacheFileEntry*> map;
    for (int i = 0; i < kCacheEntryCount; ++i)
    {
        std::string key = CacheBenchKey(i);
        map.emplace(key, fixture.cache->FindEntry(Engine::String(key.c_str())));
    }

    Engine::Buffer destination;
    int served = 0;
    auto hookPass = [&] {
        for (Engine::String& path : paths)
        {
            // A nonzero stream offset leaves the path as it is: the hook
            // would otherwise point it at the cache file.
            float progress = CacheFileEntry::kStatusAbsent;
            uint32_t streamOffset = 1;
            uint32_t totalSize = 0;
            served += CacheManager::OpenFileHook(path, destination, progress, streamOffset, totalSize, fixture.cache);
        }
    };
    int found = 0;
    auto mapPass = [&] {
        for (const std::string& path : stdPaths)
        {
            CacheFileEntry* entry = CacheBenchMapWalk(map, path);
            benchmark::DoNotOptimize(entry);
            found += entry ? 1 : 0;
        }
    };
    for (auto _ : state)
        hookPass();
    const double lookups = static_cast<double>(state.iterations()) * kCacheProbeCount;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        mapPass();
    AlternateRounds timing(2);
    for (int round = 0; round < kCacheRatioRounds; ++round)
    {
        timing.Time(0, [&] {
            for (int pass = 0; pass < kCacheRatioPasses; ++pass)
                hookPass();
        });
        timing.Time(1, [&] {
            for (int pass = 0; pass < kCacheRatioPasses; ++pass)
                mapPass();
        });
    }
    const double roundLookups = static_cast<double>(kCacheRatioPasses) * kCacheProbeCount;

    if (served != found)
        state.SkipWithError("the hook and the map disagree");
    state.SetItemsProcessed(static_cast<int64_t>(lookups));
    state.counters["hook_ns"] = timing.Median(0) / roundLookups * 1e9;
    state.counters["unordered_map_ns"] = timing.Median(1) / roundLookups * 1e9;
    // Floor: the hook takes the manager's lock (it runs on any thread), copies the path into an engine String and bisects the root's 10,000 sorted keys for each key tried (about two thirds of a whole-path hit, profiled), where the map hashes once; each shorter key is a new engine String.
    state.counters["ratio_to_unordered_map"] = timing.Ratio(0, 1);
}

std::vector<std::string> CacheBenchURLs()
{
    std::vector<std::string> urls;
    for (int n = 0; n < kCacheProbeCount; ++n)
        urls.push_back("http://cdn.example.net/games/demo/" + CacheBenchProbe(kCacheProbeWholePath, n).substr(5));
    return urls;
}

void CacheFileNameOfKey(benchmark::State& state)
{
    std::vector<std::string> urls = CacheBenchURLs();
    std::vector<Engine::String> keys;
    for (const std::string& url : urls)
        keys.emplace_back(url.c_str());

    auto namePass = [&] {
        for (const Engine::String& key : keys)
        {
            Engine::String name = CacheManager::CacheFileName(key);
            benchmark::DoNotOptimize(name.GetBuffer());
        }
    };
    // Floor: the name is formatted into a new engine String (a string manager allocation and copy), which the bare checksums skip.
    auto crcPass = [&] {
        for (const std::string& url : urls)
        {
            const uInt half = static_cast<uInt>(url.size() / 2);
            const Bytef* bytes = reinterpret_cast<const Bytef*>(url.data());
            uLong first = crc32(0L, bytes, half);
            uLong second = crc32(0L, bytes + half, static_cast<uInt>(url.size()) - half);
            benchmark::DoNotOptimize(first);
            benchmark::DoNotOptimize(second);
        }
    };
    for (auto _ : state)
        namePass();
    const double names = static_cast<double>(state.iterations()) * kCacheProbeCount;
    AlternateRounds timing(2);
    for (int round = 0; round < kCacheRatioRounds; ++round)
    {
        timing.Time(0, [&] {
            for (int pass = 0; pass < kCacheRatioPasses; ++pass)
                namePass();
        });
        timing.Time(1, [&] {
            for (int pass = 0; pass < kCacheRatioPasses; ++pass)
                crcPass();
        });
    }
    const double roundNames = static_cast<double>(kCacheRatioPasses) * kCacheProbeCount;

    state.SetItemsProcessed(static_cast<int64_t>(names));
    state.counters["name_ns"] = timing.Median(0) / roundNames * 1e9;
    state.counters["zlib_crc32_ns"] = timing.Median(1) / roundNames * 1e9;
    state.counters["ratio_to_zlib_crc32"] = timing.Ratio(0, 1);
}

} // namespace

BENCHMARK(CacheOpenHookLookup)
    ->ArgName("probe")
    ->Arg(kCacheProbeWholePath)
    ->Arg(kCacheProbeFileName)
    ->Arg(kCacheProbeMiss)
    ->MinTime(0.3);
BENCHMARK(CacheFileNameOfKey)->MinTime(0.3);
