// The sound libraries' own console output on Linux. OpenAL Soft logs its
// errors and ALSA prints its own to standard error: on a machine without a
// sound card, a screenful of library lines would come before the engine's
// one line saying that sound is off. The shell quiets them at start, before
// the sound device starts, and restores ALSA's handler before the log goes.
// Process-wide, main thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostSoundLibraries
{
public:
    // OpenAL Soft's log level is set to none unless the user set one or the
    // console is verbose; ALSA's messages go to the engine log as messages
    // (the console shows them with --verbose), when OpenAL may use ALSA.
    static void Quiet(bool verbose);
    // ALSA's own handler again (the sound device is gone); nothing when
    // Quiet installed none.
    static void Restore();
};

} // namespace Platform
} // namespace Orrery
