/*
 * Tests index buffers through their whole life: creation, locked writes, range tracking, copying,
 * optimizing, resizing, and saving and loading. Tests mostly build buffers with the fixture's
 * helper, which fills them under a write lock, and then read the raw memory back as 32-bit values
 * for comparison. Records go through a File object opened on /dev/null, so they can be inspected
 * or replaced in memory. Log capture and simulated allocation failures are state shared between
 * tests, which the fixture resets after each one.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "BinaryWriter.h"
#include "CommandOracle.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Owns the buffers its helper makes. A test that creates one by other means must release it
// itself.
class GFXIndexBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { LogCapture::Install(); }
    void TearDown() override
    {
        // A failed assertion can leave a test while allocation failures are still switched on, so
        // they are switched off here before anything else runs.
        Memory::FailAllocationsAfter(-1);
        for (GFXIndexBuffer* buffer : m_buffers)
            buffer->Release();
        LogCapture::Uninstall();
    }

    // A buffer holding the values, released when the test ends.
    GFXIndexBuffer* New(uint8_t size, std::vector<uint32_t> values, uint8_t usage = GFXIndexBuffer::kUsageMemoryOnly)
    {
        GFXIndexBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXIndexBuffer::Create(size, usage, 0, static_cast<uint32_t>(values.size()), buffer));
        if (!buffer)
            return nullptr;
        m_buffers.push_back(buffer);
        // An empty buffer cannot be locked, and trying would log a warning, so the fill is left
        // out when there are no values.
        if (!values.empty() && buffer->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
        {
            for (size_t i = 0; i < values.size(); ++i)
            {
                if (size == 2)
                {
                    // Values above 65535 lose their upper half here. The copy goes through memcpy
                    // because the locked memory is addressed in bytes.
                    const uint16_t v = static_cast<uint16_t>(values[i]);
                    std::memcpy(buffer->locked + i * 2, &v, 2);
                }
                else
                    std::memcpy(buffer->locked + i * 4, &values[i], 4);
            }
            // Ending a write lock is also what makes a static buffer work out its smallest and
            // largest index, so tests may check the range straight after this helper.
            buffer->Unlock();
        }
        return buffer;
    }

    static std::vector<uint32_t> Values(const GFXIndexBuffer* b)
    {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < b->indexCount; ++i)
        {
            // Clearing the value first matters for 2-byte indices: memcpy then fills only two of
            // its four bytes, which are the low ones on a little-endian host. An empty buffer has
            // no memory, but the loop does not run for it.
            uint32_t v = 0;
            std::memcpy(&v, b->memory + i * b->indexSize, b->indexSize);
            values.push_back(v);
        }
        return values;
    }

    static std::string Saved(GFXIndexBuffer* b)
    {
        File file;
        // The device swallows anything written to it, so no file is left behind. The record is
        // taken from the File's own buffer.
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(b->Save(file));
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }

    static bool LoadFrom(GFXIndexBuffer* b, const std::string& bytes)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        // Emptying the buffer before adding the bytes makes the record start at the beginning. The
        // path stays with the File, and the warning about damaged records quotes it.
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        return b->Load(file);
    }

    std::vector<GFXIndexBuffer*> m_buffers;
};

TEST_F(GFXIndexBufferTest, ABareBufferIsEmptyWith4ByteIndicesAndIsOnTheKernelsList)
{
    const auto& live = Kernel::GetInstance()->GetIndexBuffers();
    // Counts are compared with this starting value, since other buffers may already be on the
    // list. The new one is added at the end, at index before.
    const uint32_t before = live.GetCount();
    GFXIndexBuffer* bare = Memory::New<GFXIndexBuffer>(kMemCategoryMeshes);
    ASSERT_EQ(live.GetCount(), before + 1);
    EXPECT_EQ(live[before], bare);
    EXPECT_EQ(bare->indexSize, 4);
    EXPECT_EQ(bare->minIndex, 0u);
    // 0 to 0xFFFFFFFF is the widest range possible and stands for one that has not been worked
    // out.
    EXPECT_EQ(bare->maxIndex, 0xFFFFFFFFu);
    EXPECT_FALSE(bare->Lock(GFXIndexBuffer::kLockRead, 0, 0, 0));
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryDebug, "Locking an empty index buffer"));
    EXPECT_FALSE(bare->Optimize(true));
    // This buffer was made without the helper, so it is not in m_buffers and TearDown will not
    // release it.
    bare->Release();
    EXPECT_EQ(live.GetCount(), before);

    GFXIndexBuffer* none = nullptr;
    // Indices of 3 bytes are refused, and the output pointer stays null.
    EXPECT_FALSE(GFXIndexBuffer::Create(3, GFXIndexBuffer::kUsageMemoryOnly, 0, 4, none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(GFXIndexBufferTest, AStaticBufferKnowsItsRangeAfterEachWriteAndADynamicOneNever)
{
    GFXIndexBuffer* b = New(2, {7, 3, 9}, GFXIndexBuffer::kUsageStatic);
    EXPECT_EQ(b->indexCount, 3u);
    EXPECT_EQ(b->drawCount, 3u);
    EXPECT_EQ(b->limitCount, 3u);
    EXPECT_EQ(b->minIndex, 3u);
    EXPECT_EQ(b->maxIndex, 9u);
    ASSERT_TRUE(b->Lock(GFXIndexBuffer::kLockRead, 0, 0, 0));
    // On a little-endian host this turns the first index from 7 into 1, so a rescan would lower
    // the minimum from 3 to 1.
    b->locked[0] = 1;  // a read lock does not recompute
    b->Unlock();
    EXPECT_EQ(b->minIndex, 3u);

    EXPECT_TRUE(b->SetUsage(GFXIndexBuffer::kUsageDynamic));
    EXPECT_EQ(b->minIndex, 0u);
    EXPECT_EQ(b->maxIndex, 0xFFFFFFFFu);
    GFXIndexBuffer* dynamic = New(4, {70000, 5}, GFXIndexBuffer::kUsageDynamic);
    EXPECT_EQ(dynamic->minIndex, 0u);
    EXPECT_EQ(dynamic->maxIndex, 0xFFFFFFFFu);
    // Turning static scans the indices already present, without another write: 70000 and 5 give 5
    // to 70000.
    EXPECT_TRUE(dynamic->SetUsage(GFXIndexBuffer::kUsageStatic));
    EXPECT_EQ(dynamic->minIndex, 5u);
    EXPECT_EQ(dynamic->maxIndex, 70000u);
}

TEST_F(GFXIndexBufferTest, CopyAddsTheBaseOffsetAndConvertsBetweenSizes)
{
    GFXIndexBuffer* shortSource = New(2, {0, 1, 2, 65535});
    const struct
    {
        uint8_t size;
        uint32_t base;
        std::vector<uint32_t> expected;
    } cases[] = {
        {2, 0, {0, 0, 1, 2}},       // bytes as they are
        {2, 100, {0, 100, 101, 102}},
        {4, 0, {0, 0, 1, 2}},
        {4, 70000, {0, 70000, 70001, 70002}},
    };
    for (const auto& c : cases)
    {
        GFXIndexBuffer* target = New(c.size, {0, 0, 0, 0});
        // Reading starts at source index 0 and writing at target index 1, so the target's first
        // index stays 0. With a base of 100 the source's 0, 1, 2 arrive as 100, 101, 102.
        ASSERT_TRUE(target->CopyIndices(shortSource, 0, 1, 3, c.base));
        EXPECT_EQ(Values(target), c.expected) << int(c.size) << " + " << c.base;
    }
    GFXIndexBuffer* longSource = New(4, {65536 + 5, 9});
    GFXIndexBuffer* cut = New(2, {0, 0});
    // A count of 0 copies the whole source. The base is added before the cut: 65541 + 1 = 65542,
    // which leaves 6 in 16 bits.
    ASSERT_TRUE(cut->CopyIndices(longSource, 0, 0, 0, 1));
    EXPECT_EQ(Values(cut), (std::vector<uint32_t>{6, 10})) << "cut to 16 bits";
    // Two indices from position 1 would run past the end of both buffers, which hold two each.
    EXPECT_FALSE(cut->CopyIndices(longSource, 1, 1, 2));
    EXPECT_FALSE(cut->CopyIndices(nullptr, 0, 0, 1));
    // Neither the finished copy nor the refused one may leave the source locked.
    EXPECT_EQ(longSource->lockMode, GFXIndexBuffer::kLockNone);
    // Within one buffer, overlapping.
    GFXIndexBuffer* own = New(2, {1, 2, 3, 4});
    // Source and target overlap by two indices. A plain forward copy would read its own results
    // and turn the third index into 11 + 10 = 21 instead of 12.
    ASSERT_TRUE(own->CopyIndices(own, 0, 1, 3, 10));
    EXPECT_EQ(Values(own), (std::vector<uint32_t>{1, 11, 12, 13}));
}

TEST_F(GFXIndexBufferTest, OptimizeShortensListsThatFitAndKeepsOnesThatDoNot)
{
    const struct
    {
        uint32_t largest;
        uint8_t size;
        bool changed;
    } cases[] = {{65535, 2, true}, {65536, 4, false}};
    // 65535 is the largest value 16 bits can hold, so the two cases sit on either side of the
    // limit. A buffer that stays at 4 bytes reports no change.
    for (const auto& c : cases)
    {
        GFXIndexBuffer* b = New(4, {0, c.largest, 17}, GFXIndexBuffer::kUsageStatic);
        EXPECT_EQ(b->Optimize(false), c.changed) << c.largest;
        EXPECT_EQ(b->indexSize, c.size);
        EXPECT_EQ(Values(b), (std::vector<uint32_t>{0, c.largest, 17}));
        EXPECT_EQ(b->indexCount, 3u);
        EXPECT_EQ(b->maxIndex, c.largest);
    }
    GFXIndexBuffer* shortAlready = New(2, {0, 1, 2});
    EXPECT_FALSE(shortAlready->Optimize(false));

    // A failed allocation changes nothing.
    GFXIndexBuffer* b = New(4, {1, 2, 3});
    // The failure is switched on only after the buffer exists, because creating it allocates too.
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(b->Optimize(false));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(b->indexSize, 4);
    EXPECT_EQ(Values(b), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(GFXIndexBufferTest, OrderingPutsEachTrianglesBestNeighbourNextToIt)
{
    const struct
    {
        std::vector<uint32_t> in, out;
        bool changed;
    } cases[] = {
        {{0, 1, 2, 7, 8, 9, 2, 1, 5}, {0, 1, 2, 2, 1, 5, 7, 8, 9}, true},
        // The first of equal scores wins; nothing moves.
        {{0, 1, 2, 2, 3, 4, 0, 5, 6}, {0, 1, 2, 2, 3, 4, 0, 5, 6}, false},
        // A later, better one wins over an earlier one.
        {{0, 1, 2, 2, 3, 4, 9, 9, 9, 1, 2, 0}, {0, 1, 2, 1, 2, 0, 2, 3, 4, 9, 9, 9}, true},
        // Nothing shared: nothing moves; a trailing part-triangle is left alone.
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}, false},
    };
    for (const auto& c : cases)
    {
        // The indices are 2 bytes wide already, so a result of true can only come from moved
        // triangles. In the first case 2, 1, 5 shares two indices with 0, 1, 2 and overtakes 7, 8,
        // 9, which shares none.
        GFXIndexBuffer* b = New(2, c.in);
        EXPECT_EQ(b->Optimize(true), c.changed);
        EXPECT_EQ(Values(b), c.out);
    }
}

TEST_F(GFXIndexBufferTest, ResizeKeepsTheLeadingIndices)
{
    GFXIndexBuffer* b = New(2, {4, 5, 6}, GFXIndexBuffer::kUsageStatic);
    // Added indices are 0, which pulls the minimum of the static buffer from 4 down to 0 while the
    // maximum stays 6.
    ASSERT_TRUE(b->Resize(5));
    EXPECT_EQ(Values(b), (std::vector<uint32_t>{4, 5, 6, 0, 0}));
    EXPECT_EQ(b->drawCount, 5u);
    EXPECT_EQ(b->limitCount, 5u);
    EXPECT_EQ(b->minIndex, 0u);
    EXPECT_EQ(b->maxIndex, 6u);
    ASSERT_TRUE(b->Resize(2));
    EXPECT_EQ(Values(b), (std::vector<uint32_t>{4, 5}));
    // Shrinking to nothing counts as success and leaves no memory block.
    ASSERT_TRUE(b->Resize(0));
    EXPECT_EQ(b->memory, nullptr);
}

// Resize freed the old indices before asking for the new block, then
// reported success with an empty buffer.
TEST_F(GFXIndexBufferTest, ResizeWhoseAllocationFailedLostTheIndices)
{
    GFXIndexBuffer* b = New(4, {4, 5, 6});
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(b->Resize(50));
    Memory::FailAllocationsAfter(-1);
    // A refused resize must leave counts and contents as they were, so the caller can go on using
    // the buffer.
    EXPECT_EQ(b->indexCount, 3u);
    EXPECT_EQ(b->drawCount, 3u);
    EXPECT_EQ(Values(b), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryNone, "Not enough memory to allocate Index buffer data"));
}

TEST_F(GFXIndexBufferTest, RecordsWithAndWithoutMarkerLoadTheSameIndices)
{
    GFXIndexBuffer* b = New(2, {0, 1, 2, 2, 1, 65535});
    // A marked record is the marker, a version byte, the index count, the index size and then the
    // indices, low byte first.
    BinaryWriter w;
    w.U32(0xFFFFFFFFu);
    w.U8(1);
    w.U32(6);
    w.U8(2);
    // The length is given because the data contains zero bytes, and without it the string would
    // end at the first one.
    const std::string body("\x00\x00\x01\x00\x02\x00\x02\x00\x01\x00\xFF\xFF", 12);
    EXPECT_EQ(Saved(b), w.bytes + body);

    // A record without a marker begins directly with the count, so a leading 0xFFFFFFFF is what
    // tells the two kinds apart.
    BinaryWriter old;
    old.U32(6);
    old.U8(2);
    // The target starts empty with 4-byte indices, which shows that the index size comes from the
    // record.
    GFXIndexBuffer* loaded = New(4, {}, GFXIndexBuffer::kUsageStatic);
    ASSERT_TRUE(LoadFrom(loaded, old.bytes + body));
    EXPECT_EQ(loaded->indexSize, 2);
    EXPECT_EQ(Values(loaded), Values(b));
    EXPECT_EQ(loaded->drawCount, 6u);
    EXPECT_EQ(loaded->limitCount, 6u);
    EXPECT_EQ(loaded->maxIndex, 65535u) << "a static buffer's range comes with the load";

    // The same from the independently written records.
    int status = -1;
    CommandOracle::ScratchFolder scratch;
    CommandOracle::Run("/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/Graphics/buffer_records.py' fixtures '" +
                           scratch.File("") + "'",
                       &status);
    // If the script cannot be run or fails, this part is passed over and the checks above still
    // count.
    if (status == 0)
    {
        for (const char* name : {"index_marked.rec", "index_plain.rec"})
        {
            GFXIndexBuffer* other = New(4, {});
            ASSERT_TRUE(LoadFrom(other, CommandOracle::ReadFile(scratch.File(name)))) << name;
            EXPECT_EQ(Values(other), Values(b)) << name;
        }
    }
}

TEST_F(GFXIndexBufferTest, DamagedRecordsAreRefusedAndLeaveTheBufferAsItWas)
{
    // The number of data bytes is chosen apart from the count and size, so a record can promise
    // more than it holds.
    auto record = [](bool marker, uint32_t count, uint8_t size, size_t bytes) {
        BinaryWriter w;
        if (marker)
        {
            w.U32(0xFFFFFFFFu);
            w.U8(1);
        }
        w.U32(count);
        w.U8(size);
        return w.bytes + std::string(bytes, '\x22');
    };
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"marker and version only", record(true, 0, 0, 0).substr(0, 5)},
        {"one byte short", record(true, 3, 2, 5)},
        {"count x size wraps 32 bits", record(true, 0x80000000u, 2, 8)},
        {"old record wrapping", record(false, 0x40000000u, 4, 8)},
        {"index size 3", record(false, 1, 3, 3)},
        {"index size 0", record(true, 5, 0, 0)},
    };
    // One buffer serves all the cases, so harm done by any refused record would show in the checks
    // that follow. Both wrapping cases multiply to exactly 2^32, which is 0 in 32 bits and would
    // look like a record needing no data.
    GFXIndexBuffer* b = New(2, {3, 4});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clearing the log makes each case produce its own warning instead of passing on an
        // earlier one.
        LogCapture::Clear();
        EXPECT_FALSE(LoadFrom(b, c.bytes));
        EXPECT_TRUE(LogCapture::Contains('W', "Refused a damaged index buffer record in '/dev/null'"));
        EXPECT_EQ(Values(b), (std::vector<uint32_t>{3, 4}));
        EXPECT_EQ(b->indexSize, 2);
    }
    // A count of 0 with a valid index size is not damage: it loads, and the old indices are
    // dropped.
    EXPECT_TRUE(LoadFrom(b, record(false, 0, 4, 0)));
    EXPECT_EQ(b->indexCount, 0u);
    EXPECT_EQ(b->memory, nullptr);
}

} // namespace
