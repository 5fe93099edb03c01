// Music resources (type 13, "mus" files in "Musics/"): long Ogg Vorbis pieces
// streamed on music channels, never decoded whole. The file has no resource
// header. When the back-end streams from memory the music keeps the whole
// file as its image, which must outlive the stream. Sound layer; created by
// the ResourceFactory, destroyed by its last Release. Main thread.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Orrery {
namespace EngineCore {

class SNDDevice;

class SNDMusic : public Resource
{
public:
    SNDMusic();
    ~SNDMusic() override;
    void Release() override;
    uint32_t GetMemorySize() const override;
    // False for a missing or empty file and when the back-end cannot open
    // the stream (not Ogg Vorbis, say). Damaged bytes are told by pack and
    // entry whether the machine has sound or not (unreadable, unplayable,
    // cut short, a page that fails its checksum or was lost); a music that
    // opens still plays around the damage. Without an initialised sound
    // device no music loads: an intact file's load is declined (no damage).
    bool Load() override;
    bool Reload() override;
    // Music is never saved: false, without a message.
    bool Save(const String& path) override;

    // The back-end's stream (0 = none) and its length in seconds.
    uint32_t GetStreamID() const { return m_streamID; }
    void SetStreamID(uint32_t id) { m_streamID = id; }
    float GetLength() const { return m_length; }
    void SetLength(float seconds) { m_length = seconds; }
    // Seconds into the stream; 0 without one.
    float GetPlaybackCursor() const;
    const Buffer& GetFileImage() const { return m_fileImage; }

private:
    void CloseStream();
    // OpenFile; a file that is there and cannot be read (empty, say) is told
    // as damage.
    bool OpenMusicFile(File& file);
    // The opened stream's length taken and the load told; true.
    bool Opened(SNDDevice& device);

    uint32_t m_reserved = 0;
    Buffer m_fileImage;
    uint32_t m_streamID = 0;
    float m_length = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
