/*
 * Checks the bytes of saved environment files without a game or a manager. The small helpers put
 * together bodies and whole files by hand, and the tests hold them against what the encoder writes
 * or feed them to the decoder. Because the expected bytes do not come from the encoder, a mistake
 * shared by both directions would still show. Round trips, XML bodies and malformed files follow
 * the layout test.
 */
#include "ClientCore/Engine/LocalEnvironmentFile.h"

#include "CommandOracle.h"
#include "EngineCore/LowLevel/Core/Compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// Lowest byte first whatever the host's byte order, as each cast keeps eight bits: 38 becomes 26
// 00 00 00.
std::string KvsWord(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Length with terminator, then the text and its zero.
std::string KvsText(const std::string& s) { return KvsWord(uint32_t(s.size() + 1)) + s + '\0'; }

std::string KvsCompress(const std::string& body)
{
    // zlib can make short input longer, so the buffer gets 64 spare bytes. produced goes in as the
    // room available and comes back as the length used.
    std::string out(body.size() + 64, '\0');
    uint32_t produced = uint32_t(out.size());
    EXPECT_TRUE(Compression::CompressZlib(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()),
                                          reinterpret_cast<uint8_t*>(&out[0]), produced));
    out.resize(produced);
    return out;
}

// Takes the size apart from the data, so that a test can state one that does not fit the body.
std::string KvsFile(uint8_t format, uint32_t size, const std::string& compressed)
{
    return std::string(1, char(format)) + KvsWord(size) + compressed;
}

// The well-formed counterpart, which states the body's real size.
std::string KvsFileOf(uint8_t format, const std::string& body)
{
    return KvsFile(format, uint32_t(body.size()), KvsCompress(body));
}

bool KvsDecode(const std::string& bytes, LocalEnvironmentFile::VariableTable& table)
{
    return LocalEnvironmentFile::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                                        table);
}

// Every byte of the text, zeros included.
String KvsBytes(const std::string& bytes)
{
    String text;
    // Assigned with an explicit count; building the string from a plain pointer would stop at the
    // first zero byte.
    EXPECT_TRUE(text.Assign(bytes.data(), uint32_t(bytes.size())));
    return text;
}

// Null when the name is missing. The result points into the table and lasts no longer than it
// does.
const AIVariable* KvsFind(const LocalEnvironmentFile::VariableTable& table, const char* name)
{
    uint32_t index;
    return table.SearchIndex(String(name), index) ? &table.GetValueAt(index) : nullptr;
}

} // namespace

TEST(LocalEnvironmentFileTest, EncodedFileIsFormatTwoAndItsSizeBeforeAZlibStream)
{
    LocalEnvironmentFile::VariableTable table;
    AIVariable number, text, flag;
    number.SetNumberValue(1.5f);
    text.SetStringValue(String("abc"));
    flag.SetBooleanValue(true);
    table.Add(String("x"), number);
    table.Add(String("s"), text);
    table.Add(String("b"), flag);
    Buffer body, file;
    ASSERT_TRUE(LocalEnvironmentFile::BuildBody(table, body));
    // In the table's order: b, s, x.
    const std::string expected = KvsWord(3) + KvsText("b") + '\3' + '\1' + KvsText("s") + '\2' + KvsText("abc") + KvsText("x") +
                                 '\1' + std::string("\0\0\xC0\x3F", 4);
    // The count takes 4 bytes. Each variable then has name length, name, type and value: b needs 6
    // + 1 + 1 = 8, s 6 + 1 + 8 = 15 and x 6 + 1 + 4 = 11, together 38.
    ASSERT_EQ(body.GetSize(), 38u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()), expected);
    ASSERT_TRUE(LocalEnvironmentFile::Encode(body, file));
    ASSERT_GT(file.GetSize(), 5u);
    EXPECT_EQ(file.GetData()[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData() + 1), 4), KvsWord(38));
    if (CommandOracle::HasTool("python3"))
    {
        CommandOracle::ScratchFolder scratch;
        const std::string path = scratch.File("e.kvs");
        CommandOracle::WriteFile(path, file.GetData(), file.GetSize());
        // Cuts off the five header bytes and lets Python's zlib read the rest, which shows that it
        // is a plain zlib stream and not merely something our own decoder accepts.
        const std::string hex = CommandOracle::Run(
            "python3 -c \"import zlib,sys; print(zlib.decompress(open(sys.argv[1],'rb').read()[5:]).hex())\" " + path);
        std::string wanted;
        char two[3];
        // Unsigned, because a signed 0xC0 would be widened with its sign and not print as the two
        // digits "c0".
        for (unsigned char c : expected)
        {
            snprintf(two, sizeof(two), "%02x", c);
            wanted += two;
        }
        EXPECT_EQ(hex, wanted + "\n");
    }
    LocalEnvironmentFile::VariableTable back;
    ASSERT_TRUE(LocalEnvironmentFile::Decode(file.GetData(), file.GetSize(), back));
    ASSERT_EQ(back.GetCount(), 3u);
    EXPECT_EQ(KvsFind(back, "x")->GetNumberValue(), 1.5f);
    EXPECT_STREQ(KvsFind(back, "s")->GetStringValue().GetBuffer(), "abc");
    EXPECT_TRUE(KvsFind(back, "b")->GetBooleanValue());
}

// A text or a name that began with a zero byte came back empty: the text
// was lost and the name "\0lead" overwrote the variable "".
TEST(LocalEnvironmentFileTest, TextsAndNamesBeginningWithAZeroByteComeBackWhole)
{
    // The first three names would all read as empty if reading stopped at a zero byte. The lengths
    // are spelled out because a literal passed alone ends at its first zero.
    const std::string names[] = {std::string(), std::string("\0lead", 5), std::string("\0", 1), "plain"};
    const std::string texts[] = {std::string("\0x", 2), std::string("\0", 1), std::string(), "a\0b"};
    LocalEnvironmentFile::VariableTable table;
    for (size_t i = 0; i < 4; ++i)
    {
        AIVariable number, text;
        number.SetNumberValue(float(i));
        ASSERT_TRUE(table.Add(KvsBytes(names[i]), number));
        text.SetStringValue(KvsBytes(texts[i]));
        // Uses the texts as names too, so zeros also occur after the first byte. The leading "t"
        // keeps these keys apart from the four above.
        ASSERT_TRUE(table.Add(KvsBytes("t" + texts[i]), text));
    }
    Buffer body, file;
    ASSERT_TRUE(LocalEnvironmentFile::BuildBody(table, body));
    ASSERT_TRUE(LocalEnvironmentFile::Encode(body, file));
    LocalEnvironmentFile::VariableTable back;
    ASSERT_TRUE(LocalEnvironmentFile::Decode(file.GetData(), file.GetSize(), back));
    // Two names that fell together on the way would make this less than 8.
    ASSERT_EQ(back.GetCount(), table.GetCount());
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        const String& name = table.GetKeyAt(i);
        uint32_t at;
        ASSERT_TRUE(back.SearchIndex(name, at)) << "name of " << name.GetCharCount() << " bytes";
        const AIVariable& wanted = table.GetValueAt(i);
        const AIVariable& got = back.GetValueAt(at);
        ASSERT_EQ(got.GetType(), wanted.GetType());
        // Texts are compared with their byte counts; a comparison as C strings would end at the
        // first zero and miss a lost tail.
        if (wanted.GetType() == AIVariable::kTypeNumber)
            EXPECT_EQ(got.GetNumberValue(), wanted.GetNumberValue());
        else
            EXPECT_EQ(std::string(got.GetStringValue().GetBuffer(), got.GetStringValue().GetCharCount()),
                      std::string(wanted.GetStringValue().GetBuffer(), wanted.GetStringValue().GetCharCount()));
    }
}

TEST(LocalEnvironmentFileTest, XMLBodyTakesItsVariableListWhereverItStands)
{
    // The list may sit under the root as VE or as Environnement, or be the root itself. All three
    // must give the same two variables.
    const char* const cases[] = {
        "<Root><VE><V n=\"a\" t=\"1\">2.5</V><V n=\"t\" t=\"2\">hi</V></VE></Root>",
        "<Root><Environnement><V n=\"a\" t=\"1\">2.5</V><V n=\"t\" t=\"2\">hi</V></Environnement></Root>",
        "<VE><V n=\"a\" t=\"1\">2.5</V><V n=\"t\" t=\"2\">hi</V></VE>",
    };
    for (const char* xml : cases)
    {
        LocalEnvironmentFile::VariableTable table;
        ASSERT_TRUE(KvsDecode(KvsFileOf(1, xml), table)) << xml;
        ASSERT_EQ(table.GetCount(), 2u) << xml;
        EXPECT_EQ(KvsFind(table, "a")->GetNumberValue(), 2.5f);
        EXPECT_STREQ(KvsFind(table, "t")->GetStringValue().GetBuffer(), "hi");
    }
    LocalEnvironmentFile::VariableTable none;
    EXPECT_TRUE(KvsDecode(KvsFileOf(1, "<Other/>"), none)) << "a document without a list still loads";
    EXPECT_EQ(none.GetCount(), 0u);
    // Missing and malformed differ: a sound document without a list loads as empty, while one that
    // breaks off is refused.
    EXPECT_FALSE(KvsDecode(KvsFileOf(1, "<VE><V"), none));
}

// A damaged file asked for 4 GiB, wrapped the size + 1 at 0xFFFFFFFF and read
// counts and lengths past the body; each is now refused.
TEST(LocalEnvironmentFileTest, HostileFileIsRefusedWithoutReadingPastItsBytes)
{
    // A sound body of 15 bytes with one number named n. The format 7 case loads it, so the size
    // cases that reuse it fail because of their header and not because of the body.
    const std::string one = KvsWord(1) + KvsText("n") + '\1' + KvsWord(0);
    // Lengths in the body include the terminator, so 1 is the smallest valid one: 0 is refused,
    // and so is a 1 followed by "n" instead of a zero. The size case states 3 for a body of 15
    // bytes. The truncated file keeps its header and five bytes of the stream.
    const struct
    {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"size 0xFFFFFFFF", KvsFile(2, 0xFFFFFFFFu, KvsCompress(one)), false},
        {"size past the cap", KvsFile(2, LocalEnvironmentFile::kMaxBodyBytes + 1, KvsCompress(one)), false},
        {"size smaller than the body", KvsFile(2, 3, KvsCompress(one)), false},
        {"truncated stream", KvsFileOf(2, one).substr(0, 10), false},
        {"damaged stream", KvsFile(2, uint32_t(one.size()), "\x78\x9c\xff\xff\xff\xff"), false},
        {"header only", KvsFile(2, 0, ""), false},
        {"short header", std::string("\2\0", 2), false},
        {"count 10^9", KvsFileOf(2, KvsWord(1000000000u) + KvsText("n") + '\1' + KvsWord(0)), false},
        {"name length past the end", KvsFileOf(2, KvsWord(1) + KvsWord(1000) + "n"), false},
        {"name length 0", KvsFileOf(2, KvsWord(1) + KvsWord(0) + '\1' + KvsWord(0)), false},
        {"name without terminator", KvsFileOf(2, KvsWord(1) + KvsWord(1) + "n" + '\1' + KvsWord(0)), false},
        {"string length past the end", KvsFileOf(2, KvsWord(1) + KvsText("n") + '\2' + KvsWord(0xFFFFFFFFu)), false},
        {"number cut short", KvsFileOf(2, KvsWord(1) + KvsText("n") + '\1' + "\0\0"), false},
        {"empty body", KvsFileOf(2, ""), false},
        // Any format but 1 reads the binary body.
        {"format 7", KvsFileOf(7, one), true},
        {"unknown type reads as nil", KvsFileOf(2, KvsWord(1) + KvsText("n") + '\x09'), true},
    };
    for (const auto& c : cases)
    {
        // A new table for each case, so nothing from an earlier one that loaded is carried over.
        LocalEnvironmentFile::VariableTable table;
        EXPECT_EQ(KvsDecode(c.bytes, table), c.loads) << c.what;
    }
}
