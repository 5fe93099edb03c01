#include "Frustum.h"

#include "Box.h"
#include "Capsule.h"
#include "FloatLanes.h"
#include "Matrix44.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

void Frustum::ExtractPlanes(Frustum& frustum, const Matrix44& m)
{
    const float* e = m.m;
    const float c0[4] = {e[0], e[4], e[8], e[12]};
    const float c1[4] = {e[1], e[5], e[9], e[13]};
    const float c2[4] = {e[2], e[6], e[10], e[14]};
    const float c3[4] = {e[3], e[7], e[11], e[15]};
    // Sign of each column added to c3, per plane in frustum order.
    const float* columns[kPlaneCount] = {c0, c0, c1, c1, c2, c2};
    const float signs[kPlaneCount] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    for (int i = 0; i < kPlaneCount; ++i)
    {
        const float* c = columns[i];
        float s = signs[i];
        frustum.planes[i] = Plane(c3[0] + s * c[0], c3[1] + s * c[1], c3[2] + s * c[2], c3[3] + s * c[3]);
        frustum.planes[i].Normalize();
    }
}

void Frustum::ComputeFromViewProjection(Frustum& frustum, const Matrix44& view, const Matrix44& projection)
{
    Matrix44 viewProjection;
    Matrix44::Multiply(viewProjection, projection, view);
    ExtractPlanes(frustum, viewProjection);
}

void Frustum::Transform(Frustum& frustum, const Matrix44& m, const Matrix44* inverse)
{
    // Normals move by the inverse transpose; without an inverse, the
    // transpose of m itself stands in.
    Matrix44 computed = m;
    if (!inverse)
    {
        Matrix44::Invert(computed);
        inverse = &computed;
    }
    const float* t = inverse->m;
    for (Plane& plane : frustum.planes)
    {
        Vector3 n = plane.GetNormal();
        Vector3 point = n * -plane.d;
        Vector3 normal(n.x * t[0] + n.y * t[1] + n.z * t[2], n.x * t[4] + n.y * t[5] + n.z * t[6],
                       n.x * t[8] + n.y * t[9] + n.z * t[10]);
        normal.Normalize();
        Matrix44::TransformPointHomogeneous(point, m, point);
        plane = Plane(normal.x, normal.y, normal.z, -normal.Dot(point));
    }
}

int Frustum::ClassifyBox(const Frustum& frustum, const Box& box)
{
    int planesInside = 0;
    for (const Plane& plane : frustum.planes)
    {
        int cornersInside = 0;
        for (int i = 0; i < 8; ++i)
        {
            if (plane.Evaluate(box.GetCorner(i)) > 0.0f)
                ++cornersInside;
        }
        if (cornersInside == 0)
            return 0;
        if (cornersInside == 8)
            ++planesInside;
    }
    return planesInside == kPlaneCount ? 2 : 1;
}

namespace {
static_assert(sizeof(Plane) == 4 * sizeof(float), "a plane loads as four lanes a, b, c, d");
static_assert(sizeof(Box) == 6 * sizeof(float), "a box loads as min then max");

bool AnyCornerInside(const Plane& plane, const Box& box)
{
    for (int i = 0; i < 8; ++i)
    {
        if (plane.Evaluate(box.GetCorner(i)) > 0.0f)
            return true;
    }
    return false;
}

// Per lane, the larger of p and q; q when either is NaN.
inline FloatLanes Larger(const FloatLanes& p, const FloatLanes& q) { return p > q ? p : q; }

// a x + b y + c z + d of four planes (given as lanes of a, b, c and d) at the
// corner each plane values most: per axis the larger of the two products.
// Rounding is monotone, so that corner's value is the largest of the eight
// and is positive when any is. Larger picks a NaN product when it is the
// second of the two or both are NaN; the value is then NaN and the caller
// asks the eight corners themselves.
inline FloatLanes LargestCornerValues(const FloatLanes& a, const FloatLanes& b, const FloatLanes& c,
                                      const FloatLanes& d, const FloatLanes (&low)[3], const FloatLanes (&high)[3])
{
    return Larger(a * low[0], a * high[0]) + Larger(b * low[1], b * high[1]) + Larger(c * low[2], c * high[2]) + d;
}

// The box's six values, each in all four lanes.
inline void BoxLanes(const Box& box, FloatLanes (&low)[3], FloatLanes (&high)[3])
{
    // front holds min and max.x, back min.z and max.
    FloatLanes front, back;
    std::memcpy(&front, &box, sizeof(front));
    std::memcpy(&back, reinterpret_cast<const unsigned char*>(&box) + 2 * sizeof(float), sizeof(back));
    low[0] = PermuteLanes<0, 0, 0, 0>(front);
    low[1] = PermuteLanes<1, 1, 1, 1>(front);
    low[2] = PermuteLanes<2, 2, 2, 2>(front);
    high[0] = PermuteLanes<1, 1, 1, 1>(back);
    high[1] = PermuteLanes<2, 2, 2, 2>(back);
    high[2] = PermuteLanes<3, 3, 3, 3>(back);
}

// Whether the largest corner values of planes 0 to 5 (then 4 and 5 again)
// are all above 0: the box is then in view.
inline bool AllAboveZero(FloatLanes first, FloatLanes second)
{
    const FloatLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    FloatLaneBits inside = (first > zero) & (second > zero);
    inside &= LUMO_LANES_SHUFFLE(inside, inside, 2, 3, 2, 3);
    return inside[0] & inside[1];
}

// Otherwise a plane whose value is not above 0 hides the box, unless the
// value is NaN and one of the box's corners is inside it. Apart from the
// lanes, which most boxes leave with their answer.
__attribute__((noinline)) bool AnswerByPlaneValues(const Frustum& frustum, FloatLanes first, FloatLanes second,
                                                   const Box& box)
{
    float planeValues[8];
    std::memcpy(planeValues, &first, sizeof(first));
    std::memcpy(planeValues + 4, &second, sizeof(second));
    for (int i = 0; i < Frustum::kPlaneCount; ++i)
    {
        const float value = planeValues[i];
        if (value > 0.0f)
            continue;
        if (!std::isnan(value) || !AnyCornerInside(frustum.planes[i], box))
            return false;
    }
    return true;
}
} // namespace

bool Frustum::IntersectsBox(const Frustum& frustum, const Box& box)
{
    FloatLanes low[3], high[3];
    BoxLanes(box, low, high);
    // Planes 0-3 and then 4-5 (twice) turned into lanes of a, b, c and d.
    const Plane* planes = frustum.planes;
    const FloatLanes p0 = LoadLanes(&planes[0].a), p1 = LoadLanes(&planes[1].a), p2 = LoadLanes(&planes[2].a),
                     p3 = LoadLanes(&planes[3].a), p4 = LoadLanes(&planes[4].a), p5 = LoadLanes(&planes[5].a);
    const FloatLanes ab01 = LUMO_LANES_SHUFFLE(p0, p1, 0, 4, 1, 5), ab23 = LUMO_LANES_SHUFFLE(p2, p3, 0, 4, 1, 5);
    const FloatLanes cd01 = LUMO_LANES_SHUFFLE(p0, p1, 2, 6, 3, 7), cd23 = LUMO_LANES_SHUFFLE(p2, p3, 2, 6, 3, 7);
    const FloatLanes ab45 = LUMO_LANES_SHUFFLE(p4, p5, 0, 4, 1, 5), cd45 = LUMO_LANES_SHUFFLE(p4, p5, 2, 6, 3, 7);
    FloatLanes values[2];
    values[0] = LargestCornerValues(
        LUMO_LANES_SHUFFLE(ab01, ab23, 0, 1, 4, 5), LUMO_LANES_SHUFFLE(ab01, ab23, 2, 3, 6, 7),
        LUMO_LANES_SHUFFLE(cd01, cd23, 0, 1, 4, 5), LUMO_LANES_SHUFFLE(cd01, cd23, 2, 3, 6, 7), low, high);
    values[1] = LargestCornerValues(PermuteLanes<0, 1, 0, 1>(ab45), PermuteLanes<2, 3, 2, 3>(ab45),
                                    PermuteLanes<0, 1, 0, 1>(cd45), PermuteLanes<2, 3, 2, 3>(cd45), low, high);
    return AllAboveZero(values[0], values[1]) || AnswerByPlaneValues(frustum, values[0], values[1], box);
}

bool Frustum::IntersectsBox(const Frustum& frustum, const Lanes& lanes, const Box& box)
{
    FloatLanes low[3], high[3];
    BoxLanes(box, low, high);
    FloatLanes values[2];
    values[0] = LargestCornerValues(LoadLanes(lanes.a), LoadLanes(lanes.b), LoadLanes(lanes.c), LoadLanes(lanes.d),
                                    low, high);
    values[1] = LargestCornerValues(LoadLanes(lanes.a + 4), LoadLanes(lanes.b + 4), LoadLanes(lanes.c + 4),
                                    LoadLanes(lanes.d + 4), low, high);
    return AllAboveZero(values[0], values[1]) || AnswerByPlaneValues(frustum, values[0], values[1], box);
}

void Frustum::ComputeLanes(const Frustum& frustum, Lanes& lanes)
{
    for (int i = 0; i < Lanes::kLaneCount; ++i)
    {
        const Plane& plane = frustum.planes[i < kPlaneCount ? i : i - 2];
        lanes.a[i] = plane.a;
        lanes.b[i] = plane.b;
        lanes.c[i] = plane.c;
        lanes.d[i] = plane.d;
    }
}

bool Frustum::IntersectsCapsule(const Frustum& frustum, const Capsule& capsule)
{
    float r = capsule.radius;
    for (const Plane& plane : frustum.planes)
    {
        float e0 = plane.Evaluate(capsule.start);
        float e1 = plane.Evaluate(capsule.end);
        if (r * r < e0 * e1)
        {
            float nearer = std::fabs(e0) < std::fabs(e1) ? e0 : e1;
            // Also false for a NaN, which compares unordered.
            if (!(nearer >= -r))
                return false;
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
