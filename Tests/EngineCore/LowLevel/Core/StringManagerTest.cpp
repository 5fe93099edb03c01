/*
 * Checks how string memory is divided between pools of fixed-size blocks and the heap. On the
 * owner thread, requests of 1 to 256 bytes come from pools; larger ones, those from other threads
 * and those for which no pool can be made come from the heap. The tests share one manager whose
 * pools outlive them, so they compare counts with values read beforehand instead of fixed numbers.
 */
#include "EngineCore/LowLevel/Core/StringManager.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
StringManager& Manager() { return StringManager::GetInstance(); }
} // namespace

// The pool tests below depend on this, since another thread would get heap blocks for the same
// sizes.
TEST(StringManagerTest, TestsRunOnTheOwnerThread)
{
    EXPECT_TRUE(Manager().IsOwnerThread());
}

TEST(StringManagerTest, RequestsLandInTheirSizeClass)
{
    struct Case
    {
        uint32_t size;
        int sizeClass; // -1: heap
    };
    // Sizes sit on both sides of the class limits: 16 still fits class 0, 17 moves to class 1, and
    // 257 is past the last class.
    const Case cases[] = {{1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {64, 2}, {100, 3}, {256, 4}, {257, -1}, {5000, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(StringManager::GetSizeClass(c.size), c.sizeClass);
        uint32_t used = c.sizeClass >= 0 ? Manager().GetUsedBlockCount(c.sizeClass) : 0;
        uint32_t heapBytes = Memory::GetAllocatedBytes();
        void* block = Manager().Alloc(c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(Manager().IsPooled(block), c.sizeClass >= 0);
        if (c.sizeClass >= 0)
            EXPECT_EQ(Manager().GetUsedBlockCount(c.sizeClass), used + 1);
        else
            EXPECT_EQ(Memory::GetAllocatedBytes(), heapBytes + c.size + kMemoryBlockHeaderSize);
        Manager().Free(c.size, block);
        EXPECT_EQ(block, nullptr);
        if (c.sizeClass >= 0)
            EXPECT_EQ(Manager().GetUsedBlockCount(c.sizeClass), used);
        else
            EXPECT_EQ(Memory::GetAllocatedBytes(), heapBytes);
    }
}

TEST(StringManagerTest, ReleasedBlockIsTheNextOneHandedOut)
{
    void* first = Manager().Alloc(40);
    // Free sets the pointer it is given to null, so the address is copied first for the
    // comparison.
    void* kept = first;
    Manager().Free(40, first);
    // 40 and 64 bytes share class 2, which is why the block just released can serve a request of
    // another size.
    void* again = Manager().Alloc(64);
    EXPECT_EQ(again, kept);
    Manager().Free(64, again);
}

TEST(StringManagerTest, A16ByteClassBeyondOnePoolAddsASecondPool)
{
    uint32_t poolsBefore = Manager().GetPoolCount(0);
    std::vector<void*> blocks;
    // Fill every pool that exists, then one more block.
    uint32_t wanted = poolsBefore * 8192 - Manager().GetUsedBlockCount(0) + 1;
    // A pool of this class holds 8192 blocks. With one pool and 10 blocks in use, wanted is 8183:
    // 8182 fill the pool and the last forces a second one.
    for (uint32_t i = 0; i < wanted; ++i)
        blocks.push_back(Manager().Alloc(8));
    EXPECT_EQ(Manager().GetPoolCount(0), poolsBefore + 1);
    for (void* block : blocks)
        EXPECT_TRUE(Manager().IsPooled(block));
    for (void*& block : blocks)
        Manager().Free(8, block);
    EXPECT_EQ(Manager().GetPoolCount(0), poolsBefore + 1); // pools are never released
}

TEST(StringManagerTest, WhenNoPoolCanBeMadeTheRequestFallsBackToTheHeap)
{
    // This first block makes sure the class has a pool before the free blocks are counted. If it
    // is the only one in use, 1023 of 1024 remain to be taken.
    std::vector<void*> blocks(1, Manager().Alloc(200));
    ASSERT_LT(Manager().GetPoolCount(4), 4u); // room in the pool array: the next pool costs one allocation
    uint32_t free256 = Manager().GetPoolCount(4) * 1024 - Manager().GetUsedBlockCount(4);
    for (uint32_t i = 0; i < free256; ++i)
        blocks.push_back(Manager().Alloc(200));
    Memory::FailAllocationsAfter(0, 1); // the new pool's node block fails, the heap block succeeds
    void* block = Manager().Alloc(200);
    // Turned off before the assertion, which would leave the test early and let the failure
    // setting reach later tests.
    Memory::FailAllocationsAfter(-1);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(Manager().IsPooled(block));
    Manager().Free(200, block);
    for (void*& b : blocks)
        Manager().Free(200, b);
}

TEST(StringManagerTest, OtherThreadsGetHeapBlocksFreeableAnywhere)
{
    uint32_t bytesBefore = Memory::GetAllocatedBytes();
    void* block = nullptr;
    // Starts as a non-null address, so that a null afterwards can only come from Alloc(0).
    void* zero = &block;
    bool pooled = true;
    std::thread worker([&] {
        block = Manager().Alloc(10);
        pooled = Manager().IsOwnerThread();
        zero = Manager().Alloc(0);
    });
    worker.join();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(pooled);
    EXPECT_EQ(zero, nullptr);
    EXPECT_FALSE(Manager().IsPooled(block));
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore + 10 + kMemoryBlockHeaderSize);
    Manager().Free(10, block); // released on the owner thread
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore);
}

TEST(StringManagerTest, ZeroSizeAndNullAreIgnored)
{
    EXPECT_EQ(Manager().Alloc(0), nullptr);
    void* none = nullptr;
    Manager().Free(16, none);
    void* block = Manager().Alloc(16);
    void* kept = block;
    // A size of zero leaves both the block and the pointer alone, so the block still has to be
    // freed with its real size.
    Manager().Free(0, block);
    EXPECT_EQ(block, kept);
    Manager().Free(16, block);
}

TEST(StringManagerTest, ScriptReallocateKeepsThePrefixAndFreesTheOldBlock)
{
    void* warm = Manager().Alloc(8); // the first 16-byte pool stays for good
    Manager().Free(8, warm);
    uint32_t bytesBefore = Memory::GetAllocatedBytes();
    char* block = static_cast<char*>(ScriptMemory::Reallocate(nullptr, 0, 8));
    ASSERT_NE(block, nullptr);
    memcpy(block, "abcdefg", 8);
    // Growing from 8 to 400 bytes moves the text from a pool to the heap; shrinking to 4 copies
    // only the first four bytes, with no terminator, hence memcmp.
    char* bigger = static_cast<char*>(ScriptMemory::Reallocate(block, 8, 400));
    ASSERT_NE(bigger, nullptr);
    EXPECT_STREQ(bigger, "abcdefg");
    char* smaller = static_cast<char*>(ScriptMemory::Reallocate(bigger, 400, 4));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(memcmp(smaller, "abcd", 4), 0);

    Memory::FailAllocationsAfter(0);
    // 1000 bytes are too many for a pool, so the request meets the failing heap. The old block
    // stays valid and still belongs to the caller, who releases it below.
    void* failed = ScriptMemory::Reallocate(smaller, 4, 1000);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(memcmp(smaller, "abcd", 4), 0);
    ScriptMemory::Release(smaller, 4);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore);
}
