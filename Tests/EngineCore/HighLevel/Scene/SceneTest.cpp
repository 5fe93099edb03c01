/*
 * Checks how a scene is obtained, filled, emptied and let go. Scenes, objects and models come from
 * the kernel's factories and go back through Release, so the reference counts and factory counts
 * asserted along the way show who still holds what. One test builds Scene directly instead, with
 * chosen allocations made to fail, to see that it copes without any one of its managers. The
 * others fill a scene or a model, take it down and check what remains.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class SceneTest : public ResourceFixture::Test
{
protected:
    void TearDown() override
    {
        // The allocation limit is not tied to one test object, so it is lifted before the base
        // class tears down. A limit left in force could make allocations fail there or in the next
        // test.
        Memory::FailAllocationsAfter(-1);
        ResourceFixture::Test::TearDown();
    }
};

TEST_F(SceneTest, TheFactoryHandsOutOneSceneByNameUntilItsLastReferenceGoes)
{
    SceneFactory* scenes = m_kernel->GetSceneFactory();
    EXPECT_EQ(scenes->GetScene(String(""), String("")), nullptr);
    Scene* first = scenes->GetScene(String("Level1"), String(""));
    ASSERT_NE(first, nullptr);
    // The ID is derived from the name alone: the CRC32 of "Level1".
    EXPECT_EQ(first->GetID(), ComputeCRC32OfString("Level1"));
    EXPECT_FALSE(first->IsLoaded());
    Scene* again = scenes->GetScene(String("Level1"), String(""));
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    // Both pointers name one scene with a count of 2, so two releases are needed. The factory's
    // count then drops to 0, which shows that the factory holds no reference of its own. Neither
    // pointer may be used afterwards.
    again->Release();
    first->Release();
    EXPECT_EQ(scenes->GetSceneCount(), 0u);
}

TEST_F(SceneTest, ObjectsAreHeldByTheSceneAndGoWithItsUnload)
{
    Scene* scene = m_kernel->GetSceneFactory()->GetScene(String("Level1"), String(""));
    Object* object = m_kernel->GetObjectFactory()->CreateObject(0, 7);
    ASSERT_TRUE(scene->RegisterObject(object, false));
    EXPECT_FALSE(scene->AddObject(object));
    scene->SetActiveCamera(object);
    // One reference from CreateObject, one from the registration and one from the active camera
    // make 3. The refused second AddObject must not add a fourth.
    EXPECT_EQ(object->GetReferenceCount(), 3u);
    EXPECT_EQ(scene->FindObject(7), object);
    EXPECT_EQ(object->GetScene(), scene);

    // Never registered with the scene, and given an ID because the warning expected below quotes
    // it.
    Object stranger;
    stranger.SetID(9);
    EXPECT_FALSE(scene->RemoveObject(&stranger, false));
    EXPECT_TRUE(Logged('W', "Trying to remove an object which is not in the scene (ID:9)"));

    scene->Unload();
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    // Unload gave back the scene's two references, so the test's own one is left and the object
    // can still be read here.
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_EQ(object->GetScene(), nullptr);
    object->Release();
    scene->Release();
    EXPECT_TRUE(LoggedIn('M', 0, "Closed Scene 'Level1'"));
}

// Which manager each failed allocation leaves out shows the order in which
// the constructor makes them; a scene without one still unloads and goes.
TEST_F(SceneTest, TheManagersAreMadeInOrderAndAMissingOneIsSkipped)
{
    // The dynamics manager builds its world as it is made: the managers
    // after it come that many allocations later.
    // (Measured on a second world: the library makes some blocks only once.)
    Memory::Delete(Memory::New<SceneDynamicsManager>(kMemCategoryDynamics));
    // The difference counts the manager's own block and the blocks made inside its constructor.
    // Taking 1 off leaves only the latter, so a difference of 13 would mean 12 allocations for the
    // world.
    const uint64_t before = Memory::GetAllocationsMade();
    Memory::Delete(Memory::New<SceneDynamicsManager>(kMemCategoryDynamics));
    const int worldAllocations = static_cast<int>(Memory::GetAllocationsMade() - before) - 1;
    for (int missing = 0; missing < 5; ++missing)
    {
        SCOPED_TRACE(missing);
        // Lets the given number of allocations succeed, then fails one. The leading 1 is the
        // scene's own block. With missing at 0 the music manager fails; with 3, the scene, music,
        // navigation and dynamics blocks and the world's allocations pass first, and the lightmap
        // manager fails.
        Memory::FailAllocationsAfter(1 + missing + (missing > 2 ? worldAllocations : 0), 1);
        Scene* scene = Memory::New<Scene>(kMemCategoryNone);
        Memory::FailAllocationsAfter(-1);
        ASSERT_NE(scene, nullptr);
        const bool made[] = {scene->GetMusicManager() != nullptr, scene->GetNavigationManager() != nullptr,
                             scene->GetDynamicsManager() != nullptr, scene->GetLightmapManager() != nullptr,
                             scene->GetSectorManager() != nullptr};
        // Exactly one manager may be absent, the one whose turn it was. Any other gap would mean
        // that the order or the number of allocations has changed.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(made[i], i != missing) << i;
        if (scene->GetMusicManager())
        {
            EXPECT_EQ(scene->GetMusicManager()->GetScene(), scene);
        }
        if (scene->GetSectorManager())
        {
            EXPECT_EQ(scene->GetSectorManager()->GetScene(), scene);
        }
        // These calls run with one manager null in each round, so they must pass over it.
        scene->Reinit();
        scene->Unload();
        scene->Release();
    }
}

// Puts something into each container and counter first, so that the empty values after Unload
// can't simply be the initial ones.
TEST_F(SceneTest, UnloadEmptiesTheSceneAndClearsItsFlags)
{
    Scene* scene = m_kernel->GetSceneFactory()->GetScene(String("Level1"), String(""));
    Object* object = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 7);
    ASSERT_TRUE(scene->RegisterObject(object, false));
    ASSERT_TRUE(scene->SetObjectTag(String("Hero"), 7));
    ASSERT_TRUE(scene->CreateActivationZone(String("Zone"), Vector3(), Vector3(1.0f, 1.0f, 1.0f)));
    scene->AddUser(3);
    scene->RecomputeNextObjectID();
    scene->SetLoaded(true);
    scene->SetPaused(true);

    scene->Unload();
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_EQ(scene->GetTaggedObjectCount(), 0u);
    EXPECT_EQ(scene->GetActivationZoneCount(), 0u);
    EXPECT_EQ(scene->GetUserCount(), 0u);
    EXPECT_EQ(scene->GetNextObjectID(), 1u);
    EXPECT_EQ(scene->GetFastAccessList(4).GetCount(), 0u);
    EXPECT_FALSE(scene->HasObjectOfKind(Object::kTypeAll));
    // Covers the loaded and paused flags set above: neither survives the unload.
    EXPECT_EQ(scene->GetFlags(), 0u);
    object->Release();
    scene->Release();
}

TEST_F(SceneTest, ModelsAreFoundOnlyOnceMadeAndObjectsTakeTheirNameAndType)
{
    ObjectModelFactory* models = m_kernel->GetObjectModelFactory();
    // A lookup of a model that nobody has made tries to load it, logs a warning and returns null.
    // It does not create one.
    EXPECT_EQ(models->GetObjectModel(String("Car"), String("")), nullptr);
    EXPECT_TRUE(Logged('W', "Cannot load object model 'Car'"));
    ObjectModel* model = models->CreateObjectModel(String("Car"), Object::kTypeCamera);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(models->GetObjectModel(String("Car"), String("")), model);
    // Gives back the reference taken by the lookup. The one from CreateObjectModel is kept until
    // the end of the test.
    model->Release();

    Object* object = m_kernel->GetObjectFactory()->CreateObjectFromModel(model, 0x80000008u);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->GetModel(), model);
    EXPECT_STREQ(object->GetModel()->GetName().GetBuffer(), "Car");
    EXPECT_EQ(object->GetTypeMask(), uint32_t(Object::kTypeCamera));
    ASSERT_TRUE(object->CreateAIController());
    EXPECT_EQ(object->GetAIController()->GetOwnerObject(), object);
    EXPECT_TRUE(object->GetFlags() & Object::kFlagHasAIController);
    // The object goes before the model's last reference does. The count of 0 then shows that
    // neither the object nor the factory still keeps the model.
    object->Release();
    model->Release();
    EXPECT_EQ(models->GetObjectModelCount(), 0u);
}

} // namespace
