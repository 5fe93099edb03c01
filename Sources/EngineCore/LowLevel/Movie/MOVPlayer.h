// The movie player: finds movie resources, opens external movie files and
// advances playing movies on its player thread ("MOVPlayerThread"). Movie
// layer; owned by the Kernel, created at its initialisation and deleted at
// its shutdown (which stops the thread). The platform playback this
// platform lacks always fails.
#pragma once

#include "MOVPlayerThread.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXTexture;
class MOVMovie;
class String;

class MOVPlayer
{
public:
    enum Flag : uint8_t
    {
        kFlagPlatformPlayback = 0x1 // movies play through the platform's player
    };

    MOVPlayer() = default;
    ~MOVPlayer() { m_thread.StopAndWait(); }
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    // First flag byte: kFlagPlatformPlayback. Second: bit 0, a status the
    // platform player reports. Both clear here: the engine plays movies.
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    uint8_t GetStatusFlags() const { return m_statusFlags; }
    void SetStatusFlags(uint8_t flags) { m_statusFlags = flags; }
    bool PlaysThroughPlatform() const { return (m_flags & kFlagPlatformPlayback) != 0; }

    // A temporary movie (one reference) opened from the path (MOVMovie::Open);
    // null when it does not open.
    MOVMovie* OpenExternalMovie(const String& path);
    // The movie resource of that name, found or loaded, with one reference
    // for the caller; null when it does not load.
    MOVMovie* GetMovieClip(const String& name);

    // This platform has no movie player of its own: playing fails, pausing
    // and stopping do nothing, nothing plays.
    bool PlayPlatformMovie(const String& path);
    void PausePlatformMovie(bool pause);
    void StopPlatformMovie();
    bool IsPlatformMoviePlaying() const { return false; }

    // The platform player's frame texture: none on this platform.
    GFXTexture* GetOverlayTexture() const { return nullptr; }

    // Movies advance on the player thread by themselves: both do nothing.
    void Update() {}
    void Stop() {}

    // Registration with the player thread (no duplicates; the first starts it).
    void AddMovie(MOVMovie* movie) { m_thread.AddMovie(movie); }
    void RemoveMovie(MOVMovie* movie) { m_thread.RemoveMovie(movie); }
    MOVPlayerThread& GetThread() { return m_thread; }

private:
    uint8_t m_flags = 0;
    uint8_t m_statusFlags = 0;
    MOVPlayerThread m_thread;
};

} // namespace EngineCore
} // namespace Orrery
