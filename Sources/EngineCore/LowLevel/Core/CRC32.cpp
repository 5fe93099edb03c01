#include "CRC32.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kPolynomial = 0x04C11DB7;

uint32_t Reflect(uint32_t value, int bits)
{
    uint32_t result = 0;
    for (int i = 0; i < bits; ++i)
    {
        if (value & (1u << i))
            result |= 1u << (bits - 1 - i);
    }
    return result;
}

struct CRC32Table
{
    uint32_t entries[256];

    CRC32Table()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = Reflect(i, 8) << 24;
            for (int round = 0; round < 8; ++round)
                c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
            entries[i] = Reflect(c, 32);
        }
    }
};

// Built once, thread-safely, by whichever caller comes first.
const uint32_t* Table()
{
    static const CRC32Table table;
    return table.entries;
}
} // namespace

void InitCRC32Table() { Table(); }

uint32_t ComputeCRC32(uint32_t count, const void* bytes, uint32_t crc)
{
    if (!bytes)
        return crc;
    const uint32_t* table = Table();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~crc;
    for (uint32_t i = 0; i < count; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t ComputeCRC32OfString(const char* text, uint32_t crc)
{
    if (!text)
        return crc;
    const uint32_t* table = Table();
    uint32_t c = ~crc;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        c = table[(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace EngineCore
} // namespace Orrery
