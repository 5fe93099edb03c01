// Fixed-capacity text held inline (at most Size - 1 characters and the zero),
// for scratch text that must not allocate. Core library; the engine uses a
// Size of 1024. Category is kept for the container convention only.
#pragma once

#include "String.h"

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
        return FindInBytes(m_text, GetCharCount(), text, start, end, caseSensitive, wholeWord);
    }

private:
    uint32_t m_length = 0;
    char m_text[Size];
};

} // namespace EngineCore
} // namespace Orrery
