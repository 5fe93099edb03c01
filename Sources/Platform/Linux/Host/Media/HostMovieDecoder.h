// The movie player's decoder on Linux: FFmpeg's libraries read a file or a
// network URL (MPEG-4/H.264 with AAC, Theora with Vorbis, whatever they
// know) on a thread of the decoder's own. Pictures come out already scaled
// to the view (aspect fill: the picture covers the view, the overflow is
// cut evenly from both sides) with their times; the sound is resampled to
// 16-bit PCM and appended to a voice stream output that the engine's sound
// device plays. Owned by the movie player; Start and Stop on the main
// thread, Take* on the main thread while the decoder's thread runs.
#pragma once

#include "HostPNG.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;

namespace Orrery {
namespace EngineCore {
struct SNDStreamOutput;
}
namespace Platform {

class HostMovieDecoder
{
public:
    enum State
    {
        kIdle,
        kOpening,
        kDecoding,
        kEnded,  // every picture and sound was decoded
        kFailed  // GetError says why
    };

    // A stalled network read or open fails after this long.
    static const double kNetworkTimeoutSeconds;
    // Tests: another bound for the decoders started afterwards; 0 restores
    // kNetworkTimeoutSeconds.
    static void SetNetworkTimeout(double seconds);
    // The first protocol that url names, nested ones included, which the
    // player does not open (only files and the web); "" when it opens them
    // all. Schemes are told apart in any letter case; a URL without a scheme
    // is a path. An inner URL (one FFmpeg opens for the movie) may also be
    // deciphered on its way ("crypto"); one opened for a movie from the web
    // is a web link too: a file or a path is refused as "file".
    static std::string RefusedProtocol(const std::string& url, bool inner, bool web = false);

    HostMovieDecoder() = default;
    ~HostMovieDecoder() { Stop(); }
    HostMovieDecoder(const HostMovieDecoder&) = delete;
    HostMovieDecoder& operator=(const HostMovieDecoder&) = delete;

    // Starts the thread on url, for a view of width x height pixels (both
    // above 0); sound goes to audio (may be null: no sound). False, failed,
    // when the thread cannot start.
    bool Start(const std::string& url, int width, int height, EngineCore::SNDStreamOutput* audio);
    // Ends the thread (an open or read in progress is interrupted) and
    // drops what was decoded.
    void Stop();

    State GetState() const { return m_state.load(); }
    std::string GetError() const;
    // The picture due at time (seconds from the movie's first picture): the
    // newest one whose time has come, moved into image. False when none new
    // is due.
    bool TakeFrame(double time, HostImage& image);
    // True when no picture waits and the decoder will make no more.
    bool IsDrained() const;
    // Seconds: the time the last picture taken ends (its time plus one
    // frame's duration).
    double GetEndTime() const;
    // Why the movie's picture cannot be decoded while its sound plays, or its
    // sound while its picture plays, once (emptied by the call): "picture: "
    // or "sound: " and the reason; "" otherwise.
    std::string TakeStreamFailure();

private:
    struct Frame
    {
        double time;
        HostImage image;
    };
    struct Streams;

    void Run();
    bool Open(Streams& s);
    void Decode(Streams& s);
    bool DecodePacket(Streams& s, bool video, const void* packet);
    void PushVideo(Streams& s, void* frame);
    void PushAudio(Streams& s, const void* frame);
    void Fail(const std::string& error);
    // Why an open or read of FFmpeg's failed with code.
    std::string ReadFailure(int code) const;
    // The reason for a picture size FFmpeg refused.
    std::string PictureTooLarge() const;
    // Starts the bound of one blocking call.
    void Arm();
    // Bytes that have arrived through the movie's own stream.
    int64_t ArrivedBytes() const;
    static int Interrupt(void* decoder);
    // Every stream FFmpeg opens for the movie, nested ones too, passes here.
    static int OpenStream(AVFormatContext* format, AVIOContext** stream, const char* url, int flags,
                          AVDictionary** options);
    // FFmpeg's log: said nowhere, but a picture size it refuses is kept.
    static void OnLog(void* context, int level, const char* format, va_list arguments);
    static double Clock();

    std::string m_url;
    int m_width = 0;
    int m_height = 0;
    EngineCore::SNDStreamOutput* m_audio = nullptr;
    std::thread m_thread;
    std::atomic<State> m_state{kIdle};
    std::atomic<bool> m_stop{false};
    // Steady seconds after which a blocking call is interrupted.
    std::atomic<double> m_deadline{0.0};
    double m_timeout = kNetworkTimeoutSeconds;
    // The decoder thread's own: what the call cut at its deadline was doing
    // (opening a stream: no answer yet; reading: the bytes that came in the
    // meantime), and a protocol that was refused.
    Streams* m_streams = nullptr;
    int (*m_openStream)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    bool m_connecting = false;
    int64_t m_armedBytes = 0;
    bool m_cut = false;
    bool m_cutWhileConnecting = false;
    int64_t m_cutBytes = 0;
    std::string m_refusedProtocol;
    // The movie comes from the web: what it links to must too.
    bool m_web = false;
    // "W x H" of a picture FFmpeg refused.
    std::string m_refusedPicture;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Frame> m_frames;
    std::string m_error;
    std::string m_streamFailure;
    double m_frameDuration = 0.0;
    double m_lastTaken = 0.0;
};

} // namespace Platform
} // namespace Orrery
