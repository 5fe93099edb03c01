/*
 * Checks when collision meshes are built for an object and when they are switched on or off.
 * Building needs a shape with a mesh, a collider and a scene together, and gives one mesh per
 * subset. The two disabling flags then decide whether those meshes take part in collisions, which
 * the tests observe through GeometryEnabled and a ray from above. Outside a scene the flags are
 * only stored, and they are applied on entry.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "ColliderFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

// Its mesh has two quads and therefore two subsets, which is why a fully built collider has two
// geometry keys in these tests.
class ObjectColliderAttributesTest : public ColliderFixture::Test
{
protected:
    void SetUp() override
    {
        ColliderFixture::Test::SetUp();
        m_mesh = NewMesh("Crate");
        AddQuad(m_mesh);
        AddQuad(m_mesh, 1.0f, 1.0f);
    }
    // Changes the state flag first and then runs the matching call, so that the attributes are
    // notified with the flag already set to its new value.
    void SetActive(Object* object, bool active)
    {
        if (active)
        {
            object->SetStateFlag(Object::kStateActive);
            object->Activate();
        }
        else
        {
            object->ClearStateFlag(Object::kStateActive);
            object->Deactivate();
        }
    }

    GFXMesh* m_mesh = nullptr;
};

TEST_F(ObjectColliderAttributesTest, AColliderAddedToAShapeInASceneBuildsAMeshPerSubset)
{
    // The last argument leaves the collider out, so the object is in the scene with a shape alone
    // and no geometry exists yet.
    Object* object = PlaceCollider(1, m_mesh, V3(), false);
    EXPECT_EQ(Manager().GetColliderGeomCount(), 0u);
    object->CreateAttributes(Object::kTypeCollider, false);
    EXPECT_EQ(Collider(object).GetStaticGeomKeyCount(), 2u);
    EXPECT_EQ(HitFromAbove(), object);
    // Taking the collider away removes its meshes at once. The count of 1 below shows that they
    // left no reference to the object behind.
    object->DestroyAttributes(Object::kTypeCollider, false);
    EXPECT_EQ(Manager().GetColliderGeomCount(), 0u);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
}

TEST_F(ObjectColliderAttributesTest, ACollidersShapeAddedLaterIsBuiltOnlyAtTheNextSceneChange)
{
    Object* object = New(Object::kTypeCollider, 1);
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    object->CreateAttributes(Object::kTypeShape, false);
    ASSERT_TRUE(Shape(object).SetMesh(m_mesh));
    // Here the collider was present first: neither adding the shape nor setting its mesh triggers
    // a build.
    EXPECT_EQ(Collider(object).GetStaticGeomKeyCount(), 0u);
    ASSERT_TRUE(m_scene->RemoveObject(object, true));
    // Only the reference from New remains, so the object survives its removal and can be
    // registered again.
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    EXPECT_EQ(Collider(object).GetStaticGeomKeyCount(), 2u);
    object->Release();
}

TEST_F(ObjectColliderAttributesTest, TheSwitchesFollowActivityAndAlwaysDisabledWins)
{
    Object* object = PlaceCollider(1, m_mesh);
    ObjectColliderAttributes& collider = Collider(object);
    collider.SetAlwaysDisabled(true);
    EXPECT_FALSE(GeometryEnabled(object));
    EXPECT_EQ(HitFromAbove(), nullptr) << "rays ignore it";
    collider.SetAlwaysDisabled(false);
    EXPECT_TRUE(GeometryEnabled(object));

    // The object is active at this point, so the flag alone switches nothing off.
    collider.SetDisabledWhenObjectInactive(true);
    EXPECT_TRUE(GeometryEnabled(object));
    SetActive(object, false);
    EXPECT_FALSE(GeometryEnabled(object));
    EXPECT_EQ(collider.GetGeometryState(), 0u);
    SetActive(object, true);
    EXPECT_TRUE(GeometryEnabled(object));
    // With both flags set, becoming active again would normally switch the geometry on; the
    // always-disabled flag has to win.
    collider.SetAlwaysDisabled(true);
    SetActive(object, false);
    SetActive(object, true);
    EXPECT_FALSE(GeometryEnabled(object)) << "reactivation leaves it off";
    // Both flags are set, one bit each, and switching activity has not altered them.
    EXPECT_EQ(collider.GetFlags(), 3u);
}

TEST_F(ObjectColliderAttributesTest, OutsideASceneOnlyTheFlagsChangeAndTheyHoldOnEntry)
{
    Object* object = New(Object::kTypeShape | Object::kTypeCollider, 1);
    ASSERT_TRUE(Shape(object).SetMesh(m_mesh));
    Collider(object).SetAlwaysDisabled(true);
    // The geometry state still reads 1 although the collider is always disabled, because there is
    // no geometry to switch outside a scene.
    EXPECT_EQ(Collider(object).GetGeometryState(), 1u);
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    object->Release();
    // Built enabled, a collider switched off before would collide.
    EXPECT_EQ(Collider(object).GetStaticGeomKeyCount(), 2u);
    EXPECT_FALSE(GeometryEnabled(object));
    EXPECT_EQ(HitFromAbove(), nullptr);
}

TEST_F(ObjectColliderAttributesTest, CopyingFlagsThreeGivesDisabledMeshes)
{
    Object* source = New(Object::kTypeCollider, 9);
    Collider(source).SetDisabledWhenObjectInactive(true);
    Collider(source).SetAlwaysDisabled(true);
    Object* object = PlaceCollider(1, m_mesh);
    // The target is already in the scene with built meshes, so Copy has to switch them off as well
    // as store the flags.
    EXPECT_TRUE(Collider(object).Copy(*source));
    EXPECT_EQ(Collider(object).GetFlags(), 3u);
    EXPECT_FALSE(GeometryEnabled(object));
    source->Release();
}

TEST_F(ObjectColliderAttributesTest, TheFlagsAreReadFromRecordsAfterVersion42Only)
{
    // Stands alone without an owning object, so setting the flags can only store them.
    ObjectColliderAttributes saved;
    saved.SetDisabledWhenObjectInactive(true);
    saved.SetAlwaysDisabled(true);
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(saved.Save(file));
    const std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    file.Close();
    WriteHomeFile("collider.bin", bytes);
    // The two versions on either side of the limit: 42 must ignore the stored flags and 43 must
    // read them.
    for (uint8_t version : {42, 43})
    {
        ObjectColliderAttributes loaded;
        File in;
        ASSERT_TRUE(in.OpenForLoad((m_home + "collider.bin").c_str(), true, "", false, 0, false));
        EXPECT_TRUE(loaded.Load(in, version));
        // Even version 42, which does not use the flags, ends at the end of the section, so
        // whatever follows would be read from the right place.
        EXPECT_EQ(in.GetCursor(), in.GetSize());
        EXPECT_EQ(loaded.GetFlags(), version > 42 ? 3u : 0u) << int(version);
        EXPECT_EQ(loaded.GetGeometryState(), 1u) << "stored without switching";
        in.Close();
    }
}

} // namespace
