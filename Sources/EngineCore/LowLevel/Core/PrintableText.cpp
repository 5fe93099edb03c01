#include "PrintableText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bidirectional controls, by their UTF-8 form: a terminal that obeys
// them shows a line's text in another order than it was written (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool IsBidirectionalControl(const unsigned char* sequence, size_t size)
{
    if (size == 2)
        return sequence[0] == 0xD8 && sequence[1] == 0x9C;
    if (size != 3 || sequence[0] != 0xE2)
        return false;
    const unsigned char second = sequence[1], third = sequence[2];
    return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}
} // namespace

size_t PrintableCharacterLength(const unsigned char* text, size_t length)
{
    if (length == 0)
        return 0;
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return lead >= 0x20 && lead < 0x7F ? 1 : 0;
    // The lead byte fixes the length and the range of the second byte, which
    // shuts out overlong forms, surrogates and what passes U+10FFFF.
    size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        size = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        size = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (size == 0 || length < size || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < size; ++i)
        if (!IsContinuation(text[i]))
            return 0;
    // U+0080 to U+009F are controls too: terminals obey some of them.
    if ((lead == 0xC2 && text[1] < 0xA0) || IsBidirectionalControl(text, size))
        return 0;
    return size;
}

size_t WritePrintable(char* out, size_t capacity, const char* text, size_t length)
{
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0, taken = 0;
    while (taken < length)
    {
        const size_t plain = PrintableCharacterLength(bytes + taken, length - taken);
        const size_t size = plain ? plain : 4;
        if (written + size >= capacity)
            break;
        if (plain)
        {
            std::memcpy(out + written, bytes + taken, plain);
            written += plain;
            taken += plain;
            continue;
        }
        const unsigned char byte = bytes[taken++];
        out[written++] = '\\';
        out[written++] = 'x';
        out[written++] = kHex[byte >> 4];
        out[written++] = kHex[byte & 0xF];
    }
    out[written] = '\0';
    return taken;
}

std::string Printable(const char* text) { return Printable(text, text ? std::strlen(text) : 0); }

std::string Printable(const char* text, size_t length)
{
    std::string result;
    size_t left = text ? length : 0;
    char part[256];
    while (left > 0)
    {
        const size_t taken = WritePrintable(part, sizeof(part), text, left);
        result += part;
        text += taken;
        left -= taken;
    }
    return result;
}

size_t WriteLoggedText(char (&line)[kLoggedTextCapacity], const char* text, size_t length)
{
    const size_t taken = WritePrintable(line, kLoggedTextLength + 1, text, length);
    size_t size = std::strlen(line);
    if (taken < length)
    {
        const int added = std::snprintf(line + size, sizeof(line) - size, "... (cut; %zu bytes in all)", length);
        size += added > 0 ? std::min(static_cast<size_t>(added), sizeof(line) - 1 - size) : 0;
    }
    return size;
}

} // namespace EngineCore
} // namespace Orrery
