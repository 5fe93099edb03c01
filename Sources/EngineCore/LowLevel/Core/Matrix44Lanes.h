// Matrix44's inversion on rows held in vector registers, inline: the
// adjugate that Matrix44::InvertFrom takes, for callers whose rows are in
// registers already (the per-draw normal matrix), so that they need not be
// stored and loaded again across a call. Core library; no state.
#pragma once

#include "FloatLanes.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Orrery {
namespace EngineCore {
namespace Matrix44Lanes {

// Up to this share of the bound below, det may be rounding error alone.
const float kTrustedDeterminant = 1e-4f;
const FloatLaneBits kNegateAll = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
const FloatLaneBits kNegateLane0 = {INT32_MIN, 0, 0, 0};
const FloatLaneBits kNegateLane1 = {0, INT32_MIN, 0, 0};

inline float RowMagnitude(const FloatLanes& row)
{
    return std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) + std::fabs(row[3]);
}

// The rounding error of the adjugate's det is bounded by a small multiple of
// the permanent of |m|. The product of the rows' magnitude sums bounds the
// permanent too, but rounding can leave it a little below: det is trusted
// when it stands clear of either.
inline bool DeterminantIsTrusted(const FloatLanes (&rows)[4], float det, float permanent)
{
    const float magnitude = std::fabs(det);
    if (!std::isnormal(det))
        return false;
    if (magnitude >= kTrustedDeterminant * permanent && permanent <= std::numeric_limits<float>::max())
        return true;
    const float rowProduct =
        RowMagnitude(rows[1]) * RowMagnitude(rows[0]) * RowMagnitude(rows[3]) * RowMagnitude(rows[2]);
    return magnitude >= kTrustedDeterminant * rowProduct && rowProduct <= std::numeric_limits<float>::max();
}

// The rows of the inverse of the matrix whose rows are given, from the
// twelve 2x2 minors of the upper (s) and lower (c) row pairs. False, with
// result unset, where det is not clearly apart from its rounding error (near
// singular, or too small or large for a float) or the inverse is not finite:
// elimination decides then (Matrix44::InvertFrom), so that the singular
// matrices stay exactly those elimination refuses.
__attribute__((always_inline)) inline bool InvertRows(const FloatLanes (&rows)[4], FloatLanes (&result)[4])
{
    const FloatLanes r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = rows[3];
    // The minor of columns i, j of rows u, v is u[i] v[j] - v[i] u[j]. s and c
    // hold the column pairs 01, 02, 03, 12 of rows 0-1 and rows 2-3; h the
    // pairs 13, 23 of rows 0-1, then of rows 2-3.
    const FloatLanes sLeft = PermuteLanes<0, 0, 0, 1>(r0) * PermuteLanes<1, 2, 3, 2>(r1);
    const FloatLanes sRight = PermuteLanes<0, 0, 0, 1>(r1) * PermuteLanes<1, 2, 3, 2>(r0);
    const FloatLanes cLeft = PermuteLanes<0, 0, 0, 1>(r2) * PermuteLanes<1, 2, 3, 2>(r3);
    const FloatLanes cRight = PermuteLanes<0, 0, 0, 1>(r3) * PermuteLanes<1, 2, 3, 2>(r2);
    const FloatLanes hLeft = LUMO_LANES_SHUFFLE(r0, r2, 1, 2, 5, 6) * LUMO_LANES_SHUFFLE(r1, r3, 3, 3, 7, 7);
    const FloatLanes hRight = LUMO_LANES_SHUFFLE(r1, r3, 1, 2, 5, 6) * LUMO_LANES_SHUFFLE(r0, r2, 3, 3, 7, 7);
    const FloatLanes s = sLeft - sRight, c = cLeft - cRight, h = hLeft - hRight;
    // The same pairs of |m| summed (|u v| is |u| |v|): the permanent's.
    const FloatLanes ps = AbsLanes(sLeft) + AbsLanes(sRight), pc = AbsLanes(cLeft) + AbsLanes(cRight),
                     ph = AbsLanes(hLeft) + AbsLanes(hRight);

    // det = s0 c5 - s1 c4 + s2 c3 + s3 c2 - s4 c1 + s5 c0 and the permanent,
    // its all-plus twin over |m|, summed term by term side by side in lanes
    // 0 and 1; a - b is a + (-b), and the negated partner negates the term.
    const FloatLanes low = s * XorLanes(LUMO_LANES_SHUFFLE(h, c, 3, 2, 7, 6), kNegateLane1);
    const FloatLanes lowPermanent = ps * LUMO_LANES_SHUFFLE(ph, pc, 3, 2, 7, 6);
    const FloatLanes high = LUMO_LANES_SHUFFLE(h, ph, 0, 1, 4, 5) *
                            XorLanes(LUMO_LANES_SHUFFLE(c, pc, 1, 0, 5, 4), kNegateLane0);
    const FloatLanes terms01 = LUMO_LANES_SHUFFLE(low, lowPermanent, 0, 4, 1, 5);
    const FloatLanes terms23 = LUMO_LANES_SHUFFLE(low, lowPermanent, 2, 6, 3, 7);
    const FloatLanes terms45 = PermuteLanes<0, 2, 1, 3>(high);
    FloatLanes sum = terms01 + PermuteLanes<2, 3, 2, 3>(terms01);
    sum += terms23;
    sum += PermuteLanes<2, 3, 2, 3>(terms23);
    sum += terms45;
    sum += PermuteLanes<2, 3, 2, 3>(terms45);
    const float det = sum[0];
    if (!DeterminantIsTrusted(rows, det, sum[1]))
        return false;

    // x[k] holds column k of rows 1, 0, 3, 2 with rows 0 and 2 negated;
    // f[i] the minors i of the lower pair twice, then of the upper pair.
    // The signs sit on x rather than on f: (-u) v is u (-v) exactly.
    const FloatLanes n0 = XorLanes(r0, kNegateAll), n2 = XorLanes(r2, kNegateAll);
    const FloatLanes low10 = LUMO_LANES_SHUFFLE(r1, n0, 0, 4, 1, 5), low32 = LUMO_LANES_SHUFFLE(r3, n2, 0, 4, 1, 5);
    const FloatLanes high10 = LUMO_LANES_SHUFFLE(r1, n0, 2, 6, 3, 7), high32 = LUMO_LANES_SHUFFLE(r3, n2, 2, 6, 3, 7);
    const FloatLanes x[4] = {LUMO_LANES_SHUFFLE(low10, low32, 0, 1, 4, 5), LUMO_LANES_SHUFFLE(low10, low32, 2, 3, 6, 7),
                             LUMO_LANES_SHUFFLE(high10, high32, 0, 1, 4, 5),
                             LUMO_LANES_SHUFFLE(high10, high32, 2, 3, 6, 7)};
    const FloatLanes f[6] = {LUMO_LANES_SHUFFLE(c, s, 0, 0, 4, 4), LUMO_LANES_SHUFFLE(c, s, 1, 1, 5, 5),
                             LUMO_LANES_SHUFFLE(c, s, 2, 2, 6, 6), LUMO_LANES_SHUFFLE(c, s, 3, 3, 7, 7),
                             PermuteLanes<2, 2, 0, 0>(h), PermuteLanes<3, 3, 1, 1>(h)};
    const float r = 1.0f / det;
    FloatLanes b[4];
    b[0] = (x[1] * f[5] - x[2] * f[4] + x[3] * f[3]) * r;
    b[1] = (x[2] * f[2] - x[0] * f[5] - x[3] * f[1]) * r;
    b[2] = (x[0] * f[4] - x[1] * f[2] + x[3] * f[0]) * r;
    b[3] = (x[1] * f[1] - x[0] * f[3] - x[2] * f[0]) * r;
    // v - v is 0 for a finite v and NaN for an infinity or NaN.
    FloatLanes finite = (b[0] - b[0]) + (b[1] - b[1]) + (b[2] - b[2]) + (b[3] - b[3]);
    finite += PermuteLanes<2, 3, 2, 3>(finite);
    if (!(finite[0] + finite[1] == 0.0f))
        return false;
    for (int k = 0; k < 4; ++k)
        result[k] = b[k];
    return true;
}

} // namespace Matrix44Lanes
} // namespace EngineCore
} // namespace Orrery
