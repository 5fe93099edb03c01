/*
 * Checks that a debug check stops the process with the text of its condition when a container is
 * misused, and that the macro leaves its condition unevaluated when checks are off. The death
 * tests share a fixture that skips them in builds without checks.
 */
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Assert.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/Queue.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

// Debug builds (and the sanitizer builds, which define LUMO_DEBUG_CHECKS)
// stop at an index past the count; release builds have no check to test.
class AssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!LUMO_DEBUG_CHECKS_ENABLED)
            GTEST_SKIP() << "debug checks are compiled out of this build";
        // In this style the child process runs the test again from its start instead of going on
        // from a plain fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(AssertTest, IndexPastTheCountStopsTheProcessNamingTheCheck)
{
    Array<int, kMemCategoryMisc> array;
    array.Add(1);
    array.Add(2);
    // Capacity 4: the slot exists, the element does not.
    EXPECT_DEATH(static_cast<void>(array[2]), "Assertion failed: index < m_count");

    Queue<int, kMemCategoryMisc> queue(4);
    queue.Push(1);
    EXPECT_DEATH(static_cast<void>(queue.GetAt(1)), "Assertion failed: index < m_count");

    IntegerHashTable<int, kMemCategoryMisc> table;
    table.Add(7, 70);
    EXPECT_DEATH(static_cast<void>(table.GetValueAt(1)), "Assertion failed: index < m_count");
    EXPECT_EQ(table.GetValueAt(0), 70);
}

TEST_F(AssertTest, AnItemGivenBackTwiceStopsThePoolBeforeItsListsBreak)
{
    Pool<int, kMemCategoryMisc> pool(3);
    int* first = pool.Take();
    pool.Take();
    ASSERT_TRUE(pool.Give(first));
    // The second Give happens in the child process, so the pool checked on the next line has had
    // only the first. The parentheses are escaped because the text is a regular expression.
    EXPECT_DEATH(pool.Give(first), "Assertion failed: IsUsed\\(node\\)");
    EXPECT_TRUE(pool.CheckInvariants());
}

TEST(AssertMacroTest, TheConditionIsEvaluatedOnlyWhenChecksAreOn)
{
    int evaluations = 0;
    LUMO_ASSERT(++evaluations > 0);
    EXPECT_EQ(evaluations, LUMO_DEBUG_CHECKS_ENABLED ? 1 : 0);
}
