/*
 * Checks how a group keeps its children: where they go in the list, which ones it refuses, and how
 * parent, scene and reference count change along with it. The counts follow one scheme: New gives
 * the test one reference, a parent's list holds another and a scene a third. Each test works on
 * m_group, which the fixture creates with ID 1 and releases at the end. Tests give up their own
 * references to the children, and whatever is still listed is held by the group alone until then.
 */
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "LogCapture.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class ObjectGroupAttributesTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the group is made and torn down after the group is
        // released, so the group lives wholly inside it.
        ObjectFixture::Test::SetUp();
        m_group = New(Object::kTypeGroup, 1);
    }
    void TearDown() override
    {
        m_group->Release();
        ObjectFixture::Test::TearDown();
    }

    ObjectGroupAttributes* Group() const { return m_group->GetGroupAttributes(); }

    Object* m_group = nullptr;
};

TEST_F(ObjectGroupAttributesTest, AddingAChildAgainChangesNothing)
{
    Object* child = New();
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    EXPECT_EQ(child->GetParent(), m_group);
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    // Adding a child that is already listed counts as success, but makes no second entry and takes
    // no second reference, whatever the other argument says.
    EXPECT_TRUE(Group()->AddChild(child, true, -1));
    EXPECT_EQ(Group()->GetChildCount(), 1u);
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    child->Release();
}

TEST_F(ObjectGroupAttributesTest, ChildrenGoWhereTheIndexSays)
{
    Object* a = New();
    Object* b = New();
    Object* c = New();
    // Index -1 appends, 0 puts b in front of a, and 2, equal to the count at that moment, appends
    // c: the list is b, a, c.
    ASSERT_TRUE(Group()->AddChild(a, false, -1));
    ASSERT_TRUE(Group()->AddChild(b, false, 0));
    ASSERT_TRUE(Group()->AddChild(c, false, 2));
    ASSERT_EQ(Group()->GetChildCount(), 3u);
    EXPECT_EQ(Group()->GetChildAt(0), b);
    EXPECT_EQ(Group()->GetChildAt(1), a);
    EXPECT_EQ(Group()->GetChildAt(2), c);
    // With three children the last valid index is 2, so 3 is refused.
    EXPECT_FALSE(Group()->RemoveChildAt(3, true));
    EXPECT_TRUE(Group()->RemoveChild(a));
    // The first call took a out of the list, so the second finds no such child. The others close
    // up and keep their order.
    EXPECT_FALSE(Group()->RemoveChild(a));
    EXPECT_EQ(Group()->GetChildAt(0), b);
    EXPECT_EQ(Group()->GetChildAt(1), c);
    for (Object* object : {a, b, c})
        object->Release();
}

TEST_F(ObjectGroupAttributesTest, AnAncestorIsRefusedAndTheHierarchyStays)
{
    Object* child = New(Object::kTypeGroup);
    Object* grandchild = New(Object::kTypeGroup);
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    ASSERT_TRUE(child->GetGroupAttributes()->AddChild(grandchild, false, -1));
    // The chain is m_group, child, grandchild. Hanging either of the upper two below grandchild,
    // or a group below itself, would close a loop that a recursive walk never leaves.
    EXPECT_FALSE(grandchild->GetGroupAttributes()->AddChild(m_group, false, -1));
    EXPECT_FALSE(grandchild->GetGroupAttributes()->AddChild(child, false, -1));
    EXPECT_FALSE(Group()->AddChild(m_group, false, -1));
    EXPECT_EQ(m_group->GetParent(), nullptr);
    EXPECT_EQ(grandchild->GetGroupAttributes()->GetChildCount(), 0u);
    EXPECT_EQ(grandchild->GetParent(), child);
    grandchild->Release();
    child->Release();
}

// Transforms, bounding volumes and destruction walk a hierarchy by
// recursion, and loading stops at the same depth: a script could nest
// objects deeper than either allows.
TEST_F(ObjectGroupAttributesTest, NestingStopsWhereLoadingDoes)
{
    LogCapture::Install();
    std::vector<Object*> chain{m_group};
    // Runs one level past the limit: m_group is level 0, levels 1 to 64 are accepted and 65 is
    // refused.
    for (uint32_t level = 1; level <= ObjectGroupAttributes::kMaxLoadDepth + 1; ++level)
    {
        Object* child = New(Object::kTypeGroup);
        const bool added = chain.back()->GetGroupAttributes()->AddChild(child, false, -1);
        EXPECT_EQ(added, level <= ObjectGroupAttributes::kMaxLoadDepth) << level;
        if (added)
            chain.push_back(child);
        else
            child->Release();
    }
    // The whole list is compared, so the accepted levels must not have warned and the refused one
    // must have warned just once.
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Trying to nest objects deeper than 64 levels"});

    // A pair that would end one level too deep is refused whole; its leaf alone fits.
    Object* pair = New(Object::kTypeGroup);
    Object* leaf = New(Object::kTypeGroup);
    ASSERT_TRUE(pair->GetGroupAttributes()->AddChild(leaf, false, -1));
    // This is the group at level 63. The pair would land on 64 and its leaf on 65, so the depth of
    // the whole added subtree counts, not just its top.
    ObjectGroupAttributes* aboveDeepest = chain[chain.size() - 2]->GetGroupAttributes();
    EXPECT_FALSE(aboveDeepest->AddChild(pair, false, -1));
    EXPECT_EQ(pair->GetParent(), nullptr);
    // The leaf is still listed under pair here, so this add also moves it, to level 64, the
    // deepest allowed.
    EXPECT_TRUE(aboveDeepest->AddChild(leaf, false, -1));
    pair->Release();
    leaf->Release();
    // Stops before index 0, because that is m_group, which TearDown releases.
    for (size_t i = chain.size() - 1; i > 0; --i)
        chain[i]->Release();
}

TEST_F(ObjectGroupAttributesTest, AChildFollowsTheOwnersScene)
{
    Scene* level = m_kernel->GetSceneFactory()->GetScene(String("Level"), String(""));
    Scene* other = m_kernel->GetSceneFactory()->GetScene(String("Other"), String(""));
    Object* child = New(0, 2);
    // The child starts in one scene and its future parent in the other, so the add has to move it
    // across and not merely enter it.
    ASSERT_TRUE(other->AddObject(child));
    ASSERT_TRUE(level->AddObject(m_group));
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    EXPECT_EQ(child->GetScene(), level);
    EXPECT_EQ(level->FindObject(2), child);
    EXPECT_EQ(other->FindObject(2), nullptr);
    EXPECT_EQ(child->GetReferenceCount(), 3u); // creator, parent, scene

    // Removing keeps the scene; an owner outside scenes takes its child out.
    EXPECT_TRUE(Group()->RemoveChild(child));
    EXPECT_EQ(child->GetScene(), level);
    level->RemoveObject(m_group, false);
    // The owner is now in no scene, so adding the child takes it out of the level and drops the
    // scene's reference: 3 becomes 2.
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    EXPECT_EQ(child->GetScene(), nullptr);
    EXPECT_EQ(level->FindObject(2), nullptr);
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    child->Release();
    other->Release();
    level->Release();
}

TEST_F(ObjectGroupAttributesTest, RemovingTheLastHolderDestroysTheChild)
{
    Object* child = New();
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    const uint32_t serial = child->GetSerialNumber();
    // Leaves the group's list as the only holder, so removing the child from it must destroy the
    // object.
    child->Release();
    EXPECT_TRUE(Group()->RemoveChildAt(0, true));
    EXPECT_FALSE(Alive(serial));
    EXPECT_EQ(Group()->GetChildCount(), 0u);
}

TEST_F(ObjectGroupAttributesTest, MovingAChildBetweenGroupsTakesItOutOfTheOldList)
{
    Object* other = New(Object::kTypeGroup);
    Object* child = New();
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    // There is no removal first: the add itself takes the child from its old parent. The count
    // stays at 2 because the old list's reference goes as the new one comes.
    ASSERT_TRUE(other->GetGroupAttributes()->AddChild(child, false, -1));
    EXPECT_EQ(child->GetParent(), other);
    EXPECT_EQ(Group()->GetChildCount(), 0u);
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    child->Release();
    other->Release();
}

// The list used to grow after the child was parented: a failed growth left
// it parented, unlisted and holding a reference, and AddChild said true.
TEST_F(ObjectGroupAttributesTest, AChildThatCannotBeListedIsRefusedUnparented)
{
    Object* child = New();
    // Makes the very next allocation fail, which is the one the list needs to grow. The call with
    // -1 turns this off again before anything else allocates.
    Memory::FailAllocationsAfter(0);
    EXPECT_FALSE(Group()->AddChild(child, false, -1));
    Memory::FailAllocationsAfter(-1);
    // The refused child must be as it was before: no parent, no parent flag, and only its
    // creator's reference.
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->GetFlags() & Object::kFlagHasParent, 0u);
    EXPECT_EQ(child->GetReferenceCount(), 1u);
    EXPECT_EQ(Group()->GetChildCount(), 0u);
    child->Release();
}

TEST_F(ObjectGroupAttributesTest, OneBareChildGivesExactlyItsUnitBox)
{
    Object* child = New();
    child->GetTransform().SetTranslation(Vector3(3.0f, 4.0f, 5.0f), kSpaceParent);
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    // Adding a child is enough to mark the group's volumes stale; nobody has to move.
    EXPECT_NE(m_group->GetState() & Object::kStateBoundingVolumesStale, 0u);
    m_group->UpdateBoundingVolumes();
    EXPECT_EQ(m_group->GetBoundingBox().min, Vector3(2.5f, 3.5f, 4.5f));
    EXPECT_EQ(m_group->GetBoundingBox().max, Vector3(3.5f, 4.5f, 5.5f));
    // The child's own volumes were never asked for, so updating the group must have brought them
    // up to date too.
    EXPECT_EQ(m_group->GetBoundingBox().min, child->GetBoundingBox().min);
    child->Release();
}

TEST_F(ObjectGroupAttributesTest, ACopiedGroupHoldsTheOnlyReferencesOnItsCopies)
{
    Object* child = New(Object::kTypeGroup, 2);
    Object* leaf = New(Object::kTypeLight, 3);
    Object* grandchild = New(0, 4);
    ASSERT_TRUE(Group()->AddChild(child, false, -1));
    ASSERT_TRUE(Group()->AddChild(leaf, false, -1));
    ASSERT_TRUE(child->GetGroupAttributes()->AddChild(grandchild, false, -1));

    // The originals have IDs 1 to 4, but with 0 as the starting number the copies stay unnumbered
    // at 0.
    Object* copy = m_objects->CreateObjectCopy(m_group, 0);
    ASSERT_NE(copy, nullptr);
    ObjectGroupAttributes* copies = copy->GetGroupAttributes();
    ASSERT_EQ(copies->GetChildCount(), 2u);
    const Object* originals[] = {child, leaf};
    for (uint32_t i = 0; i < 2; ++i)
    {
        Object* made = copies->GetChildAt(i);
        EXPECT_NE(made, originals[i]);
        EXPECT_EQ(made->GetID(), 0u);
        EXPECT_EQ(made->GetParent(), copy);
        // Originals have two references, the test's and the list's. A copied child has only the
        // list's; one more would keep it alive after the copied group is gone.
        EXPECT_EQ(made->GetReferenceCount(), 1u);
        EXPECT_EQ(made->GetTypeMask(), originals[i]->GetTypeMask());
    }
    // The same holds a level further down: the grandchild is copied as well, not shared between
    // the two groups.
    ObjectGroupAttributes* deeper = copies->GetChildAt(0)->GetGroupAttributes();
    ASSERT_EQ(deeper->GetChildCount(), 1u);
    EXPECT_NE(deeper->GetChildAt(0), grandchild);
    EXPECT_EQ(deeper->GetChildAt(0)->GetReferenceCount(), 1u);
    EXPECT_EQ(Group()->GetChildCount(), 2u);

    // Read before the release, because the copied leaf is destroyed along with its group.
    const uint32_t serial = copies->GetChildAt(1)->GetSerialNumber();
    copy->Release();
    EXPECT_FALSE(Alive(serial));
    // Gives up just the test's references; m_group still holds the originals and lets them go in
    // TearDown.
    for (Object* object : {grandchild, leaf, child})
        object->Release();
}

} // namespace
