// Appends text to one of the device's fixed program-text buffers, checking
// every append: once a piece does not fit, the writer stops writing and the
// finished text is empty, so that the stage is refused instead of compiled
// from a cut text. Graphics device layer; lives on the stack of one build or
// translation.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Orrery
{
namespace EngineCore
{

class ProgramTextWriter
{
public:
    // The buffer and the scratch area for formatted pieces are the device's.
    // A writer made with the length and overflow state of an earlier one
    // carries on where that one stopped.
    ProgramTextWriter(char* buffer, uint32_t capacity, char* scratch, uint32_t scratchSize, uint32_t length = 0,
                      bool overflow = false)
        : m_buffer(buffer), m_capacity(capacity), m_scratch(scratch), m_scratchSize(scratchSize),
          m_length(length < capacity ? length : 0), m_overflow(overflow || length >= capacity)
    {
        m_buffer[m_length] = 0;
    }

    void Append(const char* text, size_t length)
    {
        if (m_overflow)
            return;
        if (length >= m_capacity - m_length)
        {
            m_overflow = true;
            return;
        }
        std::memcpy(m_buffer + m_length, text, length);
        m_length += static_cast<uint32_t>(length);
        m_buffer[m_length] = 0;
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    // The piece and its line feed.
    void Line(const char* text)
    {
        Append(text);
        Append("\n", 1);
    }

#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void
    LineFormat(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(m_scratch, m_scratchSize, format, args);
        va_end(args);
        if (n < 0 || static_cast<uint32_t>(n) >= m_scratchSize)
        {
            m_overflow = true;
            return;
        }
        Append(m_scratch, static_cast<size_t>(n));
        Append("\n", 1);
    }

    bool HasOverflowed() const
    {
        return m_overflow;
    }
    void SetOverflowed()
    {
        m_overflow = true;
    }
    uint32_t GetLength() const
    {
        return m_length;
    }

    // The text, or "" after an overflow.
    const char* Finish()
    {
        if (m_overflow)
        {
            m_length = 0;
            m_buffer[0] = 0;
        }
        return m_buffer;
    }

private:
    char* m_buffer;
    uint32_t m_capacity;
    char* m_scratch;
    uint32_t m_scratchSize;
    uint32_t m_length;
    bool m_overflow;
};

} // namespace EngineCore
} // namespace Orrery
