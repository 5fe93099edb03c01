// The share of a run's log (or console) that the texts of one source from a
// game may take: each different text is said once, in its logged form
// (printable, cut with its length), at most kKeptDistinct different ones and
// kLoggedTotal bytes of them; past that they are only counted, so that a
// text every frame neither floods the output nor slows the frame. Core
// library; fixed storage, so taking a text allocates nothing; not locked
// (its owner keeps it to one thread or locks it).
#pragma once

#include "PrintableText.h"

#include <cstddef>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class LoggedTextAccount
{
public:
    enum : uint32_t
    {
        // Different texts told apart; past them, new ones are counted only.
        kKeptDistinct = 256,
        // What the texts said in a run may take together; past it, new ones
        // are counted only.
        kLoggedTotal = 16 * 1024
    };

    enum Verdict
    {
        // Said now: the line holds its logged form.
        kSay,
        // Said before, or counted only.
        kCounted,
        // The first text past kLoggedTotal: the owner says once that the
        // share is full.
        kNowFull,
        // The first text past kKeptDistinct: the owner says once that
        // further ones are counted only.
        kNowCapped
    };

    // One occurrence of the text (any bytes).
    Verdict Take(const char* text, size_t length, char (&line)[kLoggedTextCapacity]);
    // Occurrences taken, repeats included (saturates).
    uint32_t GetCount() const { return m_count; }
    // Different texts among them, at most kKeptDistinct.
    uint32_t GetDistinctCount() const { return m_distinct; }
    // Whether more different texts came than were kept apart.
    bool IsDistinctCountCapped() const { return m_capped; }
    void Reset();

private:
    // Open addressing over 64-bit digests of the texts, at most half full.
    static const uint32_t kSlotCount = kKeptDistinct * 2;

    uint32_t Probe(uint64_t digest) const;

    uint32_t m_count = 0;
    uint32_t m_distinct = 0;
    bool m_capped = false;
    // Bytes of text said; full once the next would pass kLoggedTotal.
    uint32_t m_logged = 0;
    bool m_full = false;
    uint64_t m_slots[kSlotCount] = {};
};

} // namespace EngineCore
} // namespace Orrery
