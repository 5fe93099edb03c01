/*
 * Exercises the hand-over of simulation steps between a particle system instance and the updater's
 * thread. RunOneFrame queues a step, the thread computes it, and a later RunOneFrame makes the
 * result visible and queues the next one. The tests use WaitForCompletion to fix the moment a step
 * is done, and a hand-driven clock to control idle time. They check that changes made during a
 * step neither disturb it nor get lost.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Orrery::EngineCore;

namespace {

typedef GFXParticleSystemInstance Instance;

// Atomic because the test sets the time while the updater's thread may be reading it. It outlives
// each test, so SetUp puts it back to 0.
std::atomic<uint64_t> s_now{0};
uint64_t TestClock() { return s_now.load(); }

class GFXParticleSystemUpdaterTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        Math::SetRandomSeed(777);
        s_now = 0;
        m_updater = Memory::New<GFXParticleSystemUpdater>(kMemCategoryNone);
        m_updater->SetClock(TestClock);
        m_system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
        GFXParticleSystem::Parameters& p = m_system->GetParameters();
        // The burst asks for more particles than the system may hold, so a finished step gives
        // exactly maxParticles, 64. The tests use that number as proof that a step's result
        // arrived.
        p.initialCount = 255;
        p.generationRate = 255;
        p.maxParticles = 64;
        p.life = 255;
        m_instance = Memory::New<Instance>(kMemCategoryParticles, nullptr);
        m_instance->SetUpdater(m_updater);
        m_instance->MarkRendered();
        m_instance->SetParticleSystem(m_system);
        m_instance->RunOneFrame(0.0f, false, nullptr); // buffers and reset
    }
    void TearDown() override
    {
        // The instance goes first because it may still have a step in flight that uses both the
        // system and the updater.
        Memory::Delete(m_instance);
        m_system->Release();
        Memory::Delete(m_updater);
        ResourceFixture::Test::TearDown();
    }

    GFXParticleSystemUpdater* m_updater = nullptr;
    GFXParticleSystem* m_system = nullptr;
    Instance* m_instance = nullptr;
};

TEST_F(GFXParticleSystemUpdaterTest, AQueuedStepReachesTheFrontBufferInALaterFrame)
{
    EXPECT_FALSE(m_instance->RunOneFrame(0.1f, false, nullptr));
    EXPECT_TRUE(m_instance->HasFlag(Instance::kFlagStepInFlight));
    // The count comes from the front buffer, so it stays 0 until a later frame hands the result
    // over, however quickly the thread finishes.
    EXPECT_EQ(m_instance->GetParticleCount(), 0);
    m_updater->WaitForCompletion();
    EXPECT_EQ(m_updater->GetPendingCount(), 0u);
    EXPECT_TRUE(m_instance->IsStepFinished());
    EXPECT_TRUE(m_instance->RunOneFrame(0.1f, false, nullptr));
    EXPECT_EQ(m_instance->GetParticleCount(), 64);
    EXPECT_TRUE(m_instance->HasFlag(Instance::kFlagFrontRefreshed));
    // The hand-over queued the next step at once.
    EXPECT_TRUE(m_instance->HasFlag(Instance::kFlagStepInFlight));
    // Many frames in a row: every step handed over, none lost.
    for (int i = 0; i < 50; ++i)
    {
        m_instance->RunOneFrame(0.01f, false, nullptr);
        m_updater->WaitForCompletion();
    }
    EXPECT_EQ(m_instance->GetParticleCount(), 64);
}

// While a step is in flight, field changes are only noted as pending. Removing passing cancels its
// pending add, and adding attached again cancels its removal, so after the last call one removal
// is left and no adds. The live list still holds one field until the hand-over applies the
// removal.
TEST_F(GFXParticleSystemUpdaterTest, FieldChangesDuringAStepWaitForTheNextOneAndCancelOut)
{
    GFXParticleField* attached = GFXParticleField::Create(GFXParticleField::kKindVortex);
    GFXParticleField* passing = GFXParticleField::Create(GFXParticleField::kKindTurbulence);
    m_instance->AddField(attached);
    m_instance->RunOneFrame(0.1f, false, nullptr); // queued
    ASSERT_TRUE(m_instance->HasFlag(Instance::kFlagStepInFlight));
    m_instance->RemoveField(attached);
    m_instance->AddField(passing);
    m_instance->RemoveField(passing);
    m_instance->AddField(attached); // cancels the removal
    m_instance->RemoveField(attached);
    EXPECT_EQ(m_instance->GetFieldCount(), 1u);
    EXPECT_EQ(m_instance->GetPendingFieldAddCount(), 0u);
    EXPECT_EQ(m_instance->GetPendingFieldRemovalCount(), 1u);
    EXPECT_EQ(passing->GetReferenceCount(), 1u);
    m_updater->WaitForCompletion();
    m_instance->RunOneFrame(0.1f, false, nullptr); // hand-over, then the next step
    EXPECT_EQ(m_instance->GetFieldCount(), 0u);
    // Only the reference from Create is left, which the test gives back below.
    EXPECT_EQ(attached->GetReferenceCount(), 1u);
    attached->Release();
    passing->Release();
}

TEST_F(GFXParticleSystemUpdaterTest, AQueuedStepUsesTheSystemAsItWasWhenQueued)
{
    m_instance->RunOneFrame(0.1f, false, nullptr); // queued with a full burst
    GFXParticleSystem::Parameters& p = m_system->GetParameters();
    // With these values a new step would emit nothing. The 64 particles at the end therefore show
    // that the queued step worked from values taken when it was queued.
    p.initialCount = 0; // as a reload would, while the step may be running
    p.generationRate = 0;
    m_updater->WaitForCompletion();
    EXPECT_TRUE(m_instance->RunOneFrame(0.1f, false, nullptr));
    EXPECT_EQ(m_instance->GetParticleCount(), 64);
}

TEST_F(GFXParticleSystemUpdaterTest, TheThreadPausesAfterTenIdleSecondsAndResumesForWork)
{
    m_instance->RunOneFrame(0.1f, false, nullptr);
    m_updater->WaitForCompletion();
    s_now = 9000000;
    EXPECT_FALSE(m_updater->IsPaused());
    // Taken as microseconds this is just over twenty seconds, and still more than ten seconds
    // after the previous reading of 9000000. The thread notices the change in its own time, hence
    // the loop.
    s_now = 20000001;
    while (!m_updater->IsPaused())
        std::this_thread::yield();
    m_instance->RunOneFrame(0.1f, false, nullptr); // hand-over and a new step
    // Returns only once the queued step is done, so getting past it shows that the paused thread
    // woke up for the work.
    m_updater->WaitForCompletion();
    EXPECT_TRUE(m_instance->IsStepFinished());
    EXPECT_EQ(m_updater->GetName(), std::string("GFXParticleSystemUpdaterThread"));
    EXPECT_FLOAT_EQ(m_updater->GetPriority(), -0.1f);
    EXPECT_EQ(m_updater->GetAffinity(), 2);
}

TEST_F(GFXParticleSystemUpdaterTest, ResetAndDestructionWaitForTheStepInFlight)
{
    for (int i = 0; i < 20; ++i)
    {
        m_instance->RunOneFrame(0.05f, false, nullptr);
        // Called straight after queuing, so the step may be waiting, running or done; the repeated
        // rounds give each of these a chance to occur.
        m_instance->Reset(); // waits instead of racing the step
        EXPECT_FALSE(m_instance->HasFlag(Instance::kFlagStepInFlight));
        EXPECT_EQ(m_instance->GetParticleCount(), 0);
    }
    // A new system waits for the step that reads the old one.
    GFXParticleSystem* other = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    m_instance->RunOneFrame(0.05f, false, nullptr);
    m_instance->SetParticleSystem(other);
    // The flag may stay set after the thread is done, until the result is handed over, so a
    // finished step is accepted as well as a cleared flag.
    EXPECT_TRUE(!m_instance->HasFlag(Instance::kFlagStepInFlight) || m_instance->IsStepFinished());
    // The instance must stop using the other system before the test releases it.
    m_instance->SetParticleSystem(m_system);
    other->Release();

    Instance* extra = Memory::New<Instance>(kMemCategoryParticles, nullptr);
    extra->SetUpdater(m_updater);
    extra->SetParticleSystem(m_system);
    extra->RunOneFrame(0.0f, false, nullptr);
    extra->RunOneFrame(0.1f, false, nullptr);
    // There is no wait before this, so the destructor itself has to settle a step that still uses
    // the instance's buffers.
    Memory::Delete(extra);
    m_updater->WaitForCompletion();
}

} // namespace
