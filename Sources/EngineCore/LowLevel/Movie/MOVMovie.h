// Movie resources (type 16, "ogg" files in "Movies/"): Ogg Theora videos,
// optionally with a Vorbis soundtrack, played into a texture. Movie layer;
// created by the ResourceFactory (or opened from a path by the movie
// player), destroyed by its last Release. The player thread decodes frames
// and the soundtrack; the main thread uploads a converted frame when the
// texture is used (UpdateTexture) and the sound device's movie stream takes
// the soundtrack samples.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class MOVMovie : public Resource
{
public:
    MOVMovie();
    ~MOVMovie() override;
    void Release() override;
    // Opens the resource file. A file that holds no playable movie leaves a
    // movie that answers 0 to every query and has no texture ("Error while
    // opening movie '%s'"); false only when the file does not open.
    bool Load() override;
    bool Reload() override;
    // Movies are never saved: false, without a message.
    bool Save(const String& path) override;

    // An external movie file: a path ending in ".ogg" (any case), after
    // "file://" or relative to the home folder. False without a message for
    // a path too short to carry an extension.
    bool Open(const String& path);
    // Whether the decoder library loads (it is loaded on the first ask): a
    // movie that fails without it says nothing of the game's files.
    static bool CanDecode();

    enum PlayFlag : uint32_t
    {
        kFlagPaused = 0x1,
        kFlagRewindRequested = 0x2,
        kFlagBuffering = 0x4,       // the file is still arriving
        kFlagDeferredOpen = 0x10,   // the file had no data yet
        kFlagColorKey = 0x20,
        kFlagStartAtFirstUse = 0x40
    };
    enum BackendKind : uint32_t
    {
        kBackendNone = 0,
        kBackendTheora = 1,
        kBackendNull = 2
    };
    uint32_t GetPlayFlags() const { return m_flags.load(); }
    uint32_t GetBackendKind() const { return m_backend; }

    // True when the movie has a decoder to play from.
    bool Play();
    void Pause();
    // Pauses; the next UpdateTexture rewinds to a black first frame.
    void Stop();
    // 0..1 of the file received (Theora only).
    float GetBufferingProgress() const;
    // 0..1 of the file decoded, below 1 until all of it was (Theora only).
    float GetPlaybackProgress() const;
    // Seconds: the time of the last decoded frame.
    float GetPlaybackCursor() const;
    // Red, green, blue and the tolerance in the low byte.
    void SetTransparentColor(uint32_t colorAndTolerance);
    void DisableTransparentColor();
    uint32_t GetTransparentColor() const { return m_colorKey.load(); }
    // The texture a frame was decoded into, brought up to date for this use
    // (rewind, start at first use, deferred open, upload); null until the
    // movie opened. Main thread.
    GFXTexture* UpdateTexture();
    uint16_t GetVideoWidth() const { return m_videoWidth; }
    uint16_t GetVideoHeight() const { return m_videoHeight; }
    uint16_t GetTextureWidth() const { return m_textureWidth; }
    uint16_t GetTextureHeight() const { return m_textureHeight; }
    float GetFrameRate() const { return m_frameRate; }
    // The converted frame, texture-sized, bottom row first; null before the
    // frame texture exists. Tests read it while no frame is being made.
    const uint8_t* GetFrameBuffer() const { return m_frameBuffer; }
    uint32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
    bool IsFrameReady() const { return m_frameReady.load(); }

    // The soundtrack's decoded sound that the sound device's movie stream
    // takes: the player thread fills it and sets ready, the stream's refill
    // empties it, both under the mutex.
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
    bool IsPaused() const { return (m_flags.load() & kFlagPaused) != 0; }
    void SetPaused(bool paused);

    // One pass of the player thread over this movie (elapsed seconds);
    // skipped when the frame mutex is busy. Player thread only.
    void AdvancePlayback(float elapsed);
    float GetFrameRateForPlayer() const { return m_frameRate; }

    // The frame conversion: planes of 4:2:0 (or 4:2:2, 4:4:4) YCbCr into
    // rows of the pixel format (kFormatRGBA or kFormatBGRA), bottom-up, with
    // the colour key applied when keyed. Exposed for tests.
    struct Plane
    {
        const uint8_t* data;
        int32_t stride;
    };
    static void ConvertFrame(const Plane planes[3], uint32_t chromaShiftX, uint32_t chromaShiftY, uint32_t pictureX,
                             uint32_t pictureY, uint32_t width, uint32_t height, uint8_t* destination,
                             uint32_t destinationWidth, uint32_t bytesPerPixel, bool blueFirst, bool keyed,
                             uint32_t colorKey);

private:
    struct Decoder;

    // From the remembered path, else from the resource file.
    bool OpenDecoder();
    bool OpenDecoderFromFile();
    bool ReadHeaders();
    // The next whole page of what was fed into the sync state, into the
    // decoder's page; false when it needs more bytes. Bytes that make no
    // page (a checksum that fails, junk between pages) are skipped, as
    // damage.
    bool NextPage();
    // The decoder keeps the first damage met; it is logged and told to the
    // run's damage account once per movie, from whichever thread meets it.
    void NoteDamage(const char* what);
    void NoteCutPage();
    void TellDamage();
    void CloseDecoder();
    bool CreateFrameTexture();
    void DestroyFrameTexture();
    void ClearFrameBuffer();
    void UploadFrame();
    // Unregisters from the player, closes the soundtrack stream and the
    // decoder, frees the frame buffer and texture.
    void Shutdown();
    void ResetTimes();
    void DecodeVideo();
    void DecodeAudio();
    void ConvertDecodedFrame();
    // Feeds the next chunk of the file into the sync state and its pages to
    // the streams; false at the end of what has arrived (handling the end).
    bool FeedChunk(uint32_t chunk, bool distribute);
    // The file's sizes as the file manager's thread leaves them, read under
    // the file's lock: bytes received so far (counted from the file's start),
    // the whole file's size (0: unknown), whether it is still streamed, and
    // the decoder's read position.
    struct Arrival
    {
        uint32_t received, total, readPosition;
        bool streamed;
        bool Arriving() const { return streamed && total > received; }
    };
    Arrival ReadArrival() const;
    uint32_t GetFileLength() const;
    uint32_t GetReceivedBytes() const;
    bool IsFileArriving() const;
    void SetFlag(uint32_t flag) { m_flags.fetch_or(flag); }
    void ClearFlag(uint32_t flag) { m_flags.fetch_and(~flag); }
    bool HasPlayFlag(uint32_t flag) const { return (m_flags.load() & flag) != 0; }

    std::atomic<uint32_t> m_flags{kFlagPaused | kFlagStartAtFirstUse};
    std::atomic<double> m_movieTime{0.0};
    float m_frameRate = 0.0f;
    float m_frameDuration = 0.0f;
    double m_lastUploadTime = 0.0;
    float m_skipTime = 0.0f;
    uint32_t m_frameCounter = 0;
    uint16_t m_videoWidth = 0;
    uint16_t m_videoHeight = 0;
    uint16_t m_textureWidth = 0;
    uint16_t m_textureHeight = 0;
    GFXTexture* m_texture = nullptr;
    uint8_t* m_frameBuffer = nullptr;
    uint32_t m_frameBufferSize = 0;
    uint32_t m_bytesPerPixel = 4;
    bool m_blueFirst = false;
    std::atomic<bool> m_newFrame{false};
    std::atomic<bool> m_frameReady{false};
    // Set on the main thread, read by the player thread's conversion.
    std::atomic<uint32_t> m_colorKey{0};
    uint32_t m_backend = kBackendNone;
    AudioOutput m_audio;
    Mutex m_frameMutex;
    Decoder* m_decoder = nullptr;
    String m_path;
    std::atomic<uint32_t> m_bytesDecoded{0};
    std::atomic<double> m_videoTime{0.0};
    int32_t m_postProcessingMax = 0;
    int32_t m_postProcessingLevel = 0;
    int32_t m_postProcessingAdjustment = 0;
    double m_soundtrackTime = 0.0;
    bool m_hasSoundtrack = false;
    bool m_registered = false;
    bool m_streamOpen = false;
    // The last open found its file (whatever it held).
    bool m_fileOpened = false;
    std::atomic<bool> m_damageTold{false};
};

} // namespace EngineCore
} // namespace Orrery
