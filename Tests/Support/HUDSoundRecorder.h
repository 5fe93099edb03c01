// A HUD sound player for tests: it records what the tree plays and the
// volumes it sets, and reports every channel playing at half its length.
// The tree keeps a pointer to it: Attached takes it out again however the
// test ends. Tests only.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <cstdint>
#include <vector>

namespace HUDSoundRecorder {

using namespace Orrery::EngineCore;

struct Player : HUDSoundPlayer
{
    int32_t PlaySound(SNDSound* sound, float volume, bool loop) override
    {
        played.push_back({sound, volume, loop});
        return static_cast<int32_t>(played.size());
    }
    bool IsChannelPlaying(int32_t channel) const override { return channel > 0; }
    bool IsChannelPaused(int32_t) const override { return false; }
    float GetChannelPlaybackProgress(int32_t) const override { return 0.5f; }
    void SetChannelVolume(int32_t, float volume) override { volumes.push_back(volume); }
    bool StopChannel(int32_t) override { return true; }

    struct Play
    {
        SNDSound* sound;
        float volume;
        bool loop;
    };
    std::vector<Play> played;
    std::vector<float> volumes;
};

// The player installed in the tree for this guard's lifetime.
struct Attached
{
    Attached(HUDTree* tree, Player* player) : tree(tree) { tree->SetSoundPlayer(player); }
    ~Attached() { tree->SetSoundPlayer(nullptr); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    HUDTree* tree;
};

} // namespace HUDSoundRecorder
