/*
 * Tests that object records of many versions load into the right state and that saving writes a
 * stable record of the newest version. Most tests describe a record with ObjectRecordBuilder, add
 * payloads for its sections, and pass the bytes through Load, which writes them to the home
 * directory and reads them as a file. Save gives back the bytes of an object, so a round trip can
 * be compared byte for byte, and an external script serves as an independent writer and decoder.
 * The later tests feed cut, forged and very deeply nested records and check what survives, what is
 * logged and whether objects are left behind.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "ObjectFixture.h"
#include "ObjectRecordBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

using namespace Orrery::EngineCore;

namespace {

// The payload starts directly with the light's kind and has no section size of its own. Tests look
// for the colour 0xFF336699 after a load to see that the sections before the light were consumed
// to the right byte.
std::string LightPayload(uint16_t kind)
{
    BinaryWriter w;
    w.bytes.append(reinterpret_cast<const char*>(&kind), 2);
    w.bytes.append("\x01\x00", 2); // clip mask
    w.U32(0xFF336699);
    w.U32(0x4); // active
    return w.bytes;
}

// Holds a count and then each child as a size followed by its complete record. One child of 100
// bytes gives 4 + 4 + 100 = 108 bytes, the same sum that the nesting test writes by hand.
std::string GroupPayload(const std::vector<std::string>& children)
{
    BinaryWriter w;
    w.U32(static_cast<uint32_t>(children.size()));
    for (const std::string& child : children)
    {
        w.U32(static_cast<uint32_t>(child.size()));
        w.bytes += child;
    }
    return w.bytes;
}

class ObjectRecordTest : public ObjectFixture::Test
{
protected:
    // A new object loaded from the bytes; ok tells LoadWithHeader's result.
    Object* Load(const std::string& bytes, bool* ok = nullptr)
    {
        // Each call overwrites the same file. The object is returned even when opening or reading
        // fails, so the caller has to release it in every case and learns of the failure only
        // through ok.
        WriteHomeFile("record.bin", bytes);
        File file;
        Object* object = New();
        bool result = file.OpenForLoad((m_home + "record.bin").c_str(), true, "", false, 0, false) &&
                      object->LoadWithHeader(file);
        if (ok)
            *ok = result;
        return object;
    }
    std::string Save(Object* object)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave((m_home + "saved.bin").c_str(), true, 4096));
        EXPECT_TRUE(object->Save(file));
        // The bytes are copied out before Close, so the result does not depend on the file's
        // buffer after that.
        std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
        file.Close();
        return bytes;
    }
};

TEST_F(ObjectRecordTest, OldTypeCodesBecomeTypeMasks)
{
    // Code 4 stands for an object with no attributes, so its mask is 0 and its record gets no
    // section. The other codes each become one bit of the mask.
    const struct
    {
        uint32_t code;
        uint32_t mask;
    } cases[] = {{1, Object::kTypeCamera}, {2, Object::kTypeShape},  {3, Object::kTypeGroup}, {4, 0},
                 {5, Object::kTypeLight},  {6, Object::kTypeSfx},    {7, Object::kTypeSensor}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        ObjectRecordBuilder b;
        b.version = 7;
        // In a record this old the field holds one of the small codes above and not a mask.
        b.typeMask = c.code;
        // Every attribute of an old record has a section; an empty group section holds a count.
        if (c.mask)
            b.sections.push_back(c.mask == Object::kTypeGroup ? GroupPayload({}) : std::string());
        bool ok = false;
        Object* object = Load(b.Bytes(), &ok);
        EXPECT_EQ(object->GetTypeMask(), c.mask);
        object->Release();
    }
}

TEST_F(ObjectRecordTest, DistancesFollowTheirVersionGates)
{
    // The same kinds of values are stored in every row, and the version decides which of them
    // count. At 20 all are defaults. At 22 near and activation are read and far is made from near,
    // 30 + 5 = 35. At 26 far and fade are read too, but 150 lies below near 200, so far becomes
    // 205. At 52 the stored values stand.
    const struct
    {
        uint8_t version;
        float nearIn, farIn, activationIn;
        float nearOut, farOut, fadeOut, activationOut;
    } cases[] = {
        {20, 30, 40, 7, 100, 125, 0.5f, 100}, // none stored
        {22, 30, 40, 7, 30, 35, 0.5f, 7},     // far from near
        {26, 200, 150, 7, 200, 205, 2.0f, 7}, // far below near
        {52, 10, 40, 7, 10, 40, 2.0f, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.version));
        ObjectRecordBuilder b;
        b.version = c.version;
        b.nearDistance = c.nearIn;
        b.farDistance = c.farIn;
        b.activation = c.activationIn;
        // The stored fade differs from the default 0.5, so a result of 0.5 shows that the version
        // did not read the field.
        b.fadeTime = 2.0f;
        bool ok = false;
        Object* object = Load(b.Bytes(), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(object->GetClippingNearDistance(), c.nearOut);
        EXPECT_EQ(object->GetClippingFarDistance(), c.farOut);
        EXPECT_EQ(object->GetFadeTime(), c.fadeOut);
        // A record has one activation distance, and it must end up in both the inward and the
        // outward one.
        EXPECT_EQ(object->GetActivationInDistance(), c.activationOut);
        EXPECT_EQ(object->GetActivationOutDistance(), c.activationOut);
        object->Release();
    }
}

TEST_F(ObjectRecordTest, OldRecordsOfAnIndependentLayoutSaveAtTheNewestVersion)
{
    // The script writes the input files itself, so a mistake shared by the engine's reader and
    // writer cannot hide here. Without these files the rest of the test has no input, hence
    // ASSERT.
    ASSERT_TRUE(ObjectRecordOracle("write", m_home)) << "the record script failed";
    const struct
    {
        // The expected values are text because the script decodes a record into named strings, and
        // they must match its number format exactly. In the last column the count comes first and
        // then type:name, so "1 1:Rock" is one entry of type 1.
        const char* file;
        const char* type;
        const char* activation;
        const char* nearDistance;
        const char* farDistance;
        const char* fade;
        const char* transform;
        const char* shear;
        const char* resources;
    } cases[] = {
        {"v7.rec", "0x10", "100", "100", "125", "0.5", "0x1f0000", "0 0 0", "0"},
        {"v20.rec", "0x0", "100", "100", "125", "0.5", "0x60000", "0 0 0", "0"},
        {"v22.rec", "0x0", "80", "30", "35", "0.5", "0x60000", "0 0 0", "0"},
        {"v26.rec", "0x0", "80", "200", "205", "0.25", "0x60000", "0 0 0", "0"},
        {"v44.rec", "0x0", "80", "30", "150", "0.25", "0x60000", "0.5 0 0", "1 1:Rock"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::ifstream in(m_home + c.file, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a string.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool ok = false;
        Object* object = Load(bytes, &ok);
        EXPECT_TRUE(ok);
        const std::string saved = Save(object);
        object->Release();
        WriteHomeFile("out.rec", saved);
        std::map<std::string, std::string> f;
        ASSERT_TRUE(ObjectRecordOracle("record", m_home + "out.rec", &f)) << "our record does not decode";
        EXPECT_EQ(f["type"], c.type);
        EXPECT_EQ(f["version"], "52");
        EXPECT_EQ(f["reserved"], "0 0");
        // Each file carries its version as its id. Skipping the "v" and stopping at the dot turns
        // "v22.rec" into 22.
        EXPECT_EQ(f["id"], std::to_string(std::stoi(c.file + 1)));
        EXPECT_EQ(f["flags"], "0x1");
        EXPECT_EQ(f["activation"], c.activation);
        EXPECT_EQ(f["near"], c.nearDistance);
        EXPECT_EQ(f["far"], c.farDistance);
        EXPECT_EQ(f["fade"], c.fade);
        // Only the inheritance bits are the stored flags; the rest is the transform's own state.
        EXPECT_EQ(std::stoul(f["transform"], nullptr, 16) & Transform::kFlagInheritanceMask,
                  std::stoul(c.transform, nullptr, 16));
        EXPECT_EQ(f["translation"], "1 2 3");
        EXPECT_EQ(f["rotation"], "0 0 0 1");
        EXPECT_EQ(f["scale"], "2 2 2");
        EXPECT_EQ(f["shear"], c.shear);
        EXPECT_EQ(f["model"], "''");
        EXPECT_EQ(f["reserved-section"], "0");
        EXPECT_EQ(f["resources"], c.resources);
    }
}

TEST_F(ObjectRecordTest, OldTransformFlagsCopyTheirInheritanceBits)
{
    ObjectRecordBuilder b;
    b.version = 19;
    // The low bits 0x3 are added as noise that must not reach the inheritance bits. Inheriting
    // both translation and rotation in this old form also has to yield
    // kFlagTranslationRotatedByParent, which the record does not contain.
    b.transformFlags = Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation | 0x3;
    Object* object = Load(b.Bytes());
    const uint32_t flags = object->GetTransform().GetFlags();
    EXPECT_EQ(flags & Transform::kFlagInheritanceMask,
              uint32_t(Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation |
                       Transform::kFlagTranslationRotatedByParent));
    // The object was loaded on its own, so whatever the stored flags say it must not claim to have
    // a parent.
    EXPECT_EQ(flags & Transform::kFlagHasParent, 0u);
    object->Release();
}

TEST_F(ObjectRecordTest, SaveLoadSaveIsByteIdentical)
{
    ObjectRecordBuilder child;
    child.id = 5;
    // The two children differ in id and translation, so a save that swapped them or wrote one
    // twice would change the bytes.
    ObjectRecordBuilder second = child;
    second.id = 6;
    second.translation[0] = 4.0f;
    ObjectRecordBuilder b;
    b.id = 3;
    b.flags = Object::kFlagVisible | Object::kFlagCarried;
    b.typeMask = Object::kTypeGroup | Object::kTypeLight | Object::kTypeSensor | Object::kTypeOccluder |
                 Object::kTypeCollider;
    BinaryWriter sensor;
    sensor.U32(1);
    // The explicit length is needed because the text contains zero bytes, at which a plain literal
    // would end.
    sensor.bytes += std::string("\x00\x07\x02\x02", 4);
    for (float v : {-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f, 0.5f})
        sensor.F32(v);
    sensor.bytes += std::string("\x03\x00\x05\x00", 4);
    BinaryWriter occluder;
    occluder.U32(1);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f})
        occluder.F32(v);
    // The payloads follow one another without a tag, so their order has to be the one in which the
    // loader reads the attributes. A section in the wrong place would be read as another kind.
    b.sections = {GroupPayload({child.Bytes(), second.Bytes()}), LightPayload(ObjectLightAttributes::kKindPoint),
                  sensor.bytes, occluder.bytes, std::string("\x03\x00\x00\x00", 4)};

    bool ok = false;
    Object* first = Load(b.Bytes(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(first->GetGroupAttributes()->GetChildCount(), 2u);
    // The collider comes last, so reading its bytes 03 00 00 00 as 3 also shows that the four
    // sections before it ended where they should.
    EXPECT_EQ(static_cast<ObjectColliderAttributes*>(first->GetAttributes(Object::kTypeCollider))->GetFlags(), 3u);
    const std::string once = Save(first);
    Object* again = Load(once, &ok);
    ASSERT_TRUE(ok);
    // The comparison is between two saves and not with the built bytes, because only what the
    // engine writes has to be stable.
    EXPECT_EQ(Save(again), once);
    first->Release();
    again->Release();
}

// A stored rotation one ulp short of unit was normalised again at the first
// transform update, so each save of a saved object wrote other bytes.
TEST_F(ObjectRecordTest, AStoredUnitRotationIsSavedBackWithItsOwnBits)
{
    ObjectRecordBuilder b;
    // This is the largest float below 1. With the other components at zero the length is off by
    // that one step, which is small enough to count as unit.
    b.rotation[0] = 0.99999994f;
    b.rotation[3] = 0.0f;
    bool ok = false;
    Object* object = Load(b.Bytes(), &ok);
    ASSERT_TRUE(ok);
    // Normalising happened in this call, so without it the test would pass even if the bits were
    // still being changed.
    object->GetTransform().Update();
    Object* again = Load(Save(object), &ok);
    ASSERT_TRUE(ok);
    const Quaternion& rotation = again->GetTransform().GetRotation();
    // The bits are compared because a comparison with a tolerance would accept 1.0 in place of the
    // stored value.
    EXPECT_EQ(std::memcmp(&rotation.x, &b.rotation[0], sizeof(float)), 0) << rotation.x;
    object->Release();
    again->Release();
}

TEST_F(ObjectRecordTest, AGroupOfUserAndRuntimeObjectsWritesNoChild)
{
    Object* group = New(Object::kTypeGroup);
    Object* user = New();
    // The two children are left out for different reasons: this one has the transient flag, the
    // other an id with the top bit set.
    user->SetFlags(Object::kFlagTransient);
    Object* runtime = New(0, 0x80000001u);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(user, false, -1));
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(runtime, false, -1));
    // The group holds its own references after AddChild, so both children are still alive when it
    // is saved below.
    user->Release();
    runtime->Release();
    Object* loaded = Load(Save(group));
    ASSERT_NE(loaded->GetGroupAttributes(), nullptr);
    EXPECT_EQ(loaded->GetGroupAttributes()->GetChildCount(), 0u);
    loaded->Release();
    group->Release();
}

// The deepest hierarchy a game can build is written whole and read back
// whole: building and loading stop at the same depth.
TEST_F(ObjectRecordTest, TheDeepestHierarchyThatCanBeBuiltReadsBack)
{
    Object* top = New(Object::kTypeGroup);
    Object* at = top;
    // A chain is built one group at a time until AddChild refuses, so the limit comes from the
    // engine and not from the test. Releasing the child straight away fits both outcomes: an added
    // one lives on through its parent, and a refused one is freed.
    for (;;)
    {
        Object* child = New(Object::kTypeGroup);
        const bool added = at->GetGroupAttributes()->AddChild(child, false, -1);
        child->Release();
        if (!added)
            break;
        at = child;
    }
    // Follows the first child downwards and counts the steps, so a lone group has depth 0. It is
    // enough here because every group in the chain has at most one child.
    const auto depthBelow = [](Object* object) {
        uint32_t depth = 0;
        for (; object->GetGroupAttributes() && object->GetGroupAttributes()->GetChildCount(); ++depth)
            object = object->GetGroupAttributes()->GetChildAt(0);
        return depth;
    };
    ASSERT_EQ(depthBelow(top), uint32_t(ObjectGroupAttributes::kMaxLoadDepth));
    bool ok = false;
    Object* loaded = Load(Save(top), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(depthBelow(loaded), uint32_t(ObjectGroupAttributes::kMaxLoadDepth));
    // Without this warning it is certain that the loader cut nothing off, so the equal depth is
    // not the result of a deeper chain being shortened.
    EXPECT_FALSE(Logged('W', "Group records nested deeper than 64 levels: children skipped"));
    loaded->Release();
    top->Release();
}

TEST_F(ObjectRecordTest, AnAISectionNamingNoModelGivesNoController)
{
    ObjectRecordBuilder b;
    b.flags = Object::kFlagHasAIController;
    // The flag on the record promises a controller, but the section names no model. The load still
    // succeeds, and the flag must go together with the controller, or the object would claim one
    // that it does not have.
    b.sections.push_back(std::string("\x03\x01\x00\x00\x00\x00\x00\x00\x00\x00", 10));
    bool ok = false;
    Object* object = Load(b.Bytes(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(object->GetAIController(), nullptr);
    EXPECT_EQ(object->GetFlags() & Object::kFlagHasAIController, 0u);
    object->Release();
}

TEST_F(ObjectRecordTest, AnimControllerSectionIsReadWrittenAndCopied)
{
    // The bank has to exist under this name before the record is loaded, since the section refers
    // to it by name only.
    Resource* bank = m_factory->CreateResource(kResourceTypeAnimBank, String("hero"), true);
    ASSERT_NE(bank, nullptr);
    auto anim = [](const char* bankName) {
        BinaryWriter w;
        w.Str(bankName);
        w.Str("Bip01");
        w.U32(0xC5);
        for (float v : {0.02f, 0.3f, 0.4f, 0.05f})
            w.F32(v);
        return w.bytes;
    };
    ObjectRecordBuilder b;
    b.flags = Object::kFlagHasAnimController;
    b.typeMask = Object::kTypeLight;
    // The controller's section stands before those of the attributes, so it has to come first in
    // the list.
    b.sections = {anim("hero"), LightPayload(ObjectLightAttributes::kKindPoint)};
    bool ok = false;
    Object* object = Load(b.Bytes(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(object->GetAnimController(), nullptr);
    EXPECT_EQ(object->GetAnimController()->GetAnimBank(), static_cast<AnimBank*>(bank));
    EXPECT_EQ(object->GetAnimController()->GetObjectChannelName(), String("Bip01"));
    EXPECT_EQ(object->GetAnimController()->GetFlags(), 0xC5u);
    const std::string once = Save(object);
    BinaryWriter section;
    section.Str(anim("hero")); // a section is sized as a string is
    // Searching for the size together with the content shows that the section was written whole
    // and with the right length, not just that the names occur somewhere.
    EXPECT_NE(once.find(section.bytes), std::string::npos);
    Object* again = Load(once, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Save(again), once);
    again->Release();

    // The copy must carry the bank and the channel name without passing through a record, and the
    // bank must be found once when the copy's resources are searched.
    Object* copy = m_objects->CreateObjectCopy(object, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetAnimController(), nullptr);
    EXPECT_EQ(copy->GetAnimController()->GetAnimBank(), static_cast<AnimBank*>(bank));
    EXPECT_EQ(copy->GetAnimController()->GetObjectChannelName(), String("Bip01"));
    ResourceRefList refs;
    EXPECT_TRUE(copy->SearchReferencedResources(kResourceTypeAnimBank, refs, false, false));
    EXPECT_EQ(refs.GetCount(), 1u);
    copy->Release();
    object->Release();

    // A section naming no bank gives no controller; the light after it still reads.
    b.sections[0] = anim("");
    // The flag is still set in this record and only the bank's name is empty. The controller and
    // its flag disappear, while the light's colour shows that reading went on at the right byte.
    Object* bankless = Load(b.Bytes(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(bankless->GetAnimController(), nullptr);
    EXPECT_EQ(bankless->GetFlags() & Object::kFlagHasAnimController, 0u);
    auto* light = static_cast<ObjectLightAttributes*>(bankless->GetAttributes(Object::kTypeLight));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetColor(), 0xFF336699u);
    bankless->Release();
    bank->Release();
}

TEST_F(ObjectRecordTest, AControllerThatCannotBeMadeIsReportedAndItsSectionSkipped)
{
    ObjectRecordBuilder b;
    b.flags = Object::kFlagHasAIController;
    b.typeMask = Object::kTypeLight;
    // The controller's section has only two bytes. As no controller exists to read them, the
    // loader has to step over them by the section's size to reach the light.
    b.sections = {std::string("\x03\x00", 2), LightPayload(ObjectLightAttributes::kKindPoint)};
    const std::string bytes = b.Bytes();
    WriteHomeFile("record.bin", bytes);
    bool seen = false;
    // The number of allocations made before the controller's is not known, so each round lets one
    // more succeed before a failure is forced. With successes at 3, the first three go through and
    // the fourth fails. The loop ends at the round whose failure hits the controller, which is
    // recognised by its warning.
    for (int successes = 0; successes < 64 && !seen; ++successes)
    {
        Object* object = New();
        File file;
        ASSERT_TRUE(file.OpenForLoad((m_home + "record.bin").c_str(), true, "", false, 0, false));
        // Lines from earlier rounds are dropped so that the warning can only come from this load.
        LogCapture::Lines().clear();
        Memory::FailAllocationsAfter(successes, 1);
        bool ok = object->LoadWithHeader(file);
        // Forced failures are switched off at once, because the checks and the log search below
        // may allocate as well.
        Memory::FailAllocationsAfter(-1);
        if (Logged('W', "Unable to create AIController when loading object ''"))
        {
            seen = true;
            EXPECT_TRUE(ok);
            EXPECT_TRUE(object->HasLoadProblem());
            auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->GetKind(), ObjectLightAttributes::kKindPoint);
            EXPECT_EQ(light->GetColor(), 0xFF336699u);
        }
        object->Release();
    }
    // If no round hit the controller, none of the checks inside the loop ran, and the test must
    // not pass in silence.
    EXPECT_TRUE(seen);
}

TEST_F(ObjectRecordTest, CopyOfAParentedObjectHasNoParentAndADirtyTransform)
{
    Object* group = New(Object::kTypeGroup);
    Object* child = New(Object::kTypeLight);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));
    // The update leaves the child's transform clean, so the dirty flag expected on the copy cannot
    // simply be one taken over from the original.
    child->GetTransform().Update();
    Object* copy = m_objects->CreateObjectCopy(child, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetFlags() & Object::kFlagHasParent, 0u);
    EXPECT_NE(copy->GetTransform().GetFlags() & Transform::kFlagDirty, 0u);
    EXPECT_EQ(copy->GetTransform().GetParent(), nullptr);
    copy->Release();
    child->Release();
    group->Release();
}

TEST_F(ObjectRecordTest, ImportedResourceNamesAreStoredWithoutTheirPrefix)
{
    EXPECT_EQ(Object::GetStoredResourceName(String("@@ImPOrT@@Rock")), String("Rock"));
    // Only a marker at the front is removed. The same text at the end is part of the name and
    // stays.
    EXPECT_EQ(Object::GetStoredResourceName(String("Rock@@ImPOrT@@")), String("Rock@@ImPOrT@@"));
}

// Records are read with the loading path in front of their names: names
// written whole came back with the folder twice ("Sub/Sub/Stone").
TEST_F(ObjectRecordTest, NamesAreStoredRelativeToTheLoadingPath)
{
    ObjectRecordBuilder b;
    b.resources = {{kResourceTypeTexture, "Sub/Stone"}, {kResourceTypeTexture, "Other/Moss"},
                   {kResourceTypeTexture, "@@ImPOrT@@Sub/Sand"}};
    Object* object = Load(b.Bytes());
    ASSERT_EQ(object->GetReferencedResourceCount(), 3u);
    // The path is pushed only after the load, so the names were read in full and only the save
    // sees the folder. "Sub/Stone" becomes "Stone", and "@@ImPOrT@@Sub/Sand" loses first the
    // marker and then the folder, leaving "Sand".
    m_kernel->PushResourceLoadingPath(String("Sub/"));
    std::map<std::string, std::string> f;
    WriteHomeFile("out.rec", Save(object));
    m_kernel->PopResourceLoadingPath();
    ASSERT_TRUE(ObjectRecordOracle("record", m_home + "out.rec", &f));
    // A name from another folder cannot be told relative to "Sub/": it stays whole.
    EXPECT_EQ(f["resources"], "3 1:Stone 1:Other/Moss 1:Sand");
    object->Release();
}

// Outside the player a model or resource that could not be loaded was
// dropped, and the next save deleted the reference for good. The load
// reports it, so that no file is rewritten from the object.
TEST_F(ObjectRecordTest, UnresolvedNamesAreKeptAndReportedOutsideThePlayer)
{
    // The kernel is started again with 0 to leave the player mode in which the fixture runs. The
    // home directory and the factory pointer belong to the kernel that was shut down, so both are
    // set anew before any object is made.
    m_kernel->Shutdown();
    ASSERT_TRUE(m_kernel->Init(0));
    m_kernel->SetHomeDirectory(String(m_home.c_str()));
    m_objects = m_kernel->GetObjectFactory();
    ObjectRecordBuilder child;
    child.id = 8;
    child.model = "Gone";
    struct Case
    {
        const char* name;
        ObjectRecordBuilder record;
        bool problem;
        std::string kept; // a stored name the save must write back
    } cases[] = {{"clean", ObjectRecordBuilder(), false, ""},
                 {"missing model", child, true, std::string("\x04\x00\x00\x00Gone", 8)},
                 {"missing resource", ObjectRecordBuilder(), true, std::string("\x09\x04\x00\x00\x00Lost", 9)},
                 {"child with a missing model", ObjectRecordBuilder(), true, std::string("\x04\x00\x00\x00Gone", 8)}};
    cases[2].record.resources = {{kResourceTypeTexture, "Here"}, {kResourceTypeAnimClip, "Lost"}};
    cases[3].record.typeMask = Object::kTypeGroup;
    // The missing model belongs to the child only, yet the load problem must be reported by the
    // parent, since saving the parent rewrites the child too.
    cases[3].record.sections = {GroupPayload({child.Bytes()})};
    for (const Case& c : cases)
    {
        bool ok = false;
        Object* object = Load(c.record.Bytes(), &ok);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(object->HasLoadProblem(), c.problem) << c.name;
        const std::string once = Save(object);
        Object* again = Load(once, &ok);
        // A second load and save must give the same bytes, so an unresolved name is kept for good
        // and not just once.
        EXPECT_EQ(Save(again), once) << c.name;
        EXPECT_NE(once.find(c.kept), std::string::npos) << c.name;
        again->Release();
        object->Release();
    }
    // The model pointer is null while the name is kept beside it, and from there the save can
    // write the reference back.
    Object* object = Load(cases[1].record.Bytes());
    EXPECT_EQ(object->GetModel(), nullptr);
    EXPECT_EQ(object->GetUnresolvedModelName(), String("Gone"));
    object->Release();
}

TEST_F(ObjectRecordTest, RecordsCutAtEveryByteFailCleanly)
{
    ObjectRecordBuilder child;
    ObjectRecordBuilder b;
    b.typeMask = Object::kTypeGroup | Object::kTypeLight;
    b.sections = {GroupPayload({child.Bytes()}), LightPayload(1)};
    const std::string bytes = b.Bytes();
    // Taken before the first load, this is the count to which every failed load has to return, the
    // child inside the group included.
    const uint32_t used = m_objects->GetUsedCount();
    // Cuts run from an empty file to one byte short of the full record, so each of them has to
    // fail. The complete record itself is not part of the loop.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        bool ok = true;
        Object* object = Load(bytes.substr(0, cut), &ok);
        EXPECT_FALSE(ok);
        object->Release();
        EXPECT_EQ(m_objects->GetUsedCount(), used);
    }
}

TEST_F(ObjectRecordTest, ForgedCountsEndWithTheirSection)
{
    BinaryWriter forged;
    // The count promises about four billion entries while only four more bytes follow. A loader
    // that trusted it would loop or allocate far past the end of the section.
    forged.U32(0xFFFFFFFFu);
    forged.U32(0);
    // For these two types a count that runs out of data makes the whole load fail, unlike the
    // group and the resource list below. The object still has to be released.
    for (uint32_t type : {uint32_t(Object::kTypeSensor), uint32_t(Object::kTypeOccluder)})
    {
        SCOPED_TRACE(type);
        ObjectRecordBuilder b;
        b.typeMask = type;
        b.sections = {forged.bytes};
        bool ok = true;
        Object* object = Load(b.Bytes(), &ok);
        EXPECT_FALSE(ok);
        object->Release();
    }
    // A group and the referenced-resource list end at their own section's
    // end; the record around them stands, with a warning.
    ObjectRecordBuilder group;
    group.typeMask = Object::kTypeGroup;
    group.sections = {forged.bytes};
    bool ok = false;
    Object* object = Load(group.Bytes(), &ok);
    EXPECT_TRUE(ok);
    ASSERT_NE(object->GetGroupAttributes(), nullptr);
    EXPECT_EQ(object->GetGroupAttributes()->GetChildCount(), 0u);
    EXPECT_TRUE(object->HasLoadProblem());
    EXPECT_TRUE(Logged('W', "A group record is damaged: the children read before the damage are kept"));
    object->Release();
    std::string record = ObjectRecordBuilder().Bytes();
    // A default record ends with its resource count, so overwriting the last four bytes forges
    // just that and leaves the rest valid.
    record.replace(record.size() - 4, 4, std::string("\xFF\xFF\xFF\xFF", 4)); // resource count
    ok = false;
    object = Load(record, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(object->GetReferencedResourceCount(), 0u);
    EXPECT_TRUE(Logged('W', "An object's referenced resource list is damaged: the entries read before the damage are "
                            "kept"));
    object->Release();
}

TEST_F(ObjectRecordTest, DeeplyNestedGroupsAreCutAtTheNestingCap)
{
    // Far more levels than the loader accepts, and the bytes are put together in loops, so
    // building the input needs no recursion of its own.
    const int levels = 10000;
    ObjectRecordBuilder group;
    group.typeMask = Object::kTypeGroup;
    const std::string full = group.Bytes();
    // A group's section sits eight bytes before the end of its record. Cutting there gives the
    // part before the section and the part after it, and each level wraps its child between the
    // two.
    const std::string head = full.substr(0, full.size() - 8), tail = full.substr(full.size() - 8);
    // Sizes inside out, then the bytes outside in.
    std::vector<uint32_t> sizes(levels + 1);
    sizes[levels] = static_cast<uint32_t>(ObjectRecordBuilder().Bytes().size());
    // The size of a record has to be known before its first byte is written, and it contains all
    // deeper ones. So the innermost comes first, and each level outwards adds head, tail and 12
    // bytes for section size, child count and child size.
    for (int i = levels - 1; i >= 0; --i)
        sizes[i] = static_cast<uint32_t>(head.size() + 4 + 4 + 4 + tail.size()) + sizes[i + 1];
    std::string bytes;
    bytes.reserve(sizes[0]);
    for (int i = 0; i < levels; ++i)
    {
        BinaryWriter w;
        // The section's size covers the child count and the child's size field, 4 bytes each, and
        // then the child's record, but not itself.
        w.U32(8 + sizes[i + 1]);
        w.U32(1);
        w.U32(sizes[i + 1]);
        bytes += head + w.bytes;
    }
    bytes += ObjectRecordBuilder().Bytes();
    for (int i = 0; i < levels; ++i)
        bytes += tail;
    // Proves that the hand-made sizes fit the bytes. Otherwise the load could stop early because
    // of a wrong size and not because of the nesting cap.
    ASSERT_EQ(bytes.size(), sizes[0]);

    bool ok = false;
    Object* top = Load(bytes, &ok);
    // Too much depth does not make the load fail. The levels up to the cap are kept, the rest is
    // skipped, and only the warning tells of it.
    EXPECT_TRUE(ok);
    uint32_t depth = 0;
    for (Object* at = top; at->GetGroupAttributes() && at->GetGroupAttributes()->GetChildCount(); ++depth)
        at = at->GetGroupAttributes()->GetChildAt(0);
    EXPECT_EQ(depth, uint32_t(ObjectGroupAttributes::kMaxLoadDepth));
    EXPECT_TRUE(Logged('W', "Group records nested deeper than 64 levels: children skipped"));
    top->Release();
}

} // namespace
