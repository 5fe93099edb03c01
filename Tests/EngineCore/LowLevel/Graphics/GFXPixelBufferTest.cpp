/*
 * Exercises the pixel buffer from creation through locking to release. Outcomes are seen in two
 * ways: through return values and getters, and through the log lines that LogCapture collects
 * while the fixture has it installed. The tests own the buffers they create and give each back
 * with Release. Shortage of memory is staged by telling Memory which allocation is to fail, and
 * the allocation counters then show whether a failed creation left anything behind.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GFXPixelBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ends a test early, so an allocation failure staged in one test
        // does not carry over into the next.
        Memory::FailAllocationsAfter(-1);
        LogCapture::Uninstall();
    }
    static bool Logged(char kind, int category, const char* text)
    {
        return LogCapture::LoggedIn(kind, category, text);
    }
};

TEST_F(GFXPixelBufferTest, FormatsGiveTheirPixelSizesAndOthersAreRefused)
{
    const struct
    {
        uint32_t format;
        uint32_t bytesPerPixel; // 0: refused
    } kCases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 3}, {4, 4}, {5, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : kCases)
    {
        // Emptied for each case, or the error logged for format 0 would satisfy the check for
        // format 5.
        LogCapture::Lines().clear();
        // A non-null start value makes the nullptr check below prove that a refused Create writes
        // the pointer.
        GFXPixelBuffer* buffer = reinterpret_cast<GFXPixelBuffer*>(1);
        bool created = GFXPixelBuffer::Create(10, c.format, buffer);
        EXPECT_EQ(created, c.bytesPerPixel != 0) << c.format;
        if (!created)
        {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_TRUE(Logged('E', 0, "Unknown pixel buffer pixel format")) << c.format;
            continue;
        }
        EXPECT_EQ(buffer->GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(buffer->GetPixelCount(), 10u);
        EXPECT_EQ(buffer->GetFormat(), c.format);
        buffer->Release();
    }
}

TEST_F(GFXPixelBufferTest, LockingPointsAtThePixelsAndUnlockingForgetsThem)
{
    GFXPixelBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(3, GFXPixelBuffer::kPixelFormatRGBA, buffer));
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockWrite));
    // Three RGBA pixels take 3 x 4 = 12 bytes, so index 11, read back under the second lock, is
    // the last byte of the buffer.
    for (int i = 0; i < 12; ++i)
        buffer->GetLockedData()[i] = static_cast<uint8_t>(i);
    buffer->Unlock();
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    EXPECT_EQ(buffer->GetLockMode(), 0u);
    ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockRead));
    EXPECT_EQ(buffer->GetLockMode(), 1u);
    EXPECT_EQ(buffer->GetLockedData()[11], 11);
    buffer->Unlock();
    EXPECT_FALSE(buffer->Lock(0));
    EXPECT_FALSE(buffer->Lock(4));
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    buffer->Release();
}

TEST_F(GFXPixelBufferTest, ASpanLockPointsAtItsFirstPixelAndAnEmptySpanLocksNothing)
{
    GFXPixelBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(4, GFXPixelBuffer::kPixelFormatRGB, buffer));
    ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockRead, 2, 1));
    // Kept past Unlock for comparing addresses only; it is not read through.
    uint8_t* third = buffer->GetLockedData();
    buffer->Unlock();
    ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockRead));
    // The span starts at pixel 2 and RGB takes 3 bytes a pixel, hence 2 x 3 = 6.
    EXPECT_EQ(third, buffer->GetLockedData() + 6);
    buffer->Unlock();
    // Start 4 is one past the last pixel and the length is 0; the refusal must leave neither a
    // pointer nor a lock mode set.
    EXPECT_FALSE(buffer->Lock(GFXPixelBuffer::kLockRead, 4, 0));
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    EXPECT_EQ(buffer->GetLockMode(), 0u);
    buffer->Release();
}

TEST_F(GFXPixelBufferTest, AnEmptyBufferIsMadeButCannotBeLocked)
{
    GFXPixelBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(0, GFXPixelBuffer::kPixelFormatRGBA, buffer));
    EXPECT_FALSE(buffer->Lock(GFXPixelBuffer::kLockRead));
    EXPECT_TRUE(Logged('W', 1, "Locking an empty pixel buffer"));
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    buffer->Release();
}

TEST_F(GFXPixelBufferTest, MissingMemoryFailsWithItsErrorAndLeavesNothingAllocated)
{
    uint32_t allocations = Memory::GetAllocationCount();
    uint32_t bytes = Memory::GetAllocatedBytes();
    GFXPixelBuffer* buffer = nullptr;
    // With 0 the very first allocation fails, which is the buffer object itself.
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(GFXPixelBuffer::Create(4, GFXPixelBuffer::kPixelFormatRGBA, buffer));
    EXPECT_TRUE(Logged('E', 0, "Not enough memory to allocate pixel buffer"));
    // With 1 the object is allocated and its pixel data fails, so Create has to free the object
    // again for the counters below to match.
    Memory::FailAllocationsAfter(1, 1);
    EXPECT_FALSE(GFXPixelBuffer::Create(4, GFXPixelBuffer::kPixelFormatRGBA, buffer));
    EXPECT_TRUE(Logged('E', 0, "Not enough memory to allocate pixel buffer data"));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), allocations);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

// 0xFFFFFFFF pixels of 4 bytes wrapped to a 4-byte block in 32 bits.
TEST_F(GFXPixelBufferTest, APixelCountWhoseBytesPass32BitsIsRefusedNotWrapped)
{
    GFXPixelBuffer* buffer = nullptr;
    // The true size is 0x3FFFFFFFC bytes, which needs 34 bits. It is reported with the same error
    // as a data block that cannot be allocated.
    EXPECT_FALSE(GFXPixelBuffer::Create(0xFFFFFFFFu, GFXPixelBuffer::kPixelFormatRGBA, buffer));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(Logged('E', 0, "Not enough memory to allocate pixel buffer data"));
}

} // namespace
