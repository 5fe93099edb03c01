/*
 * Tests how the client's options travel to the local user's environment variables and back, and
 * how the client reacts when a game option changes. Writing fills the variables from the options;
 * reading back acts on boolean message variables and copies levels and flags into the options. The
 * fixture steps an engine in about mode and gives it a started game, because the variables live on
 * that game's local player. The tests then edit variables and look at the options, the files on
 * disk or the variables again. The last test leaves the variables aside and calls the engine's
 * option callback directly.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <filesystem>
#include <string>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// An engine in about mode whose current game runs with its local user.
class ClientEngineOptionsTest : public ClientFixture::Test
{
protected:
    // A fatal assertion in here keeps googletest from running the test body, so the tests use the
    // three pointers without checking them.
    void SetUp() override
    {
        ClientFixture::Test::SetUp();
        ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        m_engine = GetClientEngine();
        m_engine->SetStandaloneMode(ClientEngine::kStandaloneAbout);
        // The first frame begins loading.
        EXPECT_EQ(LumoClient_StepFrame(), 0);
        Game* game = Memory::New<Game>(kMemCategoryNone);
        ASSERT_TRUE(Kernel::GetInstance()->GetGameFactory()->AddGame(game));
        ASSERT_TRUE(game->Start());
        m_engine->SetCurrentGame(game);
        // Gives up the creating reference. The game is still used below and in the tests, so it
        // has to be kept alive by those it was handed to.
        game->Release();
        m_user = game->FindPlayer(game->GetLocalUserID());
        // A started game need not have a local player yet, so one is made when the lookup finds
        // none.
        if (!m_user)
            m_user = game->CreatePlayer(game->GetLocalUserID(), Game::kRuntimeObjectIDFlag,
                                        Game::kRuntimeObjectIDFlag);
        ASSERT_NE(m_user, nullptr);
        m_options = m_engine->GetClientOptions();
    }

    // Returns null for a variable that is not in the table, which is how a test proves absence.
    // The pointer leads into the player's live table, so the tests fetch it again after a change
    // instead of keeping it. The index is read only after a successful search, as it has no value
    // before.
    const AIVariable* Get(const char* name) const
    {
        uint32_t index;
        const GamePlayer::VariableTable& table = m_user->GetEnvironment().variables;
        return table.SearchIndex(String(name), index) ? &table.GetValueAt(index) : nullptr;
    }
    std::string Text(const char* name) const
    {
        const AIVariable* v = Get(name);
        return v && v->GetType() == AIVariable::kTypeString ? v->GetStringValue().GetBuffer() : "<none>";
    }
    void Set(const char* name, const AIVariable& value) { m_user->SetEnvironmentVariable(String(name), value); }
    void SetNumber(const char* name, float number)
    {
        AIVariable v;
        v.SetNumberValue(number);
        Set(name, v);
    }
    void SetBoolean(const char* name, bool flag)
    {
        AIVariable v;
        v.SetBooleanValue(flag);
        Set(name, v);
    }

    // None of these is freed here: the base class's TearDown destroys the engine, and the player
    // comes from the game.
    ClientEngine* m_engine = nullptr;
    ClientOptions* m_options = nullptr;
    GamePlayer* m_user = nullptr;
};

TEST_F(ClientEngineOptionsTest, AboutModeWritesEveryOptionVariable)
{
    // Two known modes replace the list found at start, which depends on the display. The index
    // becomes the variable's suffix: 480 by 320 at index 0 gives "480x320" in Res0, and Res2 must
    // be missing because there is no third mode.
    DisplayModeArray& modes = m_options->GetDisplayModes();
    modes.RemoveAll();
    modes.Add(DisplayMode{480, 320, 96});
    modes.Add(DisplayMode{960, 640, 96});
    m_engine->WriteOptionVariables();
    EXPECT_EQ(Text("LumoOption.Mode"), "about");
    EXPECT_EQ(Text("LumoOption.OS"), "iPhone OS");
    EXPECT_EQ(Text("LumoOption.Language"), "US");
    EXPECT_EQ(Text("LumoOption.Engine"), "2.2.0.3");
    EXPECT_EQ(Text("LumoOption.Memory"), "64 Mo");
    EXPECT_EQ(Text("LumoOption.Res0"), "480x320");
    EXPECT_EQ(Text("LumoOption.Res1"), "960x640");
    EXPECT_EQ(Get("LumoOption.Res2"), nullptr);
    // The processor text varies with the machine, so the test checks that it is trimmed at both
    // ends. The check for an empty text comes first, since front() and back() are undefined on
    // one.
    const std::string processor = Text("LumoOption.Processor");
    ASSERT_FALSE(processor.empty());
    EXPECT_NE(processor.front(), ' ');
    EXPECT_NE(processor.front(), '\t');
    EXPECT_NE(processor.back(), ' ');
    EXPECT_NE(processor.back(), '\t');
    // The type matters as much as the presence: the read-back ignores a level that is not a number
    // and a flag that is not a boolean, so a variable written with the wrong type would lose the
    // user's change.
    const struct
    {
        const char* name;
        uint8_t type;
    } written[] = {
        {"LumoOption.FailSafeForced", AIVariable::kTypeBoolean}, {"LumoOption.AALevel", AIVariable::kTypeNumber},
        {"LumoOption.PostRELevel", AIVariable::kTypeNumber},     {"LumoOption.ShadowLevel", AIVariable::kTypeNumber},
        {"LumoOption.ReflectLevel", AIVariable::kTypeNumber},    {"LumoOption.RenderType", AIVariable::kTypeNumber},
        {"LumoOption.FullWidth", AIVariable::kTypeNumber},       {"LumoOption.FullHeight", AIVariable::kTypeNumber},
        {"LumoOption.SoundLevel", AIVariable::kTypeNumber},      {"LumoOption.MusicLevel", AIVariable::kTypeNumber},
        {"LumoOption.EmptyCacheOnQuit", AIVariable::kTypeBoolean},
        {"LumoOption.Message_QuitOnOK", AIVariable::kTypeBoolean},
        {"LumoOption.Message_ClearCacheNow", AIVariable::kTypeBoolean},
    };
    for (const auto& w : written)
    {
        const AIVariable* v = Get(w.name);
        ASSERT_NE(v, nullptr) << w.name;
        EXPECT_EQ(v->GetType(), w.type) << w.name;
    }
    // Used without a null check because the loop above has asserted that the variable exists.
    EXPECT_EQ(Get("LumoOption.SoundLevel")->GetNumberValue(), float(m_options->GetSoundLevel()));
    EXPECT_FALSE(Get("LumoOption.Message_QuitOnOK")->GetBooleanValue());
}

TEST_F(ClientEngineOptionsTest, QuitOnOKStoresTruncatedLevelsInANewConfigurationFile)
{
    const std::string path = m_options->GetConfigurationPath().GetBuffer();
    // Makes sure that the file found later was written by the frame below. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(path);
    // Fills the variables from the current options first, so the read-back finds a complete set
    // and not just the two values set below.
    m_engine->WriteOptionVariables();
    SetNumber("LumoOption.AALevel", 2.7f);
    SetBoolean("LumoOption.Message_QuitOnOK", true);
    m_engine->SetLoadingState(ClientEngine::kLoadingStateGameRunning);
    // The frame does the read-back and the saving by itself; the test calls neither.
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    // 2.7 is cut to 2, where rounding would give 3.
    EXPECT_EQ(m_options->GetAALevel(), 2);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(CommandOracle::ReadFile(path).find("AALevel=2\n"), std::string::npos);
    // The message is cleared once handled, so the next frame does not take it for a new request.
    EXPECT_FALSE(Get("LumoOption.Message_QuitOnOK")->GetBooleanValue());
}

// The read-back took a variable of another type as if it held the expected
// one (a string's pointer as a number), and converted NaN and huge floats to
// integers, which is undefined.
TEST_F(ClientEngineOptionsTest, ReadBackOfAnotherTypeOrAnUnrepresentableNumber)
{
    // Fresh levels are 0, so starting from 1 tells a level left alone from one reset to 0.
    m_options->SetAALevel(1);
    m_options->SetShadowLevel(1);
    AIVariable text;
    text.SetStringValue(String("3"));
    Set("LumoOption.AALevel", text);
    // NaN has to come out as 0. A fresh render level is 2, so the 0 also shows that the value was
    // taken and not skipped.
    SetNumber("LumoOption.RenderType", std::nanf(""));
    // Numbers outside the 32-bit range stop at its nearer end: 1e20 gives 2147483647 and -1e20
    // gives -2147483648.
    SetNumber("LumoOption.ShadowLevel", 1e20f);
    SetNumber("LumoOption.MusicLevel", -1e20f);
    SetNumber("LumoOption.EmptyCacheOnQuit", 1.0f);
    m_options->SetEmptyCacheOnQuit(0);
    SetBoolean("LumoOption.Message_QuitOnOK", true);
    m_engine->ReadOptionVariables();
    EXPECT_EQ(m_options->GetAALevel(), 1) << "a string is no level";
    EXPECT_EQ(m_options->GetEffectiveRenderLevel(), 0);
    EXPECT_EQ(m_options->GetShadowLevel(), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign
    // applies.
    EXPECT_EQ(m_options->GetMusicLevel(), -2147483647 - 1);
    EXPECT_FALSE(m_options->GetEmptyCacheOnQuit()) << "a number is no flag";
    // A message of another type is no message.
    SetNumber("LumoOption.Message_QuitOnOK", 1.0f);
    // A valid level that would be stored as 3 if the read-back went ahead. It stays 1 because the
    // number in the message variable does not count as a request.
    SetNumber("LumoOption.AALevel", 3.0f);
    m_engine->ReadOptionVariables();
    EXPECT_EQ(m_options->GetAALevel(), 1);
}

TEST_F(ClientEngineOptionsTest, ClearCacheNowEmptiesTheCacheFolder)
{
    CacheManager* cache = m_engine->GetCacheManager();
    const std::string folder = cache->GetFolder().GetBuffer();
    std::filesystem::create_directories(folder);
    // The name is appended without a separator, so this relies on the folder path ending in one.
    const std::string file = folder + "0000000000000001";
    CommandOracle::WriteFile(file, "x", 1);
    SetBoolean("LumoOption.Message_ClearCacheNow", true);
    m_engine->ReadOptionVariables();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(Get("LumoOption.Message_ClearCacheNow")->GetBooleanValue());
}

TEST_F(ClientEngineOptionsTest, GameOptionChangesTheClientFollows)
{
    HTTPConnectionManager* http = m_engine->GetNetworkManager()->GetHTTPManager();
    CacheManager* cache = m_engine->GetCacheManager();
    // Size and sign of the option act separately: the size, held between 1 and 8, is the channel
    // count, and a positive sign turns revalidation on. So -20 gives 8 channels without
    // revalidation, and 0 gives 1 channel, also without.
    const struct
    {
        int32_t streams;
        int32_t channels;
        bool revalidate;
    } streams[] = {{-3, 3, false}, {0, 1, false}, {20, 8, true}, {2, 2, true}, {-20, 8, false}};
    for (const auto& s : streams)
    {
        // Option values travel as uint32_t, so -3 arrives as 4294967293 and has to be read as
        // signed again. The engine comes in as the user data; the game pointer may be null here.
        ClientEngine::OnGameOptionChanged(nullptr, kOptionNetworkStreams, static_cast<uint32_t>(s.streams), m_engine);
        EXPECT_EQ(http->GetChannelsInUse(), s.channels) << s.streams;
        EXPECT_EQ(cache->GetRevalidate(), s.revalidate) << s.streams;
    }
    NetworkManager* network = m_engine->GetNetworkManager();
    ClientEngine::OnGameOptionChanged(nullptr, kOptionNetworkSocketTimeout, 30, m_engine);
    EXPECT_EQ(network->GetSocketTimeout(), 30u);
    // Zero selects 60 and does not switch the time-out off.
    ClientEngine::OnGameOptionChanged(nullptr, kOptionNetworkSocketTimeout, 0, m_engine);
    EXPECT_EQ(network->GetSocketTimeout(), 60u);
    ClientEngine::OnGameOptionChanged(nullptr, kOptionNetworkSocketTimeout, 45, m_engine);
    ClientEngine::OnGameOptionChanged(nullptr, kOptionNetworkStreamsUseBrowser, 1, m_engine);
    EXPECT_TRUE(http->GetUseBrowser());
    EXPECT_EQ(network->GetSocketTimeout(), 45u) << "the browser switch leaves the time-out";
    ClientEngine::OnGameOptionChanged(nullptr, kOptionViewportRotation, 2, m_engine);
    EXPECT_EQ(m_options->GetOrientation(), 2u);
    // The low 16 bits count: 65536 + 320 = 65856 comes back as 320.
    ClientEngine::OnGameOptionChanged(nullptr, kOptionFullscreenWidth, 0x10000u + 320u, m_engine);
    ClientEngine::OnGameOptionChanged(nullptr, kOptionFullscreenHeight, 200u, m_engine);
    EXPECT_EQ(m_options->GetFullScreenWidth(), 320u);
    EXPECT_EQ(m_options->GetFullScreenHeight(), 200u);
    ClientEngine::OnGameOptionChanged(nullptr, kOptionFullscreen, 1, m_engine);
    EXPECT_TRUE(m_options->IsFullScreen());
    // Without an engine as user data the call has to return quietly; there is nothing to compare,
    // so the test passes by not crashing.
    ClientEngine::OnGameOptionChanged(nullptr, kOptionFullscreen, 1, nullptr);
}

} // namespace
