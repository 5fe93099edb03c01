// Bytes of the engine's binary file layouts written from their tables alone,
// so that a reader's test does not lean on the reader's own code: integers
// little-endian, a string as a 32-bit count and its characters, a section as
// a 32-bit byte size and its bytes. Tests only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The bits of a float, as a 32-bit field of a file holds them.
inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

struct BinaryWriter
{
    std::string bytes;
    void U8(uint8_t v) { bytes += static_cast<char>(v); }
    void U32(uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void F32(float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        bytes += s;
    }
    // Appends a section holding what body writes.
    template <typename Body>
    void Section(Body body)
    {
        BinaryWriter inner;
        body(inner);
        U32(static_cast<uint32_t>(inner.bytes.size()));
        bytes += inner.bytes;
    }
};
