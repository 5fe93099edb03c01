/*
 * Stamps objects with the Kernel time of their last draw, and deforms vertices on the CPU by
 * blending joint matrices. For each vertex the two skinning loops let BlendVertex sum the weighted
 * transforms into a fresh Blend, Store the result and copy the texture coordinates last.
 * BlendVertex, Normalize and Store exist in an SSE2 and a scalar form under the same names, so the
 * loops are written once, and a change to one form has to be matched in the other.
 */
#include "GFXRenderable.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orrery {
namespace EngineCore {

// A new object counts as drawn at its creation, so its time since rendering starts near zero
// instead of at the whole timer reading.
GFXRenderable::GFXRenderable() : m_lastRenderTime(GetCurrentTime()) {}

float GFXRenderable::GetCurrentTime()
{
    const Kernel* kernel = Kernel::GetInstance();
    const Timer* timer = kernel ? kernel->GetTimer() : nullptr;
    return timer ? timer->GetElapsed() : 0.0f;
}

void GFXRenderable::MarkRendered() { m_lastRenderTime = GetCurrentTime(); }

float GFXRenderable::GetTimeSinceRendered() const { return GetCurrentTime() - m_lastRenderTime; }

namespace {
const uint32_t kMaxInfluences = 4;
// Brings a weight byte of 0..255 to 0..1. Sums are not renormalized, so the weights of a vertex
// add up to one only when its bytes add up to 255.
const float kWeightScale = 1.0f / 255.0f;
const uint32_t kFourFloats = 16;
const uint32_t kUVBytes = 8;

// The matrix of a slot, null when the index is past the matrices.
const Matrix44* SlotMatrix(const Matrix44* const* matrices, uint32_t matrixCount, uint8_t index)
{
    // The count is tested first, so the array is not touched for an index past it, nor at all when
    // the count is 0.
    return index < matrixCount ? matrices[index] : nullptr;
}

uint32_t ClampInfluences(uint32_t influences) { return influences < kMaxInfluences ? influences : kMaxInfluences; }

#if defined(__SSE2__)
// Sums start at zero, so a vertex with no usable slot ends at the origin with a zero normal.
struct Blend
{
    __m128 position = _mm_setzero_ps();
    __m128 normal = _mm_setzero_ps();
};

inline __m128 Row(const Matrix44& m, int row) { return _mm_loadu_ps(&m.m[row * 4]); }

// Row vector times the first three rows, without the translation row: normals take the result as
// it is, positions add row 3 themselves.
inline __m128 Direction(const Matrix44& m, const float* v)
{
    __m128 r = _mm_mul_ps(_mm_set1_ps(v[0]), Row(m, 0));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[1]), Row(m, 1)));
    return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[2]), Row(m, 2)));
}

// Four floats when the vertex has room after the three that matter (the
// extra one is rewritten later), three otherwise.
inline void Store(uint8_t* at, __m128 v, bool fourFloats)
{
    if (fourFloats)
    {
        _mm_storeu_ps(reinterpret_cast<float*>(at), v);
        return;
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(at), v);
    _mm_store_ss(reinterpret_cast<float*>(at + 8), _mm_movehl_ps(v, v));
}

inline __m128 Normalize(__m128 n)
{
    const __m128 squares = _mm_mul_ps(n, n);
    float lengthSquared = 0.0f;
    _mm_store_ss(&lengthSquared, _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, 1)),
                                            _mm_shuffle_ps(squares, squares, 2)));
    // The estimate of a subnormal length is infinite: such a normal counts
    // as zero and stays as it is.
    if (lengthSquared < std::numeric_limits<float>::min())
        return n;
    const __m128 x = _mm_set_ss(lengthSquared);
    // The estimate is coarse; each step y * (1.5 - 0.5 * x * y * y) sharpens it. For x = 4, a
    // guess of 0.49 becomes about 0.4997 after one step, close to the exact 0.5.
    __m128 y = _mm_rsqrt_ss(x);
    const __m128 half = _mm_set_ss(0.5f), threeHalves = _mm_set_ss(1.5f);
    for (int step = 0; step < 2; ++step)
        y = _mm_mul_ss(y, _mm_sub_ss(threeHalves, _mm_mul_ss(half, _mm_mul_ss(x, _mm_mul_ss(y, y)))));
    return _mm_mul_ps(n, _mm_shuffle_ps(y, y, 0));
}

void BlendVertex(const Matrix44* const* matrices, uint32_t matrixCount, uint32_t influences, const uint8_t* vertex,
                 const uint8_t* indices, const uint8_t* weights, const float* normal, Blend& out)
{
    const float* p = reinterpret_cast<const float*>(vertex);
    // Slots must be filled from the front: weights 128, 0, 127 use the first slot only.
    for (uint32_t j = 0; j < influences && weights[j]; ++j)
    {
        const Matrix44* m = SlotMatrix(matrices, matrixCount, indices[j]);
        // The weight of a skipped slot is not shared out among the others: with 128 and 127,
        // losing the second leaves 128/255 of the first joint's result.
        if (!m)
            continue;
        const __m128 w = _mm_set1_ps(weights[j] * kWeightScale);
        out.position = _mm_add_ps(out.position, _mm_mul_ps(w, _mm_add_ps(Direction(*m, p), Row(*m, 3))));
        if (normal)
            out.normal = _mm_add_ps(out.normal, _mm_mul_ps(w, Direction(*m, normal)));
    }
}
#else
struct Blend
{
    float position[4] = {0, 0, 0, 0};
    float normal[4] = {0, 0, 0, 0};
};

void BlendVertex(const Matrix44* const* matrices, uint32_t matrixCount, uint32_t influences, const uint8_t* vertex,
                 const uint8_t* indices, const uint8_t* weights, const float* normal, Blend& out)
{
    float p[3];
    std::memcpy(p, vertex, sizeof(p));
    for (uint32_t j = 0; j < influences && weights[j]; ++j)
    {
        const Matrix44* m = SlotMatrix(matrices, matrixCount, indices[j]);
        if (!m)
            continue;
        const float w = weights[j] * kWeightScale;
        for (int c = 0; c < 4; ++c)
        {
            // For c = 0 this is p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]; the normal leaves
            // out the last term, the translation.
            out.position[c] += w * (p[0] * (*m)[c] + p[1] * (*m)[4 + c] + p[2] * (*m)[8 + c] + (*m)[12 + c]);
            if (normal)
                out.normal[c] += w * (normal[0] * (*m)[c] + normal[1] * (*m)[4 + c] + normal[2] * (*m)[8 + c]);
        }
    }
}

inline void Store(uint8_t* at, const float* v, bool fourFloats) { std::memcpy(at, v, fourFloats ? 16 : 12); }

// Scales in place and returns its argument, so that the call can stand inside Store as the SSE2
// form does. A normal too short to scale is left unchanged.
inline const float* Normalize(float* n)
{
    const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (lengthSquared >= std::numeric_limits<float>::min())
    {
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        for (int c = 0; c < 3; ++c)
            n[c] *= inverse;
    }
    return n;
}
#endif
} // namespace

void SkinVertexPositions(uint32_t vertexCount, uint32_t influences, const Matrix44* const* jointMatrices,
                         uint32_t matrixCount, uint32_t sourceStride, const uint8_t* source,
                         uint32_t sourceIndexOffset, uint32_t sourceWeightOffset, uint32_t sourceUVOffset,
                         uint32_t destinationStride, uint8_t* destination, uint32_t destinationUVOffset)
{
    // A null matrix array is accepted with a count of 0: no slot finds a matrix, positions come
    // out zero and texture coordinates are still copied.
    if (!source || !destination || (!jointMatrices && matrixCount))
        return;
    influences = ClampInfluences(influences);
    const bool fourFloats = kFourFloats <= destinationStride;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        Blend blend;
        BlendVertex(jointMatrices, matrixCount, influences, source, source + sourceIndexOffset,
                    source + sourceWeightOffset, nullptr, blend);
        Store(destination, blend.position, fourFloats);
        // Also restores what a four-float store ran over.
        std::memcpy(destination + destinationUVOffset, source + sourceUVOffset, kUVBytes);
        source += sourceStride;
        destination += destinationStride;
    }
}

void SkinVertexPositionsAndNormals(uint32_t vertexCount, uint32_t influences, const Matrix44* const* jointMatrices,
                                   uint32_t matrixCount, uint32_t sourceStride, const uint8_t* source,
                                   uint32_t sourceNormalOffset, uint32_t sourceIndexOffset,
                                   uint32_t sourceWeightOffset, uint32_t sourceUVOffset, uint32_t destinationStride,
                                   uint8_t* destination, uint32_t destinationNormalOffset,
                                   uint32_t destinationUVOffset)
{
    if (!source || !destination || (!jointMatrices && matrixCount))
        return;
    influences = ClampInfluences(influences);
    const bool positionFour = kFourFloats <= destinationStride;
    // Measured from the normal's own offset. With the normal at 12 and a stride of 32, 12 + 16 =
    // 28 fits; with a stride of 24 it does not, and three floats are written.
    const bool normalFour = destinationNormalOffset + kFourFloats <= destinationStride;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        float normal[3];
        std::memcpy(normal, source + sourceNormalOffset, sizeof(normal));
        Blend blend;
        BlendVertex(jointMatrices, matrixCount, influences, source, source + sourceIndexOffset,
                    source + sourceWeightOffset, normal, blend);
        // The order matters: the fourth float of the position may land on the normal, and that of
        // the normal on the texture coordinates, so each is stored before the field it may run
        // over.
        Store(destination, blend.position, positionFour);
        Store(destination + destinationNormalOffset, Normalize(blend.normal), normalFour);
        std::memcpy(destination + destinationUVOffset, source + sourceUVOffset, kUVBytes);
        source += sourceStride;
        destination += destinationStride;
    }
}

} // namespace EngineCore
} // namespace Orrery
