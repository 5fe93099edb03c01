// Movie resources (type 16, "ogg" files in "Movies/"): Ogg Theora videos,
// optionally with a Vorbis soundtrack, played into a texture. The only
// streamed type: its file is opened as a stream. The file has no resource
// header. Movie layer; created by the ResourceFactory, destroyed by its last
// Release. Decoding comes with the movie player: for now Load only checks
// that the file is there and not empty.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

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
    void Stop() {}
    float GetPlaybackProgress() const { return 0.0f; }
};

} // namespace EngineCore
} // namespace Orrery
