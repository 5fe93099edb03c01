// The music of a scene: its music table (read from the scene file), the
// current and next music and the linear cross-fade between them, the overall
// volume ramp and the scene's reverb settings. Scene layer; owned by its
// Scene, created first among its managers and deleted by its destructor. The
// musics play as streams on the sound device's music channels. Main thread.
#pragma once

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Scene;
class SNDDevice;
class SNDMusic;

class SceneMusicManager
{
public:
    enum : uint8_t { kPayloadVersion = 1 };

    SceneMusicManager() = default;
    // Clear, as a reset does.
    ~SceneMusicManager();
    SceneMusicManager(const SceneMusicManager&) = delete;
    SceneMusicManager& operator=(const SceneMusicManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Cross-fades to the music at that index; an empty index fades to silence.
    // startPosition is a fraction of the music's length.
    void Play(int32_t index, float fadeTime, float startPosition = 0.0f);
    // Cross-fades to that music (null: silence). Playing the incoming music
    // again changes nothing.
    void PlayMusic(SNDMusic* music, float fadeTime, float startPosition = 0.0f);
    // Pauses or resumes the incoming music's channel, else the current one's.
    void Pause(bool pause);
    // The overall volume moves to volume over rampTime seconds.
    void SetVolume(float volume, float rampTime);
    float GetVolume() const { return m_volume; }
    // 0..1 through the incoming (else the current) music.
    float GetPlaybackProgress() const;
    void SetReverbLevel(float level) { m_reverbLevel = level; }
    float GetReverbLevel() const { return m_reverbLevel; }
    // False, keeping the old one, when the sound device refuses the preset.
    bool SetReverbPreset(int32_t preset);
    int32_t GetReverbPreset() const { return m_reverbPreset; }
    // No analyser on this platform.
    void EnableSpectrumAnalyzer(bool) {}
    float GetSpectrumLevel(float) const { return 0.0f; }

    // Advances the ramp and the fade by dt seconds; runs also while the scene
    // is paused.
    void Update(float dt);

    // Holds a reference to the music and releases the one it replaces.
    void SetMusicAt(uint32_t index, SNDMusic* music);
    // Null when the index holds none.
    SNDMusic* GetMusicAt(int32_t index) const;
    uint32_t GetMusicCount() const { return m_musics.GetCount(); }
    SNDMusic* GetCurrentMusic() const { return m_currentMusic; }
    SNDMusic* GetNextMusic() const { return m_nextMusic; }
    int32_t GetCurrentChannel() const { return m_currentChannel; }
    int32_t GetNextChannel() const { return m_nextChannel; }

    // Stops both channels and forgets the current and next music, back to
    // silence at volume 0 (reinitialisation); the table and reverb stay.
    void StopAll();
    // Releases the current and next music and every music of the table.
    void ReleaseMusics();
    // StopAll, then ReleaseMusics (unloading).
    void Clear()
    {
        StopAll();
        ReleaseMusics();
    }

    // The scene file's music payload. Load reads within the section the
    // caller opened; a count past the bytes left is cut to what they can hold.
    bool Load(File& file);
    bool Save(File& file) const;
    bool CollectReferencedResources(uint32_t resourceType, ResourceRefList& list, bool onlyFlagged) const;

private:
    static SNDDevice* Device();
    void StopChannel(int32_t& channel);
    void SetChannelVolume(int32_t channel, float volume) const;

    Scene* m_scene = nullptr;
    IntegerHashTable<SNDMusic*, kMemCategorySounds> m_musics;
    SNDMusic* m_currentMusic = nullptr;
    int32_t m_currentChannel = -1;
    // After a fade completes the same music as the current one, with a
    // reference of its own.
    SNDMusic* m_nextMusic = nullptr;
    int32_t m_nextChannel = -1;
    float m_fadeTime = 0.5f;
    float m_fadeElapsed = 0.0f;
    float m_volume = 0.0f;
    float m_targetVolume = 1.0f;
    float m_volumeRampTime = 0.5f;
    float m_reverbLevel = 0.0f;
    int32_t m_reverbPreset = 0;
};

} // namespace EngineCore
} // namespace Orrery
