// Four floats in one register, for the matrix, culling and uniform
// arithmetic of the draw path. GCC and Clang lower these to the target's
// vector instructions and to plain scalar code where it has none. Each lane
// is IEEE single precision on its own, so a lane gives the bits of the
// scalar expression with the same operations in the same order (but for
// which of two NaNs an operation keeps, which neither form fixes).
#pragma once

#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

typedef float FloatLanes __attribute__((vector_size(16)));
typedef int32_t FloatLaneBits __attribute__((vector_size(16)));

// Lanes i, j, k, l of a then b (0-3 pick from a, 4-7 from b).
#if defined(__clang__)
#define LUMO_LANES_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define LUMO_LANES_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, FloatLaneBits{i, j, k, l})
#endif

// Lanes i, j, k, l of v alone. Moved as integers, so that x86 takes one
// instruction (pshufd) where a float shuffle also needs a copy.
template <int i, int j, int k, int l>
inline FloatLanes PermuteLanes(const FloatLanes& v)
{
    FloatLaneBits bits;
    std::memcpy(&bits, &v, sizeof(bits));
#if defined(__clang__)
    bits = __builtin_shufflevector(bits, bits, i, j, k, l);
#else
    bits = __builtin_shuffle(bits, FloatLaneBits{i, j, k, l});
#endif
    FloatLanes result;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

// Unaligned: matrices and planes are plain float arrays.
inline FloatLanes LoadLanes(const float* from)
{
    FloatLanes v;
    std::memcpy(&v, from, sizeof(v));
    return v;
}

inline void StoreLanes(float* to, const FloatLanes& v) { std::memcpy(to, &v, sizeof(v)); }

// Exclusive-or on the bits: a mask of sign bits negates those lanes, exactly
// as a multiplication by -1 would for any number.
inline FloatLanes XorLanes(const FloatLanes& v, const FloatLaneBits& mask)
{
    FloatLaneBits bits;
    std::memcpy(&bits, &v, sizeof(bits));
    bits ^= mask;
    FloatLanes result;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

// The row vector v times the matrix whose rows are a: v[0] a[0] + v[1] a[1] +
// v[2] a[2] + v[3] a[3], summed in that order in every lane. Row i of a
// matrix product is this of row i of the left factor.
inline FloatLanes RowTimesRows(const FloatLanes& v, const FloatLanes (&a)[4])
{
    return PermuteLanes<0, 0, 0, 0>(v) * a[0] + PermuteLanes<1, 1, 1, 1>(v) * a[1] +
           PermuteLanes<2, 2, 2, 2>(v) * a[2] + PermuteLanes<3, 3, 3, 3>(v) * a[3];
}

// fabs on every lane (the sign bit cleared).
inline FloatLanes AbsLanes(const FloatLanes& v)
{
    FloatLaneBits bits;
    std::memcpy(&bits, &v, sizeof(bits));
    bits &= 0x7FFFFFFF;
    FloatLanes result;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

} // namespace EngineCore
} // namespace Orrery
