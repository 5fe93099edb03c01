#include "SNDCheckFileImage.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

// The loader and OpenAL take sizes as signed 32-bit values.
const uint32_t kMaxBytes = 0x7FFFFFFF;
const uint32_t kMagicBytes = 4;
const uint32_t kRIFFHeaderBytes = 12;
const uint32_t kRIFFFormOffset = 8;
const uint32_t kChunkHeaderBytes = 8;
const uint32_t kWaveFormatBytes = 16;
const uint16_t kWaveFormatPCM = 1;
const uint16_t kWaveFormatMuLaw = 7;
const uint32_t kAUHeaderBytes = 24;
const uint32_t kAUSizeUnknown = 0xFFFFFFFF;
const uint32_t kAUEncodingMuLaw = 1;
const uint32_t kAUEncodingLinear8 = 2;
const uint32_t kAUEncodingLinear16 = 3;
const uint32_t kAUEncodingALaw = 27;
const uint32_t kMaxChannels = 2;
// OpenAL takes the rate as a signed 32-bit value.
const uint32_t kMaxRate = 0x7FFFFFFF;
// The loader widens mu-law and A-law bytes to 16-bit samples.
const uint64_t kCompandedWidening = 2;

uint32_t ReadLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t ReadBE32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

bool HasMagic(const uint8_t* bytes, uint32_t size, const char* magic)
{
    return size >= kMagicBytes && std::memcmp(bytes, magic, kMagicBytes) == 0;
}

bool SampleBytesFit(uint64_t bytes) { return bytes <= kMaxBytes; }

bool LayoutSupported(uint32_t channels, uint32_t rate)
{
    return channels >= 1 && channels <= kMaxChannels && rate >= 1 && rate <= kMaxRate;
}

// The format chunk: bytes 0..15 hold tag, channels, rate, byte rate, block
// alignment and bits; a longer chunk's tail is skipped by the loader.
bool WaveFormatSupported(const uint8_t* chunk, uint32_t length, uint64_t& widening)
{
    if (length < kWaveFormatBytes)
        return false;
    const uint16_t tag = ReadLE16(chunk);
    const uint16_t channels = ReadLE16(chunk + 2);
    const uint32_t rate = ReadLE32(chunk + 4);
    const uint16_t bits = ReadLE16(chunk + 14);
    const bool linear = tag == kWaveFormatPCM && (bits == 8 || bits == 16);
    const bool muLaw = tag == kWaveFormatMuLaw && bits == 8;
    widening = muLaw ? kCompandedWidening : 1;
    return (linear || muLaw) && LayoutSupported(channels, rate);
}

// Walks the chunks as the loader does, up to the data chunk, where it stops
// reading headers. An odd-length chunk is followed by a pad byte, which the
// loader skips unless the image ends there; a walk that did not would read
// other headers than the loader and pass lengths it never checked.
bool CheckRIFF(const uint8_t* bytes, uint32_t size)
{
    if (size < kRIFFHeaderBytes || std::memcmp(bytes + kRIFFFormOffset, "WAVE", kMagicBytes) != 0)
        return false;
    bool haveFormat = false;
    uint64_t widening = 1;
    for (uint32_t at = kRIFFHeaderBytes;;)
    {
        if (size - at < kChunkHeaderBytes)
            return false;
        const uint8_t* header = bytes + at;
        const uint32_t length = ReadLE32(header + kMagicBytes);
        at += kChunkHeaderBytes;
        if (length > size - at)
            return false;
        if (std::memcmp(header, "fmt ", kMagicBytes) == 0)
        {
            if (!WaveFormatSupported(bytes + at, length, widening))
                return false;
            haveFormat = true;
        }
        else if (std::memcmp(header, "data", kMagicBytes) == 0)
            return haveFormat && SampleBytesFit(length * widening);
        at += length;
        if (length % 2 != 0 && at < size)
            ++at;
    }
}

bool CheckAU(const uint8_t* bytes, uint32_t size)
{
    if (size < kAUHeaderBytes)
        return false;
    const uint32_t offset = ReadBE32(bytes + 4);
    const uint32_t length = ReadBE32(bytes + 8);
    const uint32_t encoding = ReadBE32(bytes + 12);
    const uint32_t rate = ReadBE32(bytes + 16);
    const uint32_t channels = ReadBE32(bytes + 20);
    if (offset < kAUHeaderBytes || offset > size)
        return false;
    const uint64_t samples = length == kAUSizeUnknown ? size - offset : length;
    if (samples > size - offset)
        return false;
    // Without a size the loader takes the bytes after the offset less a
    // header's worth; fewer than that wrapped into a huge allocation.
    if (length == kAUSizeUnknown && samples < kAUHeaderBytes)
        return false;
    const bool companded = encoding == kAUEncodingMuLaw || encoding == kAUEncodingALaw;
    const bool linear = encoding == kAUEncodingLinear8 || encoding == kAUEncodingLinear16;
    return (companded || linear) && LayoutSupported(channels, rate) &&
           SampleBytesFit(samples * (companded ? kCompandedWidening : 1));
}

} // namespace

bool SNDCheckFileImage(const void* data, uint32_t size)
{
    if (!data || size > kMaxBytes)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (HasMagic(bytes, size, "RIFF"))
        return CheckRIFF(bytes, size);
    if (HasMagic(bytes, size, ".snd"))
        return CheckAU(bytes, size);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
