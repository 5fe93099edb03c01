// The VAG (4-bit ADPCM) sample decoder used by the OpenAL back-end. Sound
// layer; a free function over caller-owned memory, any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

enum : uint32_t
{
    // The header and the first (empty) block are skipped.
    kVAGDataOffset = 64,
    kVAGBlockSize = 16,
    // 28 samples of 16 bits from the 14 data bytes of a block.
    kVAGBlockOutputBytes = 56
};

// The bytes the image's whole blocks decode to at most, counted in 64 bits:
// the output a caller sizes for the whole image.
uint64_t SNDVAGOutputBytes(uint32_t size);

// Decodes 16-bit little-endian mono PCM into out, at most capacity bytes,
// stopping at the end flag or the last whole block in the image; written is
// the byte count. Always true.
bool SNDDecodeVAG(const void* data, uint32_t size, uint32_t capacity, void* out, uint32_t& written);

} // namespace EngineCore
} // namespace Orrery
