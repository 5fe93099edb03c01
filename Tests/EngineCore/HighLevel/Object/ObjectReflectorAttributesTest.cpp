/*
 * Checks the reflector attributes of an object: the record layouts of several versions, saving and
 * loading back, copying, bounding box, mirror plane and defaults. The fixture creates a reflector
 * object with id 1 before each test, and Reflector() fetches its attributes anew on each call.
 * Loading tests build a byte body by hand or take it from Save, then pass it with a version number
 * to LoadSection. Render maps are stored by name, so a test has to keep a map referenced for as
 * long as a load should find it.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "BinaryWriter.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class ObjectReflectorAttributesTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        m_object = New(Object::kTypeReflector, 1);
    }
    // TearDown releases m_object without a null check, so a test that releases the object itself
    // must put a new one in its place.
    void TearDown() override
    {
        m_object->Release();
        ObjectFixture::Test::TearDown();
    }

    // Works for objects created with kTypeReflector, because the pointer from GetAttributes is
    // cast and dereferenced unchecked. The reference belongs to the object and dies with it.
    static ObjectReflectorAttributes& Reflector(Object* object)
    {
        return *static_cast<ObjectReflectorAttributes*>(object->GetAttributes(Object::kTypeReflector));
    }
    ObjectReflectorAttributes& Reflector() const { return Reflector(m_object); }

    Object* m_object = nullptr;
};

// The section of the newest layout; older versions stop reading earlier.
BinaryWriter FullReflectorSection()
{
    // The order of the writes is the record layout. The two distances come first, reflection 300
    // and then refraction 40.
    BinaryWriter w;
    w.F32(300.0f);
    w.F32(40.0f);
    // The second colour, 0x55667788, is the one the version test reads back as the refraction
    // background.
    for (uint32_t color : {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u})
        w.U32(color);
    w.F32(0.25f), w.F32(0.5f);
    w.Str("Mirror");
    w.Str("Water");
    // The flags and the two height fog levels end the section at 4 bytes each, 12 bytes in all,
    // which the version test cuts off for layouts before 34.
    w.U32(0x3);
    w.F32(7.0f), w.F32(-2.0f);
    return w;
}

TEST_F(ObjectReflectorAttributesTest, SectionFieldsFollowTheRecordVersion)
{
    // Holding these references keeps both maps findable by name during the loads below.
    GFXRenderMap* mirror = NewRenderMap("Mirror");
    GFXRenderMap* water = NewRenderMap("Water");
    struct Case
    {
        uint8_t version;
        float refractionDistance;
        uint32_t refractionBackground;
        bool refractionMap;
        uint32_t flags;
        float reflectionHeightFog;
    } cases[] = {
        // Before 32 the refraction distance follows the reflection's and the colours stay.
        {27, 300.0f, kOpaqueBlack, false, 0, 0.0f},
        {31, 300.0f, kOpaqueBlack, true, 0, 0.0f},
        {33, 40.0f, 0x55667788u, true, 0, 0.0f},
        {34, 40.0f, 0x55667788u, true, 0x3, 7.0f},
    };
    for (const Case& c : cases)
    {
        Object* object = New(Object::kTypeReflector, 2);
        ObjectReflectorAttributes& reflector = Reflector(object);
        // Older layouts hold only the fields up to their cut.
        BinaryWriter body;
        const BinaryWriter full = FullReflectorSection();
        // Version 27 gets a distance and one map name, and version 31 adds the second name. Both
        // expect 300 as the refraction distance because the single stored distance serves both
        // sides.
        if (c.version < 32)
        {
            body.F32(300.0f);
            body.Str("Mirror");
            if (c.version >= 28)
                body.Str("Water");
        }
        else if (c.version < 34)
        {
            // Versions 32 and 33 have the colours and fog densities but end after the map names,
            // so flags and height fog are expected to stay 0.
            body.bytes = full.bytes.substr(0, full.bytes.size() - 12);
        }
        else
        {
            body = full;
        }
        // The version is cast to int for the message because a uint8_t would print as a character.
        ASSERT_TRUE(LoadSection(reflector, body, c.version)) << int(c.version);
        EXPECT_EQ(reflector.GetReflectionViewDistance(), 300.0f);
        EXPECT_EQ(reflector.GetRefractionViewDistance(), c.refractionDistance) << int(c.version);
        EXPECT_EQ(reflector.GetRefractionBackgroundColor(), c.refractionBackground) << int(c.version);
        EXPECT_EQ(reflector.GetReflectionFogDensity(), c.version >= 32 ? 0.25f : 0.0f);
        EXPECT_EQ(reflector.GetReflectionRenderMap(), mirror);
        // Compares a comparison with the expected bool, so one line covers both the rows with a
        // water map and the row without.
        EXPECT_EQ(reflector.GetRefractionRenderMap() == water, c.refractionMap) << int(c.version);
        EXPECT_EQ(reflector.GetFlags(), c.flags) << int(c.version);
        EXPECT_EQ(reflector.GetReflectionHeightFogLevel(), c.reflectionHeightFog) << int(c.version);
        // Neither loaded nor saved.
        EXPECT_EQ(reflector.GetReflectionClipOffset(), 1000.0f);
        object->Release();
    }
    mirror->Release();
    water->Release();
}

TEST_F(ObjectReflectorAttributesTest, SavedSectionLoadsBackAndAMissingRenderMapWarns)
{
    GFXRenderMap* map = NewRenderMap("Screen");
    ObjectReflectorAttributes& source = Reflector();
    source.SetReflectionRenderMap(map);
    source.SetFlags(0xA);
    source.SetRefractionFogColor(0x12345678u);
    source.SetRefractionHeightFogLevel(-3.0f);
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(source.Save(file));
    // The bytes are copied out of the file's memory buffer, so nothing has to be read back from
    // disk and both loads below start from the same data.
    const std::string saved(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // The source attributes keep their own reference, so the map stays alive for the first load.
    map->Release();
    auto load = [&](ObjectReflectorAttributes& target) {
        BinaryWriter body;
        // The first four bytes are the section length; LoadSection takes a body that starts at the
        // first field.
        body.bytes = saved.substr(4);
        return LoadSection(target, body, 52);
    };
    Object* copy = New(Object::kTypeReflector, 2);
    ASSERT_TRUE(load(Reflector(copy)));
    EXPECT_EQ(Reflector(copy).GetReflectionRenderMap(), map);
    EXPECT_EQ(Reflector(copy).GetFlags(), 0xAu);
    EXPECT_EQ(Reflector(copy).GetRefractionFogColor(), 0x12345678u);
    EXPECT_EQ(Reflector(copy).GetRefractionHeightFogLevel(), -3.0f);
    copy->Release();
    m_object->Release(); // the last holder of the map
    m_object = New(Object::kTypeReflector, 1);
    // The reference named source died with the released object, so the attributes are fetched
    // again. The load still succeeds with the map gone: the pointer stays null and a warning is
    // logged.
    ASSERT_TRUE(load(Reflector()));
    EXPECT_EQ(Reflector().GetReflectionRenderMap(), nullptr);
    EXPECT_TRUE(LoggedIn('W', 3, "Could not load render map : 'Screen'"));

    File cut;
    ASSERT_TRUE(cut.OpenForSave("/dev/null", true, 64));
    // Leaves the buffer with nothing but a length of 100 and no bytes behind it, so Load has to
    // report failure.
    cut.GetBuffer().SetSize(0);
    const uint32_t tooLong = 100;
    cut.GetBuffer().AddData(4, reinterpret_cast<const uint8_t*>(&tooLong));
    EXPECT_FALSE(Reflector().Load(cut, 52));
}

TEST_F(ObjectReflectorAttributesTest, BoxTakesTheScaledCornersThroughTheTransform)
{
    // The scale counts twice: a corner at 1 is scaled to 2 in x and 3 in y, and the transform
    // scales it again to 4 and 9. The mirror is flat, so z stays 0.
    m_object->GetTransform().SetScale(Vector3(2.0f, 3.0f, 1.0f));
    Box box;
    ASSERT_TRUE(Reflector().GetBoundingBox(box));
    EXPECT_EQ(box.min, Vector3(-4.0f, -9.0f, 0.0f));
    EXPECT_EQ(box.max, Vector3(4.0f, 9.0f, 0.0f));
}

TEST_F(ObjectReflectorAttributesTest, PlaneFacesAgainstTheOwnersZAxis)
{
    struct Case
    {
        float angleX;
        Vector3 position;
        Plane expected;
    } cases[] = {
        // Looking along +Z: the normal is -Z, and the point's side sets d.
        {0.0f, Vector3(0.0f, 0.0f, 5.0f), Plane(0.0f, 0.0f, -1.0f, 5.0f)},
        // Turned as the ocean's reflector is: the mirror faces up.
        {-1.5707964f, Vector3(1.0f, 2.0f, 3.0f), Plane(0.0f, 1.0f, 0.0f, -2.0f)},
    };
    for (const Case& c : cases)
    {
        Quaternion q;
        Quaternion::SetEulerAngles(q, c.angleX, 0.0f, 0.0f);
        m_object->GetTransform().SetRotation(q, kSpaceParent);
        m_object->GetTransform().SetTranslation(c.position, kSpaceParent);
        Plane plane;
        Reflector().ComputeReflectionPlane(plane);
        // A tolerance is needed because the float angle is not exactly a quarter turn.
        EXPECT_NEAR(plane.a, c.expected.a, 1e-5f);
        EXPECT_NEAR(plane.b, c.expected.b, 1e-5f);
        EXPECT_NEAR(plane.c, c.expected.c, 1e-5f);
        EXPECT_NEAR(plane.d, c.expected.d, 1e-5f);
    }
}

TEST_F(ObjectReflectorAttributesTest, CopyTakesTheFourFlagBitsAndKeepsTheOthers)
{
    GFXRenderMap* map = NewRenderMap("R");
    Object* source = New(Object::kTypeReflector, 2);
    Reflector(source).SetFlags(0x5 | 0x100);
    Reflector(source).SetRefractionRenderMap(map);
    Reflector(source).SetReflectionViewDistance(12.0f);
    Reflector(source).SetReflectionClipOffset(3.0f);
    Reflector().SetFlags(0xA | 0x30);
    ASSERT_TRUE(Reflector().Copy(*source));
    // The low four bits go from 0xA to the source's 0x5, the target's own 0x30 survives, and the
    // source's 0x100 is not taken over.
    EXPECT_EQ(Reflector().GetFlags(), 0x5u | 0x30u);
    EXPECT_EQ(Reflector().GetRefractionRenderMap(), map);
    EXPECT_EQ(Reflector().GetReflectionViewDistance(), 12.0f);
    EXPECT_EQ(Reflector().GetReflectionClipOffset(), 3.0f);
    // A source without reflector attributes changes nothing.
    Object* plain = New(0, 3);
    EXPECT_TRUE(Reflector().Copy(*plain));
    EXPECT_EQ(Reflector().GetFlags(), 0x5u | 0x30u);

    ResourceRefList list;
    // The order of these four calls matters. The first two must leave the list empty, the third
    // adds the render map, and the fourth returns false because the map is already listed, so the
    // count stays at 1.
    EXPECT_FALSE(Reflector().SearchReferencedResources(kResourceTypeTexture, list, false, false));
    EXPECT_FALSE(Reflector().SearchReferencedResources(kResourceTypeRenderMap, list, true, false));
    EXPECT_TRUE(Reflector().SearchReferencedResources(kResourceTypeAll, list, false, false));
    EXPECT_FALSE(Reflector().SearchReferencedResources(kResourceTypeRenderMap, list, false, false));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].type, kResourceTypeRenderMap);
    plain->Release();
    source->Release();
    map->Release();
}

// These defaults are also what a load leaves in fields that an older record does not hold.
TEST_F(ObjectReflectorAttributesTest, NewAttributesHaveTheirDefaults)
{
    const ObjectReflectorAttributes& r = Reflector();
    EXPECT_EQ(r.GetFlags(), 0u);
    EXPECT_EQ(r.GetReflectionViewDistance(), 1000.0f);
    EXPECT_EQ(r.GetRefractionViewDistance(), 1000.0f);
    EXPECT_EQ(r.GetReflectionBackgroundColor(), 0x000000FFu);
    EXPECT_EQ(r.GetRefractionFogColor(), 0x000000FFu);
    EXPECT_EQ(r.GetRefractionFogDensity(), 0.0f);
    EXPECT_EQ(r.GetReflectionRenderMap(), nullptr);
}

} // namespace
