#include "String.h"

#include "CharClass.h"
#include "StringManager.h"
#include "UTF8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {
enum : uint32_t
{
    kFormatScratchSize = 2048,
    kMaxDigits = 32, // base 2 of a 32-bit value
};

// Character classes and case folding on the unsigned byte: char is signed here.
inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
using CharClass::IsAlphanumeric;
using CharClass::IsDigit;
using CharClass::HexDigitValue;
using CharClass::IsHexDigit;
inline int Upper(char c) { return std::toupper(Byte(c)); }
inline bool SameByte(char a, char b, bool caseSensitive) { return caseSensitive ? a == b : Upper(a) == Upper(b); }

bool SameBytes(const char* a, const char* b, uint32_t count, bool caseSensitive)
{
    if (caseSensitive)
        return std::memcmp(a, b, count) == 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!SameByte(a[i], b[i], caseSensitive))
            return false;
    }
    return true;
}

// The terminating zero of the set is never a member.
bool InSet(const char* set, char b, bool caseSensitive)
{
    if (b == 0)
        return false;
    for (; *set; ++set)
    {
        if (SameByte(*set, b, caseSensitive))
            return true;
    }
    return false;
}

// A buffer for count characters and the zero, which is written; null on failure.
char* NewText(uint32_t count)
{
    if (count >= UINT32_MAX)
        return nullptr;
    char* text = static_cast<char*>(StringManager::GetInstance().Alloc(count + 1));
    if (text)
        text[count] = 0;
    return text;
}

void Release(uint32_t& length, char*& data)
{
    void* block = data;
    StringManager::GetInstance().Free(length, block);
    data = nullptr;
    length = 0;
}

// Hands a filled NewText(count) buffer to a String, releasing the old one.
void Adopt(uint32_t& length, char*& data, char* text, uint32_t count)
{
    Release(length, data);
    data = text;
    length = count + 1;
}

// Replaces the bytes [position, position + removed) of the text with count
// bytes. The bytes may lie in the old buffer: they are copied before it is
// released. Callers keep position + removed within the text. False (text
// unchanged) when no buffer is obtained.
bool Splice(uint32_t& length, char*& data, uint32_t position, uint32_t removed, const char* bytes, uint32_t count)
{
    uint32_t n = length > 1 ? length - 1 : 0;
    uint64_t total = uint64_t(n) - removed + count;
    if (total == 0)
    {
        Release(length, data);
        return true;
    }
    if (total >= UINT32_MAX)
        return false;
    char* text = NewText(static_cast<uint32_t>(total));
    if (!text)
        return false;
    if (position)
        std::memcpy(text, data, position);
    if (count)
        std::memcpy(text + position, bytes, count);
    uint32_t tail = n - position - removed;
    if (tail)
        std::memcpy(text + position + count, data + position + removed, tail);
    Adopt(length, data, text, static_cast<uint32_t>(total));
    return true;
}

// Calls onMatch(i) for every accepted occurrence of find (m bytes) in the n
// bytes of text. After a partial match of k bytes the scan moves on by k, so it
// never steps back into the partial match.
template <typename OnMatch>
void ScanReplacements(const char* text, uint32_t n, const char* find, uint32_t m, const char* wordCharacters,
                      OnMatch onMatch)
{
    uint32_t i = 0;
    while (i < n)
    {
        uint32_t k = 0;
        while (k < m && i + k < n && text[i + k] == find[k])
            ++k;
        if (k < m)
        {
            i += k ? k : 1;
            continue;
        }
        // The byte after a match at the end is the terminator, never in the set.
        bool rejected = wordCharacters &&
                        ((i > 0 && InSet(wordCharacters, text[i - 1], true)) || InSet(wordCharacters, text[i + m], true));
        if (!rejected)
            onMatch(i);
        i += m;
    }
}

// Whole-word test of a match of m bytes at p; the right side only when asked.
bool IsWholeWord(const char* text, int64_t p, int64_t m, bool testRight)
{
    if (p > 0 && IsAlphanumeric(Byte(text[p - 1])))
        return false;
    return !(testRight && IsAlphanumeric(Byte(text[p + m])));
}

// Glob match of "*" patterns by star backtracking: on a mismatch only the most
// recent star takes one more byte, which decides the same matches as trying
// every split but in time linear in text length per pattern byte.
bool MatchStars(const char* text, uint32_t n, const char* pattern, bool caseSensitive)
{
    uint32_t p = 0, q = 0;
    const char* star = nullptr;
    uint32_t starText = 0;
    while (p < n)
    {
        if (pattern[q] == '*')
        {
            star = pattern + ++q;
            starText = p;
        }
        else if (pattern[q] && SameByte(pattern[q], text[p], caseSensitive))
        {
            ++p;
            ++q;
        }
        else if (star)
        {
            q = static_cast<uint32_t>(star - pattern);
            p = ++starText;
        }
        else
            return false;
    }
    while (pattern[q] == '*')
        ++q;
    return pattern[q] == 0;
}

// Decodes the URL escapes of n bytes into out (null: only counts) and returns
// the decoded count. A position is looked at while it has at least two bytes
// after it in the text as decoded so far; a "%00" drops its three bytes and the
// byte that moves into its place is looked at next.
uint32_t DecodeURLBytes(const char* in, uint32_t n, char* out)
{
    uint32_t i = 0, o = 0;
    while (i + 2 < n)
    {
        unsigned char b = Byte(in[i]);
        if (b == '%' && IsHexDigit(Byte(in[i + 1])) && IsHexDigit(Byte(in[i + 2])))
        {
            int value = HexDigitValue(Byte(in[i + 1])) * 16 + HexDigitValue(Byte(in[i + 2]));
            i += 3;
            if (value && out)
                out[o] = static_cast<char>(value);
            o += value ? 1 : 0;
            continue;
        }
        if (out)
            out[o] = b == '+' ? ' ' : in[i];
        ++i;
        ++o;
    }
    if (out && i < n)
        std::memmove(out + o, in + i, n - i);
    return o + (n - i);
}

// Encodes n bytes as HTML character references into out (null: only counts)
// and returns the encoded count.
uint32_t EncodeHTMLBytes(const char* in, uint32_t n, char* out)
{
    uint32_t o = 0;
    bool afterSpace = false; // the previous byte is a space that stayed
    for (uint32_t i = 0; i < n;)
    {
        unsigned char b = Byte(in[i]);
        uint32_t codePoint = 0;
        uint32_t consumed = 1;
        bool encode = false;
        if (b == ' ')
            encode = afterSpace, codePoint = 160;
        else if (b > ' ' && !IsAlphanumeric(b))
        {
            int length = DecodeUTF8(reinterpret_cast<const unsigned char*>(in + i), &codePoint);
            // The terminator stops a truncated sequence; an embedded zero must not be passed.
            if (length <= 0 || uint32_t(length) > n - i)
                length = 1, codePoint = b;
            encode = true;
            consumed = static_cast<uint32_t>(length);
        }
        afterSpace = b == ' ' && !encode;
        if (!encode)
        {
            if (out)
                out[o] = in[i];
            ++o;
        }
        else
        {
            char reference[kMaxDigits + 4] = "&#";
            IntegerToString(codePoint, reference + 2, 10);
            uint32_t length = static_cast<uint32_t>(std::strlen(reference));
            reference[length++] = ';';
            if (out)
                std::memcpy(out + o, reference, length);
            o += length;
        }
        i += consumed;
    }
    return o;
}

// True when the scanf pattern converts exactly one unsigned or int value, so
// that sscanf writes nothing but the code point and the appended count.
bool IsCodePointPattern(const char* pattern)
{
    int conversions = 0;
    for (const char* c = pattern; *c; ++c)
    {
        if (*c != '%')
            continue;
        if (*++c == '%')
            continue;
        while (IsDigit(Byte(*c)))
            ++c;
        if (!*c || !std::strchr("diuxXo", *c))
            return false;
        ++conversions;
    }
    return conversions == 1;
}
} // namespace

char* IntegerToString(unsigned int value, char* buffer, unsigned int base)
{
    static const char kDigits[] = "0123456789abcdef";
    if (!buffer)
        return buffer;
    if (base < 2 || base > 16)
    {
        buffer[0] = 0;
        return buffer;
    }
    uint32_t count = 0;
    do
    {
        buffer[count++] = kDigits[value % base];
        value /= base;
    } while (value);
    buffer[count] = 0;
    std::reverse(buffer, buffer + count);
    return buffer;
}

// ---------------------------------------------------------------------------
// Construction and assignment

String::String(const char* text)
{
    if (text)
        Assign(text, static_cast<uint32_t>(std::strlen(text)));
}

String::String(const String& other) { Assign(other.m_data, other.GetCharCount()); }

String::String(String&& other) noexcept
    : m_length(other.m_length)
    , m_data(other.m_data)
{
    other.m_length = 0;
    other.m_data = nullptr;
}

String::String(unsigned int value, unsigned int base)
{
    char digits[kMaxDigits + 1];
    IntegerToString(value, digits, base);
    Assign(digits, static_cast<uint32_t>(std::strlen(digits)));
}

String::String(float value)
{
    char text[64]; // "%f" of the largest float is 47 characters with its sign
    int written = std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    if (written > 0)
        Assign(text, std::min<uint32_t>(static_cast<uint32_t>(written), sizeof(text) - 1));
}

String::~String() { Empty(); }

void String::Empty()
{
    if (m_data)
        Release(m_length, m_data);
    m_length = 0;
}

bool String::Assign(const char* bytes, uint32_t count)
{
    if (count == 0 || !bytes)
    {
        Empty();
        return true;
    }
    if (m_data && m_length == count + 1)
    {
        std::memmove(m_data, bytes, count); // the bytes may be our own
        m_data[count] = 0;
        return true;
    }
    char* text = NewText(count);
    if (!text)
        return false;
    std::memcpy(text, bytes, count);
    Adopt(m_length, m_data, text, count);
    return true;
}

String& String::operator=(const char* text)
{
    Assign(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
    return *this;
}

String& String::operator=(const String& other)
{
    if (this != &other)
        Assign(other.m_data, other.GetCharCount());
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other)
    {
        Empty();
        std::swap(m_length, other.m_length);
        std::swap(m_data, other.m_data);
    }
    return *this;
}

String& String::operator+=(const String& other)
{
    if (!other.IsEmpty())
        Splice(m_length, m_data, GetCharCount(), 0, other.m_data, other.GetCharCount());
    return *this;
}

String& String::operator+=(const char* text)
{
    if (text && *text)
        Splice(m_length, m_data, GetCharCount(), 0, text, static_cast<uint32_t>(std::strlen(text)));
    return *this;
}

String& String::operator+=(char c)
{
    Splice(m_length, m_data, GetCharCount(), 0, &c, 1);
    return *this;
}

void String::AppendBuffer(uint32_t count, const char* bytes)
{
    if (count && bytes && bytes[0])
        Splice(m_length, m_data, GetCharCount(), 0, bytes, count);
}

String& String::Format(const char* format, ...)
{
    // One per thread, so that worker threads may format too.
    thread_local char scratch[kFormatScratchSize];
    scratch[0] = 0;
    if (format)
    {
        va_list arguments;
        va_start(arguments, format);
        if (std::vsnprintf(scratch, sizeof(scratch), format, arguments) < 0)
            scratch[0] = 0;
        va_end(arguments);
    }
    return *this = scratch;
}

// ---------------------------------------------------------------------------
// Editing

void String::Insert(const String& other, uint32_t position)
{
    if (!other.IsEmpty())
        Splice(m_length, m_data, std::min(position, GetCharCount()), 0, other.m_data, other.GetCharCount());
}

void String::Remove(uint32_t position, uint32_t count)
{
    uint32_t n = GetCharCount();
    if (count == 0 || position > n || count > n - position)
        return;
    Splice(m_length, m_data, position, count, nullptr, 0);
}

void String::ReplaceChar(char from, char to)
{
    uint32_t n = GetCharCount();
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_data[i] == from)
            m_data[i] = to;
    }
}

void String::Replace(const char* find, const char* with, bool wholeWord, const char* wordCharacters)
{
    if (!find || !*find || IsEmpty())
        return;
    if (!with)
        with = "";
    uint32_t n = GetCharCount();
    uint32_t m = static_cast<uint32_t>(std::strlen(find));
    uint32_t w = static_cast<uint32_t>(std::strlen(with));
    const char* words = wholeWord && wordCharacters && *wordCharacters ? wordCharacters : nullptr;

    uint32_t matches = 0;
    ScanReplacements(m_data, n, find, m, words, [&](uint32_t) { ++matches; });
    uint64_t total = uint64_t(n) + uint64_t(matches) * w - uint64_t(matches) * m;
    if (matches == 0 || total >= UINT32_MAX)
        return;
    if (total == 0)
    {
        Empty();
        return;
    }
    char* text = NewText(static_cast<uint32_t>(total));
    if (!text)
        return;
    uint32_t copied = 0, out = 0;
    ScanReplacements(m_data, n, find, m, words, [&](uint32_t i) {
        std::memcpy(text + out, m_data + copied, i - copied);
        out += i - copied;
        std::memcpy(text + out, with, w);
        out += w;
        copied = i + m;
    });
    std::memcpy(text + out, m_data + copied, n - copied);
    Adopt(m_length, m_data, text, static_cast<uint32_t>(total));
}

void String::TrimLeft(const char* set)
{
    if (!set || IsEmpty())
        return;
    uint32_t n = GetCharCount();
    uint32_t count = 0;
    while (count < n && InSet(set, m_data[count], true))
        ++count;
    if (count)
        Remove(0, count);
}

void String::TrimRight(const char* set)
{
    if (!set || IsEmpty())
        return;
    uint32_t n = GetCharCount();
    uint32_t count = 0;
    while (count < n && InSet(set, m_data[n - 1 - count], true))
        ++count;
    if (count)
        Remove(n - count, count);
}

// ---------------------------------------------------------------------------
// Searching. Positions are checked against the text before any byte is read;
// a negative start is refused like one past the end.

int32_t FindInBytes(const char* bytes, uint32_t count, const char* text, int32_t start, int32_t end,
                    bool caseSensitive, bool wholeWord)
{
    if (!text || !*text || !bytes || count == 0)
        return -1;
    int64_t n = count;
    int64_t m = static_cast<int64_t>(std::strlen(text));
    int64_t e = end == -1 ? n : end;
    if (start < 0 || e > n || start > n || e < start || e - start < m)
        return -1;
    for (int64_t p = start; p <= e - m; ++p)
    {
        if (caseSensitive)
        {
            // Jump to the next candidate first byte.
            const void* next = std::memchr(bytes + p, text[0], static_cast<size_t>(e - m - p + 1));
            if (!next)
                return -1;
            p = static_cast<const char*>(next) - bytes;
        }
        if (SameBytes(bytes + p, text, static_cast<uint32_t>(m), caseSensitive) &&
            (!wholeWord || IsWholeWord(bytes, p, m, p < e - m)))
            return static_cast<int32_t>(p);
    }
    return -1;
}

int32_t String::Find(const char* text, int32_t start, int32_t end, bool caseSensitive, bool wholeWord) const
{
    return IsEmpty() ? -1 : FindInBytes(m_data, GetCharCount(), text, start, end, caseSensitive, wholeWord);
}

int32_t String::ReverseFind(const char* text, int32_t start, int32_t end, bool caseSensitive, bool wholeWord) const
{
    if (!text || !*text || IsEmpty())
        return -1;
    int64_t n = GetCharCount();
    int64_t m = static_cast<int64_t>(std::strlen(text));
    int64_t e = end == -1 || end > n ? n : end;
    if (start < 0 || start > n || e < start || e - start < m)
        return -1;
    for (int64_t p = e - m; p >= start; --p)
    {
        if (SameBytes(m_data + p, text, static_cast<uint32_t>(m), caseSensitive) &&
            (!wholeWord || IsWholeWord(m_data, p, m, p < e - m)))
            return static_cast<int32_t>(p);
    }
    return -1;
}

int32_t String::FindFirstOf(const char* set, int32_t start, int32_t end, bool caseSensitive) const
{
    if (!set || !*set || IsEmpty())
        return -1;
    int64_t n = GetCharCount();
    int64_t e = end == -1 || end > n ? n : end;
    if (start < 0 || start > n || e < start)
        return -1;
    for (int64_t p = start; p < e; ++p)
    {
        if (InSet(set, m_data[p], caseSensitive))
            return static_cast<int32_t>(p);
    }
    return -1;
}

int32_t String::ReverseFindFirstOf(const char* set, int32_t start, int32_t end, bool caseSensitive) const
{
    if (!set || !*set || IsEmpty())
        return -1;
    int64_t n = GetCharCount();
    // The terminator at n is never in a set, so an end of n scans as n - 1.
    int64_t e = end == -1 || end >= n ? n - 1 : end;
    if (start < 0 || start > n || (end != -1 && end < start))
        return -1;
    for (int64_t p = e; p >= start; --p)
    {
        if (InSet(set, m_data[p], caseSensitive))
            return static_cast<int32_t>(p);
    }
    return -1;
}

bool String::BeginsWith(const String& prefix) const
{
    uint32_t m = prefix.GetCharCount();
    return m <= GetCharCount() && (m == 0 || std::memcmp(m_data, prefix.m_data, m) == 0);
}

bool String::EndsWith(const String& suffix) const
{
    uint32_t n = GetCharCount(), m = suffix.GetCharCount();
    return m <= n && (m == 0 || std::memcmp(m_data + n - m, suffix.m_data, m) == 0);
}

bool String::MatchWildcard(const char* pattern, uint32_t start, bool caseSensitive) const
{
    uint32_t n = GetCharCount();
    if (!pattern || !*pattern || IsEmpty() || start > n)
        return false;
    return MatchStars(m_data + start, n - start, pattern, caseSensitive);
}

int String::Compare(const String& other, bool caseSensitive) const
{
    if (caseSensitive)
        return std::strcmp(GetBuffer(), other.GetBuffer());
    uint32_t n = GetCharCount(), m = other.GetCharCount();
    uint32_t shorter = std::min(n, m);
    for (uint32_t i = 0; i < shorter; ++i)
    {
        // Upper-cased bytes compare as signed: bytes from 0x80 sort below ASCII.
        signed char a = static_cast<signed char>(Upper(m_data[i]));
        signed char b = static_cast<signed char>(Upper(other.m_data[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return n < m ? -1 : (n > m ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Paths

bool String::SplitAtLastSlash(String& folder, String& file, bool dropSlash) const
{
    int32_t slash = ReverseFind("/");
    if (slash < 0)
        return false;
    uint32_t p = static_cast<uint32_t>(slash);
    // Built apart first: folder or file may be this String.
    String before, after;
    if (!before.Assign(m_data, dropSlash ? p : p + 1) || !after.Assign(m_data + p + 1, GetCharCount() - p - 1))
        return false;
    folder = std::move(before);
    file = std::move(after);
    return true;
}

String String::ExtractDirectory(const String& path, bool dropSlash, bool emptyWithoutSlash)
{
    int32_t slash = path.ReverseFind("/");
    if (slash < 0)
        return emptyWithoutSlash ? String() : String(path);
    String directory;
    directory.Assign(path.m_data, static_cast<uint32_t>(slash) + (dropSlash ? 0 : 1));
    return directory;
}

// ---------------------------------------------------------------------------
// Conversions

bool String::ToUInt(uint32_t* out) const
{
    if (IsEmpty())
        return false;
    uint32_t n = GetCharCount();
    bool hex = n > 2 && m_data[0] == '0' && m_data[1] == 'x';
    for (uint32_t i = hex ? 2 : 0; i < n; ++i)
    {
        unsigned char b = Byte(m_data[i]);
        if (hex ? !IsHexDigit(b) : !IsDigit(b))
            return false;
    }
    if (out)
    {
        // strtoul is 64-bit here: saturate as the 32-bit one did.
        unsigned long value = std::strtoul(m_data, nullptr, hex ? 16 : 10);
        *out = value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    }
    return true;
}

bool String::ToFloat(float* out) const
{
    if (IsEmpty())
        return false;
    uint32_t n = GetCharCount();
    if (out)
        return ParseFloat(m_data, n, true, out);
    for (uint32_t i = 0; i < n; ++i)
    {
        unsigned char b = Byte(m_data[i]);
        if (!IsDigit(b) && b != '+' && b != '-' && b != '.' && b != 'E' && b != 'e')
            return false;
    }
    return true;
}

bool String::ToBool(bool* out) const
{
    bool value;
    if (std::strcmp(GetBuffer(), "true") == 0)
        value = true;
    else if (std::strcmp(GetBuffer(), "false") == 0)
        value = false;
    else
        return false;
    if (out)
        *out = value;
    return true;
}

bool String::ParseFloat(const char* bytes, uint32_t count, bool strict, float* out)
{
    if (out)
        *out = 0.0f;
    if (!bytes || !out || count == 0)
        return false;
    uint32_t i = 0;
    if (!strict)
    {
        while (i < count && (bytes[i] == ' ' || (bytes[i] >= 9 && bytes[i] <= 13)))
            ++i;
    }
    float value = 0.0f, scale = 10.0f;
    int exponent = 0;
    bool fraction = false, exponentMode = false, negative = false, negativeExponent = false;
    // Beyond this the power is infinite or zero anyway; the cap keeps the int in range.
    const int kExponentCap = 100000;
    for (; i < count; ++i)
    {
        unsigned char b = Byte(bytes[i]);
        if (b == '+')
            continue;
        if (b == '-')
        {
            if (exponentMode)
                negativeExponent = true;
            else if (value == 0.0f)
                negative = true;
            else
                return false;
        }
        else if (b == '.')
            fraction = true, scale = 1.0f;
        else if (IsDigit(b))
        {
            int d = b - '0';
            if (exponentMode)
                exponent = std::min(exponent * 10 + d, kExponentCap);
            else if (fraction)
                scale *= 0.1f, value += static_cast<float>(d) * scale;
            else
                value = value * scale + static_cast<float>(d);
        }
        else if (b == 'e' || b == 'E')
            exponentMode = true, scale = 1.0f, exponent = std::min(exponent * 10, kExponentCap);
        else if (strict)
            return false;
        else
            break;
    }
    if (exponentMode)
        value *= std::pow(10.0f, static_cast<float>(negativeExponent ? -exponent : exponent));
    *out = negative ? -value : value;
    return true;
}

// ---------------------------------------------------------------------------
// Encodings

void String::EncodeURL()
{
    static const char kUpperHex[] = "0123456789ABCDEF";
    uint32_t n = GetCharCount();
    uint32_t escapes = 0;
    for (uint32_t i = 0; i < n; ++i)
        escapes += (m_data[i] == ' ' || IsAlphanumeric(Byte(m_data[i]))) ? 0 : 1;
    if (uint64_t(n) + 2u * uint64_t(escapes) >= UINT32_MAX)
        return;
    uint32_t total = n + 2 * escapes;
    char* text = escapes ? NewText(total) : m_data; // without escapes the length stays
    if (!text)
        return;
    for (uint32_t i = 0, o = 0; i < n; ++i)
    {
        unsigned char b = Byte(m_data[i]);
        if (b == ' ')
            text[o++] = '+';
        else if (IsAlphanumeric(b))
            text[o++] = static_cast<char>(b);
        else
        {
            text[o++] = '%';
            text[o++] = kUpperHex[b >> 4];
            text[o++] = kUpperHex[b & 15];
        }
    }
    if (text != m_data)
        Adopt(m_length, m_data, text, total);
}

void String::DecodeURL()
{
    uint32_t n = GetCharCount();
    uint32_t total = DecodeURLBytes(m_data, n, nullptr);
    if (total == n)
    {
        DecodeURLBytes(m_data, n, m_data); // only "+" changes: in place
        return;
    }
    if (total == 0)
    {
        Empty();
        return;
    }
    char* text = NewText(total);
    if (!text)
        return;
    DecodeURLBytes(m_data, n, text);
    Adopt(m_length, m_data, text, total);
}

void String::EncodeHTML()
{
    uint32_t n = GetCharCount();
    uint64_t total = EncodeHTMLBytes(m_data, n, nullptr);
    if (total == n || total >= UINT32_MAX)
        return;
    char* text = NewText(static_cast<uint32_t>(total));
    if (!text)
        return;
    EncodeHTMLBytes(m_data, n, text);
    Adopt(m_length, m_data, text, static_cast<uint32_t>(total));
}

void String::DecodeCodePoints(String& destination, const String& source, const char* pattern)
{
    // Built apart: destination may be source.
    String result;
    uint32_t n = source.GetCharCount();
    if (!pattern || !IsCodePointPattern(pattern))
    {
        destination = source;
        return;
    }
    String scan(pattern);
    scan += "%n";
    for (uint32_t p = 0; p < n;)
    {
        unsigned int codePoint = 0;
        int consumed = 0;
        unsigned char bytes[4];
        int count = 1;
        // A value converted without reaching "%n" (its trailing literal failed)
        // is no match: the byte is kept rather than guessing how much was read.
        if (std::sscanf(source.m_data + p, scan.GetBuffer(), &codePoint, &consumed) >= 1 && consumed > 0)
        {
            // A zero code point would end the text early for every reader: dropped.
            count = codePoint ? EncodeUTF8(codePoint, bytes) : 0;
            p += static_cast<uint32_t>(consumed);
        }
        else
            bytes[0] = Byte(source.m_data[p++]);
        if (count && !Splice(result.m_length, result.m_data, result.GetCharCount(), 0,
                             reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(count)))
            return;
    }
    destination = std::move(result);
}

} // namespace EngineCore
} // namespace Orrery
