/*
 * Checks the byte buffer: exact growth, edits in place, search, XOR, out-of-memory behaviour, and
 * loading and saving files. The edits are run from the same six-byte start so that their results
 * can be compared side by side, and sources that lie inside the buffer itself are included.
 * Allocation counts taken before and after a scope show that blocks are returned. File tests share
 * a temporary path that the fixture creates and removes.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineText.h"
#include "LogCapture.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
void Fill(Buffer& buffer, const char* text)
{
    // Frees the old block first, so that the capacity afterwards equals the length of the text and
    // the next growth has to reallocate.
    buffer.Reallocate(0);
    // strlen ends at the first zero byte, so text with embedded zeros cannot be loaded through
    // this helper. A failing ASSERT leaves only Fill, and the test carries on.
    ASSERT_TRUE(buffer.AddData(static_cast<uint32_t>(strlen(text)), text));
}

} // namespace

// A temporary file path, removed with the fixture.
class BufferFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = CommandOracle::TemporaryPattern("BufferTest");
        // mkstemp writes the chosen name back into the string and creates the file. Only the path
        // is needed, so the descriptor is closed at once.
        int fd = mkstemp(name.data());
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = name;
    }
    void TearDown() override { unlink(m_path.c_str()); }
    void Write(const std::string& bytes)
    {
        // Opening with "wb" cuts the file to nothing first, so the given bytes become its whole
        // content.
        FILE* file = fopen(m_path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

    std::string m_path;
};

namespace {

// Takes its blocks from its own category, as the animation key buffers do.
class CountingBuffer : public Buffer
{
public:
    int allocations = 0;

protected:
    // The base class calls this virtual whenever it needs a block, so the counter sees each
    // request. The base also frees what is allocated here, which is why the block comes from
    // AllocateBlock.
    bool AllocateData(uint8_t*& data, uint32_t count) override
    {
        ++allocations;
        return AllocateBlock(data, count, kMemCategoryAnimations);
    }
};

} // namespace

TEST(BufferTest, GrowsExactlyAndNeverDoubles)
{
    Buffer buffer;
    // Adding nothing succeeds without making a block, so the data pointer stays null.
    EXPECT_TRUE(buffer.AddData(0, "x"));
    EXPECT_EQ(buffer.GetData(), nullptr);
    for (uint32_t i = 1; i <= 5; ++i)
    {
        ASSERT_TRUE(buffer.AddData(1, "a"));
        EXPECT_EQ(buffer.GetCapacity(), i);
    }
    // A null source makes room without copying: 5 + 3 = 8 for both size and capacity. The new
    // bytes must be written before they are read.
    EXPECT_TRUE(buffer.AddData(3, nullptr)); // size grows, bytes unset
    EXPECT_EQ(buffer.GetSize(), 8u);
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    // Reserve only raises the capacity: after 100, the requests for 50 and 0 succeed and change
    // nothing.
    EXPECT_TRUE(buffer.Reserve(100));
    EXPECT_TRUE(buffer.Reserve(50));
    EXPECT_TRUE(buffer.Reserve(0));
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // SetSize does not allocate. It accepts sizes up to the capacity, so 101 is refused and 100 is
    // taken.
    EXPECT_FALSE(buffer.SetSize(101));
    EXPECT_TRUE(buffer.SetSize(100));
    EXPECT_EQ(buffer.GetSize(), 100u);
}

TEST(BufferTest, ReallocateCutsOrFrees)
{
    // Both counts are taken before the buffer exists, to be compared with what is left once it is
    // gone.
    uint32_t blocks = Memory::GetAllocationCount();
    uint32_t bytes = Memory::GetAllocatedBytes();
    {
        Buffer buffer;
        Fill(buffer, "abcdef");
        ASSERT_TRUE(buffer.Reallocate(3));
        EXPECT_EQ(Text(buffer), "abc");
        EXPECT_EQ(buffer.GetCapacity(), 3u);
        // Growing keeps the three bytes and adds room only; the text still reads "abc".
        ASSERT_TRUE(buffer.Reallocate(10));
        EXPECT_EQ(Text(buffer), "abc");
        ASSERT_TRUE(buffer.Reallocate(0));
        EXPECT_EQ(buffer.GetSize(), 0u);
        EXPECT_EQ(buffer.GetCapacity(), 0u);
        EXPECT_EQ(buffer.GetData(), nullptr);
        // The block goes back at Reallocate(0), without waiting for the destructor.
        EXPECT_EQ(Memory::GetAllocationCount(), blocks);
        // Gives the destructor a block to free at the end of the scope.
        Fill(buffer, "again");
    }
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

TEST(BufferTest, OutOfMemoryWarnsAndLeavesTheBufferUnchanged)
{
    Buffer buffer, other;
    Fill(buffer, "keep");
    Fill(other, "longer text");
    LogCapture::Install();
    Memory::FailAllocationsAfter(0);
    // Each of the four operations needs more than the 4 bytes held: 4 + 100 = 104 here, then 6, 8
    // and 11. Had one fitted, it would have succeeded and left fewer than four warnings.
    EXPECT_FALSE(buffer.AddData(100, nullptr));
    EXPECT_FALSE(buffer.InsertData(2, "xy", 1));
    EXPECT_FALSE(buffer.WriteDataAt(4, "wxyz", 2));
    // Assignment has no result to report a failure with, so the warning and the unchanged text are
    // the only signs of it.
    buffer = other;
    // Failures are turned off before the checks, so that the allocations made by the checks
    // themselves can succeed.
    Memory::FailAllocationsAfter(-1);
    LogCapture::Uninstall();
    EXPECT_EQ(Text(buffer), "keep");
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    ASSERT_EQ(LogCapture::Warnings().size(), 4u);
    EXPECT_EQ(LogCapture::Warnings()[0], "Not enough memory to allocate buffer (104 bytes requested)");
}

TEST(BufferTest, AssignmentCopiesExactly)
{
    Buffer a, b;
    Fill(a, "12345");
    Fill(b, "abcde");
    b = a; // same size: copied over, not appended
    EXPECT_EQ(Text(b), "12345");
    EXPECT_EQ(b.GetCapacity(), 5u);
    Fill(a, "xy");
    // The block shrinks as well: 5 bytes of capacity become 2, so assignment does not keep spare
    // room.
    b = a;
    EXPECT_EQ(Text(b), "xy");
    EXPECT_EQ(b.GetCapacity(), 2u);
    // Self-assignment must not free the block before copying from it.
    b = b;
    EXPECT_EQ(Text(b), "xy");
    Buffer empty;
    // Assigning an empty buffer releases the block, leaving a null pointer and not just a size of
    // zero.
    b = empty;
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(BufferTest, EditingOperations)
{
    struct Case
    {
        const char* what;
        std::function<bool(Buffer&)> operation;
        bool result;
        std::string after;
    };
    // The count comes first and the offset last. MoveTail takes the target, then the source: (1,
    // 4) moves "ef" down to index 1 and leaves "aef". The other way, (4, 2) needs 4 + 4 = 8 bytes
    // and is refused at a capacity of 6. Writing at 8 zeroes bytes 6 and 7. In "insert its own
    // bytes" the source, bytes 1 to 4, straddles the insertion point at 2, so it has to be read as
    // it was before the tail moved.
    const Case cases[] = {
        {"insert in the middle", [](Buffer& b) { return b.InsertData(2, "XY", 3); }, true, "abcXYdef"},
        {"insert at the front", [](Buffer& b) { return b.InsertData(1, "X", 0); }, true, "Xabcdef"},
        {"insert at the end appends", [](Buffer& b) { return b.InsertData(2, "XY", 6); }, true, "abcdefXY"},
        {"insert past the end is refused", [](Buffer& b) { return b.InsertData(1, "X", 7); }, false, "abcdef"},
        {"insert of null bytes", [](Buffer& b) { return b.InsertData(1, nullptr, 0); }, false, "abcdef"},
        {"insert of nothing", [](Buffer& b) { return b.InsertData(0, nullptr, 2); }, true, "abcdef"},
        {"insert an empty gap", [](Buffer& b) { return b.InsertEmpty(2, 1) && b.WriteDataAt(2, "--", 1); }, true, "a--bcdef"},
        {"write over and past the end", [](Buffer& b) { return b.WriteDataAt(4, "WXYZ", 4); }, true, "abcdWXYZ"},
        {"write inside", [](Buffer& b) { return b.WriteDataAt(2, "WX", 1); }, true, "aWXdef"},
        {"write at the end appends", [](Buffer& b) { return b.WriteDataAt(1, "W", 6); }, true, "abcdefW"},
        {"write past the end zeroes the gap", [](Buffer& b) { return b.WriteDataAt(1, "W", 8); }, true, std::string("abcdef\0\0W", 9)},
        {"move the tail down deletes", [](Buffer& b) { return b.MoveTail(1, 4); }, true, "aef"},
        {"move the tail up needs capacity", [](Buffer& b) { return b.MoveTail(4, 2); }, false, "abcdef"},
        {"move the tail up into reserved room", [](Buffer& b) { return b.Reserve(8) && b.MoveTail(4, 2) && b.WriteDataAt(2, "--", 2); }, true, "ab--cdef"},
        {"move from past the size is refused", [](Buffer& b) { return b.MoveTail(0, 7); }, false, "abcdef"},
        {"add its own bytes while growing", [](Buffer& b) { return b.AddData(3, b.GetData() + 1); }, true, "abcdefbcd"},
        {"insert its own bytes", [](Buffer& b) { return b.InsertData(4, b.GetData() + 1, 2); }, true, "abbcdecdef"},
        {"write its own bytes", [](Buffer& b) { return b.WriteDataAt(4, b.GetData(), 4); }, true, "abcdabcd"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Buffer buffer;
        // Fill leaves no spare capacity, so any case that lengthens the text must get a new block
        // while the old one may still be its source.
        Fill(buffer, "abcdef");
        EXPECT_EQ(c.operation(buffer), c.result);
        EXPECT_EQ(Text(buffer), c.after);
        EXPECT_LE(buffer.GetSize(), buffer.GetCapacity());
    }
}

TEST(BufferTest, FindSearchesWithinTheData)
{
    Buffer buffer;
    Fill(buffer, "abcabc");
    // The arguments are the length, the pattern and the start. The result counts from the front of
    // the buffer and not from the start, so a search from 2 finds 4.
    EXPECT_EQ(buffer.Find(2, "bc", 0), 1);
    EXPECT_EQ(buffer.Find(2, "bc", 2), 4);
    // Only two bytes remain from index 4, too few for a pattern of three.
    EXPECT_EQ(buffer.Find(3, "abc", 4), -1);
    EXPECT_EQ(buffer.Find(1, "c", 5), 5);
    EXPECT_EQ(buffer.Find(1, "a", 6), -1);
    EXPECT_EQ(buffer.Find(1, "a", 100), -1);
    EXPECT_EQ(buffer.Find(1, nullptr, 0), -1);
    EXPECT_EQ(buffer.Find(2, "cx", 0), -1);
}

// The upper bound size - count wrapped for a long pattern and the search read past the block.
TEST(BufferTest, FindWithPatternLongerThanTheBufferReadsNothingOutside)
{
    Buffer buffer;
    Fill(buffer, "abc");
    EXPECT_EQ(buffer.Find(4, "abcd", 0), -1);
    // The pattern is no longer than the buffer, but from index 1 only "bc" is left. Both bytes
    // match, and a third comparison would read past the data.
    EXPECT_EQ(buffer.Find(3, "bcd", 1), -1);
    Buffer empty;
    EXPECT_EQ(empty.Find(1, "a", 0), -1);
}

// Moving size - n bytes with n past the size wrapped to a huge move.
TEST(BufferTest, RemoveLeftPastTheSizeEmptiesTheBuffer)
{
    Buffer buffer;
    Fill(buffer, "abcdef");
    // Returns the size that remains, not the number of bytes removed.
    EXPECT_EQ(buffer.RemoveLeft(2), 4u);
    EXPECT_EQ(Text(buffer), "cdef");
    EXPECT_EQ(buffer.RemoveLeft(100), 0u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.RemoveLeft(1), 0u);
}

TEST(BufferTest, XorWithKeyIsItsOwnInverseAndStopsAtTheSize)
{
    const uint8_t key[4] = {0x01, 0x02, 0x04, 0x08};
    Buffer buffer;
    Fill(buffer, "\x10\x10\x10\x10\x10\x10");
    // The arguments are key length, key, offset, count and starting place in the key. From byte 1
    // the key runs 04, 08, 01, 02, 04, wrapping after its fourth byte, and the count of 100 is cut
    // to the five bytes that remain. Byte 0 is left alone.
    buffer.XorWithKey(4, key, 1, 100, 2); // reaches past the size
    EXPECT_EQ(Text(buffer), "\x10\x14\x18\x11\x12\x14");
    // The same offset and key start are needed to restore the bytes.
    buffer.XorWithKey(4, key, 1, 100, 2);
    EXPECT_EQ(Text(buffer), "\x10\x10\x10\x10\x10\x10");
    // A key of length zero, or a null key, leaves the data as it is.
    buffer.XorWithKey(0, key, 0, 6, 0);
    buffer.XorWithKey(4, nullptr, 0, 6, 0);
    EXPECT_EQ(Text(buffer), "\x10\x10\x10\x10\x10\x10");
}

// min(count, size - offset) wrapped for an offset past the size and XORed memory beyond the data.
TEST(BufferTest, XorWithKeyOffsetPastTheSizeTouchesNothing)
{
    const uint8_t key[1] = {0xFF};
    Buffer buffer;
    Fill(buffer, "abc");
    // An offset equal to the size is the first with nothing to change; 1000 is the case where size
    // minus offset would wrap.
    buffer.XorWithKey(1, key, 3, 10, 0);
    buffer.XorWithKey(1, key, 1000, 10, 0);
    EXPECT_EQ(Text(buffer), "abc");
}

TEST(BufferTest, SubclassAllocatesAndTheBaseReleases)
{
    uint32_t blocks = Memory::GetAllocationCount();
    {
        CountingBuffer buffer;
        buffer.AddData(4, "keys");
        buffer.Reserve(64);
        Buffer source;
        Fill(source, "other");
        // The cast is needed because the assignment operator generated for the subclass hides the
        // one taking a Buffer. The allocation still goes through the virtual override.
        static_cast<Buffer&>(buffer) = source;
        // One block for "keys", one for the reserve and one for the assignment, which takes a
        // fresh block although 64 bytes were already there.
        EXPECT_EQ(buffer.allocations, 3);
        EXPECT_EQ(Text(buffer), "other");
    }
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}

TEST_F(BufferFileTest, SavesAndLoadsWholeFilesAndRanges)
{
    std::string bytes(1300000, 0); // several stream pieces
    std::mt19937 random(1);
    for (char& c : bytes)
        c = static_cast<char>(random());
    Buffer buffer;
    ASSERT_TRUE(buffer.AddData(static_cast<uint32_t>(bytes.size()), bytes.data()));
    ASSERT_TRUE(buffer.SaveToFile(m_path.c_str()));

    Buffer loaded;
    ASSERT_TRUE(loaded.LoadFromFile(m_path.c_str()));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both long strings on a failure.
    EXPECT_TRUE(Text(loaded) == bytes);
    EXPECT_EQ(loaded.GetCapacity(), bytes.size());
    // The arguments after the path are an offset and a count, and a count of zero means everything
    // from the offset to the end.
    ASSERT_TRUE(loaded.LoadFromFile(m_path.c_str(), 600000, 0));
    EXPECT_TRUE(Text(loaded) == bytes.substr(600000));
    ASSERT_TRUE(loaded.LoadFromFile(m_path.c_str(), 10, 20));
    EXPECT_EQ(Text(loaded), bytes.substr(10, 20));
    // An explicit count past the end keeps what was there.
    ASSERT_TRUE(loaded.LoadFromFile(m_path.c_str(), 1299990, 100));
    // Of the 100 bytes asked for, 1,300,000 - 1,299,990 = 10 exist. The load succeeds and the size
    // is cut to those ten.
    EXPECT_EQ(Text(loaded), bytes.substr(1299990));

    EXPECT_FALSE(loaded.LoadFromFile(nullptr));
    EXPECT_FALSE(loaded.LoadFromFile("/nonexistent/folder/file"));
    EXPECT_FALSE(buffer.SaveToFile(nullptr));
    EXPECT_FALSE(buffer.SaveToFile("/nonexistent/folder/file"));
}

TEST_F(BufferFileTest, WholeLoadOfAnEmptyFileFails)
{
    Write("");
    Buffer buffer;
    // The old text shows that a failed load does not preserve the content: the buffer ends up
    // empty.
    Fill(buffer, "old");
    EXPECT_FALSE(buffer.LoadFromFile(m_path.c_str()));
    EXPECT_EQ(buffer.GetSize(), 0u);
}

// An offset beyond the stream's size wrapped the remaining count to a huge request.
TEST_F(BufferFileTest, LoadFromStreamWithOffsetBeyondItsSizeFails)
{
    Write("0123456789");
    Buffer buffer;
    // At offset 10 nothing remains to read, which fails just as an offset beyond the end does.
    // Neither attempt leaves a block behind.
    EXPECT_FALSE(buffer.LoadFromFile(m_path.c_str(), 10, 0));
    EXPECT_FALSE(buffer.LoadFromFile(m_path.c_str(), 11, 0));
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    // With an explicit count nothing is read and nothing is kept.
    EXPECT_TRUE(buffer.LoadFromFile(m_path.c_str(), 50, 4));
    // The call succeeded, so a caller that gives an explicit count has to look at the size to
    // learn that nothing was read.
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
}
