/*
 * Exercises the sensor script package on three objects: one bare, one with an empty sensor list,
 * one moved and scaled. Scripts add, change and remove sensors by index, and the tests compare the
 * values read back with the native attributes on the object. Two rules run through the cases: the
 * attributes exist only while the object has a use for them, and positions are stored in local
 * units while scripts may give them in another space. The later tests feed bad handles, indices
 * and numbers and check that the stored sensors are unaffected.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Sensor.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: b, a bare object (no attributes); e, an object with sensor
// attributes but no sensor; p, a plain object moved to (10, 0, 0) and
// scaled by 2.
class AIScriptAPI_SensorTest : public ScriptAPIFixture::Test
{
protected:
    // Creates the objects first, then opens the script call, then makes the handles, because
    // handles belong to the open call.
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // The base SetUp can fail fatally and still return here, so nothing below may run until
        // that is ruled out.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Sensor::GetInstance()));
        m_bare = NewPlainObject(80);
        // Created with the sensor type, so the attributes are there from the start with no sensor
        // in them.
        m_empty = NewPlainObject(81, Object::kTypeSensor);
        m_placed = NewPlainObject(82);
        // The object has no parent, so its parent space and the global space agree. The offset of
        // 10 and the scale of 2 make local and global values easy to tell apart.
        m_placed->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kSpaceParent);
        m_placed->GetTransform().SetScale(Vector3(2.0f, 2.0f, 2.0f));
        // Brings the transform up to date with the new translation and scale before any test
        // converts a position through it.
        m_placed->GetTransform().Update();
        OpenWithUser();
        SetHandle("b", AIScriptHost::kHandleObject, m_bare);
        SetHandle("e", AIScriptHost::kHandleObject, m_empty);
        SetHandle("p", AIScriptHost::kHandleObject, m_placed);
    }
    // Gives the native sensor attributes of an object, or null when it has none. Tests use the
    // null to see that the attributes were deleted, so other callers must know that a sensor
    // exists.
    static const ObjectSensorAttributes* Sensors(const Object* object)
    {
        return static_cast<const ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    }

    Object* m_bare = nullptr;
    Object* m_empty = nullptr;
    Object* m_placed = nullptr;
};

// Follows the list from the first add to the last removal. The final rows also show that a shape
// type is cut to one byte: 300 reads back as 300 - 256 = 44, and bad handles make add return
// false.
TEST_F(AIScriptAPI_SensorTest, AddCreatesTheAttributesAndRemovingTheLastSensorDeletesThem)
{
    EXPECT_EQ(Result("sensor.add(b, sensor.kShapeTypeSphere)"), "true");
    ASSERT_NE(Sensors(m_bare), nullptr);
    // The state of a new sphere sensor: radius 1, active, id 0 and centred on the object's origin.
    EXPECT_EQ(Results("sensor.getCount(b), sensor.getShapeTypeAt(b, 0), sensor.getSphereRadiusAt(b, 0), "
                      "sensor.isActiveAt(b, 0), sensor.getIDAt(b, 0)"),
              (std::vector<std::string>{"1", "1", "1", "true", "0"}));
    EXPECT_EQ(Results("sensor.getSphereCenterAt(b, 0, 2)"), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(Result("sensor.add(b, sensor.kShapeTypeBox)"), "true");
    EXPECT_EQ(Results("sensor.getCount(b), sensor.getShapeTypeAt(b, 1)"), (std::vector<std::string>{"2", "2"}));

    Run("sensor.removeAt(b, 0)");
    EXPECT_EQ(Results("sensor.getCount(b), sensor.getShapeTypeAt(b, 0)"), (std::vector<std::string>{"1", "2"}))
        << "the later sensor moves down";
    Run("sensor.removeAt(b, 0)");
    EXPECT_EQ(Sensors(m_bare), nullptr);
    // The type bit has to go together with the attributes, or the object would still claim to have
    // sensors.
    EXPECT_EQ(m_bare->GetTypeMask() & Object::kTypeSensor, 0u);
    EXPECT_EQ(Results("sensor.getCount(b), sensor.isActiveAt(b, 0)"), (std::vector<std::string>{"0", "false"}));

    // An index past the list removes nothing, but an empty list still goes.
    Run("sensor.removeAt(e, 5)");
    EXPECT_EQ(Sensors(m_empty), nullptr);

    // Index 7 is past the three sensors, so nothing is removed, and as the list is not empty the
    // attributes stay too.
    Run("sensor.add(b, 1) sensor.add(b, 2) sensor.add(b, 2) sensor.removeAt(b, 7)");
    EXPECT_EQ(Result("sensor.getCount(b)"), "3");
    Run("sensor.removeAll(b)");
    EXPECT_EQ(Sensors(m_bare), nullptr);
    // The shape byte is stored as given.
    EXPECT_EQ(Results("sensor.add(b, 300), sensor.getShapeTypeAt(b, 0), sensor.add(nil, 1), sensor.add(u, 1)"),
              (std::vector<std::string>{"true", "44", "false", "false"}));
}

// A box is stored as two corners, and its centre and size are derived from them. Setting the size
// keeps the centre, and setting the centre keeps the size. The last argument of the centre calls
// selects the space: 0 global, 1 parent, 2 local.
TEST_F(AIScriptAPI_SensorTest, BoxesResizeAboutTheirCentreAndMoveWholeInASpace)
{
    // Size 2 about the local centre (1, 1, 1) puts the corners at 0 and 2 on each axis, the
    // starting point for the steps below.
    Run("sensor.add(p, sensor.kShapeTypeBox) sensor.setBoxSizeAt(p, 0, 2, 2, 2)");
    Run("sensor.setBoxCenterAt(p, 0, 1, 1, 1, 2)");
    const ObjectSensorAttributes::Sensor* box = &Sensors(m_placed)->GetSensorAt(0);
    ASSERT_EQ(box->first, Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(box->second, Vector3(2.0f, 2.0f, 2.0f));

    Run("sensor.setBoxSizeAt(p, 0, 2, 4, 6)");
    // The sensor is looked up again after the script calls, so the checks do not rely on the list
    // staying at the same place in memory.
    box = &Sensors(m_placed)->GetSensorAt(0);
    // The centre stays at 1 on each axis: y runs from 1 - 2 = -1 to 1 + 2 = 3, and z from 1 - 3 =
    // -2 to 1 + 3 = 4.
    EXPECT_EQ(box->first, Vector3(0.0f, -1.0f, -2.0f));
    EXPECT_EQ(box->second, Vector3(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(Results("sensor.getBoxSizeAt(p, 0)"), (std::vector<std::string>{"2", "4", "6"}));

    Run("sensor.setBoxCenterAt(p, 0, 5, 0, 0, 2)");
    box = &Sensors(m_placed)->GetSensorAt(0);
    // Half the size is (1, 2, 3), so around (5, 0, 0) the corners are (4, -2, -3) and (6, 2, 3).
    EXPECT_EQ(box->first, Vector3(4.0f, -2.0f, -3.0f));
    EXPECT_EQ(box->second, Vector3(6.0f, 2.0f, 3.0f));

    // Global (12, 0, 0) is local (1, 0, 0) on an object at x 10 scaled by 2;
    // its parent space is the global one here. Unknown spaces are local.
    Run("sensor.setBoxCenterAt(p, 0, 12, 0, 0, 0)");
    EXPECT_EQ(Results("sensor.getBoxCenterAt(p, 0, 2)"), (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(Results("sensor.getBoxCenterAt(p, 0, 0)"), (std::vector<std::string>{"12", "0", "0"}));
    EXPECT_EQ(Results("sensor.getBoxCenterAt(p, 0, 1)"), (std::vector<std::string>{"12", "0", "0"}));
    EXPECT_EQ(Results("sensor.getBoxCenterAt(p, 0, 7)"), (std::vector<std::string>{"1", "0", "0"}));
    Run("sensor.setBoxCenterAt(p, 0, 14, 2, 0, 1)");
    // Parent space works like global space here: x is (14 - 10) / 2 = 2 and y is 2 / 2 = 1.
    EXPECT_EQ(Results("sensor.getBoxCenterAt(p, 0, 2)"), (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(Results("sensor.getBoxSizeAt(p, 0)"), (std::vector<std::string>{"2", "4", "6"})) << "moving keeps the size";

    // A negative size swaps the corners; the size reads back positive.
    Run("sensor.setBoxSizeAt(p, 0, -2, 4, 6)");
    box = &Sensors(m_placed)->GetSensorAt(0);
    // With the centre at x 2 and a half size of -1, the first corner lands at 3 and the second at
    // 1.
    EXPECT_GT(box->first.x, box->second.x);
    EXPECT_EQ(Result("sensor.getBoxSizeAt(p, 0)"), "2");
}

// Centre and radius are changed separately, and each must survive a change of the other. Only the
// centre is converted between spaces.
TEST_F(AIScriptAPI_SensorTest, SpheresKeepRadiusOrCentreAndReadInEachSpace)
{
    Run("sensor.add(p, sensor.kShapeTypeSphere) sensor.setSphereRadiusAt(p, 0, 3)");
    Run("sensor.setSphereCenterAt(p, 0, 12, 4, 0, 0)");
    // Global (12, 4, 0) becomes local ((12 - 10) / 2, 4 / 2, 0) = (1, 2, 0).
    EXPECT_EQ(Results("sensor.getSphereCenterAt(p, 0, 2)"), (std::vector<std::string>{"1", "2", "0"}));
    EXPECT_EQ(Results("sensor.getSphereCenterAt(p, 0, 0)"), (std::vector<std::string>{"12", "4", "0"}));
    EXPECT_EQ(Result("sensor.getSphereRadiusAt(p, 0)"), "3") << "the radius stays in local units";
    Run("sensor.setSphereRadiusAt(p, 0, -1)");
    // Space 7 is unknown and read as local. The centre is the same as before the radius changed.
    EXPECT_EQ(Results("sensor.getSphereCenterAt(p, 0, 7)"), (std::vector<std::string>{"1", "2", "0"}));
    // A negative radius is stored as given, without clamping or taking its absolute value.
    EXPECT_EQ(Result("sensor.getSphereRadiusAt(p, 0)"), "-1");
}

TEST_F(AIScriptAPI_SensorTest, IDsActivityAndBits)
{
    Run("sensor.add(b, 1) sensor.add(b, 1)");
    // The rows run in order on the same sensor, and each leaves its change for the next, so they
    // cannot be reordered freely. Ids keep the low byte of large values, 300 giving 44, while -5
    // gives 0. Bits 0 to 15 exist, and setting 16, 20 or infinity has no effect.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sensor.setIDAt(b, 0, 300) return sensor.getIDAt(b, 0)", "44"},
        {"sensor.setIDAt(b, 0, -5) return sensor.getIDAt(b, 0)", "0"},
        {"return sensor.getCategoryBitAt(b, 0, 0)", "true"},
        {"return sensor.getMaskBitAt(b, 0, 0)", "true"},
        {"return sensor.getCategoryBitAt(b, 0, 3)", "false"},
        {"sensor.setCategoryBitAt(b, 0, 3, true) return sensor.getCategoryBitAt(b, 0, 3)", "true"},
        {"sensor.setCategoryBitAt(b, 0, 0, false) return sensor.getCategoryBitAt(b, 0, 0)", "false"},
        {"sensor.setCategoryBitAt(b, 0, 20, true) return sensor.getCategoryBitAt(b, 0, 20)", "false"},
        {"sensor.setMaskBitAt(b, 0, 15, true) return sensor.getMaskBitAt(b, 0, 15)", "true"},
        {"sensor.setMaskBitAt(b, 0, 16, true) return sensor.getMaskBitAt(b, 0, 16)", "false"},
        {"sensor.setMaskBitAt(b, 0, 1/0, true) return sensor.getMaskBitAt(b, 0, 2^32)", "false"},
        {"sensor.setActiveAt(b, 1, false) return sensor.isActiveAt(b, 1)", "false"},
    };
    // Wrapping a row in a function that is called at once lets its statements run where a single
    // expression is expected.
    for (const auto& c : cases)
        EXPECT_EQ(Result("(function() " + c.first + " end)()"), c.second) << c.first;
    const ObjectSensorAttributes::Sensor& first = Sensors(m_bare)->GetSensorAt(0);
    // The category starts as 1: setting bit 3 gives 9 and clearing bit 0 leaves 8. The mask keeps
    // its bit 0 and gains bit 15, which gives 0x8001.
    EXPECT_EQ(first.category, 0x8);
    EXPECT_EQ(first.mask, 0x8001);
    EXPECT_EQ(Sensors(m_bare)->GetSensorAt(1).category, 1) << "bits belong to their own sensor";

    // The attributes' any-active flag follows the sensors.
    Run("sensor.setAllActive(b, false)");
    EXPECT_EQ(Sensors(m_bare)->GetFlags() & ObjectSensorAttributes::kFlagAnySensorActive, 0u);
    EXPECT_EQ(Results("sensor.isActiveAt(b, 0), sensor.isActiveAt(b, 1)"), (std::vector<std::string>{"false", "false"}));
    // The number 1 counts as true. One active sensor is enough to raise the flag again.
    Run("sensor.setActiveAt(b, 1, 1)");
    EXPECT_NE(Sensors(m_bare)->GetFlags() & ObjectSensorAttributes::kFlagAnySensorActive, 0u);
}

// Each getter with a bad handle, an object without sensors, or an index at
// the count gives its default with the same number of results; setters
// change nothing.
TEST_F(AIScriptAPI_SensorTest, BadCallsGiveTheDefaultsOfEachRow)
{
    // One box sensor, so index 0 of p is valid and index 1 is the first one past the end.
    Run("sensor.add(p, 2)");
    // In each row the percent sign stands for the handle and the hash sign for the index. The
    // expected text also fixes the number of results, three nils for a position or a size.
    const std::vector<std::pair<std::string, std::string>> getters = {
        {"getCount(%)", "0"},
        {"isActiveAt(%, #)", "false"},
        {"getIDAt(%, #)", "nil"},
        {"getShapeTypeAt(%, #)", "nil"},
        {"getSphereCenterAt(%, #, 0)", "nil,nil,nil"},
        {"getSphereRadiusAt(%, #)", "nil"},
        {"getBoxCenterAt(%, #, 0)", "nil,nil,nil"},
        {"getBoxSizeAt(%, #)", "nil,nil,nil"},
        {"getCategoryBitAt(%, #, 0)", "false"},
        {"getMaskBitAt(%, #, 0)", "false"},
    };
    // Fills in a row and wraps it in the Lua helper that joins the results into one text. The
    // loops run until no marker is left, so a handle or index text must not itself contain a
    // marker, or they would not end.
    auto with = [](std::string call, const char* h, const char* index) {
        for (size_t at; (at = call.find('%')) != std::string::npos;)
            call.replace(at, 1, h);
        for (size_t at; (at = call.find('#')) != std::string::npos;)
            call.replace(at, 1, index);
        return "joined(sensor." + call + ")";
    };
    // getCount counts p's one sensor: only the per-index rows see "p, 1".
    for (const auto& [h, index] : std::vector<std::pair<const char*, const char*>>{
             {"nil", "0"}, {"b", "0"}, {"u", "0"}, {"handle(999)", "0"}, {"p", "1"}, {"p", "4e9"}})
    {
        for (const auto& getter : getters)
        {
            if (getter.first == "getCount(%)" && std::string(h) == "p")
                continue;
            EXPECT_EQ(Result(with(getter.first, h, index)), getter.second) << h << " " << getter.first;
        }
        // The setters are called with the same bad pairs, with values unlike the defaults, so that
        // a write that got through would show in the checks after the loop.
        Run(with("setActiveAt(%, #, false)", h, index));
        Run(with("setIDAt(%, #, 9)", h, index));
        Run(with("setBoxSizeAt(%, #, 9, 9, 9)", h, index));
        Run(with("setBoxCenterAt(%, #, 9, 9, 9, 2)", h, index));
        Run(with("setSphereCenterAt(%, #, 9, 9, 9, 2)", h, index));
        Run(with("setSphereRadiusAt(%, #, 9)", h, index));
        Run(with("setCategoryBitAt(%, #, 4, true)", h, index));
        Run(with("setMaskBitAt(%, #, 4, true)", h, index));
    }
    // Sensor 0 of p must still look newly added: id 0, only bit 0 in category and mask, an empty
    // box and radius 1.
    const ObjectSensorAttributes::Sensor& box = Sensors(m_placed)->GetSensorAt(0);
    EXPECT_EQ(box.id, 0);
    EXPECT_EQ(box.category, 1);
    EXPECT_EQ(box.mask, 1);
    EXPECT_EQ(box.second, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(box.radius, 1.0f);
    EXPECT_EQ(m_bare->GetTypeMask(), 0u) << "only add creates the attributes";
}

// NaN coordinates, sizes and indices, spaces and bits far out: nothing
// crashes and the list stays as it was.
TEST_F(AIScriptAPI_SensorTest, HostileNumbersReachNoOtherSensor)
{
    // The first sensor even has NaN as its shape type. The second is the one to protect and is not
    // addressed by any call below.
    Run("sensor.add(p, 0/0) sensor.add(p, 2)");
    // Each text serves as index, space, bit number and coordinate in turn, so one pass covers them
    // all.
    for (const char* args : {"0/0", "-1", "1e30", "-1/0"})
    {
        const std::string a(args);
        Run("sensor.setBoxCenterAt(p, " + a + ", " + a + ", 0/0, 1, " + a + ")");
        Run("sensor.setBoxSizeAt(p, " + a + ", 0/0, " + a + ", 1)");
        Run("sensor.setSphereCenterAt(p, " + a + ", 0/0, 0/0, 0/0, " + a + ")");
        Run("sensor.setCategoryBitAt(p, " + a + ", " + a + ", true)");
        Run("sensor.setIDAt(p, " + a + ", " + a + ")");
        // The values are not fixed here, only that the getter still returns something for such
        // arguments.
        EXPECT_FALSE(Results("sensor.getBoxCenterAt(p, " + a + ", " + a + ")").empty());
        EXPECT_FALSE(Results("sensor.getMaskBitAt(p, " + a + ", " + a + ")").empty());
    }
    // NaN, -1 and -inf address sensor 0; 1e30 addresses none.
    const ObjectSensorAttributes::Sensor& second = Sensors(m_placed)->GetSensorAt(1);
    // The second sensor keeps the corner and id of a new one, which shows that no write strayed
    // from sensor 0 into its neighbour.
    EXPECT_EQ(second.first, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(second.id, 0);
    EXPECT_EQ(Result("sensor.getCount(p)"), "2");
}

// Runs the package's Lua checks. Requiring more than 8 of them keeps an empty or broken-off script
// from passing.
TEST_F(AIScriptAPI_SensorTest, ScriptedSensorPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPISensor.lua");
    EXPECT_GT(outcome.checks, 8);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace
