/*
 * Builds pack files on disk with LumoPack::PackWriter, opens them with PakFile and checks the
 * contents, return values, log lines and extracted files. A pack is a 25-byte header, an entry
 * table and, from the header's data offset on, the stored entries. Malformed packs come from a
 * table hook that edits table and header while the writer builds them, or from bytes flipped in
 * the finished file, which leaves the stored checks out of step. Reads need Open first and
 * SetMounted(true) after it. The Kernel instance, the captured log, the reading mutex and the
 * external plug-in flag outlive a single PakFile, so their state matters to the order of steps.
 */
#include "EngineCore/Kernel/PakFile.h"

#include "EngineCore/LowLevel/Core/Mutex.h"
#include "PackFixture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace Orrery::EngineCore;
using LumoPack::Bytes;

namespace {

// Writes the value low byte first, matching the byte order of the header and table fields: 30
// becomes 1E 00 00 00. The four bytes must already exist, since the vector is indexed and never
// grown.
void PutU32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The table of a pack holding only "a.txt": its record's fields.
enum RecordField : size_t
{
    // The offsets hold only for a first record with a five-character name: 4 length bytes plus 5
    // name bytes put the entry offset at 9, and the fields behind it follow in steps of four.
    // Another file name in HostilePack would move all but the first.
    kNameLengthAt = 0,
    kOffsetAt = 9,
    kStoredSizeAt = 13,
    kSizeAt = 17
};

// Adds two helpers to the pack fixture: one builds a pack with forged table or header fields, the
// other demands that a pack is turned away by both ways of checking it.
class PakFileTest : public PackFixture::Test
{
protected:
    // A one-file pack ("a.txt", 20 text bytes) changed by the hook.
    std::string HostilePack(const LumoPack::TableHook& hook, unsigned version = 6,
                            uint8_t method = LumoPack::kMethodZlib)
    {
        // Version 6 with zlib is the default, so a hook that leaves other fields alone yields a
        // pack whose only defect is the forged field.
        LumoPack::PackWriter writer = Writer(Version(version, method), {{"a.txt", PackFixture::Content(20, 1)}});
        // The hook's edits go in before the table check value is made. A forged record therefore
        // still passes that check and reaches the bounds or size test that a caller wants to
        // exercise.
        writer.SetTableHook(hook);
        // One file name serves all calls in a test, so a later call overwrites the earlier pack.
        // Finish with one hostile pack before building the next.
        return Write(writer, "hostile.kvk");
    }

    // Runs the same file through Open and through ValidateFile, because a pack that one accepts
    // and the other refuses would be a disagreement between the two. The reason is a fragment of
    // the expected warning, which shows that the pack failed for the intended cause and not for
    // some other one.
    void ExpectRefused(const std::string& path, const char* reason, uint32_t base = 0)
    {
        PakFile pack;
        EXPECT_FALSE(pack.Open(String(path.c_str()), nullptr, String(), base, nullptr)) << reason;
        EXPECT_TRUE(LogCapture::Contains('W', reason)) << reason;
        EXPECT_FALSE(PakFile::ValidateFile(String(path.c_str()), base, true)) << reason;
    }

    uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }
};

// Round trip over versions 0 to 15, both methods and two base offsets. Versions 0 to 2 run with
// one method and the other 13 with two, which gives (3 + 13 * 2) * 2 = 58 packs.
TEST_F(PakFileTest, EveryVersionAndMethodReadsBackByteExact)
{
    // The set covers an empty file, an entry of 20000 bytes, two names with identical content
    // (both are Content(300, 1)) and a music file longer than the 4096-byte scrambled head.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"Games/Demo.gam", PackFixture::Content(300, 1)},
        {"Resources/Textures/empty.tga", Bytes()},
        {"Resources/Meshes/big.msh", PackFixture::Content(20000, 2)},
        {"Resources/Meshes/same.msh", PackFixture::Content(300, 1)},
        {"Music/theme.ogg", PackFixture::Content(9000, 3)},
    };
    for (unsigned version = 0; version <= 15; ++version)
    {
        for (uint8_t method : {LumoPack::kMethodZlib, LumoPack::kMethodLZMA})
        {
            // The method choice counts from version 3 on; below that a second pass would only
            // repeat the first.
            if (version < 3 && method != LumoPack::kMethodZlib)
                continue;
            // Base 1000 places the pack behind other bytes in the same file, so offsets taken from
            // the file start instead of the pack start would fail here.
            for (uint32_t base : {0u, 1000u})
            {
                SCOPED_TRACE("version " + std::to_string(version) + " method " + std::to_string(method) + " base " +
                             std::to_string(base));
                LumoPack::Options options = Version(version, method);
                // Ties the second form of the table key to the nonzero base, so both forms are
                // read in each version without a further loop.
                options.keyPlusConstant = base != 0;
                LumoPack::PackWriter writer(options);
                // The third argument marks music entries, the ones that get only their head
                // scrambled in the versions that support it.
                for (const auto& file : files)
                    writer.AddFile(file.first, file.second, file.first.find(".ogg") != std::string::npos);
                std::string path = Write(writer, "pack.kvk", base);

                EXPECT_TRUE(PakFile::ValidateFile(String(path.c_str()), base, true));
                PakFile pack;
                ASSERT_TRUE(OpenMounted(pack, path, base));
                EXPECT_EQ(pack.GetVersion(), version);
                EXPECT_EQ(pack.GetEntries().GetCount(), files.size());
                for (const auto& file : files)
                {
                    Buffer out;
                    uint32_t size = 0;
                    ASSERT_TRUE(pack.OpenFile(String(file.first.c_str()), &out, size)) << file.first;
                    // Comparing strings built from iterators keeps zero bytes in the content; a C
                    // string comparison would stop at the first one.
                    EXPECT_EQ(PackFixture::ToString(out), std::string(file.second.begin(), file.second.end()))
                        << file.first;
                    EXPECT_EQ(size, file.second.size());
                }
            }
        }
    }
}

// Reader and writer could share the same CRC mistake and still agree, so a third implementation
// recomputes the value from the file itself.
TEST_F(PakFileTest, TableCheckAgreesWithAnIndependentCrc)
{
    // Python's zlib.crc32 over the unscrambled table must give the key, or
    // the key less the shared constant.
    ASSERT_EQ(static_cast<uint32_t>(LumoPack::kTableCheckConstant), static_cast<uint32_t>(PakFile::kTableCheckConstant));
    // Takes the 4-byte key from offset 13 and the data offset from 21, then undoes the XOR from
    // byte 25 up to the data area with the key repeating every four bytes. The result is key minus
    // CRC modulo 2^32, so it stays non-negative even when the key is the smaller number.
    const char* script = "import sys,zlib\n"
                         "d=open(sys.argv[1],'rb').read()\n"
                         "k=d[13:17]; off=int.from_bytes(d[21:25],'little')\n"
                         "t=bytes(b^k[j%4] for j,b in enumerate(d[25:off]))\n"
                         "print((int.from_bytes(k,'little')-zlib.crc32(t))%(1<<32))\n";
    CommandOracle::WriteFile(Path("crc.py"), script, strlen(script));
    for (bool plusConstant : {false, true})
    {
        LumoPack::Options options = Version(2);
        options.keyPlusConstant = plusConstant;
        std::string path = Write(Writer(options, {{"x.txt", PackFixture::Content(50, 3)}}), "check.kvk");
        std::string difference = CommandOracle::Run("/usr/bin/python3 " + Path("crc.py") + " " + path);
        // Zero means that the key is the plain CRC; the constant means that it was added on top.
        // The reader has to accept both, as the open below checks.
        EXPECT_EQ(std::stoul(difference), plusConstant ? PakFile::kTableCheckConstant : 0u);
        PakFile pack;
        EXPECT_TRUE(OpenMounted(pack, path));
    }
}

TEST_F(PakFileTest, ChangedTableByteFailsTheTableCheckFromVersionTwo)
{
    for (unsigned version : {1u, 2u, 6u})
    {
        std::string path = Write(Writer(Version(version), {{"name.txt", PackFixture::Content(40, 4)}}), "t.kvk");
        std::string text = CommandOracle::ReadFile(path);
        Bytes bytes(text.begin(), text.end());
        // The header takes 25 bytes and the name length 4, so offset 30 is the second letter of
        // "name.txt". XOR scrambling lets a flipped bit through unchanged, which turns 'a' into
        // 'A' and keeps the record's length and layout intact.
        bytes[25 + 5] ^= 0x20; // a name byte
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        PakFile pack;
        // Version 1 has no table check: it opens, the name is just different.
        EXPECT_EQ(pack.Open(String(path.c_str()), nullptr, String(), 0, nullptr), version < 2) << version;
        EXPECT_EQ(PakFile::ValidateFile(String(path.c_str()), 0, false), version < 2) << version;
        if (version >= 2)
        {
            EXPECT_TRUE(LogCapture::Contains('W', "the entry table check failed"));
        }
    }
}

// Table damage refuses the whole pack, whereas damage to an entry's data costs only that entry.
// This test covers the second case.
TEST_F(PakFileTest, ChangedEntryByteFailsWithTheCrcLineAndThePackStaysUsable)
{
    Bytes first = PackFixture::Content(500, 5), second = PackFixture::Content(500, 6);
    std::string path = Write(Writer(Version(6), {{"one.txt", first}, {"two.txt", second}}), "c.kvk");
    std::string text = CommandOracle::ReadFile(path);
    Bytes bytes(text.begin(), text.end());
    // Entries are stored in the order they were added, so the tail of the file belongs to
    // "two.txt" and "one.txt" stays intact.
    bytes[bytes.size() - 3] ^= 0x01; // inside the last entry's stored bytes
    CommandOracle::WriteFile(path, bytes.data(), bytes.size());

    // With false as last argument only the header and table are checked, so the damage goes
    // unnoticed; true also reads the entries and finds it.
    EXPECT_TRUE(PakFile::ValidateFile(String(path.c_str()), 0, false));
    EXPECT_FALSE(PakFile::ValidateFile(String(path.c_str()), 0, true));
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, path));
    EXPECT_EQ(Read(pack, "two.txt"), "<failed>");
    EXPECT_TRUE(LogCapture::Contains('W', "PakFile::OpenFile : Open file CRC Check failed (0x"));
    // Reading the good entry after the failed one shows that the failure left no state behind in
    // the open pack.
    EXPECT_EQ(Read(pack, "one.txt"), std::string(first.begin(), first.end()));
}

TEST_F(PakFileTest, RangeReadsUnscrambleOnlyTheScrambledHead)
{
    // 10000 bytes leave a plain part of 5904 bytes behind the 4096-byte scrambled head, so a range
    // can lie on either side of the border or across it.
    Bytes music = PackFixture::Content(10000, 7);
    LumoPack::PackWriter writer(Version(5));
    writer.AddFile("music.ogg", music, true);
    std::string path = Write(writer, "r.kvk");
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, path));
    auto range = [&](uint32_t offset, uint32_t length) { return std::string(music.begin() + offset, music.begin() + offset + length); };

    Buffer out;
    uint32_t size = 0;
    // 4094..4104: two head bytes unscrambled, eight stored as they are.
    ASSERT_TRUE(pack.OpenFile(String("music.ogg"), &out, size, 4094, 10));
    EXPECT_EQ(PackFixture::ToString(out), range(4094, 10));
    // The reported size is that of the whole entry, not of the range, so a streaming caller learns
    // from its first read how much there is.
    EXPECT_EQ(size, 10000u);
    // Offset 0 replaces, a later offset appends: a streaming caller's buffer.
    ASSERT_TRUE(pack.OpenFile(String("music.ogg"), &out, size, 0, 100));
    ASSERT_TRUE(pack.OpenFile(String("music.ogg"), &out, size, 100, 9000));
    // The 10 bytes left from the first read are gone and 100 + 9000 bytes remain. The second range
    // also crosses the end of the head at 4096.
    EXPECT_EQ(PackFixture::ToString(out), range(0, 9100));
    // A start beyond the entry's 10000 bytes fails, and so does a zero length at a nonzero offset;
    // neither counts as an empty success.
    EXPECT_FALSE(pack.OpenFile(String("music.ogg"), &out, size, 50000, 10));
    EXPECT_FALSE(pack.OpenFile(String("music.ogg"), &out, size, 10, 0));
    // A full read after the failed ranges still has to return the complete entry.
    EXPECT_EQ(Read(pack, "music.ogg"), range(0, 10000));

    // Version 4 has no range reads: the whole decoded entry comes back.
    LumoPack::PackWriter old(Version(4));
    old.AddFile("music.ogg", music, true);
    PakFile oldPack;
    ASSERT_TRUE(OpenMounted(oldPack, Write(old, "r4.kvk")));
    ASSERT_TRUE(oldPack.OpenFile(String("music.ogg"), &out, size, 4094, 10));
    EXPECT_EQ(PackFixture::ToString(out), range(0, 10000));
}

// Head-scrambled entries are told apart by the CRC alone: any length of the
// stored rest (whole key periods or not) reads back, and a changed byte in
// the rest fails the entry instead of passing as the other form.
TEST_F(PakFileTest, HeadScrambledEntriesOfEveryTailLengthCheckTheirRest)
{
    // Behind a 4096-byte head these sizes leave tails of 1, 3, 6, 1905 and 65907 bytes, none of
    // them a multiple of four.
    for (uint32_t size : {4097u, 4099u, 4102u, 6001u, 70003u})
    {
        SCOPED_TRACE("size " + std::to_string(size));
        Bytes music = PackFixture::Content(size, size);
        LumoPack::PackWriter writer(Version(6));
        writer.AddFile("music.ogg", music, true);
        std::string path = Write(writer, "h.kvk");
        EXPECT_TRUE(PakFile::ValidateFile(String(path.c_str()), 0, true));
        {
            // The inner scope destroys this pack before the file is rewritten below, so no open
            // reader sits on the file while its bytes change.
            PakFile pack;
            ASSERT_TRUE(OpenMounted(pack, path));
            EXPECT_EQ(Read(pack, "music.ogg"), std::string(music.begin(), music.end()));
        }

        std::string text = CommandOracle::ReadFile(path);
        Bytes bytes(text.begin(), text.end());
        // The last byte lies in the part stored as it is. Unscrambling does not touch it, so only
        // the CRC can notice the change.
        bytes[bytes.size() - 1] ^= 0x40; // the entry's last stored byte
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        EXPECT_FALSE(PakFile::ValidateFile(String(path.c_str()), 0, true));
        PakFile pack;
        ASSERT_TRUE(OpenMounted(pack, path));
        EXPECT_EQ(Read(pack, "music.ogg"), "<failed>");
    }
}

TEST_F(PakFileTest, NameVariantsFindTheStoredEntry)
{
    Bytes content = PackFixture::Content(64, 8);
    std::string path = Write(Writer(Version(6), {{"Scenes/Level/a.scn", content}}), "n.kvk");
    // Absolute names are cut down to pack names by removing this prefix, so it has to be set
    // before the lookups with "/home/game/" in them.
    Kernel::GetInstance()->SetHomeDirectory(String("/home/game/"));
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, path));
    for (const char* name : {"Scenes/Level/a.scn", "/home/game/Scenes/Level/a.scn", "Scenes\\Level\\a.scn",
                             "Scenes/Level/a.scn/", "/home/game/Scenes\\Level\\a.scn"})
        EXPECT_EQ(Read(pack, name), std::string(content.begin(), content.end())) << name;
    // Separators, a trailing slash and the home prefix are forgiven, but letter case is not.
    EXPECT_EQ(Read(pack, "scenes/level/a.scn"), "<failed>");
}

TEST_F(PakFileTest, LookupsFailUntilMountedAndAfterClose)
{
    std::string path = Write(Writer(Version(6), {{"a.txt", PackFixture::Content(10, 9)}}), "m.kvk");
    PakFile pack;
    // A PakFile that has never been opened already reports version 6, so the version alone does
    // not tell whether a pack is open.
    EXPECT_EQ(pack.GetVersion(), 6);
    // Open succeeds here, yet the lookups below fail: reading the table and making its entries
    // visible are separate steps.
    ASSERT_TRUE(pack.Open(String(path.c_str()), nullptr, String(), 0, nullptr));
    uint32_t stored, size;
    EXPECT_EQ(Read(pack, "a.txt"), "<failed>");
    EXPECT_FALSE(pack.GetEntrySizes(String("a.txt"), stored, size));
    pack.SetMounted(true);
    EXPECT_TRUE(pack.GetEntrySizes(String("a.txt"), stored, size));
    EXPECT_EQ(size, 10u);
    pack.Close();
    // Close hides the entries again, although SetMounted(false) was never called.
    EXPECT_EQ(Read(pack, "a.txt"), "<failed>");
    EXPECT_TRUE(LogCapture::Contains('M', "Closed PAK '" + path + "'"));
}

TEST_F(PakFileTest, FirstRecordOfARepeatedNameWins)
{
    std::string path =
        Write(Writer(Version(6), {{"dup.txt", PackFixture::ToBytes("first")}, {"dup.txt", PackFixture::ToBytes("second")}}),
              "d.kvk");
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, path));
    EXPECT_EQ(Read(pack, "dup.txt"), "first");
    // The repeated record is dropped instead of being kept as an entry that no lookup could reach,
    // so the count is 1 although the table holds two records.
    EXPECT_EQ(pack.GetEntries().GetCount(), 1u);
}

TEST_F(PakFileTest, ContentCrcIsStoredFromVersionSixAndComputedBefore)
{
    // Two copies of one content at different offsets: only the first CRC
    // names the content. A third name sharing the first copy's bytes keeps it.
    Bytes same = PackFixture::Content(80, 10);
    for (unsigned version : {5u, 6u})
    {
        LumoPack::Options options = Version(version);
        // Forces two separate copies of the same bytes. Sharing would give both names one offset
        // and hide the case under test.
        options.shareIdentical = false;
        LumoPack::PackWriter writer(options);
        writer.AddFile("first.txt", same);
        writer.AddFile("second.txt", same);
        PakFile pack;
        ASSERT_TRUE(OpenMounted(pack, Write(writer, "f.kvk")));
        // The CRC serves as an identity for the content, and 0 means that there is none to give:
        // either the name is missing or an earlier entry at another offset already owns that CRC.
        uint32_t crc = pack.GetEntryCRC(String("first.txt"));
        EXPECT_NE(crc, 0u) << version;
        EXPECT_EQ(pack.GetEntryCRC(String("second.txt")), 0u) << version;
        EXPECT_EQ(pack.GetEntryCRC(String("missing.txt")), 0u);

        // With the default options both names point to one stored copy, so the second name may
        // report the CRC too. It equals the value from the first pack because the content is the
        // same.
        LumoPack::PackWriter shared(Version(version));
        shared.AddFile("first.txt", same);
        shared.AddFile("second.txt", same);
        PakFile sharedPack;
        ASSERT_TRUE(OpenMounted(sharedPack, Write(shared, "s.kvk")));
        EXPECT_EQ(sharedPack.GetEntryCRC(String("second.txt")), crc) << version;
    }
}

TEST_F(PakFileTest, EmptyPackOfTwentyFiveBytesOpensAndFindsNothing)
{
    Bytes header(25, 0);
    header[0] = 6;
    PutU32(header, 1, 8);
    // The data offset equals both the header length and the file length, so the table and the data
    // area are empty. 25 is the lowest offset that passes; the malformed-header test shows 10
    // being refused.
    PutU32(header, 21, 25);
    CommandOracle::WriteFile(Path("empty.kvk"), header.data(), header.size());
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, Path("empty.kvk")));
    EXPECT_EQ(Read(pack, "anything"), "<failed>");
    EXPECT_TRUE(PakFile::ValidateFile(String(Path("empty.kvk").c_str()), 0, true));
}

// Goes through the refusals from the outside in: file length, tag, data offset, then the records
// of the table.
TEST_F(PakFileTest, MalformedHeadersAreRefusedWithALine)
{
    CommandOracle::WriteFile(Path("short.kvk"), "\x06\x08\x00\x00\x00", 5);
    ExpectRefused(Path("short.kvk"), "too short for a pack header");
    std::string good = Write(Writer(Version(6), {{"a.txt", PackFixture::Content(20, 1)}}), "good.kvk");
    // A perfectly good pack fails when the base lies beyond its end, because no bytes are left
    // there for a header.
    ExpectRefused(good, "too short for a pack header", 100000);
    ExpectRefused(HostilePack([](Bytes&, LumoPack::Header& h) { h.tag = 9; }), "wrong header tag");
    ExpectRefused(HostilePack([](Bytes&, LumoPack::Header& h) { h.dataOffset = 10; }), "inside the header");
    ExpectRefused(HostilePack([](Bytes&, LumoPack::Header& h) { h.dataOffset = 0x7FFFFFFF; }), "past the end of the file");
    // A second record whose name runs past the table.
    ExpectRefused(HostilePack([](Bytes& table, LumoPack::Header& h) {
                      // Length field and 30-byte name use 34 of these 40 bytes. The 6 left over
                      // cannot hold the offset, stored size and size, which need 12, so the second
                      // record does not fit.
                      Bytes tail(40, 0);
                      PutU32(tail, 0, 30);
                      table.insert(table.end(), tail.begin(), tail.end());
                      h.count = 2;
                  }),
                  "cut short");
}

// The entry count was trusted and reserved before any record was checked.
TEST_F(PakFileTest, EntryCountIsBoundedByTheTableBytes)
{
    // The largest 32-bit count must fail against the few bytes that the table really has, before
    // memory is set aside for it.
    ExpectRefused(HostilePack([](Bytes&, LumoPack::Header& h) { h.count = 0xFFFFFFFF; }), "entry count exceeds");
}

// A name length near 2^32 wrapped the 32-bit record bounds.
TEST_F(PakFileTest, HugeNameLengthDoesNotWrapTheRecordBounds)
{
    // In 32 bits 0xFFFFFFF0 + 16 is 0, so a record end computed that way would seem to lie inside
    // the table. The bounds have to be worked out in a wider type or by subtraction.
    ExpectRefused(HostilePack([](Bytes& t, LumoPack::Header&) { PutU32(t, kNameLengthAt, 0xFFFFFFF0); }), "cut short");
}

// offset + stored size was summed in 32 bits and wrapped below the file size.
TEST_F(PakFileTest, EntryOffsetPlusStoredSizeDoesNotWrap)
{
    // With a stored size of 20 the 32-bit sum would be 4, far below the file size, and the entry
    // would look valid.
    ExpectRefused(HostilePack([](Bytes& t, LumoPack::Header&) { PutU32(t, kOffsetAt, 0xFFFFFFF0); }),
                  "an entry lies past the end of the file");
}

// offset + stored size was compared with the file size, ignoring where the
// data area starts (base and data offsets).
TEST_F(PakFileTest, EntryBoundsCountFromTheDataArea)
{
    // The data area holds 20-odd bytes; offset 30 fits the file size alone.
    ExpectRefused(HostilePack([](Bytes& t, LumoPack::Header&) { PutU32(t, kOffsetAt, 30); }),
                  "an entry lies past the end of the file");
}

// "size + 1" wrapped to 0 for a size of 0xFFFFFFFF before the reservation.
TEST_F(PakFileTest, SizeOfAllOnesFailsTheEntryInsteadOfWrapping)
{
    PakFile pack;
    // The pack opens, since a decoded size cannot be judged from the table bounds; the entry is
    // refused only when it is read.
    ASSERT_TRUE(OpenMounted(pack, HostilePack([](Bytes& t, LumoPack::Header&) { PutU32(t, kSizeAt, 0xFFFFFFFF); })));
    EXPECT_EQ(Read(pack, "a.txt"), "<failed>");
    EXPECT_TRUE(LogCapture::Contains('W', "entry size is not plausible"));
}

// A forged size made a tiny entry reserve a gigabyte.
TEST_F(PakFileTest, AbsurdEntrySizeIsRefusedBeforeReserving)
{
    PakFile pack;
    // 0x40000000 is 1 GiB, claimed for an entry with 20-odd stored bytes. Unlike the all-ones size
    // it does not overflow when 1 is added, so only a plausibility check can stop it.
    ASSERT_TRUE(OpenMounted(pack, HostilePack([](Bytes& t, LumoPack::Header&) { PutU32(t, kSizeAt, 0x40000000); })));
    EXPECT_EQ(Read(pack, "a.txt"), "<failed>");
    EXPECT_TRUE(LogCapture::Contains('W', "entry size is not plausible"));
}

// Each decoder of a one-file pack: version 2 (engine LZ), 6 zlib and 6 LZMA.
const std::pair<unsigned, uint8_t> kDecoders[] = {
    {2, LumoPack::kMethodZlib}, {6, LumoPack::kMethodZlib}, {6, LumoPack::kMethodLZMA}};

// A record size above what the stream decodes to was accepted: the read
// succeeded with 20 bytes while the caller was told 21 or 300.
TEST_F(PakFileTest, RecordSizeOtherThanTheDecodedLengthWasAccepted)
{
    for (const auto& decoder : kDecoders)
    {
        // The content has 20 bytes, so these sizes are one too small, one too large and far too
        // large. A decoder has to report both running out of room and stopping early.
        for (uint32_t size : {19u, 21u, 300u})
        {
            SCOPED_TRACE("version " + std::to_string(decoder.first) + " method " + std::to_string(decoder.second) +
                         " size " + std::to_string(size));
            // Without clearing, the warning from the previous round would satisfy the log check
            // below even if this round logged nothing.
            LogCapture::Clear();
            PakFile pack;
            ASSERT_TRUE(OpenMounted(pack, HostilePack([size](Bytes& t, LumoPack::Header&) { PutU32(t, kSizeAt, size); },
                                                      decoder.first, decoder.second)));
            Buffer out;
            uint32_t reported = 0;
            EXPECT_FALSE(pack.OpenFile(String("a.txt"), &out, reported));
            EXPECT_TRUE(LogCapture::Contains('W', "decompression failed, file has been corrupted"));
            // The file manager thread's read, into buffers reserved for the record.
            Buffer work, output;
            // The output gets one byte more than the record claims, so lack of room cannot be the
            // cause of the refusal; only the length mismatch is left.
            ASSERT_TRUE(work.Reserve(4096) && output.Reserve(size + 1));
            EXPECT_FALSE(pack.ReadFile(String("a.txt"), work, output, 0, 0));
        }
    }
}

// A size-0 record skipped its decoder, so any stored bytes with a matching
// CRC read as an empty file.
TEST_F(PakFileTest, SizeZeroRecordSkippedItsDecoder)
{
    // The stored bytes still decode to 20 bytes of text while the record claims 0. The decoder
    // must run to expose that, even though no output is expected.
    for (const auto& decoder : kDecoders)
    {
        SCOPED_TRACE("version " + std::to_string(decoder.first) + " method " + std::to_string(decoder.second));
        PakFile pack;
        ASSERT_TRUE(OpenMounted(pack, HostilePack([](Bytes& t, LumoPack::Header&) { PutU32(t, kSizeAt, 0); },
                                                  decoder.first, decoder.second)));
        EXPECT_EQ(Read(pack, "a.txt"), "<failed>");
        Buffer work, output;
        ASSERT_TRUE(work.Reserve(4096));
        EXPECT_FALSE(pack.ReadFile(String("a.txt"), work, output, 0, 0));

        // What the writer stores for an empty file decodes to nothing.
        PakFile empty;
        ASSERT_TRUE(OpenMounted(empty, Write(Writer(Version(decoder.first, decoder.second), {{"e.txt", Bytes()}}),
                                             "empty.kvk")));
        // An empty file is a success with an empty result, which is different from the "<failed>"
        // that the forged record gives.
        EXPECT_EQ(Read(empty, "e.txt"), "");
        EXPECT_TRUE(empty.ReadFile(String("e.txt"), work, output, 0, 0));
        EXPECT_EQ(output.GetSize(), 0u);
    }
    // Nothing stored at all (stored size 0, CRC of no bytes) is an empty file too.
    PakFile pack;
    // The field behind the size holds the entry's CRC in version 6, and the CRC-32 of no bytes is
    // 0. All three fields then agree and the entry passes without any stream to decode.
    ASSERT_TRUE(OpenMounted(pack, HostilePack([](Bytes& t, LumoPack::Header&) {
        PutU32(t, kStoredSizeAt, 0);
        PutU32(t, kSizeAt, 0);
        PutU32(t, kSizeAt + 4, 0);
    })));
    EXPECT_EQ(Read(pack, "a.txt"), "");
}

// Method bits 0x20 and 0x30 reported success with no data.
TEST_F(PakFileTest, MethodBitsWithoutADecoderFailTheEntry)
{
    // The writer puts these method bits in the table and the pack still opens; the method is
    // looked at when the entry is read.
    for (uint8_t method : {LumoPack::kMethodBits20, LumoPack::kMethodBits30})
    {
        PakFile pack;
        ASSERT_TRUE(OpenMounted(pack, Write(Writer(Version(6, method), {{"a.txt", PackFixture::Content(30, 2)}}), "u.kvk")));
        EXPECT_EQ(Read(pack, "a.txt"), "<failed>");
        EXPECT_TRUE(LogCapture::Contains('W', "unknown compression method"));
    }
}

// ReadFile works in buffers that the caller has reserved, so too little room must be an error and
// not a reason to grow them.
TEST_F(PakFileTest, FileManagerReadsStayInsideTheReservedBuffers)
{
    Bytes text = PackFixture::Content(3000, 11), music = PackFixture::Content(12000, 12);
    LumoPack::PackWriter writer(Version(6));
    writer.AddFile("a.txt", text);
    writer.AddFile("m.ogg", music, true);
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, Write(writer, "fm.kvk")));
    uint32_t stored, size;
    // GetEntrySizes supplies both capacities: the stored size for the work buffer and the decoded
    // size for the output.
    ASSERT_TRUE(pack.GetEntrySizes(String("a.txt"), stored, size));

    Buffer work, out;
    work.Reserve(stored);
    // One byte too few is refused, while exactly the decoded size is enough. No spare byte for a
    // terminator is asked for.
    out.Reserve(size - 1);
    EXPECT_FALSE(pack.ReadFile(String("a.txt"), work, out, 0, 0));
    out.Reserve(size);
    // Offset 0 with length 0 asks ReadFile for the whole file.
    ASSERT_TRUE(pack.ReadFile(String("a.txt"), work, out, 0, 0));
    EXPECT_EQ(PackFixture::ToString(out), std::string(text.begin(), text.end()));
    // An unchanged capacity shows that the read did not reallocate the caller's buffer.
    EXPECT_EQ(out.GetCapacity(), size);

    // A range read takes no more than the output's free capacity.
    Buffer small, rangeWork;
    small.Reserve(100);
    rangeWork.Reserve(12000);
    Buffer big;
    big.Reserve(12000);
    // The range from 4000 to 9000 takes 96 bytes from the scrambled head and 4904 from the plain
    // part, so both paths run in one read.
    ASSERT_TRUE(pack.ReadFile(String("m.ogg"), rangeWork, big, 4000, 5000));
    EXPECT_EQ(PackFixture::ToString(big), std::string(music.begin() + 4000, music.begin() + 9000));
    EXPECT_FALSE(pack.ReadFile(String("m.ogg"), rangeWork, small, 0, 200)); // output smaller than the file
}

TEST_F(PakFileTest, ReadsHoldTheReadingMutexTheFileManagerSets)
{
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, Write(Writer(Version(6), {{"a.txt", PackFixture::Content(100, 13)}}), "x.kvk")));
    Mutex mutex;
    // The mutex pointer is static and therefore applies to every PakFile, not just to this pack.
    PakFile::SetReadingMutex(&mutex);
    // Taken before the thread starts, so the reader cannot get through OpenFile before the check.
    mutex.Lock();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        Buffer out;
        uint32_t size;
        EXPECT_TRUE(pack.OpenFile(String("a.txt"), &out, size));
        done = true;
    });
    // Gives a reader that ignores the mutex time to finish. A slow start of the thread cannot make
    // the test fail, because the flag is then still false as expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    mutex.Unlock();
    reader.join();
    EXPECT_TRUE(done.load());
    // The pointer refers to a local variable. It has to be cleared after the join and before the
    // mutex goes out of scope, or later reads would lock a dead object.
    PakFile::SetReadingMutex(nullptr);
}

TEST_F(PakFileTest, ValidationReadsTablesLargerThanOneChunk)
{
    // About 700 KiB of table: records straddle the 512 KiB chunk border.
    LumoPack::PackWriter writer(Version(3));
    for (int i = 0; i < 12000; ++i)
    {
        char name[64];
        // Each name has 55 characters, which fits the 64-byte buffer with its terminator. The
        // names alone come to 12000 * 55 = 660000 bytes, more than one chunk of 524288.
        snprintf(name, sizeof(name), "Resources/Textures/a-rather-long-texture-name-%05d.tga", i);
        writer.AddFile(name, PackFixture::Content(16, static_cast<uint32_t>(i)));
    }
    // The odd base of 7 also shifts the table, so the chunk borders do not line up with multiples
    // of the chunk size in the file.
    std::string path = Write(writer, "large.kvk", 7);
    EXPECT_TRUE(PakFile::ValidateFile(String(path.c_str()), 7, true));
    PakFile pack;
    ASSERT_TRUE(OpenMounted(pack, path, 7));
    EXPECT_EQ(pack.GetEntries().GetCount(), 12000u);
    // The last record lies behind the chunk border and is found only if the records before it were
    // walked with the right lengths.
    Bytes last = PackFixture::Content(16, 11999);
    EXPECT_EQ(Read(pack, "Resources/Textures/a-rather-long-texture-name-11999.tga"), std::string(last.begin(), last.end()));
}

TEST_F(PakFileTest, ValidateFileTriesTheHomeFolder)
{
    std::string path = Write(Writer(Version(6), {{"a.txt", PackFixture::Content(10, 1)}}), "home.kvk");
    // The bare name is looked up relative to the working directory first and fails there. Setting
    // the home directory is the only change before the second, successful try.
    EXPECT_FALSE(PakFile::ValidateFile(String("home.kvk"), 0, true));
    Kernel::GetInstance()->SetHomeDirectory(String(Path("").c_str()));
    EXPECT_TRUE(PakFile::ValidateFile(String("home.kvk"), 0, true));
    // An empty name fails even though a home directory is now set, so the folder itself is not
    // taken for a pack.
    EXPECT_FALSE(PakFile::ValidateFile(String(), 0, true));
}

// ---------------------------------------------------------------------------
// Plug-ins

class PakFilePluginTest : public PackFixture::Test
{
protected:
    // Opens with the game folder as game name input and out/ as plug-in folder.
    bool OpenWithPlugins(PakFile& pack, const std::string& path, String& gameName, String& pluginFolder)
    {
        // Both strings are input and output. Open takes "Games/" with the extension "gam", finds
        // "Games/Demo.gam" and leaves "Demo"; the plug-in folder comes back as the folder actually
        // used. They are set afresh on each call because the last one changed them.
        gameName = "Games/";
        pluginFolder = String(Path("out/").c_str());
        if (!pack.Open(String(path.c_str()), &gameName, String("gam"), 0, &pluginFolder))
            return false;
        // Mounting follows Open, so plug-ins are extracted and their entries dropped before any
        // lookup can see them.
        pack.SetMounted(true);
        return true;
    }
    bool Exists(const std::string& relative) { return std::filesystem::exists(Path(relative)); }

    static Bytes Manifest() { return PackFixture::ToBytes("<manifest><name>P</name></manifest>\n"); }
};

// The presence of the closing manifest tag decides the fate of the whole plug-in. A is written to
// disk and leaves the table, while B is not written and its entries stay readable from the pack.
TEST_F(PakFilePluginTest, AcceptedPluginIsExtractedAndDroppedRejectedOneStays)
{
    std::string path = Write(Writer(Version(6), {{"Games/Demo.gam", PackFixture::ToBytes("game")},
                                                 {"Plugins/A/Manifest.xml", Manifest()},
                                                 {"Plugins/A/Contents/Linux/liba.so", PackFixture::ToBytes("elf")},
                                                 {"Plugins/B/Manifest.xml", PackFixture::ToBytes("<manifest>no end")},
                                                 {"Plugins/B/Contents/Linux/libb.so", PackFixture::ToBytes("elf")}}),
                             "p.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_STREQ(gameName.GetBuffer(), "Demo");
    EXPECT_TRUE(LogCapture::Contains('M', "Found entry for : Demo"));
    EXPECT_EQ(std::string(pluginFolder.GetBuffer()), Path("out/Plugins/"));
    EXPECT_EQ(CommandOracle::ReadFile(Path("out/Plugins/A/Contents/Linux/liba.so")), "elf");
    EXPECT_TRUE(LogCapture::Contains('M', "Extracted native plug-in file: " + Path("out/Plugins/A/Contents/Linux/liba.so")));
    EXPECT_TRUE(LogCapture::Contains('W', "cannot find manifest end marker"));
    EXPECT_FALSE(Exists("out/Plugins/B"));
    EXPECT_EQ(Read(pack, "Plugins/A/Manifest.xml"), "<failed>");
    EXPECT_EQ(Read(pack, "Plugins/A/Contents/Linux/liba.so"), "<failed>");
    EXPECT_EQ(Read(pack, "Plugins/B/Contents/Linux/libb.so"), "elf");
}

// Of the plug-in's six entries only the manifest and the Linux shared object are written. The
// folder and the file type both count: a .so under Android is skipped, and so is a .a under Linux.
TEST_F(PakFilePluginTest, OtherPlatformsAndArchivesAreSkippedLinuxIsExtracted)
{
    std::string path = Write(Writer(Version(6), {{"Plugins/P/Manifest.xml", Manifest()},
                                                 {"Plugins/P/Contents/Linux/libp.so", PackFixture::ToBytes("so")},
                                                 {"Plugins/P/Contents/iOS/libp.dylib", PackFixture::ToBytes("x")},
                                                 {"Plugins/P/Contents/Android/libp.so", PackFixture::ToBytes("x")},
                                                 {"Plugins/P/Contents/Linux/libp.a", PackFixture::ToBytes("x")},
                                                 {"Plugins/P/Contents/Java/p.jar", PackFixture::ToBytes("x")}}),
                             "o.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_TRUE(Exists("out/Plugins/P/Contents/Linux/libp.so"));
    EXPECT_TRUE(Exists("out/Plugins/P/Manifest.xml"));
    for (const char* skipped : {"out/Plugins/P/Contents/iOS", "out/Plugins/P/Contents/Android",
                                "out/Plugins/P/Contents/Linux/libp.a", "out/Plugins/P/Contents/Java"})
        EXPECT_FALSE(Exists(skipped)) << skipped;
    // The skipped files leave the table as well, so an accepted plug-in keeps no entries in the
    // pack.
    EXPECT_EQ(pack.GetEntries().GetCount(), 0u);
}

TEST_F(PakFilePluginTest, ExternalPluginsAreExpectedNotWritten)
{
    // Must be set before Open, where the plug-ins are handled. The log then names the paths at
    // which the files have to be present already, and not even the output folder is created.
    PakFile::SetExternalPlugins(true);
    std::string path = Write(Writer(Version(6), {{"Plugins/P/Manifest.xml", Manifest()},
                                                 {"Plugins/P/Contents/Linux/libp.so", PackFixture::ToBytes("so")}}),
                             "e.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_FALSE(Exists("out"));
    EXPECT_TRUE(LogCapture::Contains('M', "Expecting native plug-in file: " + Path("out/Plugins/P/Contents/Linux/libp.so")));
    EXPECT_TRUE(PakFile::GetExternalPlugins());
}

TEST_F(PakFilePluginTest, GameIdentifierSeparatesPluginFoldersAndNoManifestEmptiesIt)
{
    // The explicit length of 12 is needed because the literal contains zero bytes; without it the
    // string would end after the first byte. The bytes 2E 1F from offset 8, read low byte first,
    // give 0x1F2E and so the folder name "1f2e".
    Bytes game = PackFixture::ToBytes(std::string("\x03\x00\x00\x00RkX\x10\x2E\x1F\x00\x00", 12));
    std::string path = Write(Writer(Version(6), {{"Games/Demo.gam", game},
                                                 {"Plugins/P/Manifest.xml", Manifest()},
                                                 {"Plugins/P/Contents/Linux/libp.so", PackFixture::ToBytes("so")}}),
                             "g.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_EQ(std::string(pluginFolder.GetBuffer()), Path("out/1f2e/Plugins/"));
    EXPECT_TRUE(Exists("out/1f2e/Plugins/P/Contents/Linux/libp.so"));

    PakFile plain;
    ASSERT_TRUE(OpenWithPlugins(plain, Write(Writer(Version(6), {{"Games/Demo.gam", game}}), "n.kvk"), gameName, pluginFolder));
    // A pack without plug-ins clears the folder string although a path was passed in, which lets
    // the caller tell that there is nothing to load.
    EXPECT_TRUE(pluginFolder.IsEmpty());
}

// A plug-in's files were matched by folder prefix alone: extracting "A"
// also took, unchecked, every file of a plug-in "AB".
TEST_F(PakFilePluginTest, PluginFolderPrefixDoesNotTakeAnotherPluginsFiles)
{
    // "Plugins/A" is also the start of "Plugins/AB". The manifest of AB is broken, so its library
    // reaches the disk only if it is wrongly counted among A's files.
    std::string path = Write(Writer(Version(6), {{"Plugins/A/Manifest.xml", Manifest()},
                                                 {"Plugins/AB/Manifest.xml", PackFixture::ToBytes("broken")},
                                                 {"Plugins/AB/Contents/Linux/libab.so", PackFixture::ToBytes("so")}}),
                             "ab.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_FALSE(Exists("out/Plugins/AB"));
    EXPECT_EQ(Read(pack, "Plugins/AB/Contents/Linux/libab.so"), "so");
}

// Entry names with ".." were written wherever they pointed.
TEST_F(PakFilePluginTest, PluginNamesLeavingTheFolderAreRefused)
{
    // From out/ the name "Plugins/P/../../../escape.txt" climbs three levels and ends next to the
    // pack in the scratch folder. The backslash form covers the same climb after separators are
    // converted, and the "up" entries put the climb into the plug-in's own folder name.
    std::string path = Write(Writer(Version(6), {{"Plugins/P/Manifest.xml", Manifest()},
                                                 {"Plugins/P/../../../escape.txt", PackFixture::ToBytes("x")},
                                                 {"Plugins/P/..\\..\\..\\escape2.txt", PackFixture::ToBytes("x")},
                                                 {"Plugins/P/Contents/Linux/libp.so", PackFixture::ToBytes("so")},
                                                 {"Plugins/../../up/Manifest.xml", Manifest()},
                                                 {"Plugins/../../up/Contents/Linux/libup.so", PackFixture::ToBytes("x")}}),
                             "esc.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_TRUE(LogCapture::Contains('W', "Refused native plug-in file outside the plug-in folder"));
    // Refusing a single bad name does not reject the rest of the plug-in: its proper library is
    // still extracted.
    EXPECT_TRUE(Exists("out/Plugins/P/Contents/Linux/libp.so"));
    // Nothing but the pack and the plug-in folder's files anywhere in the scratch folder.
    const std::filesystem::path root(Path("."));
    // The escaping names point into the scratch folder itself, so walking all of it would find a
    // stray file wherever it landed. Folders are passed over and only regular files count.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    {
        if (!entry.is_regular_file())
            continue;
        std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
        EXPECT_TRUE(relative == "esc.kvk" || relative.rfind("out/Plugins/P/", 0) == 0) << relative;
    }
}

TEST_F(PakFilePluginTest, EmbeddedPlayerRefusesUnsignedPlugins)
{
    // The flag has to be set before Open. The same kind of plug-in that is extracted elsewhere is
    // now left alone, and its entries stay in the pack as with a rejected manifest.
    Kernel::GetInstance()->SetEmbeddedFlag(1);
    std::string path = Write(Writer(Version(6), {{"Plugins/P/Manifest.xml", Manifest()},
                                                 {"Plugins/P/Contents/Linux/libp.so", PackFixture::ToBytes("so")}}),
                             "s.kvk");
    PakFile pack;
    String gameName, pluginFolder;
    ASSERT_TRUE(OpenWithPlugins(pack, path, gameName, pluginFolder));
    EXPECT_FALSE(Exists("out/Plugins/P"));
    EXPECT_EQ(Read(pack, "Plugins/P/Contents/Linux/libp.so"), "so");
}

} // namespace
