// PlayMusic decodes up to 16 buffers of 16384 bytes at once: its cost against
// a 16.7 ms frame, and one frame's refill, on OpenAL Soft's null driver with
// a 5-second stereo music made by sox and oggenc.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace Orrery::EngineCore;

namespace {

std::string MakeMusic()
{
    const std::string base = "/tmp/lumo-bench-music-" + std::to_string(getpid());
    const std::string command = "sox -r 44100 -c 2 -n -b 16 -e signed " + base + ".wav synth 5 sine 440 2>/dev/null && " +
                                "oggenc -Q -o " + base + ".ogg " + base + ".wav";
    if (std::system(command.c_str()) != 0)
        return std::string();
    std::ifstream file(base + ".ogg", std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove((base + ".wav").c_str());
    std::remove((base + ".ogg").c_str());
    return image;
}

void BM_PlayMusicThenFrames(benchmark::State& state)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string image = MakeMusic();
    SNDDevice device;
    uint32_t id = 0;
    if (image.empty() || !device.Init() ||
        !device.StreamOpen(id, "music", image.data(), static_cast<uint32_t>(image.size())))
    {
        state.SkipWithError("no music (sox, oggenc) or no OpenAL");
        return;
    }
    SNDMusic* music = Memory::New<SNDMusic>(kMemCategorySounds);
    music->SetStreamID(id);
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        const int32_t handle = device.PlayMusic(music, 1.0f, true, 0.5f, 0.0f);
        for (int i = 0; i < frames; ++i)
            device.Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
        device.StopChannel(handle);
    }
    device.StreamClose(id);
    music->Release();
    device.Shutdown();
}

} // namespace

// Frames 0: PlayMusic alone (16 buffers decoded).
BENCHMARK(BM_PlayMusicThenFrames)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond);
