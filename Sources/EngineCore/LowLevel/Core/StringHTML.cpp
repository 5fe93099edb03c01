// String::DecodeHTML: HTML character references back to bytes. Named
// entities give one Windows-1252 byte, decimal references one raw byte below
// 255 and UTF-8 from 255 up.
#include "String.h"

#include "UTF8.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {

struct Entity
{
    const char* name;
    unsigned char byte;
};

// No name is a prefix of another, so the first one whose letters follow the
// "&" is the only one.
const Entity kEntities[] = {
    {"lt", 0x3C},     {"gt", 0x3E},     {"amp", 0x26},    {"quot", 0x22},   {"nbsp", 0x20},   {"reg", 0xAE},
    {"yen", 0xA5},    {"euro", 0x80},   {"copy", 0xA9},   {"sect", 0xA7},   {"cent", 0xA2},   {"para", 0xB6},
    {"mdash", 0x96},  {"micro", 0xB5},  {"pound", 0xA3},  {"iexcl", 0xA1},  {"laquo", 0xAB},  {"raquo", 0xBB},
    {"iquest", 0xBF}, {"divide", 0xF7}, {"middot", 0xB7}, {"plusmn", 0xB1}, {"szlig", 0xDF},  {"AElig", 0xC6},
    {"aelig", 0xE6},  {"Auml", 0xC4},   {"Euml", 0xCB},   {"Iuml", 0xCF},   {"Ouml", 0xD6},   {"Uuml", 0xDC},
    {"auml", 0xE4},   {"euml", 0xEB},   {"iuml", 0xEF},   {"ouml", 0xF6},   {"uuml", 0xFC},   {"yuml", 0xFF},
    {"Acirc", 0xC2},  {"Ecirc", 0xCA},  {"Icirc", 0xCE},  {"Ocirc", 0xD4},  {"Ucirc", 0xDB},  {"acirc", 0xE2},
    {"ecirc", 0xEA},  {"icirc", 0xEE},  {"ocirc", 0xF4},  {"ucirc", 0xFB},  {"Aring", 0xC5},  {"aring", 0xE5},
    {"Aacute", 0xC1}, {"Eacute", 0xC9}, {"Iacute", 0xCD}, {"Oacute", 0xD3}, {"Uacute", 0xDA}, {"aacute", 0xE1},
    {"eacute", 0xE9}, {"iacute", 0xED}, {"oacute", 0xF3}, {"uacute", 0xFA}, {"Agrave", 0xC0}, {"Egrave", 0xC8},
    {"Igrave", 0xCC}, {"Ograve", 0xD2}, {"Ugrave", 0xD9}, {"agrave", 0xE0}, {"egrave", 0xE8}, {"igrave", 0xEC},
    {"ograve", 0xF2}, {"ugrave", 0xF9}, {"Atilde", 0xC3}, {"Ntilde", 0xD1}, {"Otilde", 0xD5}, {"atilde", 0xE3},
    {"ntilde", 0xF1}, {"otilde", 0xF5}, {"Ccedil", 0xC7}, {"ccedil", 0xE7}, {"Oslash", 0xD8}, {"oslash", 0xF8},
};

// The ";" is searched among the seven bytes after the "&".
constexpr uint32_t kReferenceReach = 7;

// A decimal reference "&#...;" whose ";" is at semicolon (an offset from the
// "&"): writes its bytes to out and returns their count (0 removes it);
// consumed receives the count of bytes it replaces.
int DecodeNumber(const char* at, uint32_t semicolon, uint32_t& consumed, unsigned char* out)
{
    // "&#160" gives a space and takes six bytes whatever the sixth is, except
    // a digit: a longer number such as 1600 is an ordinary code point and
    // must not lose its remaining digits.
    if (semicolon >= 5 && std::memcmp(at + 2, "160", 3) == 0 && !(at[5] >= '0' && at[5] <= '9'))
    {
        consumed = 6;
        out[0] = ' ';
        return 1;
    }
    consumed = semicolon + 1;
    char digits[kReferenceReach];
    std::memcpy(digits, at + 2, semicolon - 2);
    digits[semicolon - 2] = 0;
    // strtoul takes white space and a sign too: "-1" arrives as a large value.
    unsigned long value = std::strtoul(digits, nullptr, 10);
    if (value == 0)
        return 0;
    if (value <= 254)
    {
        out[0] = static_cast<unsigned char>(value);
        return 1;
    }
    return EncodeUTF8(static_cast<uint32_t>(value), out);
}

// The reference at "&" (left bytes remain from there): -1 when it is none,
// else the count of bytes written to out; consumed receives its length.
int DecodeReference(const char* at, uint32_t left, uint32_t& consumed, unsigned char* out)
{
    uint32_t reach = left - 1 < kReferenceReach ? left - 1 : kReferenceReach;
    const void* found = std::memchr(at + 1, ';', reach);
    if (!found)
        return -1;
    uint32_t semicolon = static_cast<uint32_t>(static_cast<const char*>(found) - at);
    if (at[1] == '#')
        return DecodeNumber(at, semicolon, consumed, out);
    for (const Entity& entity : kEntities)
    {
        // Only the letters count: "&ltx;" is "<" followed by ";".
        uint32_t length = static_cast<uint32_t>(std::strlen(entity.name));
        if (length < semicolon && std::memcmp(at + 1, entity.name, length) == 0)
        {
            consumed = length + 2;
            out[0] = entity.byte;
            return 1;
        }
    }
    return -1;
}

// Decodes n bytes into out (null: only counts) and returns the decoded length.
// Decoded bytes are never read again, so "&amp;lt;" gives "&lt;". No reference
// decodes to more bytes than it has, so the result is at most n bytes.
uint32_t DecodeHTMLBytes(const char* in, uint32_t n, char* out)
{
    uint32_t read = 0;
    uint32_t written = 0;
    while (read < n)
    {
        unsigned char bytes[4];
        uint32_t consumed = 0;
        int count = in[read] == '&' ? DecodeReference(in + read, n - read, consumed, bytes) : -1;
        if (count < 0)
        {
            if (out)
                out[written] = in[read];
            ++written;
            ++read;
            continue;
        }
        if (out && count)
            std::memcpy(out + written, bytes, static_cast<size_t>(count));
        written += static_cast<uint32_t>(count);
        read += consumed;
    }
    return written;
}

} // namespace

String& String::DecodeHTML()
{
    if (IsEmpty())
        return *this;
    uint32_t n = GetCharCount();
    uint32_t total = DecodeHTMLBytes(m_data, n, nullptr);
    if (total == n)
        return *this;
    // Decoded into a new buffer so that a failed allocation leaves the text as it was.
    String decoded;
    if (!decoded.Assign(m_data, total))
        return *this;
    DecodeHTMLBytes(m_data, n, decoded.m_data);
    *this = std::move(decoded);
    return *this;
}

} // namespace EngineCore
} // namespace Orrery
