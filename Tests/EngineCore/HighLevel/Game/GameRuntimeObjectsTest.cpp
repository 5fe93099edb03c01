#include "EngineCore/HighLevel/Game/GameRuntimeObjects.h"

#include "GameFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class GameRuntimeObjectsTest : public GameFixture::Test
{
};

// Destructions queued while the frame runs happen at its end and leave the
// next identifier past none of them.
TEST_F(GameRuntimeObjectsTest, PendingDestructionsEmptyTheTableAndTheQueue)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Object* first = NewObject(0x80000010, {});
    Object* second = NewObject(0x80000020, {});
    ASSERT_TRUE(objects.Destroy(first->GetID(), true, false));
    ASSERT_TRUE(objects.Destroy(second->GetID(), true, false));
    EXPECT_TRUE(second->IsBeingDestroyed());
    EXPECT_EQ(objects.Find(0x80000020), second);
    objects.RecomputeNextID();
    EXPECT_EQ(objects.GetNextID(), 0x80000021u);

    objects.DestroyPending();
    EXPECT_EQ(objects.GetCount(), 0u);
    EXPECT_EQ(objects.GetPendingDestructions().GetCount(), 0u);
    EXPECT_EQ(objects.Find(0x80000010), nullptr);
    EXPECT_EQ(first->GetReferenceCount(), 1u); // the fixture's
    objects.RecomputeNextID();
    EXPECT_EQ(objects.GetNextID(), static_cast<uint32_t>(GameRuntimeObjects::kFirstID));
}

TEST_F(GameRuntimeObjectsTest, DestroyAllOfASceneLeavesTheOtherObjects)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Scene* scene = NewScene("Level");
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
    objects.DestroyAll();
}

// An identifier without the runtime flag is refused by Destroy, yet
// DestroyAll still lets the table's reference go.
TEST_F(GameRuntimeObjectsTest, DestroyAllReleasesEveryEntryWhateverItsIdentifier)
{
    GameRuntimeObjects& objects = m_game->GetRuntimeObjects();
    Object* object = NewObject(0x80000014, {});
    ASSERT_TRUE(objects.Register(12, object));
    EXPECT_EQ(object->GetReferenceCount(), 3u);
    EXPECT_FALSE(objects.Register(12, object));
    EXPECT_FALSE(objects.Register(13, nullptr));
    EXPECT_FALSE(objects.Destroy(12, false, false));
    objects.DestroyAll();
    EXPECT_EQ(objects.GetCount(), 0u);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_EQ(objects.GetNextID(), static_cast<uint32_t>(GameRuntimeObjects::kFirstID));
}

} // namespace
