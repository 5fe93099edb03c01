/*
 * Checks how the game factory shares and lists games. Each test writes small game files under the
 * home folder, asks the Kernel's factory for games by name and compares pointers, reference counts
 * and the list's size. The file tag decides the outcome: "RkX" loads, "XkR" is refused.
 */
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

class GameFactoryTest : public ResourceFixture::Test
{
protected:
    // The smallest game file: version 2, no AI model, no scene.
    void WriteGameFile(const char* name, const char* tag)
    {
        std::string bytes = ResourceFixture::Header(tag, 2);
        bytes.append(12, '\0');
        WriteHomeFile(std::string("Games/") + name + ".gam", bytes);
    }
};

TEST_F(GameFactoryTest, AskingTwiceReturnsTheSameGameWithOneMoreReference)
{
    GameFactory* games = m_kernel->GetGameFactory();
    WriteGameFile("Demo", "RkX");
    Game* first = games->CreateGame(String("Demo"));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName().GetBuffer(), "Demo");
    EXPECT_EQ(first->GetReferenceCount(), 1u);
    Game* again = games->CreateGame(String("Demo"));
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    EXPECT_EQ(games->GetGameCount(), 1u);
    // The two calls gave out two references, so it takes both releases before the game leaves the
    // factory's list.
    again->Release();
    first->Release();
    EXPECT_EQ(games->GetGameCount(), 0u);
}

TEST_F(GameFactoryTest, AGameWhoseFileDoesNotLoadIsNotListed)
{
    GameFactory* games = m_kernel->GetGameFactory();
    WriteGameFile("Broken", "XkR");
    const struct
    {
        const char* name;
        const char* warning;
    } kCases[] = {{"Missing", "Cannot open %sGames/Missing.gam"},
                  {"Broken", "Trying to load game file '%sGames/Broken.gam' with a bad magic number"},
                  {"", "Trying to load a game file an empty file name"}};
    for (const auto& c : kCases)
    {
        // Each case must produce its own warning, so lines left by the case before are dropped
        // first.
        ResourceFixture::Lines().clear();
        EXPECT_EQ(games->CreateGame(String(c.name)), nullptr) << c.name;
        EXPECT_EQ(games->GetGameCount(), 0u) << c.name;
        String expected;
        // The home folder fills the %s; the warning for the empty name has none, and the extra
        // argument is ignored.
        expected.Format(c.warning, m_home.c_str());
        EXPECT_TRUE(LoggedIn('W', 3, expected.GetBuffer())) << expected.GetBuffer();
    }
}

} // namespace
