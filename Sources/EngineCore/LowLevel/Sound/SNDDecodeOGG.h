// Whole-file Ogg Vorbis decoding for sounds: the image's facts, a decode into
// a caller's buffer, and the thread that decodes one big sound off the main
// thread. Sound layer; the free functions work on caller-owned memory from
// any thread; a decompressor is owned by the sound it decodes.
#pragma once

#include "SNDDevice.h"

#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// False unless the image starts "OggS" and opens; pcmSize is what the last
// granule claims (-1 when it cannot be told), so callers bound it themselves.
bool SNDGetOGGBufferInfo(const void* data, uint32_t size, int32_t& channels, int32_t& rate, float& duration,
                         int64_t& pcmSize);

// Decodes up to capacity bytes of 16-bit interleaved PCM; false when the image
// is no Ogg Vorbis stream, when its claimed size exceeds capacity (tooSmall)
// or when nothing came. Decoding stops at the stream's end whatever it claims,
// or at a decoding error, keeping what was decoded before it.
bool SNDDecodeOGGBuffer(const void* data, uint32_t size, uint32_t capacity, void* pcm, uint32_t& decoded,
                        bool& tooSmall);

// Decodes one sound ("OGGDecompressorThread"); the sound reads the result
// only once IsRunning() is false. Owns its copy of the file and the PCM.
class SNDDevice::OGGDecompressor : public Thread
{
public:
    OGGDecompressor();
    ~OGGDecompressor() override;

    // Copies the image and allocates capacity bytes of PCM; false (nothing
    // kept) when memory cannot be had.
    bool Prepare(const void* data, uint32_t size, uint32_t capacity, int32_t rate, int32_t channels);
    // The decode, also callable on the calling thread when no thread starts.
    int Run() override;

    const uint8_t* GetPCM() const { return m_pcm; }
    uint32_t GetDecoded() const { return m_decoded; }
    int32_t GetRate() const { return m_rate; }
    int32_t GetChannels() const { return m_channels; }
    bool IsTooSmall() const { return m_tooSmall; }

private:
    void FreeBlocks();

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_pcm = nullptr;
    uint32_t m_decoded = 0;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    bool m_tooSmall = false;
};

} // namespace EngineCore
} // namespace Orrery
