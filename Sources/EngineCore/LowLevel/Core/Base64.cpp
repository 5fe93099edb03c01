/*
 * Encodes bytes as Base64 in a temporary block, three input bytes to four characters, then appends
 * the finished text to the emptied string and frees the block.
 */
#include "Base64.h"

#include "Memory.h"
#include "String.h"

namespace Orrery {
namespace EngineCore {

void EncodeBase64(String& out, uint32_t count, const void* bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.Empty();
    // Rounds up to whole groups, in 64 bits so that a large count cannot wrap: 4 bytes give (4 +
    // 2) / 3 * 4 = 8.
    uint64_t length = (uint64_t(count) + 2) / 3 * 4;
    if (count == 0 || !bytes || length >= UINT32_MAX - kMemoryBlockHeaderSize)
        return;
    // Written whole and assigned once: the String would reallocate per character.
    char* text = static_cast<char*>(LUMO_ALLOC(static_cast<uint32_t>(length), kMemCategoryMisc));
    if (!text)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* o = text;
    uint32_t i = 0;
    for (; i + 2 < count; i += 3)
    {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes remain; missing bits are zero and missing characters become "=". The single
    // byte 0x4D gives "TQ==".
    if (i < count)
    {
        uint32_t v = uint32_t(in[i]) << 16;
        if (i + 1 < count)
            v |= uint32_t(in[i + 1]) << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < count ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    out.AppendBuffer(static_cast<uint32_t>(length), text);
    Memory::Free(text, static_cast<uint32_t>(length));
}

} // namespace EngineCore
} // namespace Orrery
