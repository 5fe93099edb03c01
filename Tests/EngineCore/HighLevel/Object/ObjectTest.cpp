/*
 * Checks the life of an object: its default values, attributes and controllers kept in step with
 * type and flag bits, the references taken by parent, scene and model links, lookup by serial
 * number, and binding to a skeleton joint. Notifications are recorded between StartTrace and
 * StopTrace and compared as whole lists, so a missing, extra or misplaced call fails. New hands
 * the test one reference, which it has to release, while links add their own. ObjectJointTest
 * extends the fixture with a skinned parent and a child in its group.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

// Calls in the order they were made. Entries for attributes end in their type bit, as in
// OnObjectUpdate:0x80.
typedef std::vector<std::string> CallList;

class ObjectTest : public ObjectFixture::Test
{
protected:
    // The chain stops at the first controller that cannot be made, so true means that the object
    // has all five.
    static bool CreateAllControllers(Object* object)
    {
        return object->CreateAIController() && object->CreateAnimController() && object->CreateNAVController() &&
               object->CreateDYNController() && object->CreateSoundController();
    }
};

TEST_F(ObjectTest, ANewObjectHasTheDefaults)
{
    Object* object = New();
    EXPECT_EQ(object->GetState(), 0x1u);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_EQ(object->GetTypeMask(), 0u);
    EXPECT_EQ(object->GetFlags(), 0u);
    EXPECT_EQ(object->GetSectorIndex(), -1);
    // Near clipping starts at 100 and far clipping at 125, while the two activation distances are
    // equal.
    EXPECT_EQ(object->GetActivationInDistance(), 100.0f);
    EXPECT_EQ(object->GetActivationOutDistance(), 100.0f);
    EXPECT_EQ(object->GetClippingNearDistance(), 100.0f);
    EXPECT_EQ(object->GetClippingFarDistance(), 125.0f);
    EXPECT_EQ(object->GetFadeTime(), 0.5f);
    EXPECT_EQ(object->GetFadeTimer(), 0.0f);
    EXPECT_EQ(object->GetFadeOpacity(), 0.0f);
    // 0xFFFFFFFF is the value for "bound to no joint"; unbinding puts it back.
    EXPECT_EQ(object->GetSkeletonJointID(), 0xFFFFFFFFu);
    // Bits 16 to 20 of the transform's flags must be set; the mask leaves the other bits
    // unchecked.
    EXPECT_EQ(object->GetTransform().GetFlags() & 0x1F0000u, 0x1F0000u);
    EXPECT_EQ(object->GetModel(), nullptr);
    EXPECT_EQ(object->GetParent(), nullptr);
    EXPECT_EQ(object->GetScene(), nullptr);
    object->Release();
}

TEST_F(ObjectTest, AttributesFollowTheirTypeBitsAndKnowTheirOwner)
{
    // 0x3FF sets the ten lowest bits, one for each attribute type asked for.
    Object* object = New(0x3FF);
    EXPECT_EQ(object->GetTypeMask(), 0x3FFu);
    // Shifting the bit visits the types one by one, up to and including the projector.
    for (uint32_t bit = 1; bit <= Object::kTypeProjector; bit <<= 1)
    {
        ASSERT_NE(object->GetAttributes(bit), nullptr) << bit;
        EXPECT_EQ(object->GetAttributes(bit)->GetOwner(), object);
    }
    object->DestroyAttributes(Object::kTypeGroup | Object::kTypeShape, true);
    // Group and shape are the bits 0x2 and 0x10, so 0x3FF without 0x12 leaves 0x3ED.
    EXPECT_EQ(object->GetTypeMask(), 0x3EDu);
    EXPECT_EQ(object->GetAttributes(Object::kTypeShape), nullptr);
    object->DestroyAttributes(Object::kTypeAll, false);
    EXPECT_EQ(object->GetTypeMask(), 0u);
    for (uint32_t bit = 1; bit <= Object::kTypeProjector; bit <<= 1)
        EXPECT_EQ(object->GetAttributes(bit), nullptr);
    object->Release();
}

TEST_F(ObjectTest, SettingTheCurrentParentTakesNoReferenceAndNotifiesNothing)
{
    Object* parent = New();
    Object* child = New(Object::kTypeCamera);
    child->SetParent(parent, false);
    // One reference belongs to the test and one to the link to the parent.
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    EXPECT_EQ(child->GetFlags() & Object::kFlagHasParent, uint32_t(Object::kFlagHasParent));
    StartTrace();
    // Setting the parent it already has must return early, even with the second argument true.
    // Otherwise the count would climb to 3 and one release on leaving would not balance it.
    child->SetParent(parent, true);
    EXPECT_EQ(StopTrace(), CallList());
    EXPECT_EQ(child->GetReferenceCount(), 2u);
    child->SetParent(nullptr, false);
    EXPECT_EQ(child->GetFlags() & Object::kFlagHasParent, 0u);
    child->Release();
    parent->Release();
}

TEST_F(ObjectTest, LeavingTheParentDestroysAnObjectHeldByTheLinkAlone)
{
    Object* parent = New();
    Object* child = New();
    child->SetParent(parent, false);
    // The number is read while the object exists. Alive can then be asked about it later without
    // touching a pointer that may be dead.
    const uint32_t serial = child->GetSerialNumber();
    // This gives up the test's reference, so the parent link is the last thing keeping the child.
    child->Release();
    EXPECT_TRUE(Alive(serial));
    child->SetParent(nullptr, false);
    EXPECT_FALSE(Alive(serial));
    parent->Release();
}

// Each attach used to take a reference: moving straight from one parent (or
// scene) to another left the first one's reference behind, and the object
// never died.
TEST_F(ObjectTest, MovingStraightToAnotherParentOrSceneKeepsOneReference)
{
    Scene* first = m_kernel->GetSceneFactory()->GetScene(String("First"), String(""));
    Scene* second = m_kernel->GetSceneFactory()->GetScene(String("Second"), String(""));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Object* left = New();
    Object* right = New();
    Object* object = New();
    object->SetParent(left, false);
    object->SetParent(right, false);
    EXPECT_EQ(object->GetParent(), right);
    // The test and the right parent hold it; the reference taken for the left parent has been
    // given back.
    EXPECT_EQ(object->GetReferenceCount(), 2u);
    object->SetScene(first);
    object->SetScene(second);
    EXPECT_EQ(object->GetScene(), second);
    // The second scene adds the third reference, and the first scene's is gone.
    EXPECT_EQ(object->GetReferenceCount(), 3u);

    const uint32_t serial = object->GetSerialNumber();
    // The three references go one at a time: scene, parent, then the test's own. A reference left
    // over from an earlier link would keep the object alive past the last release.
    object->SetScene(nullptr);
    object->SetParent(nullptr, false);
    object->Release();
    EXPECT_FALSE(Alive(serial));
    right->Release();
    left->Release();
    second->Release();
    first->Release();
}

TEST_F(ObjectTest, AModelAndItsDefaultObjectDoNotHoldEachOther)
{
    ObjectModel* model = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Crate"));
    ASSERT_NE(model, nullptr);
    Object* prototype = model->GetDefaultObject();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetModel(), model);
    // Setting the model again on the default object succeeds without adding a reference. If the
    // model and its default object counted each other, neither count could reach zero.
    EXPECT_TRUE(prototype->SetModel(model));
    EXPECT_EQ(model->GetReferenceCount(), 1u);
    EXPECT_EQ(prototype->GetReferenceCount(), 1u);
    Object* crate = New();
    crate->SetModel(model);
    // An ordinary object does hold its model, and gives that reference back when it dies.
    EXPECT_EQ(model->GetReferenceCount(), 2u);
    crate->Release();
    EXPECT_EQ(model->GetReferenceCount(), 1u);
    const uint32_t serial = prototype->GetSerialNumber();
    // The last reference to the model goes, and the default object it owns goes with it.
    model->Release();
    EXPECT_FALSE(Alive(serial));
}

// Gone objects leave holes in the serial table that are swept out later: the
// survivors stay found, the gone find nothing, and churn does not grow it.
TEST_F(ObjectTest, SerialNumbersSurviveChurnAndTheTableStaysBounded)
{
    std::vector<Object*> held;
    // Numbers are kept here and not pointers, because the objects behind them are already
    // destroyed.
    std::vector<uint32_t> gone;
    auto churn = [&](int rounds) {
        for (int i = 0; i < rounds; ++i)
        {
            Object* object = New();
            // One object in 500 survives, six in a round of 3000, so live entries lie scattered
            // among the gone ones.
            if (i % 500 == 0)
                held.push_back(object);
            else
            {
                gone.push_back(object->GetSerialNumber());
                object->Release();
            }
        }
    };
    churn(3000);
    const uint32_t bytes = Memory::GetAllocatedBytes();
    churn(3000);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
    // Each survivor must still be found under its own number after the table has been swept around
    // it.
    for (Object* object : held)
        EXPECT_EQ(Object::FindBySerialNumber(object->GetSerialNumber()), object);
    // The first, middle and last numbers sample the whole run.
    for (uint32_t serial : {gone.front(), gone[gone.size() / 2], gone.back()})
        EXPECT_FALSE(Alive(serial)) << serial;
    for (Object* object : held)
        object->Release();
}

TEST_F(ObjectTest, AnObjectIsNotItsOwnAncestor)
{
    Object* top = New();
    Object* middle = New();
    Object* bottom = New();
    middle->SetParent(top, false);
    bottom->SetParent(middle, false);
    // The relation is strict: an object is not its own ancestor, and a null argument gives false.
    EXPECT_FALSE(top->IsAncestorOf(top));
    EXPECT_TRUE(top->IsAncestorOf(bottom));
    EXPECT_TRUE(middle->IsAncestorOf(bottom));
    EXPECT_FALSE(bottom->IsAncestorOf(top));
    EXPECT_FALSE(top->IsAncestorOf(nullptr));
    // The links are undone from the bottom up, so the releases below drop the last references.
    bottom->SetParent(nullptr, false);
    middle->SetParent(nullptr, false);
    for (Object* object : {bottom, middle, top})
        object->Release();
}

TEST_F(ObjectTest, ForcedInactivityReachesTheSubtreeOnlyWhenRecursive)
{
    Object* group = New(Object::kTypeGroup);
    Object* child = New(Object::kTypeGroup);
    Object* grandchild = New();
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));
    ASSERT_TRUE(child->GetGroupAttributes()->AddChild(grandchild, false, -1));
    const uint32_t forced = Object::kFlagForcedInactive;
    // Without recursion only the group itself is marked.
    group->SetForcedInactive(true, false);
    EXPECT_EQ(group->GetFlags() & forced, forced);
    EXPECT_EQ(child->GetFlags() & forced, 0u);
    // The group already has the flag at this point. The recursive call must still go down to the
    // child and grandchild and not stop because the group itself has nothing to change.
    group->SetForcedInactive(true, true);
    EXPECT_EQ(child->GetFlags() & forced, forced);
    EXPECT_EQ(grandchild->GetFlags() & forced, forced);
    group->SetForcedInactive(false, true);
    EXPECT_EQ(grandchild->GetFlags() & forced, 0u);
    for (Object* object : {grandchild, child, group})
        object->Release();
}

// Builds a parent with group and shape attributes whose mesh instance is skinned directly from a
// skeleton of two joints, without any mesh. The child is added to the parent's group, so binding
// it to a joint finds the skinning data through the parent.
class ObjectJointTest : public ObjectTest
{
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        m_skeleton = Memory::New<GFXSkeleton>(kMemCategoryResources);
        ASSERT_TRUE(m_skeleton->AddJoint("Hand", GFXSkeleton::Joint()));
        ASSERT_TRUE(m_skeleton->AddJoint("Head", GFXSkeleton::Joint()));
        m_parent = New(Object::kTypeGroup | Object::kTypeShape);
        auto* shape = static_cast<ObjectShapeAttributes*>(m_parent->GetAttributes(Object::kTypeShape));
        ASSERT_TRUE(shape->CreateMeshInstance());
        ASSERT_TRUE(shape->GetMeshInstance()->CreateSkinningData(m_skeleton));
        // Borrowed from the parent's mesh instance. It is valid only while that instance exists
        // and is not released here.
        m_skinning = shape->GetMeshInstance()->GetSkinningData();
        m_child = New();
        ASSERT_TRUE(m_parent->GetGroupAttributes()->AddChild(m_child, false, -1));
    }
    void TearDown() override
    {
        m_child->Release();
        m_parent->Release();
        // The skeleton goes last, after the parent whose skinning data was made from it.
        m_skeleton->Release();
        ObjectTest::TearDown();
    }

    // The transforms attached to the named joint, and whether it is marked.
    uint32_t Attached(const char* joint, bool& marked) const
    {
        // Joints are looked up by the CRC32 of their name. The joint must exist in the skeleton,
        // and each transform found on it must be the child's.
        uint32_t index = 0;
        EXPECT_TRUE(m_skeleton->FindJoint(ComputeCRC32OfString(joint), index));
        const GFXSkinningData::Joint& pose = m_skinning->GetJointAt(index);
        marked = (pose.jointFlags & GFXSkinningData::kJointFlagHasAttachedTransforms) != 0;
        for (uint32_t i = 0; i < pose.attachedTransforms.GetCount(); ++i)
            EXPECT_EQ(pose.attachedTransforms[i], &m_child->GetTransform());
        return pose.attachedTransforms.GetCount();
    }

    GFXSkeleton* m_skeleton = nullptr;
    GFXSkinningData* m_skinning = nullptr;
    Object* m_parent = nullptr;
    Object* m_child = nullptr;
};

TEST_F(ObjectJointTest, BindingUnderASkinnedParentAttachesMovesAndUnbindsWithTheParent)
{
    const uint32_t bound = Object::kFlagBoundToSkeletonJoint;
    bool marked = false;
    m_child->BindTransformToParentSkeletonJoint(ComputeCRC32OfString("Hand"));
    EXPECT_EQ(Attached("Hand", marked), 1u);
    EXPECT_TRUE(marked);
    EXPECT_EQ(m_child->GetFlags() & bound, bound);

    // Binding to another joint must first detach from the old one. Hand loses both the transform
    // and its mark, so the child is never driven by two joints.
    m_child->BindTransformToParentSkeletonJoint(ComputeCRC32OfString("Head"));
    EXPECT_EQ(Attached("Hand", marked), 0u);
    EXPECT_FALSE(marked);
    EXPECT_EQ(Attached("Head", marked), 1u);
    EXPECT_TRUE(marked);

    // The extra reference keeps the child there for the checks that follow its removal from the
    // group.
    m_child->AddRef();
    // Leaving the parent undoes the binding as well. A transform left on the joint would point to
    // a child that no longer belongs to this skeleton.
    ASSERT_TRUE(m_parent->GetGroupAttributes()->RemoveChild(m_child));
    EXPECT_EQ(Attached("Head", marked), 0u);
    EXPECT_FALSE(marked);
    EXPECT_EQ(m_child->GetSkeletonJointID(), 0xFFFFFFFFu);
    EXPECT_EQ(m_child->GetFlags() & bound, 0u);
    m_child->Release();
}

TEST_F(ObjectJointTest, AJointTheSkeletonLacksIsRecordedWithNothingAttached)
{
    bool marked = false;
    // 0xFFFFFFFF means no joint, so the bound flag stays clear.
    m_child->BindTransformToParentSkeletonJoint(0xFFFFFFFFu);
    EXPECT_EQ(m_child->GetFlags() & Object::kFlagBoundToSkeletonJoint, 0u);
    // The skeleton has no joint called Tail. The ID and the flag are still recorded, so the flag
    // alone does not prove that a transform is attached.
    m_child->BindTransformToParentSkeletonJoint(ComputeCRC32OfString("Tail"));
    EXPECT_EQ(m_child->GetSkeletonJointID(), ComputeCRC32OfString("Tail"));
    EXPECT_NE(m_child->GetFlags() & Object::kFlagBoundToSkeletonJoint, 0u);
    EXPECT_EQ(Attached("Hand", marked) + Attached("Head", marked), 0u);
}

TEST_F(ObjectTest, ChangingSceneResetsNavigationBeforeAndTheOtherControllersAfter)
{
    Scene* scene = m_kernel->GetSceneFactory()->GetScene(String("Level"), String(""));
    ASSERT_NE(scene, nullptr);
    // Two attribute types, 0x1 and 0x80, show that a notification runs through the attributes in
    // the order of their bits.
    Object* object = New(Object::kTypeCamera | Object::kTypeCollider, 5);
    ASSERT_TRUE(CreateAllControllers(object));
    StartTrace();
    ASSERT_TRUE(scene->AddObject(object));
    // Navigation is reset between the "will change" and "changed" calls, while the other four
    // controllers follow after the attributes have been told.
    EXPECT_EQ(StopTrace(), CallList({"OnObjectSceneWillChange:0x1", "OnObjectSceneWillChange:0x80",
                                     "NAVController::Reset", "OnObjectSceneChanged:0x1", "OnObjectSceneChanged:0x80",
                                     "AIController::Reset", "AnimController::Reinit", "DYNController::Reinit",
                                     "SoundController::Reinit",
                                     // then the registration's forced update
                                     "OnObjectUpdate:0x1", "OnObjectUpdate:0x80", "SoundController::OnObjectUpdate",
                                     "DYNController::NotifyObjectUpdated"}));
    EXPECT_EQ(object->GetScene(), scene);
    EXPECT_EQ(object->GetReferenceCount(), 2u);
    StartTrace();
    // The scene it is already in causes no callbacks and takes no further reference.
    object->SetScene(scene);
    EXPECT_EQ(StopTrace(), CallList());
    // Removal clears the scene link and gives back the scene's reference, from 2 to 1.
    scene->RemoveObject(object, false);
    EXPECT_EQ(object->GetScene(), nullptr);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    object->Release();
    scene->Release();
}

TEST_F(ObjectTest, ActivationReachesAIAndSoundAndOnlyTheColliderOfTheAttributes)
{
    // All ten attribute types are present, so the single 0x80 entry in the trace shows that the
    // other nine are passed over.
    Object* object = New(0x3FF);
    ASSERT_TRUE(CreateAllControllers(object));
    StartTrace();
    object->Activate();
    object->Deactivate();
    EXPECT_EQ(StopTrace(), CallList({"AIController::OnActivate", "SoundController::OnObjectActivate", "OnObjectActivate:0x80",
                                     "AIController::OnDeactivate", "SoundController::OnObjectDeactivate",
                                     "OnObjectDeactivate:0x80"}));
    // The active bit is still set after Deactivate: this pair of calls notifies and leaves the
    // state alone.
    EXPECT_EQ(object->GetState() & Object::kStateActive, uint32_t(Object::kStateActive));
    object->Release();
}

TEST_F(ObjectTest, ReinitialisationResetsControllersThenTellsTheAttributes)
{
    Object* object = New(Object::kTypeLight | Object::kTypeCamera);
    ASSERT_TRUE(CreateAllControllers(object));
    StartTrace();
    object->Reinit();
    // The controller order differs from that of a scene change: AI comes last among the
    // controllers here, and the attributes hear of it only once the controllers are reset.
    EXPECT_EQ(StopTrace(), CallList({"NAVController::Reset", "DYNController::Reinit", "SoundController::Reinit",
                                     "AnimController::Reinit", "AIController::Reset", "OnObjectReinit:0x1",
                                     "OnObjectReinit:0x4"}));
    object->Release();
}

TEST_F(ObjectTest, ControllersKnowTheirOwnerAndGoWithTheirFlags)
{
    Object* object = New();
    ASSERT_TRUE(CreateAllControllers(object));
    // The five controllers own the flag bits 0x40 to 0x400, which add up to 0x7C0.
    EXPECT_EQ(object->GetFlags(), 0x7C0u);
    EXPECT_EQ(object->GetAIController()->GetOwnerObject(), object);
    object->DestroyAnimController();
    object->DestroyNAVController();
    EXPECT_EQ(object->GetAnimController(), nullptr);
    // Animation and navigation account for 0x180, and 0x7C0 without it is 0x640.
    EXPECT_EQ(object->GetFlags(), 0x640u);
    object->Release();
}

// A second creation would put a new controller over the first and lose it.
TEST_F(ObjectTest, CreatingAControllerAgainKeepsTheOneItHas)
{
    Object* object = New();
    ASSERT_TRUE(CreateAllControllers(object));
    AIController* ai = object->GetAIController();
    const uint32_t blocks = Memory::GetAllocationCount();
    EXPECT_TRUE(CreateAllControllers(object));
    // An unchanged number of blocks shows that the second round left no new controllers behind.
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_EQ(object->GetAIController(), ai);
    EXPECT_EQ(object->GetFlags(), 0x7C0u);
    object->Release();
}

TEST_F(ObjectTest, FailedAllocationsLeaveBitsAndFlagsClear)
{
    Object* object = New();
    // 0 makes the very first allocation fail, where 1 would let one through.
    Memory::FailAllocationsAfter(0);
    // CreateAttributes reports true although nothing could be made, so a caller has to look at the
    // type mask or the pointers. The controller calls do report the failure.
    EXPECT_TRUE(object->CreateAttributes(Object::kTypeAll, true));
    EXPECT_FALSE(object->CreateAIController());
    EXPECT_FALSE(object->CreateAnimController());
    EXPECT_FALSE(object->CreateNAVController());
    EXPECT_FALSE(object->CreateDYNController());
    EXPECT_FALSE(object->CreateSoundController());
    Memory::FailAllocationsAfter(-1);
    // A bit set without its attribute or controller would lead later code to a null pointer, so
    // both masks must stay 0.
    EXPECT_EQ(object->GetTypeMask(), 0u);
    EXPECT_EQ(object->GetFlags(), 0u);
    EXPECT_EQ(object->GetGroupAttributes(), nullptr);
    EXPECT_EQ(object->GetSoundController(), nullptr);
    object->Release();
}

} // namespace
