// Light, occluder and sensor attributes: their sections, boxes and operations.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "ObjectFixture.h"
#include "ObjectRecordBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

// Lets a test feed a hand-built section to one attribute object, or look at the bytes it saves,
// without a whole object record around it. Both directions go through a file in the home folder.
class ObjectAttributeKindsTest : public ObjectFixture::Test
{
protected:
    // Reads one attribute section of that record version from bytes.
    bool ReadSection(ObjectAttributes* attributes, const std::string& payload, uint8_t version)
    {
        // A section is a 32-bit payload size followed by the payload, so the tests supply just the
        // payload.
        BinaryWriter w;
        w.U32(static_cast<uint32_t>(payload.size()));
        w.bytes += payload;
        WriteHomeFile("section.bin", w.bytes);
        File file;
        // The load runs only if the file opened, so false can mean either step failed.
        return file.OpenForLoad((m_home + "section.bin").c_str(), true, "", false, 0, false) &&
               attributes->Load(file, version);
    }
    std::string WriteSection(ObjectAttributes* attributes)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave((m_home + "out.bin").c_str(), true, 1024));
        EXPECT_TRUE(attributes->Save(file));
        // Skips the four-byte size in front, leaving the payload. The bytes are copied out before
        // the file is closed.
        std::string bytes(reinterpret_cast<const char*>(file.GetData()) + 4, file.GetSize() - 4);
        file.Close();
        return bytes;
    }
};

TEST_F(ObjectAttributeKindsTest, LightSectionsFollowTheirVersions)
{
    const struct
    {
        uint8_t version;
        bool wideKind;
        uint32_t flagsIn;
        int attenuationValues;
        uint16_t clipMask;
        uint32_t flagsOut;
        float threshold;
    } cases[] = {
        {44, true, 0x20, 2, 1, 0x20, 0.01f},  // 32-bit kind, clip mask kept
        {23, true, 0x20, 0, 1, 0x00, 0.01f},  // attenuation bit cleared
        {17, true, 0x00, 0, 1, 0x04, 0.01f},  // made active
        {51, false, 0x20, 2, 6, 0x20, 0.01f}, // two values, default threshold
        {52, false, 0x20, 3, 6, 0x20, 0.25f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.version));
        BinaryWriter w;
        // Both forms take four bytes. The wide one is kind 1 alone; the narrow one is two
        // little-endian 16-bit values, 01 00 for kind 1 and 06 00 for clip mask 6. Read the wrong
        // way, the narrow form would give a kind of 0x00060001.
        if (c.wideKind)
            w.U32(1);
        else
            w.bytes += std::string("\x01\x00\x06\x00", 4);
        w.U32(0x11223344);
        w.U32(c.flagsIn);
        const float values[] = {2.0f, 0.5f, 0.25f};
        // The number of floats depends on the version: none, two, or three. The third is the
        // threshold, 0.25; with fewer the light keeps the default 0.01.
        for (int i = 0; i < c.attenuationValues; ++i)
            w.F32(values[i]);
        Object* object = New(Object::kTypeLight);
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        EXPECT_TRUE(ReadSection(light, w.bytes, c.version));
        EXPECT_EQ(light->GetKind(), ObjectLightAttributes::kKindPoint);
        EXPECT_EQ(light->GetClipMask(), c.clipMask);
        EXPECT_EQ(light->GetColor(), 0x11223344u);
        EXPECT_EQ(light->GetFlags(), c.flagsOut);
        EXPECT_EQ(light->GetAttenuationThreshold(), c.threshold);
        object->Release();
    }
}

TEST_F(ObjectAttributeKindsTest, SavingADynamicLightDropsItsAttenuation)
{
    Object* object = New(Object::kTypeLight);
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    light->SetFlags(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagAttenuation);
    // What remains is kind and clip mask (4 bytes), colour (4) and flags (4), with no attenuation
    // floats.
    EXPECT_EQ(WriteSection(light).size(), 12u);
    // The save changes the live light too: its attenuation flag is gone afterwards, not merely
    // left out of the file.
    EXPECT_EQ(light->GetFlags(), uint32_t(ObjectLightAttributes::kFlagDynamic));
    object->Release();
}

TEST_F(ObjectAttributeKindsTest, APointLightReachesItsScaledRange)
{
    Object* parent = New(Object::kTypeGroup);
    Object* object = New(Object::kTypeLight);
    ASSERT_TRUE(parent->GetGroupAttributes()->AddChild(object, false, -1));
    parent->GetTransform().SetScale(Vector3(3.0f, 3.0f, 3.0f));
    object->GetTransform().SetScale(Vector3(2.0f, 2.0f, 2.0f));
    object->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), kSpaceParent);
    object->GetTransform().Update();
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    // The parent's scale of 3 and the light's own 2 multiply to 6, which is the range for a base
    // range of 1.
    EXPECT_FLOAT_EQ(light->ComputeGlobalRange(), 6.0f);
    Box box;
    // These kinds have no extent: the call returns false and still sets the box to zero, so a
    // caller does not see old values in it.
    for (uint16_t kind : {ObjectLightAttributes::kKindNone, ObjectLightAttributes::kKindDirectional})
    {
        light->SetKind(kind);
        EXPECT_FALSE(light->GetBoundingBox(box));
        EXPECT_EQ(box.min, Vector3(0, 0, 0));
        EXPECT_EQ(box.max, Vector3(0, 0, 0));
    }
    light->SetKind(ObjectLightAttributes::kKindPoint);
    ASSERT_TRUE(light->GetBoundingBox(box));
    // The parent's scale also moves the light, so the reach is measured from its global position
    // and not from the local translation.
    Vector3 position;
    object->GetTransform().GetGlobalTranslation(position);
    EXPECT_FLOAT_EQ(box.max.x - position.x, 6.0f);
    EXPECT_FLOAT_EQ(position.y - box.min.y, 6.0f);
    object->Release();
    parent->Release();
}

TEST_F(ObjectAttributeKindsTest, OccluderBoxesFollowUpdateLocalBox)
{
    Object* object = New(Object::kTypeOccluder);
    auto* occluder = static_cast<ObjectOccluderAttributes*>(object->GetAttributes(Object::kTypeOccluder));
    BinaryWriter w;
    // One triangle, then three vertices of three floats each.
    w.U32(1);
    for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        w.F32(v);
    ASSERT_TRUE(ReadSection(occluder, w.bytes, 52));
    Box box;
    EXPECT_FALSE(occluder->GetBoundingBox(box)); // every vertex at the origin
    occluder->AddTriangle(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 1, 0));
    // Adding a triangle does not refresh the stored local box. Until UpdateLocalBox is called the
    // occluder still reports the empty one.
    EXPECT_FALSE(occluder->GetBoundingBox(box));
    occluder->UpdateLocalBox();
    ASSERT_TRUE(occluder->GetBoundingBox(box));
    EXPECT_EQ(box.max, Vector3(2, 1, 0));
    // A quarter turn about z swaps the local box's extents along x and y.
    object->GetTransform().SetRotation(Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)), kSpaceParent);
    object->GetTransform().Update();
    ASSERT_TRUE(occluder->GetBoundingBox(box));
    EXPECT_NEAR(box.max.x - box.min.x, 1.0f, 1e-5f);
    EXPECT_NEAR(box.max.y - box.min.y, 2.0f, 1e-5f);
    // An eighth turn: the box around the turned corners of the local box.
    object->GetTransform().SetRotation(Quaternion(0.0f, 0.0f, std::sin(0.3926991f), std::cos(0.3926991f)),
                                       kSpaceParent);
    object->GetTransform().Update();
    ASSERT_TRUE(occluder->GetBoundingBox(box));
    // The angle used above, 0.3926991, is half of 45 degrees, as a quaternion needs. The corner
    // (2, 0) turns to x = 2c and (0, 1) to x = -c, so the width is 3c, about 2.121.
    const float c = std::sqrt(0.5f);
    EXPECT_NEAR(box.max.x - box.min.x, 2.0f * c + 1.0f * c, 1e-4f);
    object->Release();
}

TEST_F(ObjectAttributeKindsTest, SensorActiveFlagRules)
{
    Object* object = New(Object::kTypeSensor);
    auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    int32_t index = -1;
    ASSERT_TRUE(sensors->AddSensor(index));
    const ObjectSensorAttributes::Sensor& added = sensors->GetSensorAt(0);
    // A new sensor starts out active, as a sphere of radius 1, with category and mask both 1.
    // Other tests here build on these defaults.
    EXPECT_EQ(added.flags, 1);
    EXPECT_EQ(added.id, 0);
    EXPECT_EQ(added.kind, 2);
    EXPECT_EQ(added.shape, ObjectSensorAttributes::kShapeSphere);
    EXPECT_EQ(added.radius, 1.0f);
    EXPECT_EQ(added.category, 1);
    EXPECT_EQ(added.mask, 1);
    sensors->RemoveSensorAt(0);
    // Removing the last sensor leaves the attribute's any-active flag set; switching the last
    // active sensor off, as done below, clears it.
    EXPECT_EQ(sensors->GetFlags(), uint32_t(ObjectSensorAttributes::kFlagAnySensorActive));
    ASSERT_TRUE(sensors->AddSensor(index));
    sensors->SetSensorActiveAt(0, false);
    EXPECT_EQ(sensors->GetFlags(), 0u);
    object->Release();
}

TEST_F(ObjectAttributeKindsTest, SensorSectionsFollowTheirVersions)
{
    const struct
    {
        uint8_t version;
        int names;
        bool categories;
    } cases[] = {{12, 2, false}, {15, 1, false}, {49, 0, false}, {52, 0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.version));
        BinaryWriter w;
        w.U32(1);
        w.bytes += std::string("\x00\x09\x02\x01", 4);
        // The seventh float, 4, is the radius; the six before it are not checked here.
        for (float v : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f})
            w.F32(v);
        // The names are written so that the payload has the layout of its version. The loader must
        // accept them, though nothing below reads them back.
        for (int i = 0; i < c.names; ++i)
            w.Str("name");
        // Two little-endian 16-bit values: category 6, then mask 3.
        if (c.categories)
            w.bytes += std::string("\x06\x00\x03\x00", 4);
        Object* object = New(Object::kTypeSensor);
        auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
        EXPECT_TRUE(ReadSection(sensors, w.bytes, c.version));
        ASSERT_EQ(sensors->GetSensorCount(), 1u);
        const ObjectSensorAttributes::Sensor& s = sensors->GetSensorAt(0);
        EXPECT_EQ(s.id, 9);
        EXPECT_EQ(s.radius, 4.0f);
        EXPECT_EQ(s.category, c.categories ? 6 : 1);
        EXPECT_EQ(s.mask, c.categories ? 3 : 1);
        EXPECT_EQ(s.flags & ObjectSensorAttributes::Sensor::kFlagActive, 1);
        // Loading also has to raise the attribute's own flags, not just the flag of the single
        // sensor.
        EXPECT_NE(sensors->GetFlags(), 0u);
        object->Release();
    }
}

TEST_F(ObjectAttributeKindsTest, SensorBoxesStretchPerAxisAndSpheresByTheMeanScale)
{
    Object* object = New(Object::kTypeSensor);
    auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    // Unequal scales make the two rules tell apart: a box stretches by 1, 2 and 3 along its axes,
    // while a sphere has a single radius and takes the mean.
    object->GetTransform().SetScale(Vector3(1.0f, 2.0f, 3.0f));
    object->GetTransform().Update();
    int32_t index = -1;
    ASSERT_TRUE(sensors->AddSensor(index));
    sensors->SetSensorShapeTypeAt(0, ObjectSensorAttributes::kShapeBox);
    sensors->SetSensorBoxAt(0, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    sensors->SetSensorActiveAt(0, false); // inactive sensors still count
    Box box;
    ASSERT_TRUE(sensors->GetBoundingBox(box));
    EXPECT_NEAR(box.max.x, 1.0f, 1e-5f);
    EXPECT_NEAR(box.max.y, 2.0f, 1e-5f);
    EXPECT_NEAR(box.max.z, 3.0f, 1e-5f);
    // (1 + 2 + 3) / 3 = 2 times the default radius of 1. The sphere can be asked for even though
    // the sensor's shape is now a box.
    EXPECT_FLOAT_EQ(sensors->ComputeSensorGlobalSphereAt(0).radius, 2.0f);
    object->Release();
}

TEST_F(ObjectAttributeKindsTest, CopiedBoxSensorsTransformBothCorners)
{
    Object* source = New(Object::kTypeSensor);
    auto* from = static_cast<ObjectSensorAttributes*>(source->GetAttributes(Object::kTypeSensor));
    int32_t index = -1;
    ASSERT_TRUE(from->AddSensor(index));
    from->SetSensorShapeTypeAt(0, ObjectSensorAttributes::kShapeBox);
    from->SetSensorBoxAt(0, Box(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    Matrix44 mirror;
    mirror.SetIdentity();
    mirror.m[0] = -1.0f; // x mirrored
    // Element 12 is the x translation, so together with the mirrored axis a point's x becomes 10 -
    // x.
    mirror.m[12] = 10.0f;
    Object* target = New(Object::kTypeSensor);
    auto* to = static_cast<ObjectSensorAttributes*>(target->GetAttributes(Object::kTypeSensor));
    ASSERT_TRUE(to->CopySensorFrom(index, *source, 0, &mirror));
    // The corners map to (10, 0, 0) and (9, 1, 1). Mirroring swaps their order in x, so the copy
    // sorts them per axis again to keep the first corner the lower one.
    EXPECT_EQ(to->GetSensorAt(0).first, Vector3(9, 0, 0));
    EXPECT_EQ(to->GetSensorAt(0).second, Vector3(10, 1, 1));
    // The source has one sensor, so index 1 is out of range. The copy fails and sets the output
    // index to -1, overwriting the value from the copy before.
    EXPECT_FALSE(to->CopySensorFrom(index, *source, 1, nullptr));
    EXPECT_EQ(index, -1);
    source->Release();
    target->Release();
}

} // namespace
