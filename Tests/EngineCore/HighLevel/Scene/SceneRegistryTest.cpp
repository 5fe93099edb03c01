/*
 * Checks how a scene files its objects: by identifier, by tag, in lists per kind, in saved and
 * unsaved counts, and how activation zones and the active camera act on them. Objects come from
 * the fixture, enter through AddObject or RegisterObject, and are then looked up through several
 * of the scene's views, which have to agree after a change. Reference counts are much of the
 * evidence: the test holds one, the scene adds one, and a tag, a parent link or the active camera
 * adds another. Identifiers with bit 31 set belong to runtime objects, which keep them when added
 * and are not counted as saved.
 */
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Keeps the objects made through Held alive to the end of a test, so they can still be examined
// after the scene has refused or removed them.
class SceneRegistryTest : public SceneFixture::Test
{
protected:
    void TearDown() override
    {
        // Gives back the references taken in Held before the base tears down. Objects still
        // registered at this point stay alive through the scene's own reference.
        for (Object* object : m_held)
            object->Release();
        SceneFixture::Test::TearDown();
    }

    // An object the test holds until its end, placed at position.
    Object* Held(uint32_t typeMask, uint32_t id, const Vector3& position = Vector3(0.0f, 0.0f, 0.0f))
    {
        Object* object = New(typeMask, id);
        // Placed before registration, since joining a scene with an active camera already applies
        // the distance fade, as the last test shows.
        object->GetTransform().SetTranslation(position, kSpaceGlobal);
        m_held.push_back(object);
        return object;
    }
    // Lists of the per-kind table that hold the object.
    std::vector<uint32_t> ListsOf(const Object* object) const
    {
        // Searches each table by object rather than by identifier, so stale entries turn up too,
        // and an object filed twice in one list yields that number twice. The numbers come out in
        // ascending order, which the expected vectors rely on.
        std::vector<uint32_t> lists;
        for (uint32_t list = 0; list < Scene::kFastAccessListCount; ++list)
        {
            const Scene::ObjectTable& table = m_scene->GetFastAccessList(list);
            for (uint32_t i = 0; i < table.GetCount(); ++i)
            {
                if (table.GetValueAt(i) == object)
                    lists.push_back(list);
            }
        }
        return lists;
    }

    std::vector<Object*> m_held;
};

TEST_F(SceneRegistryTest, AddObjectRenumbersSceneObjectsAndKeepsRuntimeIDs)
{
    // Bit 31 is clear in 5, so AddObject replaces it with the counter's 1 and the counter moves to
    // 2. In 0x80000005 the bit is set, so that identifier stays and the counter does not move.
    Object* fromFile = Held(0, 5);
    Object* runtime = Held(0, 0x80000005u);
    ASSERT_TRUE(m_scene->AddObject(fromFile));
    ASSERT_TRUE(m_scene->AddObject(runtime));
    EXPECT_EQ(fromFile->GetID(), 1u) << "the counter's value, not 5";
    EXPECT_EQ(runtime->GetID(), 0x80000005u);
    EXPECT_EQ(m_scene->GetNextObjectID(), 2u);
    EXPECT_EQ(m_scene->FindObject(1), fromFile);
    EXPECT_EQ(m_scene->FindObject(0x80000005u), runtime);
    // The test's reference and the scene's.
    EXPECT_EQ(fromFile->GetReferenceCount(), 2u);
}

TEST_F(SceneRegistryTest, RegistrationRefusesIDZeroADuplicateAndTheSameObjectTwice)
{
    Object* first = Held(0, 7);
    // With false the object is filed under the identifier it brings; with true, as in the group
    // test below, it gets a new one from the counter.
    ASSERT_TRUE(m_scene->RegisterObject(first, false));
    ResourceFixture::Lines().clear();

    EXPECT_FALSE(m_scene->RegisterObject(Held(0, 0), false));
    EXPECT_TRUE(LoggedIn('W', 0, "Skipping object with invalid ID"));
    ResourceFixture::Lines().clear();
    Object* clash = Held(0, 7);
    EXPECT_FALSE(m_scene->RegisterObject(clash, false));
    EXPECT_TRUE(ResourceFixture::Lines().empty()) << "a present identifier is refused silently";
    // A refused object is left as it was, without a scene and with just the test's reference.
    EXPECT_EQ(clash->GetScene(), nullptr);
    EXPECT_EQ(clash->GetReferenceCount(), 1u);
    // AddObject normally assigns a new identifier, so the 7 checked below shows that a refusal
    // leaves the old one in place.
    EXPECT_FALSE(m_scene->AddObject(first)) << "a second identifier for a filed object";
    EXPECT_EQ(m_scene->GetObjectCount(), 1u);
    EXPECT_EQ(first->GetID(), 7u);
}

// A group whose second child clashed stayed registered with its first child,
// and registering it again filed both under a second identifier.
TEST_F(SceneRegistryTest, AGroupWhoseChildFailsLeavesNothingRegistered)
{
    // Occupies 30 so that the group's last child clashes. Objects are filed parent first and depth
    // first, so group, inner and leaf have had their turn by then and must all be taken out again.
    ASSERT_TRUE(m_scene->RegisterObject(Held(0, 30), false));
    Object* group = Held(Object::kTypeGroup, 20);
    Object* inner = Held(Object::kTypeGroup, 10);
    Object* leaf = Held(Object::kTypeShape, 11);
    Object* clashing = Held(0, 30);
    ASSERT_TRUE(inner->GetGroupAttributes()->AddChild(leaf, false, -1));
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(inner, false, -1));
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(clashing, false, -1));
    ResourceFixture::Lines().clear();

    EXPECT_FALSE(m_scene->RegisterObject(group, false));
    EXPECT_TRUE(LoggedIn('W', 0, "Could not add group object sub objects"));
    EXPECT_EQ(m_scene->GetObjectCount(), 1u);
    // The undo has to reach every level: leaf sits two levels below group.
    for (Object* object : {group, inner, leaf, clashing})
    {
        EXPECT_EQ(object->GetScene(), nullptr);
        EXPECT_TRUE(ListsOf(object).empty());
    }
    EXPECT_EQ(group->GetReferenceCount(), 1u);
    EXPECT_EQ(leaf->GetReferenceCount(), 2u) << "the test's and its parent link's";

    // Under fresh identifiers every object is filed once.
    ASSERT_TRUE(m_scene->RegisterObject(group, true));
    EXPECT_EQ(m_scene->GetObjectCount(), 5u);
    std::vector<uint32_t> ids;
    for (Object* object : {group, inner, leaf, clashing})
    {
        EXPECT_EQ(m_scene->FindObject(object->GetID()), object);
        ids.push_back(object->GetID());
    }
    // Parents come before their children: group 1, inner 2, leaf 3, clashing 4. Numbering starts
    // at 1 because neither the object filed under its own 30 nor the failed attempt moved the
    // counter.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
    m_scene->RemoveObject(group, true);
}

// An identifier with bit 31 set drove the counter past 0x80000000, so later
// scene objects got runtime identifiers and were never saved.
TEST_F(SceneRegistryTest, TheCounterIgnoresRuntimeIdentifiers)
{
    // An empty registry gives 1, as identifier 0 is invalid and must not be handed out.
    m_scene->RecomputeNextObjectID();
    EXPECT_EQ(m_scene->GetNextObjectID(), 1u);
    ASSERT_TRUE(m_scene->RegisterObject(Held(0, 0x80000010u), false));
    m_scene->RecomputeNextObjectID();
    EXPECT_EQ(m_scene->GetNextObjectID(), 1u);
    // The larger identifier goes in first, so the counter must follow the highest value, 7 + 1 =
    // 8, and not the last one registered.
    ASSERT_TRUE(m_scene->RegisterObject(Held(0, 7), false));
    ASSERT_TRUE(m_scene->RegisterObject(Held(0, 3), false));
    m_scene->RecomputeNextObjectID();
    EXPECT_EQ(m_scene->GetNextObjectID(), 8u);
    // Identifier 2 is free, yet AddObject takes the counter's value and does not fill gaps.
    Object* added = Held(0, 2);
    ASSERT_TRUE(m_scene->AddObject(added));
    EXPECT_EQ(added->GetID(), 8u);
    // Saved are 7, 3 and 8; the runtime object is the fourth and does not count.
    EXPECT_EQ(m_scene->GetSavedObjectCount(Object::kTypeAll), 3u);
}

TEST_F(SceneRegistryTest, ATagHoldsOneReferenceAndFollowsItsObjectOut)
{
    Object* object = Held(0, 4);
    Object* other = Held(0, 6);
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    ASSERT_TRUE(m_scene->RegisterObject(other, false));
    // No object has identifier 99, so there is nothing to tag.
    EXPECT_FALSE(m_scene->SetObjectTag(String("Hero"), 99));

    ASSERT_TRUE(m_scene->SetObjectTag(String("Hero"), 4));
    // Three references: the test's, the scene's and the tag's. Repeating the pair or changing the
    // tag must not add a fourth.
    EXPECT_EQ(object->GetReferenceCount(), 3u);
    EXPECT_TRUE(m_scene->SetObjectTag(String("Hero"), 4)) << "the same pair again";
    ASSERT_TRUE(m_scene->SetObjectTag(String("Boss"), 4)) << "a second tag replaces the first";
    EXPECT_EQ(object->GetReferenceCount(), 3u);
    EXPECT_EQ(m_scene->GetTaggedObject(String("Hero")), nullptr);
    EXPECT_EQ(m_scene->GetTaggedObject(String("Boss")), object);
    ASSERT_NE(m_scene->GetObjectTag(object), nullptr);
    EXPECT_STREQ(m_scene->GetObjectTag(object)->GetBuffer(), "Boss");
    EXPECT_EQ(m_scene->GetTaggedObjectCount(), 1u);

    ResourceFixture::Lines().clear();
    // A tag names one object at a time, so Boss stays with object 4 and the other object gets no
    // tag.
    EXPECT_FALSE(m_scene->SetObjectTag(String("Boss"), 6));
    EXPECT_TRUE(LoggedIn('W', 1, "Tag 'Boss' already in use"));
    EXPECT_EQ(m_scene->GetObjectTag(other), nullptr);

    // Removal has to drop the tag as well; otherwise the scene would keep alive an object it no
    // longer files, and the tag would stay taken.
    ASSERT_TRUE(m_scene->RemoveObject(object, false));
    EXPECT_EQ(object->GetReferenceCount(), 1u) << "tag and scene references both gone";
    EXPECT_EQ(m_scene->GetTaggedObjectCount(), 0u);
    EXPECT_EQ(m_scene->GetTaggedObject(String("Boss")), nullptr);

    // Boss is free again and can go to the other object.
    ASSERT_TRUE(m_scene->SetObjectTag(String("Boss"), 6));
    m_scene->RemoveAllObjectTags();
    // Clearing the tags gives back the tag's reference and leaves the object registered, so the
    // test's and the scene's remain.
    EXPECT_EQ(other->GetReferenceCount(), 2u);
    EXPECT_EQ(m_scene->GetObjectTag(other), nullptr);
}

TEST_F(SceneRegistryTest, RemovingAGroupTakesOrLeavesItsChildren)
{
    // Both passes use the same scene, so each must clean up after itself; the object count after
    // the loop covers the two.
    for (bool recursive : {false, true})
    {
        SCOPED_TRACE(recursive);
        // Identifier 0 is fine here, because AddObject assigns a new one; RegisterObject with
        // false would refuse it.
        Object* group = New(Object::kTypeGroup, 0);
        group->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kSpaceGlobal);
        Object* child = Held(0, 0, Vector3(12.0f, 1.0f, 0.0f));
        ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, true, -1));
        ASSERT_TRUE(m_scene->AddObject(group));
        // The scene now holds the group, and removing it may free it, so only the child is
        // examined afterwards.
        group->Release();
        ASSERT_EQ(child->GetScene(), m_scene);

        ASSERT_TRUE(m_scene->RemoveObject(group, recursive));
        EXPECT_EQ(child->GetParent(), nullptr);
        // A recursive removal takes the child out of the scene too; otherwise it stays registered,
        // now without a parent.
        EXPECT_EQ(child->GetScene(), recursive ? nullptr : m_scene);
        Vector3 position;
        child->GetTransform().GetGlobalTranslation(position);
        // The child lies 2 to the right of the group at x = 10. After losing its parent it must
        // still be at 12; keeping only the offset would put it at 2.
        EXPECT_FLOAT_EQ(position.x, 12.0f);
        EXPECT_FLOAT_EQ(position.y, 1.0f);
        if (!recursive)
        {
            // A child left in the scene still has the scene's reference, so it is removed on its
            // own to reach a count of 1 in both passes.
            ASSERT_TRUE(m_scene->RemoveObject(child, false));
        }
        EXPECT_EQ(child->GetReferenceCount(), 1u);
    }
    EXPECT_EQ(m_scene->GetObjectCount(), 0u);
}

TEST_F(SceneRegistryTest, TheKindListsFollowAttributeAndControllerChanges)
{
    Object* object = Held(Object::kTypeCamera, 3);
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    EXPECT_EQ(ListsOf(object), (std::vector<uint32_t>{0}));
    // The object is already registered, so the lists must follow its changes: shape and projector
    // bring lists 4 and 9, and losing the camera takes it out of list 0. The controllers have
    // lists of their own.
    object->CreateAttributes(Object::kTypeShape | Object::kTypeProjector, true);
    object->DestroyAttributes(Object::kTypeCamera, true);
    ASSERT_TRUE(object->CreateAIController());
    ASSERT_TRUE(object->CreateSoundController());
    EXPECT_EQ(ListsOf(object), (std::vector<uint32_t>{4, 9, Scene::kFastAccessAIController,
                                                      Scene::kFastAccessSoundController}));
    object->DestroySoundController();
    EXPECT_EQ(ListsOf(object), (std::vector<uint32_t>{4, 9, Scene::kFastAccessAIController}));
    ASSERT_TRUE(m_scene->RemoveObject(object, false));
    EXPECT_TRUE(ListsOf(object).empty());
    object->CreateAttributes(Object::kTypeLight, false);
    EXPECT_TRUE(ListsOf(object).empty()) << "an object out of the scene is not filed";
}

TEST_F(SceneRegistryTest, KindsSelectByTypeMaskAndCountSavedObjects)
{
    Object* bare = Held(0, 1);
    ASSERT_TRUE(m_scene->RegisterObject(bare, false));
    ASSERT_TRUE(m_scene->RegisterObject(Held(Object::kTypeShape, 2), false));
    // Has two kinds, so it counts under shape and under light, but once under kTypeAll. Its
    // runtime identifier makes it unsaved.
    ASSERT_TRUE(m_scene->RegisterObject(Held(Object::kTypeShape | Object::kTypeLight, 0x80000001u), false));
    Object* transient = Held(Object::kTypeLight, 4);
    // Unsaved for another reason: identifier 4 is a scene identifier, but the object is flagged
    // transient.
    transient->SetFlags(Object::kFlagTransient);
    ASSERT_TRUE(m_scene->RegisterObject(transient, false));

    // Kind 0 selects objects without attributes, here just bare, while kTypeAll includes them: 1
    // and 2 are saved, the runtime and the transient object are not. Otherwise one shared bit is
    // enough, so camera and shape together give the same 1 and 1 as shape alone, although no
    // camera exists.
    struct Case
    {
        uint32_t kind;
        bool has;
        uint32_t saved, unsaved;
    } cases[] = {
        {0, true, 1, 0},
        {Object::kTypeAll, true, 2, 2},
        {Object::kTypeShape, true, 1, 1},
        {Object::kTypeLight, true, 0, 2},
        {Object::kTypeCamera, false, 0, 0},
        {Object::kTypeCamera | Object::kTypeShape, true, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(m_scene->HasObjectOfKind(c.kind), c.has);
        EXPECT_EQ(m_scene->GetSavedObjectCount(c.kind), c.saved);
        EXPECT_EQ(m_scene->GetUnsavedObjectCount(c.kind), c.unsaved);
    }
}

TEST_F(SceneRegistryTest, AZoneCountsWhenEnabledAndTouchingTheBox)
{
    // The object's box is the unit box around (0, 0, 0).
    Object* object = Held(0, 1);
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    EXPECT_FALSE(m_scene->IsInActivationZone(object)) << "no zones";

    // The box runs from -0.5 to 0.5 on each axis. A zone starting at x = 0.5 touches it and
    // counts; one starting at 0.51 does not, nor does one ending at z = -0.6. The second zone lies
    // wholly inside the box, so checking the box's corners alone would miss it.
    struct Case
    {
        Vector3 min, max;
        bool enabled, inside;
    } cases[] = {
        {Vector3(0.5f, -1.0f, -1.0f), Vector3(2.0f, 1.0f, 1.0f), true, true},   // faces touching
        {Vector3(-0.2f, -0.2f, -0.2f), Vector3(0.2f, 0.2f, 0.2f), true, true},  // inside the box
        {Vector3(0.51f, -1.0f, -1.0f), Vector3(2.0f, 1.0f, 1.0f), true, false}, // apart on x
        {Vector3(-1.0f, -1.0f, -3.0f), Vector3(1.0f, 1.0f, -0.6f), true, false}, // apart on z
        {Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f), false, false}, // disabled
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.min.x);
        ASSERT_TRUE(m_scene->CreateActivationZone(String("Zone"), c.min, c.max));
        m_scene->EnableActivationZone(String("Zone"), c.enabled);
        EXPECT_EQ(m_scene->IsActivationZoneEnabled(String("Zone")), c.enabled);
        EXPECT_EQ(m_scene->IsInActivationZone(object), c.inside);
        // Frees the name, as creating a zone under a name in use fails.
        m_scene->DestroyActivationZone(String("Zone"));
    }

    ASSERT_TRUE(m_scene->CreateActivationZone(String("Far"), Vector3(5.0f, 5.0f, 5.0f), Vector3(6.0f, 6.0f, 6.0f)));
    // These extents would contain the object, so the false below proves that the refused call did
    // not overwrite the zone.
    EXPECT_FALSE(m_scene->CreateActivationZone(String("Far"), Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(m_scene->IsInActivationZone(object)) << "the first zone stays as it was";
    m_scene->SetActivationZoneExtents(String("Far"), Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f));
    // An unknown name is ignored when setting extents and reads as disabled when asked.
    m_scene->SetActivationZoneExtents(String("Nowhere"), Vector3(), Vector3());
    EXPECT_TRUE(m_scene->IsInActivationZone(object));
    EXPECT_FALSE(m_scene->IsActivationZoneEnabled(String("Nowhere")));
}

TEST_F(SceneRegistryTest, TheActiveCameraLandsTheFadesOfDrawnKinds)
{
    // Near 100 and far 125 by default: the shape beyond fades out, the one
    // within fades in; a sensor draws nothing and keeps its fade.
    Object* camera = Held(Object::kTypeCamera, 1);
    Object* far = Held(Object::kTypeShape, 2, Vector3(200.0f, 0.0f, 0.0f));
    Object* near = Held(Object::kTypeShape, 3, Vector3(10.0f, 0.0f, 0.0f));
    Object* sensor = Held(Object::kTypeSensor, 4, Vector3(10.0f, 0.0f, 0.0f));
    for (Object* object : {camera, far, near, sensor})
    {
        object->SetFlags(object->GetFlags() | Object::kFlagDistanceClipping);
        // Halfway between hidden and shown, so a landing in either direction is visible.
        object->SetFadeOpacity(0.5f);
        ASSERT_TRUE(m_scene->RegisterObject(object, false));
    }
    // Measured from the camera at the origin, 200 is beyond 125 and gives 0, while 10 is within
    // 100 and gives 1. The camera's third reference is the one held for being active.
    m_scene->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetReferenceCount(), 3u);
    EXPECT_FLOAT_EQ(far->GetFadeOpacity(), 0.0f);
    EXPECT_FLOAT_EQ(near->GetFadeOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(sensor->GetFadeOpacity(), 0.5f);

    near->SetFadeOpacity(0.5f);
    m_scene->SetActiveCamera(camera);
    EXPECT_FLOAT_EQ(near->GetFadeOpacity(), 0.5f) << "the same camera again applies nothing";

    // A newcomer lands at once too.
    Object* late = Held(Object::kTypeLight, 5, Vector3(300.0f, 0.0f, 0.0f));
    // Flag and starting fade are set before registering, because that is when the fade lands: 300
    // is beyond 125, so it goes to 0.
    late->SetFlags(Object::kFlagDistanceClipping);
    late->SetFadeOpacity(0.5f);
    ASSERT_TRUE(m_scene->RegisterObject(late, false));
    EXPECT_FLOAT_EQ(late->GetFadeOpacity(), 0.0f);

    // Passing null gives back the reference held for the active camera.
    m_scene->SetActiveCamera(nullptr);
    EXPECT_EQ(camera->GetReferenceCount(), 2u);
}

} // namespace
