// Fixed-capacity text held inline (at most Size - 1 characters and the zero),
// for scratch text that must not allocate. Core library; the engine uses a
// Size of 1024. Category is kept for the container convention only.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

template <uint32_t Size, uint8_t Category>
class StaticString
{
    static_assert(Size >= 2, "StaticString needs room for a character and the zero");

public:
    StaticString() { m_text[0] = 0; }
    StaticString(const char* text) { Set(text); }

    // Copies at most Size - 1 characters; false when the text was cut.
    bool Set(const char* text)
    {
        size_t n = text ? std::strlen(text) : 0;
        bool whole = n < Size;
        if (!whole)
            n = Size - 1;
        std::memcpy(m_text, text ? text : "", n);
        m_text[n] = 0;
        m_length = n ? static_cast<uint32_t>(n + 1) : 0;
        return whole;
    }

    void Empty() { Set(nullptr); }

    // Bytes including the zero; 0 when empty.
    uint32_t GetLength() const { return m_length; }
    uint32_t GetCharCount() const { return m_length ? m_length - 1 : 0; }
    bool IsEmpty() const { return m_length <= 1; }
    const char* GetBuffer() const { return m_text; }

    // First occurrence of text in [start, end) (end -1: the end), -1 when
    // none; the rules of String::Find.
    int32_t FindFirst(const char* text, int32_t start = 0, int32_t end = -1, bool caseSensitive = true,
                      bool wholeWord = false) const
    {
        if (!text || !*text || IsEmpty())
            return -1;
        int64_t n = GetCharCount();
        int64_t m = static_cast<int64_t>(std::strlen(text));
        int64_t e = end == -1 ? n : end;
        if (start < 0 || e > n || start > n || e < start || e - start < m)
            return -1;
        for (int64_t p = start; p <= e - m; ++p)
        {
            if (Matches(p, text, m, caseSensitive) && (!wholeWord || IsWholeWord(p, m, p < e - m)))
                return static_cast<int32_t>(p);
        }
        return -1;
    }

private:
    static int Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

    static bool IsAlphanumeric(char c)
    {
        unsigned char b = static_cast<unsigned char>(c);
        return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    }

    bool Matches(int64_t p, const char* text, int64_t m, bool caseSensitive) const
    {
        for (int64_t i = 0; i < m; ++i)
        {
            char a = m_text[p + i], b = text[i];
            if (caseSensitive ? a != b : Upper(a) != Upper(b))
                return false;
        }
        return true;
    }

    // A match that ends exactly at the end of the range is not tested on its right.
    bool IsWholeWord(int64_t p, int64_t m, bool testRight) const
    {
        if (p > 0 && IsAlphanumeric(m_text[p - 1]))
            return false;
        return !(testRight && IsAlphanumeric(m_text[p + m]));
    }

    uint32_t m_length = 0;
    char m_text[Size];
};

} // namespace EngineCore
} // namespace Orrery
