// Music resources (type 13, "mus" files in "Musics/"): long Ogg Vorbis pieces
// streamed on music channels. The file has no resource header. Sound layer;
// created by the ResourceFactory, destroyed by its last Release. Streaming
// comes with the sound device: for now Load only checks that the file is
// there and not empty.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class SNDMusic : public Resource
{
public:
    SNDMusic();
    void Release() override;
    // False when the file is missing or empty.
    bool Load() override;
    bool Reload() override;
    // Music is never saved: false, without a message.
    bool Save(const String& path) override;

    // The back-end's stream (0 = none) and its length in seconds.
    uint32_t GetStreamID() const { return m_streamID; }
    void SetStreamID(uint32_t id) { m_streamID = id; }
    float GetLength() const { return m_length; }
    void SetLength(float seconds) { m_length = seconds; }

private:
    uint32_t m_streamID = 0;
    float m_length = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
