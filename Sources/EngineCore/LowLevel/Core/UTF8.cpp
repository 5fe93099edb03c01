/*
 * Converts between code points and UTF-8 bytes, one sequence per call. The encoder picks length
 * and lead byte from the value's size; the decoder reads the length from the lead byte, then
 * gathers six bits from each continuation byte.
 */
#include "UTF8.h"

namespace Orrery {
namespace EngineCore {

int EncodeUTF8(uint32_t codePoint, unsigned char* out)
{
    if (codePoint < 0x80)
    {
        out[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    int count;
    unsigned char lead;
    if (codePoint < 0x800)
    {
        count = 2;
        lead = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    }
    else if (codePoint < 0x10000)
    {
        count = 3;
        lead = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    }
    else
    {
        count = 4;
        lead = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    }
    out[0] = lead;
    // Filled from the last byte back, as each step takes the lowest six bits: 0x20AC gets lead
    // 0xE2, then 0xAC at index 2 and 0x82 at index 1.
    for (int i = count - 1; i > 0; --i)
    {
        out[i] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        codePoint >>= 6;
    }
    return count;
}

int DecodeUTF8(const unsigned char* bytes, uint32_t* codePoint)
{
    uint32_t value = 0;
    int count = 0;
    if (bytes)
    {
        unsigned char lead = bytes[0];
        if (lead < 0x80)
            count = 1, value = lead;
        else if ((lead & 0xE0) == 0xC0)
            count = 2, value = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0)
            count = 3, value = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0)
            count = 4, value = lead & 0x07;
        else if ((lead & 0xFC) == 0xF8)
            count = 5, value = lead & 0x03;
        else if ((lead & 0xFE) == 0xFC)
            count = 6, value = lead & 0x01;
        // Skipped when count is still 0, which is how a null pointer, a stray continuation byte
        // (0x80 to 0xBF), 0xFE and 0xFF come out as invalid.
        for (int i = 1; i < count; ++i)
        {
            if ((bytes[i] & 0xC0) != 0x80)
            {
                count = 0;
                value = 0;
                break;
            }
            value = (value << 6) | (bytes[i] & 0x3F);
        }
    }
    if (codePoint)
        *codePoint = value;
    return count;
}

} // namespace EngineCore
} // namespace Orrery
