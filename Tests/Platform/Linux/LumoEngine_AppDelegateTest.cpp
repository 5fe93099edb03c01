#include "ShellFixture.h"
#include "XvfbServer.h"

#include "Platform/Linux/Host/Input/HostAccelerometer.h"
#include "Platform/Linux/Host/Ads/HostBannerView.h"
#include "Platform/Linux/Host/Display/HostView.h"
#include "Platform/Linux/LumoEngine_AppDelegate.h"
#include "Platform/Linux/LumoEngine_ViewController.h"

#include "EngineCore/LumoX/LumoX.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace Orrery::Platform;

extern char** environ;

namespace {

// True when the lines hold want in this order (other lines may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want)
{
    auto at = lines.begin();
    for (const std::string& line : want)
    {
        at = std::find(at, lines.end(), line);
        if (at == lines.end())
        {
            std::string all;
            for (const std::string& each : lines)
                all += "\n  " + each;
            return ::testing::AssertionFailure() << "'" << line << "' missing or out of order in:" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

typedef ShellFixture::LaunchedTest LumoEngine_AppDelegateTest;

TEST_F(LumoEngine_AppDelegateTest, LaunchRunsItsStepsInOrder)
{
    Launch();
    EXPECT_TRUE(InOrder(HostCallRecord::Get(), {
                                                   "InterstitialClient.Start(,)",
                                                   "BannerClient.SetApplicationId()",
                                                   "BannerClient.SetDeveloperId()",
                                                   "BannerClient.DisableReturnAd()",
                                                   "Window.Create(0,0,32,24)",
                                                   "GLView.Create(0,0,32,24)",
                                                   "Window.SetRootViewController()",
                                                   "Application.SetIdleTimerDisabled(1)",
                                                   "Accelerometer.SetUpdateInterval(0.0333333)",
                                                   "Accelerometer.SetDelegate(delegate)",
                                                   "Window.AddSubview(GLView)",
                                                   "Window.MakeKeyAndVisible()",
                                                   "BannerClient.CreateBannerView(0,2,GLView)",
                                                   "Splash(splash1.png).Create(0,0,32,24)",
                                                   "Window.AddSubview(Splash(splash1.png))",
                                                   "Window.BringSubviewToFront(Splash(splash1.png))",
                                               }));
    EXPECT_EQ(LumoEngine_AppDelegate::GetShared(), m_delegate);
    LumoEngine_ViewController* controller = m_delegate->GetViewController();
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(controller->GetView(), View()->GetHostView());
    EXPECT_TRUE(controller->GetWantsFullScreenLayout());
    EXPECT_EQ(m_delegate->GetWindow()->GetRootViewController(), controller);
    size_t frames = RecordingClient::CallsNamed("StepFrame").size();
    EXPECT_GT(frames, 0u) << "the view's creation ran the first frames";
    EXPECT_TRUE(HostApplication::IsIdleTimerDisabled());
    EXPECT_DOUBLE_EQ(HostAccelerometer::GetShared()->GetUpdateInterval(), 1.0 / 30.0);
    EXPECT_NE(View()->GetAnimationTimer(), 0u);
    EXPECT_DOUBLE_EQ(HostRunLoop::GetMain()->GetTimerInterval(View()->GetAnimationTimer()), 1.0 / 120.0);
    Advance(1.0 / 120.0);
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1) << "no start-up movie: frames from the first tick";
}

TEST_F(LumoEngine_AppDelegateTest, SplashFadesAfterAQuarterSecondForHalfASecondThenGoes)
{
    Launch();
    HostView* splash = m_delegate->GetSplashView();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(m_delegate->GetWindow()->GetSubviews().back(), splash) << "the splash is on top";
    Advance(0.249);
    EXPECT_FALSE(splash->IsAnimating());
    Advance(0.001);
    EXPECT_TRUE(splash->IsAnimating()) << "the fade starts at 0.25 s";
    Advance(0.499);
    EXPECT_EQ(m_delegate->GetSplashView(), splash);
    EXPECT_EQ(splash->GetSuperview(), m_delegate->GetWindow());
    Advance(0.001);
    EXPECT_EQ(m_delegate->GetSplashView(), nullptr) << "removed when the 0.5 s fade ends";
    EXPECT_EQ(m_delegate->GetWindow()->GetSubviews(), std::vector<HostView*>{View()->GetHostView()});
    Advance(1.0);
    EXPECT_EQ(m_delegate->GetWindow()->GetSubviews().size(), 1u) << "the fade runs once";
}

TEST_F(LumoEngine_AppDelegateTest, NoMainScreenGivesZeroRectanglesAndTheLaunchGoesOn)
{
    HostShellConfig::SetHasMainScreen(false);
    Launch();
    EXPECT_TRUE(InOrder(HostCallRecord::Get(), {"Window.Create(0,0,0,0)", "Application.SetIdleTimerDisabled(1)",
                                                "Accelerometer.SetDelegate(delegate)", "Window.MakeKeyAndVisible()",
                                                "Splash(splash1.png).Create(0,0,0,0)"}));
    EXPECT_TRUE(m_delegate->ShouldTerminate()) << "lumo ends: there is no view to run";
    m_delegate->WillTerminate();
    EXPECT_FALSE(HostApplication::IsIdleTimerDisabled());
}

TEST_F(LumoEngine_AppDelegateTest, AccelerometerReadingsReachTheRuntimeWithZNegatedExceptWhilePaused)
{
    Launch();
    HostAccelerometer::GetShared()->Inject(0.5, -0.25, 1.0);
    EXPECT_EQ(RecordingClient::CallsNamed("OnAcceleration"), std::vector<std::string>{"OnAcceleration(0.5,-0.25,-1)"});
    m_delegate->WillResignActive();
    HostAccelerometer::GetShared()->Inject(0.1, 0.2, 0.3);
    EXPECT_EQ(RecordingClient::CallsNamed("OnAcceleration").size(), 1u);
}

TEST_F(LumoEngine_AppDelegateTest, MemoryWarningAndOpenedURLsTouchNothing)
{
    Launch();
    std::vector<std::string> calls = RecordingClient::Get().calls;
    ShellFixture::LogLines().clear();
    m_delegate->DidReceiveMemoryWarning();
    EXPECT_EQ(ShellFixture::LogLines(), std::vector<std::string>{"applicationDidReceiveMemoryWarning\n"});
    EXPECT_TRUE(m_delegate->HandleOpenURL("lumo://level/2"));
    EXPECT_TRUE(m_delegate->OpenURL("lumo://level/3", "com.example.other"));
    EXPECT_EQ(RecordingClient::Get().calls, calls);
}

TEST_F(LumoEngine_AppDelegateTest, LifeCycleReachesTheViewAndTerminationStopsTheClient)
{
    Launch();
    m_delegate->WillResignActive();
    EXPECT_EQ(LumoEngine_IsPaused(), 1);
    EXPECT_EQ(View()->GetFramebuffer(), 0u);
    m_delegate->DidBecomeActive();
    EXPECT_EQ(LumoEngine_IsPaused(), 0);
    EXPECT_NE(View()->GetFramebuffer(), 0u);
    m_delegate->WillTerminate();
    EXPECT_FALSE(HostApplication::IsIdleTimerDisabled());
    EXPECT_EQ(RecordingClient::CallsNamed("SetSuspended"),
              (std::vector<std::string>{"SetSuspended(1)", "SetSuspended(0)"}));
    EXPECT_EQ(RecordingClient::Get().calls.back(), "DestroyEngine()");
}

// A mouse button pressed on the window and let go after the window lost
// the focus: the left one's release and its touch's end were dropped, so
// button 0 and the touch stayed down for the game once it went on.
TEST_F(LumoEngine_AppDelegateTest, AButtonLetGoWhileTheWindowHasNoFocusStillComesUp)
{
    RecordingClient::Get().multiTouchWanted = 1;
    Launch();
    auto send = [this](HostWindowEvent::Kind kind, uint8_t button) {
        HostWindowEvent event;
        event.kind = kind;
        event.button = button;
        event.x = 8.0f;
        event.y = 6.0f;
        m_delegate->HandleWindowEvent(event);
    };
    send(HostWindowEvent::kMouseDown, HostWindowEvent::kButtonLeft);
    send(HostWindowEvent::kButtonDown, HostWindowEvent::kButtonRight);
    m_delegate->WillResignActive();
    RecordingClient::Get().calls.clear();
    send(HostWindowEvent::kMouseUp, HostWindowEvent::kButtonLeft);
    send(HostWindowEvent::kButtonUp, HostWindowEvent::kButtonRight);
    // Pressed while paused: nothing goes.
    send(HostWindowEvent::kMouseDown, HostWindowEvent::kButtonLeft);
    send(HostWindowEvent::kButtonDown, HostWindowEvent::kButtonMiddle);
    EXPECT_EQ(RecordingClient::Get().calls,
              (std::vector<std::string>{"OnPointerUp()", "OnTouches(4,0,-0.333333,0.625,...)", "OnPointerButton(1,0)"}));
    m_delegate->DidBecomeActive();
}

// The banner change mark was cleared on the creation tick, before any banner
// view existed, so the game's first-frame request was never shown.
TEST_F(LumoEngine_AppDelegateTest, FirstFrameBannerRequestWasLostBeforeTheBannerViewExisted)
{
    // The game asks for the banner in its first frame, which runs while the
    // view is made, before it appears and has a banner view.
    RecordingClient::Get().onStepFrame = [](void*) {
        RecordingClient::Record& record = RecordingClient::Get();
        if (record.bannerHook && RecordingClient::CallsNamed("StepFrame").size() == 1)
        {
            LumoX::AIVariable yes = {};
            yes.type = LumoX::AIVariable::kTypeBoolean;
            yes.boolean = 1;
            record.bannerHook(1, &yes, nullptr);
            record.interstitialHook(0, nullptr, nullptr);
        }
    };
    Launch();
    HostBannerView* banner = m_delegate->GetViewController()->GetBannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->IsBannerShown());
    Advance(1.0 / 120.0);
    EXPECT_TRUE(banner->IsBannerShown()) << "the first frame's banner request was lost";
    EXPECT_EQ(banner->GetView()->GetSuperview(), View()->GetHostView());
    EXPECT_EQ(std::count(HostCallRecord::Get().begin(), HostCallRecord::Get().end(),
                         "InterstitialClient.ShowAtLocation(Home Screen)"),
              1);
}

// Stands in for the shell's delegate, recording what the run asks of it.
class RecordingDelegate : public HostApplicationDelegate
{
public:
    bool DidFinishLaunching() override
    {
        calls.push_back("launch");
        std::raise(SIGTERM);
        return true;
    }
    void WillResignActive() override { calls.push_back("resign"); }
    void DidBecomeActive() override { calls.push_back("become"); }
    void WillTerminate() override { calls.push_back("terminate"); }
    void HandleWindowEvent(const HostWindowEvent&) override {}
    bool ShouldTerminate() override
    {
        calls.push_back("asked");
        return false;
    }
    std::vector<std::string> calls;
};

TEST_F(LumoEngine_AppDelegateTest, SigtermEndsTheRunThroughTheTerminatePath)
{
    HostApplication::CatchStopSignals();
    RecordingDelegate delegate;
    EXPECT_EQ(HostApplication::Run(delegate), 0);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "terminate"}));
    // The process's handlers are lumo's to its end; this process goes on.
    HostApplication::EndStopBound();
    for (int signal : {SIGTERM, SIGINT, SIGALRM})
        std::signal(signal, SIG_DFL);
    HostApplication::ResetRunState();
}

TEST_F(LumoEngine_AppDelegateTest, FrameLimitEndsTheRunAfterThatManyTicks)
{
    // The run's own loop waits on the clock: one that moves a millisecond per
    // reading keeps the count of ticks free of the machine's speed.
    HostRunLoop::GetMain()->SetClock([] { return ShellFixture::ClockNow() += 0.001; });
    m_delegate = LumoEngine_AppDelegate::Create();
    m_delegate->SetFrameLimit(4);
    EXPECT_EQ(HostApplication::Run(*m_delegate), 0);
    EXPECT_EQ(View()->GetFrameCount(), 4u);
    EXPECT_FALSE(HostApplication::IsIdleTimerDisabled());
    EXPECT_EQ(RecordingClient::Get().calls.back(), "DestroyEngine()");
}

} // namespace

// SDL's X11 video keeps a block of the desktop bus library to the end of the
// process (the offscreen driver of the other windowed tests never opens the
// bus); the leak checker of sanitizer builds is told that it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

void ToDelegate(const HostWindowEvent& event, void* userData)
{
    static_cast<LumoEngine_AppDelegate*>(userData)->HandleWindowEvent(event);
}

// X delivers the events when it will: the window's events are pumped until
// the runtime got the call that ends the sequence. The bound (a minute) only
// keeps a broken shell from hanging the run; no result depends on it.
void PumpUntilCalled(const char* name, LumoEngine_AppDelegate* delegate)
{
    for (int pass = 0; pass < 6000 && RecordingClient::CallsNamed(name).empty(); ++pass)
    {
        HostWindow::PumpEvents(&ToDelegate, delegate);
        usleep(10000);
    }
}

// The oracle is the X server: xdotool presses, drags and releases the mouse
// on the SDL2 window, and types, and the runtime gets the pointer and touch
// calls at the corresponding places and the keyboard field's text.
TEST_F(LumoEngine_AppDelegateTest, MouseAndKeysOnTheWindowAreATouchAndTheKeyboardsText)
{
    XvfbServer server;
    if (!server.Start())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    setenv("DISPLAY", server.GetDisplay().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    HostShellConfig::SetHeadless(false);
    HostShellConfig::SetScreenSize(100, 200);
    RecordingClient::Get().multiTouchWanted = 1;
    Launch();
    std::string window = server.Run("search --sync --onlyvisible --name '^Lumo$' | head -1");
    ASSERT_FALSE(window.empty()) << "the window is on the X server";
    window.pop_back();
    int width = View()->GetBackingWidth();
    int height = View()->GetBackingHeight();
    RecordingClient::Get().calls.clear();
    std::string start = std::to_string(width / 4) + " " + std::to_string(height / 4);
    std::string end = std::to_string(3 * width / 4) + " " + std::to_string(3 * height / 4);
    for (const std::string& step : {"mousemove --window " + window + " " + start, std::string("mousedown 1"),
                                    "mousemove --window " + window + " " + end, std::string("mouseup 1")})
    {
        server.Run(step);
        HostWindow::PumpEvents(&ToDelegate, m_delegate);
    }
    PumpUntilCalled("OnPointerUp", m_delegate);
    // The moves before the press are the pointer's alone (no touch).
    const std::vector<std::string>& calls = RecordingClient::Get().calls;
    auto press = std::find(calls.begin(), calls.end(), "OnPointerDown()");
    ASSERT_TRUE(press != calls.begin() && press != calls.end());
    EXPECT_EQ(*(press - 1), "OnPointerMove(-0.5,0.5)");
    std::vector<std::string> pointer = RecordingClient::CallsNamed("OnPointerMove");
    EXPECT_EQ(pointer.back(), "OnPointerMove(0.5,-0.5)");
    EXPECT_EQ(RecordingClient::CallsNamed("OnPointerDown").size(), 1u);
    EXPECT_EQ(RecordingClient::CallsNamed("OnPointerUp").size(), 1u);
    std::vector<std::string> touches = RecordingClient::CallsNamed("OnTouches");
    ASSERT_GE(touches.size(), 2u);
    EXPECT_EQ(touches.front(), "OnTouches(1,1,-0.5,0.5,...)");
    EXPECT_EQ(touches.back(), "OnTouches(4,0,0.5,-0.5,...)");

    // Typing reaches the keyboard's field once the game wants text.
    RecordingClient::Get().keyboardText = "";
    RecordingClient::Get().wantsKeyboard = 1;
    View()->DrawView();
    ASSERT_TRUE(View()->IsVirtualKeyboardVisible());
    server.Run("type hi");
    server.Run("key BackSpace Return");
    PumpUntilCalled("SubmitKeyboardText", m_delegate);
    EXPECT_EQ(RecordingClient::CallsNamed("PutKeyboardText"),
              (std::vector<std::string>{"PutKeyboardText(\"h\")", "PutKeyboardText(\"hi\")",
                                        "PutKeyboardText(\"h\")"}));
    EXPECT_EQ(RecordingClient::CallsNamed("SubmitKeyboardText").size(), 1u);

    LumoEngine_AppDelegate::Destroy(m_delegate);
    m_delegate = nullptr;
    HostWindow::ShutdownVideo();
    server.Stop();
    unsetenv("DISPLAY");
}

} // namespace
