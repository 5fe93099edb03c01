// The in-memory Ogg Vorbis reader: decodes a file image that stays the
// caller's (not copied) to 16-bit little-endian interleaved PCM through the
// integer decoder, with seeking. Sound layer; embedded in the OpenAL
// back-end's music streams and used by the whole-file decoders. One thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct OggVorbis_File;
struct vorbis_info;
struct vorbis_comment;

namespace Orrery {
namespace EngineCore {

class OGGMemoryStream
{
public:
    // What the decoder reads through the four memory callbacks; the position
    // never leaves 0..size.
    struct Source
    {
        const uint8_t* data;
        uint64_t size;
        uint64_t position;
    };

    OGGMemoryStream() { Clear(); }
    ~OGGMemoryStream() { Close(); }
    OGGMemoryStream(const OGGMemoryStream&) = delete;
    OGGMemoryStream& operator=(const OGGMemoryStream&) = delete;

    // Forgets everything without closing.
    void Clear();
    // False when the decoder state cannot be had or the image is no Vorbis
    // stream; the stream is then closed.
    bool Open(const void* data, uint32_t size);
    void Close();
    bool IsOpen() const { return m_decoder != nullptr; }
    // Bytes read (less at the end). A decoding error ends the read: the bytes
    // decoded before it are answered, and -1 only when there are none.
    int32_t Read(void* buffer, uint32_t length);
    // Whether the last read met the end of the stream: a short read after a
    // damaged page did not, and reading on goes past the damage.
    bool LastReadReachedEnd() const { return m_lastReadReachedEnd; }
    bool Rewind();
    int32_t GetChannels() const;
    int32_t GetRate() const;
    // Total decoded bytes as the last granule position claims them, which a
    // file can set to anything (reading still stops at the stream's end);
    // -1 when not seekable, not open or past 64 bits.
    int64_t GetPCMSize() const;
    float GetDuration() const;
    // Both 0 while the position is unknown (after a failed seek).
    float GetTimeCursor() const;
    int64_t GetPCMCursor() const;
    bool SeekPCMBytes(uint64_t offset);

    // The decoder's callbacks (stdio shapes); the datasource is a Source.
    static size_t ReadCallback(void* buffer, size_t size, size_t count, void* source);
    static int SeekCallback(void* source, int64_t offset, int whence);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

private:
    // The bytes of that many samples in every channel; -1 when negative or
    // past 64 bits. Needs the info.
    int64_t PCMBytes(int64_t samples) const;

    Source m_source;
    OggVorbis_File* m_decoder;
    vorbis_info* m_info;
    vorbis_comment* m_comment;
    bool m_lastReadReachedEnd;
};

} // namespace EngineCore
} // namespace Orrery
