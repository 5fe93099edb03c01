/*
 * Drives the glue between the shell and the engine's client from both sides. A recording client
 * takes the engine's place: it notes each call as text and keeps the callbacks the glue registers,
 * which the tests then call as the engine would. Results are read from that record, from the
 * glue's own flags and from the captured log. The movie tests at the end launch the shell as well,
 * as they need a view to play in.
 */
#include "LoopbackPort.h"
#include "ShellFixture.h"

#include "Platform/Linux/Host/Media/HostMoviePlayer.h"

#include "EngineCore/LumoX/LumoX.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

using namespace Orrery::Platform;
using LumoX::AIVariable;

namespace {

class LumoEngineGlueTest : public ShellFixture::Test
{
};

// The empty braces clear the fields that do not belong to the type, so a reader that ignores the
// type finds zeros there.
AIVariable Number(float value)
{
    AIVariable variable = {};
    variable.type = AIVariable::kTypeNumber;
    variable.number = value;
    return variable;
}

AIVariable Boolean(bool value)
{
    AIVariable variable = {};
    variable.type = AIVariable::kTypeBoolean;
    variable.boolean = value ? 1 : 0;
    return variable;
}

AIVariable Text(const char* value)
{
    AIVariable variable = {};
    variable.type = AIVariable::kTypeString;
    variable.string = value;
    return variable;
}

TEST_F(LumoEngineGlueTest, StartClientConfiguresRegistersAndOpensPacksInOrder)
{
    EXPECT_EQ(LumoEngine_StartClient("file://b/LumoStartup.kvk", "file://b/LumoMain.kvk"), 1);
    // The whole record is compared, so a call too many or in another place fails as a missing one
    // does. The packs open only after the callbacks are registered, and the hooks into MainAI
    // follow the packs.
    const std::vector<std::string> expected = {
        "SetOrientation(0)",
        "SetViewRect(null,0,0,320,480)", // no framebuffer was made yet
        "SetFullScreen(0)",
        "SetStandaloneMode(1)",
        "RegisterUrlOpener()",
        "RegisterNetworkWaker()",
        "RegisterMovieStarter()",
        "RegisterMovieStopper()",
        "RegisterDrawingGate()",
        "RegisterLoggers()",
        "OpenPacks(\"file://b/LumoStartup.kvk\",\"file://b/LumoMain.kvk\",null)",
        "HookUserEvent(\"MainAI\",\"onSetAdShowBanner\")",
        "HookUserEvent(\"MainAI\",\"onSetAdShowFull\")",
        "RegisterClientFunction(\"onEngineEvent\")",
    };
    EXPECT_EQ(RecordingClient::Get().calls, expected);
    const RecordingClient::Record& record = RecordingClient::Get();
    // The glue hands over no user data, so its callbacks cannot count on getting any.
    for (void* userData : record.userData)
        EXPECT_EQ(userData, nullptr);
    for (LumoClient_Logger logger : record.loggers)
        EXPECT_EQ(logger, &LumoEngine_Log);
    EXPECT_EQ(record.clientFunction, &LumoEngine_OnEngineEvent);
    // Frames draw until the run is to end: then not even one under way.
    ASSERT_NE(record.drawingGate, nullptr);
    EXPECT_EQ(record.drawingGate(), 1);
    HostApplication::RequestTerminate();
    EXPECT_EQ(record.drawingGate(), 0);
    // The request to end would otherwise stay in force for the second start below.
    HostApplication::ResetRunState();

    // The second start shows that the rectangle follows the backing size and that a missing
    // startup pack is passed on as null.
    RecordingClient::Reset();
    SetBackingSize(1280, 720);
    LumoEngine_StartClient(nullptr, "file://b/LumoMain.kvk");
    EXPECT_EQ(RecordingClient::CallsNamed("SetViewRect"), std::vector<std::string>{"SetViewRect(null,0,0,1280,720)"});
    EXPECT_EQ(RecordingClient::CallsNamed("OpenPacks"),
              std::vector<std::string>{"OpenPacks(null,\"file://b/LumoMain.kvk\",null)"});
}

TEST_F(LumoEngineGlueTest, CreateClientSetsTheCacheFolderOnlyWhenTheEngineWasMade)
{
    EXPECT_EQ(LumoEngine_CreateClient("/home", "/caches/Cache"), 1);
    EXPECT_EQ(RecordingClient::Get().calls,
              (std::vector<std::string>{"CreateEngine(\"/home\")", "UseCacheDirectory(\"/caches/Cache\")"}));

    RecordingClient::Reset();
    // With no engine made, the answer is 0 and the cache folder must not be set.
    RecordingClient::Get().createEngineResult = 0;
    EXPECT_EQ(LumoEngine_CreateClient("/home", "/caches/Cache"), 0);
    EXPECT_EQ(RecordingClient::Get().calls, std::vector<std::string>{"CreateEngine(\"/home\")"});
}

// A key or a mouse button released while paused still goes, and so does
// the end of the last touch: they would stay down otherwise. (The left
// button's release and its touch's end were dropped.)
TEST_F(LumoEngineGlueTest, PausedShellDropsInputAndSkipsFrames)
{
    // The same input goes in while paused and while running, so the two records differ only by
    // what the pause holds back.
    auto sendInput = [] {
        LumoEngine_OnPointerMove(0.5f, -0.5f);
        LumoEngine_OnPointerDown();
        LumoEngine_OnPointerUp();
        LumoEngine_OnPointerButton(1, 1);
        LumoEngine_OnPointerButton(1, 0);
        LumoEngine_OnAcceleration(1, 2, 3);
        LumoEngine_OnTouches(1, 1, 0.25f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        // One touch ends while another goes on, then the last one ends.
        LumoEngine_OnTouches(4, 0, 0.25f, 0.5f, 2, 1, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        LumoEngine_OnTouches(0, 0, 0, 0, 4, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        LumoEngine_OnKeyboardKey('a', 0, 1);
        LumoEngine_OnKeyboardKey('a', 0, 0);
        LumoEngine_OnMouseWheel(-1.0f);
    };
    // A paused frame answers 1. With 0 from the client, the answer alone tells whether the frame
    // ran.
    RecordingClient::Get().stepFrameResult = 0;
    LumoEngine_SetPaused(1);
    EXPECT_EQ(LumoEngine_IsPaused(), 1);
    sendInput();
    EXPECT_EQ(LumoEngine_RunFrame(), 1) << "a paused frame answers 1 without running";
    // Releases pass and presses do not. Of the three touch calls only the one with 0 as its first
    // argument gets through, as no touch is left then.
    EXPECT_EQ(RecordingClient::Get().calls, (std::vector<std::string>{"SetSuspended(1)", "OnPointerUp()",
                                                                    "OnPointerButton(1,0)", "OnTouches(0,0,0,0,...)",
                                                                    "OnKeyboardKey(97,0,0)"}));

    RecordingClient::Reset();
    // Set again because Reset gave the client a new record.
    RecordingClient::Get().stepFrameResult = 0;
    LumoEngine_SetPaused(0);
    sendInput();
    EXPECT_EQ(LumoEngine_RunFrame(), 0);
    const std::vector<std::string> expected = {"SetSuspended(0)",
                                               "OnPointerMove(0.5,-0.5)",
                                               "OnPointerDown()",
                                               "OnPointerUp()",
                                               "OnPointerButton(1,1)",
                                               "OnPointerButton(1,0)",
                                               "OnAcceleration(1,2,3)",
                                               "OnTouches(1,1,0.25,0.5,...)",
                                               "OnTouches(4,0,0.25,0.5,...)",
                                               "OnTouches(0,0,0,0,...)",
                                               "OnKeyboardKey(97,0,1)",
                                               "OnKeyboardKey(97,0,0)",
                                               "OnMouseWheel(-1)",
                                               "StepFrame()"};
    EXPECT_EQ(RecordingClient::Get().calls, expected);
}

TEST_F(LumoEngineGlueTest, EngineEventSwitchesPresentationOnlyForEventOneWithABoolean)
{
    LumoEngine_StartClient(nullptr, "file://m");
    // Taken from the record and not called by name, so the test runs the function that was really
    // registered.
    LumoClient_ClientFunction function = RecordingClient::Get().clientFunction;
    ASSERT_NE(function, nullptr);
    struct Case
    {
        const char* what;
        int startFlag;
        std::vector<AIVariable> arguments;
        int expectedFlag;
    };
    // The number's fraction is dropped, so 1.9 counts as event 1. In the cases that must change
    // nothing, the flag starts at 1 and the boolean, where there is one, is false: acting on it
    // would show.
    const Case cases[] = {
        {"(1, false) switches off", 1, {Number(1), Boolean(false)}, 0},
        {"(1.9, true) is event 1: on", 0, {Number(1.9f), Boolean(true)}, 1},
        {"(2, false) is another event", 1, {Number(2), Boolean(false)}, 1},
        {"(1) alone", 1, {Number(1)}, 1},
        {"(1, \"x\") has no boolean", 1, {Number(1), Text("x")}, 1},
        {"(NaN, false)", 1, {Number(std::nanf("")), Boolean(false)}, 1},
        {"(true, false) has no number", 1, {Boolean(true), Boolean(false)}, 1},
    };
    for (const Case& c : cases)
    {
        // The flag outlives a case, so each one first sends event 1 with the state it wants to
        // start from.
        AIVariable setup[2] = {Number(1), Boolean(c.startFlag != 0)};
        function(2, setup, nullptr);
        ASSERT_EQ(LumoEngine_ShouldPresentFrame(), c.startFlag);
        AIVariable results[1] = {};
        EXPECT_EQ(function(static_cast<int32_t>(c.arguments.size()), c.arguments.data(), results), 0) << c.what;
        EXPECT_EQ(LumoEngine_ShouldPresentFrame(), c.expectedFlag) << c.what;
    }
    // A count of 2 without arguments must not be read; the flag keeps the 1 the last case left.
    EXPECT_EQ(function(2, nullptr, nullptr), 0);
    EXPECT_EQ(LumoEngine_ShouldPresentFrame(), 1);
}

TEST_F(LumoEngineGlueTest, BannerHookStoresOneBooleanAndAlwaysMarksAChange)
{
    LumoEngine_StartClient(nullptr, "file://m");
    LumoClient_UserEventHook banner = RecordingClient::Get().bannerHook;
    ASSERT_NE(banner, nullptr);
    struct Case
    {
        const char* what;
        std::vector<AIVariable> arguments;
        int expectedShow;
    };
    // The cases build on each other: one that keeps expects the value the case before it left. Two
    // booleans of false come while the banner shows, so taking either would hide it.
    const Case cases[] = {
        {"true shows", {Boolean(true)}, 1},
        {"no argument keeps", {}, 1},
        {"a number keeps", {Number(0)}, 1},
        {"two booleans keep", {Boolean(false), Boolean(false)}, 1},
        {"false hides", {Boolean(false)}, 0},
        {"a text keeps", {Text("true")}, 0},
    };
    for (const Case& c : cases)
    {
        // Cleared before each call, so the mark found afterwards comes from this call, even where
        // the value stayed as it was.
        LumoEngine_ClearBannerChanged();
        banner(static_cast<uint8_t>(c.arguments.size()), c.arguments.empty() ? nullptr : c.arguments.data(), nullptr);
        EXPECT_EQ(LumoEngine_GetShowBanner(), c.expectedShow) << c.what;
        EXPECT_EQ(LumoEngine_IsBannerChanged(), 1) << c.what;
    }

    EXPECT_EQ(LumoEngine_IsInterstitialWanted(), 0);
    // The full-screen hook needs no argument. The wish stays set until it is cleared, so it can be
    // picked up later.
    RecordingClient::Get().interstitialHook(0, nullptr, nullptr);
    EXPECT_EQ(LumoEngine_IsInterstitialWanted(), 1);
    LumoEngine_ClearInterstitialWanted();
    EXPECT_EQ(LumoEngine_IsInterstitialWanted(), 0);
}

// The handler is a plain function without a place for its own data, so the list lives in a
// function's static, which is made on first use.
std::vector<std::string>& OpenedUrls()
{
    static std::vector<std::string> urls;
    return urls;
}

// Answers true for a URL it has taken, which LumoEngine_OpenURL passes on as 1.
bool TakeUrl(const char* url)
{
    OpenedUrls().push_back(url);
    return true;
}

TEST_F(LumoEngineGlueTest, OpenURLEscapesWhatAURLCannotHoldAndLogsTextVerbatim)
{
    OpenedUrls().clear();
    HostApplication::SetUrlHandler(&TakeUrl);
    // The space becomes %20 and the two bytes of the accented letter %C3%A9. %41 is an escape
    // already and stays; escaping its percent sign again would change the URL.
    EXPECT_EQ(LumoEngine_OpenURL("http://h/a b?q=\xC3\xA9&r=%41#f"), 1);
    EXPECT_EQ(LumoEngine_OpenURL(nullptr), 0);
    HostApplication::SetUrlHandler(nullptr);
    EXPECT_EQ(OpenedUrls(), std::vector<std::string>{"http://h/a%20b?q=%C3%A9&r=%41#f"});

    LumoEngine_Log(3, "100%d %s done");
    EXPECT_EQ(ShellFixture::Count("100%d %s done"), 1) << "the text is logged with \"%s\", never as a format";
    const std::string longLine(3000, 'x');
    LumoEngine_Log(1, longLine.c_str());
    EXPECT_EQ(ShellFixture::Count(longLine), 1) << "a long line is logged whole";
}

// Serves the run loop until the query's stream is done with, as the frame
// tick would between frames; the bound (a minute) only ends a failing run.
void ServeUntilIdle()
{
    // 6000 rounds of 0.01 s make the minute. A source count of 0 means that the query's stream has
    // left the run loop.
    for (int i = 0; i < 6000 && HostRunLoop::GetMain()->GetSourceCount() > 0; ++i)
        HostRunLoop::GetMain()->RunFor(0.01);
}

TEST_F(LumoEngineGlueTest, WakeUpAnswersOneWhileItsQueryRunsThenTheQueryResult)
{
    struct Case
    {
        // Says whether the port accepts connections, which decides how the query ends.
        bool listening;
        const char* callbackLine;
        int result;
    };
    const Case cases[] = {{true, "WakeUpWWAN_WriteStreamCallback : succeeded", 1},
                          {false, "WakeUpWWAN_WriteStreamCallback : failed", 0}};
    for (const Case& c : cases)
    {
        // The counts below are totals, so lines of the case before would add to them.
        ShellFixture::LogLines().clear();
        LoopbackPort listener(c.listening);
        SetWakeUpTarget("127.0.0.1", listener.GetPort());
        LumoEngine_CreateClient("/home", "/cache");
        LumoEngine_StartClient(nullptr, "file://m");
        LumoClient_NetworkWaker waker = RecordingClient::Get().networkWaker;
        ASSERT_NE(waker, nullptr);

        EXPECT_EQ(waker(nullptr, nullptr), 1);
        EXPECT_EQ(ShellFixture::Count("WakeUpWWAN : query started"), 1);
        EXPECT_EQ(waker(nullptr, nullptr), 1) << "a query is still running";
        ServeUntilIdle();
        ASSERT_EQ(ShellFixture::Count(c.callbackLine), 1);
        // The result is handed out once: this call reports it without starting anything, as the
        // unchanged count shows, and only the next call starts a new query.
        EXPECT_EQ(waker(nullptr, nullptr), c.result) << "the finished query's result";
        EXPECT_EQ(ShellFixture::Count("WakeUpWWAN : query started"), 1);
        EXPECT_EQ(waker(nullptr, nullptr), 1) << "a new query";
        EXPECT_EQ(ShellFixture::Count("WakeUpWWAN : query started"), 2);
        ServeUntilIdle();
        EXPECT_EQ(ShellFixture::Count(c.callbackLine), 2);
        // The second query's result has not been fetched; without this the next case would get it
        // as its first answer.
        ResetGlueState();
    }
}

TEST_F(LumoEngineGlueTest, WakeUpWithoutAHostOrRunLoopAnswersZeroAndKeepsNoState)
{
    SetWakeUpTarget(kUnresolvableHostName, 80);
    // The run loop is there, so the host name is the only thing missing in this half.
    LumoEngine_RememberRunLoop();
    EXPECT_EQ(LumoEngine_WakeUpWWAN(nullptr, nullptr), 0);
    // Had the failed start left a query behind, this second call could report it.
    EXPECT_EQ(LumoEngine_WakeUpWWAN(nullptr, nullptr), 0) << "no finished query was left to report";
    EXPECT_EQ(ShellFixture::Count("WakeUpWWAN : query started"), 0);

    ResetGlueState(); // no run loop remembered
    LoopbackPort listener(true);
    // A port that does listen, so only the missing run loop can be the reason for the 0.
    SetWakeUpTarget("127.0.0.1", listener.GetPort());
    EXPECT_EQ(LumoEngine_WakeUpWWAN(nullptr, nullptr), 0);
    EXPECT_EQ(HostRunLoop::GetMain()->GetSourceCount(), 0u);
}

} // namespace

namespace {

class LumoEngineGlueMovieTest : public ShellFixture::LaunchedTest
{
protected:
    void SetUp() override
    {
        ShellFixture::LaunchedTest::SetUp();
        // The base SetUp can skip or fail, and a return from it does not end this one; without the
        // check the launch would go ahead anyway.
        if (::testing::Test::IsSkipped() || HasFatalFailure())
            return;
        // With playback held, the movie does not run out during a test; its end comes when the
        // test calls Finish.
        Orrery::Platform::HostMoviePlayer::SetHoldPlayback(true);
        WriteTheoraFile("clip.ogv");
        WriteBundleFile("clip.m4v");
        Launch();
    }

    // The URL the view's player got; empty when none plays.
    std::string PlayingURL() const
    {
        Orrery::Platform::HostMoviePlayer* player = View()->GetMoviePlayer();
        return player ? player->GetURL() : std::string();
    }
};

TEST_F(LumoEngineGlueMovieTest, OverlayMovieTextsBecomeFileOrNetworkURLs)
{
    struct Case
    {
        const char* what;
        std::string text;
        // Both the answer of the call and, as 1 or 0, whether the view has a movie playing
        // afterwards.
        int started;
        std::string url;
    };
    // A relative path is completed with the bundle folder and an absolute one is kept. A missing
    // file is refused, but a network address goes to the player as it is, with its space
    // unescaped.
    const Case cases[] = {
        {"empty", "", 0, ""},
        {"bundle-relative", "file://clip.ogv", 1, "file://" + m_folder + "/clip.ogv"},
        {"absolute", "file://" + m_folder + "/clip.ogv", 1, "file://" + m_folder + "/clip.ogv"},
        {"missing", "file://none.ogv", 0, ""},
        {"any other file", "file://clip.m4v", 1, "file://" + m_folder + "/clip.m4v"},
        {"network", "http://127.0.0.1:9/a b.ogv", 1, "http://127.0.0.1:9/a b.ogv"},
    };
    EXPECT_EQ(LumoEngine_PlayOverlayMovie(nullptr), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LumoEngine_PlayOverlayMovie(c.text.c_str()), c.started);
        EXPECT_EQ(PlayingURL(), c.url);
        EXPECT_EQ(View()->IsOverlayMoviePlaying(), c.started == 1);
        // Ends the movie before the next case; otherwise a text that must not start one would
        // still find the old URL.
        View()->StopMovie();
    }
}

// The game's stop ended the movie at once; the movie plays on to its end,
// which alone tells the runtime.
TEST_F(LumoEngineGlueMovieTest, TheGamesStopLeavesTheMovieToPlayToItsEnd)
{
    ASSERT_EQ(LumoEngine_PlayOverlayMovie("file://clip.ogv"), 1);
    Orrery::Platform::HostMoviePlayer* player = View()->GetMoviePlayer();
    ASSERT_TRUE(player->IsPlaying());
    // Drops the calls made up to here, so the record holds only what the stop and the end of the
    // movie cause.
    RecordingClient::Get().calls.clear();
    LumoEngine_StopOverlayMovie();
    EXPECT_EQ(View()->GetMoviePlayer(), player);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(View()->IsOverlayMoviePlaying());
    EXPECT_TRUE(RecordingClient::Get().calls.empty());
    // Ends the movie as if it had played out; the view lets go of its player, so the pointer is
    // not used after this.
    player->Finish();
    EXPECT_EQ(View()->GetMoviePlayer(), nullptr);
    EXPECT_EQ(RecordingClient::Get().calls, std::vector<std::string>{"NotifyMovieEnded()"});
}

// A bundle-relative path longer than its field was cut and the cut path played.
TEST_F(LumoEngineGlueMovieTest, BundleMoviePathTooLongForItsFieldWasTruncated)
{
    // What the field would hold once cut (1023 bytes of the bundle path): a
    // movie that exists, in folders, as no file name may be that long.
    const size_t cutLength = 1022 - m_folder.size();
    std::string cut;
    // Each round adds a folder of 200 bytes with its slash, and at least one byte stays for the
    // file. From 1000 bytes, four rounds leave 200.
    while (cutLength - cut.size() > 200)
    {
        cut += std::string(199, 'd') + "/";
        // Each folder is made inside the one before, as mkdir creates one level at a time.
        ASSERT_EQ(mkdir((m_folder + "/" + cut).c_str(), 0700), 0);
    }
    cut += std::string(cutLength - cut.size(), 'a');
    WriteTheoraFile(cut);
    // The cut path has to be playable; if it were not, the refusal below would prove nothing.
    ASSERT_EQ(access((m_folder + "/" + cut).c_str(), R_OK), 0);
    // One byte more, 1024 in all, is the shortest path that no longer fits.
    std::string name = cut + "a";
    EXPECT_EQ(LumoEngine_PlayOverlayMovie(("file://" + name).c_str()), 0);
    EXPECT_EQ(View()->GetMoviePlayer(), nullptr);
    // The log names the movie in full and not the cut form.
    EXPECT_EQ(ShellFixture::Count("Overlay movie 'file://" + name + "' not played: its bundle path is too long"), 1);
}

} // namespace
