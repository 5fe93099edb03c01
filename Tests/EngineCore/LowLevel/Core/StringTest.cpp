/*
 * Checks the engine's String against fixed tables and against independent answers from snprintf,
 * std::to_chars, python3 and a plain recursive matcher. Most tests build a String from a C string,
 * run one operation and compare the text through GetBuffer or Text; GetLength counts the
 * terminator, GetCharCount does not. Heap-sized texts serve where a stray read or write must not
 * land unnoticed inside a pooled block. The last groups touch process-wide state: a fixture arms
 * Memory's failure countdown and clears it again in TearDown, and the accounting test warms the
 * pools up before it takes its baselines. The tests that need Python skip themselves where no
 * interpreter runs.
 */
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include "EngineText.h"
#include "HexText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// Longer than the largest pooled block, so the buffer is a heap block that the
// address sanitizer watches byte for byte.
std::string HeapSized(char fill = 'x') { return std::string(300, fill); }

// A missing python3 makes the shell exit with a non-zero status, so it gives false just like an
// interpreter that starts and fails. The redirection expects a POSIX shell, as does popen below.
bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

// Runs a Python expression over each input (bound to b, as bytes) and returns
// the bytes it gives, one result per input.
std::vector<std::string> RunPython(const std::string& expression, const std::vector<std::string>& inputs)
{
    // The script sits in single quotes for the shell, so the expression may hold double quotes but
    // no single quote. The line breaks are real ones, since Python does not accept a for statement
    // after an import on the same line. a[1:] drops the "x" put before each argument.
    std::string command = "python3 -c 'import sys, urllib.parse, html\n"
                          "for a in sys.argv[1:]:\n"
                          "    b = bytes.fromhex(a[1:])\n"
                          "    print((" + expression + ").hex())'";
    // Hex digits carry quotes, spaces, line breaks and bytes from 0x80 through the shell
    // unchanged: "a b" travels as x612062.
    for (const std::string& input : inputs)
        command += " x" + ToHex(input); // the prefix keeps an empty input an argument
    std::vector<std::string> results;
    FILE* pipe = popen(command.c_str(), "r");
    // The empty list differs in size from the inputs, which is how callers notice the failure.
    if (!pipe)
        return results;
    // A result takes one line of two digits per byte, so up to 32767 bytes fit: 65534 digits, the
    // newline and the terminator. fgets would split a longer line, and it would be counted as two
    // results.
    char line[65536];
    while (std::fgets(line, sizeof(line), pipe))
    {
        std::string hex(line);
        // An empty result still prints a bare newline, so it gets an entry of its own and the
        // results stay in step with the inputs.
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
            hex.pop_back();
        results.push_back(FromHex(hex));
    }
    // A script that dies early shows up as fewer results than inputs. Callers therefore compare
    // the sizes with ASSERT_EQ before they index into the results.
    pclose(pipe);
    return results;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction

TEST(StringConstruct, EmptyTextHasNoBuffer)
{
    // The terminator is counted only when there is text: "a" has length 2, but empty text and a
    // null pointer have length 0, not 1.
    String none(nullptr), empty(""), a("a");
    EXPECT_EQ(0u, none.GetLength());
    EXPECT_EQ(0u, empty.GetLength());
    EXPECT_STREQ("", empty.GetBuffer()); // never null
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(2u, a.GetLength());
    EXPECT_STREQ("a", a.GetBuffer());

    String copy(a);
    EXPECT_NE(a.GetBuffer(), copy.GetBuffer()); // two Strings never share a buffer
    String moved(std::move(copy));
    EXPECT_STREQ("a", moved.GetBuffer());
    // Reading the moved-from String is deliberate: a move must leave it empty, not merely valid.
    EXPECT_EQ(0u, copy.GetLength());
}

// Two oracles are used: snprintf for bases 10, 16 and 8, and std::to_chars for bases 2 to 16. Both
// give lower-case digits above 9, so the case of the digits is pinned too.
TEST(StringNumber, DigitsMatchSnprintfAndToChars)
{
    // The values sit on both sides of a change in digit count (7 and 8, 9 and 10, 15 and 16, 255
    // and 256). Those from 0x80000000 up would come out negative if the conversion treated them as
    // signed, and 0 must give "0" rather than no digits.
    const unsigned values[] = {0, 1, 2, 7, 8, 9, 10, 15, 16, 255, 256, 1000, 4095, 65535, 65536,
                               123456789, 0x7FFFFFFF, 0x80000000, 3000000000u, 0xFFFFFFFE, 0xFFFFFFFF};
    const struct
    {
        unsigned base;
        const char* format;
    } printfBases[] = {{10, "%u"}, {16, "%x"}, {8, "%o"}};
    for (unsigned value : values)
    {
        SCOPED_TRACE(value);
        for (const auto& b : printfBases)
        {
            char expected[40];
            std::snprintf(expected, sizeof(expected), b.format, value);
            EXPECT_STREQ(expected, String(value, b.base).GetBuffer());
        }
        for (unsigned base = 2; base <= 16; ++base)
        {
            // to_chars writes no terminator, so a zero is stored through the end pointer it
            // returns. Base 2 needs at most 32 digits, which 40 bytes hold with room to spare.
            char expected[40];
            *std::to_chars(expected, expected + sizeof(expected), value, static_cast<int>(base)).ptr = 0;
            char written[40];
            EXPECT_STREQ(expected, IntegerToString(value, written, base)) << "base " << base;
            String s(value, base);
            EXPECT_STREQ(expected, s.GetBuffer()) << "base " << base;
            EXPECT_EQ(std::strlen(expected) + 1, s.GetLength());
        }
    }
    // Bases outside 2 to 16 are refused with empty text; there is no fallback to decimal. 1 and 17
    // are the nearest values on either side of the range.
    for (unsigned base : {0u, 1u, 17u, 100u})
    {
        char written[4] = "zz";
        EXPECT_STREQ("", IntegerToString(42, written, base));
        EXPECT_EQ(0u, String(42u, base).GetLength());
    }
}

// The digits went into an 11-byte buffer, so base 2 values above 10 digits
// were written past its end.
TEST(StringNumber, Base2OverranElevenByteDigitBuffer)
{
    EXPECT_EQ(std::string(32, '1'), Text(String(0xFFFFFFFFu, 2)));
    EXPECT_EQ("1" + std::string(31, '0'), Text(String(0x80000000u, 2)));
    EXPECT_EQ(33u, String(0xFFFFFFFFu, 2).GetLength());

    char buffer[40];
    // 0x7F is neither a digit nor a terminator, so a stray write shows. The 32 digits take indexes
    // 0 to 31 and the terminator index 32, which makes 33 the first byte that must keep the fill.
    std::memset(buffer, 0x7F, sizeof(buffer));
    IntegerToString(0xFFFFFFFFu, buffer, 2);
    EXPECT_EQ(0, buffer[32]);
    EXPECT_EQ(0x7F, buffer[33]); // nothing past the terminator
}

TEST(StringNumber, FloatMatchesSnprintf)
{
    // "%f" prints six decimals, so 1e-7f becomes "0.000000". The largest float has 39 digits
    // before the point, so its negative takes 47 characters, the longest text here.
    const float values[] = {0.0f, 1.5f, -1.5f, 0.1f, 1e-7f, 123456.789f, 16777216.0f, 3.4028235e38f, -3.4028235e38f};
    for (float value : values)
    {
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%f", static_cast<double>(value));
        EXPECT_STREQ(expected, String(value).GetBuffer());
    }
    EXPECT_STREQ("1.500000", String(1.5f).GetBuffer());
}

// ---------------------------------------------------------------------------
// Assignment and appending

TEST(StringAssign, SameLengthCopiesInPlaceAndEmptySourceEmpties)
{
    String s("abc");
    // The pointer is kept to prove that assigning text of the same length reuses the buffer. A
    // longer text gives no such promise, so only the content is checked after "longer".
    const char* buffer = s.GetBuffer();
    s = "xyz";
    EXPECT_EQ(buffer, s.GetBuffer());
    EXPECT_STREQ("xyz", s.GetBuffer());
    s = "longer";
    EXPECT_STREQ("longer", s.GetBuffer());
    s = String();
    EXPECT_EQ(0u, s.GetLength());
    // The String gets text again so that the null assignment below has something to clear.
    s = "a";
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(0u, s.GetLength());
}

TEST(StringAppend, AppendingFollowsItsEmptyRules)
{
    String s;
    s += 'a';
    EXPECT_EQ(2u, s.GetLength());
    s += "bc";
    s += String("de");
    // An empty literal, a null pointer and an empty String append nothing, so the text is still
    // "abcde" afterwards.
    s += "";
    s += static_cast<const char*>(nullptr);
    s += String();
    EXPECT_EQ("abcde", Text(s));

    // The count comes first and limits what is read: 2 takes "fg" from "fgh". The three calls
    // after it add nothing, because of a zero count, a null source and a source whose first byte
    // is zero although the count is 3.
    s.AppendBuffer(2, "fgh");
    EXPECT_EQ("abcdefg", Text(s));
    s.AppendBuffer(0, "x");
    s.AppendBuffer(3, nullptr);
    s.AppendBuffer(3, "\0xy");
    EXPECT_EQ("abcdefg", Text(s));
}

// Appending or inserting a String's own text read it after its buffer had
// been released.
TEST(StringAppend, OwnTextReadAfterRelease)
{
    // The sizes make the text grow in different places: 5 to 10 characters, 200 to 400, which is
    // past the pooled blocks, and 300 to 600, which starts past them.
    for (const std::string& text : {std::string("hello"), std::string(200, 'p'), HeapSized('h')})
    {
        SCOPED_TRACE(text.size());
        String s(text.c_str());
        s += s;
        EXPECT_EQ(text + text, Text(s));

        String t(text.c_str());
        t = t;
        EXPECT_EQ(text, Text(t));
        // The source is the String being changed, so its old text must stay readable until the new
        // one is complete: "hello" becomes "he" + "hello" + "llo".
        t.Insert(t, 2);
        EXPECT_EQ(text.substr(0, 2) + text + text.substr(2), Text(t));

        String u(text.c_str());
        // Here the source is a bare pointer into the String's own buffer, which a check for the
        // same object cannot notice. "hello" takes "ell" from index 1 and becomes "helloell";
        // assigning from index 2 then leaves "lloell".
        u.AppendBuffer(3, u.GetBuffer() + 1);
        EXPECT_EQ(text + text.substr(1, 3), Text(u));
        u = u.GetBuffer() + 2;
        EXPECT_EQ((text + text.substr(1, 3)).substr(2), Text(u));
    }
}

TEST(StringFormat, FormatsLikePrintf)
{
    String s("old");
    s.Format("%s-%03d-%x", "id", 7, 255u);
    EXPECT_STREQ("id-007-ff", s.GetBuffer());
    // A format that yields no characters leaves a truly empty String with length 0, in place of
    // the earlier text.
    s.Format("%s", "");
    EXPECT_EQ(0u, s.GetLength());
    s = "abc";
    s.Format("%s%s", s.GetBuffer(), s.GetBuffer()); // arguments may be its own text
    EXPECT_STREQ("abcabc", s.GetBuffer());
}

// vsprintf wrote a text of 2048 characters or more past the scratch area.
TEST(StringFormat, LongTextOverranScratch)
{
    const std::string big(5000, 'z');
    String s;
    // The full text would have 5001 characters. The first 2047 are kept, so the closing "!" is
    // lost along with the rest of the text.
    s.Format("%s!", big.c_str());
    EXPECT_EQ(2047u, s.GetCharCount());
    EXPECT_EQ(big.substr(0, 2047), Text(s));
}

// One process-wide scratch let concurrent Format calls pick up each other's text.
TEST(StringFormat, ScratchSharedBetweenThreads)
{
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop changes it while the threads run. The shared
        // counter is captured by reference and outlives the threads, since they are joined before
        // it goes out of scope.
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 2000; ++i)
            {
                String s;
                // The thread and item numbers make the texts differ between threads, so a result
                // taken from another thread compares unequal.
                s.Format("thread %d item %d %s", t, i, "................................................");
                char expected[128];
                std::snprintf(expected, sizeof(expected), "thread %d item %d %s", t, i,
                              "................................................");
                if (std::strcmp(expected, s.GetBuffer()) != 0)
                    ++mismatches;
            }
        });
    }
    // Joining comes before the counter is read, and before the vector is destroyed: destroying a
    // thread that can still be joined ends the process.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, mismatches.load());
}

// ---------------------------------------------------------------------------
// Editing

TEST(StringEdit, InsertRemoveAndReplaceChar)
{
    // position is the number of characters kept in front of the inserted text: 5 appends to
    // "hello" and 0 prepends. The last two rows cover an empty insertion and an empty target.
    const struct
    {
        const char* text;
        const char* other;
        uint32_t position;
        const char* expected;
    } inserts[] = {
        {"hello", " world", 5, "hello world"},
        {"world", "hello ", 0, "hello world"},
        {"ac", "b", 1, "abc"},
        {"abc", "", 1, "abc"},
        {"", "x", 0, "x"},
    };
    for (const auto& c : inserts)
    {
        String s(c.text);
        s.Insert(String(c.other), c.position);
        EXPECT_STREQ(c.expected, s.GetBuffer()) << c.text << " + " << c.other;
    }

    // A range may touch the end: 3 and 2 remove the last two characters of "hello", and 5 and 0
    // are a valid request that removes nothing.
    const struct
    {
        const char* text;
        uint32_t position, count;
        const char* expected;
    } removes[] = {
        {"hello", 1, 3, "ho"},
        {"hello", 3, 2, "hel"},
        {"hello", 5, 0, "hello"},
        {"hello", 0, 5, ""},
    };
    for (const auto& c : removes)
    {
        String s(c.text);
        s.Remove(c.position, c.count);
        EXPECT_STREQ(c.expected, s.GetBuffer()) << c.position << "," << c.count;
    }
    String gone("abc");
    gone.Remove(0, 3);
    // The length is checked because comparing the text alone could not tell an empty String from a
    // buffer that holds just a terminator.
    EXPECT_EQ(0u, gone.GetLength());

    String path("a\\b\\c");
    path.ReplaceChar('\\', '/');
    EXPECT_STREQ("a/b/c", path.GetBuffer());
}

// Insert at a position past the end copied bytes from beyond the text.
TEST(StringEdit, InsertPastEndReadOutsideText)
{
    const std::string text = HeapSized();
    String s(text.c_str());
    // A position past the 300 characters is lowered to the end, so the insertion becomes an
    // append. Remove treats such a request differently and leaves the text alone.
    s.Insert(String("END"), 100000);
    EXPECT_EQ(text + "END", Text(s));
}

// Remove with a range beyond the text moved bytes from outside it.
TEST(StringEdit, RemovePastEndTouchedOutsideText)
{
    const std::string text = HeapSized();
    // A range that does not fit is refused as a whole, not cut down: 299 and 2 would end at 301
    // and remove nothing. The last two rows both add up to 1 in 32 bits (2 + 0xFFFFFFFF wraps
    // round), so a plain test of position + count against the length would let them through.
    const struct
    {
        uint32_t position, count;
    } ranges[] = {{299, 2}, {300, 1}, {301, 0}, {5000, 3}, {2, 0xFFFFFFFFu}, {0xFFFFFFFFu, 2}};
    for (const auto& r : ranges)
    {
        String s(text.c_str());
        s.Remove(r.position, r.count);
        EXPECT_EQ(text, Text(s)) << r.position << "," << r.count;
    }
}

TEST(StringEdit, ReplaceAllOccurrences)
{
    const char* kLetters = "abcdefghijklmnopqrstuvwxyz";
    // With wholeWord set, a match counts only if neither neighbour is in wordCharacters. In
    // "catcat cat" the first two matches touch a letter, so just the last is replaced; with "_" as
    // the set, "x_cat_y" is protected by its underscores. In the first row "aab" does stand at
    // index 1, but the scan has already matched "aa" from index 0 when it fails and goes on
    // forwards. A null replacement deletes the match, as an empty one does.
    const struct
    {
        const char* text;
        const char* find;
        const char* with;
        bool wholeWord;
        const char* wordCharacters;
        const char* expected;
    } cases[] = {
        {"aaab", "aab", "x", false, nullptr, "aaab"}, // the scan does not step back into "aa"
        {"abab", "ab", "x", false, nullptr, "xx"},
        {"hello", "l", "LL", false, nullptr, "heLLLLo"},
        {"hello", "", "x", false, nullptr, "hello"},
        {"hello", nullptr, "x", false, nullptr, "hello"},
        {"aaa", "a", "", false, nullptr, ""},
        {"a.b.c", ".", nullptr, false, nullptr, "abc"},
        {"cat concat cat", "cat", "dog", true, kLetters, "dog concat dog"},
        {"catcat cat", "cat", "dog", true, kLetters, "catcat dog"},
        {"cat concat", "cat", "dog", true, nullptr, "dog condog"}, // no word characters: every match
        {"cat concat", "cat", "dog", true, "", "dog condog"},
        {"cat concat", "cat", "dog", false, kLetters, "dog condog"},
        {"x_cat_y cat", "cat", "dog", true, "_", "x_cat_y dog"},
    };
    for (const auto& c : cases)
    {
        String s(c.text);
        s.Replace(c.find, c.with, c.wholeWord, c.wordCharacters);
        EXPECT_STREQ(c.expected, s.GetBuffer()) << c.text << " / " << (c.find ? c.find : "null");
    }
    String empty;
    empty.Replace("a", "b");
    EXPECT_EQ(0u, empty.GetLength());
}

TEST(StringEdit, Trim)
{
    // The two sides are trimmed from separate copies, so the left column keeps its trailing
    // characters and the right one its leading ones. The last row needs bytes from 0x80 to be
    // found in the set where char is signed. Its literals are split because a hex escape takes in
    // every hex digit that follows, and "a" is one.
    const struct
    {
        const char* text;
        const char* set;
        const char* left;
        const char* right;
    } cases[] = {
        {"  \tab \t", " \t", "ab \t", "  \tab"},
        {"xxx", "x", "", ""},
        {"abc", "", "abc", "abc"},
        {"abc", nullptr, "abc", "abc"},
        {"", " ", "", ""},
        {"\xE9" "a\xE9", "\xE9", "a\xE9", "\xE9" "a"},
    };
    for (const auto& c : cases)
    {
        String left(c.text), right(c.text);
        left.TrimLeft(c.set);
        right.TrimRight(c.set);
        EXPECT_STREQ(c.left, left.GetBuffer()) << c.text;
        EXPECT_STREQ(c.right, right.GetBuffer()) << c.text;
    }
    String all("   ");
    all.TrimRight(" ");
    EXPECT_EQ(0u, all.GetLength());
}

// ---------------------------------------------------------------------------
// Searching

namespace {
// Shared by the Find and ReverseFind tables. start and end are character indexes, an end of -1
// stands for the end of the text, and expected is the index of the match or -1 for none.
struct FindCase
{
    const char* text;
    const char* find;
    int32_t start, end;
    bool caseSensitive, wholeWord;
    int32_t expected;
};
} // namespace

TEST(StringSearch, Find)
{
    // end is exclusive: "lo" covers indexes 3 and 4 of "hello", so 5 is the lowest end that admits
    // it and 4 fails. For whole words a neighbour must not be a letter or digit; an underscore is
    // neither, which is why "a_cat" matches at 2.
    const FindCase cases[] = {
        {"hello", "lo", 0, -1, true, false, 3},
        {"hello", "lo", 0, 5, true, false, 3},
        {"hello", "lo", 0, 4, true, false, -1},
        {"hello", "lo", 0, 6, true, false, -1}, // an end past the text fails
        {"hello", "l", 3, -1, true, false, 3},
        {"hello", "h", 1, -1, true, false, -1},
        {"hello", "LO", 0, -1, true, false, -1},
        {"hello", "LO", 0, -1, false, false, 3},
        {"hello", "", 0, -1, true, false, -1},
        {"hello", nullptr, 0, -1, true, false, -1},
        {"", "a", 0, -1, true, false, -1},
        {"hello", "hello!", 0, -1, true, false, -1},
        {"cat concat", "cat", 0, -1, true, true, 0},
        {"concat cat", "cat", 0, -1, true, true, 7},
        {"concat", "cat", 0, -1, true, true, -1},
        {"cats", "cat", 0, -1, true, true, -1},
        {"cats", "cat", 0, 3, true, true, 0}, // a match ending at end is not tested on its right
        {"\xE9" "cat", "cat", 0, -1, true, true, 1}, // bytes from 0x80 are not alphanumeric
        {"a_cat", "cat", 0, -1, true, true, 2},
    };
    for (const FindCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " / " + (c.find ? c.find : "null") + " from " + std::to_string(c.start) +
                     " to " + std::to_string(c.end));
        EXPECT_EQ(c.expected, String(c.text).Find(c.find, c.start, c.end, c.caseSensitive, c.wholeWord));
    }
}

TEST(StringSearch, ReverseFind)
{
    // end is exclusive here too: with end 3 the "l" at index 3 of "hello" is out of range and the
    // one at 2 is found. In "cat cats" the "s" rules out the last match and the search falls back
    // to 0, but with end 7 that "s" lies outside the range and 4 is accepted. An end of -2 is no
    // shorthand and fails.
    const FindCase cases[] = {
        {"hello", "lo", 0, 6, true, false, 3}, // an end past the text is lowered
        {"hello", "l", 0, -1, true, false, 3},
        {"hello", "l", 0, 3, true, false, 2},
        {"hello", "l", 3, -1, true, false, 3},
        {"hello", "h", 1, -1, true, false, -1},
        {"hellolo", "LO", 0, -1, false, false, 5},
        {"cat concat", "cat", 0, -1, true, true, 0},
        {"cat cats", "cat", 0, -1, true, true, 0},
        {"cat cats", "cat", 0, 7, true, true, 4},
        {"a/b/c", "/", 0, -1, true, false, 3},
        {"abc", "/", 0, -1, true, false, -1},
        {"abc", "a", 0, -2, true, false, -1},
    };
    for (const FindCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " / " + c.find + " from " + std::to_string(c.start) + " to " +
                     std::to_string(c.end));
        EXPECT_EQ(c.expected, String(c.text).ReverseFind(c.find, c.start, c.end, c.caseSensitive, c.wholeWord));
    }
}

TEST(StringSearch, FindFirstOfAndReverse)
{
    // Both directions share one table, first for the forward search and last for the backward one.
    // An end past the text is lowered, unlike in Find, and a start equal to or after end finds
    // nothing in either direction.
    const struct
    {
        const char* set;
        int32_t start, end;
        bool caseSensitive;
        int32_t first, last;
    } cases[] = {
        {"ow", 0, -1, true, 4, 7},
        {"ow", 5, -1, true, 6, 7},
        {"ow", 0, 4, true, -1, 4}, // end exclusive forwards, inclusive backwards
        {"ow", 0, 6, true, 4, 6},
        {"ow", 0, 100, true, 4, 7},
        {"ow", 5, 5, true, -1, -1},
        {"ow", 5, 3, true, -1, -1},
        {"ow", 11, -1, true, -1, -1},
        {"ow", 12, -1, true, -1, -1},
        {"OW", 0, -1, true, -1, -1},
        {"OW", 0, -1, false, 4, 7},
        {"", 0, -1, true, -1, -1},
        {nullptr, 0, -1, true, -1, -1},
    };
    // "o" stands at 4 and 7 and "w" at 6. From start 5 the forward search therefore gives 6 and
    // the backward one 7.
    const String s("hello world");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.set ? c.set : "null") + " " + std::to_string(c.start) + ".." +
                     std::to_string(c.end));
        EXPECT_EQ(c.first, s.FindFirstOf(c.set, c.start, c.end, c.caseSensitive));
        EXPECT_EQ(c.last, s.ReverseFindFirstOf(c.set, c.start, c.end, c.caseSensitive));
    }
    EXPECT_EQ(-1, String().FindFirstOf("a"));
    EXPECT_EQ(-1, String().ReverseFindFirstOf("a"));
}

// Searches given a start past the end (or before the text) read bytes outside it.
TEST(StringSearch, StartPastEndReadOutsideText)
{
    // The text is filled with the very character searched for, so any start moved back into the
    // text would give a match. A result of -1 shows that a negative start is refused rather than
    // raised to 0.
    const std::string text = HeapSized('a');
    const String s(text.c_str());
    for (int32_t start : {300, 301, 5000, -1, -300})
    {
        SCOPED_TRACE(start);
        EXPECT_EQ(-1, s.Find("a", start));
        EXPECT_EQ(-1, s.ReverseFind("a", start));
        EXPECT_EQ(-1, s.FindFirstOf("a", start));
        EXPECT_EQ(-1, s.ReverseFindFirstOf("a", start));
    }
    // start is unsigned here, so 0xFFFFFFFF is what a caller's -1 turns into.
    EXPECT_FALSE(s.MatchWildcard("*", 301));
    EXPECT_FALSE(s.MatchWildcard("*", 0xFFFFFFFFu));
    EXPECT_TRUE(s.MatchWildcard("*", 300)); // start at the end matches only stars
}

TEST(StringSearch, BeginsAndEndsWith)
{
    // An empty other begins and ends both "doc.xml" and the empty text. An other longer than the
    // text fails in both directions.
    const struct
    {
        const char* text;
        const char* other;
        bool begins, ends;
    } cases[] = {
        {"doc.xml", "doc", true, false},
        {"doc.xml", ".xml", false, true},
        {"doc.xml", "", true, true},
        {"doc.xml", "doc.xml", true, true},
        {"doc", "doc.xml", false, false},
        {"doc", "DOC", false, false},
        {"", "", true, true},
        {"", "a", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.begins, String(c.text).BeginsWith(String(c.other))) << c.text << " / " << c.other;
        EXPECT_EQ(c.ends, String(c.text).EndsWith(String(c.other))) << c.text << " / " << c.other;
    }
}

TEST(StringSearch, MatchWildcard)
{
    // The pattern must cover the text from start to its end, and a star may stand for no
    // characters at all. "*bc" against "abcbc" needs a second try: the "bc" at 1 leaves two
    // characters over, the one at 3 ends with the text. An empty String fails even against "*",
    // while a start at the end of "abc" succeeds, so the two cases must be kept apart.
    const struct
    {
        const char* text;
        const char* pattern;
        uint32_t start;
        bool caseSensitive, expected;
    } cases[] = {
        {"doc.xml", "*.xml", 0, true, true},
        {"doc.xm", "*.xml", 0, true, false},
        {"A", "a*", 0, true, false},
        {"A", "a*", 0, false, true},
        {"xdoc.xml", "doc*", 1, true, true},
        {"xdoc.xml", "doc*", 0, true, false},
        {"abc", "abc", 0, true, true},
        {"abcd", "abc", 0, true, false},
        {"ab", "abc", 0, true, false},
        {"abc", "a*b*c", 0, true, true},
        {"aXbXc", "a*b*c", 0, true, true},
        {"ab", "a*b*c", 0, true, false},
        {"abc", "a*c*", 0, true, true},
        {"abcbc", "*bc", 0, true, true},
        {"a*b", "a*b", 0, true, true},
        {"abc", "***", 0, true, true},
        {"abc", "*", 3, true, true},
        {"abc", "**", 3, true, true},
        {"abc", "*c", 3, true, false},
        {"abc", "", 0, true, false},
        {"abc", nullptr, 0, true, false},
        {"", "*", 0, true, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, String(c.text).MatchWildcard(c.pattern, c.start, c.caseSensitive))
            << c.text << " / " << (c.pattern ? c.pattern : "null") << " from " << c.start;
    }
}

namespace {
// Tries every split at every star, as the matcher was first written.
bool ReferenceMatch(const char* text, const char* pattern, bool caseSensitive)
{
    // The casts matter where char is signed, because toupper is undefined for negative values
    // other than EOF.
    auto same = [caseSensitive](char a, char b) {
        return caseSensitive ? a == b
                             : std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    // The part before the first star has no choice in it and must match character by character; a
    // text that ends first fails.
    for (; *pattern && *pattern != '*'; ++pattern, ++text)
    {
        if (!*text || !same(*pattern, *text))
            return false;
    }
    // With no star left, the pattern and the text must end together.
    if (!*pattern)
        return !*text;
    // A run of stars acts as one. If nothing follows it, the rest of the text matches whatever it
    // holds, even when it is empty.
    while (*pattern == '*')
        ++pattern;
    if (!*pattern)
        return true;
    // The recursive call starts at the literal after the star, so it uses up at least one pattern
    // character and the recursion must end. For "abcbc" and "*bc", the call at index 1 runs out of
    // pattern with "bc" left and fails, then the call at index 3 succeeds. The cost grows steeply
    // with the stars, which is fine for the short random texts below.
    for (const char* p = text; *p; ++p)
    {
        if (same(*p, *pattern) && ReferenceMatch(p, pattern, caseSensitive))
            return true;
    }
    return false;
}
} // namespace

TEST(StringSearch, MatchWildcardAgreesWithTryingEverySplit)
{
    // The seed is fixed and the generator's sequence is set by the standard, so a failing case
    // comes back on the next run. Plain remainders are used because the standard distributions may
    // differ between libraries.
    std::mt19937 random(1234);
    auto make = [&random](const char* alphabet, int maxLength) {
        std::string s(random() % (maxLength + 1), ' ');
        for (char& c : s)
            c = alphabet[random() % std::strlen(alphabet)];
        return s;
    };
    for (int i = 0; i < 20000; ++i)
    {
        // The small alphabets make matches frequent. "A" occurs in both next to "a", so the two
        // case modes can give different answers for the same pair.
        std::string text = make("abAB", 9);
        std::string pattern = make("ab*A", 6);
        // The start may equal the size of the text, so the position at its very end is tried as
        // well.
        uint32_t start = text.empty() ? 0 : random() % (text.size() + 1);
        bool caseSensitive = random() % 2;
        // Empty inputs are left to the table above, because the two matchers differ there by
        // design: the reference accepts an empty text against "*" and the String refuses it.
        if (text.empty() || pattern.empty())
            continue;
        ASSERT_EQ(ReferenceMatch(text.c_str() + start, pattern.c_str(), caseSensitive),
                  String(text.c_str()).MatchWildcard(pattern.c_str(), start, caseSensitive))
            << text << " / " << pattern << " from " << start << (caseSensitive ? "" : " (any case)");
    }
}

// Every star tried every later position recursively: a few stars against a
// long text never finished.
TEST(StringSearch, MatchWildcardBacktrackedExponentially)
{
    const std::string text(1000, 'a');
    const String s(text.c_str());
    // The text holds no "b", so a matcher that tries every split would have to run through the
    // combinations before it could answer false. No time limit is set here: a slow matcher shows
    // up as a test that hangs.
    EXPECT_FALSE(s.MatchWildcard("*a*a*a*a*a*a*b"));
    EXPECT_TRUE(s.MatchWildcard("*a*a*a*a*a*a*a"));
    EXPECT_TRUE(s.MatchWildcard("*A*A*A*A*A*A*", 0, false));
}

TEST(StringCompare, CaseSensitiveIsStrcmpAndFoldedComparesSignedBytes)
{
    // Without case sensitivity the result is exactly -1, 0 or 1, and a shorter text sorts before a
    // longer one that begins with it. The two modes order high bytes in opposite ways: 0xC3 is 195
    // to strcmp, above "a", but -61 as a signed byte, below it. Texts sorted in one mode are
    // therefore not in order for the other.
    const struct
    {
        const char* a;
        const char* b;
        bool caseSensitive;
        int expected; // sign only when case-sensitive
    } cases[] = {
        {"abc", "abc", true, 0},
        {"abc", "abd", true, -1},
        {"abc", "ABC", true, 1},
        {"", "", true, 0},
        {"", "a", true, -1},
        {"\xC3", "a", true, 1}, // strcmp compares unsigned bytes
        {"abc", "ABCD", false, -1},
        {"ABCD", "abc", false, 1},
        {"abc", "ABC", false, 0},
        {"b", "A", false, 1},
        {"", "", false, 0},
        {"", "a", false, -1},
        {"\xC3", "a", false, -1}, // folded bytes from 0x80 are negative
    };
    for (const auto& c : cases)
    {
        int result = String(c.a).Compare(String(c.b), c.caseSensitive);
        // strcmp fixes just the sign of its result, so the value is reduced to -1, 0 or 1 before
        // it is compared.
        int sign = (result > 0) - (result < 0);
        EXPECT_EQ(c.expected, c.caseSensitive ? sign : result) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(String("x") == String("x"));
    EXPECT_TRUE(String("x") != String("X"));
    EXPECT_TRUE(String() == String(""));
}

// ---------------------------------------------------------------------------
// Paths

TEST(StringPath, SplitAtLastSlash)
{
    const struct
    {
        const char* path;
        bool dropSlash;
        const char* folder;
        const char* file;
    } cases[] = {
        {"a/b/c.xml", true, "a/b", "c.xml"},
        {"a/b/c.xml", false, "a/b/", "c.xml"},
        {"/x", true, "", "x"},
        {"/x", false, "/", "x"},
        {"dir/", true, "dir", ""},
    };
    for (const auto& c : cases)
    {
        // Both outputs start with old text, so one that is left unwritten shows: for "dir/" the
        // file part must be overwritten with nothing.
        String folder("old"), file("old");
        EXPECT_TRUE(String(c.path).SplitAtLastSlash(folder, file, c.dropSlash)) << c.path;
        EXPECT_STREQ(c.folder, folder.GetBuffer()) << c.path;
        EXPECT_STREQ(c.file, file.GetBuffer()) << c.path;
    }
    // Without a slash the call returns false and leaves both outputs as they were, so a caller may
    // set defaults beforehand.
    String folder("keep"), file("keep");
    EXPECT_FALSE(String("noslash").SplitAtLastSlash(folder, file, true));
    EXPECT_STREQ("keep", folder.GetBuffer());
    EXPECT_STREQ("keep", file.GetBuffer());

    // path is both the source and the folder output. The file part "b" must therefore be taken
    // from the text as it was before the folder replaces it.
    String path("a/b"), name;
    EXPECT_TRUE(path.SplitAtLastSlash(path, name, true)); // the folder may be the String itself
    EXPECT_STREQ("a", path.GetBuffer());
    EXPECT_STREQ("b", name.GetBuffer());
}

TEST(StringPath, ExtractDirectory)
{
    // emptyWithoutSlash matters for a path with no slash at all: "abc" then gives either nothing
    // or the whole path. For "/c" the slash at index 0 is found, and dropping it leaves an empty
    // folder.
    const struct
    {
        const char* path;
        bool dropSlash, emptyWithoutSlash;
        const char* expected;
    } cases[] = {
        {"a/b/c", true, false, "a/b"},
        {"a/b/c", false, false, "a/b/"},
        {"/c", true, true, ""},
        {"abc", true, true, ""},
        {"abc", true, false, "abc"},
        {"", true, false, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.expected, String::ExtractDirectory(String(c.path), c.dropSlash, c.emptyWithoutSlash).GetBuffer())
            << c.path;
    }
}

// ---------------------------------------------------------------------------
// Conversions

TEST(StringConvert, ToUInt)
{
    // Accepted are plain decimal digits, or a lower-case "0x" followed by at least one hex digit
    // of either case. Signs, spaces and trailing characters make the conversion fail.
    const struct
    {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0x1F", true, 31},
        {"0xabCD", true, 0xABCD},
        {"0", true, 0},
        {"007", true, 7},
        {"4294967295", true, 0xFFFFFFFFu},
        {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"0x", false, 0},
        {"12a", false, 0},
        {"0X1F", false, 0},
        {"0x1g", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases)
    {
        // The odd starting value shows a success that stores nothing. What a failed conversion
        // leaves behind is not pinned, so it is not compared.
        uint32_t value = 12345;
        EXPECT_EQ(c.ok, String(c.text).ToUInt(&value)) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(c.value, value) << c.text;
        }
        // A null output asks for the verdict alone, which must be the same as with one.
        EXPECT_EQ(c.ok, String(c.text).ToUInt(nullptr)) << c.text;
    }
}

// strtoul is 64-bit here, so values above 0xFFFFFFFF wrapped when narrowed.
TEST(StringConvert, ToUIntWrappedAbove32Bits)
{
    // Values that are too large succeed and stop at 0xFFFFFFFF. Narrowing would have turned
    // 4294967296 (2^32) into 0 and 8589934593 (2^33 + 1) into 1. The longest two do not fit in 64
    // bits either.
    for (const char* text : {"4294967296", "8589934593", "99999999999999999999999", "0x100000001", "0xFFFFFFFFFFFFFFFFFF"})
    {
        uint32_t value = 0;
        EXPECT_TRUE(String(text).ToUInt(&value)) << text;
        EXPECT_EQ(0xFFFFFFFFu, value) << text;
    }
}

TEST(StringConvert, ParseFloat)
{
    // Strict mode wants the bytes to be a number from first to last. Otherwise leading white space
    // is skipped and reading stops at the first character that does not fit, so "  12abc" gives
    // 12. A value too large for a float is a success that gives infinity, even with an exponent
    // that would not fit in 32 bits itself.
    const struct
    {
        const char* bytes;
        bool strict, ok;
        float value;
    } cases[] = {
        {"1.5e2", true, true, 150.0f},
        {"-2.25", true, true, -2.25f},
        {"5-3", true, false, 0.0f},
        {"5-3", false, false, 0.0f}, // a late minus fails in either mode
        {"  12abc", false, true, 12.0f},
        {"\t\n 7", false, true, 7.0f},
        {" 7", true, false, 0.0f},
        {"12abc", true, false, 0.0f},
        {"+3", true, true, 3.0f},
        {".5", true, true, 0.5f},
        {"1e-2", true, true, 0.01f},
        {"2E3", true, true, 2000.0f},
        {"-0.125e1", true, true, -1.25f},
        {"1e99999999999", true, true, INFINITY},
        {"", true, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        float value = 99.0f;
        EXPECT_EQ(c.ok, String::ParseFloat(c.bytes, static_cast<uint32_t>(std::strlen(c.bytes)), c.strict, &value))
            << c.bytes;
        EXPECT_FLOAT_EQ(c.value, value) << c.bytes; // 0 on failure
    }
    float value = 0.0f;
    EXPECT_TRUE(String::ParseFloat("123", 2, true, &value)); // count bounds the bytes
    EXPECT_FLOAT_EQ(12.0f, value);
    // Unlike ToFloat, ParseFloat needs an output: a null one fails, as do null bytes.
    EXPECT_FALSE(String::ParseFloat(nullptr, 3, true, &value));
    EXPECT_FALSE(String::ParseFloat("1", 1, true, nullptr));
}

TEST(StringConvert, ToFloatAndToBool)
{
    float f = 0.0f;
    EXPECT_TRUE(String("1.5").ToFloat(&f));
    EXPECT_FLOAT_EQ(1.5f, f);
    EXPECT_FALSE(String("1.5x").ToFloat(&f));
    EXPECT_FALSE(String("").ToFloat(&f));
    // With a null output ToFloat answers a weaker question than with one. "--e." passes because
    // its characters may occur in a number, while the comma in "1,5" may not, so true here does
    // not mean that the text converts.
    EXPECT_TRUE(String("1.5e3").ToFloat(nullptr));
    EXPECT_TRUE(String("--e.").ToFloat(nullptr)); // without out only the bytes are checked
    EXPECT_FALSE(String("1,5").ToFloat(nullptr));
    EXPECT_FALSE(String().ToFloat(nullptr));

    const struct
    {
        const char* text;
        bool ok, value;
    } bools[] = {{"true", true, true}, {"false", true, false}, {"True", false, false},
                 {"true ", false, false}, {"1", false, false}, {"", false, false}};
    for (const auto& c : bools)
    {
        // The value starts as the opposite of the expected one, so a success that forgets to store
        // it is caught.
        bool value = !c.value;
        EXPECT_EQ(c.ok, String(c.text).ToBool(&value)) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(c.value, value) << c.text;
        }
        EXPECT_EQ(c.ok, String(c.text).ToBool(nullptr)) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Encodings

TEST(StringEncode, URL)
{
    // Letters and digits stay, a space becomes "+", and other bytes become "%" with two upper-case
    // digits. Bytes are escaped one at a time with no regard to UTF-8, so the lone 0xFF passes
    // through the same path as the two bytes before it.
    const struct
    {
        const char* text;
        const char* encoded;
    } encodes[] = {
        {"a b/c", "a+b%2Fc"},
        {"AZaz09", "AZaz09"},
        {"  ", "++"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
        {"", ""},
    };
    for (const auto& c : encodes)
    {
        String s(c.text);
        s.EncodeURL();
        EXPECT_STREQ(c.encoded, s.GetBuffer()) << c.text;
    }

    // An escape needs two hex digits, of either case, or it stays as it is. The "+" rule counts
    // from the end: in "++++" indexes 0 and 1 become spaces while 2 and 3 stay. In "%41+b" the "+"
    // starts at index 3 of 5 and ends up at index 1 of 3.
    const struct
    {
        const char* text;
        const char* decoded;
    } decodes[] = {
        {"a+b%2Fc", "a b/c"},
        {"a+b", "a+b"}, // a "+" among the last two characters stays
        {"++++", "  ++"},
        {"%41", "A"},
        {"a%2f", "a/"},
        {"%2F%2F", "//"},
        {"%4", "%4"},
        {"%zz1", "%zz1"},
        {"100%", "100%"},
        {"%00x", "x"}, // a zero value removes the three bytes
        {"%00", ""},
        {"%41+b", "A+b"}, // decoding shortens the text, so this "+" is among the last two
    };
    for (const auto& c : decodes)
    {
        String s(c.text);
        s.DecodeURL();
        EXPECT_STREQ(c.decoded, s.GetBuffer()) << c.text;
    }
}

TEST(StringEncode, URLAgreesWithPythonQuotePlus)
{
    if (!HavePython())
        GTEST_SKIP() << "python3 not found";
    std::string everyByte;
    // Counting starts at 1 because a zero byte would end the C string handed to String.
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const std::vector<std::string> inputs = {"a b/c", "key=value&x=1 2", "\xE2\x82\xAC 100", "_.-~", everyByte,
                                             std::string(40, ' ')};
    // quote_plus leaves "/" alone by default; the empty safe argument makes it escape that too, as
    // EncodeURL does.
    std::vector<std::string> expected = RunPython("urllib.parse.quote_plus(b, safe=\"\").encode()", inputs);
    ASSERT_EQ(inputs.size(), expected.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // quote_plus leaves "_.-~" as they are; every byte but letters and digits is escaped here.
        std::string oracle;
        for (char c : expected[i])
        {
            if (c == '_' || c == '.' || c == '-' || c == '~')
            {
                // Four bytes hold the "%", two digits and the terminator: "_" becomes "%5F".
                char escape[4];
                std::snprintf(escape, sizeof(escape), "%%%.2X", static_cast<unsigned char>(c));
                oracle += escape;
            }
            else
                oracle += c;
        }
        String s(inputs[i].c_str());
        s.EncodeURL();
        EXPECT_EQ(oracle, Text(s)) << ToHex(inputs[i]);
    }
}

TEST(StringEncode, HTML)
{
    // Characters are written as decimal code points, not as named entities. 0xC3 0xA9 gives 3 * 64
    // + 41 = 233, and 0xE2 0x82 0xAC gives 2 * 4096 + 2 * 64 + 44 = 8364. A byte that starts no
    // complete sequence is written with its own value and the next byte is looked at afresh, so
    // the "A" after 0xC3 survives.
    const struct
    {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a  b", "a &#160;b"},
        {"\xC3\xA9", "&#233;"},
        {"ab12", "ab12"},
        {" ", " "},
        {"    ", " &#160; &#160;"}, // every second space of a run
        {"<&>\"", "&#60;&#38;&#62;&#34;"},
        {"\xE2\x82\xAC", "&#8364;"},
        {"\xF0\x9F\x98\x80", "&#128512;"},
        {"\x80", "&#128;"},                   // not a lead byte: one byte with its own value
        {"\xC3" "A", "&#195;A"},              // broken sequence
        {"x\xC3", "x&#195;"},                 // cut short by the end
        {"\t\n\x1F", "\t\n\x1F"},             // control bytes stay
        {"a\x7F", "a&#127;"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        String s(c.text);
        s.EncodeHTML();
        EXPECT_STREQ(c.encoded, s.GetBuffer()) << ToHex(c.text);
    }
}

TEST(StringEncode, HTMLRoundTripsThroughPythonUnescape)
{
    if (!HavePython())
        GTEST_SKIP() << "python3 not found";
    // The inputs must be valid UTF-8: b.decode() raises an error on anything else, and the script
    // would then return too few results. The runs of four and five spaces exercise the alternation
    // between a plain space and &#160;.
    const std::vector<std::string> inputs = {
        "Gr\xC3\xBC\xC3\x9F" "e & <tag attr=\"v\"> 'x'", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "a    b     c",
        "emoji \xF0\x9F\x98\x80!", "tab\there\nline", "~`!@#$%^*()_+-={}[]|\\:;?,./"};
    std::vector<std::string> encoded;
    for (const std::string& input : inputs)
    {
        String s(input.c_str());
        s.EncodeHTML();
        encoded.push_back(Text(s));
    }
    // &#160; decodes to U+00A0, which none of the inputs holds: map it back to a space.
    std::vector<std::string> decoded =
        RunPython("html.unescape(b.decode()).replace(\"\\xa0\", \" \").encode()", encoded);
    ASSERT_EQ(inputs.size(), decoded.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(inputs[i], decoded[i]) << encoded[i];
}

TEST(StringEncode, DecodeCodePoints)
{
    const struct
    {
        const char* source;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"a&#233;b", "&#%d;", "a\xC3\xA9" "b"},
        {"&#8364;&#65;", "&#%d;", "\xE2\x82\xAC" "A"},
        {"x\\u20ACy", "\\u%4x", "x\xE2\x82\xAC" "y"},
        {"\\u00e9\\u00E9", "\\u%4x", "\xC3\xA9\xC3\xA9"},
        {"plain", "&#%d;", "plain"},
        {"", "&#%d;", ""},
        {"a&#65", "&#%d;", "a&#65"},  // the value converts but ";" is missing: kept as it is
        {"&#0;x", "&#%d;", "x"},      // a zero code point would cut the text
        {"&#65;", "&#%d;%d", "&#65;"}, // two conversions: refused
        {"&#65;", "&#%ld;", "&#65;"},  // a wider value than the code point: refused
        {"&#65;", "&#%s;", "&#65;"},
        {"&#65;", nullptr, "&#65;"},
    };
    for (const auto& c : cases)
    {
        // The old text shows that the destination is replaced even when nothing was decoded or the
        // source is empty.
        String destination("old");
        String::DecodeCodePoints(destination, String(c.source), c.pattern);
        EXPECT_EQ(std::string(c.expected), Text(destination)) << c.source << " / " << (c.pattern ? c.pattern : "null");
    }
    // Source and destination are the same String, so the source must stay readable until the
    // result is complete.
    String same("&#233;!");
    String::DecodeCodePoints(same, same, "&#%d;");
    EXPECT_STREQ("\xC3\xA9!", same.GetBuffer());
}

// ---------------------------------------------------------------------------
// Allocation failure and accounting

namespace {
// The failure countdown is set through a static call and outlasts the test body. Clearing it in
// TearDown, which also runs after a failed assertion, keeps later tests from inheriting it.
class StringAllocationFailure : public ::testing::Test
{
protected:
    void TearDown() override { Memory::FailAllocationsAfter(-1); }
};
} // namespace

TEST_F(StringAllocationFailure, ConstructionLeavesStringEmpty)
{
    // The texts are built before the countdown is armed, and 0 makes the very next allocation
    // fail. They are heap-sized because a small one might be served from a pool that already
    // exists, without a new allocation.
    const std::string text = HeapSized();
    const String source(text.c_str());
    Memory::FailAllocationsAfter(0);
    String s(text.c_str());
    EXPECT_EQ(0u, s.GetLength());
    EXPECT_STREQ("", s.GetBuffer());
    String copy(source);
    EXPECT_EQ(0u, copy.GetLength());
}

TEST_F(StringAllocationFailure, ChangesLeaveStringAsItWas)
{
    // The text gives the calls below real work: a space and "/" to encode, "%41" to decode, "x" to
    // replace and a leading "a" to trim. A call with nothing to do could leave the text alone
    // without needing memory, and would prove nothing.
    const std::string text = "a b/" + HeapSized() + "%41";
    String s(text.c_str());
    const String other(HeapSized('o').c_str());
    String destination("keep");
    Memory::FailAllocationsAfter(0);

    s += "tail";
    s += s;
    s += 'c';
    s.AppendBuffer(3, "abc");
    s.Insert(other, 1);
    // Shortening the text needs a fresh block as well, so Remove, like DecodeURL and TrimLeft
    // below, must leave the text as it was when none is to be had.
    s.Remove(0, 1);
    // other has 300 characters and s has 307. Equal lengths would be copied in place without an
    // allocation, and the assignment would succeed.
    s = other;
    s = other.GetBuffer();
    s.Format("%s!", other.GetBuffer());
    s.Replace("x", "yy");
    s.EncodeURL();
    s.DecodeURL();
    s.EncodeHTML();
    s.TrimLeft("a");
    // One check covers the whole run: a mismatch says that some call changed s, but not which one.
    EXPECT_EQ(text, Text(s));

    String::DecodeCodePoints(destination, other, "&#%d;");
    EXPECT_STREQ("keep", destination.GetBuffer());
}

namespace {
// A spread of operations on pooled and heap-sized texts; everything is
// destroyed on return.
void StringWorkout()
{
    const std::string longText(600, 'q');
    String a("resource/name"), b(longText.c_str());
    a += b;
    a += a;
    a += 'x';
    a.AppendBuffer(3, "abc");
    a.Insert(b, 5);
    a.Remove(0, 10);
    // The text holds 1795 "q" at this point, so doubling them takes it from 1820 to 3615
    // characters, well past the pooled sizes.
    a.Replace("q", "QQ");
    a.ReplaceChar('Q', 'w');
    String c(a);
    // c goes from a long text to a short one and back, so buffers are given up in both directions.
    c = "short";
    c = a;
    c.Format("%s/%u", b.GetBuffer(), 42u);
    String d(123456u, 2), e(1.25f);
    c.EncodeURL();
    c.DecodeURL();
    c.EncodeHTML();
    c.TrimLeft("q");
    c.TrimRight("0123456789");
    String folder, file;
    String("dir/sub/file.xml").SplitAtLastSlash(folder, file, true);
    String directory = String::ExtractDirectory(b, true, false);
    String decoded;
    String::DecodeCodePoints(decoded, String("&#233;&#8364;"), "&#%d;");
    String moved(std::move(c));
    // d still holds the binary digits from its construction, so the move assignment has a block of
    // its own to release before it takes over the other.
    d = std::move(moved);
}
} // namespace

TEST(StringMemory, OperationsReturnEveryBlock)
{
    StringWorkout(); // the first use of each size class creates its pool, which stays
    const uint32_t count = Memory::GetAllocationCount();
    const uint32_t bytes = Memory::GetAllocatedBytes();
    // Used blocks are counted per class because a pool stays allocated: a pooled block that is not
    // returned changes nothing in Memory's totals and shows up just here. Heap-sized buffers are
    // caught by the totals.
    uint32_t used[StringManager::kClassCount];
    for (int c = 0; c < static_cast<int>(StringManager::kClassCount); ++c)
        used[c] = StringManager::GetInstance().GetUsedBlockCount(c);

    // Repeating the work makes a leak add up: one lost block per round gives a difference of 3.
    for (int i = 0; i < 3; ++i)
        StringWorkout();

    EXPECT_EQ(count, Memory::GetAllocationCount());
    EXPECT_EQ(bytes, Memory::GetAllocatedBytes());
    for (int c = 0; c < static_cast<int>(StringManager::kClassCount); ++c)
        EXPECT_EQ(used[c], StringManager::GetInstance().GetUsedBlockCount(c)) << "class " << c;
}
