#include "PrintableText.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

size_t WritePrintable(char* out, size_t capacity, const char* text, size_t length)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t written = 0, taken = 0;
    for (; taken < length; ++taken)
    {
        const unsigned char byte = static_cast<unsigned char>(text[taken]);
        const bool plain = byte >= 0x20 && byte < 0x7F;
        const size_t size = plain ? 1 : 4;
        if (written + size >= capacity)
            break;
        if (plain)
            out[written++] = static_cast<char>(byte);
        else
        {
            out[written++] = '\\';
            out[written++] = 'x';
            out[written++] = kHex[byte >> 4];
            out[written++] = kHex[byte & 0xF];
        }
    }
    out[written] = '\0';
    return taken;
}

std::string Printable(const char* text)
{
    std::string result;
    size_t left = text ? std::strlen(text) : 0;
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

} // namespace EngineCore
} // namespace Orrery
