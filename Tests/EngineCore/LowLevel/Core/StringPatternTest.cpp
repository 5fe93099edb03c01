#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "HexText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The captured warnings as "category: text".
std::vector<std::string> CategorisedWarnings()
{
    std::vector<std::string> warnings;
    for (const LogCapture::Line& line : LogCapture::Lines())
    {
        if (line.kind == 'W')
            warnings.push_back(std::to_string(line.category) + ": " + line.text);
    }
    return warnings;
}

} // namespace

// Captures the warnings of each test.
class StringPattern : public ::testing::Test
{
protected:
    void SetUp() override { LogCapture::Install(); }
    void TearDown() override { LogCapture::Uninstall(); }
};

namespace {

// "start end", or "none" when nothing is found.
std::string Find(const std::string& subject, const std::string& pattern, int32_t from = 0, int32_t to = -1)
{
    String s(subject.c_str());
    int32_t start = -7, end = -7;
    if (!s.FindPattern(pattern.c_str(), start, end, from, to))
        return start == -7 && end == -7 ? "none" : "none, but outputs written";
    return std::to_string(start) + " " + std::to_string(end);
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}
} // namespace

TEST_F(StringPattern, FindsTheFirstMatch)
{
    const struct
    {
        const char* subject;
        const char* pattern;
        int32_t from, to;
        const char* result;
    } cases[] = {
        {"abc123def", "%d+", 0, -1, "3 6"},
        {"abc", "^b", 0, -1, "none"},
        {"abc", "^b", 1, -1, "1 2"},
        {"aba", "a$", 0, -1, "2 3"},
        {"aab", "a$", 0, 2, "1 2"},           // "$" is the end given by to
        {"x$y", "$y", 0, -1, "1 3"},          // "$" elsewhere is a byte
        {"abc", "c", 0, 2, "none"},           // nothing is consumed at or after to
        {"abc", "x*", 0, -1, "0 0"},
        {"abc", "x*", 3, -1, "3 3"},          // an empty match at the end
        {"abc", "x*", 1, 1, "1 1"},
        {"xaaa", "a*", 0, -1, "0 0"},
        {"xaaa", "a+", 0, -1, "1 4"},
        {"aaab", "a-b", 0, -1, "0 4"},
        {"aaa", "a-$", 0, -1, "0 3"},
        {"b", "a?b", 0, -1, "0 1"},
        {"ab", "a?b", 0, -1, "0 2"},
        {"a.b", "%.", 0, -1, "1 2"},
        {"%", "%%", 0, -1, "0 1"},
        {"A1_", "%W", 0, -1, "2 3"},
        {"a\tb", "%s", 0, -1, "1 2"},
        {"a]b", "[]]", 0, -1, "1 2"},
        {"]a", "[^]]", 0, -1, "1 2"},
        {"x-", "[a-]", 0, -1, "1 2"},         // "-" at the end of a set is a byte
        {"\xE9", "[\xE0-\xFF]", 0, -1, "0 1"}, // ranges compare unsigned bytes
        {"ab", "()b", 0, -1, "1 2"},
        {"aa", "()%1", 0, -1, "none"},        // a position capture never matches
        {"xaa", "(a)%1", 0, -1, "1 3"},
        {"hello world", "(o)(.-)%1", 0, -1, "4 8"},
        {"abab", "(ab)%1", 0, 3, "none"},     // a back-reference stops at to
        {"x(a(b)c)y", "%b()", 0, -1, "1 8"},
        {"f(a(b)", "%b()", 0, -1, "3 6"},
        {"x()", "%b()", 0, -1, "1 3"},
        {"x(ab)", "%b()", 0, 4, "none"},
        {"'a'b'", "%b''", 0, -1, "0 3"},
        {"  hello", "%f[%w]%w+", 0, -1, "2 7"},
        {"THE (quick) fox", "%f[%a]%a+", 5, -1, "5 10"},
        {"ab", "%f[b]", 0, 1, "1 1"},         // the frontier reads the byte at to
        {"ab", "b%f[%z]", 0, -1, "1 2"},
        {"xabc", "%f(ab)c", 0, -1, "3 4"},
        {"xac", "%f(ab)c", 0, -1, "none"},
        {"abc", "%f()b", 0, -1, "1 2"},       // an empty sub-pattern matches everywhere
        {"aXb", "%f(%u)b", 0, -1, "2 3"},
        {"a(b)c", "%f(%(b%))c", 0, -1, "4 5"},
        {"aab", "%f((a)%1)b", 0, -1, "2 3"},  // nested parentheses, shared captures
        {"ab", "(a)%f(%1)b", 0, -1, "0 2"},
        {"aab", "%f(a)a", 0, -1, "1 2"},
        {"aab", "%f(a+)a", 0, -1, "none"},    // only the first match from each start counts
        {"xabc", "%f(%f(a)b)c", 0, -1, "3 4"},
        {"ab", "b%f(ab)", 0, -1, "1 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, Find(c.subject, c.pattern, c.from, c.to)) << c.subject << " ~ " << c.pattern;
    EXPECT_TRUE(CategorisedWarnings().empty());
}

TEST_F(StringPattern, RefusesBadArguments)
{
    String s("abc");
    int32_t start = -7, end = -7;
    EXPECT_FALSE(s.FindPattern(nullptr, start, end));
    EXPECT_FALSE(s.FindPattern("", start, end));
    EXPECT_FALSE(String().FindPattern("x*", start, end));
    EXPECT_FALSE(s.FindPattern("x*", start, end, 4));
    EXPECT_FALSE(s.FindPattern("x*", start, end, -1));
    EXPECT_FALSE(s.FindPattern("x*", start, end, 2, 1));
    EXPECT_FALSE(s.FindPattern("x*", start, end, 0, -2));
    EXPECT_EQ(-7, start);
    EXPECT_EQ(-7, end);
    EXPECT_TRUE(s.FindPattern("c", start, end, 0, 99)); // a to beyond the end means the end
    EXPECT_EQ(2, start);
    EXPECT_EQ(3, end);
}

TEST_F(StringPattern, MalformedPatternsWarnOnceAndFail)
{
    const struct
    {
        std::string pattern;
        const char* subject;
        const char* warning;
    } cases[] = {
        {"[a", "a", "malformed pattern (missing `]')"},
        {"a[^", "aa", "malformed pattern (missing `]')"},
        {"[a%]", "a", "malformed pattern (missing `]')"},
        {"a%", "aa", "malformed pattern (ends with `%')"},
        {Repeat("(", 33), "a", "too many captures"},
        {Repeat("()", 33), "a", "too many captures"},
        {"%0", "a", "invalid capture index"},
        {"(a)%2", "aa", "invalid capture index"},
        {"(a%1)", "aa", "invalid capture index"},  // capture still open
        {"a)", "a", "invalid capture index"},
        {"%b", "a", "unbalanced pattern"},
        {"%bx", "x", "unbalanced pattern"},
        {"%f(a", "a", "malformed pattern (missing `)')"},
        {"%f(a%)", "a", "malformed pattern (missing `)')"}, // "%" escapes the ")"
        {"%fa", "a", "missing `[' or `(' after `%f' in pattern"},
        {"a%f", "aa", "missing `[' or `(' after `%f' in pattern"},
    };
    for (const auto& c : cases)
    {
        LogCapture::Clear();
        EXPECT_EQ("none", Find(c.subject, c.pattern)) << c.pattern;
        ASSERT_EQ(1u, CategorisedWarnings().size()) << c.pattern;
        EXPECT_EQ(std::string("0: ") + c.warning, CategorisedWarnings()[0]) << c.pattern;
    }
    // An item is checked only where the match reaches it; 32 captures are fine.
    LogCapture::Clear();
    EXPECT_EQ("none", Find("abc", "x[a"));
    EXPECT_EQ("0 1", Find("a", Repeat("()", 32) + "a"));
    EXPECT_TRUE(CategorisedWarnings().empty());
}

// Backtracking on hostile patterns ran for hours or overflowed the stack: a
// budget of steps and of recursion depth now fails the search with a warning.
TEST_F(StringPattern, HostilePatternsStopWithAWarning)
{
    // The give-up on cost is the scripts' (category 5); the others are
    // malformed patterns (category 0).
    const struct
    {
        std::string pattern;
        std::string subject;
        const char* warning;
    } cases[] = {
        {"(.-)*x", std::string(100000, 'a'), "5: pattern search too long"},
        {"a*a*a*a*a*a*a*a*b", std::string(2000, 'a'), "5: pattern search too long"},
        {"%f(.-b)c", std::string(100000, 'a'), "5: pattern search too long"},
        {Repeat("a*", 100000), "aaa", "0: pattern recursion too deep"},
        {Repeat("%f(", 20000) + Repeat(")", 20000), "aaa", "5: pattern search too long"},
        {Repeat("(", 100000) + "a" + Repeat(")", 100000), "a", "0: too many captures"},
    };
    for (const auto& c : cases)
    {
        LogCapture::Clear();
        EXPECT_EQ("none", Find(c.subject, c.pattern)) << c.pattern.substr(0, 20);
        ASSERT_EQ(1u, CategorisedWarnings().size()) << c.pattern.substr(0, 20);
        EXPECT_EQ(c.warning, CategorisedWarnings()[0]) << c.pattern.substr(0, 20);
    }
    // A plain scan of a megabyte stays well inside the budget.
    LogCapture::Clear();
    EXPECT_EQ("1000000 1000003", Find(std::string(1000000, 'a') + "123", "%d+"));
    EXPECT_EQ("0 1000003", Find(std::string(1000000, 'a') + "123", "^.-%d+$"));
    EXPECT_TRUE(CategorisedWarnings().empty());
}

// A fixed budget of steps gave up on one backtracking item over a few
// thousand bytes, answering "no match" where there is one. The budget now
// grows with the text.
TEST_F(StringPattern, BacktrackingOverOrdinaryTextsFindsTheMatch)
{
    const struct
    {
        std::string subject;
        const char* pattern;
        std::string expected;
    } cases[] = {
        {std::string(3000, 'a') + "cab", "a*b", "3001 3003"},
        {std::string(2000, 'a') + "c" + std::string(10, 'a') + "b", "a-b", "2001 2012"},
        {std::string(8000, 'a') + "cab", "a*b", "8001 8003"},
        {std::string(8000, 'a') + "c" + std::string(10, 'a') + "b", "a-b", "8001 8012"},
        {std::string(300000, 'x') + "<b>" + std::string(300000, 'y') + "</b>", "<b>(.-)</b>", "300000 600007"},
        {std::string(300000, ' ') + "word", "^%s*(.-)%s*$", "0 300004"},
    };
    for (const auto& c : cases)
    {
        LogCapture::Clear();
        EXPECT_EQ(c.expected, Find(c.subject, c.pattern)) << c.pattern << " over " << c.subject.size();
        EXPECT_TRUE(CategorisedWarnings().empty()) << c.pattern;
    }
}

// Patterns at the very end of heap buffers: the address sanitizer sees any
// read past the pattern, the subject or the capture slots.
TEST_F(StringPattern, StaysWithinPatternAndSubject)
{
    const std::string subject = std::string(300, 'a') + "(b";
    for (const char* pattern : {"%b(", "%b", "%f", "%f(", "%f[", "[", "[^", "[%", "%", "(", "a-", "%f(%", "b%1", "b$"})
    {
        LogCapture::Clear();
        const std::vector<char> exact(pattern, pattern + std::strlen(pattern) + 1);
        String s(subject.c_str());
        int32_t start, end;
        s.FindPattern(exact.data(), start, end, 290);
        EXPECT_LE(CategorisedWarnings().size(), 1u) << pattern;
    }
}

namespace {
std::mt19937 g_random(16);

int Roll(int count) { return static_cast<int>(g_random() % static_cast<unsigned>(count)); }

std::string RandomSubject()
{
    static const char kBytes[] = "aabbcx()1 _-]%.A";
    std::string s;
    for (int i = Roll(12) + 1; i > 0; --i)
        s += kBytes[Roll(sizeof(kBytes) - 1)];
    return s;
}

std::string RandomPattern()
{
    static const char* const kAtoms[] = {"a", "b", "c", "x", ".", "%a", "%d", "%s", "%w", "%W", "%p", "%l", "%u",
                                         "[abc]", "[^a]", "[a-c]", "[%d_]", "[]]", "[^]a]", "%(", "%)", "%%", " ",
                                         "-", "%."};
    static const char* const kQuantifiers[] = {"", "", "", "*", "+", "-", "?"};
    static const char* const kSpecials[] = {"(", ")", "()", "%1", "%2", "%b()", "%f[%w]", "%f[^a]", "$"};
    std::string p = Roll(4) == 0 ? "^" : "";
    for (int i = Roll(5) + 1; i > 0; --i)
    {
        if (Roll(4) == 0)
            p += kSpecials[Roll(sizeof(kSpecials) / sizeof(kSpecials[0]))];
        else
            p += std::string(kAtoms[Roll(sizeof(kAtoms) / sizeof(kAtoms[0]))]) + kQuantifiers[Roll(7)];
    }
    if (Roll(6) == 0)
        p += "$";
    if (Roll(30) == 0)
        p += Roll(2) ? "[a" : "%";
    return p;
}

struct InterpreterCase
{
    std::string subject, pattern;
    int init; // 0-based
};

// The interpreter's string.find over the cases, one line each: "start end"
// (1-based, end inclusive), "N" for no match, or "E message".
std::vector<std::string> RunInterpreter(const std::vector<InterpreterCase>& cases)
{
    const std::string base = ::testing::TempDir() + "pattern_oracle_" + std::to_string(getpid());
    std::ofstream(base + ".lua") << "local function unhex(h) return (h:gsub('..', function(x) "
                                    "return string.char(tonumber(x, 16)) end)) end\n"
                                    "for line in io.lines() do\n"
                                    "  local s, p, i = line:match('^(%x*) (%x*) (%d+)$')\n"
                                    "  local ok, a, b = pcall(string.find, unhex(s), unhex(p), tonumber(i))\n"
                                    "  if not ok then print('E ' .. tostring(a))\n"
                                    "  elseif a then print(a .. ' ' .. b) else print('N') end\n"
                                    "end\n";
    {
        std::ofstream input(base + ".txt");
        for (const InterpreterCase& c : cases)
            input << ToHex(c.subject) << ' ' << ToHex(c.pattern) << ' ' << c.init + 1 << '\n';
    }
    std::vector<std::string> lines;
    FILE* pipe = popen(("lua5.1 " + base + ".lua < " + base + ".txt").c_str(), "r");
    if (!pipe)
        return lines;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe))
        lines.push_back(std::string(line, std::strcspn(line, "\n")));
    pclose(pipe);
    std::remove((base + ".lua").c_str());
    std::remove((base + ".txt").c_str());
    return lines;
}
// Our warning for the interpreter's error "E message": this interpreter
// quotes with "'" on both sides, and two texts differ.
std::string ExpectedWarning(const std::string& error)
{
    if (error.find("invalid pattern capture") != std::string::npos)
        return "0: invalid capture index";
    if (error.find("after '%f'") != std::string::npos)
        return "0: missing `[' or `(' after `%f' in pattern";
    std::string text = error.substr(2);
    size_t quote = text.find('\'');
    if (quote != std::string::npos)
        text[quote] = '`';
    return "0: " + text;
}

// The interpreter searches a pattern without any of these bytes as plain
// text, where a lone ")" is a byte rather than a malformed capture.
bool SearchedAsPlainText(const std::string& pattern) { return pattern.find_first_of("^$*+?.([%-") == std::string::npos; }
} // namespace

TEST_F(StringPattern, AgreesWithTheScriptInterpreter)
{
    if (std::system("lua5.1 -e '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lua5.1 not found";
    // The same cases in every run, whatever ran before.
    g_random.seed(16);
    std::vector<InterpreterCase> cases = {
        {"hello world from Lua", "(%w+) (%w+)", 0}, {"key = value", "^(%w+)%s*=%s*(%w+)$", 0},
        {"[[x]]", "%[(.-)%]", 0},                   {"THE (quick) fox", "%f[%a]%a+", 4},
        {"a,b,,c", ",,", 0},                        {"  trim  ", "^%s*(.-)%s*$", 0},
        {"f(a(b)c)", "%b()$", 0},                   {"abcabcabc", "(abc)%1%1", 0},
        {"aaa", "a-a", 1},                          {"0x1F", "^0x(%x+)$", 0},
    };
    for (int i = 0; i < 3000; ++i)
    {
        std::string subject = RandomSubject();
        cases.push_back({subject, RandomPattern(), Roll(static_cast<int>(subject.size()) + 1)});
    }
    const std::vector<std::string> expected = RunInterpreter(cases);
    ASSERT_EQ(cases.size(), expected.size());
    int compared = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const InterpreterCase& c = cases[i];
        // The interpreter refuses to return an unclosed capture; positions are not returned here.
        if (expected[i].find("unfinished capture") != std::string::npos)
            continue;
        if (SearchedAsPlainText(c.pattern) && c.pattern.find(')') != std::string::npos)
            continue;
        LogCapture::Clear();
        const std::string found = Find(c.subject, c.pattern, c.init);
        const std::string where = "subject \"" + c.subject + "\" pattern \"" + c.pattern + "\" init " + std::to_string(c.init);
        if (expected[i][0] == 'E')
        {
            EXPECT_EQ("none", found) << where;
            ASSERT_EQ(1u, CategorisedWarnings().size()) << where << ": " << expected[i];
            EXPECT_EQ(ExpectedWarning(expected[i]), CategorisedWarnings()[0]) << where;
            continue;
        }
        EXPECT_TRUE(CategorisedWarnings().empty()) << where;
        int start = 0, last = 0;
        if (std::sscanf(expected[i].c_str(), "%d %d", &start, &last) == 2)
            EXPECT_EQ(std::to_string(start - 1) + " " + std::to_string(last), found) << where;
        else
            EXPECT_EQ("none", found) << where;
        ++compared;
    }
    EXPECT_GT(compared, 2500);
}
