/*
 * Decodes Ogg Vorbis images held in memory, either directly into a caller's buffer or through a
 * thread object that holds its own copy of the input. Both free functions test the magic before
 * they open an OGGMemoryStream. For the thread object, Prepare must succeed before Run, and its
 * results may be read only after Run has finished.
 */
#include "SNDDecodeOGG.h"

#include "OGGMemoryStream.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {

bool SNDIsOggImage(const void* data, uint32_t size)
{
    return data && size > 3 && std::memcmp(data, "OggS", 4) == 0;
}

} // namespace

bool SNDGetOGGBufferInfo(const void* data, uint32_t size, int32_t& channels, int32_t& rate, float& duration,
                         int64_t& pcmSize)
{
    if (!SNDIsOggImage(data, size))
        return false;
    OGGMemoryStream stream;
    if (!stream.Open(data, size))
        return false;
    // The outputs are written only once the stream is open, so a false return leaves the caller's
    // values as they were.
    channels = stream.GetChannels();
    rate = stream.GetRate();
    duration = stream.GetDuration();
    pcmSize = stream.GetPCMSize();
    stream.Close();
    return true;
}

bool SNDDecodeOGGBuffer(const void* data, uint32_t size, uint32_t capacity, void* pcm, uint32_t& decoded,
                        bool& tooSmall)
{
    tooSmall = false;
    decoded = 0;
    if (!SNDIsOggImage(data, size) || !pcm)
        return false;
    OGGMemoryStream stream;
    if (!stream.Open(data, size))
        return false;
    const int64_t pcmSize = stream.GetPCMSize();
    // A claim of zero or less does not refuse the image, since Read is held to capacity anyway. A
    // claim of 1000000 bytes against a capacity of 500000 sets tooSmall and decodes nothing.
    if (pcmSize > 0 && pcmSize > static_cast<int64_t>(capacity))
    {
        tooSmall = true;
        return false;
    }
    // A damaged page stops the decode; what came before it is kept.
    const int32_t got = stream.Read(pcm, capacity);
    decoded = got < 0 ? 0 : static_cast<uint32_t>(got);
    return decoded > 0;
}

SNDDevice::OGGDecompressor::OGGDecompressor()
{
    SetName("OGGDecompressorThread");
    SetPriority(-0.5f);
    SetAffinity(4);
}

SNDDevice::OGGDecompressor::~OGGDecompressor()
{
    // Run does not look at the stop request, so this waits for the decode to finish; only then may
    // the blocks it reads and writes be freed.
    RequestStop();
    while (IsRunning())
        usleep(1000);
    FreeBlocks();
}

void SNDDevice::OGGDecompressor::FreeBlocks()
{
    if (m_data)
        Memory::Free(m_data, m_size);
    if (m_pcm)
        Memory::Free(m_pcm, m_capacity);
    // Cleared so that a second call, from Prepare or the destructor, frees nothing twice.
    m_data = m_pcm = nullptr;
    m_size = m_capacity = 0;
}

bool SNDDevice::OGGDecompressor::Prepare(const void* data, uint32_t size, uint32_t capacity, int32_t rate,
                                         int32_t channels)
{
    // Drops the blocks of an earlier decode, so this must not be called while Run is working.
    FreeBlocks();
    m_data = static_cast<uint8_t*>(LUMO_ALLOC(size, kMemCategorySounds));
    m_pcm = static_cast<uint8_t*>(LUMO_ALLOC(capacity, kMemCategorySounds));
    // The sizes are set before the null test because FreeBlocks needs them to free the one block
    // that was obtained.
    m_size = size;
    m_capacity = capacity;
    if (!m_data || !m_pcm)
    {
        FreeBlocks();
        return false;
    }
    std::memcpy(m_data, data, size);
    m_rate = rate;
    m_channels = channels;
    m_decoded = 0;
    m_tooSmall = false;
    return true;
}

int SNDDevice::OGGDecompressor::Run()
{
    // An exception must not leave the thread's entry function. The return value tells only whether
    // one was caught; GetDecoded and IsTooSmall tell how the decode went.
    try
    {
        SNDDecodeOGGBuffer(m_data, m_size, m_capacity, m_pcm, m_decoded, m_tooSmall);
    }
    catch (...)
    {
        return 1;
    }
    return 0;
}

} // namespace EngineCore
} // namespace Orrery
