/*
 * Checks the overlap test for oriented boxes and the clipping of a polygon by a plane. Box cases
 * sit just either side of contact and run in both argument orders. Clipping cases reuse one output
 * polygon, so they also show that old corners are replaced, and a last test makes allocations
 * fail.
 */
#include "EngineCore/LowLevel/Core/Geometry.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
typedef Array<Vector3, kMemCategoryMisc> Polygon;

void Fill(Polygon& polygon, std::initializer_list<Vector3> corners)
{
    for (const Vector3& corner : corners)
        polygon.Add(corner);
}
} // namespace

TEST(GeometryTest, OrientedBoxesOverlap)
{
    const float s = std::sqrt(0.5f);
    const float turned[9] = {s, s, 0, -s, s, 0, 0, 0, 1}; // 45 degrees about Z
    // A thin stick along (1, -1, 0), itself turned 45 degrees about its length:
    // beside the cube's Z edge only the cross axis of the two separates them.
    const float stick[9] = {s, -s, 0, 0.5f, 0.5f, s, -0.5f, -0.5f, s};
    struct Case
    {
        const char* name;
        Vector3 extentsB, centerB;
        const float* rotationB;
        bool overlap;
    };
    // Extents are half sizes: two such cubes touch at a centre distance of 2, and touching counts
    // as overlap.
    const Vector3 unit(1, 1, 1);
    // The turned cube's corner reaches sqrt(2) along X, so contact is at 1 + sqrt(2). For the
    // stick, the separating axis is (1, 1, 0) / sqrt(2): the cube reaches 1.414 along it and the
    // stick 0.141, together 1.556. A centre at 1.05 is 1.485 away and overlaps; one at 1.3 is
    // 1.838 away and does not.
    const Case cases[] = {
        {"same box, same centre", unit, Vector3(0, 0, 0), kIdentity, true},
        {"touching along X", unit, Vector3(2, 0, 0), kIdentity, true},
        {"apart along X", unit, Vector3(2.001f, 0, 0), kIdentity, false},
        {"turned, corner just in", unit, Vector3(1 + std::sqrt(2.0f) - 0.01f, 0, 0), turned, true},
        {"turned, corner just out", unit, Vector3(1 + std::sqrt(2.0f) + 0.01f, 0, 0), turned, false},
        {"stick across the edge", Vector3(1, 0.1f, 0.1f), Vector3(1.05f, 1.05f, 0), stick, true},
        {"stick beside the edge", Vector3(1, 0.1f, 0.1f), Vector3(1.3f, 1.3f, 0), stick, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IntersectOrientedBoxes(unit, Vector3(), kIdentity, c.extentsB, c.centerB, c.rotationB), c.overlap)
            << c.name;
        EXPECT_EQ(IntersectOrientedBoxes(c.extentsB, c.centerB, c.rotationB, unit, Vector3(), kIdentity), c.overlap)
            << c.name << " (swapped)";
    }
}

TEST(GeometryTest, ClipPolygonByPlane)
{
    const Plane leftOfOne(-1, 0, 0, 1); // inside where x < 1
    Polygon inside, outside, straddling, output;
    Fill(inside, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}});
    Fill(outside, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    Fill(straddling, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});

    EXPECT_TRUE(ClipPolygonByPlane(leftOfOne, inside, output));
    ASSERT_EQ(output.GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(output[i], inside[i]);

    // The edge from (0, 0, 0) to (2, 0, 0) is cut at (1, 0, 0) and the edge from (2, 0, 0) to (0,
    // 2, 0) at (1, 1, 0). Two cuts replace one lost corner, so three corners become four.
    EXPECT_TRUE(ClipPolygonByPlane(leftOfOne, straddling, output));
    const Vector3 expected[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}};
    ASSERT_EQ(output.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(output[i], expected[i]);

    EXPECT_FALSE(ClipPolygonByPlane(leftOfOne, outside, output));
    EXPECT_EQ(output.GetCount(), 0u);
    Polygon empty;
    EXPECT_FALSE(ClipPolygonByPlane(leftOfOne, empty, output));
}

TEST(GeometryTest, ClipSkipsCornersWhenOutputCannotGrow)
{
    Polygon input, output;
    Fill(input, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}});
    // The input is filled first because from here on the output cannot get memory for even one
    // corner.
    Memory::FailAllocationsAfter(0);
    bool clipped = ClipPolygonByPlane(Plane(-1, 0, 0, 1), input, output);
    // Ends the simulated failure before the checks, so that it cannot leak into later tests.
    Memory::FailAllocationsAfter(-1);
    EXPECT_FALSE(clipped);
    EXPECT_EQ(output.GetCount(), 0u);
}
