/*
 * Exercises the object factory from outside: numbering, the fixed pool with the heap behind it,
 * slot reuse, creation from null input or from a model, and the dump to the log. New hands each
 * test a reference of its own, and the tests give these back, which matters because GetUsedCount
 * and GetReferenceCount are compared with exact values. A released object can't be asked anything,
 * so its serial number is read beforehand and passed to Alive.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

class ObjectFactoryTest : public ObjectFixture::Test
{
};

TEST_F(ObjectFactoryTest, IdsGoDepthFirstThroughAGroupAndZeroNumbersNothing)
{
    // ID 10 goes to the group, 11 and 12 to its children in list order, and the return value 13 is
    // the next number to give out.
    Object* group = New(Object::kTypeGroup);
    Object* first = New();
    Object* second = New();
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(first, false, -1));
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(second, false, -1));
    EXPECT_EQ(m_objects->RecursivelyAssignID(group, 10), 13u);
    EXPECT_EQ(group->GetID(), 10u);
    EXPECT_EQ(first->GetID(), 11u);
    EXPECT_EQ(second->GetID(), 12u);

    // An ID of 0 leaves the new group at 0, while 0x80000005 shows that the top bit of an ID
    // survives.
    Object* plain = New(Object::kTypeGroup, 0);
    EXPECT_EQ(plain->GetID(), 0u);
    Object* numbered = New(0, 0x80000005u);
    EXPECT_EQ(numbered->GetID(), 0x80000005u);
    for (Object* object : {first, second, group, plain, numbered})
        object->Release();
}

TEST_F(ObjectFactoryTest, ThePoolHandsOutItsSlotsThenTheHeapTakesOver)
{
    std::vector<Object*> live;
    for (uint32_t i = 0; i < ObjectFactory::kPoolSize; ++i)
    {
        live.push_back(New());
        ASSERT_TRUE(m_objects->IsPooled(live.back()));
    }
    EXPECT_EQ(m_objects->GetUsedCount(), ObjectFactory::kPoolSize);
    // Counted once the pool is full, so the one extra block can only come from the object made
    // next.
    const uint32_t blocks = Memory::GetAllocationCount();
    Object* extra = New();
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(m_objects->IsPooled(extra));
    EXPECT_EQ(Memory::GetAllocationCount(), blocks + 1);
    extra->Release();
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    // The heap object never entered the pool's count, so making and releasing it leaves the count
    // at kPoolSize.
    EXPECT_EQ(m_objects->GetUsedCount(), ObjectFactory::kPoolSize);
    EXPECT_TRUE(m_objects->CheckInvariants());
    for (Object* object : live)
        object->Release();
    EXPECT_EQ(m_objects->GetUsedCount(), 0u);
    EXPECT_TRUE(m_objects->CheckInvariants());
}

TEST_F(ObjectFactoryTest, AFreedSlotIsReusedFirstWithAFreshObject)
{
    // Type mask, ID, controller, flags, state and reference count are all moved off their starting
    // values, so that anything left in the slot would show in the next object.
    Object* object = New(Object::kTypeCamera | Object::kTypeGroup, 42);
    ASSERT_TRUE(object->CreateAIController());
    object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    object->ClearStateFlag(Object::kStateActive);
    object->AddRef();
    const uint32_t serial = object->GetSerialNumber();
    // AddRef raised the count to 2, so only the second release destroys the object.
    object->Release();
    object->Release();
    EXPECT_FALSE(Alive(serial));

    Object* again = New();
    // The same address comes back: the slot freed last is handed out before the untouched ones.
    EXPECT_EQ(again, object);
    EXPECT_EQ(again->GetID(), 0u);
    EXPECT_EQ(again->GetReferenceCount(), 1u);
    EXPECT_EQ(again->GetTypeMask(), 0u);
    EXPECT_EQ(again->GetFlags(), 0u);
    EXPECT_EQ(again->GetState(), uint32_t(Object::kStateActive));
    EXPECT_EQ(again->GetAIController(), nullptr);
    again->Release();
}

TEST_F(ObjectFactoryTest, ANullSourceOrModelTakesNoSlotOrGivesAnEmptyObject)
{
    // Without a source there is nothing to copy, and the refusal must come without using up a
    // slot. A null model, below, still yields an object, with the ID asked for but no types.
    EXPECT_EQ(m_objects->CreateObjectCopy(nullptr, 3), nullptr);
    EXPECT_EQ(m_objects->GetUsedCount(), 0u);

    Object* empty = m_objects->CreateObjectFromModel(nullptr, 4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetID(), 4u);
    EXPECT_EQ(empty->GetTypeMask(), 0u);
    EXPECT_EQ(empty->GetModel(), nullptr);
    empty->Release();
}

TEST_F(ObjectFactoryTest, AModelWithADefaultObjectGivesCopiesOfIt)
{
    ObjectModel* model =
        m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Lamp"), Object::kTypeLight | Object::kTypeShape);
    ASSERT_NE(model, nullptr);
    Object* prototype = model->GetDefaultObject();
    ASSERT_NE(prototype, nullptr);
    // Set on the default object after the model was made, so the lamp can only have these values
    // by copying that object.
    prototype->SetClippingDistances(5.0f, 9.0f);
    prototype->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceParent);

    Object* lamp = m_objects->CreateObjectFromModel(model, 7);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetID(), 7u);
    EXPECT_EQ(lamp->GetTypeMask(), uint32_t(Object::kTypeLight | Object::kTypeShape));
    EXPECT_EQ(lamp->GetModel(), model);
    EXPECT_EQ(lamp->GetClippingFarDistance(), 9.0f);
    EXPECT_EQ(lamp->GetTransform().GetTranslation(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(model->GetReferenceCount(), 2u); // its creator's and the copy's
    lamp->Release();
    EXPECT_EQ(model->GetReferenceCount(), 1u);
    model->Release();
}

TEST_F(ObjectFactoryTest, DumpListsThePooledObjectsInUse)
{
    m_objects->Dump();
    EXPECT_TRUE(LoggedIn('M', 1, "Dumping Object Factory :"));
    EXPECT_TRUE(LoggedIn('M', 1, "0 Objects :"));
    EXPECT_FALSE(Logged('M', "    -> '' (1)"));

    Object* held = New();
    held->AddRef();
    Object* single = New();
    // Drops the lines of the first dump, so the checks below see only the second one.
    LogCapture::Clear();
    m_objects->Dump();
    EXPECT_TRUE(LoggedIn('M', 1, "2 Objects :"));
    // The number in brackets follows the reference count: 1 for single, 2 for held after its
    // AddRef.
    EXPECT_TRUE(LoggedIn('M', 1, "    -> '' (1)"));
    EXPECT_TRUE(LoggedIn('M', 1, "    -> '' (2)"));
    single->Release();
    held->Release();
    held->Release();
}

} // namespace
