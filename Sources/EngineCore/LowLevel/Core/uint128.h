// 128-bit unsigned key made of two 64-bit halves, low half first. Core
// library: the key of IntegerHashTable128. Ordered by the high half, then the
// low half.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct uint128
{
    uint64_t low;
    uint64_t high;
};

inline bool operator==(const uint128& a, const uint128& b) { return a.high == b.high && a.low == b.low; }
inline bool operator!=(const uint128& a, const uint128& b) { return !(a == b); }
// Without a branch on the high halves, so that a bisection over these keys
// picks its next step by a conditional move.
inline bool operator<(const uint128& a, const uint128& b)
{
    return (a.high < b.high) | ((a.high == b.high) & (a.low < b.low));
}

} // namespace EngineCore
} // namespace Orrery
