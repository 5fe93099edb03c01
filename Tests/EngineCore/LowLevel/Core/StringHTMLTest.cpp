#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineText.h"
#include "HexText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
std::string Decoded(const std::string& text)
{
    String s(text.c_str());
    s.DecodeHTML();
    return Text(s);
}

std::string Utf8(uint32_t codePoint)
{
    std::string out;
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
        out += {static_cast<char>(0xC0 | (codePoint >> 6)), static_cast<char>(0x80 | (codePoint & 0x3F))};
    else if (codePoint < 0x10000)
        out += {static_cast<char>(0xE0 | (codePoint >> 12)), static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
                static_cast<char>(0x80 | (codePoint & 0x3F))};
    else
        out += {static_cast<char>(0xF0 | (codePoint >> 18)), static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)), static_cast<char>(0x80 | (codePoint & 0x3F))};
    return out;
}
} // namespace

TEST(StringHTML, DecodesReferences)
{
    const struct
    {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"a &lt; b", "a < b"},
        {"&copy;2013", "\xA9" "2013"},
        {"&#65;", "A"},
        {"&#233;", "\xE9"},                      // below 255: one raw byte
        {"&#254;", "\xFE"},
        {"&#255;", "\xC3\xBF"},                  // from 255 up: UTF-8
        {"&#8364;", "\xE2\x82\xAC"},
        {"&#99999;", "\xF0\x98\x9A\x9F"},
        {"&#-1;", "\xFF\xBF\xBF\xBF"},           // a sign wraps to a large value
        {"&#x41;", ""},                          // no decimal digits: removed
        {"&#;x", "x"},
        {"&#0;", ""},
        {"&nbsp;", " "},
        {"&#160;", " "},
        {"&#160x;", " ;"},                       // "&#160" takes six bytes whatever the sixth is
        {"&Icirc;x", "\xCE" "x"},
        {"&Ouml;&ouml;&OUML;", "\xD6\xF6&OUML;"}, // names are case-sensitive
        {"&ltx;", "<;"},                         // the letters decide, not the ";"
        {"& amp;", "& amp;"},
        {"&amp", "&amp"},
        {"&ampxxxxx;", "&ampxxxxx;"},            // ";" beyond the seventh byte
        {"&#128512;", "&#128512;"},
        {"&amp;amp;", "&amp;"},                  // decoded bytes are not decoded again
        {"&#38;lt;", "&lt;"},
        {"&&lt;", "&<"},
        {"x&", "x&"},
        {"&", "&"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(c.decoded), ToHex(Decoded(c.text))) << c.text;
    String s("&lt;");
    EXPECT_EQ(&s, &s.DecodeHTML());
}

// A reference at the very end of a heap buffer: the address sanitizer sees any
// read past the terminator.
TEST(StringHTML, ReferencesCutShortByTheEndStay)
{
    const std::string prefix(300, 'x');
    const std::pair<const char*, const char*> tails[] = {
        {"&", "&"},     {"&#", "&#"},   {"&#1", "&#1"},   {"&#16", "&#16"},         {"&#160", "&#160"},
        {"&l", "&l"},   {"&lt", "&lt"}, {"&;", "&;"},     {"&Aacute", "&Aacute"},   {"&#;", ""},
    };
    for (const auto& tail : tails)
        EXPECT_EQ(prefix + tail.second, Decoded(prefix + tail.first)) << tail.first;
}

// The names against the Windows-1252 byte of the same character from Python's
// own table; nbsp and mdash are the engine's own choices.
TEST(StringHTML, NamedEntitiesGiveTheirWindows1252Byte)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";
    const char* const names =
        "lt gt amp quot nbsp reg yen euro copy sect cent para mdash micro pound iexcl laquo raquo iquest divide "
        "middot plusmn szlig AElig aelig Auml Euml Iuml Ouml Uuml auml euml iuml ouml uuml yuml Acirc Ecirc Icirc "
        "Ocirc Ucirc acirc ecirc icirc ocirc ucirc Aring aring Aacute Eacute Iacute Oacute Uacute aacute eacute "
        "iacute oacute uacute Agrave Egrave Igrave Ograve Ugrave agrave egrave igrave ograve ugrave Atilde Ntilde "
        "Otilde atilde ntilde otilde Ccedil ccedil Oslash oslash";
    const std::string command = std::string("python3 -c 'import sys, html.entities as e\n"
                                            "for n in sys.argv[1:]: print(n, chr(e.name2codepoint[n]).encode(\"cp1252\").hex())' ") +
                                names;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, int> expected;
    char name[16];
    unsigned int byte;
    while (std::fscanf(pipe, "%15s %x", name, &byte) == 2)
        expected[name] = static_cast<int>(byte);
    ASSERT_EQ(0, pclose(pipe));
    ASSERT_EQ(78u, expected.size());
    expected["nbsp"] = 0x20;
    expected["mdash"] = 0x96;
    for (const auto& entry : expected)
    {
        const std::string decoded = Decoded("<&" + entry.first + ";>");
        ASSERT_EQ(3u, decoded.size()) << entry.first;
        EXPECT_EQ(entry.second, static_cast<unsigned char>(decoded[1])) << entry.first;
    }
}

// What EncodeHTML writes for ASCII and for code points 255 to 99999 (the
// largest whose reference fits the seven-byte reach) decodes to the original.
TEST(StringHTML, ReadsBackEncodedText)
{
    std::string text = "a  b   c <tag attr=\"v\"> & 'x' ~`!@#$%^*()_+-={}[]|\\:;?,./\t\n";
    for (uint32_t codePoint = 255; codePoint <= 99999; ++codePoint)
    {
        if (codePoint < 0xD800 || codePoint > 0xDFFF)
            text += Utf8(codePoint);
    }
    String s(text.c_str());
    s.EncodeHTML();
    ASSERT_NE(text, Text(s));
    s.DecodeHTML();
    EXPECT_EQ(text, Text(s));
}

// "&#1600;" lost its last digit: the shortcut for "&#160;" took six bytes and
// left " ;" where U+0640 belonged.
TEST(StringHTML, ReferenceStartingWith160KeepsItsDigits)
{
    EXPECT_EQ(Utf8(1600), Decoded("&#1600;"));
    EXPECT_EQ(Utf8(16099), Decoded("&#16099;"));
}

TEST(StringHTML, AllocationFailureLeavesTextAsItWas)
{
    const std::string text = std::string(300, 'x') + "&lt;&#8364;";
    String s(text.c_str());
    Memory::FailAllocationsAfter(0);
    s.DecodeHTML();
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(text, Text(s));
    s.DecodeHTML();
    EXPECT_EQ(std::string(300, 'x') + "<\xE2\x82\xAC", Text(s));
}
