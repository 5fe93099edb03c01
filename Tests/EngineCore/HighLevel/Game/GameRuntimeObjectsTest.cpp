/*
 * Checks how a game's table of runtime objects registers, finds, numbers and destroys its entries.
 * Objects come from the fixture or from a group model, enter the table by Register or
 * CreateRuntimeObject, and leave it by Destroy, DestroyPending, DestroyAllOf or DestroyAll. A
 * deferred Destroy just queues the object, so the table changes when DestroyPending runs. The
 * tests keep references of their own, which lets them look at scene, parent and reference count
 * after the table has let an object go.
 */
#include "EngineCore/HighLevel/Game/GameRuntimeObjects.h"

#include "GameFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class GameRuntimeObjectsTest : public GameFixture::Test
{
protected:
    // A model whose object is a group at x = 5 holding a group (holding one
    // object) and an object, each child one unit further along x.
    ObjectModel* NewTowerModel(const std::string& name)
    {
        // The caller receives a reference to the model and has to release it. The children are
        // created with identifier 0, so their runtime numbers can only come from the game when it
        // instantiates the model.
        ObjectModel* model =
            m_kernel->GetObjectModelFactory()->CreateObjectModel(String(name.c_str()), Object::kTypeGroup);
        Object* tower = model->GetDefaultObject();
        tower->GetTransform().SetTranslation(Vector3(5.0f, 0.0f, 0.0f), kSpaceGlobal);
        ObjectFactory* factory = m_kernel->GetObjectFactory();
        Object* floor = factory->CreateObject(Object::kTypeGroup, 0);
        Object* room = factory->CreateObject(0, 0);
        Object* roof = factory->CreateObject(0, 0);
        // The offsets are set while the objects still have no parent and count from the parent
        // once AddChild has run. With the tower at 5, floor and roof end at 5 + 1 = 6 and the room
        // at 5 + 1 + 1 = 7.
        for (Object* object : {floor, room, roof})
            object->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), kSpaceLocal);
        EXPECT_TRUE(floor->GetGroupAttributes()->AddChild(room, false, -1));
        EXPECT_TRUE(tower->GetGroupAttributes()->AddChild(floor, false, -1));
        EXPECT_TRUE(tower->GetGroupAttributes()->AddChild(roof, false, -1));
        // Drops the creation references; from here the groups keep their children alive.
        for (Object* object : {floor, room, roof})
            object->Release();
        return model;
    }

    // Reads the position through the whole chain of parents. The tests use small whole numbers,
    // which a float holds exactly, so they can compare with EXPECT_EQ.
    static float GlobalX(Object* object)
    {
        Vector3 at;
        object->GetTransform().GetGlobalTranslation(at);
        return at.x;
    }
};

// Destructions queued while the frame runs happen at its end and leave the
// next identifier past none of them.
TEST_F(GameRuntimeObjectsTest, PendingDestructionsEmptyTheTableAndTheQueue)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Object* first = NewObject(0x80000010, {});
    Object* second = NewObject(0x80000020, {});
    // The second argument defers the destruction: the object is marked at once but can still be
    // found until DestroyPending runs.
    ASSERT_TRUE(objects.Destroy(first->GetID(), true, false));
    ASSERT_TRUE(objects.Destroy(second->GetID(), true, false));
    EXPECT_TRUE(second->IsBeingDestroyed());
    EXPECT_EQ(objects.Find(0x80000020), second);
    // Queued objects still hold their identifiers, so the next one follows the highest entry:
    // 0x80000020 + 1 = 0x80000021.
    objects.RecomputeNextID();
    EXPECT_EQ(objects.GetNextID(), 0x80000021u);

    objects.DestroyPending();
    EXPECT_EQ(objects.GetCount(), 0u);
    EXPECT_EQ(objects.GetPendingDestructions().GetCount(), 0u);
    EXPECT_EQ(objects.Find(0x80000010), nullptr);
    EXPECT_EQ(first->GetReferenceCount(), 1u); // the fixture's
    // With no entries left the numbering falls back to its first value instead of going on from
    // 0x80000021.
    objects.RecomputeNextID();
    EXPECT_EQ(objects.GetNextID(), static_cast<uint32_t>(GameRuntimeObjects::kFirstID));
}

TEST_F(GameRuntimeObjectsTest, DestroyAllOfASceneLeavesTheOtherObjects)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Scene* scene = NewScene("Level");
    // An object made with a scene is not in the table yet, so it is registered by hand; one made
    // without a scene, such as alone below, already is.
    Object* inScene = NewObject(0x80000011, {}, scene);
    Object* inOther = NewObject(0x80000012, {}, NewScene("Other"));
    ASSERT_TRUE(objects.Register(inScene->GetID(), inScene));
    ASSERT_TRUE(objects.Register(inOther->GetID(), inOther));
    Object* alone = NewObject(0x80000013, {});

    objects.DestroyAllOf(scene);
    EXPECT_EQ(objects.Find(0x80000011), nullptr);
    EXPECT_EQ(inScene->GetScene(), nullptr);
    EXPECT_EQ(objects.Find(0x80000012), inOther);
    EXPECT_EQ(objects.Find(0x80000013), alone);
    EXPECT_EQ(objects.GetCount(), 2u);
}

// An entry of the scene that Destroy refuses (no runtime flag) stays, and
// the walk still ends.
TEST_F(GameRuntimeObjectsTest, DestroyAllOfASceneEndsBesideAnEntryItCannotDestroy)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Scene* scene = NewScene("Level");
    Object* refused = NewObject(0x80000015, {}, scene);
    // The entry's key is 12, although the object's own identifier is 0x80000015. Destroy goes by
    // the key, so this entry outlasts the walk, and a loop that waited for the scene to have no
    // entries left would never finish.
    ASSERT_TRUE(objects.Register(12, refused));
    Object* inScene[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        inScene[i] = NewObject(0x80000016 + i, {}, scene);
        ASSERT_TRUE(objects.Register(inScene[i]->GetID(), inScene[i]));
    }

    objects.DestroyAllOf(scene);
    EXPECT_EQ(objects.GetCount(), 1u);
    EXPECT_EQ(objects.Find(12), refused);
    for (Object* object : inScene)
        EXPECT_EQ(object->GetScene(), nullptr);
    // DestroyAll lets go of entries whatever their key, so it also clears the one under 12 that
    // DestroyAllOf had to leave.
    objects.DestroyAll();
}

// An identifier without the runtime flag is refused by Destroy, yet
// DestroyAll still lets the table's reference go.
TEST_F(GameRuntimeObjectsTest, DestroyAllReleasesEveryEntryWhateverItsIdentifier)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Object* object = NewObject(0x80000014, {});
    ASSERT_TRUE(objects.Register(12, object));
    // One reference is the fixture's and two are the table's, for its entries under 0x80000014 and
    // 12.
    EXPECT_EQ(object->GetReferenceCount(), 3u);
    // A key already in use and a null object are both refused, and neither attempt may add a
    // reference: the count has to be back at 1 after DestroyAll.
    EXPECT_FALSE(objects.Register(12, object));
    EXPECT_FALSE(objects.Register(13, nullptr));
    EXPECT_FALSE(objects.Destroy(12, false, false));
    objects.DestroyAll();
    EXPECT_EQ(objects.GetCount(), 0u);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_EQ(objects.GetNextID(), static_cast<uint32_t>(GameRuntimeObjects::kFirstID));
}

// The walk went from the last entry, so objects were deactivated at shutdown
// in the reverse of their order; a child goes after its runtime group, which
// is taken first wherever the child stands.
TEST_F(GameRuntimeObjectsTest, DestroyAllDeactivatesFromTheFirstEntryAndGroupsBeforeTheirChildren)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Object* child = NewObject(0x80000010, {});
    Object* middle = NewObject(0x80000011, {});
    Object* last = NewObject(0x80000013, {});
    Object* group = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeGroup, 0x80000012);
    // This group comes straight from the factory, so the test itself gives it the controller and
    // the active state without which no deactivation would be traced for it.
    ASSERT_TRUE(group->CreateAIController());
    group->SetStateFlag(Object::kStateActive);
    ASSERT_TRUE(objects.Register(0x80000012, group));
    // The table now holds the group's remaining reference. DestroyAll therefore ends the group's
    // life, which is why the reference counts checked at the end leave it out.
    group->Release();
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));

    // Static, because the hook's lambda captures nothing and could not reach a local vector. It
    // outlives the test, so it is cleared in case the test runs again in the same process.
    static std::vector<uint32_t> s_deactivated;
    s_deactivated.clear();
    ObjectCallTrace::hook = [](const Object* object, const char* call, uint32_t) {
        if (std::string(call) == "AIController::OnDeactivate")
            s_deactivated.push_back(object->GetID());
    };
    objects.DestroyAll();
    // The hook is shared state; left in place it would go on recording calls made by later tests.
    ObjectCallTrace::hook = nullptr;
    // The child 0x80000010 comes up first, but its group 0x80000012 is taken ahead of it. Then
    // follow the child, 0x80000011 and 0x80000013.
    EXPECT_EQ(s_deactivated, (std::vector<uint32_t>{0x80000012, 0x80000010, 0x80000011, 0x80000013}));
    EXPECT_EQ(objects.GetCount(), 0u);
    for (Object* object : {child, middle, last})
        EXPECT_EQ(object->GetReferenceCount(), 1u); // the fixture's
}

// A runtime group used to be registered alone: its children had no
// identifiers, so the scene refused the group, and they were never destroyed.
TEST_F(GameRuntimeObjectsTest, AGroupsChildrenAreNumberedInOrderAndGoOrStayWithIt)
{
    struct Case
    {
        bool deferred;
        bool recursive;
    };
    // Numbers are given depth first: the room inside the floor comes before the roof, the tower's
    // second child. The DestroyAll that ends each case starts the numbering over, so the same four
    // values hold for all of them.
    const uint32_t tower = 0x80000008, floor = 0x80000009, room = 0x8000000A, roof = 0x8000000B;
    const std::vector<uint32_t> children = {floor, room, roof};
    for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}})
    {
        SCOPED_TRACE(std::string(c.deferred ? "deferred" : "immediate") + (c.recursive ? " recursive" : ""));
        // Gives each case a model and a scene of its own, such as Tower01 and Level01, so that
        // none finds what an earlier one left.
        const std::string name = std::to_string(c.deferred) + std::to_string(c.recursive);
        ObjectModel* model = NewTowerModel("Tower" + name);
        GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
        Scene* scene = NewScene(("Level" + name).c_str());
        // The bare flag, with no number in it, asks the game to choose the identifier itself.
        Object* group = m_game->CreateRuntimeObject(model, Game::kRuntimeObjectIDFlag);
        model->Release();
        ASSERT_NE(group, nullptr);
        // Adding the group brings its descendants along, as the lookup of the room in the scene
        // shows below.
        ASSERT_TRUE(scene->AddObject(group));
        EXPECT_EQ(objects.GetCount(), 4u);
        EXPECT_EQ(objects.GetNextID(), roof + 1);
        for (uint32_t id : children)
            ASSERT_NE(objects.Find(id), nullptr) << std::hex << id;
        EXPECT_EQ(objects.Find(room)->GetParent(), objects.Find(floor));
        EXPECT_EQ(objects.Find(roof)->GetParent(), group);
        EXPECT_EQ(scene->FindObject(room), objects.Find(room));
        EXPECT_EQ(GlobalX(objects.Find(room)), 7.0f);

        // Held here so that what the destruction leaves can be looked at.
        std::vector<Object*> held;
        for (uint32_t id : children)
        {
            held.push_back(objects.Find(id));
            held.back()->AddRef();
        }
        ASSERT_TRUE(objects.Destroy(tower, c.deferred, c.recursive));
        // Carries out the deferred cases; the immediate ones have queued nothing and pass through
        // unchanged.
        objects.DestroyPending();

        EXPECT_EQ(objects.Find(tower), nullptr);
        EXPECT_EQ(scene->FindObject(tower), nullptr);
        for (size_t i = 0; i < children.size(); ++i)
        {
            Object* child = held[i];
            if (c.recursive)
            {
                EXPECT_EQ(objects.Find(children[i]), nullptr);
                EXPECT_EQ(child->GetScene(), nullptr);
                EXPECT_EQ(scene->FindObject(children[i]), nullptr);
                continue;
            }
            EXPECT_EQ(objects.Find(children[i]), child);
            EXPECT_EQ(scene->FindObject(children[i]), child);
            EXPECT_FALSE(child->IsBeingDestroyed());
        }
        if (!c.recursive)
        {
            // The floor kept its room; both left the tower where they stood.
            EXPECT_EQ(held[0]->GetParent(), nullptr);
            EXPECT_EQ(held[1]->GetParent(), held[0]);
            EXPECT_EQ(held[2]->GetParent(), nullptr);
            // Leaving the tower must not move anything: floor and roof turn their offset of 1 into
            // a global 6, and the room stays at 7 through the floor.
            EXPECT_EQ(GlobalX(held[0]), 6.0f);
            EXPECT_EQ(GlobalX(held[1]), 7.0f);
            EXPECT_EQ(GlobalX(held[2]), 6.0f);
        }
        objects.DestroyAll();
        EXPECT_EQ(objects.GetCount(), 0u);
        EXPECT_EQ(scene->GetObjectCount(), 0u);
        for (Object* child : held)
        {
            // The one reference left is the one added for held, so table, scene and parent have
            // all dropped theirs.
            EXPECT_EQ(child->GetReferenceCount(), 1u);
            child->Release();
        }
    }
}

} // namespace
