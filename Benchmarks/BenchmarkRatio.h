// Ratios of pieces of work timed side by side: each round runs every side
// once, one after another, so that the load of a shared machine weighs on all
// alike. A ratio is the median over all rounds of one side's time over the
// other's in the same round: the two sides of a round share its load, so
// their quotient cancels most of it, and the median leaves out the rounds in
// which a burst hit one side alone. Not best round over best round: over many
// short rounds each best is the one luckiest round of its side, an extreme
// that can move from run to run far more than the typical round does. Per
// side the best round and the median are kept for the times reports show.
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
    // Median over the rounds that both sides ran of measured over reference
    // in the same round; 0 when there is none or a reference round took no
    // time.
    double Ratio(size_t measured, size_t reference) const
    {
        const size_t rounds = std::min(Rounds(measured), Rounds(reference));
        std::vector<double> ratios;
        ratios.reserve(rounds);
        for (size_t round = 0; round < rounds; ++round)
        {
            if (m_times[reference][round] <= 0.0)
                return 0.0;
            ratios.push_back(m_times[measured][round] / m_times[reference][round]);
        }
        return MedianOf(ratios);
    }

private:
    static double MedianOf(std::vector<double>& values)
    {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const size_t half = values.size() / 2;
        return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
    }

    std::vector<std::vector<double>> m_times;
};

// Time of measured over time of reference, as AlternateRounds::Ratio over
// the given rounds; 0 when the reference took no time.
template <typename Measured, typename Reference>
double AlternateRoundsRatio(int rounds, Measured&& measured, Reference&& reference)
{
    AlternateRounds timing(2);
    for (int round = 0; round < rounds; ++round)
    {
        timing.Time(0, measured);
        timing.Time(1, reference);
    }
    return timing.Ratio(0, 1);
}
