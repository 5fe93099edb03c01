// One-call codecs over caller buffers: the engine's own NRV2B decoder (pack
// entries of the oldest pack versions), zlib decompression and compression,
// and raw LZMA decoding. Core library; stateless and thread-safe. None of
// them logs: callers report their own failure. zlib and liblzma take their
// work memory from the system allocator, outside the engine's totals.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Compression
{
public:
    // All four: destinationLength is the destination's capacity on entry and
    // the bytes produced on return. True on success.

    // NRV2B, 8-bit bit buffer. True when the end marker was reached and every
    // source byte was used. destinationLength holds the bytes written even on
    // failure. Never reads or writes outside either buffer.
    static bool DecompressLZ(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t& destinationLength);

    // A zlib stream; false also when the destination is too small.
    static bool UncompressZlib(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                               uint32_t& destinationLength);

    // zlib at level 9; the caller sizes the destination.
    static bool CompressZlib(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t& destinationLength);

    // The 5 LZMA property bytes (lc/lp/pb, then the little-endian dictionary
    // size), then raw LZMA data, with or without an end marker. The stream
    // must end at the end marker or at exactly the destination's capacity;
    // an empty result is a failure.
    static bool DecompressLZMA(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                               uint32_t& destinationLength);

    // True when source holds the LZMA form of an empty file: valid property
    // bytes, then data that decodes to nothing and ends at its end marker.
    // DecompressLZMA cannot tell this from a failure.
    static bool IsEmptyLZMAStream(const uint8_t* source, uint32_t sourceLength);
};

} // namespace EngineCore
} // namespace Orrery
