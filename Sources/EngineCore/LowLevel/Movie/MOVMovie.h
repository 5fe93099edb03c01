// Movie resources (type 16, "ogg" files in "Movies/"): Ogg Theora videos,
// optionally with a Vorbis soundtrack, played into a texture. The only
// streamed type: its file is opened as a stream. The file has no resource
// header. Movie layer; created by the ResourceFactory, destroyed by its last
// Release. Decoding comes with the movie player: for now Load only checks
// that the file is there and not empty.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class MOVMovie : public Resource
{
public:
    MOVMovie();
    void Release() override;
    // False when the file is missing or empty.
    bool Load() override;
    bool Reload() override;
    // Movies are never saved: false, without a message.
    bool Save(const String& path) override;

    // Playback needs the Theora decoder, which does not exist yet: Play
    // starts nothing and answers false, Stop has nothing to stop and the
    // progress stays 0.
    bool Play() { return false; }
    void Pause() { m_paused = true; }
    void Stop() {}
    float GetPlaybackProgress() const { return 0.0f; }
    // The texture a frame was decoded into, brought up to date for this use;
    // null until movies are decoded.
    GFXTexture* UpdateTexture() { return nullptr; }
    // The decoded frame's size in pixels; 0 until a movie is opened.
    uint16_t GetVideoWidth() const { return m_videoWidth; }
    uint16_t GetVideoHeight() const { return m_videoHeight; }

    // The soundtrack's decoded sound that the sound device's movie stream
    // takes: the player thread fills it and sets ready, the main thread's
    // refill empties it, both under the mutex.
    struct AudioOutput
    {
        Mutex mutex;
        // 16-bit interleaved PCM.
        Buffer samples;
        uint32_t rate = 0;
        uint8_t channels = 0;
        bool ready = false;
    };
    AudioOutput& GetAudioOutput() { return m_audio; }
    // Without a soundtrack the movie opens no sound stream.
    bool HasSoundtrack() const { return m_hasSoundtrack; }
    void SetHasSoundtrack(bool present) { m_hasSoundtrack = present; }
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }

private:
    AudioOutput m_audio;
    bool m_hasSoundtrack = false;
    bool m_paused = false;
    uint16_t m_videoWidth = 0;
    uint16_t m_videoHeight = 0;
};

} // namespace EngineCore
} // namespace Orrery
