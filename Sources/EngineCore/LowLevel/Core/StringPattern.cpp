// String::FindPattern: a recursive backtracking matcher for the script
// language's pattern syntax, plus the look-behind frontier "%f(sub)".
// Malformed patterns (warning in category 0) and patterns that cost too much
// (category 5, Scripting) end the search with one warning instead of raising
// an error.
#include "String.h"

#include "CharClass.h"
#include "Log.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

typedef const unsigned char* Cursor;

constexpr int kMaxCaptures = 32;
constexpr ptrdiff_t kCaptureOpen = -1;
constexpr ptrdiff_t kCapturePosition = -2;

// Backtracking is exponential on hostile patterns and every nested item takes
// a stack frame: a search spends a budget of steps (about one per pattern
// byte examined) and recurses at most this deep, then fails. The budget grows
// with the subject: with the square of its length up to a cap, so that one
// backtracking item over a text of thousands of bytes (quadratic in its
// length) completes, and linearly without a cap, so that scans and backtracking
// over texts of any length do.
constexpr uint64_t kMinSteps = 5000000;
constexpr uint64_t kQuadraticSteps = 4;
constexpr uint64_t kMaxQuadraticSteps = uint64_t(1) << 28;
constexpr uint64_t kStepsPerByte = 64;
constexpr int kMaxDepth = 200;

uint64_t StepBudget(uint64_t length)
{
    // The cap is reached long before the square could overflow.
    const uint64_t quadratic =
        length < (uint64_t(1) << 20) ? std::min(kQuadraticSteps * length * length, kMaxQuadraticSteps)
                                     : kMaxQuadraticSteps;
    return kMinSteps + quadratic + kStepsPerByte * length;
}

using CharClass::IsDigit;
using CharClass::IsLower;
using CharClass::IsUpper;

// Byte c against the class letter of "%x"; an upper-case class letter is the
// complement. Any other byte after "%" stands for itself.
bool MatchClass(unsigned char c, unsigned char letter)
{
    bool result;
    switch (IsUpper(letter) ? letter + ('a' - 'A') : letter)
    {
    case 'a': result = IsUpper(c) || IsLower(c); break;
    case 'c': result = std::iscntrl(c) != 0; break;
    case 'd': result = IsDigit(c); break;
    case 'l': result = IsLower(c); break;
    case 'p': result = std::ispunct(c) != 0; break;
    case 's': result = c == ' ' || (c >= 9 && c <= 13); break;
    case 'u': result = IsUpper(c); break;
    case 'w': result = IsUpper(c) || IsLower(c) || IsDigit(c); break;
    case 'x': result = std::isxdigit(c) != 0; break;
    case 'z': result = c == 0; break;
    default: return letter == c;
    }
    return IsUpper(letter) ? !result : result;
}

// Byte c against the set from "[" at p to its "]" at close.
bool MatchSet(unsigned char c, Cursor p, Cursor close)
{
    bool inside = true;
    if (p[1] == '^')
    {
        inside = false;
        ++p;
    }
    while (++p < close)
    {
        if (*p == '%')
        {
            ++p;
            if (MatchClass(c, *p))
                return inside;
        }
        else if (p[1] == '-' && p + 2 < close)
        {
            p += 2;
            if (p[-2] <= c && c <= *p)
                return inside;
        }
        else if (*p == c)
            return inside;
    }
    return !inside;
}

struct Capture
{
    Cursor start;
    ptrdiff_t length; // kCaptureOpen or kCapturePosition, else bytes
};

// One search: the subject, the pattern's end (moved while a "%f(sub)" runs),
// the captures and the budget.
class Matcher
{
public:
    Matcher(Cursor subject, Cursor subjectEnd, Cursor patternEnd)
        : m_subject(subject), m_subjectEnd(subjectEnd), m_patternEnd(patternEnd),
          m_maxSteps(StepBudget(static_cast<uint64_t>(subjectEnd - subject)))
    {
    }

    // The end of the match of the pattern from p at s, or null.
    Cursor Match(Cursor s, Cursor p);
    void ClearCaptures() { m_level = 0; }
    bool Failed() const { return m_failed; }

private:
    Cursor MatchItems(Cursor s, Cursor p);
    Cursor MatchQuantified(Cursor s, Cursor p, Cursor ep);
    Cursor MatchFrontier(Cursor s, Cursor p);
    Cursor MatchLookBehind(Cursor s, Cursor p);
    Cursor MaxExpand(Cursor s, Cursor p, Cursor ep);
    Cursor MinExpand(Cursor s, Cursor p, Cursor ep);
    Cursor StartCapture(Cursor s, Cursor p, ptrdiff_t what);
    Cursor EndCapture(Cursor s, Cursor p);
    Cursor MatchBackReference(Cursor s, unsigned char digit);
    Cursor MatchBalance(Cursor s, Cursor p);
    Cursor ItemEnd(Cursor p);
    Cursor SubPatternEnd(Cursor p);
    bool SingleMatch(unsigned char c, Cursor p, Cursor ep);
    bool Spend(uint64_t steps);
    void Fail(const char* warning, int category = kLogCategoryNone);

    Cursor m_subject;
    Cursor m_subjectEnd;
    Cursor m_patternEnd;
    uint64_t m_maxSteps;
    int m_level = 0;
    int m_depth = 0;
    uint64_t m_steps = 0;
    bool m_failed = false;
    Capture m_captures[kMaxCaptures];
};

// Ends the whole search: a malformed item fails wherever it is reached, so no
// later start could succeed, and the warning is logged once.
void Matcher::Fail(const char* warning, int category)
{
    if (!m_failed)
        Log::Warning(category, warning);
    m_failed = true;
}

bool Matcher::Spend(uint64_t steps)
{
    m_steps += steps;
    // Scripts are what write costly patterns: the give-up is theirs to read.
    if (m_steps > m_maxSteps)
        Fail("pattern search too long", kLogCategoryScripting);
    return !m_failed;
}

Cursor Matcher::Match(Cursor s, Cursor p)
{
    if (m_failed)
        return nullptr;
    if (m_depth >= kMaxDepth)
    {
        Fail("pattern recursion too deep");
        return nullptr;
    }
    ++m_depth;
    Cursor result = MatchItems(s, p);
    --m_depth;
    return m_failed ? nullptr : result;
}

// Dispatches on the item at p; an item that needs no backtracking loops here
// instead of recursing.
Cursor Matcher::MatchItems(Cursor s, Cursor p)
{
    for (;;)
    {
        if (p == m_patternEnd)
            return s;
        if (!Spend(1))
            return nullptr;
        unsigned char next = p + 1 < m_patternEnd ? p[1] : 0;
        if (*p == '(')
            return next == ')' ? StartCapture(s, p + 2, kCapturePosition) : StartCapture(s, p + 1, kCaptureOpen);
        if (*p == ')')
            return EndCapture(s, p + 1);
        if (*p == '$' && p + 1 == m_patternEnd)
            return s == m_subjectEnd ? s : nullptr;
        if (*p == '%' && next == 'f')
        {
            if (p + 2 < m_patternEnd && p[2] == '(')
                return MatchLookBehind(s, p + 3);
            p = MatchFrontier(s, p + 2);
            if (!p)
                return nullptr;
            continue;
        }
        if (*p == '%' && (next == 'b' || IsDigit(next)))
        {
            s = next == 'b' ? MatchBalance(s, p + 2) : MatchBackReference(s, next);
            if (!s)
                return nullptr;
            p += next == 'b' ? 4 : 2;
            continue;
        }
        Cursor ep = ItemEnd(p);
        if (!ep)
            return nullptr;
        unsigned char quantifier = ep < m_patternEnd ? *ep : 0;
        if (quantifier == '*' || quantifier == '+' || quantifier == '-')
            return MatchQuantified(s, p, ep);
        bool matched = s < m_subjectEnd && SingleMatch(*s, p, ep);
        if (quantifier == '?')
        {
            Cursor result = matched ? Match(s + 1, ep + 1) : nullptr;
            if (result || m_failed)
                return result;
            p = ep + 1;
            continue;
        }
        if (!matched)
            return nullptr;
        ++s;
        p = ep;
    }
}

// The single-byte item [p, ep) followed by the repeating quantifier at ep.
Cursor Matcher::MatchQuantified(Cursor s, Cursor p, Cursor ep)
{
    if (*ep == '*')
        return MaxExpand(s, p, ep);
    if (*ep == '-')
        return MinExpand(s, p, ep);
    bool matched = s < m_subjectEnd && SingleMatch(*s, p, ep);
    return matched ? MaxExpand(s + 1, p, ep) : nullptr;
}

Cursor Matcher::MaxExpand(Cursor s, Cursor p, Cursor ep)
{
    ptrdiff_t count = 0;
    while (s + count < m_subjectEnd && SingleMatch(s[count], p, ep))
        ++count;
    for (; count >= 0 && !m_failed; --count)
    {
        if (Cursor result = Match(s + count, ep + 1))
            return result;
    }
    return nullptr;
}

Cursor Matcher::MinExpand(Cursor s, Cursor p, Cursor ep)
{
    for (;;)
    {
        if (Cursor result = Match(s, ep + 1))
            return result;
        if (m_failed || s >= m_subjectEnd || !SingleMatch(*s, p, ep))
            return nullptr;
        ++s;
    }
}

Cursor Matcher::StartCapture(Cursor s, Cursor p, ptrdiff_t what)
{
    if (m_level >= kMaxCaptures)
    {
        Fail("too many captures");
        return nullptr;
    }
    m_captures[m_level].start = s;
    m_captures[m_level].length = what;
    ++m_level;
    Cursor result = Match(s, p);
    if (!result)
        --m_level;
    return result;
}

Cursor Matcher::EndCapture(Cursor s, Cursor p)
{
    int index = m_level - 1;
    while (index >= 0 && m_captures[index].length != kCaptureOpen)
        --index;
    if (index < 0)
    {
        Fail("invalid capture index");
        return nullptr;
    }
    m_captures[index].length = s - m_captures[index].start;
    Cursor result = Match(s, p);
    if (!result)
        m_captures[index].length = kCaptureOpen;
    return result;
}

// "%1" to "%9"; a position capture never matches.
Cursor Matcher::MatchBackReference(Cursor s, unsigned char digit)
{
    int index = digit - '1';
    if (index < 0 || index >= m_level || m_captures[index].length == kCaptureOpen)
    {
        Fail("invalid capture index");
        return nullptr;
    }
    ptrdiff_t length = m_captures[index].length;
    if (length < 0 || !Spend(static_cast<uint64_t>(length)))
        return nullptr;
    if (m_subjectEnd - s >= length && std::memcmp(m_captures[index].start, s, static_cast<size_t>(length)) == 0)
        return s + length;
    return nullptr;
}

// "%bxy" with p at x.
Cursor Matcher::MatchBalance(Cursor s, Cursor p)
{
    if (m_patternEnd - p < 2)
    {
        Fail("unbalanced pattern");
        return nullptr;
    }
    if (s >= m_subjectEnd || *s != p[0])
        return nullptr;
    ptrdiff_t depth = 1;
    for (Cursor q = s + 1; q < m_subjectEnd; ++q)
    {
        if (*q == p[1])
        {
            if (--depth == 0)
                return Spend(static_cast<uint64_t>(q - s)) ? q + 1 : nullptr;
        }
        else if (*q == p[0])
            ++depth;
    }
    Spend(static_cast<uint64_t>(m_subjectEnd - s));
    return nullptr;
}

// "%f[set]" with p after "%f": the pattern position after the set when s is
// a frontier of the set, else null.
Cursor Matcher::MatchFrontier(Cursor s, Cursor p)
{
    if (p >= m_patternEnd || *p != '[')
    {
        Fail("missing `[' or `(' after `%f' in pattern");
        return nullptr;
    }
    Cursor ep = ItemEnd(p);
    if (!ep || !Spend(static_cast<uint64_t>(ep - p) * 2))
        return nullptr;
    // At the subject end the byte there is read: the terminator, or the byte at `to`.
    unsigned char previous = s == m_subject ? 0 : s[-1];
    if (MatchSet(previous, p, ep - 1) || !MatchSet(*s, p, ep - 1))
        return nullptr;
    return ep;
}

// "%f(sub)" with p after "(": the empty text at s matches when the match of
// sub from some start q, from the subject start up to s, ends exactly at s;
// the rest of the pattern follows from s.
Cursor Matcher::MatchLookBehind(Cursor s, Cursor p)
{
    Cursor subEnd = SubPatternEnd(p);
    if (!subEnd)
        return nullptr;
    // A sub-pattern like "[(])" can close an outer capture: failures restore
    // the captures below the level (those above it are rewritten before use).
    const int level = m_level;
    const size_t savedBytes = sizeof(Capture) * static_cast<size_t>(level);
    Capture saved[kMaxCaptures];
    std::memcpy(saved, m_captures, savedBytes);
    const Cursor patternEnd = m_patternEnd;
    bool found = false;
    for (Cursor q = m_subject; q <= s && !found && Spend(1); ++q)
    {
        m_patternEnd = subEnd;
        found = Match(q, p) == s;
        m_patternEnd = patternEnd;
        if (!found)
        {
            m_level = level;
            std::memcpy(m_captures, saved, savedBytes);
        }
    }
    Cursor result = found ? Match(s, subEnd + 1) : nullptr;
    if (!result)
    {
        m_level = level;
        std::memcpy(m_captures, saved, savedBytes);
    }
    return result;
}

// The ")" that closes "%f(" for the sub-pattern from p: parentheses nest and
// "%" escapes the byte after it. Null (with the warning) when it is missing.
Cursor Matcher::SubPatternEnd(Cursor p)
{
    Cursor start = p;
    int depth = 1;
    while (p < m_patternEnd)
    {
        if (*p == '%')
            p += p + 1 < m_patternEnd ? 2 : 1;
        else if (*p == '(')
            ++depth, ++p;
        else if (*p == ')' && --depth == 0)
            return Spend(static_cast<uint64_t>(p - start)) ? p : nullptr;
        else
            ++p;
    }
    Fail("malformed pattern (missing `)')");
    return nullptr;
}

// The end of the single-byte item at p (a byte, ".", "%x" or a set).
Cursor Matcher::ItemEnd(Cursor p)
{
    Cursor start = p;
    unsigned char c = *p++;
    if (c == '%')
    {
        if (p >= m_patternEnd)
        {
            Fail("malformed pattern (ends with `%')");
            return nullptr;
        }
        return p + 1;
    }
    if (c != '[')
        return p;
    if (p < m_patternEnd && *p == '^')
        ++p;
    // The first byte belongs to the set even when it is "]".
    do
    {
        if (p >= m_patternEnd)
        {
            Fail("malformed pattern (missing `]')");
            return nullptr;
        }
        if (*p++ == '%' && p < m_patternEnd)
            ++p;
    } while (p >= m_patternEnd || *p != ']');
    return Spend(static_cast<uint64_t>(p - start)) ? p + 1 : nullptr;
}

bool Matcher::SingleMatch(unsigned char c, Cursor p, Cursor ep)
{
    switch (*p)
    {
    case '.':
        return Spend(1);
    case '%':
        return Spend(1) && MatchClass(c, p[1]);
    case '[':
        return Spend(static_cast<uint64_t>(ep - p)) && MatchSet(c, p, ep - 1);
    default:
        return Spend(1) && *p == c;
    }
}

} // namespace

bool String::FindPattern(const char* pattern, int32_t& start, int32_t& end, int32_t from, int32_t to) const
{
    if (!pattern || !*pattern || IsEmpty() || from < 0)
        return false;
    int64_t n = GetCharCount();
    int64_t last = to == -1 || to > n ? n : to;
    if (from > n || last < from)
        return false;
    Cursor subject = reinterpret_cast<const unsigned char*>(m_data);
    Cursor p = reinterpret_cast<const unsigned char*>(pattern);
    const bool anchored = *p == '^';
    Matcher matcher(subject, subject + last, p + std::strlen(pattern));
    if (anchored)
        ++p;
    for (Cursor s = subject + from;; ++s)
    {
        matcher.ClearCaptures();
        if (Cursor matchEnd = matcher.Match(s, p))
        {
            start = static_cast<int32_t>(s - subject);
            end = static_cast<int32_t>(matchEnd - subject);
            return true;
        }
        if (matcher.Failed() || anchored || s == subject + last)
            return false;
    }
}

} // namespace EngineCore
} // namespace Orrery
