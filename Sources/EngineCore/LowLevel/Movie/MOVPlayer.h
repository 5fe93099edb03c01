// The movie player: finds movie resources, opens external movie files and
// advances playing movies on its player thread ("MOVPlayerThread"). Movie
// layer; owned by the Kernel, created at its initialisation and deleted at
// its shutdown. No decoder or player thread exists yet: it finds and opens
// movies, and the platform playback this platform lacks always fails.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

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
    ~MOVPlayer() = default;
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    // First flag byte: kFlagPlatformPlayback. Second: bit 0, a status the
    // platform player reports. Both clear here: the engine plays movies.
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    uint8_t GetStatusFlags() const { return m_statusFlags; }
    void SetStatusFlags(uint8_t flags) { m_statusFlags = flags; }
    bool PlaysThroughPlatform() const { return (m_flags & kFlagPlatformPlayback) != 0; }

    // A movie (one reference, not registered by name) for a local file that
    // exists and is not empty; null otherwise.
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

    // Nothing plays through the player yet: both do nothing.
    void Update() {}
    void Stop() {}

private:
    uint8_t m_flags = 0;
    uint8_t m_statusFlags = 0;
};

} // namespace EngineCore
} // namespace Orrery
