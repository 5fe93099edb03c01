#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class SceneTest : public ResourceFixture::Test
{
};

TEST_F(SceneTest, TheFactoryHandsOutOneSceneByNameUntilItsLastReferenceGoes)
{
    SceneFactory* scenes = m_kernel->GetSceneFactory();
    EXPECT_EQ(scenes->GetScene(String(""), String("")), nullptr);
    Scene* first = scenes->GetScene(String("Level1"), String(""));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetID(), ComputeCRC32OfString("Level1"));
    EXPECT_FALSE(first->IsLoaded());
    Scene* again = scenes->GetScene(String("Level1"), String(""));
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    again->Release();
    first->Release();
    EXPECT_EQ(scenes->GetSceneCount(), 0u);
}

TEST_F(SceneTest, ObjectsAreHeldByTheSceneAndGoWithItsReset)
{
    Scene* scene = m_kernel->GetSceneFactory()->GetScene(String("Level1"), String(""));
    Object* object = m_kernel->GetObjectFactory()->CreateObject(0, 7);
    ASSERT_TRUE(scene->AddObject(object));
    EXPECT_FALSE(scene->AddObject(object));
    scene->SetActiveCamera(object);
    EXPECT_EQ(object->GetReferenceCount(), 3u);
    EXPECT_EQ(scene->FindObject(7), object);
    EXPECT_EQ(object->GetScene(), scene);

    Object stranger;
    stranger.SetID(9);
    scene->RemoveObject(&stranger, false);
    EXPECT_TRUE(Logged('W', "Trying to remove an object which is not in the scene (ID:9)"));

    scene->Reset();
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_EQ(object->GetScene(), nullptr);
    object->Release();
    scene->Release();
}

TEST_F(SceneTest, ModelsAreFoundOnlyOnceMadeAndObjectsTakeTheirNameAndType)
{
    ObjectModelFactory* models = m_kernel->GetObjectModelFactory();
    EXPECT_EQ(models->GetObjectModel(String("Car"), String("")), nullptr);
    EXPECT_TRUE(Logged('W', "Cannot load object model 'Car'"));
    ObjectModel* model = models->CreateObjectModel(String("Car"), Object::kTypeCamera);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(models->GetObjectModel(String("Car"), String("")), model);
    model->Release();

    Object* object = m_kernel->GetObjectFactory()->CreateObjectFromModel(model, 0x80000008u);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->GetModel(), model);
    EXPECT_STREQ(object->GetModel()->GetName().GetBuffer(), "Car");
    EXPECT_EQ(object->GetTypeMask(), uint32_t(Object::kTypeCamera));
    ASSERT_TRUE(object->CreateAIController());
    EXPECT_EQ(object->GetAIController()->GetOwnerObject(), object);
    EXPECT_TRUE(object->GetFlags() & Object::kFlagHasAIController);
    object->Release();
    model->Release();
    EXPECT_EQ(models->GetObjectModelCount(), 0u);
}

} // namespace
