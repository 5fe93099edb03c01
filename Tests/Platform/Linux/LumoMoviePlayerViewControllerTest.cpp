/*
 * Checks a table of launch key values against the interface orientations the movie player allows
 * for each.
 */
#include "Platform/Linux/LumoMoviePlayerViewController.h"

#include <gtest/gtest.h>

using Orrery::Platform::LumoMoviePlayerViewController;

namespace {

TEST(LumoMoviePlayerViewControllerTest, LaunchKeyValueChoosesTheOrientations)
{
    // Interface orientations 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
    struct Case
    {
        int value;
        // Indexed by orientation minus one: value 2 has true only at index 3, so it allows
        // orientation 4 alone.
        bool allowed[4];
    };
    // Values 1 to 6 each restrict the choice; 0, 7 and -1 fall outside them and allow all four.
    const Case cases[] = {
        {0, {true, true, true, true}},    {1, {false, false, true, true}}, {2, {false, false, false, true}},
        {3, {false, false, true, false}}, {4, {true, true, false, false}}, {5, {true, false, false, false}},
        {6, {false, true, false, false}}, {7, {true, true, true, true}},   {-1, {true, true, true, true}},
    };
    for (const Case& c : cases)
    {
        for (int orientation = 1; orientation <= 4; ++orientation)
            EXPECT_EQ(LumoMoviePlayerViewController::AllowsOrientation(c.value, orientation),
                      c.allowed[orientation - 1])
                << "value " << c.value << ", orientation " << orientation;
    }
}

} // namespace
