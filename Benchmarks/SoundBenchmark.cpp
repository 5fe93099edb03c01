// PlayMusic decodes up to 16 buffers of 16384 bytes at once: its cost against
// a 16.7 ms frame, and one frame's refill, with a 5-second stereo music made
// by sox and oggenc. Then the music's continuity when frames come slowly: one
// refill of 16384 bytes per frame feeds 44.1 kHz stereo (176400 bytes a
// second) only above about 10.8 frames a second, so at 8 the queue runs dry.
// Both run on OpenAL Soft's wave driver (a driver is chosen once a process),
// which plays in real time into a file that the gap count reads.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDecodeOGG.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>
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

std::string WaveFile() { return "/tmp/lumo-bench-wave-" + std::to_string(getpid()) + ".wav"; }

// Before the first OpenAL call of the process.
void SelectWaveDriver()
{
    const std::string conf = WaveFile() + ".conf";
    std::ofstream(conf) << "[general]\nchannels = stereo\nfrequency = 44100\nsample-type = int16\n[wave]\nfile = "
                        << WaveFile() << "\n";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
}

// The 16-bit stereo frames of the wave driver's file; empty when unreadable.
std::vector<int16_t> ReadWaveFrames(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (bytes.compare(at, 4, "data") == 0)
        {
            const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<int16_t> samples(count);
            std::memcpy(samples.data(), &bytes[at + 8], count * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return std::vector<int16_t>();
}

// Silent runs of at least minFrames inside the music (the silence before it
// starts and after it stops is not counted); adds their frames to silent.
uint32_t CountGaps(const std::vector<int16_t>& samples, size_t minFrames, size_t& silent)
{
    const size_t frames = samples.size() / 2;
    // The driver dithers its 16-bit output: silence is within a few steps of 0.
    auto quiet = [&samples](size_t f) { return std::abs(samples[2 * f]) <= 4 && std::abs(samples[2 * f + 1]) <= 4; };
    size_t first = 0, last = frames;
    while (first < frames && quiet(first))
        ++first;
    while (last > first && quiet(last - 1))
        --last;
    uint32_t gaps = 0;
    silent = 0;
    for (size_t f = first; f < last;)
    {
        size_t run = 0;
        while (f + run < last && quiet(f + run))
            ++run;
        if (run >= minFrames)
        {
            ++gaps;
            silent += run;
        }
        f += run ? run : 1;
    }
    return gaps;
}

// Initialises the device and opens the image as a music; null (the
// benchmark skipped) when there is no image or no OpenAL.
SNDMusic* OpenMusic(SNDDevice& device, const std::string& image, uint32_t& id, benchmark::State& state)
{
    if (image.empty() || !device.Init() ||
        !device.StreamOpen(id, "music", image.data(), static_cast<uint32_t>(image.size())))
    {
        state.SkipWithError("no music (sox, oggenc) or no OpenAL");
        return nullptr;
    }
    SNDMusic* music = Memory::New<SNDMusic>(kMemCategorySounds);
    music->SetStreamID(id);
    return music;
}

void BM_PlayMusicThenFrames(benchmark::State& state)
{
    SelectWaveDriver();
    const std::string image = MakeMusic();
    SNDDevice device;
    uint32_t id = 0;
    SNDMusic* music = OpenMusic(device, image, id, state);
    if (!music)
        return;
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
    std::remove(WaveFile().c_str());
}

// Eight seconds of music with frames at the given rate: the silent gaps of
// 10 ms or more, and their total length.
void BM_MusicGapsAtFrameRate(benchmark::State& state)
{
    SelectWaveDriver();
    const std::string image = MakeMusic();
    const int fps = static_cast<int>(state.range(0));
    const auto period = std::chrono::microseconds(1000000 / fps);
    const auto length = std::chrono::seconds(8);
    for (auto _ : state)
    {
        SNDDevice device;
        uint32_t id = 0;
        SNDMusic* music = OpenMusic(device, image, id, state);
        if (!music)
            return;
        device.SetMasterVolume(1.0f);
        const int32_t handle = device.PlayMusic(music, 1.0f, true, 0.5f, 0.0f);
        const auto start = std::chrono::steady_clock::now();
        for (auto next = start; next - start < length; next += period)
        {
            std::this_thread::sleep_until(next);
            device.Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
        }
        device.StopChannel(handle);
        device.StreamClose(id);
        music->Release();
        // Closing the driver completes the file.
        device.Shutdown();
        size_t silent = 0;
        const uint32_t gaps = CountGaps(ReadWaveFrames(WaveFile()), 441, silent);
        state.counters["gaps"] = gaps;
        state.counters["silent_ms"] = static_cast<double>(silent) * 1000.0 / 44100.0;
    }
    std::remove(WaveFile().c_str());
    std::remove((WaveFile() + ".conf").c_str());
}

// The Ogg image of `seconds` of stereo white noise at the highest quality,
// which compresses badly: about 1 MiB for 16 seconds.
std::string MakeNoiseOgg(int seconds, const std::string& base)
{
    const std::string command = "sox -r 44100 -c 2 -n -b 16 -e signed " + base + ".wav synth " +
                                std::to_string(seconds) + " whitenoise 2>/dev/null && oggenc -Q -q 10 -o " + base +
                                ".ogg " + base + ".wav";
    if (std::system(command.c_str()) != 0)
        return std::string();
    std::ifstream file(base + ".ogg", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The whole-file decode of about 1 MiB of Ogg against the command-line
// decoder on the same file (its time as the counter oggdec_ms, process start
// included); the decoding library is the limit of both.
void BM_DecodeOGGBuffer(benchmark::State& state)
{
    const std::string base = "/tmp/lumo-bench-noise-" + std::to_string(getpid());
    const std::string image = MakeNoiseOgg(16, base);
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    if (image.empty() || !SNDGetOGGBufferInfo(image.data(), static_cast<uint32_t>(image.size()), channels, rate,
                                              duration, pcmSize))
    {
        state.SkipWithError("no Ogg image (sox, oggenc)");
        return;
    }
    std::vector<uint8_t> pcm(static_cast<size_t>(pcmSize) + SNDSound::kDecodeSlackBytes);
    for (auto _ : state)
    {
        uint32_t decoded = 0;
        bool tooSmall = false;
        SNDDecodeOGGBuffer(image.data(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(pcm.size()),
                           pcm.data(), decoded, tooSmall);
        benchmark::DoNotOptimize(decoded);
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(("oggdec -Q -R -o " + base + ".raw " + base + ".ogg").c_str());
    const auto took = std::chrono::steady_clock::now() - start;
    state.counters["oggdec_ms"] = status == 0 ? std::chrono::duration<double, std::milli>(took).count() : -1.0;
    state.counters["ogg_bytes"] = static_cast<double>(image.size());
    for (const char* extension : {".wav", ".ogg", ".raw"})
        std::remove((base + extension).c_str());
}

// One frame of 500 objects with 4 sounds each, spatialized with the Doppler
// effect, every object moving: each controller's position update and its
// RunOneFrame, then the device's frame step, against the 16.7 ms frame. The
// back-end plays 256 channels at most: the other handles are refused by the
// device without an OpenAL call, as in a game that many sounds.
void BM_SoundControllersFrame(benchmark::State& state)
{
    SelectWaveDriver();
    Log::SetEnabled(0);
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(1);
    SNDDevice* device = kernel->GetSNDDevice();
    if (!device || !device->Init())
    {
        state.SkipWithError("no OpenAL");
        return;
    }
    const uint32_t rate = 22050;
    std::vector<int16_t> tone(rate);
    for (uint32_t i = 0; i < rate; ++i)
        tone[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    SoundBank* bank = static_cast<SoundBank*>(
        kernel->GetResourceFactory()->CreateResource(kResourceTypeSoundBank, String("bench-bank"), false));
    std::vector<SNDSound*> sounds;
    for (uint32_t n = 0; n < 4; ++n)
    {
        uint32_t id = 0;
        device->SampleLoad(id, "tone", tone.data(), rate * 2, true, 1, rate);
        SNDSound* sound = Memory::New<SNDSound>(kMemCategorySounds);
        sound->SetSampleID(id);
        bank->SetSound(n, sound);
        sounds.push_back(sound);
    }
    const uint32_t objectCount = static_cast<uint32_t>(state.range(0));
    std::vector<Object*> objects;
    for (uint32_t i = 0; i < objectCount; ++i)
    {
        Object* object = kernel->GetObjectFactory()->CreateObject(0, 1000 + i);
        object->CreateSoundController();
        SoundController* controller = object->GetSoundController();
        controller->SetSoundBank(bank);
        controller->EnableSpatialization(true);
        controller->EnableDopplerEffect(true);
        for (uint32_t n = 0; n < 4; ++n)
            controller->Play(n, 0.1f, true, 0.5f);
        objects.push_back(object);
    }
    float t = 0.0f;
    for (auto _ : state)
    {
        t += 1.0f / 60.0f;
        for (uint32_t i = 0; i < objectCount; ++i)
        {
            objects[i]->GetTransform().SetTranslation(Vector3(std::sin(t + i), 0.0f, std::cos(t + i)) * 10.0f,
                                                      kSpaceGlobal);
            objects[i]->GetSoundController()->OnObjectUpdate();
            objects[i]->GetSoundController()->RunOneFrame(1.0f / 60.0f);
        }
        device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    }
    for (Object* object : objects)
        object->Release();
    bank->Release();
    for (SNDSound* sound : sounds)
    {
        device->SampleFree(sound->GetSampleID());
        sound->Release();
    }
    device->Shutdown();
    std::remove(WaveFile().c_str());
}

} // namespace

BENCHMARK(BM_DecodeOGGBuffer)->Unit(benchmark::kMillisecond);
// One run of a fixed frame count: the device is not initialised twice in a
// process.
BENCHMARK(BM_SoundControllersFrame)->Arg(500)->Iterations(600)->Unit(benchmark::kMicrosecond);

// Frames 0: PlayMusic alone (16 buffers decoded).
BENCHMARK(BM_PlayMusicThenFrames)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicGapsAtFrameRate)->Arg(60)->Arg(15)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);
