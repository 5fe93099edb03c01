// The ratio of two pieces of work timed side by side: each round runs one
// then the other, and the best time of each counts, so that the load of a
// shared machine weighs on both alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

// Time of measured over time of reference; 0 when the reference took no time.
template <typename Measured, typename Reference>
double BestOfAlternateRoundsRatio(int rounds, Measured&& measured, Reference&& reference)
{
    double best[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (int round = 0; round < rounds; ++round)
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto start = std::chrono::steady_clock::now();
            if (side == 0)
                measured();
            else
                reference();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[side] = std::min(best[side], took.count());
        }
    }
    return best[1] > 0.0 ? best[0] / best[1] : 0.0;
}
