// The full-screen movie player on Linux: plays a file or network URL
// through FFmpeg's libraries (HostMovieDecoder) on a thread of its own,
// keeps the picture due now for the view to present (scaled to the view,
// aspect fill) and plays the sound through the engine's sound device when
// that device is up (it starts with the game's first pack, so the start-up
// movie plays silent). At the stream's end, or when the movie cannot be
// played (logged), it posts its playback-did-finish notification from the
// main run loop. Tests can hold a started movie and end it on command. Made
// and destroyed by the view or the movie player controller that plays it;
// main thread only.
#pragma once

#include "HostMovieDecoder.h"
#include "HostPNG.h"

#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <cstdint>
#include <string>

namespace Orrery {
namespace Platform {

class HostMoviePlayer
{
public:
    // Notification names posted to the default centre, with the player as object.
    static const char* const kPlaybackDidFinish;
    static const char* const kDidExitFullscreen;
    static const char* const kScalingModeDidChange;

    enum ScalingMode : int
    {
        kScalingNone = 0,
        kScalingAspectFit = 1,
        kScalingAspectFill = 2,
        kScalingFill = 3
    };
    enum SourceType : int
    {
        kSourceUnknown = 0,
        kSourceFile = 1,
        kSourceStreaming = 2
    };

    // url as text: "file://" and an absolute path for files. Null when out of memory.
    static HostMoviePlayer* Create(const std::string& url);
    // Without a notification; the pending end goes with it.
    static void Destroy(HostMoviePlayer* player);

    void SetScalingMode(ScalingMode mode);
    void SetUseApplicationAudioSession(bool use);
    void SetSourceType(SourceType type);
    const std::string& GetURL() const { return m_url; }

    // The view's size in pixels, which pictures are made for; before Play.
    void SetOutputSize(int width, int height);
    // Starts decoding; a movie that cannot be played ends on the next pass
    // of the run loop, with its reason logged.
    void Play();
    // Ends playback without a notification.
    void Stop();
    bool IsPlaying() const { return m_playing; }
    // The picture to present now: empty before the first one is due (the
    // view shows black). Its serial changes with each new picture.
    const HostImage& GetImage() const { return m_image; }
    // Pulls the picture due now and ends the movie once its last one has
    // been shown; the run loop's timer calls it, the view may too.
    void Advance();

    // Tests: while held, a movie that starts plays until Finish.
    static void SetHoldPlayback(bool hold);
    // Ends a playing movie now, posting playback-did-finish.
    void Finish();

    // Made through Create only.
    HostMoviePlayer() = default;

private:
    static void OnTick(void* userData);
    void CancelTick();
    void OpenSound();
    void CloseSound();

    std::string m_url;
    bool m_playing = false;
    uint32_t m_tickTimer = 0;
    int m_width = 0;
    int m_height = 0;
    HostMovieDecoder m_decoder;
    EngineCore::SNDStreamOutput m_sound;
    bool m_soundOpen = false;
    // The run loop's seconds at the first picture; below 0 before it.
    double m_clockStart = -1.0;
    HostImage m_image;
};

} // namespace Platform
} // namespace Orrery
