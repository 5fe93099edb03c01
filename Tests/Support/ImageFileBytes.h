// Test helper: image file bytes built by hand, field by field, so that a
// decoder's test does not lean on the decoder's own code: little-endian
// fields written in place, and the headers more than one test needs.
// Tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void PutLE16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 52-byte header of a version 3 PowerVR container and its metadata
// bytes (zero); swapped writes the version word in the other byte order.
inline std::vector<uint8_t> PVR3Header(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                                       uint32_t metadata, bool swapped = false)
{
    std::vector<uint8_t> file(52 + metadata, 0);
    PutLE32(file, 0, swapped ? 0x50565203 : 0x03525650);
    PutLE32(file, 8, format);
    PutLE32(file, 24, height);
    PutLE32(file, 28, width);
    PutLE32(file, 44, levels);
    PutLE32(file, 48, metadata);
    return file;
}
