/*
 * Drives the client engine through its C entry points and checks how packs are addressed, loaded
 * and launched. One fixture looks at the addresses and states recorded by LumoClient_OpenPacks;
 * the other builds packs on disk and steps frames with a graphics and a sound device. Loading is
 * spread over frames: opening records addresses and LumoClient_StepFrame does the work, so the
 * number and order of steps matter to the expected states and counters. The engine and the kernel
 * are reached through global accessors, so tests that loop over fresh engines destroy the engine
 * and shut the kernel down between cases.
 */
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkEnvironment.h"
#include "ClientFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PackSource.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESSurfaceProvider.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "GameFileBuilder.h"
#include "PackWriter.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// Asks for the engine again at every use, because some tests destroy and recreate it within one
// body; a pointer kept across that would be stale.
ClientEngine* Engine() { return GetClientEngine(); }

// Copies into a std::string so that comparisons go by content rather than by pointer, and so that
// the text outlives a temporary String.
std::string Text(const String& text) { return text.GetBuffer(); }

// Addresses and texts: nothing here needs a device.
class ClientEngineOpenPacksTest : public ClientFixture::Test
{
protected:
    // The base fixture comes first, then the engine on a "home" folder under the test's path. A
    // fatal failure here keeps the test body from running, so the tests can use Engine() without
    // checking it.
    void SetUp() override
    {
        ClientFixture::Test::SetUp();
        ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
    }
};

// With a start-up pack given, the main pack is not launched directly: its address travels as a
// string variable inside the start-up options and the launch pack stays empty.
TEST_F(ClientEngineOpenPacksTest, StartUpPackReceivesTheMainPackAsStartUpOptions)
{
    LumoClient_OpenPacks("S.kvk", "/x/Main.kvk", nullptr);
    const std::string expected = "<LumoStartUp><VE i=\"0\" n=\"Startup\">"
                                 "<V t=\"2\" n=\"LumoStartUpOptions.PackURI\">file:///x/Main.kvk</V>"
                                 "<V t=\"2\" n=\"LumoStartUpOptions.ConfigURI\">none</V>"
                                 "</VE></LumoStartUp>";
    EXPECT_EQ(Text(Engine()->GetLoadingConfig()), expected);
    EXPECT_EQ(Text(Engine()->GetLoadingPack()), "S.kvk");
    EXPECT_TRUE(Engine()->GetLaunchPack().IsEmpty());
    Write("startup.xml", expected);
    // Starts at -1 so that the check for 0 passes only if the command has stored a successful exit
    // status.
    int status = -1;
    CommandOracle::Run("xmllint --noout " + Path("startup.xml") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "the start-up options are well-formed XML";

    LumoClient_OpenPacks("S.kvk", "http://h/Main.kvk", "cfg/Launch.xml");
    EXPECT_NE(Text(Engine()->GetLoadingConfig()).find(">http://h/Main.kvk</V>"), std::string::npos);
    EXPECT_NE(Text(Engine()->GetLoadingConfig()).find(">file://cfg/Launch.xml</V>"), std::string::npos);
}

// The start-up text had a 2,048-byte buffer and each address 1,024 bytes:
// longer paths ran past them.
TEST_F(ClientEngineOpenPacksTest, PathsLongerThanTheOldBuffersKeepTheirWholeAddress)
{
    // The path is 1 + 1500 + 9 = 1510 characters and the configuration 1200, so the two together
    // already exceed 2048 before the surrounding markup is counted.
    const std::string path = "/" + std::string(1500, 'd') + "/Main.kvk";
    const std::string configuration(1200, 'c');
    LumoClient_OpenPacks("S.kvk", path.c_str(), configuration.c_str());
    const std::string text = Text(Engine()->GetLoadingConfig());
    EXPECT_GT(text.size(), 2048u);
    EXPECT_NE(text.find(">file://" + path + "</V>"), std::string::npos);
    EXPECT_NE(text.find(">file://" + configuration + "</V>"), std::string::npos);
    // The closing tags are 5 + 14 = 19 characters; finding them at the very end shows that the
    // text was not cut short.
    EXPECT_EQ(text.substr(text.size() - 19), "</VE></LumoStartUp>");

    // Without a start-up pack the same long path takes the other route, into the launch pack
    // address, which has to keep its whole length too.
    LumoClient_OpenPacks(nullptr, path.c_str(), nullptr);
    EXPECT_EQ(Text(Engine()->GetLaunchPack()), "file://" + path);
}

// A path holding "&" or "<" was written into the start-up options as it
// was: the start-up game received a document that does not parse.
TEST_F(ClientEngineOpenPacksTest, PathsWithMarkupCharactersReachTheStartUpGameWhole)
{
    // The two paths cover an ampersand, both angle brackets and both kinds of quote, the
    // characters that have a special meaning in XML.
    const char* pack = "/R&D/<new>/Main.kvk";
    const char* configuration = "/a\"b'/L.xml";
    LumoClient_OpenPacks("S.kvk", pack, configuration);
    const std::string text = Text(Engine()->GetLoadingConfig());
    Write("startup.xml", text);
    int status = -1;
    CommandOracle::Run("xmllint --noout " + Path("startup.xml") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
    // Being well-formed is not enough, since escaped text could still decode to a different path.
    // The document is therefore read back with the engine's own parser and ReadVariable, and the
    // decoded values are compared with the original paths.
    XMLObject document;
    ASSERT_TRUE(document.ParseString(text.c_str())) << text;
    const XMLNode* environment = document.GetRootElement()->GetFirstChild("VE");
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->GetChildCount(), 2u);
    // In the order the options are written: the pack address first, the configuration address
    // second.
    const std::string expected[] = {std::string("file://") + pack, std::string("file://") + configuration};
    for (uint32_t i = 0; i < 2; ++i)
    {
        AIVariable value;
        ReadVariable(value, environment->GetChildAt(i));
        EXPECT_EQ(Text(value.GetStringValue()), expected[i]);
    }
}

TEST_F(ClientEngineOpenPacksTest, MainPackAloneIsLaunchedWithTheConfigurationBesideIt)
{
    const struct
    {
        const char* path;
        const char* configuration;
        const char* address;
        const char* configurationFile;
        const char* launchConfiguration;
    } cases[] = {
        {"http://host/dir/Main.kvk", nullptr, "http://host/dir/Main.kvk", "host/dir/LumoClient.cfg", ""},
        {"/x/Main.kvk", "/x/Launch.xml", "file:///x/Main.kvk", "/x/LumoClient.cfg", "file:///x/Launch.xml"},
        {"Main.kvk", "http://c/L.xml", "file://Main.kvk", "./LumoClient.cfg", "http://c/L.xml"},
        {"C:\\d\\Main.kvk", nullptr, "file://C:\\d\\Main.kvk", "C:\\d\\LumoClient.cfg", ""},
    };
    // Comes before the table, while no earlier call has recorded a launch pack that could hide the
    // result.
    LumoClient_OpenPacks(nullptr, "", nullptr);
    EXPECT_TRUE(Engine()->GetLaunchPack().IsEmpty()) << "an empty path makes no address";
    for (const auto& c : cases)
    {
        LumoClient_OpenPacks(nullptr, c.path, c.configuration);
        EXPECT_EQ(Text(Engine()->GetLaunchPack()), c.address);
        EXPECT_EQ(Text(Engine()->GetClientOptions()->GetConfigurationPath()), c.configurationFile);
        EXPECT_EQ(Text(Engine()->GetLaunchConfiguration()), c.launchConfiguration);
        EXPECT_TRUE(Engine()->GetLoadingPack().IsEmpty());
        // OpenPacks only marks the launch as pending; no frame has been stepped here, so nothing
        // has been loaded yet.
        EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStatePackLaunchPending);
    }
}

// In mode 0 a main pack alone is ignored, and an empty start-up path counts the same as a null
// one. The state stays idle, so there is no launch for a later frame to pick up.
TEST_F(ClientEngineOpenPacksTest, HostedEngineWithoutAStartUpPackRecordsNothing)
{
    LumoClient_SetStandaloneMode(0);
    LumoClient_OpenPacks(nullptr, "/x/Main.kvk", nullptr);
    LumoClient_OpenPacks("", "/x/Main.kvk", nullptr);
    EXPECT_TRUE(Engine()->GetLaunchPack().IsEmpty());
    EXPECT_TRUE(Engine()->GetLoadingPack().IsEmpty());
    EXPECT_TRUE(Engine()->GetLoadingConfig().IsEmpty());
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateIdle);
}

TEST_F(ClientEngineOpenPacksTest, MainPackAloneLogsNoLoadingPackAndWaitsForThePack)
{
    // The file does not exist. That is treated as a pack still to come: frames return 0, the state
    // stays pending and no quit is requested, unlike a file that exists but cannot be opened.
    LumoClient_OpenPacks(nullptr, Path("missing/Main.kvk").c_str(), nullptr);
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "No Loading Pack"));
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStatePackLaunchPending);
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStatePackLaunchPending);
    EXPECT_EQ(LumoClient_IsQuitRequested(), 0);
}

// Plug-ins in packs must carry a certificate only for a player embedded in
// another application: the first frame says so before any pack opens.
TEST_F(ClientEngineOpenPacksTest, FirstFrameSetsWhetherPlugInsNeedACertificate)
{
    // Neither 0 nor 1, so a mode that leaves the flag alone can be told from one that writes
    // either value. Mode 1 writes 0, mode 0 writes 1, and modes 2 and 3 leave the 7 in place.
    const uint32_t kUnset = 7;
    const struct
    {
        int32_t standalone;
        uint32_t embedded;
    } cases[] = {{1, 0}, {0, 1}, {2, kUnset}, {3, kUnset}};
    Kernel* kernel = Kernel::GetInstance();
    for (const auto& c : cases)
    {
        // Each case needs its own engine, because the flag is checked on an engine's first frame.
        // The first pass discards the engine made by SetUp.
        LumoClient_DestroyEngine();
        kernel->Shutdown();
        ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        LumoClient_SetStandaloneMode(c.standalone);
        LumoClient_OpenPacks("S.kvk", "/x/Main.kvk", nullptr);
        // Set after the engine is created and the packs are opened, so that a change seen
        // afterwards can only come from the frame.
        kernel->SetEmbeddedFlag(kUnset);
        LumoClient_StepFrame();
        EXPECT_EQ(kernel->GetEmbeddedFlag(), c.embedded) << "standalone " << c.standalone;
    }
    // The last case leaves 7 in the flag, and the kernel is shared, so a plain value is put back
    // for whatever runs next.
    kernel->SetEmbeddedFlag(0);
}

// The suffix is "s" with at least two digits, and it overwrites as many characters as it has.
// "Main.kvk" with 1 loses "kvk" and becomes "Main.s01"; "Main.s99" with 100 loses ".s99", dot
// included, and becomes "Mains100".
TEST(ClientEngineContinuationTest, NamesReplaceTheEndOfThePreviousName)
{
    String name("Main.kvk");
    std::vector<std::string> names;
    for (uint32_t n = 1; n <= 101; ++n)
    {
        // Each result is the input of the next call, as the expected names depend on the previous
        // name and not on the first one.
        name = ClientEngine::ContinuationName(name, n);
        names.push_back(name.GetBuffer());
    }
    EXPECT_EQ(names[0], "Main.s01");
    EXPECT_EQ(names[1], "Main.s02");
    EXPECT_EQ(names[8], "Main.s09");
    EXPECT_EQ(names[9], "Main.s10");
    EXPECT_EQ(names[98], "Main.s99");
    EXPECT_EQ(names[99], "Mains100");
    EXPECT_EQ(names[100], "Mains101");
    // A name shorter than the suffix is replaced entirely instead of being indexed before its
    // start.
    EXPECT_EQ(Text(ClientEngine::ContinuationName(String("ab"), 1)), "s01");
}

// A surface provider that never has a surface, as when its allocation fails.
class NoSurfaceProvider : public GLESSurfaceProvider
{
public:
    // Reports itself available although no surface can be made, so that the failure shows up when
    // the window is created and not in an earlier availability check.
    bool IsAvailable() override { return true; }
    void* CreateSurface(uint32_t, uint16_t, uint16_t, bool) override { return nullptr; }
    bool MakeCurrent(void*) override { return false; }
    void DestroySurface(void*) override {}
};

// The size StartEngine gives the screen. It differs from both rectangles used in the view test, so
// a resize there cannot go unnoticed.
const uint16_t kViewWidth = 64, kViewHeight = 48;

// Packs written by the pack writer and loaded through the whole client on
// the headless OpenGL ES device, the sound device on OpenAL's null driver.
class ClientEngineLoadingTest : public ClientFixture::Test
{
protected:
    // The sound driver is selected and the GL context installed before a test creates its engine.
    // Availability is asked after the install, and a skip here leaves out the test body but still
    // runs TearDown.
    void SetUp() override
    {
        ClientFixture::Test::SetUp();
        SoundFixture::SelectDriver("null");
        Orrery::Platform::HostGLContext::Install();
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base fixture is torn down while the GL context is still
        // installed, and the context goes last.
        ClientFixture::Test::TearDown();
        Orrery::Platform::HostGLContext::Uninstall();
    }

    // An engine as the shell sets it up, in standalone mode 1.
    void StartEngine(const std::string& configuration = std::string())
    {
        // Written before the engine is created, so the options are already in the home folder when
        // the engine starts.
        if (!configuration.empty())
            Write("home/LumoClient.cfg", configuration);
        // A fatal assertion in a helper returns from the helper only; the calling test would carry
        // on after this failure.
        ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        // The last two arguments are the right and bottom edges, which equal the size here because
        // the origin is 0, 0. The view is null, which matters to the test that later passes a view
        // of its own.
        LumoClient_SetViewRect(nullptr, 0, 0, kViewWidth, kViewHeight);
        LumoClient_SetStandaloneMode(1);
    }

    // A pack holding "Games/<game>.gam" (none when game is empty) and a
    // text file; returns its path.
    std::string WritePack(const std::string& name, const std::string& game, uint32_t gameID = 0)
    {
        // A gameID of 0 stands for a game without an identifier, whose home folder is then named
        // by its address. The note gives a pack without a game at least one entry.
        LumoPack::PackWriter writer{LumoPack::Options()};
        if (!game.empty())
        {
            GameFileBuilder builder;
            builder.gameID = gameID;
            std::string bytes = builder.Build();
            writer.AddFile("Games/" + game + ".gam", LumoPack::Bytes(bytes.begin(), bytes.end()));
        }
        const std::string note = "pack " + name;
        writer.AddFile("Notes/" + name + ".txt", LumoPack::Bytes(note.begin(), note.end()));
        LumoPack::Bytes pack;
        std::string error;
        // A non-fatal check, because a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(writer.Write(pack, &error)) << error;
        Write("packs/" + name, std::string(pack.begin(), pack.end()));
        return Path("packs/" + name);
    }

    static Game* CurrentGame() { return Engine()->GetCurrentGame(); }
    // Null when there is no current game, so callers assert on the result before reading its
    // variables.
    static GamePlayer* LocalUser()
    {
        Game* game = CurrentGame();
        return game ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
    }
    static std::string Variable(GamePlayer* user, const char* name)
    {
        uint32_t index;
        const GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
        if (!variables.SearchIndex(String(name), index))
            return "<none>";
        return variables.GetValueAt(index).GetStringValue().GetBuffer();
    }
    // Only the main pack, launched as the shell does; the next two frames
    // begin loading and load it.
    void LoadMainPack(const std::string& path, const char* configuration = nullptr)
    {
        // Steps the first of the two frames only. The caller's next step does the load, returning
        // 1 if a game is then present and 0 if the load failed.
        LumoClient_OpenPacks(nullptr, path.c_str(), configuration);
        EXPECT_EQ(LumoClient_StepFrame(), 0);
    }
    // Computes the checksum outside the engine, as eight lower-case hexadecimal digits without a
    // newline. The text is placed between single quotes on the command line, so it must not
    // contain one.
    static std::string Crc32Oracle(const std::string& text)
    {
        return CommandOracle::Run("python3 -c 'import sys,zlib; print(\"%08x\" % zlib.crc32(sys.argv[1].encode()))' '" +
                                  text + "' | tr -d '\\n'");
    }
    // Counts exact matches of kind, category and text, which lets a test show that a message was
    // logged once and not merely at some point.
    static int Count(char kind, int category, const std::string& text)
    {
        int n = 0;
        for (const LogCapture::Line& line : LogCapture::Lines())
            n += line.kind == kind && line.category == category && line.text == text;
        return n;
    }
};

// Follows the whole chain in one run: the start-up pack loads, its game holds the main pack's
// address, launching that address swaps the games, and stopping the main game ends the run.
TEST_F(ClientEngineLoadingTest, StartUpGameLaunchesTheMainGameWhichRunsFrames)
{
    StartEngine();
    const std::string startup = WritePack("Startup.kvk", "Startup");
    const std::string main = WritePack("Main.kvk", "Main", 0x12ab);
    LumoClient_OpenPacks(startup.c_str(), main.c_str(), nullptr);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateIdle);

    // The first frame only begins the load and returns 0; the second finishes it and returns 1
    // with the start-up game in place.
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateWaitingForLoadingPack);
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateStartupGameLoaded);
    // The start-up pack's path is its address as the host gave it.
    const std::string startupAddress = startup;
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "Loading " + startupAddress));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, startupAddress + " loaded"));
    EXPECT_TRUE(Kernel::GetInstance()->GetGFXDevice()->IsInitialized());
    EXPECT_TRUE(Kernel::GetInstance()->GetSNDDevice()->IsInitialized());
    EXPECT_TRUE(Kernel::GetInstance()->GetINPDevice()->IsMousePresent());
    Game* startupGame = CurrentGame();
    ASSERT_NE(startupGame, nullptr);
    EXPECT_STREQ(startupGame->GetName().GetBuffer(), "Startup");
    EXPECT_TRUE(startupGame->IsRunning());
    // The game file has no identifier: its home is named by its address.
    EXPECT_EQ(Text(Kernel::GetInstance()->GetHomeDirectory()), Path("home") + "/" + Crc32Oracle(startupAddress) + "/");

    // User 0 holds the start-up options, as the start-up game's scripts read them.
    GamePlayer* user = LocalUser();
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->GetEnvironment().name.GetBuffer(), "Startup");
    EXPECT_EQ(user->GetEnvironment().status, uint32_t(GamePlayer::kStatusReady));
    const std::string packURI = Variable(user, "LumoStartUpOptions.PackURI");
    const std::string configURI = Variable(user, "LumoStartUpOptions.ConfigURI");
    EXPECT_EQ(packURI, "file://" + main);
    EXPECT_EQ(configURI, "none");
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    // The frame that loaded the game already ran it once, so one further step brings the counter
    // to 2.
    EXPECT_EQ(startupGame->GetFrameCounter(), 2u);

    // The start-up game's script launches the main pack.
    EXPECT_EQ(Kernel::GetInstance()->LaunchPack(String(packURI.c_str()), String(configURI.c_str())), 1u);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStatePackLaunchPending);
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    // Without a configuration the launch passes state 4 within this frame.
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateGameRunning);
    ASSERT_EQ(games->GetGameCount(), 1u) << "the start-up game is released";
    Game* mainGame = CurrentGame();
    ASSERT_NE(mainGame, nullptr);
    EXPECT_STREQ(mainGame->GetName().GetBuffer(), "Main");
    EXPECT_EQ(Engine()->GetGameManager()->GetGame(), mainGame);
    // The identifier 0x12ab is padded to eight digits, and the same text names the game's home
    // folder, with the saves beneath it.
    EXPECT_STREQ(Engine()->GetGameManager()->GetGameIDText().GetBuffer(), "000012ab");
    const std::string mainHome = Path("home") + "/000012ab/";
    EXPECT_EQ(Text(Kernel::GetInstance()->GetHomeDirectory()), mainHome);
    EXPECT_EQ(Text(Engine()->GetGameManager()->GetSaveFolder()), mainHome + "Saves");
    EXPECT_EQ(Text(Engine()->GetCacheManager()->GetRootName()), "file://" + main);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(LumoClient_StepFrame(), 1);
    // One frame from the launch step plus the three in the loop.
    EXPECT_EQ(mainGame->GetFrameCounter(), 4u);
    EXPECT_FALSE(Kernel::GetInstance()->HasRenderFailed());

    // Host events reach the main game's local user; an oversized one is refused.
    LumoX::AIVariable number{};
    number.type = LumoX::AIVariable::kTypeNumber;
    number.number = 1.0f;
    EXPECT_EQ(LumoClient_PostUserEvent("MainAI", "onX", 1, &number), 1);
    // The variable holds a pointer into this string, so the string has to stay alive until the
    // event has been posted.
    std::string large(70000, 'x');
    LumoX::AIVariable big{};
    big.type = LumoX::AIVariable::kTypeString;
    big.string = large.c_str();
    EXPECT_EQ(LumoClient_PostUserEvent("MainAI", "onX", 1, &big), 0);

    // The game stops itself: the run ends.
    mainGame->Stop();
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
    EXPECT_EQ(LumoClient_StepFrame(), 0);
}

// The file exists but its bytes are not a pack. This ends the run with a quit request, and no pack
// may stay registered with the file manager.
TEST_F(ClientEngineLoadingTest, PackThatDoesNotOpenStopsTheEngine)
{
    StartEngine();
    Write("packs/Broken.kvk", std::string(4096, 'z'));
    LoadMainPack(Path("packs/Broken.kvk"));
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "file://" + Path("packs/Broken.kvk") + " failed to load"));
    EXPECT_EQ(CurrentGame(), nullptr);
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
    EXPECT_EQ(Kernel::GetInstance()->GetFileManager()->GetPakFileCount(), 0u);
}

// The pack itself opens; it is the missing game that fails the load. The run ends as it does for a
// broken pack, but with an error message in place of the pack's own failure message.
TEST_F(ClientEngineLoadingTest, PackWithoutAGameCannotLoadTheApplication)
{
    StartEngine();
    LoadMainPack(WritePack("Empty.kvk", ""));
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    bool logged = false;
    // Compares the start of the message only, since rfind with position 0 can match nowhere else;
    // what follows the prefix is left open.
    for (const LogCapture::Line& line : LogCapture::Lines())
        logged = logged || (line.kind == 'E' && line.category == 113 &&
                            line.text.rfind("Cannot load Application : ", 0) == 0);
    EXPECT_TRUE(logged);
    EXPECT_EQ(CurrentGame(), nullptr);
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
}

TEST_F(ClientEngineLoadingTest, DeviceThatCannotMakeItsWindowStopsTheLoad)
{
    static NoSurfaceProvider s_provider;
    // Installed after SetUp has found a usable window, so the test is not skipped, and before the
    // engine starts, so the load meets the failing provider.
    GLESSurfaceProvider::Install(&s_provider);
    StartEngine();
    LoadMainPack(WritePack("Main.kvk", "Main"));
    EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_TRUE(LogCapture::LoggedIn('E', 114, "Cannot create Graphics Device[HTTP]VENDOR=Unknown"));
    EXPECT_FALSE(Kernel::GetInstance()->GetGFXDevice()->IsInitialized());
    EXPECT_EQ(CurrentGame(), nullptr);
    EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
    // Removed again so that later tests do not pick up a provider that cannot make a surface.
    GLESSurfaceProvider::Install(nullptr);
}

TEST_F(ClientEngineLoadingTest, FirstContinuationPresentAndSecondMissingOpensOne)
{
    StartEngine();
    const std::string main = WritePack("Main.kvk", "Main");
    const std::string first = WritePack("Main.s01", "");
    LoadMainPack(main);
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_EQ(Count('M', 102, first + " loaded"), 1);
    EXPECT_FALSE(LogCapture::LoggedIn('M', 102, Path("packs/Main.s02") + " loaded"));
    FileManager* files = Kernel::GetInstance()->GetFileManager();
    ASSERT_EQ(files->GetPakFileCount(), 2u);
    // The continuation is listed after its pack, so its entries are found first.
    std::vector<std::string> order;
    for (uint32_t i = 0; i < files->GetPakFileCount(); ++i)
        order.push_back(files->GetPakFile(i)->GetPath().GetBuffer());
    EXPECT_EQ(order, (std::vector<std::string>{main, first}));
    ASSERT_NE(CurrentGame(), nullptr);
}

// The pack extracts a game's plug-ins into a folder named by its identifier,
// but the game looked for them in the home folder's "Plugins/".
TEST_F(ClientEngineLoadingTest, GameLooksForItsPlugInsWhereThePackExtractedThem)
{
    StartEngine();
    // Read before the load, because loading a game moves the home directory to that game's own
    // folder.
    const std::string home = Text(Kernel::GetInstance()->GetHomeDirectory());
    LumoPack::PackWriter writer{LumoPack::Options()};
    GameFileBuilder builder;
    builder.gameID = 0x1f2e;
    const std::string game = builder.Build();
    const std::string manifest = "<manifest><name>P</name></manifest>\n";
    // These bytes cannot be loaded as a library; the test needs the file to be extracted and the
    // folder to match, not the plug-in to work.
    const std::string library = "not a library";
    writer.AddFile("Games/Main.gam", LumoPack::Bytes(game.begin(), game.end()));
    writer.AddFile("Plugins/P/Manifest.xml", LumoPack::Bytes(manifest.begin(), manifest.end()));
    writer.AddFile("Plugins/P/Contents/Linux/libp.so", LumoPack::Bytes(library.begin(), library.end()));
    LumoPack::Bytes pack;
    ASSERT_TRUE(writer.Write(pack, nullptr));
    Write("packs/Main.kvk", std::string(pack.begin(), pack.end()));
    LoadMainPack(Path("packs/Main.kvk"));
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    ASSERT_NE(CurrentGame(), nullptr);
    // The plug-in folder uses the identifier without padding, "1f2e", unlike the eight-digit form
    // that names a game's home folder.
    EXPECT_EQ(CommandOracle::ReadFile(home + "1f2e/Plugins/P/Contents/Linux/libp.so"), library);
    EXPECT_EQ(Text(CurrentGame()->GetPluginSet().GetFolder()), home + "1f2e/Plugins/");
}

// Main.s02 is a valid pack, so its absence shows that the search stops at the first continuation
// that fails. The main pack stays open and its game still runs.
TEST_F(ClientEngineLoadingTest, ContinuationThatFailsToOpenEndsOnlyTheSequence)
{
    StartEngine();
    const std::string main = WritePack("Main.kvk", "Main");
    Write("packs/Main.s01", std::string(4096, 'z'));
    WritePack("Main.s02", "");
    LoadMainPack(main);
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, Path("packs/Main.s01") + " failed to load"));
    EXPECT_FALSE(LogCapture::LoggedIn('M', 102, Path("packs/Main.s02") + " loaded"));
    EXPECT_EQ(Kernel::GetInstance()->GetFileManager()->GetPakFileCount(), 1u);
    ASSERT_NE(CurrentGame(), nullptr);
    EXPECT_TRUE(CurrentGame()->IsRunning());
}

TEST_F(ClientEngineLoadingTest, LaunchConfigurationIsAppliedBeforeTheGameRuns)
{
    const std::string environment = "<Env><VE i=\"0\" n=\"Launch\"><V t=\"2\" n=\"k\">v</V></VE></Env>";
    Write("Launch.xml", environment);
    // The configuration can be the word "none", the XML text itself, or the address of a file
    // holding it; the last two must have the same effect.
    const struct
    {
        std::string configuration;
        bool applied;
    } cases[] = {
        {"none", false},
        {environment, true},
        {"file://" + Path("Launch.xml"), true},
    };
    for (const auto& c : cases)
    {
        StartEngine();
        const std::string main = WritePack("Main.kvk", "Main");
        LoadMainPack(main);
        // Launches the same pack again, now with the configuration under test, before the frame
        // that loads it. That single frame then has to load the game and apply the configuration.
        Kernel::GetInstance()->LaunchPack(String(("file://" + main).c_str()), String(c.configuration.c_str()));
        EXPECT_EQ(LumoClient_StepFrame(), 1) << c.configuration;
        EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateGameRunning) << c.configuration;
        // The configuration is cleared once it has been dealt with, so it is not left over for
        // another launch.
        EXPECT_TRUE(Engine()->GetLaunchConfiguration().IsEmpty());
        ASSERT_NE(LocalUser(), nullptr);
        EXPECT_EQ(Variable(LocalUser(), "k"), c.applied ? "v" : "<none>") << c.configuration;
        // A configuration to apply holds the game for the launch frame.
        EXPECT_EQ(LumoClient_StepFrame(), 1);
        // With "none" the game runs in the launch frame and in the next one, giving 2. With a
        // configuration it is held for the launch frame, giving 1.
        EXPECT_EQ(CurrentGame()->GetFrameCounter(), c.applied ? 1u : 2u) << c.configuration;
        // The next pass starts a new engine, so this one and the kernel's state must be gone
        // first.
        LumoClient_DestroyEngine();
        Kernel::GetInstance()->Shutdown();
    }
}

// The game is loaded and frames return 1, yet its counter stays at 0: it does not run while its
// configuration is awaited, and the engine does not quit either.
TEST_F(ClientEngineLoadingTest, LaunchConfigurationThatNeverArrivesHoldsTheGame)
{
    StartEngine();
    const std::string main = WritePack("Main.kvk", "Main");
    LoadMainPack(main, Path("absent.xml").c_str());
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateWaitingForLaunchConfiguration);
    ASSERT_NE(CurrentGame(), nullptr);
    EXPECT_EQ(CurrentGame()->GetFrameCounter(), 0u);
}

TEST_F(ClientEngineLoadingTest, DeviceSoundAndInputFollowTheOptions)
{
    // ShadowLevel 0 turns shadows on and 1 turns them off; AALevel 3, 2 and 1 ask for 4, 2 and 0
    // taps. Sound levels are percentages, so 50 becomes 0.5. With both levels at 0 the master
    // volume drops to 0, while one level at 0 mutes just its own channel.
    const struct
    {
        const char* configuration;
        bool shadows;
        const char* taps;
        float master, sound, music;
    } cases[] = {
        {"ShadowLevel=0\nAALevel=3\nSoundLevel=50\nMusicLevel=100\n", true, "4", 1.0f, 0.5f, 1.0f},
        {"ShadowLevel=1\nAALevel=2\nSoundLevel=0\nMusicLevel=0\n", false, "2", 0.0f, 1.0f, 1.0f},
        {"ShadowLevel=0\nAALevel=1\nSoundLevel=0\nMusicLevel=30\n", true, "0", 1.0f, 0.0f, 0.3f},
    };
    for (const auto& c : cases)
    {
        StartEngine(c.configuration);
        LumoClient_SetOrientation(1);
        Kernel* kernel = Kernel::GetInstance();
        // Drops the messages of the previous case, whose multisampling line could otherwise
        // satisfy the check below.
        LogCapture::Clear();
        // As the loading of a start-up pack sets the device up.
        Engine()->SetLoadingState(ClientEngine::kLoadingStateWaitingForLoadingPack);
        ASSERT_NE(Engine()->CreateGraphicsDevice(nullptr), nullptr) << c.configuration;
        Engine()->ApplyDisplaySettings();
        ASSERT_NE(kernel->GetRenderer(), nullptr);
        EXPECT_EQ(kernel->GetRenderer()->GetShadowManager().IsEnabled(), c.shadows) << c.configuration;
        EXPECT_TRUE(LogCapture::LoggedIn('M', kLogCategoryRendering, std::string("Desired multisampling taps : ") + c.taps))
            << c.configuration;
        // Orientation 1 has to turn the picture and the input by the same angle, or pointer
        // positions would not match what is drawn.
        EXPECT_EQ(kernel->GetGFXDevice()->GetRotationAngle(), -90);
        EXPECT_EQ(kernel->GetINPDevice()->GetRotationAngle(), -90);
        EXPECT_EQ(kernel->GetMainRenderTarget(), kernel->GetGFXDevice()->GetDefaultRenderTarget());
        EXPECT_EQ(kernel->GetMainRenderTarget()->GetWidth(), kViewWidth);
        SNDDevice* sound = kernel->GetSNDDevice();
        // The sound device must be initialised before the levels are applied to it.
        ASSERT_TRUE(sound->Init());
        Engine()->ApplySoundLevels();
        EXPECT_FLOAT_EQ(sound->GetMasterVolume(), c.master) << c.configuration;
        // When the master volume is 0 the two channel volumes are not checked; the values in that
        // row of the table are placeholders.
        if (c.master > 0.0f)
        {
            EXPECT_FLOAT_EQ(sound->GetSoundVolume(), c.sound) << c.configuration;
            EXPECT_FLOAT_EQ(sound->GetMusicVolume(), c.music) << c.configuration;
        }
        LumoClient_DestroyEngine();
        kernel->Shutdown();
    }
}

TEST_F(ClientEngineLoadingTest, ViewRectMovesTheScreenOnlyForTheSameView)
{
    StartEngine();
    LoadMainPack(WritePack("Main.kvk", "Main"));
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    GFXRenderTarget* screen = Kernel::GetInstance()->GetMainRenderTarget();
    ASSERT_NE(screen, nullptr);
    // Its address serves as the identity of a view; the value is not used.
    int view = 0;
    LumoClient_SetViewRect(&view, 4, 2, 4 + 32, 2 + 24);
    EXPECT_EQ(screen->GetWidth(), kViewWidth) << "a new view only records its rectangle";
    EXPECT_EQ(screen->GetHeight(), kViewHeight);
    EXPECT_EQ(screen->GetX(), 0);
    // The second call with the same view moves and resizes the screen: the edges 8, 6, 48 and 26
    // give 40 by 20 at 8, 6, and the window surface follows.
    LumoClient_SetViewRect(&view, 8, 6, 8 + 40, 6 + 20);
    EXPECT_EQ(screen->GetWidth(), 40);
    EXPECT_EQ(screen->GetHeight(), 20);
    EXPECT_EQ(screen->GetWindowContext()->GetSurfaceWidth(), 40);
    EXPECT_EQ(screen->GetX(), 8);
    EXPECT_EQ(screen->GetY(), 6);
    EXPECT_EQ(LumoClient_StepFrame(), 1);
}

// The cache opened the launched pack as soon as it was asked about it and
// refused it for holding a game: a running game could never launch another.
TEST_F(ClientEngineLoadingTest, PackLaunchedByARunningGameIsNotRefusedByTheCache)
{
    StartEngine();
    LoadMainPack(WritePack("Main.kvk", "Main"));
    EXPECT_EQ(LumoClient_StepFrame(), 1);
    const std::string next = WritePack("Next.kvk", "Next");
    Kernel::GetInstance()->LaunchPack(String(("file://" + next).c_str()), String("none"));
    // Allows up to three frames instead of fixing how many the launch takes. If the state had
    // stayed at running, the loop would end at once and the name check below would fail.
    for (int frame = 0; frame < 3 && Engine()->GetLoadingState() != ClientEngine::kLoadingStateGameRunning; ++frame)
        LumoClient_StepFrame();
    EXPECT_EQ(Engine()->GetLoadingState(), ClientEngine::kLoadingStateGameRunning);
    ASSERT_NE(CurrentGame(), nullptr);
    EXPECT_STREQ(CurrentGame()->GetName().GetBuffer(), "Next");
    // The first game must have been released, not left behind beside the new one.
    EXPECT_EQ(Kernel::GetInstance()->GetGameFactory()->GetGameCount(), 1u);
    EXPECT_TRUE(Engine()->GetCacheManager()->GetOpenPacks()) << "the load switches pack opening back on";
}

} // namespace
