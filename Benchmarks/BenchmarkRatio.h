// Ratios of pieces of work timed side by side: each round runs every side
// once, one after another, so that the load of a shared machine weighs on all
// alike. Per side the best round counts (load only ever adds time); the
// median is kept for the reports that want it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <vector>

// The seconds of each round of each side.
class AlternateRounds
{
public:
    explicit AlternateRounds(size_t sides) : m_times(sides) {}

    // Runs work once as a round of side, and returns its seconds.
    template <typename Work>
    double Time(size_t side, Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        Record(side, took.count());
        return took.count();
    }
    // A round timed by the caller.
    void Record(size_t side, double seconds) { m_times[side].push_back(seconds); }

    // Infinity before the side's first round.
    double Best(size_t side) const
    {
        const std::vector<double>& t = m_times[side];
        return t.empty() ? std::numeric_limits<double>::infinity() : *std::min_element(t.begin(), t.end());
    }
    double Median(size_t side) const
    {
        std::vector<double> t = m_times[side];
        if (t.empty())
            return std::numeric_limits<double>::infinity();
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        return t[t.size() / 2];
    }
    double Total(size_t side) const
    {
        double total = 0.0;
        for (double seconds : m_times[side])
            total += seconds;
        return total;
    }
    size_t Rounds(size_t side) const { return m_times[side].size(); }
    // Best of measured over best of reference; 0 when the reference took no
    // time or never ran.
    double Ratio(size_t measured, size_t reference) const
    {
        const double r = Best(reference);
        return r > 0.0 && r < std::numeric_limits<double>::infinity() ? Best(measured) / r : 0.0;
    }

private:
    std::vector<std::vector<double>> m_times;
};

// Time of measured over time of reference; 0 when the reference took no time.
template <typename Measured, typename Reference>
double BestOfAlternateRoundsRatio(int rounds, Measured&& measured, Reference&& reference)
{
    AlternateRounds timing(2);
    for (int round = 0; round < rounds; ++round)
    {
        timing.Time(0, measured);
        timing.Time(1, reference);
    }
    return timing.Ratio(0, 1);
}
