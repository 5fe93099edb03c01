/*
 * Tests a segment, given by its two end points, against a sphere, a plane and a box. Each call
 * returns whether the segment reaches the shape and writes the squared distance from the origin to
 * the entry point. What is written on a miss differs between the shapes, so the sphere and box
 * tables list an expected distance for misses too.
 */
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace Orrery::EngineCore;

namespace {
struct Case
{
    const char* name;
    Ray3 segment;
    bool hit;
    // Compared for misses as well. In the box table -1 is the value set before the call, so it
    // means the output was left untouched.
    float squaredDistance;
};
} // namespace

TEST(Ray3Test, IntersectSphere)
{
    const Sphere sphere(Vector3(0, 0, 10), 2);
    // The sphere spans z = 8 to 12, so the way through enters at 8 and gives 64. A segment ending
    // at 7.9 misses, yet the same 64 is written, because the line beyond its end would hit.
    const Case cases[] = {
        {"origin inside, pointing away", Ray3(Vector3(0, 0, 9), Vector3(0, 0, 0)), true, 0.0f},
        {"through the sphere", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 20)), true, 64.0f},
        {"ends just before it", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 7.9f)), false, 64.0f},
        {"pointing away", Ray3(Vector3(0, 0, 0), Vector3(0, 0, -20)), false, FLT_MAX},
        {"passing beside", Ray3(Vector3(5, 0, 0), Vector3(5, 0, 20)), false, FLT_MAX},
        {"zero length outside", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 0)), false, FLT_MAX},
    };
    for (const Case& c : cases)
    {
        float distance = -1.0f;
        EXPECT_EQ(Ray3::IntersectSphere(c.segment, sphere, distance), c.hit) << c.name;
        EXPECT_FLOAT_EQ(distance, c.squaredDistance) << c.name;
    }
}

TEST(Ray3Test, IntersectPlane)
{
    // The plane's value at the origin is -1 * 0 + 5 = 5, positive on the inner side. facingUp is
    // the same plane z = 5 with its normal turned round.
    const Plane facingDown(0, 0, -1, 5); // inside below z = 5
    const Plane facingUp(0, 0, 1, -5);
    struct PlaneCase
    {
        const char* name;
        // Only a reference, so the planes above must outlive the table.
        const Plane& plane;
        Ray3 segment;
        bool cull;
        bool hit;
    };
    const PlaneCase cases[] = {
        {"against the normal", facingDown, Ray3(Vector3(0, 0, 0), Vector3(0, 0, 10)), true, true},
        {"along the normal, culled", facingUp, Ray3(Vector3(0, 0, 0), Vector3(0, 0, 10)), true, false},
        {"along the normal, not culled", facingUp, Ray3(Vector3(0, 0, 0), Vector3(0, 0, 10)), false, true},
        {"parallel", facingDown, Ray3(Vector3(0, 0, 0), Vector3(10, 0, 0)), false, false},
        {"plane behind the origin", facingDown, Ray3(Vector3(0, 0, 0), Vector3(0, 0, -10)), false, false},
        {"too short to reach", facingDown, Ray3(Vector3(0, 0, 0), Vector3(0, 0, 4)), false, false},
    };
    for (const PlaneCase& c : cases)
    {
        float distance = -1.0f;
        EXPECT_EQ(Ray3::IntersectPlane(c.segment, c.plane, distance, c.cull), c.hit) << c.name;
        // The distance is checked for hits alone. They all start at z = 0 and meet z = 5, which
        // gives 5 * 5 = 25.
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(distance, 25.0f) << c.name;
        }
    }
}

TEST(Ray3Test, IntersectBox)
{
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    // The straight way enters at x = -1, 4 from the origin, which gives 16. The diagonal enters at
    // the corner (-1, -1, -1), 2 away on each axis, so 4 + 4 + 4 = 12. A segment that ends too
    // early still reports 16.
    const Case cases[] = {
        {"origin inside", Ray3(Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 9)), true, 0.0f},
        {"through the box", Ray3(Vector3(-5, 0, 0), Vector3(5, 0, 0)), true, 16.0f},
        {"diagonal", Ray3(Vector3(-3, -3, -3), Vector3(3, 3, 3)), true, 12.0f},
        {"ends before it", Ray3(Vector3(-5, 0, 0), Vector3(-3, 0, 0)), false, 16.0f},
        {"passing beside", Ray3(Vector3(-5, 3, 0), Vector3(5, 3, 0)), false, -1.0f},
        {"pointing away", Ray3(Vector3(5, 0, 0), Vector3(10, 0, 0)), false, -1.0f},
    };
    for (const Case& c : cases)
    {
        float distance = -1.0f;
        EXPECT_EQ(Ray3::IntersectBox(c.segment, box, distance), c.hit) << c.name;
        EXPECT_NEAR(distance, c.squaredDistance, 1e-4f) << c.name;
    }
}
