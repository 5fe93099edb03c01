#include "EngineCore/HighLevel/AI/API/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"

#include "CommandOracle.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const char* const kInvalidOption = "invalid option to `format'";
const char* const kTooLongDigits = "invalid format (width or precision too long)";
const char* const kTooLong = "invalid format (too long)";

// Scripts reach the packages string and table; bytes(s) gives a text's bytes
// as "195 169".
class AIScriptAPI_StringTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_String::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Table::GetInstance()));
        Begin();
        Run("function joined(...) local s = '' for i = 1, select('#', ...) do "
            "s = s .. (i > 1 and ',' or '') .. tostring((select(i, ...))) end return s end "
            "function bytes(s) local t = {} for i = 1, string.len(s) do t[i] = string.byte(s, i) end "
            "return table_concat(t) end "
            "function table_concat(t) local s = '' for i = 1, #t do s = s .. (i > 1 and ' ' or '') .. t[i] end "
            "return s end");
        LogCapture::Clear();
    }

    // A global text with any bytes.
    void SetText(const char* global, const std::string& bytes)
    {
        lua_pushlstring(m_host->GetLuaState(), bytes.data(), bytes.size());
        lua_setglobal(m_host->GetLuaState(), global);
    }
    std::string Text(const std::string& expression)
    {
        Run("__text = " + expression);
        lua_getglobal(m_host->GetLuaState(), "__text");
        size_t length = 0;
        const char* bytes = lua_tolstring(m_host->GetLuaState(), -1, &length);
        std::string text = bytes ? std::string(bytes, length) : "<not a text>";
        lua_pop(m_host->GetLuaState(), 1);
        return text;
    }
};

TEST_F(AIScriptAPI_StringTest, Examples)
{
    const struct
    {
        const char* lua;
        const char* expected;
    } cases[] = {
        {"string.getByte('\\195\\169', 0), string.getByte('\\195\\169', 2), string.getByte('A', -1), "
         "string.getByte('A', 1e38), string.getLength('\\195\\169'), string.isEmpty(''), string.isEmpty(0)",
         "-61,-1,65,-1,2,true,false"},
        {"string.format('%5.2f|%d|%s', 3.14159, 7.9, 'x'), string.format('%%|%x|%X|%o|%u', 255, 255, 8, -3)",
         " 3.14|7|x,%|ff|FF|10|0"},
        {"string.format('%s|%s|%.2s|%5s', nil, 12, 'abc', 'ab'), string.format('%d %d', 1), string.format('%c', 65)",
         "|12|ab|   ab,1 0,A"},
        {"string.format('%-+ #05d|%i', 42, -2^40), string.format('%g', 1e20)", "+42  |-2147483648,1e+20"},
        {"string.replace('a.b.c', '.', '--'), string.replace('abc', '', 'x'), string.replace('aaa', 'aa', 'b')",
         "a--b--c,abc,ba"},
        {"string.contains('abc', 'bc'), string.contains('abc', 'cb'), string.contains('abc'), string.contains('', 'a')",
         "true,false,true,false"},
        {"string.findFirst('abcabc', 'c', 3), string.findFirst('abcabc', 'c', -1), string.findFirst('abc', 'c', 3), "
         "string.findFirst('abc', 'x', 0), string.findFirst('abc', 'c', 1e38)",
         "5,2,-1,-1,-1"},
        {"joined(string.findFirstMatching('key=42', '%d+', 0)), joined(string.findFirstMatching('key=42', '^k', 1)), "
         "joined(string.findFirstMatching('abc', '', 0)), joined(string.findFirstMatching('abc', 'c', 3)), "
         "string.findFirstMatching('(a(b))', '%b()', 1)",
         "4,2,-1,0,-1,0,-1,0,2,3"},
        {"string.lower('AbC\\201'), string.upper('aBc\\233')", "abc\xC9,ABC\xE9"},
        {"string.toNumber('0x1F'), string.toNumber('0X1F'), string.toNumber(' 12'), string.toNumber('1e3'), "
         "string.toNumber('0xFFFFFFFFFF') == string.toNumber('0xFFFFFFFF'), string.toNumber('0x'), "
         "string.toNumber('0x1g'), string.toNumber('-2.5'), string.toNumber('12a'), string.toNumber(''), "
         "string.toNumber('12\\0003')",
         "31,nil,nil,1000,true,0,1,-2.5,nil,nil,nil"},
        {"string.getSubString('abcdef', -2, 5), string.getSubString('abcdef', -10, 2), "
         "string.getSubString('abcdef', 1, 0), string.getSubString('abcdef', 6, 1), string.getSubString('abc', 1, 1e38), "
         "string.getSubString('', 0, 1)",
         "ef,ab,,,bc,"},
        {"string.crc32(''), string.crc32('a'), string.md5(''), string.sha1('abc')",
         "00000000,e8b7be43,d41d8cd98f00b204e9800998ecf8427e,a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"string.reverse('abc'), string.reverse(''), string.compare('a', 'b') < 0, string.compare('b', 'b'), "
         "string.compare('\\200', 'a') > 0",
         "cba,,true,0,true"},
        {"string.encodeHTML('a  b\\195\\169'), string.decodeHTML('&lt;&#233;&gt;') == '<\\233>'",
         "a &#160;b&#233;,true"},
        {"string.encodeURL('a b!'), string.decodeURL('a+b%21')", "a+b%21,a b!"},
        {"string.encodeBase64('4142', true), string.encodeBase64('414', true), string.encodeBase64('4G42', true), "
         "string.encodeBase64('AB'), string.encodeBase64('', true), string.encodeBase64('zz', true)",
         "QUI=,,,QUI=,,"},
        {"bytes(string.encodeUTF8('&#233;', '&#%d;')), string.encodeUTF8('x&#65;y&#;', '&#%d;')", "195 169,xAy&#;"},
        {"string.len('abc'), string.sub('abcdef', -3), string.char(104, 105), string.rep('ab', 3), "
         "string.byte('ABC', 1, 3)",
         "3,def,hi,ababab,65,66,67"},
        {"joined(string.find('a.b', '.', 1, true)), string.gsub('hello world', 'o', '0')", "2,2,hell0 w0rld,2"},
        {"(function() local s = '' for w in string.gfind('one two', '%a+') do s = s .. '<' .. w .. '>' end "
         "return s end)(), type(string.dump(joined))",
         "<one><two>,string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result("joined(" + std::string(c.lua) + ")"), c.expected) << c.lua;
}

TEST_F(AIScriptAPI_StringTest, FormatWarnsOnMalformedConversions)
{
    char widest[512];
    std::snprintf(widest, sizeof(widest), "%99.99f", static_cast<double>(1e38f));
    const struct
    {
        const char* format;
        std::string expected;
        std::vector<std::string> warnings;
    } cases[] = {
        {"'%q', 'x'", "", {kInvalidOption}},
        {"'%123d', 5", "d", {kTooLongDigits, kInvalidOption}},
        {"'%1.234f', 5", "f", {kTooLongDigits, kInvalidOption}},
        {"'[%------------------5d]', 5", "[]", {kTooLong}},
        {"'[%---------------99.9d|%d]', 5, 6", "[|6]", {kTooLong}},
        {"'%-------------99.99d', 5", std::string(98, '0') + "5", {}},
        {"'a%', 5", "a", {kInvalidOption}},
        {"'%ld|%s', 1, 'x'", "d|x", {kInvalidOption}},
        {"'%99.99f', 1e38", widest, {}},
        {"'%.3s|%s', string.rep('x', 200), string.rep('y', 150)", "xxx|" + std::string(150, 'y'), {}},
    };
    for (const auto& c : cases)
    {
        // Each mistake is said with the place of the script's call, once in
        // a run of script errors: each case starts one.
        LogCapture::Clear();
        ScriptErrors::Reset();
        EXPECT_EQ(Text("string.format(" + std::string(c.format) + ")"), c.expected) << c.format;
        std::vector<std::string> placed;
        for (const std::string& warning : c.warnings)
            placed.push_back("? (Line 1): " + warning);
        EXPECT_EQ(LogCapture::Warnings(), placed) << c.format;
    }
}

TEST_F(AIScriptAPI_StringTest, ExplodeAppendsThePiecesBetweenDelimiters)
{
    const struct
    {
        const char* call;
        const char* expected;
    } cases[] = {
        {"'a,,b,', t, ','", "true,3,a,,b"},
        {"'abc', t, ','", "false,0"},
        {"'', t, ','", "false,0"},
        {"'a,b', t, ''", "false,0"},
        {"'a,b', nil, ','", "false,0"},
        {"',', t, ','", "true,1,"},
        {"'x::y::', t, '::'", "true,2,x,y"},
        {"'a,B', t, ',', 'extra'", "true,2,a,B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result("(function() t = table.newInstance() local ok = string.explode(" + std::string(c.call) +
                         ") return joined(ok, table.getSize(t), table.getRangeAt(t, 0, 9)) end)()"),
                  c.expected)
            << c.call;
    // Pieces are appended to what the table holds.
    EXPECT_EQ(Result("(function() local ok = string.explode('c,d', t, ',') return joined(table.getRangeAt(t, 0, 9)) end)()"),
              "a,B,c,d");
}

// A text whose first byte is 0 was read as empty: explode found no text, a
// piece that began with 0 came out empty and a table kept such a string empty.
TEST_F(AIScriptAPI_StringTest, TextsBeginningWithAZeroByteKeepTheirBytes)
{
    EXPECT_EQ(Result("(function() t = table.newInstance() local ok = string.explode('\\0a,\\0,b', t, ',') "
                     "local a, b, c = table.getRangeAt(t, 0, 3) "
                     "return joined(ok, table.getSize(t), a == '\\0a', b == '\\0', c == 'b') end)()"),
              "true,3,true,true,true");
    EXPECT_EQ(Result("(function() local u = table.newInstance() table.add(u, '\\0x') "
                     "return joined(table.getAt(u, 0) == '\\0x') end)()"),
              "true");
}

// A delimiter of zero bytes was read as a C text, that is empty, and refused.
TEST_F(AIScriptAPI_StringTest, ExplodeSplitsAtZeroBytes)
{
    EXPECT_EQ(Result("(function() t = table.newInstance() local ok = string.explode('a\\0b\\0\\0c', t, '\\0') "
                     "return joined(ok, table.getRangeAt(t, 0, 9)) end)()"),
              "true,a,b,,c");
    EXPECT_EQ(Result("(function() t = table.newInstance() local ok = string.explode('a\\0\\0b', t, '\\0\\0') "
                     "return joined(ok, table.getRangeAt(t, 0, 9)) end)()"),
              "true,a,b");
}

// reverse worked in a 2048-byte buffer: longer texts came back cut.
TEST_F(AIScriptAPI_StringTest, ReverseTakesTextsOfAnyLength)
{
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += static_cast<char>('a' + i % 26);
    SetText("long", text);
    EXPECT_EQ(Text("string.reverse(long)"), std::string(text.rbegin(), text.rend()));
    EXPECT_EQ(Text("string.reverse(string.reverse(long))"), text);
}

// The hexadecimal mode of encodeBase64 encoded an unset byte for a pair that
// is not hexadecimal.
TEST_F(AIScriptAPI_StringTest, Base64OfABadHexadecimalPairIsEmpty)
{
    for (const char* text : {"4G42", "41 2", "0x41", "4142-1", "g0"})
        EXPECT_EQ(Text(std::string("string.encodeBase64('") + text + "', true)"), "") << text;
    EXPECT_EQ(Text("string.encodeBase64('00fFaA', true)"), "AP+q");
}

// Random texts of every length class against md5sum, sha1sum, base64,
// openssl's HMAC and python's zlib.crc32.
TEST_F(AIScriptAPI_StringTest, DigestsAgreeWithOutsideTools)
{
    for (const char* tool : {"md5sum", "sha1sum", "base64", "openssl", "python3"})
        if (!CommandOracle::HasTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    std::mt19937 random(83);
    for (size_t length : {0u, 1u, 55u, 56u, 64u, 65u, 1000u, 4100u, 10240u})
    {
        std::string text(length, ' ');
        for (char& c : text)
            c = static_cast<char>(1 + random() % 255);
        const std::string path = folder.File("input");
        CommandOracle::WriteFile(path, text.data(), text.size());
        const std::string key = length > 1000 ? std::string(80, 'k') : "secret key";
        std::istringstream lines(CommandOracle::Run(
            "md5sum < " + path + " | cut -c1-32; sha1sum < " + path + " | cut -c1-40; base64 -w0 < " + path +
            "; echo; openssl dgst -sha1 -hmac '" + key + "' < " + path + " | sed 's/.*= //'; python3 -c \"import zlib,sys; "
            "print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))\" " + path));
        std::string md5, sha1, base64, hmac, crc;
        std::getline(lines, md5);
        std::getline(lines, sha1);
        std::getline(lines, base64);
        std::getline(lines, hmac);
        std::getline(lines, crc);
        SetText("text", text);
        SetText("key", key);
        EXPECT_EQ(Text("string.md5(text)"), md5) << length;
        EXPECT_EQ(Text("string.sha1(text)"), sha1) << length;
        EXPECT_EQ(Text("string.encodeBase64(text)"), base64) << length;
        EXPECT_EQ(Text("string.hmacsha1(text, key)"), hmac) << length;
        EXPECT_EQ(Text("string.crc32(text)"), crc) << length;
    }
}

// The numeric conversions of format against python's % operator, on values
// that 32-bit floats hold exactly.
TEST_F(AIScriptAPI_StringTest, NumericFormatsAgreeWithPython)
{
    if (!CommandOracle::HasTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const char* const formats[] = {"%5.2f", "%-10.3e", "%+g", "%x", "%o", "%05d", "%X", "%.0f", "%12.4E",
                                   "%i",    "%u",      "%G",  "% d", "%-8.3d", "%+.10g", "%99.2f"};
    const float values[] = {-17.5f, 3.25f, 1e10f, 0.1f, 123456.789f, 65535.0f, 2147483520.0f, 1e-5f, -3e9f, 7.9f};
    std::string script = "cases = [\n";
    std::vector<std::string> engine;
    for (const char* format : formats)
    {
        const char letter = format[std::strlen(format) - 1];
        const bool isSigned = letter == 'd' || letter == 'i';
        const bool isUnsigned = letter == 'x' || letter == 'X' || letter == 'o' || letter == 'u';
        for (float value : values)
        {
            char number[64];
            if (isSigned)
                std::snprintf(number, sizeof(number), "%d", Math::SaturateToInteger<int32_t>(value));
            else if (isUnsigned)
                std::snprintf(number, sizeof(number), "%u", Math::SaturateToInteger<uint32_t>(value));
            else
                std::snprintf(number, sizeof(number), "%.17g", static_cast<double>(value));
            script += std::string("  ('") + format + "', " + number + "),\n";
            char lua[64];
            std::snprintf(lua, sizeof(lua), "%.17g", static_cast<double>(value));
            engine.push_back(Text(std::string("string.format('") + format + "', " + lua + ")"));
        }
    }
    script += "]\nfor f, v in cases:\n    print(f % v)\n";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    CommandOracle::WriteFile(folder.File("format.py"), script.data(), script.size());
    std::istringstream lines(CommandOracle::Run("python3 " + folder.File("format.py")));
    for (const std::string& result : engine)
    {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(result, expected);
    }
}

// A fixed budget of steps answered -1, 0 for matches over a few thousand
// bytes that need backtracking, and warned under category 0.
TEST_F(AIScriptAPI_StringTest, FindFirstMatchingBacktracksOverOrdinaryTexts)
{
    EXPECT_EQ(Result("joined(string.findFirstMatching(string.rep('a', 3000) .. 'cab', 'a*b', 0))"), "3001,2");
    EXPECT_EQ(Result("joined(string.findFirstMatching(string.rep('a', 2000) .. 'c' .. string.rep('a', 10) .. 'b', "
                     "'a-b', 0))"),
              "2001,11");
    EXPECT_TRUE(LogCapture::Texts('W').empty());
    // Past the budget: the documented failure, and the warning for scripts.
    EXPECT_EQ(Result("joined(string.findFirstMatching(string.rep('a', 2000), 'a*a*a*a*a*a*a*a*b', 0))"), "-1,0");
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting, "pattern search too long"));
}

// The float reader takes any run of digits, signs, points and exponent
// letters: "1.2.3" gave 1.5 and "-" gave 0 where a script asks for a number.
TEST_F(AIScriptAPI_StringTest, ToNumberOfATextThatIsNoNumberIsNil)
{
    EXPECT_EQ(Result("joined(string.toNumber('1.2.3'), string.toNumber('e'), string.toNumber('-'), "
                     "string.toNumber('.'), string.toNumber('+'), string.toNumber('1e'), string.toNumber('1e+'), "
                     "string.toNumber('--1'), string.toNumber('1-2'), string.toNumber('.e1'), string.toNumber('1e2e3'), "
                     "string.toNumber('1 '))"),
              "nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil");
    EXPECT_EQ(Result("joined(string.toNumber('1.'), string.toNumber('.5'), string.toNumber('+3'), "
                     "string.toNumber('-0.25'), string.toNumber('1E2'), string.toNumber('2.5e-1'), "
                     "string.toNumber('-.5e+1'), string.toNumber('007'))"),
              "1,0.5,3,-0.25,100,0.25,-5,7");
}

// The String codec leaves a "+" among the last two bytes alone; the package
// turns every "+" into a space.
TEST_F(AIScriptAPI_StringTest, DecodeURLTurnsEveryPlusIntoASpace)
{
    EXPECT_EQ(Result("joined(string.decodeURL('a+b'), string.decodeURL('+'), string.decodeURL('ab+'), "
                     "string.decodeURL('a+b+c'), string.decodeURL('%2B+'), string.decodeURL('a%2'))"),
              "a b, ,ab ,a b c,+ ,a%2");
}

// findFirstMatching against the script library's own find, for patterns
// without the engine's extensions.
TEST_F(AIScriptAPI_StringTest, PatternSearchAgreesWithTheScriptLibrary)
{
    if (!CommandOracle::HasTool("lua5.1"))
        GTEST_SKIP() << "lua5.1 is not installed";
    const char* const subjects[] = {"key=42", "  hello world 7", "aaab xxyy", "abcabc", "A.b Cd", "]]x(a(b)c)"};
    const char* const patterns[] = {"%d+", "[a-c]+", "^%s*%w+", "a-b", "x?y", "%b()", "[^%s]+$", "%.%a",
                                    "[%]]", "%u%l*", "c$", "%w%W", "b*", "[%a_][%w_]*"};
    std::string script;
    std::vector<std::string> engine;
    for (const char* subject : subjects)
        for (const char* pattern : patterns)
            for (size_t start = 0; start < 4 && start < std::strlen(subject); ++start)
            {
                const std::string quoted = std::string("[=[") + subject + "]=], [=[" + pattern + "]=]";
                script += "do local a, b = string.find(" + quoted + ", " + std::to_string(start + 1) +
                          ") print(a and (a - 1) .. ',' .. (b - a + 1) or '-1,0') end\n";
                engine.push_back(Result("joined(string.findFirstMatching(" + quoted + ", " + std::to_string(start) + "))"));
            }
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    CommandOracle::WriteFile(folder.File("find.lua"), script.data(), script.size());
    std::istringstream lines(CommandOracle::Run("lua5.1 " + folder.File("find.lua")));
    for (const std::string& result : engine)
    {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(result, expected);
    }
}

TEST_F(AIScriptAPI_StringTest, ScriptedChecks)
{
    LogCapture::Clear();
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIString.lua");
    EXPECT_GT(outcome.checks, 10);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
    // The malformed pattern and the two bad formats, each with its warning.
    EXPECT_EQ(LogCapture::Warnings().size(), 4u);
}

} // namespace
