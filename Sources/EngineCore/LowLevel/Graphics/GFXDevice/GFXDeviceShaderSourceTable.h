// The sorted key tables of hand-written shader texts (generic and special):
// one entry per stage key, constant, searched by bisection on the exact
// 64-bit key. Internal to the shader source files of the graphics device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orrery
{
namespace EngineCore
{

struct ShaderSourceEntry
{
    uint64_t key;
    const char* text;
};

constexpr uint64_t ShaderSourceKey(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

template <size_t N>
constexpr bool IsShaderSourceTableSorted(const ShaderSourceEntry (&table)[N])
{
    for (size_t i = 1; i < N; ++i)
    {
        if (!(table[i - 1].key < table[i].key))
            return false;
    }
    return true;
}

// The text of the key, or "" (never null) when the table has none.
template <size_t N>
const char* FindShaderSource(const ShaderSourceEntry (&table)[N], uint64_t key)
{
    size_t lo = 0, hi = N;
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (table[mid].key == key)
            return table[mid].text;
        if (table[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return "";
}

} // namespace EngineCore
} // namespace Orrery
