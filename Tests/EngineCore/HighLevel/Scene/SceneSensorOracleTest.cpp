// The sensor pass's shape tests against the physics library's collider on
// random sphere and box pairs, away from touching (where rounding decides).
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "GameFixture.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <random>

using namespace Orrery::EngineCore;

namespace {

// Describes a shape once for both sides of the comparison: the engine's sensor and the library's
// geometry are built from the same values.
struct OracleShape
{
    bool box;
    Vector3 center; // local
    Vector3 half;   // box half extents; x is a sphere's radius
};

class SceneSensorOracleTest : public GameFixture::Test
{
protected:
    // Adds a single sensor, which Shape then rewrites at index 0 for each trial.
    Object* Holder(uint32_t id, Scene* scene)
    {
        Object* object = NewObject(id, {}, scene);
        object->CreateAttributes(Object::kTypeSensor, true);
        int32_t index;
        EXPECT_TRUE(Sensors(object)->AddSensor(index));
        return object;
    }
    static ObjectSensorAttributes* Sensors(Object* object)
    {
        return static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    }
    static void Shape(Object* object, const OracleShape& shape, const Vector3& position, const Quaternion& rotation)
    {
        ObjectSensorAttributes* sensors = Sensors(object);
        sensors->SetSensorShapeTypeAt(0, shape.box ? ObjectSensorAttributes::kShapeBox : ObjectSensorAttributes::kShapeSphere);
        // A sphere takes only half.x as its radius, so the y and z drawn for it have no effect.
        if (shape.box)
            sensors->SetSensorBoxAt(0, Box(shape.center - shape.half, shape.center + shape.half));
        else
            sensors->SetSensorSphereAt(0, Sphere(shape.center, shape.half.x));
        object->GetTransform().SetTranslation(position, kSpaceGlobal);
        object->GetTransform().SetRotation(rotation, kSpaceGlobal);
        object->Update(true);
    }
    // The same shape as a geometry of the library, sizes times scale, placed
    // from the object's world axes.
    static dGeomID Geometry(const Object* object, const OracleShape& shape, double scale)
    {
        Vector3 axes[3], position;
        object->GetTransform().GetXAxis(axes[0], kSpaceGlobal);
        object->GetTransform().GetYAxis(axes[1], kSpaceGlobal);
        object->GetTransform().GetZAxis(axes[2], kSpaceGlobal);
        object->GetTransform().GetGlobalTranslation(position);
        // The centre is local, so it is carried along the object's world axes by hand. With no
        // rotation this is just position plus centre.
        const Vector3 c = position + axes[0] * shape.center.x + axes[1] * shape.center.y + axes[2] * shape.center.z;
        // The library takes full side lengths, hence twice the half extents. Scale changes the
        // sizes but not the centre, so a shape grows or shrinks in place. The geometry joins no
        // space, so the caller has to destroy it.
        dGeomID geom = shape.box ? dCreateBox(nullptr, 2 * shape.half.x * scale, 2 * shape.half.y * scale,
                                              2 * shape.half.z * scale)
                                 : dCreateSphere(nullptr, shape.half.x * scale);
        dGeomSetPosition(geom, c.x, c.y, c.z);
        // dMatrix3 holds three rows of four values, the fourth being padding. The world axes go in
        // as columns; as rows they would give the inverse rotation.
        dMatrix3 r = {axes[0].x, axes[1].x, axes[2].x, 0, axes[0].y, axes[1].y, axes[2].y, 0,
                      axes[0].z, axes[1].z, axes[2].z, 0};
        dGeomSetRotation(geom, r);
        return geom;
    }
    static bool OracleTouch(const Object* a, const OracleShape& sa, const Object* b, const OracleShape& sb, double scale)
    {
        dGeomID ga = Geometry(a, sa, scale);
        dGeomID gb = Geometry(b, sb, scale);
        // Only whether there is a contact matters, so the room for four is no limit on the answer.
        dContactGeom contacts[4];
        const int count = dCollide(ga, gb, 4, contacts, sizeof(dContactGeom));
        dGeomDestroy(ga);
        dGeomDestroy(gb);
        return count > 0;
    }
};

TEST_F(SceneSensorOracleTest, RandomSphereAndBoxPairsTouchAsThePhysicsLibrarySays)
{
    Scene* scene = NewScene("Level");
    Object* a = Holder(1, scene);
    Object* b = Holder(2, scene);
    std::mt19937 random(27);
    std::uniform_real_distribution<float> place(-2.0f, 2.0f), size(0.2f, 1.5f), offset(-0.5f, 0.5f);
    // Four normal draws scaled to unit length give rotations spread evenly over all directions.
    std::normal_distribution<float> turn(0.0f, 1.0f);
    auto shape = [&](bool box) {
        return OracleShape{box, Vector3(offset(random), offset(random), offset(random)),
                           Vector3(size(random), size(random), size(random))};
    };
    auto rotation = [&]() {
        Quaternion q(turn(random), turn(random), turn(random), turn(random));
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
    };
    int compared = 0, touching = 0;
    for (int trial = 0; trial < 600; ++trial)
    {
        // Four trials in a row cover the pairings: sphere-sphere, box-sphere, sphere-box, box-box.
        const OracleShape sa = shape(trial % 2 == 1), sb = shape(trial % 4 >= 2);
        Shape(a, sa, Vector3(place(random), place(random), place(random)), rotation());
        Shape(b, sb, Vector3(place(random), place(random), place(random)), rotation());
        // The pair is judged 2% larger and 2% smaller. If both agree, the answer holds at true
        // size too. Two spheres of radius 1 at distance 2.0 touch when grown (reach 2.04) but not
        // when shrunk (1.96), so they are skipped.
        const bool grown = OracleTouch(a, sa, b, sb, 1.02);
        if (grown != OracleTouch(a, sa, b, sb, 0.98))
            continue; // near touching
        scene->Update(0.1f, Scene::kAnyFrame);
        // One sensor on each object allows one contact at most. Nothing clears the contacts
        // between trials, so a pair that has parted must also have lost its old one.
        const bool found = scene->GetSensorContacts().GetCount() == 1;
        EXPECT_EQ(found, grown) << "trial " << trial << (sa.box ? " box" : " sphere") << (sb.box ? " box" : " sphere");
        ++compared;
        touching += grown ? 1 : 0;
    }
    // These bounds keep the test from passing emptily, with nearly every pair skipped or nearly
    // all answers the same.
    EXPECT_GT(compared, 400);
    EXPECT_GT(touching, 50);
    EXPECT_LT(touching, compared - 50);
}

} // namespace
