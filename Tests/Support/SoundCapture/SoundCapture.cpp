// Plays a 440 Hz tone of 0.3 s through the sound device on OpenAL Soft's
// wave driver and ends once the channel has stopped, so that the file holds
// all of it whatever the machine's speed:
//   lumo-test-sound-capture OUT.wav GAIN PITCH
// Exit status 0 when the tone played to its end. Tests only.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::string conf = std::string(argv[1]) + ".conf";
    FILE* file = fopen(conf.c_str(), "w");
    if (!file)
        return 3;
    fprintf(file, "[general]\nchannels = stereo\nfrequency = 44100\nsample-type = int16\n[wave]\nfile = %s\n", argv[1]);
    fclose(file);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);

    SNDDevice device;
    if (!device.Init())
        return 4;
    device.SetMasterVolume(1.0f);
    const uint32_t rate = 44100, frames = rate * 3 / 10;
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
    uint32_t sample = 0;
    if (!device.SampleLoad(sample, "tone", pcm.data(), frames * 2, true, 1, rate))
        return 5;
    SNDSound* sound = Memory::New<SNDSound>(kMemCategorySounds);
    sound->SetSampleID(sample);
    // The pitch can only be set once the tone plays, and the mixer runs
    // meanwhile: a busy machine would mix a first stretch at pitch 1. So the
    // tone starts muted and looping, is heard only once it has its pitch,
    // and from there is played from its start to its end.
    device.SetMuted(true);
    // Listener-relative at the listener: no distance attenuation.
    const int32_t channel =
        device.PlaySound(sound, static_cast<float>(atof(argv[2])), true, 0.5f, 0.0f, 0, nullptr, nullptr, 0.0f, 1.0f);
    if (channel < 0)
        return 6;
    device.SetChannelPitch(channel, static_cast<float>(atof(argv[3])));
    device.SetMuted(false);
    device.SetChannelPlaybackProgress(channel, 0.0f);
    device.SetChannelLooping(channel, false);
    // The wave driver plays in real time: wait on the channel's own state.
    for (uint32_t tries = 0; device.IsChannelPlaying(channel); ++tries)
    {
        if (tries > 10000)
            return 7;
        usleep(1000);
    }
    device.SampleFree(sample);
    sound->Release();
    device.Shutdown();
    return 0;
}
