#include "OGGMemoryStream.h"

#include <tremor/ivorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The decoder gives 16-bit samples.
const int64_t kPCMSampleBytes = 2;
} // namespace

void OGGMemoryStream::Clear()
{
    m_source = {nullptr, 0, 0};
    m_decoder = nullptr;
    m_info = nullptr;
    m_comment = nullptr;
    m_lastReadReachedEnd = false;
}

bool OGGMemoryStream::Open(const void* data, uint32_t size)
{
    Close();
    if (!data)
        return false;
    // The decoder's own allocations go through the C library too.
    m_decoder = static_cast<OggVorbis_File*>(std::calloc(1, sizeof(OggVorbis_File)));
    if (!m_decoder)
        return false;
    m_source = {static_cast<const uint8_t*>(data), size, 0};
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    if (ov_open_callbacks(&m_source, m_decoder, nullptr, 0, callbacks) != 0)
    {
        // A failed open has released what it took.
        std::free(m_decoder);
        Clear();
        return false;
    }
    m_info = ov_info(m_decoder, -1);
    m_comment = ov_comment(m_decoder, -1);
    return true;
}

void OGGMemoryStream::Close()
{
    if (m_decoder)
    {
        ov_clear(m_decoder);
        std::free(m_decoder);
    }
    Clear();
}

int32_t OGGMemoryStream::Read(void* buffer, uint32_t length)
{
    m_lastReadReachedEnd = false;
    if (!m_decoder || !buffer)
        return -1;
    char* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < length)
    {
        int bitstream = 0;
        const uint32_t room = length - done;
        const long got = ov_read(m_decoder, out + done, room > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(room),
                                 &bitstream);
        if (got == 0)
        {
            m_lastReadReachedEnd = true;
            break;
        }
        // A damaged or cut page must not lose what came before it.
        if (got < 0)
            return done > 0 ? static_cast<int32_t>(done) : -1;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

bool OGGMemoryStream::Rewind()
{
    if (!m_decoder)
        return true;
    return ov_seekable(m_decoder) && ov_pcm_seek(m_decoder, 0) == 0;
}

int32_t OGGMemoryStream::GetChannels() const { return m_info ? m_info->channels : 0; }

int32_t OGGMemoryStream::GetRate() const { return m_info ? static_cast<int32_t>(m_info->rate) : 0; }

// Sample counts come from the file's granule positions, which can say
// anything: a count whose byte size does not fit in 64 bits is unknown.
int64_t OGGMemoryStream::PCMBytes(int64_t samples) const
{
    const int64_t frameBytes = static_cast<int64_t>(m_info->channels) * kPCMSampleBytes;
    if (samples < 0 || frameBytes <= 0 || samples > INT64_MAX / frameBytes)
        return -1;
    return samples * frameBytes;
}

int64_t OGGMemoryStream::GetPCMSize() const
{
    if (!m_decoder || !m_info || !ov_seekable(m_decoder))
        return -1;
    return PCMBytes(ov_pcm_total(m_decoder, -1));
}

float OGGMemoryStream::GetDuration() const
{
    if (!m_decoder || !ov_seekable(m_decoder))
        return 0.0f;
    const int64_t milliseconds = ov_time_total(m_decoder, -1);
    return milliseconds < 0 ? 0.0f : static_cast<float>(milliseconds) * 0.001f;
}

// A failed seek leaves the decoder without a position (-1): the decoder's own
// time query would then read before its stream table and divide by what it
// finds there, so both cursors answer 0 instead.
float OGGMemoryStream::GetTimeCursor() const
{
    if (!m_decoder || ov_pcm_tell(m_decoder) < 0)
        return 0.0f;
    const int64_t milliseconds = ov_time_tell(m_decoder);
    return milliseconds < 0 ? 0.0f : static_cast<float>(milliseconds) * 0.001f;
}

int64_t OGGMemoryStream::GetPCMCursor() const
{
    if (!m_decoder || !m_info)
        return 0;
    const int64_t bytes = PCMBytes(ov_pcm_tell(m_decoder));
    return bytes < 0 ? 0 : bytes;
}

bool OGGMemoryStream::SeekPCMBytes(uint64_t offset)
{
    const int32_t channels = GetChannels();
    if (!m_decoder || channels <= 0)
        return false;
    return ov_pcm_seek(m_decoder, static_cast<ogg_int64_t>(offset / static_cast<uint64_t>(channels) / 2)) == 0;
}

size_t OGGMemoryStream::ReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    Source* s = static_cast<Source*>(source);
    if (size == 0 || count == 0 || s->position >= s->size)
        return 0;
    const uint64_t left = s->size - s->position;
    // Whole items only, and no product that could wrap.
    const uint64_t items = count < left / size ? count : left / size;
    const uint64_t bytes = items * size;
    std::memcpy(buffer, s->data + s->position, bytes);
    s->position += bytes;
    return static_cast<size_t>(items);
}

int OGGMemoryStream::SeekCallback(void* source, int64_t offset, int whence)
{
    Source* s = static_cast<Source*>(source);
    switch (whence)
    {
    case SEEK_SET:
        s->position = offset < 0 ? 0 : (static_cast<uint64_t>(offset) < s->size ? offset : s->size);
        break;
    case SEEK_CUR:
        if (offset < 0)
            s->position = static_cast<uint64_t>(-(offset + 1)) + 1 > s->position ? 0 : s->position + offset;
        else
            s->position = static_cast<uint64_t>(offset) > s->size - s->position ? s->size : s->position + offset;
        break;
    case SEEK_END:
        s->position = s->size;
        break;
    default:
        break;
    }
    return 0;
}

int OGGMemoryStream::CloseCallback(void*) { return 1; }

long OGGMemoryStream::TellCallback(void* source) { return static_cast<long>(static_cast<Source*>(source)->position); }

} // namespace EngineCore
} // namespace Orrery
