/*
 * Drives a trail instance frame by frame while its owner moves along x, and checks the ring of
 * point pairs it records. A frame ages the pairs, drops expired ones from the tail and records a
 * new pair once enough time has built up. The trail supplies the settings (interval, life, ring
 * size and automatic start), and tests change them between frames to see the instance follow. With
 * an interval of 0, each frame of positive length records one pair, so positions and counts can be
 * worked out by hand.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GFXPolygonTrailInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_trail = Memory::New<GFXPolygonTrail>(kMemCategoryTrails);
        m_trail->SetFlags(GFXPolygonTrail::kFlagAutomaticStart);
        m_trail->SetPointLife(100.0f);
        m_instance.SetTrail(m_trail);
        // The instance keeps its own reference, so the trail lives on and m_trail stays usable
        // only until SetTrail replaces it.
        m_trail->Release();
    }
    void TearDown() override { m_instance.SetTrail(nullptr); }

    // Runs frames of dt, moving the owner by step along x before each.
    void Run(uint32_t frames, float dt, float step = 0.0f)
    {
        for (uint32_t i = 0; i < frames; ++i)
        {
            m_x += step;
            // The owner moves before the frame runs, so with steps of 1 the first pair is recorded
            // at x = 1, not 0.
            m_transform.SetTranslation(Vector3(m_x, 0, 0), kSpaceGlobal);
            m_instance.RunOneFrame(dt);
        }
    }
    // Counts from the oldest pair, wrapping round the ring: with start 1 and capacity 32, Pair(31)
    // is slot 0. The capacity must not be 0, and k is not checked against the point count.
    const GFXPolygonTrailInstance::TrailPoint& Pair(uint32_t k) const
    {
        return m_instance.GetPoints()[(m_instance.GetStart() + k) % m_instance.GetCapacity()];
    }

    GFXPolygonTrail* m_trail = nullptr;
    Transform m_transform;
    // Takes the address of m_transform, which is declared above it and therefore is built first
    // and destroyed last.
    GFXPolygonTrailInstance m_instance{&m_transform};
    float m_x = 0.0f;
};

TEST_F(GFXPolygonTrailInstanceTest, RecordsWhenTheAccumulatorExceedsTheInterval)
{
    // 0.05, 0.10 (reaching is not enough), 0.15: every third frame.
    std::vector<uint16_t> counts;
    for (int i = 0; i < 7; ++i)
    {
        Run(1, 0.05f);
        counts.push_back(m_instance.GetPointCount());
    }
    EXPECT_EQ(counts, (std::vector<uint16_t>{0, 0, 1, 1, 1, 2, 2}));
    EXPECT_EQ(m_instance.GetCapacity(), 32u);
}

TEST_F(GFXPolygonTrailInstanceTest, PairsAreGlobalAndTheHeadFollowsTheObject)
{
    m_instance.SetEdgePoints(Vector3(0, 1, 0), Vector3(0, -1, 0));
    m_trail->SetEmissionInterval(0.0f);
    Run(1, 0.1f, 1.0f);
    Run(1, 0.1f, 1.0f);
    ASSERT_EQ(m_instance.GetPointCount(), 2u);
    EXPECT_EQ(Pair(0).pointA, Vector3(1, 1, 0));
    EXPECT_EQ(Pair(1).pointB, Vector3(2, -1, 0));
    // Between recordings the newest pair moves with the object; the older stays.
    m_trail->SetEmissionInterval(10.0f);
    // The long interval prevents a recording, so the move to x = 3 can only show in the newest
    // pair.
    Run(1, 0.1f, 1.0f);
    EXPECT_EQ(m_instance.GetPointCount(), 2u);
    EXPECT_EQ(Pair(0).pointA, Vector3(1, 1, 0));
    EXPECT_EQ(Pair(1).pointA, Vector3(3, 1, 0));
    // The box covers the ribbon (factor dt eases towards it, so run it in).
    for (int i = 0; i < 200; ++i)
        m_instance.UpdateBoundingBox(0.1f);
    EXPECT_NEAR(m_instance.GetBoundingBox().min.x, 1.0f, 1e-3f);
    EXPECT_NEAR(m_instance.GetBoundingBox().max.x, 3.0f, 1e-3f);
    EXPECT_NEAR(m_instance.GetBoundingBox().min.y, -1.0f, 1e-3f);
}

TEST_F(GFXPolygonTrailInstanceTest, AFullRingOverwritesItsOldestPair)
{
    m_trail->SetEmissionInterval(0.0f);
    Run(32, 0.01f, 1.0f);
    ASSERT_EQ(m_instance.GetPointCount(), 32u);
    EXPECT_EQ(Pair(0).pointA.x, 1.0f);
    // The 33rd pair goes into slot 0 over the one laid at x = 1. The start moves on to slot 1, so
    // the oldest is now x = 2 and the newest x = 33.
    Run(1, 0.01f, 1.0f);
    EXPECT_EQ(m_instance.GetPointCount(), 32u);
    EXPECT_EQ(m_instance.GetStart(), 1u);
    EXPECT_EQ(Pair(0).pointA.x, 2.0f);
    EXPECT_EQ(Pair(31).pointA.x, 33.0f);
}

TEST_F(GFXPolygonTrailInstanceTest, PairsOlderThanTheirLifeLeaveFromTheTail)
{
    m_trail->SetPointLife(0.25f);
    m_trail->SetEmissionInterval(0.0f);
    Run(3, 0.1f, 1.0f); // ages 0.3, 0.2, 0.1 after the third frame: the first left
    EXPECT_EQ(m_instance.GetPointCount(), 2u);
    EXPECT_EQ(Pair(0).pointA.x, 2.0f);
    // Stops recording, so the remaining pairs only age: 0.2 and 0.1 become 0.3 and 0.2, and the
    // first passes the life of 0.25.
    m_instance.Pause();
    Run(1, 0.1f);
    EXPECT_EQ(m_instance.GetPointCount(), 1u);
    // A frame of no length ages nothing, so the last pair survives and the instance reports itself
    // alive. The next frame takes it to 0.3, and the empty ring answers false.
    EXPECT_TRUE(m_instance.RunOneFrame(0.0f));
    EXPECT_FALSE(m_instance.RunOneFrame(0.1f));
    EXPECT_EQ(m_instance.GetPointCount(), 0u);
}

TEST_F(GFXPolygonTrailInstanceTest, PauseBreaksTheRibbonAndStartRecordsANewPiece)
{
    m_trail->SetEmissionInterval(0.0f);
    Run(2, 0.1f, 1.0f);
    m_instance.Pause();
    EXPECT_EQ(Pair(1).breakFlag, 1u);
    EXPECT_EQ(Pair(0).breakFlag, 0u);
    // The owner moves on to x = 4 during the pause without anything being recorded.
    Run(2, 0.1f, 1.0f);
    EXPECT_EQ(m_instance.GetPointCount(), 2u);
    // The broken pair stays where it was laid.
    EXPECT_EQ(Pair(1).pointA.x, 2.0f);
    m_instance.Start();
    Run(1, 0.1f, 1.0f);
    ASSERT_EQ(m_instance.GetPointCount(), 3u);
    // The flag outlives the restart, which keeps the ribbon from being joined across the gap
    // between x = 2 and x = 5.
    EXPECT_EQ(Pair(1).breakFlag, 1u);
    EXPECT_EQ(Pair(2).breakFlag, 0u);
    EXPECT_EQ(Pair(2).pointA.x, 5.0f);
}

TEST_F(GFXPolygonTrailInstanceTest, WithoutAutomaticStartNothingIsRecordedUntilStart)
{
    GFXPolygonTrail* manual = Memory::New<GFXPolygonTrail>(kMemCategoryTrails);
    manual->SetEmissionInterval(0.0f);
    // Drops the instance's reference to the fixture's trail, the only one the fixture left in
    // place, so m_trail must not be used after this.
    m_instance.SetTrail(manual);
    manual->Release();
    EXPECT_TRUE(m_instance.GetFlags() & GFXPolygonTrailInstance::kFlagPaused);
    Run(3, 0.1f, 1.0f);
    EXPECT_EQ(m_instance.GetPointCount(), 0u);
    // The request for a reset is gone once frames have run, even though the instance is paused.
    EXPECT_FALSE(m_instance.GetFlags() & GFXPolygonTrailInstance::kFlagResetRequested);
    m_instance.Start();
    Run(2, 0.1f, 1.0f);
    EXPECT_EQ(m_instance.GetPointCount(), 2u);

    // Stop empties the ring at once and resets on the next frame.
    m_instance.Stop();
    EXPECT_EQ(m_instance.GetPointCount(), 0u);
    Run(2, 0.1f, 1.0f);
    EXPECT_EQ(m_instance.GetPointCount(), 0u);
    // With the interval at 0, an instance still running would have recorded again; the count and
    // accumulator show that Stop also keeps it from restarting by itself.
    EXPECT_EQ(m_instance.GetEmissionAccumulator(), 0.0f);
}

TEST_F(GFXPolygonTrailInstanceTest, RingFollowsMaxPointsAndATrailOfNoPointsRecordsNothing)
{
    m_trail->SetEmissionInterval(0.0f);
    Run(3, 0.1f, 1.0f);
    m_trail->SetMaxPoints(4);
    // The new size takes effect on the next frame: the ring is replaced, its three pairs are lost,
    // and that frame records the single pair counted below.
    Run(1, 0.1f, 1.0f);
    EXPECT_EQ(m_instance.GetCapacity(), 4u);
    EXPECT_EQ(m_instance.GetPointCount(), 1u);

    const Box before = m_instance.GetBoundingBox();
    m_trail->SetMaxPoints(0);
    EXPECT_FALSE(m_instance.RunOneFrame(0.1f));
    // Pause normally marks the newest pair, and here there is none; both calls have to cope with a
    // ring of capacity 0.
    m_instance.Pause();
    m_instance.Start();
    EXPECT_FALSE(m_instance.RunOneFrame(0.1f));
    EXPECT_EQ(m_instance.GetCapacity(), 0u);
    EXPECT_EQ(m_instance.GetPointCount(), 0u);
    // With no points to enclose, the box keeps its last extent.
    EXPECT_EQ(m_instance.GetBoundingBox().max, before.max);

    // Without a trail the ring goes.
    m_trail->SetMaxPoints(8);
    Run(1, 0.1f);
    EXPECT_EQ(m_instance.GetCapacity(), 8u);
    m_instance.SetTrail(nullptr);
    EXPECT_FALSE(m_instance.RunOneFrame(0.1f));
    EXPECT_EQ(m_instance.GetCapacity(), 0u);
}

TEST_F(GFXPolygonTrailInstanceTest, BoxOfASinglePairSamplesNoDeadSlot)
{
    // Dead slots of the ring hold the origin; a lone pair far from it must
    // not pull the box there.
    m_instance.SetEdgePoints(Vector3(0, 1, 0), Vector3(0, -1, 0));
    m_transform.SetTranslation(Vector3(50, 0, 0), kSpaceGlobal);
    m_trail->SetEmissionInterval(0.0f);
    m_instance.RunOneFrame(0.1f);
    ASSERT_EQ(m_instance.GetPointCount(), 1u);
    // A factor of 1 takes the box to its target in one call, so exact comparison works here, where
    // the factor of 0.1 used earlier needs many calls and a tolerance.
    m_instance.UpdateBoundingBox(1.0f);
    EXPECT_EQ(m_instance.GetBoundingBox().min, Vector3(50, -1, 0));
    EXPECT_EQ(m_instance.GetBoundingBox().max, Vector3(50, 1, 0));
}

} // namespace
