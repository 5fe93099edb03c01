/*
 * Checks the updater thread on its own: its name and hints, and its job ring, which holds four
 * jobs. Jobs are pushed while the thread is paused, so that none leaves the ring before it is
 * counted.
 */
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "OceanFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orrery::EngineCore;

namespace {

class SceneOceanUpdaterTest : public OceanFixture::Test
{
};

TEST_F(SceneOceanUpdaterTest, ThreadIsNamedAndItsHintsAreStoredOnly)
{
    SceneOceanUpdater* updater = Updater();
    EXPECT_STREQ(updater->GetName(), "SceneOceanUpdaterThread");
    EXPECT_EQ(updater->GetAffinity(), 3);
    EXPECT_FLOAT_EQ(updater->GetPriority(), -0.3f);
}

TEST_F(SceneOceanUpdaterTest, AFifthJobIsRefusedAndItsSceneFlagLeftAlone)
{
    ASSERT_TRUE(PauseUpdater());
    // The same scene may queue several jobs; the ring's limit counts jobs, not scenes.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Updater()->PushJob(m_scene, Vector3(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(m_scene->IsOceanGridJobPending());
    Scene* other = m_kernel->GetSceneFactory()->GetScene(String("Other"), String(""));
    EXPECT_FALSE(Updater()->PushJob(other, Vector3(0.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(other->IsOceanGridJobPending());
    EXPECT_EQ(Updater()->GetJobCount(), 4u);
    // Taking the scene's jobs back empties the ring for the other scene.
    EXPECT_FALSE(Updater()->WithdrawJobs(m_scene));
    EXPECT_EQ(Updater()->GetJobCount(), 0u);
    // Withdrawing through the updater directly leaves the scene's flag to the caller, so the test
    // clears it by hand.
    m_scene->SetOceanGridJobPending(false);
    EXPECT_TRUE(Updater()->PushJob(other, Vector3(0.0f, 0.0f, 0.0f)));
    other->Release(); // its destruction takes its job back
    EXPECT_EQ(Updater()->GetJobCount(), 0u);
}

} // namespace
