#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/ResourceFactory.h"

#include "EngineCore/Kernel/ResourceFixture.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <new>

using namespace Orrery::EngineCore;

namespace {

class GameTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
    }
    void TearDown() override
    {
        m_game->Release();
        ResourceFixture::Test::TearDown();
    }
    Game* m_game = nullptr;
};

TEST_F(GameTest, ResumeOnANeverStartedGameStartsIt)
{
    m_game->Resume();
    EXPECT_TRUE(m_game->IsRunning());
    EXPECT_FALSE(m_game->IsPaused());
}

TEST_F(GameTest, PauseBeforeTheFirstFrameOnlySetsPausedAndResumeRunsAgain)
{
    ASSERT_TRUE(m_game->Start());
    m_game->Pause();
    EXPECT_TRUE(m_game->IsPaused());
    EXPECT_FALSE(m_game->IsRunning());
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    m_game->Resume();
    EXPECT_TRUE(m_game->IsRunning());
    EXPECT_FALSE(m_game->IsPaused());
}

TEST_F(GameTest, StartOnARunningGameKeepsItsFramesAndStopOnAnIdleGameDoesNothing)
{
    m_game->Stop();
    EXPECT_FALSE(m_game->IsRunning());
    m_game->Start();
    m_game->Update();
    m_game->Start();
    EXPECT_EQ(m_game->GetFrameCounter(), 1u);
    m_game->Stop();
    EXPECT_FALSE(m_game->IsRunning());
    EXPECT_EQ(m_game->GetFrameCounter(), 0u);
}

TEST_F(GameTest, TheUniqueIdentifierIsTheMD5OfTheDecimalID)
{
    String id;
    m_game->GetUniqueIdentifier(id);
    EXPECT_STREQ(id.GetBuffer(), "cfcd208495d565ef66e7dff9f98764da"); // md5("0")
    m_game->SetGameID(4294967295u);
    m_game->GetUniqueIdentifier(id);
    EXPECT_STREQ(id.GetBuffer(), "7ba34a7c9344df2acabdb0146b9e15e3"); // md5("4294967295")
}

TEST_F(GameTest, TheGameFolderUsesForwardSlashes)
{
    const struct
    {
        const char* path;
        const char* folder;
    } kCases[] = {{"Demo.gam", "./"}, {"C:\\Games\\Demo.gam", "C:/Games/"}, {"a/b/Demo.gam", "a/b/"}};
    for (const auto& c : kCases)
    {
        m_game->SetGameFilePath(String(c.path));
        EXPECT_STREQ(m_game->GetGameFolder().GetBuffer(), c.folder) << c.path;
    }
}

TEST_F(GameTest, ADefaultUserVariableIsAddedOnceAsNil)
{
    AIVariable* first = m_game->GetDefaultUserVariable(String("score"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), AIVariable::kTypeNil);
    first->SetNumberValue(3.0f);
    AIVariable* again = m_game->GetDefaultUserVariable(String("score"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetNumberValue(), 3.0f);
    EXPECT_EQ(m_game->GetDefaultUserEnvironment().GetCount(), 1u);
}

TEST_F(GameTest, UserAIModelsAreRetainedOnceAndReleasedOnRemoval)
{
    AIModel* model = static_cast<AIModel*>(
        m_factory->CreateResource(kResourceTypeAIModel, String("Player"), true));
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(m_game->AddUserAIModel(nullptr));
    EXPECT_TRUE(m_game->AddUserAIModel(model));
    EXPECT_FALSE(m_game->AddUserAIModel(model));
    EXPECT_EQ(model->GetReferenceCount(), 2u);
    m_game->RemoveUserAIModelAt(5);
    m_game->RemoveUserAIModelAt(0);
    EXPECT_EQ(m_game->GetUserAIModelCount(), 0u);
    EXPECT_EQ(model->GetReferenceCount(), 1u);
    model->Release();
}

} // namespace
