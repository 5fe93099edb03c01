#include "LoggedTextAccount.h"

namespace Orrery {
namespace EngineCore {

namespace {
// FNV-1a; 0 marks an empty slot, so no digest is 0.
uint64_t Digest(const char* text, size_t length)
{
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash ? hash : 1;
}
} // namespace

// The slot holding the digest, or the empty one where it goes: the table is
// never more than half full.
uint32_t LoggedTextAccount::Probe(uint64_t digest) const
{
    uint32_t i = static_cast<uint32_t>(digest % kSlotCount);
    while (m_slots[i] != 0 && m_slots[i] != digest)
        i = (i + 1) % kSlotCount;
    return i;
}

LoggedTextAccount::Verdict LoggedTextAccount::Take(const char* text, size_t length,
                                                   char (&line)[kLoggedTextCapacity])
{
    if (m_count < UINT32_MAX)
        ++m_count;
    const uint64_t digest = Digest(text, length);
    const uint32_t slot = Probe(digest);
    if (m_slots[slot] == digest)
        return kCounted;
    if (m_distinct >= kKeptDistinct)
    {
        if (m_capped)
            return kCounted;
        m_capped = true;
        return kNowCapped;
    }
    m_slots[slot] = digest;
    ++m_distinct;
    const size_t size = WriteLoggedText(line, text, length);
    if (!m_full && m_logged + size <= kLoggedTotal)
    {
        m_logged += static_cast<uint32_t>(size);
        return kSay;
    }
    if (m_full)
        return kCounted;
    m_full = true;
    return kNowFull;
}

void LoggedTextAccount::Reset() { *this = LoggedTextAccount(); }

} // namespace EngineCore
} // namespace Orrery
