/*
 * Tests the client's option store in two settings: standing alone, where defaults and setters are
 * checked, and bound to an engine, where the display limits the full-screen size and full screen
 * reaches a game. Several getters return a derived value and not the stored one, so tests often
 * set one thing and read another. The bound tests share a helper that starts the Kernel, sets the
 * screen and then binds. The fixture holds the engine itself instead of going through
 * LumoClient_CreateEngine.
 */
#include "ClientCore/Engine/ClientOptions.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <optional>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

class ClientOptionsTest : public ClientFixture::Test
{
protected:
    // Binds the options with a screen of that width (none for 0).
    void BindWithScreen(ClientOptions& options, uint16_t width, uint16_t height)
    {
        Kernel* kernel = Kernel::GetInstance();
        // A failed assertion here leaves the helper, not the test that called it. One test calls
        // the helper for each row of its table, so Init has to succeed on a running Kernel too.
        ASSERT_TRUE(kernel->Init(1));
        GFXRenderTarget* screen = nullptr;
        if (width)
        {
            screen = Memory::New<GFXRenderTarget>(kMemCategoryNone);
            screen->SetSize(width, height);
        }
        // For width 0 this passes null, which also takes away a screen set by an earlier call.
        kernel->SetMainRenderTarget(screen);
        if (screen)
            screen->Release();
        // Bound last, so the options find the screen already in place.
        options.SetClientEngine(&*m_engine);
    }

    // The engine goes before the fixture shuts the Kernel down: going after,
    // it would leave its stop request on the idle Kernel for the next test.
    void TearDown() override
    {
        m_engine.reset();
        ClientFixture::Test::TearDown();
    }

    // An optional lets TearDown destroy the engine early; a plain member would live until the
    // fixture object itself is destroyed, after the Kernel's shutdown.
    std::optional<ClientEngine> m_engine{std::in_place};
};

TEST_F(ClientOptionsTest, FreshOptionsHoldTheirDefaults)
{
    ClientOptions o;
    // One 64-bit type holds signed levels and unsigned values such as the clear colour alike, and
    // the name tells which field failed.
    const struct
    {
        const char* name;
        int64_t value, expected;
    } fields[] = {
        {"render level", o.GetEffectiveRenderLevel(), 2}, {"AA level", o.GetAALevel(), 0},
        {"shadow level", o.GetShadowLevel(), 0},          {"post-render level", o.GetPostRELevel(), 0},
        {"reflection level", o.GetReflectLevel(), 0},     {"music level", o.GetMusicLevel(), 100},
        {"sound level", o.GetSoundLevel(), 100},          {"full screen", o.IsFullScreen(), 0},
        {"orientation", o.GetOrientation(), 0},           {"cache size", o.GetCacheSize(), 100},
        {"network streams", o.GetNetworkStreams(), 1},    {"game options", o.GetGameOptionCount(), 0},
        {"full-screen width", o.GetFullScreenWidth(), 0}, {"fail-safe", o.IsFailSafeForced(), 0},
        {"clear colour", o.GetClearColor(), 0x000000FF},  {"log path", o.GetLogPath().GetCharCount(), 0},
        {"configuration path", o.GetConfigurationPath().GetCharCount(), 0},
        {"display modes", o.GetDisplayModes().GetCount(), 0},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;
}

TEST_F(ClientOptionsTest, SettersKeepTheLow16BitsAndNeverClamp)
{
    ClientOptions o;
    o.SetViewLeft(-5);
    // 70000 - 65536 = 4464. The left edge is read back as signed, so its -5 survives.
    o.SetViewWidth(70000);
    o.SetMusicLevel(400);
    o.SetRenderLevel(9);
    EXPECT_EQ(o.GetViewLeft(), -5);
    EXPECT_EQ(o.GetViewWidth(), 4464u);
    EXPECT_EQ(o.GetMusicLevel(), 400);
    EXPECT_EQ(o.GetEffectiveRenderLevel(), 9);
}

TEST_F(ClientOptionsTest, FullScreenSizeIsBoundedByTheDisplay)
{
    // A wanted width of 0 means the display's own, and a larger one is cut to the display: 2048 on
    // 1024 gives 1024. With a display width of 0 there is no bound, so 800 stands.
    const struct
    {
        int32_t resWidth;
        uint16_t displayWidth;
        uint32_t expected;
    } cases[] = {{0, 1024, 1024}, {2048, 1024, 1024}, {800, 1024, 800}, {800, 0, 800}};
    for (const auto& c : cases)
    {
        ClientOptions options;
        BindWithScreen(options, c.displayWidth, 768);
        options.SetResWidth(c.resWidth);
        EXPECT_EQ(options.GetFullScreenWidth(), c.expected) << c.resWidth << " on " << c.displayWidth;
        // One mode is listed even without a screen, and its width is then 0. The assertion guards
        // the index below.
        ASSERT_EQ(options.GetDisplayModes().GetCount(), 1u);
        EXPECT_EQ(options.GetDisplayModes()[0].width, c.displayWidth);
    }
}

TEST_F(ClientOptionsTest, FailSafeZeroesTheEffectiveLevelAndKeepsTheRawOne)
{
    ClientOptions o;
    o.SetRenderLevel(1);
    o.SetFailSafeForced(1);
    EXPECT_EQ(o.GetEffectiveRenderLevel(), 0);
    o.SetFailSafeForced(2); // bit 0 clear
    // The 1 comes back, so the fail-safe hid the level without overwriting it.
    EXPECT_EQ(o.GetEffectiveRenderLevel(), 1);
}

TEST_F(ClientOptionsTest, DeviceAALevelTakesOneForNone)
{
    // Each pair is the level set and the level given to the device; 0 is the one that changes.
    const int32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& c : cases)
    {
        ClientOptions o;
        o.SetAALevel(c[0]);
        EXPECT_EQ(o.GetDeviceAALevel(), c[1]) << c[0];
    }
}

TEST_F(ClientOptionsTest, FullScreenIsRecordedInTheFirstGameWithoutApplyingIt)
{
    ClientOptions options;
    BindWithScreen(options, 0, 0);
    // Points the home at the scratch folder before the engine starts, so its files stay out of the
    // working directory.
    Kernel::GetInstance()->SetHomeDirectory(String(Path("").c_str()));
    ASSERT_TRUE(m_engine->Init());
    // The game is added but neither started nor made the engine's current one, so the options have
    // to find it through the factory.
    Game* game = Memory::New<Game>(kMemCategoryNone);
    ASSERT_TRUE(Kernel::GetInstance()->GetGameFactory()->AddGame(game));
    int calls = 0;
    // The counter goes in as user data because a lambda that captures cannot become a plain
    // function pointer.
    game->SetOptionChangedCallback([](Game*, uint32_t, uint32_t, void* count) { ++*static_cast<int*>(count); },
                                   &calls);
    options.SetFullScreen(1);
    EXPECT_TRUE(options.IsFullScreen());
    EXPECT_EQ(game->GetOption(kOptionFullscreen), 1u);
    // The option was stored, yet the callback stayed silent: the value is recorded without the
    // game acting on it.
    EXPECT_EQ(calls, 0);
    game->Release();
}
