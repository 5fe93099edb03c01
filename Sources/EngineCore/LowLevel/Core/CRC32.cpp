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

} // namespace EngineCore
} // namespace Orrery
