// Movie resources (type 16, "ogg" files in "Movies/"): Ogg Theora videos,
// optionally with a Vorbis soundtrack, played into a texture. The only
// streamed type: its file is opened as a stream. The file has no resource
// header. Movie layer; created by the ResourceFactory, destroyed by its last
// Release. Decoding comes with the movie player: for now Load only checks
// that the file is there and not empty, and playback requests and colour
// keying are only kept.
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

    // The movie's own playback flags, apart from the resource flags.
    enum PlayFlag : uint32_t
    {
        kFlagPaused = 0x1,
        kFlagRewindRequested = 0x2,
        kFlagColorKey = 0x20
    };
    uint32_t GetPlayFlags() const { return m_playFlags; }

    // Requests kept for the player: Play clears the paused flag, Pause sets
    // it, Stop pauses and asks the next frame update to rewind. Nothing
    // decodes yet, so Play still answers false: no frame will come.
    bool Play()
    {
        m_playFlags &= ~kFlagPaused;
        return false;
    }
    void Pause() { m_playFlags |= kFlagPaused; }
    void Stop() { m_playFlags |= kFlagPaused | kFlagRewindRequested; }
    // Without a decoder back-end every progress query answers 0.
    float GetBufferingProgress() const { return 0.0f; }
    float GetPlaybackProgress() const { return 0.0f; }
    // Seconds.
    float GetPlaybackCursor() const { return 0.0f; }
    // Colour keying: red, green, blue and the tolerance in the low byte.
    void SetTransparentColor(uint32_t colorAndTolerance)
    {
        m_transparentColor = colorAndTolerance;
        m_playFlags |= kFlagColorKey;
    }
    // No frame buffer exists yet whose alpha would be reset.
    void DisableTransparentColor() { m_playFlags &= ~kFlagColorKey; }
    uint32_t GetTransparentColor() const { return m_transparentColor; }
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
    bool IsPaused() const { return (m_playFlags & kFlagPaused) != 0; }
    void SetPaused(bool paused) { m_playFlags = paused ? (m_playFlags | kFlagPaused) : (m_playFlags & ~kFlagPaused); }

private:
    AudioOutput m_audio;
    bool m_hasSoundtrack = false;
    // Not paused: nothing starts a movie at its first use until the player
    // exists, and the sound device's movie stream plays what it is given.
    uint32_t m_playFlags = 0;
    uint32_t m_transparentColor = 0;
    uint16_t m_videoWidth = 0;
    uint16_t m_videoHeight = 0;
};

} // namespace EngineCore
} // namespace Orrery
