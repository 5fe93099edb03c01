/*
 * Exercises the shape attribute of an object: how its flags byte, mesh instance and curves are
 * loaded, saved, copied, measured, searched and reset. The fixture gives a test one object with
 * the shape type bit and one mesh named Crate, and Shape() reaches the attribute through that
 * object. The serialisation tests build byte strings with BinaryWriter, feed them to Load through
 * a File, and compare them with what Save leaves in another File's memory. Meshes, materials and
 * skeletons are reference counted, so a test destroys the instance before it checks final counts
 * or gives up what the instance used.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "BinaryWriter.h"
#include "MathOracle.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

class ObjectShapeAttributesTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        // The base fixture supplies New and m_factory, so it is set up first and torn down last.
        ObjectFixture::Test::SetUp();
        m_object = New(Object::kTypeShape, 1);
        m_mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Crate"), true));
        // The half sizes 1, 2 and 3 differ, so a turn that swaps two axes shows in the resulting
        // box.
        m_mesh->SetBox(Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)));
        // Two subsets let tests give materials to the indices 0 and 1 separately.
        ASSERT_NE(m_mesh->AddSubset(), nullptr);
        ASSERT_NE(m_mesh->AddSubset(), nullptr);
    }
    void TearDown() override
    {
        // The object may still have an instance using the mesh, so it is released before the mesh.
        m_object->Release();
        m_mesh->Release();
        ObjectFixture::Test::TearDown();
    }

    // Null stands for the fixture's own object. The object must have been created with kTypeShape,
    // because GetAttributes gives null for a missing type and the result is dereferenced at once.
    ObjectShapeAttributes& Shape(Object* object = nullptr) const
    {
        return *static_cast<ObjectShapeAttributes*>((object ? object : m_object)->GetAttributes(Object::kTypeShape));
    }
    // Turns a byte string into a File that Load can read: the file is opened with a memory buffer,
    // emptied, and filled with the bytes. A failed ASSERT leaves only this helper; the calling
    // test runs on.
    static void OpenBytes(File& file, const std::string& bytes)
    {
        ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    // Returns the bytes Save produced; expected is the result Save itself should report.
    static std::string Saved(ObjectShapeAttributes& shape, bool expected = true)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_EQ(shape.Save(file), expected);
        // The explicit size keeps zero bytes, which would end a plain C string early.
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }
    // Scale 2, a quarter turn about Y, then 10 along X.
    void PlaceOwner()
    {
        // A local point (x, y, z) ends at (10 - 2z, 2y, 2x). The local x of 3 in the curve box
        // below therefore becomes the world z of 6.
        Transform& transform = m_object->GetTransform();
        transform.SetScale(Vector3(2.0f, 2.0f, 2.0f));
        Quaternion turn;
        Quaternion::SetAxisAngle(turn, Vector3(0, 1, 0), 1.5707964f);
        transform.SetRotation(turn, kSpaceGlobal);
        transform.SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    }

    Object* m_object = nullptr;
    GFXMesh* m_mesh = nullptr;
};

// A mesh instance record of object record versions 23 to 32 without a mesh:
// options, opacity, then the mesh, material, colour and lightmap sections.
std::string OldInstanceRecord(uint32_t options, uint8_t opacity)
{
    BinaryWriter w;
    w.U32(options);
    w.U8(opacity);
    // A section is a 32-bit little-endian byte count followed by its body. This one holds the
    // empty mesh name.
    w.Section([](BinaryWriter& s) { s.Str(""); });
    for (int list = 0; list < 3; ++list)
        w.Section([](BinaryWriter& s) { s.U32(0); });
    return w.bytes;
}

// The newest form of an instance record with the default masks.
std::string SavedInstanceRecord(uint32_t options, uint8_t opacity, const std::string& mesh = "")
{
    // Differs from the old form by the four mask bytes between the opacity and the mesh section.
    BinaryWriter w;
    w.U32(options);
    w.U8(opacity);
    // The length 4 is needed because the literal holds zeros. It gives two 16-bit little-endian
    // values of 1.
    w.bytes += std::string("\x01\x00\x01\x00", 4); // light and projector masks
    w.Section([&](BinaryWriter& s) { s.Str(mesh); });
    for (int list = 0; list < 3; ++list)
        w.Section([](BinaryWriter& s) { s.U32(0); });
    return w.bytes;
}

// Version 28 has no flags byte, so its body starts with the instance and the flags become just the
// instance flag, although the object also has a curve. In the version 29 and 52 cases the first
// byte of the body is the flags byte.
TEST_F(ObjectShapeAttributesTest, SectionFlagsFollowTheRecordVersionAndTheInstanceIsRead)
{
    // Records before version 33 keep only the options 0x2 and 0x10.
    const std::string instanceBytes = OldInstanceRecord(0x7F, 200);
    struct Case
    {
        uint8_t version;
        std::string body;
        bool instance;
        uint8_t flags;
    } cases[] = {
        {28, instanceBytes, true, ObjectShapeAttributes::kFlagHasMeshInstance},
        {29, std::string("\x06", 1) + instanceBytes, true, 0x6},
        {52, std::string("\x04", 1), true, 0x4}, // without 0x2 the instance in place stays
        {52, std::string(), true, 0x6}, // an empty section changes nothing
    };
    for (const Case& c : cases)
    {
        Object* object = New(Object::kTypeShape, 2);
        // SetMesh(nullptr) still makes an instance, one without a mesh. Together with the curve it
        // starts the flags at 0x6, which is what the empty section must leave behind.
        ASSERT_TRUE(Shape(object).SetMesh(nullptr));
        ASSERT_NE(Shape(object).AddCurve(), nullptr);
        BinaryWriter record;
        record.Section([&](BinaryWriter& w) { w.bytes = c.body; });
        File file;
        OpenBytes(file, record.bytes);
        ASSERT_TRUE(Shape(object).Load(file, c.version)) << int(c.version);
        // The cursor must stand right after the section, so that whatever follows in a file is
        // read from the right place.
        EXPECT_EQ(file.GetCursor(), record.bytes.size());
        EXPECT_EQ(Shape(object).GetFlags(), c.flags) << int(c.version);
        ASSERT_EQ(Shape(object).GetMeshInstance() != nullptr, c.instance) << int(c.version);
        EXPECT_EQ(Shape(object).GetMeshInstance() ? Shape(object).GetMeshInstance()->GetMesh() : nullptr, nullptr);
        // Only these cases read an instance from the record. The version 52 cases keep the one
        // already in place, with options 0 and not 0x12.
        if (c.version < 52)
        {
            // Saved in the newest form: the flags byte, then the instance's record.
            BinaryWriter expected;
            expected.Section([&](BinaryWriter& w) {
                w.U8(c.flags);
                // Of the loaded options 0x7F just 0x02 and 0x10 survive, giving 0x12, while the
                // opacity of 200 comes through unchanged.
                w.bytes += SavedInstanceRecord(0x12, 200);
            });
            EXPECT_EQ(Saved(Shape(object)), expected.bytes) << int(c.version);
        }
        object->Release();
    }
    File broken;
    // The section claims 0x40 = 64 bytes but a single byte follows, so Load has to report failure.
    OpenBytes(broken, std::string("\x40\x00\x00\x00\x02", 5));
    EXPECT_FALSE(Shape().Load(broken, 52));
}

TEST_F(ObjectShapeAttributesTest, SaveClearsFlagsOfWhatIsGone)
{
    ASSERT_NE(Shape().AddCurve(), nullptr);
    ASSERT_TRUE(Shape().SetMesh(nullptr));
    BinaryWriter withInstance;
    withInstance.Section([](BinaryWriter& w) {
        // 0x6 is the instance flag 0x2 together with the curve flag 0x4. A new instance has
        // options 0 and opacity 255.
        w.U8(0x6);
        w.bytes += SavedInstanceRecord(0, 255);
    });
    EXPECT_EQ(Saved(Shape()), withInstance.bytes);
    // With one curve in the list, index 5 is out of range and must be ignored.
    Shape().RemoveCurveAt(5);
    EXPECT_EQ(Shape().GetCurveCount(), 1u);
    Shape().RemoveCurveAt(0);
    // Removing the last curve leaves its flag 0x4 in memory; the flags are brought in line by the
    // next Save and not by the removal.
    EXPECT_EQ(Shape().GetFlags(), 0x6);
    Shape().DestroyMeshInstance();
    // A section of length 1 whose body is the cleared flags byte. Save has also changed the flags
    // held in memory, as the next check shows.
    EXPECT_EQ(Saved(Shape()), std::string("\x01\x00\x00\x00\x00", 5));
    EXPECT_EQ(Shape().GetFlags(), 0);
}

// The record refers to the mesh by name; none of the mesh's own data goes into it.
TEST_F(ObjectShapeAttributesTest, InstanceWithAMeshSavesTheMeshName)
{
    ASSERT_TRUE(Shape().SetMesh(m_mesh));
    const std::string saved = Saved(Shape());
    BinaryWriter expected;
    expected.Section([](BinaryWriter& w) {
        w.U8(ObjectShapeAttributes::kFlagHasMeshInstance);
        w.bytes += SavedInstanceRecord(0, 255, "Crate");
    });
    EXPECT_EQ(saved, expected.bytes);
}

TEST_F(ObjectShapeAttributesTest, AnInstanceThatCannotBeMadeLeavesTheFlagForTheNextSave)
{
    BinaryWriter record;
    // The flags byte announces an instance and 0xAA stands where its record would begin, but the
    // instance cannot be allocated.
    record.Section([](BinaryWriter& w) { w.U8(0x2), w.U8(0xAA); });
    File file;
    OpenBytes(file, record.bytes);
    // The section stack takes the one allocation allowed; the instance fails.
    Memory::FailAllocationsAfter(1);
    const bool loaded = Shape().Load(file, 52);
    // -1 lifts the limit. The result of Load was kept in a variable so that no check runs while
    // allocations fail.
    Memory::FailAllocationsAfter(-1);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Shape().GetMeshInstance(), nullptr);
    // The flag 0x2 now promises an instance that is null, so code must test the pointer and not
    // the flag. The next Save writes 0.
    EXPECT_EQ(Shape().GetFlags(), 0x2);
    EXPECT_EQ(Saved(Shape()), std::string("\x01\x00\x00\x00\x00", 5));
}

TEST_F(ObjectShapeAttributesTest, BoxComesFromMeshPoseAndCurvesInWorldSpace)
{
    PlaceOwner();
    GFXSkeleton* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String("S"), true));
    // Local (-1,-2,-3)-(1,2,3) scaled by 2 and turned about Y: (-6,-4,-2)-(6,4,2), then 10 along X.
    struct Case
    {
        const char* what;
        bool mesh;
        // A default box means no skin. A pose box is joined with the mesh box: y from -5 to 1 and
        // y from -2 to 2 give -5 to 2, which doubled is -10 to 4.
        Box skinning;
        bool curve;
        // With option 0x2 or 0x10 the result is a cube about the owner's position. Its half edge
        // is the half diagonal of the mesh box, sqrt(1 + 4 + 9) = 3.741657, times the scale 2, so
        // 7.483315. Option 0x4 leaves the box as it was.
        uint32_t recordFlags;
        bool covers;
        Box expected;
    } cases[] = {
        {"mesh", true, Box(), false, 0, true, Box(Vector3(4, -4, -2), Vector3(16, 4, 2))},
        {"mesh and pose", true, Box(Vector3(-1, -5, -1), Vector3(1, 1, 1)), false, 0, true,
         Box(Vector3(4, -10, -2), Vector3(16, 4, 2))},
        {"curve", false, Box(), true, 0, true, Box(Vector3(8, -2, -2), Vector3(12, 2, 6))},
        {"mesh and curve", true, Box(), true, 0x4, true, Box(Vector3(4, -4, -2), Vector3(16, 4, 6))},
        {"nothing", false, Box(), false, 0, false, Box()},
        {"cube 0x2", true, Box(), false, 0x2, true, Box(Vector3(10 - 7.483315f, -7.483315f, -7.483315f),
                                                         Vector3(10 + 7.483315f, 7.483315f, 7.483315f))},
        {"cube 0x10", true, Box(), false, 0x10, true, Box(Vector3(10 - 7.483315f, -7.483315f, -7.483315f),
                                                           Vector3(10 + 7.483315f, 7.483315f, 7.483315f))},
    };
    for (const Case& c : cases)
    {
        // The cases share one attribute, so the instance and curves of the previous case have to
        // go first.
        Shape().DestroyMeshInstance();
        while (Shape().GetCurveCount())
            Shape().RemoveCurveAt(0);
        // Skinning data is there once SetMesh has attached a skinned mesh with a skeleton, so both
        // are set on the mesh beforehand.
        m_mesh->SetSkinned(c.mesh && c.skinning.max != Vector3());
        m_mesh->SetSkeleton(m_mesh->IsSkinned() ? skeleton : nullptr);
        if (c.mesh)
        {
            ASSERT_TRUE(Shape().SetMesh(m_mesh));
            Shape().GetMeshInstance()->SetMeshOptions(c.recordFlags);
            if (GFXSkinningData* skinning = Shape().GetMeshInstance()->GetSkinningData())
                skinning->SetBox(c.skinning);
        }
        if (c.curve)
            Shape().AddCurve()->SetBox(Box(Vector3(-1, -1, -1), Vector3(3, 1, 1)));
        // Starting from an unlikely value shows a box that was never written. When nothing is
        // covered the call returns false and still sets the box to the default one.
        Box box(Vector3(9, 9, 9), Vector3(9, 9, 9));
        EXPECT_EQ(Shape().GetBoundingBox(box), c.covers) << c.what;
        EXPECT_TRUE(MathOracle::Near(box.min, c.expected.min, 1e-4f)) << c.what;
        EXPECT_TRUE(MathOracle::Near(box.max, c.expected.max, 1e-4f)) << c.what;
        // The sphere sits at the middle of the box; for "mesh and curve" that is (10, 0, 2).
        EXPECT_TRUE(MathOracle::Near(Shape().GetLastSphere().center, (c.expected.min + c.expected.max) * 0.5f, 1e-4f));
    }
    // Covering nothing, the object falls back to its unit box at its position.
    Shape().DestroyMeshInstance();
    // The unit box has half size 0.5 and ignores the owner's scale of 2, hence 10 - 0.5 = 9.5.
    m_object->Update(true);
    EXPECT_TRUE(MathOracle::Near(m_object->GetBoundingBox().min, Vector3(9.5f, -0.5f, -0.5f), 1e-4f));
    m_mesh->SetSkeleton(nullptr);
    skeleton->Release();
}

TEST_F(ObjectShapeAttributesTest, CopyTakesTheInstanceButNotTheCurves)
{
    auto* material = static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String("Wood"), true));
    Object* source = New(Object::kTypeShape, 2);
    ASSERT_TRUE(Shape(source).SetMesh(m_mesh));
    // Only subset 1 gets a material of its own, so the copy must also keep the null of subset 0.
    ASSERT_TRUE(Shape(source).GetMeshInstance()->SetSubsetMaterial(1, material));
    Shape(source).GetMeshInstance()->SetMeshOptions(0x10);
    ASSERT_NE(Shape(source).AddCurve(), nullptr);

    // An object without shape attributes is a valid source: Copy succeeds and creates nothing.
    Object* plain = New(0, 3);
    EXPECT_TRUE(Shape().Copy(*plain));
    EXPECT_EQ(Shape().GetMeshInstance(), nullptr);
    EXPECT_TRUE(Shape().Copy(*source));
    const GFXMeshInstance* instance = Shape().GetMeshInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetMesh(), m_mesh);
    EXPECT_EQ(instance->GetSubsetMaterial(0), nullptr);
    EXPECT_EQ(instance->GetSubsetMaterial(1), material);
    EXPECT_EQ(instance->GetMeshOptions(), 0x10u);
    EXPECT_EQ(Shape().GetCurveCount(), 0u);
    // One reference from creation, one from the source's instance and one from the copy's.
    // Releasing the source and destroying the copy brings it back to 1.
    EXPECT_EQ(material->GetReferenceCount(), 3u);
    plain->Release();
    source->Release();
    Shape().DestroyMeshInstance();
    EXPECT_EQ(material->GetReferenceCount(), 1u);
    material->Release();
}

TEST_F(ObjectShapeAttributesTest, SearchListsMeshSkeletonAndMaterialsOnce)
{
    auto* material = static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String("Wood"), true));
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String("Bones"), true));
    ResourceRefList list;
    // Without an instance there is nothing to list, and the search returns false.
    EXPECT_FALSE(Shape().SearchReferencedResources(kResourceTypeAll, list, false, false));
    m_mesh->SetSkeleton(skeleton);
    ASSERT_TRUE(Shape().SetMesh(m_mesh));
    Shape().GetMeshInstance()->SetSubsetMaterial(0, material);
    // Both subsets use the same material, yet it may appear in the list once.
    Shape().GetMeshInstance()->SetSubsetMaterial(1, material);
    struct Case
    {
        uint32_t filter;
        // The skeleton stays set on the mesh in each case; it is listed only while the mesh is
        // marked as skinned.
        bool skinned;
        std::vector<uint8_t> types;
    } cases[] = {
        {kResourceTypeAll, false, {kResourceTypeMesh, kResourceTypeMaterial}},
        {kResourceTypeAll, true, {kResourceTypeMesh, kResourceTypeSkeleton, kResourceTypeMaterial}},
        {kResourceTypeSkeleton, true, {kResourceTypeSkeleton}},
        {kResourceTypeTexture, true, {}},
    };
    for (const Case& c : cases)
    {
        m_mesh->SetSkinned(c.skinned);
        list.RemoveAll();
        // The result is true exactly when the filter let something into the list, so the texture
        // filter gives false.
        EXPECT_EQ(Shape().SearchReferencedResources(c.filter, list, false, false), !c.types.empty());
        ASSERT_EQ(list.GetCount(), c.types.size());
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list[i].type, c.types[i]);
    }
    list.RemoveAll();
    // The shape still has its mesh, skeleton and materials here, so the false comes from the third
    // argument.
    EXPECT_FALSE(Shape().SearchReferencedResources(kResourceTypeAll, list, true, false));
    Shape().DestroyMeshInstance();
    m_mesh->SetSkeleton(nullptr);
    material->Release();
    skeleton->Release();
}

TEST_F(ObjectShapeAttributesTest, ReinitPutsTheSkinBackToItsBindPose)
{
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String("Bones"), true));
    GFXSkeleton::Joint bind;
    bind.bindPosition = Vector3(0, 1, 0);
    ASSERT_TRUE(skeleton->AddJoint("root", bind));
    m_mesh->SetSkinned(true);
    m_mesh->SetSkeleton(skeleton);
    ASSERT_TRUE(Shape().SetMesh(m_mesh));
    GFXSkinningData* skinning = Shape().GetMeshInstance()->GetSkinningData();
    ASSERT_NE(skinning, nullptr);
    // Both the animated and the resolved position are moved away, so the test sees whether each is
    // restored.
    skinning->GetJointAt(0).animPosition = Vector3(5, 5, 5);
    skinning->GetJointAt(0).position = Vector3(5, 5, 5);
    // The reset is started on the object, which passes it on to its attributes.
    m_object->Reinit();
    EXPECT_EQ(skinning->GetJointAt(0).animPosition, Vector3(0, 1, 0));
    // The reset pose is resolved at once.
    EXPECT_EQ(skinning->GetJointAt(0).position, Vector3(0, 1, 0));
    // A cleared dirty flag means that no pose update is left pending.
    EXPECT_FALSE(skinning->GetFlags() & GFXSkinningData::kFlagDirty);
    Shape().DestroyMeshInstance();
    m_mesh->SetSkeleton(nullptr);
    skeleton->Release();
}

} // namespace
