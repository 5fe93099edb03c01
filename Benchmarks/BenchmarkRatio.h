// Ratios of pieces of work timed side by side: each round runs every side
// once, one after another, so that the load of a shared machine weighs on all
// alike. Per side the best round counts (load only ever adds time); the
// median is kept for the reports that want it. Where a whole round of one
// side can be slowed alone, the quiet statistics pair each side's round with
// the other's in the same round and keep the rounds in which the machine was
// quietest.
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

    // The rounds every side ran in which all sides together were slowed least,
    // fraction of them (at least one): each side's round weighs as its time
    // over its best, so that no side's chance speed picks the rounds more
    // than another's.
    std::vector<size_t> QuietestRounds(double fraction) const
    {
        size_t rounds = std::numeric_limits<size_t>::max();
        for (const std::vector<double>& t : m_times)
            rounds = std::min(rounds, t.size());
        if (m_times.empty() || rounds == 0)
            return {};
        std::vector<double> load(rounds, 0.0);
        for (size_t side = 0; side < m_times.size(); ++side)
        {
            const double best = Best(side);
            for (size_t round = 0; round < rounds; ++round)
                load[round] += best > 0.0 ? m_times[side][round] / best : 0.0;
        }
        std::vector<size_t> order(rounds);
        for (size_t round = 0; round < rounds; ++round)
            order[round] = round;
        std::stable_sort(order.begin(), order.end(), [&load](size_t a, size_t b) { return load[a] < load[b]; });
        const size_t kept = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(rounds) * fraction));
        order.resize(std::min(kept, rounds));
        return order;
    }
    // Median over the quietest rounds of measured over reference in the same
    // round; 0 when there is none or a reference round took no time.
    double QuietRatio(size_t measured, size_t reference, double fraction = kQuietFraction) const
    {
        std::vector<double> ratios;
        for (size_t round : QuietestRounds(fraction))
        {
            if (m_times[reference][round] <= 0.0)
                return 0.0;
            ratios.push_back(m_times[measured][round] / m_times[reference][round]);
        }
        return MedianOf(ratios);
    }
    static constexpr double kQuietFraction = 0.2;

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
