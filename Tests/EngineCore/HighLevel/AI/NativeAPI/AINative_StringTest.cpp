// The string natives through the native table.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace StringNativeTests {

// Compared as whole strings with the logged warnings, so they must match letter for letter,
// including the uneven quotes in the last one.
const char* const kTooLongDigits = "invalid format (width or precision too long)";
const char* const kTooLong = "invalid format (too long)";
const char* const kInvalidOption = "invalid option to `format'";

// One call and its expected answer, run by ExpectCases.
struct Case
{
    const char* name;
    std::vector<Value> arguments;
    // In the form CallValues builds: results joined by commas and texts in single quotes, so "4,2"
    // is two numbers and "''" is one empty text.
    const char* results;
};

class AINative_StringTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        Begin();
        // Comes last, so that warnings logged during set-up are not counted against the first
        // format a test tries.
        LogCapture::Clear();
    }

    // The results joined as Call gives them.
    std::string CallValues(const char* name, const std::vector<Value>& arguments)
    {
        const LumoX::AIFunctionCall native = m_natives.GetSlot(SlotOf(name));
        // A name without a native is reported as a failure of this test and the run goes on, where
        // calling the empty slot would end it.
        if (!native)
        {
            ADD_FAILURE() << name << " has no native";
            return "";
        }
        // Kept in a member so that a test can also check the number of results, which the joined
        // text does not always show.
        m_returned = native(static_cast<int32_t>(arguments.size()), arguments.data(), m_results);
        std::string joined;
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        return joined;
    }
    // Goes on after a mismatch, so one run shows every wrong case; the described arguments tell
    // apart the many cases that share a native.
    void ExpectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            std::string arguments;
            for (const Value& v : c.arguments)
                arguments += Describe(v) + " ";
            EXPECT_EQ(CallValues(c.name, c.arguments), c.results) << c.name << " " << arguments;
        }
    }
    // The warnings logged since the last call, in order. A format mistake
    // is said once per text in a run of script errors: each call starts one.
    static std::vector<std::string> TakeWarnings()
    {
        // Copied before Clear empties the log.
        std::vector<std::string> warnings = LogCapture::Warnings();
        LogCapture::Clear();
        // Without this a mistake already reported would stay silent, and the later format cases
        // that expect the same text would find no warning.
        ScriptErrors::Reset();
        return warnings;
    }
};

// Fixes how a text argument is read: a number becomes its text, so 1.5 has length 3, while nil and
// booleans count as empty.
TEST_F(AINative_StringTest, LengthBytesAndTextArguments)
{
    // Bytes are signed, so 0xE9 (233) reads as 233 - 256 = -23. An index loses its fraction (1.9
    // gives byte 1, 'b' = 98), a negative one saturates to 0, and one past the end answers -1.
    ExpectCases({
        {"string.isEmpty", {Text("")}, "true"},
        {"string.isEmpty", {Nil()}, "true"},
        {"string.isEmpty", {Boolean(true)}, "true"},
        {"string.isEmpty", {Text("a")}, "false"},
        {"string.isEmpty", {Number(0)}, "false"},
        {"string.getLength", {Text("abc")}, "3"},
        {"string.getLength", {Number(1.5f)}, "3"},
        {"string.getLength", {Nil()}, "0"},
        {"string.getByte", {Text("\xE9"), Number(0)}, "-23"},
        {"string.getByte", {Text("abc"), Number(1.9f)}, "98"},
        {"string.getByte", {Text("abc"), Number(-1)}, "97"},
        {"string.getByte", {Text("abc"), Number(3)}, "-1"},
        {"string.getByte", {Nil(), Number(0)}, "-1"},
        {"string.reverse", {Text("abc")}, "'cba'"},
        {"string.reverse", {Nil()}, "''"},
        {"string.reverse", {Number(1.5f)}, "'5.1'"},
        {"string.compare", {Text("abc"), Text("abc")}, "0"},
        {"string.compare", {Nil(), Text("")}, "0"},
    });
    // Only the sign is checked, since the size of the difference is no part of the result's
    // meaning.
    CallNative("string.compare", {Text("abc"), Text("abd")});
    EXPECT_LT(m_results[0].number, 0.0f);
    // The first differing byte decides, not the length: 'b' is above 'a' although "abc" is longer.
    CallNative("string.compare", {Text("b"), Text("abc")});
    EXPECT_GT(m_results[0].number, 0.0f);
}

// An empty search text means something else to each native: replace leaves the text alone,
// contains answers true, and findFirst answers -1.
TEST_F(AINative_StringTest, SearchReplaceAndCut)
{
    // Replacing goes left to right without overlap: in "aaa" the first two become "b" and the last
    // "a" stays. findFirstMatching gives position and length, and the position counts from the
    // start of the text even when the search begins later: from 5 it is "5,1". A negative start of
    // getSubString counts from the end, so -2 of six bytes is 4 and gives "ef"; -10 stops at 0.
    // Numbers beyond the integer range saturate, so -3e9 and 3e9 give the whole text.
    ExpectCases({
        {"string.replace", {Text("a-b-c"), Text("-"), Text("+")}, "'a+b+c'"},
        {"string.replace", {Text("aaa"), Text("aa"), Text("b")}, "'ba'"},
        {"string.replace", {Text("a-b"), Text(""), Text("+")}, "'a-b'"},
        {"string.replace", {Text("a-b"), Nil(), Text("+")}, "'a-b'"},
        {"string.replace", {Text("a-b"), Text("-"), Nil()}, "'ab'"},
        {"string.replace", {Nil(), Text("-"), Text("+")}, "''"},
        {"string.contains", {Text("abc"), Text("bc")}, "true"},
        {"string.contains", {Text("abc"), Text("")}, "true"},
        {"string.contains", {Text(""), Text("")}, "true"},
        {"string.contains", {Text("abc"), Nil()}, "true"},
        {"string.contains", {Nil(), Nil()}, "true"},
        {"string.contains", {Nil(), Text("a")}, "false"},
        {"string.contains", {Text("ab"), Text("abc")}, "false"},
        {"string.contains", {Text("abc"), Text("abd")}, "false"},
        {"string.contains", {Text("abc"), Text("abc")}, "true"},
        {"string.findFirst", {Text("abcabc"), Text("c"), Number(0)}, "2"},
        {"string.findFirst", {Text("abcabc"), Text("c"), Number(3)}, "5"},
        {"string.findFirst", {Text("abcabc"), Text("c"), Number(6)}, "-1"},
        {"string.findFirst", {Text("abcabc"), Text("c"), Number(-4)}, "2"},
        {"string.findFirst", {Text("abcabc"), Text("C"), Number(0)}, "-1"},
        {"string.findFirst", {Text("abc"), Nil(), Number(0)}, "-1"},
        {"string.findFirst", {Text("abc"), Text(""), Number(0)}, "-1"},
        {"string.findFirst", {Nil(), Text("a"), Number(0)}, "-1"},
        {"string.findFirstMatching", {Text("key=42"), Text("%d+"), Number(0)}, "4,2"},
        {"string.findFirstMatching", {Text("key=42"), Text("%d+"), Number(5)}, "5,1"},
        {"string.findFirstMatching", {Text("key=42"), Text("z"), Number(0)}, "-1,0"},
        {"string.findFirstMatching", {Text("key"), Text("k"), Number(3)}, "-1,0"},
        {"string.getSubString", {Text("abcdef"), Number(-2), Number(5)}, "'ef'"},
        {"string.getSubString", {Text("abcdef"), Number(6), Number(1)}, "''"},
        {"string.getSubString", {Text("abcdef"), Number(0), Number(0)}, "''"},
        {"string.getSubString", {Text("abcdef"), Number(1.9f), Number(3.9f)}, "'bcd'"},
        {"string.getSubString", {Text("abcdef"), Number(-10), Number(2)}, "'ab'"},
        {"string.getSubString", {Text("abcdef"), Number(-3e9f), Number(3e9f)}, "'abcdef'"},
        {"string.getSubString", {Nil(), Number(0), Number(1)}, "''"},
    });
}


// A long result was read one byte past the engine text it was copied from.
TEST_F(AINative_StringTest, ALongResultIsWholeAndEndsAtItsText)
{
    const std::string dashes(200000, '-');
    // One byte for one byte, so the length stays at 200000 while every byte is written anew.
    CallNative("string.replace", {Text(dashes.c_str()), Text("-"), Text("+")});
    ASSERT_EQ(m_results[0].type, LumoX::AIVariable::kTypeString);
    // Fatal, because comparing a null pointer with a std::string is undefined.
    ASSERT_NE(m_results[0].string, nullptr);
    // The comparison runs to the terminating zero, so a stray byte after the text would fail it
    // just as a missing one would.
    EXPECT_EQ(m_results[0].string, std::string(200000, '+'));
}

// The answer is true only if the delimiter occurs in the text; otherwise nothing is appended, not
// even the whole text.
TEST_F(AINative_StringTest, ExplodeAppendsPiecesToTheTable)
{
    struct ExplodeCase
    {
        const char* text;
        const char* delimiter;
        const char* answer;
        std::vector<std::string> pieces;
    };
    // A leading or doubled delimiter gives an empty piece, but a trailing one does not: "a,b," has
    // two pieces and ",a" also has two.
    const ExplodeCase cases[] = {
        {"a,b,,c", ",", "true", {"a", "b", "", "c"}},
        {"a,b,", ",", "true", {"a", "b"}},
        {",a", ",", "true", {"", "a"}},
        {"a--b", "--", "true", {"a", "b"}},
        {"abc", ",", "false", {}},
        {"", ",", "false", {}},
        {"abc", "", "false", {}},
    };
    for (const ExplodeCase& c : cases)
    {
        // New for each case, since the native adds to what the table already holds.
        AIVariable::Table table;
        EXPECT_EQ(Call("string.explode", {Text(c.text), Handle(AIScriptHost::kHandleTable, &table), Text(c.delimiter)}),
                  c.answer)
            << c.text;
        std::vector<std::string> pieces;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
        {
            const char* piece = table[i].GetStringValue().GetBuffer();
            // The buffer of an empty piece may be null, and a std::string must not be built from
            // that.
            pieces.push_back(piece ? piece : "");
        }
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }

    // Earlier elements stay; a missing delimiter or table answers false.
    AIVariable::Table table;
    const Value handle = Handle(AIScriptHost::kHandleTable, &table);
    EXPECT_EQ(Call("string.explode", {Text("a,b"), handle, Text(",")}), "true");
    // A text equal to its delimiter gives one empty piece, the one before it. With "a" and "b"
    // from the call above that makes three.
    EXPECT_EQ(Call("string.explode", {Text("c"), handle, Text("c")}), "true");
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(Call("string.explode", {Text("a,b"), handle, Nil()}), "false");
    EXPECT_EQ(table.GetCount(), 3u);
    // Here the handle to be replaced is argument 1, the table. The count below shows that the good
    // table was left alone.
    ExpectBadHandlesGive("string.explode", {Text("a,b"), handle, Text(",")}, 1, "false");
    EXPECT_EQ(table.GetCount(), 3u);
}

// Checks the result and the warnings of each format together, because a mistake in a format does
// not stop the call: the rest is still written.
TEST_F(AINative_StringTest, FormatWalksTheFormatLanguage)
{
    const std::string longText(600, 'x');
    struct FormatCase
    {
        std::vector<Value> arguments;
        std::string result;
        std::vector<std::string> warnings;
    };
    // Integers lose their fraction and saturate: 3e10 gives 2147483647 for %d, and -1 gives 0 for
    // %x. Missing arguments read as 0 or empty. A bad option still uses up its argument, so "%q%d"
    // with 1 and 2 writes "2". Width and precision take two digits at most: in "%123d" the 3 is
    // one too many, then fails as an option itself, and only the "d" after it is written as text.
    // A run of twenty flags drops its whole item but again uses up the argument.
    const FormatCase cases[] = {
        {{Text("%5.1f|%s|%x"), Number(3.14159f), Text("ab"), Number(-1)}, "  3.1|ab|0", {}},
        {{Text("%d%%"), Number(12.9f)}, "12%", {}},
        {{Text("%d|%i|%u"), Number(3e10f), Number(-3e10f), Number(5e9f)}, "2147483647|-2147483648|4294967295", {}},
        {{Text("%c%X%o"), Number(65), Number(255), Number(8)}, "AFF10", {}},
        {{Text("%-4s|%.2s|%s"), Text("ab"), Text("xyz"), Number(1.5f)}, "ab  |xy|1.5", {}},
        {{Text("[%s][%s]"), Nil(), Boolean(true)}, "[][]", {}},
        {{Text("%d|%s|%g|")}, "0||0|", {}},
        {{Text("%+.3e"), Number(1234.56f)}, "+1.235e+03", {}},
        {{Text("%q%d"), Number(1), Number(2)}, "2", {kInvalidOption}},
        {{Text("%123d"), Number(5)}, "d", {kTooLongDigits, kInvalidOption}},
        {{Text("%1.234f"), Number(5)}, "f", {kTooLongDigits, kInvalidOption}},
        {{Text("%-+ #0-+ #0-+ #0-+ #0d|%d"), Number(1), Number(2)}, "|2", {kTooLong}},
        {{Text("ab%")}, "ab", {kInvalidOption}},
        {{Text("ab%-+")}, "ab", {kInvalidOption}},
        {{Text("ab%12")}, "ab", {kInvalidOption}},
        {{Nil()}, "", {}},
        {{Number(1.5f)}, "1.5", {}},
    };
    for (const FormatCase& c : cases)
    {
        const std::string format = Describe(c.arguments[0]);
        EXPECT_EQ(CallValues("string.format", c.arguments), "'" + c.result + "'") << format;
        // There is one result even for a broken format or a nil one.
        EXPECT_EQ(m_returned, 1);
        // Taken in every round, so each case sees only its own warnings, in the order they were
        // logged.
        EXPECT_EQ(TakeWarnings(), c.warnings) << format;
    }

    // A text of 100 bytes or more without a precision is appended whole.
    EXPECT_EQ(CallValues("string.format", {Text("%5s|"), Text(longText.c_str())}), "'" + longText + "|'");
    // With a precision the cut applies to a long text as well: 600 bytes become 3.
    EXPECT_EQ(CallValues("string.format", {Text("%.3s"), Text(longText.c_str())}), "'xxx'");
    EXPECT_TRUE(TakeWarnings().empty());
}

// The table above compares only the message texts; this checks that they go out as warnings in the
// scripting category.
TEST_F(AINative_StringTest, FormatWarningsAreScriptingWarnings)
{
    CallValues("string.format", {Text("%123d")});
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting, kTooLongDigits));
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting, kInvalidOption));
}

// Known digests of short texts, and the exact limits of what counts as a number.
TEST_F(AINative_StringTest, CaseNumbersAndDigests)
{
    // Case changes touch only ASCII letters, so the two bytes of an accented letter stay as they
    // are. toNumber takes hexadecimal only after a lower-case "0x" and stops at the first other
    // character, so "0x1Fg" is 31 and "0x" is 0; a decimal must fill the whole text, so "12 " is
    // nil. crc32 keeps its leading zeros and always has eight digits here, and hmacsha1 takes the
    // text first and the key second.
    ExpectCases({
        {"string.upper", {Text("AbC\xC3\xA9z")}, "'ABC\xC3\xA9Z'"},
        {"string.lower", {Text("AbC\xC3\x89Z")}, "'abc\xC3\x89z'"},
        {"string.lower", {Nil()}, "''"},
        {"string.toNumber", {Text("0x1F")}, "31"},
        {"string.toNumber", {Text("0x1Fg")}, "31"},
        {"string.toNumber", {Text("0x")}, "0"},
        {"string.toNumber", {Text("0X1F")}, "nil"},
        {"string.toNumber", {Text("12.5")}, "12.5"},
        {"string.toNumber", {Text("-2")}, "-2"},
        {"string.toNumber", {Text("1e3")}, "1000"},
        {"string.toNumber", {Text("12 ")}, "nil"},
        {"string.toNumber", {Text("1.2.3")}, "nil"},
        {"string.toNumber", {Text("")}, "nil"},
        {"string.toNumber", {Nil()}, "nil"},
        {"string.toNumber", {Number(2.5f)}, "2.5"},
        {"string.crc32", {Text("")}, "'00000000'"},
        {"string.crc32", {Nil()}, "'00000000'"},
        {"string.crc32", {Text("w0")}, "'077ecd62'"},
        {"string.crc32", {Text("abc")}, "'352441c2'"},
        {"string.md5", {Text("abc")}, "'900150983cd24fb0d6963f7d28e17f72'"},
        {"string.md5", {Number(1.5f)}, "'6008647277c4454cecd97d33c069f0ca'"},
        {"string.sha1", {Text("abc")}, "'a9993e364706816aba3e25717850c26c9cd0d89d'"},
        {"string.hmacsha1",
         {Text("The quick brown fox jumps over the lazy dog"), Text("key")},
         "'de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9'"},
    });
    // Ten hex digits need 40 bits, so the value saturates at the largest 32-bit one. As a float
    // that rounds to 4294967296, on both sides of the comparison.
    CallNative("string.toNumber", {Text("0xFFFFFFFFFF")});
    EXPECT_EQ(m_results[0].number, 4294967295.0f);
}

// Covers each encoder with its optional second argument, and with input it has to turn down.
TEST_F(AINative_StringTest, Encodings)
{
    ExpectCases({
        {"string.encodeBase64", {Text("abc")}, "'YWJj'"},
        {"string.encodeBase64", {Text("616263"), Boolean(true)}, "'YWJj'"},
        {"string.encodeBase64", {Text("61626"), Boolean(true)}, "''"},
        {"string.encodeBase64", {Text("6G6263"), Boolean(true)}, "''"},
        {"string.encodeBase64", {Text(""), Boolean(true)}, "''"},
        {"string.encodeBase64", {Text("ab"), Number(0)}, "'qw=='"},
        {"string.encodeBase64", {Text("ab"), Nil()}, "'YWI='"},
        {"string.encodeUTF8", {Text("\\u00e9!"), Text("\\u%04x")}, "'\xC3\xA9!'"},
        {"string.encodeUTF8", {Text("&#233;"), Text("&#%d;")}, "'\xC3\xA9'"},
        {"string.encodeUTF8", {Text("\\u00e9"), Nil()}, "'\\u00e9'"},
        {"string.encodeUTF8", {Text("\\u00e9"), Text("%s")}, "'\\u00e9'"},
        {"string.encodeUTF8", {Text("\\u00e9"), Text("\\u%n")}, "'\\u00e9'"},
        {"string.encodeUTF8", {Text("\\u00e9"), Text("\\u%02x%02x")}, "'\\u00e9'"},
        {"string.encodeUTF8", {Text("\\u00e9"), Text("\\u%*x")}, "'\\u00e9'"},
        {"string.encodeURL", {Text("a b&")}, "'a+b%26'"},
        {"string.decodeURL", {Text("a+b%26")}, "'a b&'"},
        {"string.encodeHTML", {Text("a<b")}, "'a&#60;b'"},
        {"string.decodeHTML", {Text("&lt;&amp;")}, "'<&'"},
    });
}

// Texts of any length: a megabyte reverses and hashes.
TEST_F(AINative_StringTest, LongTextsReverseAndHash)
{
    std::string text(1000000, 'a');
    // Every seventh byte becomes one of the twenty letters from 'b' to 'u', so a text returned
    // unreversed or with parts out of place cannot pass.
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = static_cast<char>('b' + i % 20);
    CallNative("string.reverse", {Text(text.c_str())});
    // Fatal, since the next line builds a std::string from the result's pointer.
    ASSERT_EQ(m_results[0].type, Value::kTypeString);
    EXPECT_EQ(std::string(m_results[0].string), std::string(text.rbegin(), text.rend()));

    // 1048576 equal bytes, far more than one hash block, so the digest must be carried over many
    // blocks.
    const std::string megabyte(1u << 20, 'a');
    EXPECT_EQ(Call("string.hmacsha1", {Text(megabyte.c_str()), Text("key")}),
              "'674bf752838ac29ce52233c171a89ce9af8520d2'");
}

} // namespace StringNativeTests
