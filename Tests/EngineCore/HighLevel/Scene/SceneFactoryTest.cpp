/*
 * Exercises how the scene factory finds, creates, lists and dumps scenes. Lookups and creations
 * both hand the caller a reference, so each test ends by releasing as many as it took. The factory
 * keeps registered and temporary scenes in separate lists, while the allocation test passes in a
 * list of its own.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class SceneFactoryTest : public ResourceFixture::Test
{
protected:
    SceneFactory* Factory() { return m_kernel->GetSceneFactory(); }
};

TEST_F(SceneFactoryTest, ScenesAreFoundByNameUnderTheDefaultPackPathAndTemporaryOnesByNameAlone)
{
    // An empty pack path now resolves to "Pack/", so the lookups with String() and with "Pack/"
    // must give the same scene.
    m_kernel->SetDefaultResourcePath(String("Pack/"));
    Scene* level = Factory()->GetScene(String("Level"), String());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetID(), ComputeCRC32OfString("Level"));
    EXPECT_EQ(level->GetFlags(), static_cast<uint32_t>(Scene::kFlagRegistered));
    EXPECT_EQ(Factory()->GetScene(String("Level"), String("Pack/")), level);
    EXPECT_EQ(level->GetReferenceCount(), 2u);

    Scene* elsewhere = Factory()->GetScene(String("Level"), String("Other/"));
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_NE(elsewhere, level);
    // A refused duplicate returns null and adds no reference, so nothing is released for it below.
    EXPECT_EQ(Factory()->CreateScene(Factory()->GetScenes(), String("Level"), String("Pack/")), nullptr)
        << "that name is listed under that pack path";

    Scene* temporary = Factory()->CreateScene(Factory()->GetTemporaryScenes(), String("Cut"), String());
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(Factory()->GetScene(String("Cut"), String("Any/")), temporary);
    EXPECT_EQ(Factory()->GetSceneCount(), 2u);

    // One release per reference taken: level and temporary were each obtained twice, elsewhere
    // once.
    for (Scene* scene : {level, level, elsewhere, temporary, temporary})
        scene->Release();
    EXPECT_EQ(Factory()->GetSceneCount(), 0u);
    EXPECT_EQ(Factory()->GetTemporaryScenes().GetCount(), 0u) << "a destroyed scene leaves its list";
}

TEST_F(SceneFactoryTest, AFailedAllocationNeverHandsOutAnUnlistedScene)
{
    // Each round fails a later allocation of the creation; a fresh list has
    // to grow, so one round fails its growth.
    bool unlisted = false;
    for (int successes = 0; successes < 64; ++successes)
    {
        SceneFactory::SceneList list;
        Memory::FailAllocationsAfter(successes, 1);
        Scene* scene = Factory()->CreateScene(list, String("Level"), String());
        // Injection is switched off before the checks and the release, so that only the creation
        // can meet a failure.
        Memory::FailAllocationsAfter(-1);
        // Null is an accepted outcome of a failed allocation; only a returned scene must be
        // listed.
        if (!scene)
            continue;
        unlisted = unlisted || list.GetCount() != 1 || list[0] != scene;
        list.RemoveAll();
        scene->Release();
    }
    EXPECT_FALSE(unlisted);
}

TEST_F(SceneFactoryTest, TheDumpListsBothListsWithTheirReferences)
{
    Scene* level = Factory()->GetScene(String("Level"), String());
    // The result is dropped but its reference stays, hence the (2) in the dump and the two
    // releases of level.
    Factory()->GetScene(String("Level"), String());
    Scene* unnamed = Factory()->CreateScene(Factory()->GetTemporaryScenes(), String(), String());
    // Lines logged while the scenes were created would otherwise be compared too.
    LogCapture::Lines().clear();
    Factory()->Dump();
    const std::vector<std::string> expected = {"========================", "Dumping Scene Factory :",
                                               "========================", "Scenes (1) :",
                                               "    -> 'Level' (2)",      "Temporary Scenes (1) :",
                                               "    -> 'Unknown' (1)",    "========================"};
    EXPECT_EQ(LogCapture::Texts('M'), expected);
    for (const LogCapture::Line& line : LogCapture::Lines())
        EXPECT_EQ(line.category, 0);
    unnamed->Release();
    level->Release();
    level->Release();
}

} // namespace
