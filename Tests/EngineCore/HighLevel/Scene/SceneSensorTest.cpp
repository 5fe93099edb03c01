/*
 * Puts objects with sensors into a scene and checks which contacts, script events and ray hits
 * result. Sensing builds an object from a list of sensor specs, and Pass runs one scene frame,
 * delivers the queued messages and returns the traced events as text. Contacts live in the scene
 * from one frame to the next, so the tests depend on the order of passes: a first touch traces a
 * begin and a collision, a lasting one only a collision, and a parting an end. The ray cast test
 * needs no pass, as it queries the scene directly.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The defaults describe a sensor that meets another default one: tested kind, active, and a mask
// equal to the other's category. A test then changes just the field it is about.
struct SensorSpec
{
    uint8_t shape = ObjectSensorAttributes::kShapeSphere;
    uint8_t id = 0;
    float radius = 1.0f;                      // spheres: centred on the object
    Vector3 half = Vector3(1.0f, 1.0f, 1.0f); // boxes: centred on the object
    uint8_t kind = ObjectSensorAttributes::kKindTested;
    bool active = true;
    uint16_t category = 1, mask = 1;
};

SensorSpec Sphere1(uint8_t id = 0)
{
    SensorSpec s;
    s.id = id;
    return s;
}
SensorSpec Box1(uint8_t id = 0)
{
    SensorSpec s;
    s.shape = ObjectSensorAttributes::kShapeBox;
    s.id = id;
    return s;
}

class SceneSensorTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the fixture is used further.
        if (!HasFatalFailure())
            m_scene = NewScene("Level");
    }

    // An active object of the scene at position with the sensors given; an
    // AI controller with the models unless withAI is false.
    Object* Sensing(uint32_t id, const Vector3& position, std::vector<SensorSpec> sensors,
                    std::vector<AIModel*> models = {}, bool withAI = true,
                    const Quaternion& rotation = Quaternion())
    {
        Object* object;
        if (withAI)
            object = NewObject(id, models, m_scene);
        else
        {
            // This path goes round NewObject, so the object is registered with the scene and added
            // to m_objects here.
            object = m_kernel->GetObjectFactory()->CreateObject(0, id);
            EXPECT_TRUE(m_scene->RegisterObject(object, false));
            m_objects.push_back(object);
        }
        object->CreateAttributes(Object::kTypeSensor, true);
        auto* attributes = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
        for (const SensorSpec& spec : sensors)
        {
            int32_t i;
            EXPECT_TRUE(attributes->AddSensor(i));
            attributes->SetSensorShapeTypeAt(i, spec.shape);
            attributes->SetSensorIDAt(i, spec.id);
            attributes->SetSensorKindAt(i, spec.kind);
            attributes->SetSensorCategoryAt(i, spec.category);
            attributes->SetSensorMaskAt(i, spec.mask);
            // Any shape type other than box gets a sphere, including the unknown type 3 that one
            // case uses. That sensor thus has a sphere that would overlap, and only its type can
            // keep it from touching.
            if (spec.shape == ObjectSensorAttributes::kShapeBox)
                attributes->SetSensorBoxAt(i, Box(Vector3(0.0f, 0.0f, 0.0f) - spec.half, spec.half));
            else
                attributes->SetSensorSphereAt(i, Sphere(Vector3(0.0f, 0.0f, 0.0f), spec.radius));
            attributes->SetSensorActiveAt(i, spec.active);
        }
        Move(object, position, rotation);
        return object;
    }
    static void Move(Object* object, const Vector3& position, const Quaternion& rotation = Quaternion())
    {
        object->GetTransform().SetTranslation(position, kSpaceGlobal);
        object->GetTransform().SetRotation(rotation, kSpaceGlobal);
        object->Update(true);
    }
    // A model that traces the three events with their arguments, then tag.
    AIModel* Listener(const char* name, const std::string& tag = "")
    {
        std::string extra = GameFixture::kTraceArguments;
        // The tag is appended after the arguments, so it closes each event's text and tells which
        // of several listeners received it.
        if (!tag.empty())
            extra += "\ntrace = trace .. '" + tag + "'";
        return NewModel(name, {{"onSensorCollisionBegin", 0}, {"onSensorCollision", 0}, {"onSensorCollisionEnd", 0}},
                        {}, nullptr, extra);
    }
    // One scene frame, then the messages it queued are delivered; object
    // handles read "object".
    std::string Pass()
    {
        m_scene->Update(0.1f, Scene::kAnyFrame);
        // The scene update only queues the events; this frame of zero length delivers them, so the
        // trace has to be read after it.
        Frame(0.0f);
        // Object handles print as addresses that change from run to run, so they are replaced by a
        // fixed word. A nil partner is left as it is.
        return std::regex_replace(Trace(), std::regex("userdata: 0x[0-9a-f]+"), "object");
    }
    void Remove(Object* object) { EXPECT_TRUE(m_scene->RemoveObject(object, false)); }
    uint32_t Contacts() const { return m_scene->GetSensorContacts().GetCount(); }

    Scene* m_scene = nullptr;
};

TEST_F(SceneSensorTest, ShapesTouchAsTheirGeometrySays)
{
    // Each of these differs from a plain unit sphere in one field. They are placed at distance 1,
    // well within the reach of 2, so only that field can prevent the contact. The mask 2 shares no
    // bit with the category 1.
    SensorSpec inactive = Sphere1(), otherKind = Sphere1(), otherShape = Sphere1(), masked = Sphere1();
    inactive.active = false;
    otherKind.kind = 1;
    otherShape.shape = 3;
    masked.mask = 2;
    // A quaternion holds the sine and cosine of half the angle: 0.3927 radians is 22.5 degrees,
    // for a turn of 45.
    const float turn = std::sin(0.39269908f); // 45 degrees about Y
    const Quaternion diagonal(0.0f, turn, 0.0f, std::cos(0.39269908f));
    // Exact touching at 2.0 counts once a box is involved, but not between two spheres. A unit box
    // turned by 45 degrees reaches 1.414 along x and the other box's face is at 1, so they meet
    // below 2.414: 2.5 is clear and 2.3 is inside.
    struct Case
    {
        const char* name;
        SensorSpec a, b;
        float distance;
        bool rotated, contact;
    } cases[] = {
        {"spheres apart", Sphere1(), Sphere1(), 2.5f, false, false},
        {"spheres touching", Sphere1(), Sphere1(), 2.0f, false, false},
        {"spheres overlapping", Sphere1(), Sphere1(), 1.5f, false, true},
        {"sphere box apart", Sphere1(), Box1(), 2.5f, false, false},
        {"sphere box touching", Sphere1(), Box1(), 2.0f, false, true},
        {"box sphere touching", Box1(), Sphere1(), 2.0f, false, true},
        {"box sphere overlapping", Box1(), Sphere1(), 1.5f, false, true},
        {"boxes apart", Box1(), Box1(), 2.5f, false, false},
        {"boxes touching on a face", Box1(), Box1(), 2.0f, false, true},
        {"boxes overlapping", Box1(), Box1(), 1.5f, false, true},
        {"turned box clear of the corner", Box1(), Box1(), 2.5f, true, false},
        {"turned box corner inside", Box1(), Box1(), 2.3f, true, true},
        {"inactive sensor", Sphere1(), inactive, 1.0f, false, false},
        {"kind other than 2", Sphere1(), otherKind, 1.0f, false, false},
        {"unknown shape", Sphere1(), otherShape, 1.0f, false, false},
        {"mask refuses the category", Sphere1(), masked, 1.0f, false, false},
    };
    // Ids keep counting up, so no case reuses the ids of an earlier one.
    uint32_t id = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object* a = Sensing(++id, Vector3(0.0f, 0.0f, 0.0f), {c.a});
        Object* b = Sensing(++id, Vector3(c.distance, 0.0f, 0.0f), {c.b}, {}, true,
                            c.rotated ? diagonal : Quaternion());
        Pass();
        EXPECT_EQ(Contacts(), c.contact ? 1u : 0u);
        Remove(a);
        Remove(b);
        // A pass after the removal lets the contact end. A leftover would spoil the counts of the
        // following cases, so the check stops the test.
        Pass();
        ASSERT_EQ(Contacts(), 0u);
    }
}

TEST_F(SceneSensorTest, OnlyObjectsWithAnAIControllerAreTestedAndHeard)
{
    // This object stays in place for the whole test and is the guard's partner later on.
    Object* plain = Sensing(1, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(4)}, {}, false);
    Object* other = Sensing(2, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(5)}, {}, false);
    EXPECT_EQ(Pass(), "");
    EXPECT_EQ(Contacts(), 0u) << "neither has AI";
    Remove(other);

    Object* guard = Sensing(3, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(2)}, {Listener("Guard")});
    // The arguments are the listener's own sensor ID, the partner object and the partner's sensor
    // ID. The first pass reports both the begin and the collision.
    EXPECT_EQ(Pass(), "onSensorCollisionBegin;[2][object][4]onSensorCollision;[2][object][4]");
    EXPECT_EQ(Pass(), "onSensorCollision;[2][object][4]");
    // At distance 5 the two unit spheres are apart: one end is reported, then nothing.
    Move(guard, Vector3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(Pass(), "onSensorCollisionEnd;[2][object][4]");
    EXPECT_EQ(Pass(), "");
    EXPECT_EQ(Contacts(), 0u);
    (void)plain;
}

TEST_F(SceneSensorTest, WithoutAGameContactsNeitherContinueNorEnd)
{
    Sensing(1, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(1)}, {Listener("Guard")});
    Object* intruder = Sensing(2, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(2)}, {}, false);
    // Begins the contact while there is still a game.
    Pass();
    Move(intruder, Vector3(9.0f, 0.0f, 0.0f));
    // The spheres are already apart when this update runs, yet without a game the contact is
    // neither ended nor dropped: it stays in the table as pending. Once the game is back, the next
    // pass reports the end.
    m_kernel->SetCurrentGame(nullptr);
    m_scene->Update(0.1f, Scene::kAnyFrame);
    m_kernel->SetCurrentGame(m_game);
    ASSERT_EQ(Contacts(), 1u);
    EXPECT_EQ(m_scene->GetSensorContacts().GetValueAt(0), Scene::kSensorContactPending);
    EXPECT_EQ(Pass(), "onSensorCollisionEnd;[1][object][2]");
}

TEST_F(SceneSensorTest, APartnerRemovedFromTheSceneEndsTheContactWithANilObject)
{
    Sensing(1, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(1)}, {Listener("Guard")});
    Object* intruder = Sensing(2, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(2)}, {}, false);
    Pass();
    Remove(intruder);
    // The partner's sensor ID 2 is still reported although the object itself reads nil.
    EXPECT_EQ(Pass(), "onSensorCollisionEnd;[1][nil][2]");
}

TEST_F(SceneSensorTest, TwoSensorsSharingAnIDMakeOneContact)
{
    // Both sensors overlap the partner, but a contact is told apart by object ids and sensor IDs,
    // which are the same for the two. One begin and one collision come out instead of two of each.
    Sensing(1, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(7), Sphere1(7)}, {Listener("Guard")});
    Sensing(2, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(3)}, {}, false);
    EXPECT_EQ(Pass(), "onSensorCollisionBegin;[7][object][3]onSensorCollision;[7][object][3]");
    EXPECT_EQ(Contacts(), 1u);
}

// Contact keys cleared bits 23 to 30 of the ids to hold the sensor IDs: the
// object of id 1 + 2^23 aliased id 1, which received its events.
TEST_F(SceneSensorTest, IdsThatDifferOnlyAboveBit22StayApart)
{
    // This listener is 50 away from the others and touches nothing, so an F in the trace would
    // mean that it got another object's events.
    Sensing(1, Vector3(50.0f, 0.0f, 0.0f), {Sphere1(1)}, {Listener("Far", "F")});
    // 0x800001 is 2^23 + 1, which equals 1 once bits 23 to 30 are cleared.
    Sensing(0x800001, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(0)}, {Listener("Near", "N")});
    Sensing(5, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(2)}, {}, false);
    EXPECT_EQ(Pass(), "onSensorCollisionBegin;[0][object][2]NonSensorCollision;[0][object][2]N");
    const uint128 key = m_scene->GetSensorContacts().GetKeyAt(0);
    const uint128 expected = Scene::MakeSensorContactKey(0x800001, 0, 5, 2);
    EXPECT_TRUE(key == expected);
    EXPECT_FALSE(Scene::MakeSensorContactKey(1, 1, 5, 2) == expected);
}

// For ids below 2^23 events come in the order of the former 32-bit keys:
// the sensor ID of the smaller id first, then that id.
TEST_F(SceneSensorTest, ContactsOfOrdinaryIdsAreOrderedBySensorIDThenId)
{
    // Each row must sort before the next. Id 5 with sensor 0 precedes id 3 with sensor 1, as the
    // sensor ID weighs more than the id. The third row differs from the second only in the larger
    // id's sensor ID. The last has sensor ID 0 but ids above 2^23, which put it after all the
    // ordinary ones.
    struct Case
    {
        uint32_t idA;
        uint8_t sensorA;
        uint32_t idB;
        uint8_t sensorB;
    } order[] = {{5, 0, 9, 0}, {3, 1, 9, 0}, {3, 1, 9, 4}, {2, 3, 4, 0}, {0x80000001u, 0, 0x80000002u, 0}};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
    {
        SCOPED_TRACE(i);
        const Case& x = order[i - 1];
        const Case& y = order[i];
        // The second key is built with its two sides swapped, so the order must also hold
        // whichever object is named first.
        EXPECT_TRUE(Scene::MakeSensorContactKey(x.idA, x.sensorA, x.idB, x.sensorB) <
                    Scene::MakeSensorContactKey(y.idB, y.sensorB, y.idA, y.sensorA));
    }
}

// Contacts outlived an unload: the first touch of the same ids in the
// reloaded scene continued the old contact and never began.
TEST_F(SceneSensorTest, AnUnloadForgetsTheContacts)
{
    AIModel* guard = Listener("Guard");
    Sensing(1, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(1)}, {guard});
    Sensing(2, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(2)}, {}, false);
    Pass();
    m_scene->Unload();
    EXPECT_EQ(Contacts(), 0u);
    // The scene is only marked as loaded again; the objects are then made anew with the same ids,
    // so a remembered contact would match them.
    m_scene->SetLoaded(true);
    Sensing(1, Vector3(0.0f, 0.0f, 0.0f), {Sphere1(1)}, {guard});
    Sensing(2, Vector3(1.0f, 0.0f, 0.0f), {Sphere1(2)}, {}, false);
    EXPECT_EQ(Pass(), "onSensorCollisionBegin;[1][object][2]onSensorCollision;[1][object][2]");
}

TEST_F(SceneSensorTest, RayCastsFindTheNearestSensorTheSegmentEnters)
{
    // Both sensors sit on the nearer object with an ID of their own, so the search for 9 can find
    // nothing but these two.
    SensorSpec idle = Sphere1(9), loose = Sphere1(9);
    idle.active = false;
    loose.kind = 1;
    Object* sphere = Sensing(1, Vector3(0.0f, 0.0f, -10.0f), {idle, loose, Sphere1(3)});
    Object* box = Sensing(2, Vector3(0.0f, 0.0f, -20.0f), {Box1(8)});
    const Ray3 down(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -100.0f));
    // Distances are squared and run to the point of entry. The sphere's surface is at z -9, giving
    // 81, and the box's face at z -19, giving 361. A ray that starts inside a sphere hits at 0,
    // and one that ends at z -8 stops short of the surface. The range 4 to 8 includes its upper
    // end and passes over the nearer sphere with ID 3.
    struct Case
    {
        const char* name;
        Ray3 ray;
        int filter; // -1 none, else the ID asked for; 1000 a range 4..8
        Object* hit;
        float distance;
        uint8_t id;
    } cases[] = {
        {"nearest first", down, -1, sphere, 81.0f, 3},
        {"by ID", down, 8, box, 361.0f, 8},
        {"inactive and loose sensors are never hit", down, 9, nullptr, 0.0f, 0},
        {"an ID above 255 matches none", down, 256, nullptr, 0.0f, 0},
        {"in range", down, 1000, box, 361.0f, 8},
        {"origin inside a sphere", Ray3(Vector3(0.0f, 0.5f, -10.0f), Vector3(0.0f, 0.5f, -30.0f)), -1, sphere, 0.0f, 3},
        {"ends short", Ray3(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -8.0f)), -1, nullptr, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The outputs start with wrong values, so a miss passes only if the cast itself resets the
        // object to null and, where it returns an ID, that to 0.
        Object* hit = box;
        float distance = 0.0f;
        uint8_t id = 77;
        bool found;
        if (c.filter < 0)
            found = m_scene->RayCastFirstSensor(c.ray, hit, distance, id);
        else if (c.filter == 1000)
            found = m_scene->RayCastFirstSensorWithIDInRange(c.ray, hit, distance, id, 4, 8);
        else
        {
            found = m_scene->RayCastFirstSensorWithID(c.ray, hit, distance, static_cast<uint32_t>(c.filter));
            // The search by ID returns no ID, so the one asked for stands in for the shared check
            // below.
            id = found ? static_cast<uint8_t>(c.filter) : 0;
        }
        EXPECT_EQ(found, c.hit != nullptr);
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(id, c.id);
        if (c.hit)
        {
            EXPECT_NEAR(distance, c.distance, 1e-3f);
        }
    }
}

} // namespace
