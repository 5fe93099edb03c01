/*
 * Exercises File through gtest cases, using real files in a temporary folder and buffers filled in
 * memory. In both the binary and the text form, tests write values through chained calls, then
 * compare the raw bytes or read the values back in the same order. A save reaches the disk at
 * Close, so tests close first and inspect the result with stdio helpers instead of File. Bad input
 * does not stop the reads: they carry on and leave an overrun flag, which tests check together
 * with the cursor. The home folder, host hooks and save limit are static state of File, so the
 * fixture resets them between tests.
 */
#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "EngineCore/LowLevel/Core/Waveform.h"
#include "CommandOracle.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace Orrery::EngineCore;

namespace {

// Builds the string from pointer and size, so zero bytes inside binary content are kept. It takes
// the whole buffer, wherever the cursor stands.
std::string Content(const File& file)
{
    return std::string(reinterpret_cast<const char*>(file.GetBuffer().GetData()), file.GetBuffer().GetSize());
}

void SetContent(File& file, const std::string& bytes)
{
    // Emptying the buffer first makes the new bytes replace the old content, because AddData
    // appends.
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
}

// Copies the value in the machine's own byte order, so U32(5) gives 05 00 00 00 on a little-endian
// host, the order the binary form is expected to have.
std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

} // namespace

// A temporary folder, an empty home folder and no host hooks per test.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the pattern's last characters in place, so it needs a writable string,
        // and the folder's real name is known only after the call.
        std::string name = CommandOracle::TemporaryPattern("FileTest");
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_root = name;
        LogCapture::Install();
        // These settings are static and outlive any File object, so a test must not start with
        // what an earlier one left behind.
        File::SetHomeFolder(String());
        File::SetOpenFileCallback(nullptr, nullptr);
        File::SetCloseFileCallback(nullptr, nullptr);
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        // The test of the save limit sets 16 and relies on this line to lift it again, as SetUp
        // does not reset it.
        File::SetSaveReserveLimit(0);
        File::SetHomeFolder(String());
        File::SetOpenFileCallback(nullptr, nullptr);
        File::SetCloseFileCallback(nullptr, nullptr);
        CommandOracle::RemoveTree(m_root);
    }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    void Write(const std::string& relative, const std::string& bytes)
    {
        std::string path = Path(relative);
        // Creates each parent folder from the top down. The search starts just after the slash
        // behind the root, so "a/b/c.xml" makes a, then a/b. The result of mkdir is ignored
        // because the folder may exist already; if it is really missing, fopen fails below.
        for (size_t slash = path.find('/', m_root.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        FILE* file = fopen(path.c_str(), "wb");
        // A failed ASSERT returns from this helper only; the calling test goes on, with the
        // failure recorded.
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    // Reads with stdio so that the check does not depend on the class under test. An absent file
    // gives the marker "<missing>", which keeps it apart from an empty file.
    std::string Read(const std::string& relative)
    {
        std::string bytes;
        FILE* file = fopen(Path(relative).c_str(), "rb");
        if (!file)
            return "<missing>";
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.append(chunk, got);
        fclose(file);
        return bytes;
    }
    // Opens in binary form. Text tests call OpenForLoad themselves, because they choose the
    // separators and whether to skip them.
    bool Open(File& file, const std::string& path, bool stream = false)
    {
        return file.OpenForLoad(path.c_str(), true, " ", true, 0, stream);
    }

    std::string m_root;
};

namespace {

// An in-memory file in the given form, as loaders see one.
void Prepare(File& file, bool binary, const std::string& bytes = "")
{
    // Saving to /dev/null gives an open File in the wanted form without leaving anything on disk.
    // The bytes are then put straight into its buffer, and reading starts at offset 0. Tests call
    // this repeatedly on one object, so opening again must also clear the overrun flag of the
    // round before.
    ASSERT_TRUE(file.OpenForSave("/dev/null", binary, 64));
    SetContent(file, bytes);
}
} // namespace

// ---------------------------------------------------------------------------
// Binary form

TEST_F(FileTest, EveryBinaryWriteReadsBack)
{
    const float floats[3] = {1.5f, -2.25f, 1e30f};
    Waveform wave;
    wave.type = Waveform::kTypeSaw;
    wave.reserved = 7;
    wave.value = 0xBEEF;
    wave.base = 0.5f;
    wave.amplitude = 2.0f;
    wave.phase = 0.25f;
    wave.frequency = 3.0f;
    {
        // The inner scope ends the writer before the reader opens the same path, since the content
        // is on disk only after Close.
        File out;
        ASSERT_TRUE(out.OpenForSave(Path("all.bin").c_str(), true, 1 << 20));
        out.WriteUInt8(0xAB).WriteInt8(-3).WriteUInt16(0xCDEF).WriteInt16(-1234).WriteUInt32(0x11223344);
        out.WriteFloat(-0.375f).WriteVector2(Vector2(1, 2)).WriteVector3(Vector3(3, 4, 5));
        out.WriteVector4(Vector4(6, 7, 8, 9)).WriteQuaternion(Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
        out.WriteColor(0xFF804020).WriteString(String("engine")).WriteString(String());
        // Element size and count are passed separately: 4 and 3 make 12 bytes. The reader below
        // has to ask for the same amount.
        out.WriteCompressed(floats, 4, 3).WriteWaveform(wave).WriteBytes("xyz", 1, 3);
        out.Close();
    }
    File in;
    ASSERT_TRUE(Open(in, Path("all.bin")));
    uint8_t u8;
    int8_t i8;
    uint16_t u16;
    int16_t i16;
    uint32_t u32, color;
    float f;
    Vector2 v2;
    Vector3 v3;
    Vector4 v4;
    Quaternion q;
    // Starts as "x" so that the later check shows ReadString cleared it, not that it was empty all
    // along.
    String text, empty("x");
    float restored[3];
    Waveform w;
    char bytes[3];
    // The binary form stores no type or name with a value, so the reads must follow the order and
    // types of the writes exactly.
    in.ReadUInt8(u8).ReadInt8(i8).ReadUInt16(u16).ReadInt16(i16).ReadUInt32(u32).ReadFloat(f);
    in.ReadVector2(v2).ReadVector3(v3).ReadVector4(v4).ReadQuaternion(q).ReadColor(color);
    in.ReadString(text).ReadString(empty).ReadCompressed(restored, 4, 3).ReadWaveform(w).ReadBytes(bytes, 1, 3);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(i8, -3);
    EXPECT_EQ(u16, 0xCDEF);
    EXPECT_EQ(i16, -1234);
    EXPECT_EQ(u32, 0x11223344u);
    EXPECT_EQ(f, -0.375f);
    EXPECT_EQ(v2, Vector2(1, 2));
    EXPECT_EQ(v3, Vector3(3, 4, 5));
    EXPECT_EQ(v4, Vector4(6, 7, 8, 9));
    // Exact comparison of 0.1f and the like is right here: the binary form stores the float's
    // bits, so nothing is rounded.
    EXPECT_TRUE(q.x == 0.1f && q.y == 0.2f && q.z == 0.3f && q.w == 0.9f);
    EXPECT_EQ(color, 0xFF804020u);
    EXPECT_STREQ(text.GetBuffer(), "engine");
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(memcmp(restored, floats, sizeof(floats)), 0);
    EXPECT_TRUE(w.type == wave.type && w.reserved == 7 && w.value == 0xBEEF && w.base == 0.5f &&
                w.amplitude == 2.0f && w.phase == 0.25f && w.frequency == 3.0f);
    EXPECT_EQ(std::string(bytes, 3), "xyz");
    // Ending exactly at the size shows that the reads together consumed as many bytes as the
    // writes produced.
    EXPECT_EQ(in.GetCursor(), in.GetSize());
    EXPECT_FALSE(in.HasOverrun());
}

TEST_F(FileTest, BinaryLayoutIsLittleEndianWithCountedStrings)
{
    File file;
    Prepare(file, true);
    file.WriteUInt32(0x11223344).WriteUInt16(0x5566).WriteColor(0xAABBCCDD).WriteFloat(1.0f);
    file.WriteString(String("abc")).WriteString(String());
    // The length is given because the literal contains zero bytes: 4 + 2 + 4 + 4 for the numbers,
    // 4 + 3 for "abc" and 4 for the empty string make 25. "abc" is a separate literal because its
    // letters are hex digits and would otherwise be taken into the escape before it.
    EXPECT_EQ(Content(file), std::string("\x44\x33\x22\x11\x66\x55\xDD\xCC\xBB\xAA\x00\x00\x80\x3F"
                                         "\x03\x00\x00\x00" "abc" "\x00\x00\x00\x00",
                                         25));
}

TEST_F(FileTest, SavingWritesExactlyTheDataWhateverTheCapacity)
{
    File file;
    ASSERT_TRUE(file.OpenForSave(Path("small.bin").c_str(), true, 1 << 20));
    // The size passed to OpenForSave is only a reservation; the ten bytes written decide the
    // length of the file.
    EXPECT_GE(file.GetCapacity(), 1u << 20);
    EXPECT_EQ(Read("small.bin"), "<missing>"); // nothing on disk until the content is whole
    file.WriteBytes("0123456789", 1, 10);
    file.Close();
    EXPECT_EQ(Read("small.bin"), "0123456789");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetCapacity(), 0u);

    // A folder that does not exist is noticed when opening, so the caller learns of it before
    // writing anything.
    EXPECT_FALSE(file.OpenForSave(Path("missing/x.bin").c_str(), true, 16));
    EXPECT_FALSE(file.OpenForSave(nullptr, true, 16));
}

TEST_F(FileTest, ASaveReserveLimitCapsTheReservationButNotWhatIsWritten)
{
    File::SetSaveReserveLimit(16);
    File file;
    ASSERT_TRUE(file.OpenForSave(Path("capped.bin").c_str(), true, 1 << 20));
    // The request for 1 MiB is cut to 16 bytes. The 100 bytes written next exceed that, so the
    // buffer has to grow during the write.
    EXPECT_EQ(file.GetCapacity(), 16u);
    const std::string bytes(100, 'x');
    file.WriteBytes(bytes.data(), 1, 100);
    file.Close();
    EXPECT_EQ(Read("capped.bin"), bytes);
}

TEST_F(FileTest, FailedSaveIsReportedOnClose)
{
    File file;
    // Creates the folder along with the file, since OpenForSave would refuse a path without its
    // folder.
    Write("gone/x.bin", "");
    ASSERT_TRUE(file.OpenForSave(Path("gone/x.bin").c_str(), true, 16));
    file.WriteUInt32(1);
    // Removing file and folder after the open succeeded leaves Close as the first call that can
    // notice the loss.
    ASSERT_EQ(unlink(Path("gone/x.bin").c_str()), 0);
    ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
    file.Close();
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(LogCapture::Warnings()[0], "Could not write file '" + Path("gone/x.bin") + "' (No such file or directory)");
    // Close lets go of the content even when it could not be written, so there is no second try
    // with the same object.
    EXPECT_EQ(file.GetSize(), 0u);
}

// A save that the disk could not take said only that the file could not be
// written, never why: the system's reason ends the line.
TEST_F(FileTest, AFailedSaveDidNotSayWhy)
{
    Write("M10.mat", "old");
    File file;
    ASSERT_TRUE(file.OpenForSave(Path("M10.mat").c_str(), true, 16));
    const std::string bytes(4096, 'x');
    file.WriteBytes(bytes.data(), 1, static_cast<uint32_t>(bytes.size()));
    {
        // The 4096 bytes exceed the limit of 1024 while Close does the writing. The scope ends
        // before the file and the log are inspected.
        FileSizeLimit limit(1024);
        EXPECT_FALSE(file.Close());
    }
    // The failed save must leave the previous content whole, neither shortened nor partly
    // overwritten.
    EXPECT_EQ(Read("M10.mat"), "old");
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(LogCapture::Warnings()[0], "Could not write file '" + Path("M10.mat") + "' (File too large)");
}

// A write that found no memory to grow the file was dropped, and the save
// put the file with that hole in place of the old one and answered true.
TEST_F(FileTest, AWriteThatFoundNoMemoryLeftAHoleInTheSavedFile)
{
    Write("M11.mat", "old");
    File file;
    ASSERT_TRUE(file.OpenForSave(Path("M11.mat").c_str(), true, 16));
    file.WriteUInt32(1);
    const std::string bytes(4096, 'x');
    // The buffer was opened for 16 bytes and holds 4, so the next 4096 need an allocation, which
    // now fails. Passing -1 afterwards lets allocations succeed again.
    Memory::FailAllocationsAfter(0);
    file.WriteBytes(bytes.data(), 1, static_cast<uint32_t>(bytes.size()));
    Memory::FailAllocationsAfter(-1);
    // This small write comes after the lost one, with memory available again. Close must still
    // answer false, because a later success does not fill the gap.
    file.WriteUInt32(2);
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(Read("M11.mat"), "old");
    // After the allocator's own warnings of the failed growth.
    ASSERT_FALSE(LogCapture::Warnings().empty());
    EXPECT_EQ(LogCapture::Warnings().back(), "Could not write file '" + Path("M11.mat") + "' (" + std::strerror(ENOMEM) + ")");
}

TEST_F(FileTest, UncompressibleBlockWritesOnlyAZeroLength)
{
    File file;
    Prepare(file, true);
    const char data[] = "some bytes to compress";
    Memory::FailAllocationsAfter(0, 1); // no scratch block
    // Prepare reserved 64 bytes, so the length field fits without growing the buffer and the
    // scratch block is what finds no memory. The block is then stored as a length of 0 with
    // nothing after it.
    file.WriteCompressed(data, 1, sizeof(data));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(Content(file), U32(0));
}

// ---------------------------------------------------------------------------
// Sections

TEST_F(FileTest, SectionSizesExcludeTheirSizeField)
{
    File file;
    Prepare(file, true);
    // Begin puts down a four-byte size field and End fills it in. A section closed at once
    // therefore holds 0: its own field does not count.
    EXPECT_TRUE(file.BeginWriteSection());
    EXPECT_TRUE(file.EndWriteSection());
    EXPECT_TRUE(file.BeginWriteSection());
    file.WriteBytes("abcde", 1, 5);
    EXPECT_TRUE(file.EndWriteSection());
    // With no section open, End answers false and leaves the content as it is.
    EXPECT_FALSE(file.EndWriteSection());
    EXPECT_EQ(Content(file), U32(0) + U32(5) + "abcde");
    // 4 for the empty section plus 4 + 5 for the second make 13, so filling in the sizes did not
    // leave the cursor at an earlier field.
    EXPECT_EQ(file.GetCursor(), 13u);
}

TEST_F(FileTest, NestedSectionsLandOnTheirEnds)
{
    File file;
    Prepare(file, true);
    file.BeginWriteSection();
    file.WriteUInt32(1);
    file.BeginWriteSection();
    // The inner section holds two numbers of 4 bytes and a string of 4 + 11, which makes 23.
    file.WriteUInt32(2).WriteUInt32(3).WriteString(String("newer field"));
    file.EndWriteSection();
    file.WriteUInt32(4).WriteUInt32(5);
    file.EndWriteSection();
    file.WriteUInt32(6);

    // A reader that knows fewer fields than were written.
    std::string written = Content(file);
    File in;
    Prepare(in, true, written);
    uint32_t value;
    EXPECT_TRUE(in.BeginReadSection());
    // The outer size counts the first number (4), the inner size field (4), the inner body (8 +
    // 15) and the last two numbers (8): 39 in all.
    EXPECT_EQ(in.GetCurrentSectionSize(), 4u + 4 + 8 + 15 + 8);
    in.ReadUInt32(value);
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(in.BeginReadSection());
    EXPECT_EQ(in.GetCurrentSectionSize(), 8u + 15);
    in.ReadUInt32(value);
    // Only 4 of the 23 inner bytes were read. End moves to the section's recorded end, past the 3
    // and the string, so the next read finds the 4. This is how a reader passes over fields it
    // does not know.
    EXPECT_TRUE(in.EndReadSection());
    in.ReadUInt32(value);
    EXPECT_EQ(value, 4u);
    // Skips the unread 5 in the same way and lands on the 6 behind the outer section.
    EXPECT_TRUE(in.EndReadSection());
    in.ReadUInt32(value);
    EXPECT_EQ(value, 6u);
    EXPECT_FALSE(in.EndReadSection());
    EXPECT_EQ(in.GetCurrentSectionSize(), 0u);
    EXPECT_FALSE(in.HasOverrun());
}

// ---------------------------------------------------------------------------
// Reads past the end and hostile sizes

// Reads at or past the end took bytes from offset 0 and nothing told the
// loader, so a truncated file loaded silently as garbage.
// A section that could not be recorded for lack of memory was not pushed, yet
// its End popped the enclosing section, and the incomplete file was saved as
// if it were whole.
TEST_F(FileTest, UnrecordedSectionEndsWithoutPoppingItsParent)
{
    Write("old.bin", "old content");
    File file;
    // 64 bytes are enough for the size fields of all sections begun here, so the failure below
    // hits the section stack and not the buffer.
    ASSERT_TRUE(file.OpenForSave(Path("old.bin").c_str(), true, 64));
    ASSERT_TRUE(file.BeginWriteSection()); // the stack now has room for 4
    // With the one above, these fill the four places, so the next Begin has to grow the stack.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(file.BeginWriteSection());
    Memory::FailAllocationsAfter(0);
    EXPECT_FALSE(file.BeginWriteSection());
    Memory::FailAllocationsAfter(-1);
    EXPECT_FALSE(file.BeginWriteSection()); // above a lost one: lost too
    EXPECT_TRUE(file.HasOverrun());
    // Each Begin needs its End, even one that failed. The first two Ends belong to the two lost
    // sections and answer false; the next four close the recorded ones, and a seventh finds none
    // open.
    EXPECT_FALSE(file.EndWriteSection());
    EXPECT_FALSE(file.EndWriteSection());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(file.EndWriteSection());
    EXPECT_FALSE(file.EndWriteSection());
    file.Close();
    EXPECT_EQ(Read("old.bin"), "old content"); // the incomplete file never replaced it
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_EQ(LogCapture::Warnings()[0], "Could not write file '" + Path("old.bin") + "' (Cannot allocate memory)");
}

TEST_F(FileTest, ReadPastTheEndIsFlaggedAsOverrun)
{
    File file;
    Prepare(file, true, U32(0x04030201) + "xy");
    uint32_t value;
    file.ReadUInt32(value);
    EXPECT_FALSE(file.HasOverrun());
    file.ReadUInt32(value); // two bytes left: the rest reads as zero
    // 'x' is 0x78 and 'y' is 0x79; as the low bytes of a little-endian number they give 0x7978.
    EXPECT_EQ(value, 0x7978u);
    EXPECT_TRUE(file.HasOverrun());
    // The flag stays set until cleared, so without this the check below would pass on the earlier
    // overrun.
    file.ClearOverrun();
    file.ReadUInt32(value); // at the end: the first four bytes, cursor + 4
    EXPECT_EQ(value, 0x04030201u);
    // A fixed-size read moves the cursor by its full size even when the data is short: 4, 8, then
    // 12, although the file has only 6 bytes.
    EXPECT_EQ(file.GetCursor(), 12u);
    EXPECT_TRUE(file.HasOverrun());

    char bytes[8] = {};
    Prepare(file, true, "abc");
    // Asks for 2 * 4 = 8 bytes with 3 left. Unlike a fixed-size read, ReadBytes moves the cursor
    // only by what it copied. The array starts zeroed, so the three letters are terminated.
    file.ReadBytes(bytes, 2, 4); // cut to what is left
    EXPECT_EQ(std::string(bytes), "abc");
    EXPECT_EQ(file.GetCursor(), 3u);
    EXPECT_TRUE(file.HasOverrun());

    // An empty file is never read through a null pointer.
    Prepare(file, true);
    // Both variables start with other values, so the zero and the empty string must come from the
    // reads themselves.
    float f = 1.0f;
    String s("x");
    file.ReadFloat(f).ReadString(s);
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(file.HasOverrun());
}

// ReadString trusted the count in the file: 0xFFFFFFFF reserved gigabytes.
TEST_F(FileTest, ReadStringTrustedTheCountInTheFile)
{
    File file;
    // The section's 8 bytes are the count and "abcd"; "tail" lies outside it. The failed string
    // read must stop at 4 + 8 = 12 and leave "tail" for whatever follows.
    Prepare(file, true, U32(8) + U32(0xFFFFFFFF) + "abcd" + "tail");
    // Taken after the content is in place, so the difference measured below covers only the
    // section and the string read. The bound of 1024 shows that the claimed count was not
    // reserved.
    uint32_t before = Memory::GetAllocatedBytes();
    ASSERT_TRUE(file.BeginReadSection());
    String text;
    file.ReadString(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(file.HasOverrun());
    EXPECT_EQ(file.GetCursor(), 12u); // stopped at the end of its section
    EXPECT_LT(Memory::GetAllocatedBytes() - before, 1024u);
    EXPECT_TRUE(file.EndReadSection());

    // A count that fits the data but not its section fails too.
    Prepare(file, true, U32(6) + U32(6) + "abcdefgh");
    file.BeginReadSection();
    file.ReadString(text);
    EXPECT_TRUE(file.HasOverrun());
    EXPECT_TRUE(text.IsEmpty());
}

// ReadCompressed trusted the block length in the file and read past the data.
TEST_F(FileTest, ReadCompressedTrustedTheLengthInTheFile)
{
    File file;
    Prepare(file, true);
    const uint32_t values[4] = {1, 2, 3, 4};
    file.WriteCompressed(values, 4, 4);
    std::string good = Content(file);
    uint32_t out[4] = {};

    // The stored block is a four-byte length followed by the compressed data; only the length is
    // replaced. The read must be flagged and leave the cursor at the end of the data, not at the
    // claimed distance.
    std::string longLength = U32(0xFFFFFFF0) + good.substr(4);
    Prepare(file, true, longLength);
    file.ReadCompressed(out, 4, 4);
    EXPECT_TRUE(file.HasOverrun());
    EXPECT_EQ(file.GetCursor(), longLength.size());

    std::string corrupt = good;
    // Offset 8 is behind the length field, so the block still has a valid length and the damage
    // shows only when it is unpacked.
    corrupt[8] ^= 0x5A;
    Prepare(file, true, corrupt);
    file.ReadCompressed(out, 4, 4);
    EXPECT_TRUE(file.HasOverrun());

    Prepare(file, true, good); // a reader asking for more than was stored
    uint32_t more[5];
    // Four values, 16 bytes, were stored and 20 are asked for. A block that unpacks to less than
    // the request counts as an overrun.
    file.ReadCompressed(more, 4, 5);
    EXPECT_TRUE(file.HasOverrun());

    // The intact block is read with the same object after three failed reads, so the last result
    // also shows that no state was carried over.
    Prepare(file, true, good);
    file.ReadCompressed(out, 4, 4);
    EXPECT_FALSE(file.HasOverrun());
    EXPECT_EQ(memcmp(out, values, sizeof(values)), 0);
}

// EndReadSection jumped to start + 4 + a size from the file, which could
// wrap around or land far past the data.
TEST_F(FileTest, EndReadSectionTrustedTheSizeInTheFile)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool nested;
        // Expected cursor after the outer End. A size of 0xFFFFFFFC plus the 4 of its field wraps
        // to 0 in 32 bits, so the section is cut at the end of the data, 8. In the nested case the
        // outer section ends at 4 + 10 = 14, before "after". With two bytes, reading the size
        // field still moves the cursor to 4.
        uint32_t end;
    } cases[] = {
        {"wrapping size", U32(0xFFFFFFFC) + "abcd", false, 8},
        {"size past the data", U32(100) + "abcd", false, 8},
        {"inner past the outer", U32(10) + U32(50) + "abcdef" + "after", true, 14},
        {"truncated size field", std::string("\x01\x00", 2), false, 4},
    };
    for (const Case& c : cases)
    {
        File file;
        Prepare(file, true, c.bytes);
        // False means that the section was cut or its size field was incomplete. It is open all
        // the same, so the matching End below must succeed.
        bool outerWhole = file.BeginReadSection();
        if (c.nested)
        {
            EXPECT_TRUE(outerWhole) << c.name;
            EXPECT_FALSE(file.BeginReadSection()) << c.name;
            // The inner section claims 50, but the outer one has 10 bytes and the inner size field
            // uses 4, so 6 remain.
            EXPECT_EQ(file.GetCurrentSectionSize(), 6u) << c.name;
            EXPECT_TRUE(file.EndReadSection());
        }
        else
        {
            EXPECT_FALSE(outerWhole) << c.name;
        }
        EXPECT_TRUE(file.EndReadSection()) << c.name;
        EXPECT_EQ(file.GetCursor(), c.end) << c.name;
        EXPECT_TRUE(file.HasOverrun()) << c.name;
    }
}

// A section that ran past the data put the cursor at its cut, so a list cut
// in its last record lost every record before it too.
TEST_F(FileTest, CutSectionStillGivesWhatPrecedesTheCut)
{
    File file;
    // The section claims 12 bytes, but only 4 + 4 + 2 = 10 follow its size field. The two whole
    // numbers must remain readable.
    Prepare(file, true, U32(12) + U32(7) + U32(8) + "ab");
    EXPECT_FALSE(file.BeginReadSection());
    EXPECT_TRUE(file.HasOverrun());
    EXPECT_EQ(file.GetCursor(), 4u);
    EXPECT_EQ(file.GetCurrentSectionSize(), 10u);
    uint32_t first = 0, second = 0, third = 0;
    file.ReadUInt32(first).ReadUInt32(second);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 8u);
    // BeginReadSection has already set the flag for the cut, so it is cleared to show that the
    // third read sets it by itself.
    file.ClearOverrun();
    file.ReadUInt32(third); // only two bytes left before the cut
    EXPECT_TRUE(file.HasOverrun());
    EXPECT_TRUE(file.EndReadSection());
    // The section ends at the cut, 4 + 10 = 14, and End puts the cursor there wherever the
    // incomplete read left it.
    EXPECT_EQ(file.GetCursor(), 14u);
}

// A loader of a small record format on hostile variants of one good file:
// each must fail cleanly, never read outside the buffer nor loop on counts.
TEST_F(FileTest, HostileFilesFailCleanly)
{
    // Ignores the results of the single calls and asks for the overrun flag once at the end, which
    // works because the flag stays set.
    auto load = [](File& in) {
        String name;
        float values[16];
        uint32_t count = 0, item;
        in.BeginReadSection();
        in.ReadString(name).ReadCompressed(values, 4, 16);
        in.BeginReadSection();
        in.ReadUInt32(count);
        // Checked before the loop, so an absurd count costs nothing. The section size still
        // includes the count's own 4 bytes, so the bound is one too generous: the good file has 16
        // bytes, which allows 4 where 3 items are stored. An overrun while reading items catches
        // the rest.
        if (count > in.GetCurrentSectionSize() / 4)
            return false;
        for (uint32_t j = 0; j < count && !in.HasOverrun(); ++j)
            in.ReadUInt32(item);
        in.EndReadSection();
        in.EndReadSection();
        return !in.HasOverrun();
    };
    File out;
    ASSERT_TRUE(out.OpenForSave(Path("good.bin").c_str(), true, 256));
    float values[16] = {1, 2, 3};
    out.BeginWriteSection();
    out.WriteString(String("record")).WriteCompressed(values, 4, 16);
    out.BeginWriteSection();
    out.WriteUInt32(3).WriteUInt32(10).WriteUInt32(11).WriteUInt32(12);
    out.EndWriteSection();
    out.EndWriteSection();
    out.Close();
    std::string good = Read("good.bin");
    uint32_t blockLength;
    // The block length follows the outer size field (4), the string count (4) and the 6 letters of
    // "record", so it is at 14.
    memcpy(&blockLength, &good[14], 4);
    // 14 + 4 for the length field, plus the block itself, is where the inner size field starts.
    // The item count is 4 bytes further on.
    size_t inner = 18 + blockLength;

    // Returns a copy of the good file with one four-byte field replaced, so each variant differs
    // from a loadable file in one place only.
    auto patch = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    std::pair<const char*, std::string> hostile[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"wrapped section", patch(0, 0xFFFFFFFC)},
        {"huge string count", patch(4, 0xFFFFFFFF)},
        {"huge block length", patch(14, 0xFFFFFFFF)},
        {"huge item count", patch(inner + 4, 0xFFFFFFFF)},
        {"inner section past outer", patch(inner, 0x7FFFFFFF)},
    };
    File in;
    ASSERT_TRUE(Open(in, Path("good.bin")));
    EXPECT_TRUE(load(in));
    for (const auto& h : hostile)
    {
        Write("hostile.bin", h.second);
        ASSERT_TRUE(Open(in, Path("hostile.bin"))) << h.first;
        EXPECT_FALSE(load(in)) << h.first;
    }
    Write("empty.bin", "");
    // A file without content is refused on opening, so the loader is not run on it.
    EXPECT_FALSE(Open(in, Path("empty.bin")));
}

// ---------------------------------------------------------------------------
// Text form

TEST_F(FileTest, TextNumbersReadBack)
{
    File file;
    Prepare(file, false);
    file.WriteUInt32(305);
    EXPECT_EQ(Content(file), "305");
    // In text form WriteUInt8 puts down a character, which is how the separators get between the
    // numbers. A zero adds nothing: "-12" is followed directly by the line break.
    file.WriteUInt8(' ').WriteInt16(-12).WriteUInt8(0).WriteUInt8('\n').WriteUInt16(65535);
    file.WriteUInt8(' ').WriteFloat(2.5f).WriteUInt8(' ').WriteVector3(Vector3(1, -2, 0.125f));
    file.WriteUInt8(' ').WriteUInt32(0xFFFFFFFF).WriteUInt8(' ').WriteColor(0x80FF0001);
    // Floats are written with three decimals, and 32-bit numbers as signed: 0xFFFFFFFF becomes -1,
    // and 0x80FF0001 becomes 2164195329 - 4294967296 = -2130771967. The values chosen survive
    // three decimals exactly, so they can be compared with == after reading.
    EXPECT_EQ(Content(file), "305 -12\n65535 2.500 1.000 -2.000 0.125 -1 -2130771967");

    // The added blanks leave something behind the last number for the final read, which then finds
    // no digits.
    std::string written = Content(file) + "  ";
    File in;
    Prepare(in, false, written);
    uint32_t u32, color;
    int16_t i16;
    uint16_t u16;
    float f;
    Vector3 v;
    in.ReadUInt32(u32);
    EXPECT_EQ(u32, 305u);
    EXPECT_EQ(in.GetCursor(), 3u); // just after the last digit
    in.ReadInt16(i16).ReadUInt16(u16).ReadFloat(f).ReadVector3(v).ReadUInt32(u32).ReadColor(color);
    EXPECT_EQ(i16, -12);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(v, Vector3(1, -2, 0.125f));
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(color, 0x80FF0001u);
    EXPECT_FALSE(in.HasOverrun());
    in.ReadUInt32(u32); // only white space left
    EXPECT_TRUE(in.HasOverrun());
}

TEST_F(FileTest, TextBytesStopAtTheEndWith0xFF)
{
    File file;
    Prepare(file, false, "ab");
    uint8_t byte;
    int8_t signedByte;
    file.ReadUInt8(byte);
    EXPECT_EQ(byte, 'a');
    // The first call takes 'b', the second is past the end. In text form that yields 0xFF and the
    // cursor stays at 2, whereas binary reads move on.
    file.ReadUInt8(byte).ReadUInt8(byte);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(file.GetLastCharacter(), 0xFF);
    EXPECT_EQ(file.GetCursor(), 2u);
    file.ReadInt8(signedByte);
    EXPECT_EQ(signedByte, -1);
}

TEST_F(FileTest, TextTokensEndAtSeparators)
{
    Write("words.txt", "  alpha, beta,,gamma");
    File file;
    // With skipping on, a run of separators counts as one, so ",," gives no empty token. The
    // fourth read finds nothing left and returns an empty string.
    ASSERT_TRUE(file.OpenForLoad(Path("words.txt").c_str(), false, " ,", true, 0, false));
    std::vector<std::string> tokens;
    for (int j = 0; j < 4; ++j)
    {
        String token;
        file.ReadString(token);
        tokens.push_back(token.GetBuffer());
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"alpha", "beta", "gamma", ""}));

    // Without skipping, each separator ends one token.
    ASSERT_TRUE(file.OpenForLoad(Path("words.txt").c_str(), false, ",", false, 0, false));
    String token;
    file.ReadString(token).ReadString(token);
    // The blank is kept, since only the comma separates now. The next token is the empty one
    // between the two commas.
    EXPECT_STREQ(token.GetBuffer(), " beta");
    file.ReadString(token);
    EXPECT_TRUE(token.IsEmpty());

    // No separators and no skipping: the whole rest, as the XML loader reads.
    ASSERT_TRUE(file.OpenForLoad(Path("words.txt").c_str(), false, "", false, 0, false));
    file.ReadString(token);
    EXPECT_STREQ(token.GetBuffer(), "  alpha, beta,,gamma");
    EXPECT_EQ(file.GetCursor(), 20u);
}

// ---------------------------------------------------------------------------
// Opening: local files, the home folder, streams and host hooks

TEST_F(FileTest, OpenForLoadNeedsAPathThatSomeSourceHas)
{
    File file;
    EXPECT_FALSE(file.OpenForLoad(nullptr, true, " ", true, 0, false));
    EXPECT_FALSE(file.OpenForLoad("", true, " ", true, 0, false));
    EXPECT_FALSE(Open(file, Path("missing.bin")));
    EXPECT_FALSE(Open(file, m_root)); // a folder is not a file
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 0u);

    Write("here.bin", "content");
    ASSERT_TRUE(Open(file, Path("here.bin")));
    EXPECT_EQ(Content(file), "content");
    EXPECT_EQ(file.GetTotalSize(), 7u);
    EXPECT_STREQ(file.GetPath().GetBuffer(), Path("here.bin").c_str());
    // A whole open from the local file system sets no flags; the local-file flag appears with
    // streams and with copies named by a hook.
    EXPECT_EQ(file.GetStreamFlags(), 0);
}

TEST_F(FileTest, PathsAreTriedUnderTheHomeFolder)
{
    File::SetHomeFolder(String((m_root + "/").c_str()));
    Write("Games/only.gam", "game");
    File file;
    ASSERT_TRUE(Open(file, "Games/only.gam"));
    // GetPath tells where the file was found, GetRequestedPath what the caller asked for.
    EXPECT_STREQ(file.GetPath().GetBuffer(), Path("Games/only.gam").c_str());
    EXPECT_STREQ(file.GetRequestedPath().GetBuffer(), "Games/only.gam");
    EXPECT_EQ(Content(file), "game");
}

TEST_F(FileTest, HomeFolderPathsDropLeadingFoldersOneAtATime)
{
    File::SetHomeFolder(String((m_root + "/").c_str()));
    std::string asked = Path("x/a/b/c.xml");
    File file;
    EXPECT_FALSE(Open(file, asked));
    Write("c.xml", "3");
    Write("b/c.xml", "2");
    // The asked path does not exist, so its shorter tails are tried under the home folder, longest
    // first. Both "b/c.xml" and "c.xml" are there, and the longer one wins.
    ASSERT_TRUE(Open(file, asked));
    EXPECT_EQ(Content(file), "2");
    EXPECT_STREQ(file.GetPath().GetBuffer(), Path("b/c.xml").c_str());
    Write("a/b/c.xml", "1");
    ASSERT_TRUE(Open(file, asked));
    EXPECT_EQ(Content(file), "1");
    Write("x/a/b/c.xml", "0"); // the path itself comes first
    ASSERT_TRUE(Open(file, asked));
    EXPECT_EQ(Content(file), "0");
}

TEST_F(FileTest, StreamedOpenLoadsOneWindow)
{
    std::string big(600 * 1024, 'z');
    Write("big.bin", big);
    File file;
    ASSERT_TRUE(Open(file, Path("big.bin"), true));
    // The file has 600 KiB, but the buffer receives one window of 512 KiB. The total size still
    // reports the whole file, and the stream offset marks where the remaining 88 KiB start.
    EXPECT_EQ(file.GetSize(), 512u * 1024);
    EXPECT_EQ(file.GetTotalSize(), big.size());
    EXPECT_EQ(file.GetStreamOffset(), 512u * 1024);
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagFromLocalFile);
    // Re-opening the same stream keeps it as it is.
    EXPECT_TRUE(Open(file, Path("big.bin"), true));
    EXPECT_EQ(file.GetStreamOffset(), 512u * 1024);
}

// Re-opening an open streamed file under another path answered true and
// handed back the old stream.
TEST_F(FileTest, ReopeningAStreamUnderAnotherPathOpensTheOtherFile)
{
    Write("one.bin", "first");
    Write("two.bin", "second");
    File file;
    ASSERT_TRUE(Open(file, Path("one.bin"), true));
    ASSERT_TRUE(Open(file, Path("two.bin"), true));
    EXPECT_EQ(Content(file), "second");
    EXPECT_STREQ(file.GetPath().GetBuffer(), Path("two.bin").c_str());
    // A failed open under a new path also gives up the stream that was open before, so the object
    // ends up closed.
    EXPECT_FALSE(Open(file, Path("three.bin"), true));
    EXPECT_FALSE(file.IsOpen());
}

namespace {
// Passed to both hooks as user data. A test sets the answer in the first fields and reads what the
// hooks were told from the closed list and askedProgress.
struct HookState
{
    std::string substitute; // path the hook hands back, empty for content
    uint32_t offset = 0;
    int result = 1;
    float progress = -1.0f; // < 0: leave the progress as asked
    std::vector<std::string> closed;
    float askedProgress = -1.0f;
};

// Answers in one of three ways: with a result other than 1, leaving the output arguments alone;
// with the path of a local copy and an offset into it; or with the content itself.
int OpenHook(String& path, Buffer& destination, float& progress, uint32_t& streamOffset, uint32_t& totalSize,
             void* userData)
{
    HookState& state = *static_cast<HookState*>(userData);
    // Progress carries the request in and the answer out, so it is recorded before being
    // overwritten.
    state.askedProgress = progress;
    if (state.result != 1)
        return state.result;
    if (state.progress >= 0.0f)
        progress = state.progress;
    if (!state.substitute.empty())
    {
        path = state.substitute.c_str();
        // The total size is not set on this route, so File has to work it out from the copy's
        // length and this offset.
        streamOffset = state.offset;
        return 1;
    }
    destination.AddData(6, "cached");
    totalSize = 6;
    return 1;
}

int CloseHook(const String& path, void* userData)
{
    static_cast<HookState*>(userData)->closed.push_back(path.GetBuffer());
    return 1;
}
} // namespace

TEST_F(FileTest, HostHookSuppliesContentAndHearsTheClose)
{
    HookState state;
    File::SetOpenFileCallback(OpenHook, &state);
    File::SetCloseFileCallback(CloseHook, &state);
    Write("local.bin", "local");
    {
        File file;
        ASSERT_TRUE(Open(file, Path("local.bin")));
        // A whole open asks the hook for progress 1, a streamed one for 0. The hook is asked
        // before the local file system, so "cached" wins over "local".
        EXPECT_EQ(state.askedProgress, 1.0f);
        EXPECT_EQ(Content(file), "cached");
        EXPECT_EQ(file.GetTotalSize(), 6u);
        EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagFromHost);
        file.Close();
        // The second Close, and the destructor after it, must not reach the hook again: one entry
        // is expected in the list.
        file.Close();
    }
    EXPECT_EQ(state.closed, (std::vector<std::string>{Path("local.bin")}));

    // A hook that does not know the file leaves it to the local file system,
    // and then hears nothing of the close.
    state.result = 0;
    state.closed.clear();
    {
        File file;
        ASSERT_TRUE(Open(file, Path("local.bin")));
        EXPECT_EQ(Content(file), "local");
    }
    EXPECT_TRUE(state.closed.empty());
}

TEST_F(FileTest, HostHookCanNameALocalCopy)
{
    HookState state;
    File::SetOpenFileCallback(OpenHook, &state);
    File::SetCloseFileCallback(CloseHook, &state);
    Write("cache/entry", "HDR:body of the file");
    state.substitute = Path("cache/entry");
    state.offset = 4; // the body starts after the cache's header
    File file;
    ASSERT_TRUE(Open(file, "Scenes/level.scn"));
    EXPECT_EQ(Content(file), "body of the file");
    // The copy has 20 bytes, and the size reported leaves out the 4 before the offset.
    EXPECT_EQ(file.GetTotalSize(), 16u);
    EXPECT_STREQ(file.GetPath().GetBuffer(), Path("cache/entry").c_str());
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagFromHost | File::kStreamFlagFromLocalFile);

    // Streamed: one window from the offset, the rest of the file's size.
    state.progress = 1.0f;
    ASSERT_TRUE(Open(file, "Scenes/other.scn", true));
    EXPECT_EQ(state.askedProgress, 0.0f);
    // The offset counts from the start of the copy, 4 + 16 = 20, while the total size counts the
    // body only.
    EXPECT_EQ(file.GetStreamOffset(), 20u);
    EXPECT_EQ(file.GetTotalSize(), 16u);
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagFromHost | File::kStreamFlagFromLocalFile);

    // A copy that is not there: a whole open is not served by the hook.
    file.Close();
    state.substitute = Path("cache/missing");
    // Cleared after the Close above, which reported the stream, so that only the failed open could
    // add an entry.
    state.closed.clear();
    EXPECT_FALSE(Open(file, "Scenes/level.scn"));
    EXPECT_TRUE(state.closed.empty());
}

TEST_F(FileTest, HostHookStreamWithNothingYetStaysOpen)
{
    HookState state;
    // With progress 0 the named copy need not exist yet: the stream opens empty, whereas a whole
    // open with a missing copy fails. Neither source flag is set, as nothing has been read from
    // anywhere.
    state.progress = 0.0f; // known, nothing downloaded yet
    state.substitute = Path("cache/later");
    File::SetOpenFileCallback(OpenHook, &state);
    File file;
    ASSERT_TRUE(Open(file, "Music/theme.ogg", true));
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed);
    EXPECT_EQ(File::GetFileCRCFromPakFiles(String("Music/theme.ogg")), 0u);
}
