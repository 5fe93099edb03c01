// The full-screen movie player on Linux. No decoder of the movies a game
// ships is among the dependencies, so this stand-in only checks what it is
// given (files must be Ogg Theora, the one format the runtime plays), shows
// nothing, and posts its playback-did-finish notification on the next pass
// of the main run loop. Tests can hold a started movie and end it on
// command. Made and destroyed by the view or the movie player controller
// that plays it; main thread only.
#pragma once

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

    // True when the file at path begins with an Ogg page whose first packet
    // is a Theora identification header.
    static bool IsPlayableFile(const char* path);

    void SetScalingMode(ScalingMode mode);
    void SetUseApplicationAudioSession(bool use);
    void SetSourceType(SourceType type);
    const std::string& GetURL() const { return m_url; }

    void Play();
    // Ends playback without a notification.
    void Stop();
    bool IsPlaying() const { return m_playing; }

    // Tests: while held, a movie that starts plays until Finish.
    static void SetHoldPlayback(bool hold);
    // Ends a playing movie now, posting playback-did-finish.
    void Finish();

    // Made through Create only.
    HostMoviePlayer() = default;

private:
    static void OnEndTimer(void* userData);
    void CancelEnd();

    std::string m_url;
    bool m_playing = false;
    uint32_t m_endTimer = 0;
};

} // namespace Platform
} // namespace Orrery
