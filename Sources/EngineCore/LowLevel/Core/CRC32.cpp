#include "CRC32.h"

#include <cstring>
#include <zlib.h>

namespace Orrery {
namespace EngineCore {

// zlib's tables are built at compile time; asking for them is all that is left.
void InitCRC32Table() { get_crc_table(); }

uint32_t ComputeCRC32(uint32_t count, const void* bytes, uint32_t crc)
{
    // zlib answers 0 for a null buffer; ours leaves the running value.
    if (!bytes)
        return crc;
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), count));
}

uint32_t ComputeCRC32OfString(const char* text, uint32_t crc)
{
    if (!text)
        return crc;
    return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(text), std::strlen(text)));
}

// The CRC register is linear in its bytes once the pre- and post-inversion
// are taken out, so the key's share is the checksum of the key stream alone
// started from ~0, inverted back. Streams of whole periods join with zlib's
// crc32_combine, which is linear in both values, by doubling.
uint32_t ComputeCRC32KeyTerm(const uint8_t key[4], uint64_t phase, uint32_t count)
{
    const uLong kAllOnes = 0xFFFFFFFFul;
    uint8_t period[4];
    for (uint32_t i = 0; i < 4; ++i)
        period[i] = key[(phase + i) & 3];
    uLong term = 0;
    uLong power = ~crc32(kAllOnes, period, 4) & kAllOnes;
    for (uint64_t periods = count / 4, span = 4; periods; periods >>= 1, span *= 2)
    {
        if (periods & 1)
            term = crc32_combine(term, power, static_cast<z_off_t>(span));
        if (periods > 1)
            power = crc32_combine(power, power, static_cast<z_off_t>(span));
    }
    // The stream's last count % 4 bytes begin again at the period's start.
    uint32_t rest = count & 3;
    if (rest)
        term = crc32_combine(term, ~crc32(kAllOnes, period, rest) & kAllOnes, rest);
    return static_cast<uint32_t>(term);
}

} // namespace EngineCore
} // namespace Orrery
