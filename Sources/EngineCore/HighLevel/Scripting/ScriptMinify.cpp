// Script::MinifySource: a one-pass lexer over Lua source that drops comments
// and the blanks that separate nothing, and copies string literals whole.

#include "Script.h"

namespace Orrery {
namespace EngineCore {

namespace {

bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool IsSpaceWithinLine(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

class Minifier
{
public:
    Minifier(const String& source, bool stripLiterals, bool joinLines)
        : m_source(source.GetBuffer()), m_size(source.GetCharCount()), m_strip(stripLiterals), m_join(joinLines)
    {
        // The output is never longer than the source.
        m_out.Reserve(m_size);
    }

    void Run(String& out)
    {
        uint32_t i = 0;
        while (i < m_size)
        {
            char c = m_source[i];
            uint32_t level = 0;
            if (IsLineBreak(c))
            {
                i = CodeLineBreak(i);
            }
            else if (IsSpaceWithinLine(c))
            {
                m_pendingBlank = true;
                ++i;
            }
            else if (c == '-' && i + 1 < m_size && m_source[i + 1] == '-')
            {
                i = Comment(i);
            }
            else if (c == '"' || c == '\'')
            {
                i = QuotedString(i);
            }
            else if (c == '[' && IsLongBracket(i, level))
            {
                i = LongString(i, level);
            }
            else
            {
                Code(c);
                ++i;
            }
        }
        out.Empty();
        out.AppendBuffer(m_out.GetSize(), reinterpret_cast<const char*>(m_out.GetData()));
    }

private:
    void Emit(char c) { m_out.AddData(1, &c); }

    void EmitRange(uint32_t from, uint32_t to)
    {
        if (to > from)
            m_out.AddData(to - from, m_source + from);
    }

    // Whether a and b written next to each other would read as one token (or
    // start a comment or a long bracket) where a blank kept them apart.
    bool Joins(char a, char b) const
    {
        if (a == 0 || a == '\n')
            return false;
        if (IsNameCharacter(a) && IsNameCharacter(b))
            return true;
        if ((a == '-' && b == '-') || (a == '[' && (b == '[' || b == '=')) || (a == '.' && b == '.'))
            return true;
        if (b == '=' && (a == '=' || a == '<' || a == '>' || a == '~'))
            return true;
        // "1 .. x" must not become the malformed number "1..x".
        return b == '.' && m_inNumber;
    }

    void BeginToken(char first)
    {
        if (m_pendingBlank && Joins(m_last, first))
            Emit(' ');
        m_pendingBlank = false;
    }

    void Code(char c)
    {
        BeginToken(c);
        Emit(c);
        if (IsNameCharacter(c) && !IsNameCharacter(m_last))
            m_inNumber = IsDigit(c);
        else if (!IsNameCharacter(c))
            m_inNumber = false;
        m_last = c;
    }

    // A line break as Lua counts it: "\n", "\r", or either followed by the
    // other. Returns the position after it.
    uint32_t SkipLineBreak(uint32_t i) const
    {
        char c = m_source[i++];
        if (i < m_size && IsLineBreak(m_source[i]) && m_source[i] != c)
            ++i;
        return i;
    }

    void WriteLineBreak()
    {
        Emit('\n');
        m_last = '\n';
        m_inNumber = false;
        m_pendingBlank = false;
    }

    uint32_t CodeLineBreak(uint32_t i)
    {
        if (m_join)
            m_pendingBlank = true;
        else
            WriteLineBreak();
        return SkipLineBreak(i);
    }

    // At '[': true with the number of '=' when "[", "="*level, "[" starts here.
    bool IsLongBracket(uint32_t i, uint32_t& level) const
    {
        uint32_t j = i + 1;
        while (j < m_size && m_source[j] == '=')
            ++j;
        if (j >= m_size || m_source[j] != '[')
            return false;
        level = j - i - 1;
        return true;
    }

    // Position of the closing "]", "="*level, "]" at or after from; m_size
    // when there is none.
    uint32_t FindLongBracketEnd(uint32_t from, uint32_t level) const
    {
        for (uint32_t i = from; i < m_size; ++i)
        {
            if (m_source[i] != ']')
                continue;
            uint32_t j = i + 1;
            while (j < m_size && m_source[j] == '=' && j - i - 1 < level)
                ++j;
            if (j - i - 1 == level && j < m_size && m_source[j] == ']')
                return i;
        }
        return m_size;
    }

    uint32_t Comment(uint32_t i)
    {
        uint32_t level = 0;
        uint32_t j = i + 2;
        if (j < m_size && m_source[j] == '[' && IsLongBracket(j, level))
            return LongComment(i, j + level + 2, level);
        while (j < m_size && !IsLineBreak(m_source[j]))
            ++j;
        // The line break itself is code's: it is written by the main loop.
        m_pendingBlank = true;
        return j;
    }

    uint32_t LongComment(uint32_t start, uint32_t body, uint32_t level)
    {
        uint32_t end = FindLongBracketEnd(body, level);
        if (end == m_size)
        {
            // Unfinished: kept so that Lua still refuses it.
            BeginToken('-');
            EmitRange(start, m_size);
            return m_size;
        }
        for (uint32_t i = body; i < end;)
        {
            if (!IsLineBreak(m_source[i]))
            {
                ++i;
                continue;
            }
            if (!m_join)
                WriteLineBreak();
            i = SkipLineBreak(i);
        }
        m_pendingBlank = true;
        return end + level + 2;
    }

    uint32_t QuotedString(uint32_t i)
    {
        char quote = m_source[i];
        BeginToken(quote);
        Emit(quote);
        uint32_t j = i + 1;
        while (j < m_size)
        {
            char c = m_source[j];
            if (c == quote)
            {
                Emit(quote);
                ++j;
                break;
            }
            // Lua refuses a line break that is not escaped: leave it to the code.
            if (IsLineBreak(c))
                break;
            uint32_t next = j + 1;
            if (c == '\\' && next < m_size)
                next = IsLineBreak(m_source[next]) ? SkipLineBreak(next) : next + 1;
            if (!m_strip)
                EmitRange(j, next);
            j = next;
        }
        m_last = quote;
        m_inNumber = false;
        return j;
    }

    uint32_t LongString(uint32_t i, uint32_t level)
    {
        BeginToken('[');
        uint32_t body = i + level + 2;
        uint32_t end = FindLongBracketEnd(body, level);
        if (end == m_size || !m_strip)
        {
            uint32_t stop = end == m_size ? m_size : end + level + 2;
            EmitRange(i, stop);
        }
        else
        {
            EmitRange(i, body);
            EmitRange(end, end + level + 2);
        }
        m_last = ']';
        m_inNumber = false;
        return end == m_size ? m_size : end + level + 2;
    }

    const char* m_source;
    uint32_t m_size;
    bool m_strip;
    bool m_join;
    Buffer m_out;
    char m_last = 0;
    bool m_inNumber = false;
    bool m_pendingBlank = false;
};

} // namespace

void Script::MinifySource(String& out, const String& source, bool stripLiterals, bool joinLines)
{
    Minifier minifier(source, stripLiterals, joinLines);
    minifier.Run(out);
}

} // namespace EngineCore
} // namespace Orrery
