/*
 * Checks that a scope guard runs its callable once when its block ends, by normal exit or by an
 * exception, and not at all once it is dismissed.
 */
#include "EngineCore/LowLevel/Core/ScopeGuard.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

TEST(ScopeGuardTest, RunsAtScopeEndUnlessDismissed)
{
    int runs = 0;
    {
        ScopeGuard guard([&] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
    {
        ScopeGuard guard([&] { ++runs; });
        guard.Dismiss();
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, RunsWhenAnExceptionLeavesTheScope)
{
    int runs = 0;
    EXPECT_THROW(
        {
            ScopeGuard guard([&] { ++runs; });
            throw 1;
        },
        int);
    EXPECT_EQ(runs, 1);
}
