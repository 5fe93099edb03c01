/*
 * Follows one counted object from creation to its last release. The class under test supplies its
 * own Release, which destroys the object once DropReference reports that no reference is left, and
 * the memory counters confirm that its block went back.
 */
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {
class Shared : public RefCounter
{
public:
    explicit Shared(bool* destroyed) : m_destroyed(destroyed) {}
    ~Shared() override { *m_destroyed = true; }
    void Release() override
    {
        // Delete matches the New in Create. Nothing may touch the object after this line.
        if (DropReference())
            Memory::Delete(this);
    }

    static Shared* Create(bool* destroyed)
    {
        return Memory::New<Shared>(kMemCategoryMisc, destroyed);
    }

private:
    // Points at a flag outside the object, so it can still be read once the object is gone.
    bool* m_destroyed;
};
} // namespace

TEST(RefCounterTest, LastReleaseDestroysAndFreesTheObject)
{
    uint32_t blocks = Memory::GetAllocationCount();
    uint32_t bytes = Memory::GetAllocatedBytes();
    bool destroyed = false;
    Shared* shared = Shared::Create(&destroyed);
    ASSERT_NE(shared, nullptr);
    // Creation already counts as one reference, so two AddRef calls need three releases.
    EXPECT_EQ(shared->GetReferenceCount(), 1u);
    shared->AddRef();
    shared->AddRef();
    EXPECT_EQ(shared->GetReferenceCount(), 3u);
    shared->Release();
    shared->Release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(shared->GetReferenceCount(), 1u);
    shared->Release();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}
