/*
 * Exercises GameOptionTable by itself, without a Game. Store writes one slot, Get reads it back,
 * and Apply carries out an option's effect, either on a target the caller passes in or on other
 * slots of the same table. Since Apply leaves the option's own slot alone, a caller that wants
 * both has to call Store as well, as the message manager test does.
 */
#include "EngineCore/HighLevel/Game/GameOptionTable.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "ResourceFixture.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class GameOptionTableTest : public ResourceFixture::Test
{
};

TEST_F(GameOptionTableTest, StoreKeepsTheSlotsAndRefusesIndexesPastThem)
{
    GameOptionTable options;
    EXPECT_TRUE(options.Store(kOptionSlot95, 7));
    EXPECT_EQ(options.Get(kOptionSlot95), 7u);
    EXPECT_FALSE(options.Store(kOptionCount, 9));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryGame, "Ignored option 96: option indexes end at 95"));
    // A read past the last slot answers 0 instead of failing, and slot 95 must still hold its 7
    // after the refused write just behind it.
    EXPECT_EQ(options.Get(kOptionCount), 0u);
    EXPECT_EQ(options.Get(0xFFFFFFFFu), 0u);
    EXPECT_EQ(options.Get(kOptionSlot95), 7u);
}

// Without targets the actions that need them are skipped; with them they
// reach the game's message manager.
TEST_F(GameOptionTableTest, ActionsReachOnlyTheTargetsGiven)
{
    GameOptionTable options;
    options.ApplyDefaults(GameOptionTable::Targets());
    EXPECT_EQ(options.Get(kOptionMaxEventBouncesPerFrame), 512u);
    EXPECT_EQ(options.Get(kOptionNativeStringPoolSize), 1048576u);

    MessageManager* messages = Memory::New<MessageManager>(kMemCategoryMessages);
    ASSERT_NE(messages, nullptr);
    GameOptionTable::Targets targets;
    targets.messageManager = messages;
    ASSERT_TRUE(options.Store(kOptionMaxEventBouncesPerFrame, 3));
    options.Apply(kOptionMaxEventBouncesPerFrame, 3, targets);
    EXPECT_EQ(messages->GetMaxEventBouncesPerFrame(), 3u);
    // Apply acts; storing is the caller's.
    options.Apply(kOptionMaxEventBouncesPerFrame, 5, targets);
    EXPECT_EQ(messages->GetMaxEventBouncesPerFrame(), 5u);
    EXPECT_EQ(options.Get(kOptionMaxEventBouncesPerFrame), 3u);
    Memory::Delete(messages);
}

TEST_F(GameOptionTableTest, AShadowQualityStoresTheSlotsItImplies)
{
    const struct
    {
        // Expected slots for each quality: 1 gives 3 buffers without blur, 3 gives 4 buffers with
        // blur, and 5 adds 8 samples to that.
        uint32_t quality, count, blur, samples;
    } kCases[] = {{1, 3, 0, 0}, {2, 3, 1, 0}, {3, 4, 1, 0}, {4, 4, 1, 4}, {5, 4, 1, 8}};
    for (const auto& c : kCases)
    {
        // A fresh table for each row keeps slots set by the previous quality from satisfying this
        // one.
        GameOptionTable options;
        options.Apply(kOptionDynamicShadowsQuality, c.quality, GameOptionTable::Targets());
        EXPECT_EQ(options.Get(kOptionDynamicShadowsBufferCount), c.count) << c.quality;
        EXPECT_EQ(options.Get(kOptionDynamicShadowsScreenSpaceBlur), c.blur) << c.quality;
        EXPECT_EQ(options.Get(kOptionDynamicShadowsPCFSampleCount), c.samples) << c.quality;
        EXPECT_EQ(options.Get(kOptionDynamicShadowsBufferSize), 1024u) << c.quality;
        // The quality slot itself is the caller's to store.
        EXPECT_EQ(options.Get(kOptionDynamicShadowsQuality), 0u) << c.quality;
    }
}

} // namespace
