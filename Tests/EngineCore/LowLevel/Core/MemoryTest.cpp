#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/sysinfo.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
struct Totals
{
    uint32_t blocks = Memory::GetAllocationCount();
    uint64_t bytes = Memory::GetAllocatedBytes();
    uint32_t graphicBlocks = Memory::GetGraphicAllocationCount();
    uint32_t graphicBytes = Memory::GetGraphicMemoryBytes();
};
} // namespace

TEST(MemoryTest, AllocAndFreeMoveOnlyTheLiveTotals)
{
    Totals before;
    void* block = LUMO_ALLOC(100, kMemCategoryMisc);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), before.blocks + 1);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes + 100);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), before.graphicBytes);
    Memory::Free(block, 100);

    Totals after;
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

namespace {
// Whether blocks of this many bytes that are never touched can be had: the
// kernel grants such address space unless it counts every byte it hands out,
// or the machine is smaller than one block. (The sanitizers' allocators end
// the process rather than return null, so this is asked first.)
bool CanReserveUntouched(uint64_t block)
{
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int mode = 2;
    struct sysinfo info = {};
    if (!(policy >> mode) || mode == 2 || sysinfo(&info) != 0)
        return false;
    return (static_cast<uint64_t>(info.totalram) + info.totalswap) * info.mem_unit >= 2 * block;
}
} // namespace

// Live bytes sat in the upper half of one 64-bit word shared with the block
// count: past 4 GiB the total wrapped. The blocks here are never touched, so
// they take address space only.
TEST(MemoryTest, LiveBytesPassFourGibibytesWithoutWrapping)
{
    const uint32_t kBlock = 0x80000000u; // 2 GiB
    const uint32_t kExtra = 1u << 20;
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer writes shadow bytes for every block: seconds per gibibyte";
#endif
    if (!CanReserveUntouched(kBlock))
        GTEST_SKIP() << "this machine does not grant 2 GiB of untouched address space";
    Totals before;
    void* first = LUMO_ALLOC(kBlock, kMemCategoryMisc);
    void* second = first ? LUMO_ALLOC(kBlock, kMemCategoryMisc) : nullptr;
    void* extra = second ? LUMO_ALLOC(kExtra, kMemCategoryMisc) : nullptr;
    const uint64_t during = Memory::GetAllocatedBytes();
    const uint32_t blocks = Memory::GetAllocationCount();
    Memory::Free(extra, kExtra);
    Memory::Free(second, kBlock);
    Memory::Free(first, kBlock);
    if (!extra)
        GTEST_SKIP() << "the system refused 4 GiB of address space";
    EXPECT_EQ(during - before.bytes, 2ull * kBlock + kExtra);
    EXPECT_EQ(blocks, before.blocks + 3);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes);
    EXPECT_EQ(Memory::GetAllocationCount(), before.blocks);
}

// The heap policy advises pages as the heap grows: blocks made over several
// growth steps must keep their bytes, and the shared live totals stay exact.
TEST(MemoryTest, BlocksKeepTheirBytesWhileTheHeapGrowsUnderItsPolicy)
{
    Memory::InitPlatform();
    Totals before;
    const uint32_t kBlockSize = 1000;
    const uint32_t kBlockCount = 100000; // about three times the growth step
    std::vector<unsigned char*> blocks;
    blocks.reserve(kBlockCount);
    for (uint32_t i = 0; i < kBlockCount; ++i)
    {
        auto* block = static_cast<unsigned char*>(LUMO_ALLOC(kBlockSize, kMemCategoryMisc));
        ASSERT_NE(block, nullptr);
        std::memset(block, static_cast<int>(i % 251), kBlockSize);
        blocks.push_back(block);
    }
    EXPECT_EQ(Memory::GetAllocationCount(), before.blocks + kBlockCount);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes + kBlockCount * kBlockSize);
    uint32_t damaged = 0;
    for (uint32_t i = 0; i < kBlockCount; ++i)
    {
        const unsigned char expected = static_cast<unsigned char>(i % 251);
        if (blocks[i][0] != expected || blocks[i][kBlockSize / 2] != expected || blocks[i][kBlockSize - 1] != expected)
            ++damaged;
        Memory::Free(blocks[i], kBlockSize);
    }
    EXPECT_EQ(damaged, 0u);
    Totals after;
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(MemoryTest, FailedAllocationReturnsNullAndChangesNothing)
{
    Totals before;
    const uint32_t failed = Memory::GetFailedAllocationCount();
    Memory::FailAllocationsAfter(0);
    EXPECT_EQ(LUMO_ALLOC(64, kMemCategoryMisc), nullptr);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(LUMO_ALLOC(0, kMemCategoryMisc), nullptr);
    // Only the refused request counts as a failure; asking for nothing is not one.
    EXPECT_EQ(Memory::GetFailedAllocationCount(), failed + 1);

    Totals after;
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(MemoryTest, FailureInjectionCountsDownSuccessfulAllocations)
{
    Memory::FailAllocationsAfter(2);
    void* a = LUMO_ALLOC(8, kMemCategoryMisc);
    void* b = LUMO_ALLOC(8, kMemCategoryMisc);
    void* c = LUMO_ALLOC(8, kMemCategoryMisc);
    Memory::FailAllocationsAfter(-1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    Memory::Free(a, 8);
    Memory::Free(b, 8);

    Memory::FailAllocationsAfter(0, 1); // one failure, then back to normal
    EXPECT_EQ(LUMO_ALLOC(8, kMemCategoryMisc), nullptr);
    void* d = LUMO_ALLOC(8, kMemCategoryMisc);
    EXPECT_NE(d, nullptr);
    Memory::Free(d, 8);
}

TEST(MemoryTest, GraphicAccountingMovesOnlyTheGraphicTotals)
{
    Totals before;
    int texture = 0;
    Memory::AddGraphicAllocation(&texture, 4096);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), before.graphicBytes + 4096);
    EXPECT_EQ(Memory::GetGraphicAllocationCount(), before.graphicBlocks + 1);
    EXPECT_EQ(Memory::GetAllocationCount(), before.blocks);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes);
    Memory::RemoveGraphicAllocation(&texture, 4096);

    Totals after;
    EXPECT_EQ(after.graphicBytes, before.graphicBytes);
    EXPECT_EQ(after.graphicBlocks, before.graphicBlocks);
}

TEST(MemoryTest, VariableBlocksKeepTheirCountAndAlignment)
{
    Totals before;
    void* payload = Memory::AllocVariable(7, 7 * 12, kMemCategoryBuffers, __FILE__, __LINE__);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(Memory::GetVariableCount(payload), 7u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 16, 0u);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes + 7 * 12 + kMemoryBlockHeaderSize);
    Memory::FreeVariable(payload, 7 * 12);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes);
    EXPECT_EQ(Memory::AllocVariable(1, UINT32_MAX - 8, kMemCategoryBuffers, __FILE__, __LINE__), nullptr);
}

namespace {
// Counts its constructions and destructions; throws from its constructor on request.
struct ConstructedItem
{
    static int s_live;
    explicit ConstructedItem(int value_, bool fail = false) : value(value_)
    {
        if (fail)
            throw 7;
        ++s_live;
    }
    ~ConstructedItem() { --s_live; }
    int value;
    char padding[60];
};
int ConstructedItem::s_live = 0;
} // namespace

TEST(MemoryTest, NewAndDeleteCountOneBlockOfTheClassSize)
{
    Totals before;
    ConstructedItem* tracked = Memory::New<ConstructedItem>(kMemCategoryMisc, 42);
    ASSERT_NE(tracked, nullptr);
    EXPECT_EQ(tracked->value, 42);
    EXPECT_EQ(ConstructedItem::s_live, 1);
    EXPECT_EQ(Memory::GetAllocationCount(), before.blocks + 1);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before.bytes + sizeof(ConstructedItem));

    Memory::Delete(tracked);
    EXPECT_EQ(ConstructedItem::s_live, 0);
    Totals after;
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
    Memory::Delete(static_cast<ConstructedItem*>(nullptr));
}

TEST(MemoryTest, NewConstructsNothingWhenTheBlockCannotBeHad)
{
    Totals before;
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_EQ(Memory::New<ConstructedItem>(kMemCategoryMisc, 1), nullptr);
    EXPECT_EQ(ConstructedItem::s_live, 0);
    Totals after;
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
    // The injected failure was used up.
    ConstructedItem* tracked = Memory::New<ConstructedItem>(kMemCategoryMisc, 2);
    EXPECT_NE(tracked, nullptr);
    Memory::Delete(tracked);
}

TEST(MemoryTest, NewGivesTheBlockBackWhenTheConstructorThrows)
{
    Totals before;
    EXPECT_THROW(Memory::New<ConstructedItem>(kMemCategoryMisc, 1, true), int);
    Totals after;
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}
