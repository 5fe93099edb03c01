/*
 * Checks that memory taken by the JPG code is counted in the engine's allocation totals and obeys
 * its forced failures. One test calls the wrapper directly; the other goes through ImageUtils,
 * encoding an image and reading its header back. Both compare the shared Memory counters with a
 * baseline taken at the start.
 */
#include "EngineCore/External/JPG/JPGMemoryWrapper.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

TEST(JPGMemoryWrapperTest, BlocksCountInTheTotalsAndZeroBytesCountNothing)
{
    // Baselines are needed because other blocks may already be live; only the differences are
    // checked.
    const uint32_t blocks = Memory::GetAllocationCount(), bytes = Memory::GetAllocatedBytes();
    EXPECT_EQ(JPGMemoryWrapper::Alloc(0), nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);

    void* block = JPGMemoryWrapper::Alloc(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks + 1);
    // At least, not exactly, 1000 bytes more, so the allocator may count extra for the block.
    EXPECT_GE(Memory::GetAllocatedBytes(), bytes + 1000);
    JPGMemoryWrapper::Free(block);
    JPGMemoryWrapper::Free(nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

// The codec allocated from the system allocator, outside the engine's totals
// and out of reach of its allocation failures.
TEST(JPGMemoryWrapperTest, JPEGReaderAndWriterMemoryBypassedTheEngine)
{
    const uint32_t width = 64, height = 48;
    std::vector<uint8_t> pixels(width * height * 3);
    // The cast wraps modulo 256, so byte 37 holds 259 - 256 = 3.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    const uint32_t blocks = Memory::GetAllocationCount();
    {
        // The inner scope destroys both buffers before the final count, which would otherwise
        // include their storage.
        Buffer image;
        ASSERT_TRUE(ImageUtils::EncodeJPG(width, height, 3, pixels.data(), image, 90));
        uint32_t readWidth = 0, readHeight = 0;
        ASSERT_TRUE(ImageUtils::ReadJPGHeader(image.GetData(), image.GetSize(), readWidth, readHeight));
        EXPECT_EQ(readWidth, width);
        EXPECT_EQ(readHeight, height);

        // With no engine memory the codec cannot work: both fail cleanly.
        Memory::FailAllocationsAfter(0);
        // The same bytes were read successfully above, so a failure here comes from the refused
        // allocation.
        bool read = ImageUtils::ReadJPGHeader(image.GetData(), image.GetSize(), readWidth, readHeight);
        Buffer again;
        bool encoded = ImageUtils::EncodeJPG(width, height, 3, pixels.data(), again, 90);
        Memory::FailAllocationsAfter(-1);
        EXPECT_FALSE(read);
        EXPECT_FALSE(encoded);
    }
    // Everything the codec took came back.
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}

} // namespace
