// The sensor natives through the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_bare has no attributes; m_placed is moved to (10, 0, 0) and scaled by 2.
class AINative_SensorTest : public NativeFixture::Test
{
protected:
    // The base SetUp can fail with a fatal assertion, which returns from that function alone, so
    // the flag is asked for here before the objects are made.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_bare = NewPlainObject(80);
        m_placed = NewPlainObject(81);
        m_placed->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kSpaceParent);
        m_placed->GetTransform().SetScale(Vector3(2.0f, 2.0f, 2.0f));
        m_placed->GetTransform().Update();
        Begin();
    }
    static const ObjectSensorAttributes* Sensors(const Object* object)
    {
        // A static_cast of null stays null, so an object without sensor attributes gives nullptr,
        // and the tests compare against that.
        return static_cast<const ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    }
    ObjectSensorAttributes& Writable()
    {
        // Dereferences without a check, so call it only after a sensor has been added to m_placed.
        return *static_cast<ObjectSensorAttributes*>(m_placed->GetAttributes(Object::kTypeSensor));
    }
    // Every field of every sensor, to see that nothing changed.
    static std::string Dump(const Object* object)
    {
        // Missing attributes get a text of their own, so losing them can't look like an empty
        // sensor list.
        const ObjectSensorAttributes* sensors = Sensors(object);
        if (!sensors)
            return "none";
        // The attributes' flags come first, then one part per sensor, opened by a bar. The fields
        // run flags, id, shape, category, mask, first, second, radius. "1|1 0 2 1 1 -1 -2 -3 1 2 3
        // 1" is thus one active sensor with id 0, shape 2, category and mask 1, corners (-1,-2,-3)
        // and (1,2,3), and radius 1.
        std::string text = std::to_string(sensors->GetFlags());
        for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i)
        {
            const ObjectSensorAttributes::Sensor& s = sensors->GetSensorAt(i);
            char line[256];
            std::snprintf(line, sizeof(line), "|%u %u %u %u %u %g %g %g %g %g %g %g", s.flags, s.id, s.shape,
                          s.category, s.mask, s.first.x, s.first.y, s.first.z, s.second.x, s.second.y, s.second.z,
                          s.radius);
            text += line;
        }
        return text;
    }
    Value Placed() { return ObjectHandle(m_placed); }

    Object* m_bare = nullptr;
    Object* m_placed = nullptr;
};

// The object starts without attributes: counting gives 0 and creates nothing that the test relies
// on, while the first add makes the attributes and puts sensor 0 in them.
TEST_F(AINative_SensorTest, AddMakesTheAttributesWithTheDefaultsAndKeepsTheShapesLowByte)
{
    EXPECT_EQ(Call("sensor.getCount", {Placed()}), "0");
    EXPECT_EQ(Call("sensor.add", {Placed(), Number(1.0f)}), "true");
    ASSERT_NE(Sensors(m_placed), nullptr);
    EXPECT_EQ(Call("sensor.getCount", {Placed()}), "1");
    EXPECT_EQ(Call("sensor.isActiveAt", {Placed(), Number(0.0f)}), "true");
    EXPECT_EQ(Call("sensor.getIDAt", {Placed(), Number(0.0f)}), "0");
    EXPECT_EQ(Call("sensor.getSphereRadiusAt", {Placed(), Number(0.0f)}), "1");
    // A new sensor has bit 0 set in both category and mask; bit 1 is read too, to show that the
    // category isn't simply full.
    EXPECT_EQ(Call("sensor.getCategoryBitAt", {Placed(), Number(0.0f), Number(0.0f)}), "true");
    EXPECT_EQ(Call("sensor.getCategoryBitAt", {Placed(), Number(0.0f), Number(1.0f)}), "false");
    EXPECT_EQ(Call("sensor.getMaskBitAt", {Placed(), Number(0.0f), Number(0.0f)}), "true");

    struct Case
    {
        float given;
        const char* stored;
    };
    // The shape is cut to its low byte and not checked against known shapes: 7 stays 7, 257 - 256
    // gives 1, and -1 wraps to 255.
    const Case cases[] = {{2.0f, "2"}, {7.0f, "7"}, {257.0f, "1"}, {-1.0f, "255"}, {0.0f, "0"}};
    for (uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        EXPECT_EQ(Call("sensor.add", {Placed(), Number(cases[i].given)}), "true");
        // Sensor 0 was added above, so case i lands at index i + 1.
        EXPECT_EQ(Call("sensor.getShapeTypeAt", {Placed(), Number(static_cast<float>(i + 1))}), cases[i].stored)
            << cases[i].given;
    }
    EXPECT_EQ(Call("sensor.add", {HandleNumber(0), Number(1.0f)}), "false");
}

// Indices shift down on removal, so each call below has to be read against the list as the calls
// before it left it.
TEST_F(AINative_SensorTest, RemovingClosesTheGapAndTheLastSensorTakesTheAttributes)
{
    // The id less 10 is the index: 10 goes to sensor 0, 11 to 1 and 12 to 2. The ids then tell
    // which sensors are left.
    for (float id : {10.0f, 11.0f, 12.0f})
    {
        Call("sensor.add", {Placed(), Number(1.0f)});
        Call("sensor.setIDAt", {Placed(), Number(id - 10.0f), Number(id)});
    }
    // Index 3 equals the count, so nothing is removed.
    Call("sensor.removeAt", {Placed(), Number(3.0f)});
    EXPECT_EQ(Call("sensor.getCount", {Placed()}), "3");
    Call("sensor.removeAt", {Placed(), Number(1.0f)});
    EXPECT_EQ(Call("sensor.getCount", {Placed()}), "2");
    // Removing index 1 from 10, 11, 12 leaves 10, 12, so the former third sensor now answers at
    // index 1.
    EXPECT_EQ(Call("sensor.getIDAt", {Placed(), Number(1.0f)}), "12");
    // The same index twice empties the list, because 12 moves down to 0 after 10 is gone.
    Call("sensor.removeAt", {Placed(), Number(0.0f)});
    Call("sensor.removeAt", {Placed(), Number(0.0f)});
    EXPECT_EQ(Sensors(m_placed), nullptr);
    // The type mask has to lose its sensor bit together with the attributes, or the object would
    // still claim to have them.
    EXPECT_EQ(m_placed->GetTypeMask() & Object::kTypeSensor, 0u);
    EXPECT_EQ(Call("sensor.getCount", {Placed()}), "0");

    // Adding after the attributes were dropped has to build them again.
    EXPECT_EQ(Call("sensor.add", {Placed(), Number(2.0f)}), "true");
    Call("sensor.add", {Placed(), Number(2.0f)});
    EXPECT_EQ(Call("sensor.getCount", {Placed()}), "2");
    Call("sensor.removeAll", {Placed()});
    EXPECT_EQ(Sensors(m_placed), nullptr);
}

TEST_F(AINative_SensorTest, ActiveSwitchesOneAndAll)
{
    Call("sensor.add", {Placed(), Number(1.0f)});
    Call("sensor.add", {Placed(), Number(1.0f)});
    Call("sensor.setActiveAt", {Placed(), Number(1.0f), Boolean(false)});
    // The two answers are joined into one text, so a single comparison shows that sensor 1 changed
    // and sensor 0 didn't.
    EXPECT_EQ(Call("sensor.isActiveAt", {Placed(), Number(0.0f)}) + Call("sensor.isActiveAt", {Placed(), Number(1.0f)}),
              "truefalse");
    Call("sensor.setAllActive", {Placed(), Boolean(false)});
    // The attributes keep a summary flag besides each sensor's own; it has to be clear once no
    // sensor is active.
    EXPECT_EQ(Sensors(m_placed)->GetFlags() & ObjectSensorAttributes::kFlagAnySensorActive, 0u);
    Call("sensor.setAllActive", {Placed(), Boolean(true)});
    EXPECT_EQ(Call("sensor.isActiveAt", {Placed(), Number(0.0f)}) + Call("sensor.isActiveAt", {Placed(), Number(1.0f)}),
              "truetrue");
    // Index 2 is the count. It reads false even though both real sensors are active.
    EXPECT_EQ(Call("sensor.isActiveAt", {Placed(), Number(2.0f)}), "false");
}

TEST_F(AINative_SensorTest, BoxesResizeAboutTheirCentreAndTheSphereSharesTheMinimum)
{
    Call("sensor.add", {Placed(), Number(2.0f)});
    const Value at0 = Number(0.0f);
    // The box is centred on the origin, so half of each size goes to either side: 2, 4, 6 gives
    // the corners (-1,-2,-3) and (1,2,3).
    Call("sensor.setBoxSizeAt", {Placed(), at0, Number(2.0f), Number(4.0f), Number(6.0f)});
    // The reference is held to the end of the test, which works because no sensor is added or
    // removed after this point.
    const ObjectSensorAttributes::Sensor& s = Sensors(m_placed)->GetSensorAt(0);
    EXPECT_EQ(Dump(m_placed), "1|1 0 2 1 1 -1 -2 -3 1 2 3 1");
    EXPECT_EQ(Call("sensor.getBoxSizeAt", {Placed(), at0}), "2,4,6");
    EXPECT_EQ(Call("sensor.getBoxCenterAt", {Placed(), at0, Number(2.0f)}), "0,0,0");
    // Moving the centre shifts both corners and keeps the size: x goes from -1..1 to 4..6, while y
    // and z stay.
    Call("sensor.setBoxCenterAt", {Placed(), at0, Number(5.0f), Number(0.0f), Number(0.0f), Number(2.0f)});
    EXPECT_EQ(Dump(m_placed), "1|1 0 2 1 1 4 -2 -3 6 2 3 1");
    // The sphere's centre is kept in first, which is also the box's minimum, so reading it from a
    // box gives that corner.
    EXPECT_EQ(Call("sensor.getSphereCenterAt", {Placed(), at0, Number(2.0f)}), "4,-2,-3");
    // A negative size puts the minimum above the maximum; the size reads positive.
    Call("sensor.setBoxSizeAt", {Placed(), at0, Number(-2.0f), Number(4.0f), Number(6.0f)});
    // With the centre at 5 and a half size of -1, the minimum becomes 5 + 1 = 6 and the maximum 5
    // - 1 = 4.
    EXPECT_GT(s.first.x, s.second.x);
    EXPECT_EQ(Call("sensor.getBoxSizeAt", {Placed(), at0}), "2,4,6");
    // The radius is taken as given and keeps the centre.
    Call("sensor.setSphereRadiusAt", {Placed(), at0, Number(-3.0f)});
    EXPECT_EQ(Call("sensor.getSphereRadiusAt", {Placed(), at0}), "-3");
    // The x of 6 is the minimum left by the negative box size above; setting the radius didn't
    // touch it.
    EXPECT_EQ(Call("sensor.getSphereCenterAt", {Placed(), at0, Number(2.0f)}), "6,-2,-3");
}

TEST_F(AINative_SensorTest, CentresAreGivenAndReadInEachSpace)
{
    // The object sits at (10, 0, 0), scaled by 2, without a parent: global
    // and parent space agree.
    struct Case
    {
        // 0 is global space, 1 parent and 2 local.
        float space;
        float x;
        const char* local;
    };
    // Global and parent points lose the move and then the scale: (12 - 10) / 2 = 1 and (14 - 10) /
    // 2 = 2. Local ones are stored as given. Out of range, 7 acts as local and keeps its 4, while
    // -1 is converted like global: (10 - 10) / 2 = 0.
    const Case cases[] = {{0.0f, 12.0f, "1 0 0"}, {1.0f, 14.0f, "2 0 0"}, {2.0f, 3.0f, "3 0 0"},
                          {7.0f, 4.0f, "4 0 0"},  {-1.0f, 10.0f, "0 0 0"}};
    Call("sensor.add", {Placed(), Number(1.0f)});
    Call("sensor.add", {Placed(), Number(2.0f)});
    // Both references are taken after the second add, so the list doesn't change while they are
    // held.
    const ObjectSensorAttributes::Sensor& sphere = Sensors(m_placed)->GetSensorAt(0);
    const ObjectSensorAttributes::Sensor& box = Sensors(m_placed)->GetSensorAt(1);
    for (const Case& c : cases)
    {
        Call("sensor.setSphereCenterAt", {Placed(), Number(0.0f), Number(c.x), Number(0.0f), Number(0.0f),
                                          Number(c.space)});
        Call("sensor.setBoxCenterAt", {Placed(), Number(1.0f), Number(c.x), Number(0.0f), Number(0.0f),
                                       Number(c.space)});
        char got[64];
        std::snprintf(got, sizeof(got), "%g %g %g", sphere.first.x, sphere.first.y, sphere.first.z);
        EXPECT_EQ(std::string(got), c.local) << c.space;
        // The box was never given a size, and its minimum equals the centre set, so a new box has
        // no extent.
        std::snprintf(got, sizeof(got), "%g %g %g", box.first.x, box.first.y, box.first.z);
        EXPECT_EQ(std::string(got), c.local) << c.space;
        const std::string back = Call("sensor.getSphereCenterAt", {Placed(), Number(0.0f), Number(c.space)});
        // The x values are whole numbers, so the integer text matches what the native gives back.
        // Reading in the space used for writing has to return the point given.
        EXPECT_EQ(back, std::to_string(static_cast<int>(c.x)) + ",0,0") << c.space;
        EXPECT_EQ(Call("sensor.getBoxCenterAt", {Placed(), Number(1.0f), Number(c.space)}), back) << c.space;
    }
    // The radius stays in local units whatever the space.
    EXPECT_EQ(sphere.radius, 1.0f);
}

TEST_F(AINative_SensorTest, IdsKeepTheirLowByteAndBitsStopAt15)
{
    Call("sensor.add", {Placed(), Number(1.0f)});
    struct IdCase
    {
        float given;
        const char* stored;
    };
    // Fractions are dropped and the low byte kept: 300 - 256 = 44, and 7.9 gives 7. A negative id
    // becomes 0 and doesn't wrap, unlike the shape type, where -1 is stored as 255.
    const IdCase ids[] = {{256.0f, "0"}, {300.0f, "44"}, {-5.0f, "0"}, {7.9f, "7"}, {255.0f, "255"}};
    for (const IdCase& c : ids)
    {
        Call("sensor.setIDAt", {Placed(), Number(0.0f), Number(c.given)});
        EXPECT_EQ(Call("sensor.getIDAt", {Placed(), Number(0.0f)}), c.stored) << c.given;
    }

    const ObjectSensorAttributes::Sensor& s = Sensors(m_placed)->GetSensorAt(0);
    struct BitCase
    {
        float bit;
        uint16_t word; // from 0, after setting the bit
    };
    // Bits 16 and up set nothing and don't wrap round to a low bit, while -1 is taken as bit 0.
    const BitCase bits[] = {{3.0f, 0x8}, {15.0f, 0x8000}, {16.0f, 0}, {-1.0f, 0x1}, {40.0f, 0}};
    for (const BitCase& c : bits)
    {
        // Both words are cleared directly for each case; otherwise the default bit 0 or the bit of
        // the case before would show in the result.
        Writable().SetSensorCategoryAt(0, 0);
        Writable().SetSensorMaskAt(0, 0);
        Call("sensor.setCategoryBitAt", {Placed(), Number(0.0f), Number(c.bit), Boolean(true)});
        Call("sensor.setMaskBitAt", {Placed(), Number(0.0f), Number(c.bit), Boolean(true)});
        EXPECT_EQ(s.category, c.word) << c.bit;
        EXPECT_EQ(s.mask, c.word) << c.bit;
        // The getter has to treat the bit number as the setter does: -1 reads bit 0 and gives
        // true, while 16 and 40 give false.
        const char* expected = c.word ? "true" : "false";
        EXPECT_EQ(Call("sensor.getCategoryBitAt", {Placed(), Number(0.0f), Number(c.bit)}), expected) << c.bit;
        EXPECT_EQ(Call("sensor.getMaskBitAt", {Placed(), Number(0.0f), Number(c.bit)}), expected) << c.bit;
    }
    Writable().SetSensorCategoryAt(0, 0x1);
    Writable().SetSensorMaskAt(0, 0xFFFF);
    Call("sensor.setMaskBitAt", {Placed(), Number(0.0f), Number(4.0f), Boolean(false)});
    // Clearing bit 4 takes 0x10 from 0xFFFF, which leaves 0xFFEF.
    EXPECT_EQ(s.mask, 0xFFEF);
    EXPECT_EQ(s.category, 0x1) << "the mask setter leaves the category";
}

// There is a single sensor, so index 0 is valid and index 1 is the first past the list.
TEST_F(AINative_SensorTest, BadHandlesBareObjectsAndIndicesPastTheListGiveTheDefaults)
{
    Call("sensor.add", {Placed(), Number(2.0f)});
    Call("sensor.setBoxSizeAt", {Placed(), Number(0.0f), Number(2.0f), Number(2.0f), Number(2.0f)});
    // Taken after the sensor has its size; each setter below has to leave exactly this text.
    const std::string before = Dump(m_placed);
    const Value h = Placed();
    struct Getter
    {
        const char* name;
        const char* defaults;
    };
    // The predicates fall back to false and the values to nil, with one nil for each component
    // where three numbers are returned.
    const Getter getters[] = {
        {"sensor.isActiveAt", "false"},       {"sensor.getIDAt", "nil"},
        {"sensor.getShapeTypeAt", "nil"},     {"sensor.getSphereCenterAt", "nil,nil,nil"},
        {"sensor.getSphereRadiusAt", "nil"},  {"sensor.getBoxCenterAt", "nil,nil,nil"},
        {"sensor.getBoxSizeAt", "nil,nil,nil"}, {"sensor.getCategoryBitAt", "false"},
        {"sensor.getMaskBitAt", "false"},
    };
    for (const Getter& g : getters)
    {
        ExpectBadHandlesGive(g.name, {h, Number(0.0f), Number(0.0f)}, 0, g.defaults);
        EXPECT_EQ(Call(g.name, {ObjectHandle(m_bare), Number(0.0f), Number(0.0f)}), g.defaults) << g.name;
        // The last number is the space or the bit for the getters that take one; the others are
        // called with it as an extra argument.
        EXPECT_EQ(Call(g.name, {h, Number(1.0f), Number(0.0f)}), g.defaults) << g.name;
    }
    ExpectBadHandlesGive("sensor.getCount", {h}, 0, "0");
    ExpectBadHandlesGive("sensor.add", {h, Number(1.0f)}, 0, "false");

    const char* setters[] = {"sensor.setActiveAt",       "sensor.setAllActive",    "sensor.removeAll",
                             "sensor.removeAt",          "sensor.setIDAt",         "sensor.setSphereCenterAt",
                             "sensor.setSphereRadiusAt", "sensor.setBoxCenterAt",  "sensor.setBoxSizeAt",
                             "sensor.setCategoryBitAt",  "sensor.setMaskBitAt"};
    for (const char* setter : setters)
    {
        // The array behind an initializer_list declared this way lives as long as the variable, so
        // the list is still valid at the call below.
        const std::initializer_list<Value> past = {h, Number(1.0f), Number(9.0f), Number(9.0f), Number(9.0f),
                                                   Number(2.0f)};
        ExpectBadHandlesGive(setter, {h, Number(0.0f), Number(9.0f), Number(9.0f), Number(9.0f), Number(2.0f)}, 0,
                             "");
        Call(setter, {ObjectHandle(m_bare), Number(0.0f), Number(9.0f), Boolean(false)});
        // These two take no index and would act on the real list: removeAll would take away the
        // sensor that the remaining setters are checked against.
        if (std::string(setter) != "sensor.setAllActive" && std::string(setter) != "sensor.removeAll")
            CallNative(setter, past);
        // Compared inside the loop, so a failure names the setter that caused the change.
        EXPECT_EQ(Dump(m_placed), before) << setter;
    }
    // No setter may create attributes on an object that has none; of the sensor natives used here,
    // that is left to sensor.add.
    EXPECT_EQ(Sensors(m_bare), nullptr);
}

} // namespace
