// Test helper: little-endian fields written into a byte buffer in place, for
// tests that build an image or file header field by field. Tests only.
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
