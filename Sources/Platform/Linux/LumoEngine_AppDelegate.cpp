/*
 * Connects the host application's events to the game's view. Launch keeps a fixed order because
 * later steps use what earlier ones made: the views, then the frame timer, then the splash on top,
 * and last the start-up movie. Afterwards the host calls in, partly through static functions that
 * get the delegate back from their userData pointer, and the view is looked up through the view
 * controller. A window, controller or view that could not be made stays null and later steps test
 * for it; without a view ShouldTerminate ends the run. The splash follows its own chain of timer,
 * fade and removal.
 */
#include "LumoEngine_AppDelegate.h"

#include "LumoEngineGlue.h"
#include "LumoEngine_EAGLView.h"
#include "LumoEngine_ViewController.h"

#include "Host/Input/HostAccelerometer.h"
#include "Host/Ads/HostBannerClient.h"
#include "Host/Process/HostFolders.h"
#include "Host/Ads/HostInterstitialClient.h"
#include "Host/Media/HostPNG.h"
#include "Host/Process/HostRunLoop.h"
#include "Host/Process/HostShellConfig.h"
#include "Host/Process/HostSystemLog.h"
#include "Host/Input/HostTextField.h"
#include "Host/Display/HostView.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <string>
#include <utility>

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

namespace {
// About 33 ms between accelerometer readings against about 8.3 ms between frames, so one reading
// can serve four frames.
const double kAccelerometerInterval = 1.0 / 30.0;
const double kAnimationInterval = 1.0 / 120.0;
const double kMillisecond = 0.001;
const char* const kSplashImage = "splash1.png";
const char* const kInterstitialLocation = "Home Screen";
// Advertisement identifiers come from the bundle's keys; empty when unset.
const char* const kKeyInterstitialAppId = "LumoInterstitialAppId";
const char* const kKeyInterstitialSignature = "LumoInterstitialAppSignature";
const char* const kKeyBannerAppId = "LumoBannerAppId";
const char* const kKeyBannerDeveloperId = "LumoBannerDeveloperId";

// Names the newest delegate. The GL view reaches the view controller through it when a movie is
// presented or dismissed, and tests it for null there.
LumoEngine_AppDelegate* s_shared = nullptr;

std::string LaunchKey(const char* key)
{
    // The result of GetLaunchKey is not looked at: if nothing is written, the caller gets the
    // empty string.
    std::string value;
    HostShellConfig::GetLaunchKey(key, value);
    return value;
}

// The main screen's bounds; all zero on a system without a main screen.
HostRect ScreenBounds()
{
    HostRect bounds;
    if (HostShellConfig::HasMainScreen())
    {
        bounds.width = HostShellConfig::GetScreenWidth();
        bounds.height = HostShellConfig::GetScreenHeight();
    }
    return bounds;
}
} // namespace

LumoEngine_AppDelegate* LumoEngine_AppDelegate::Create()
{
    LumoEngine_AppDelegate* delegate = Memory::New<LumoEngine_AppDelegate>(EngineCore::kMemCategoryNone);
    // A failed allocation leaves an earlier shared delegate in place and returns null.
    if (delegate)
        s_shared = delegate;
    return delegate;
}

void LumoEngine_AppDelegate::Destroy(LumoEngine_AppDelegate* delegate)
{
    if (!delegate)
        return;
    // The timer carries this delegate as its userData, so it must go before the delegate does. A
    // zero id means that no splash timer is pending.
    if (delegate->m_splashTimer)
        HostRunLoop::GetMain()->RemoveTimer(delegate->m_splashTimer);
    HostView::Destroy(delegate->m_splashView);
    // The accelerometer also holds a pointer to this delegate; a reading after the deletion would
    // call into freed memory.
    HostAccelerometer::GetShared()->SetDelegate(nullptr, nullptr);
    // The shared pointer is still set during this call, so the GL view's Destroy can look up the
    // controller to dismiss a movie.
    LumoEngine_ViewController::Destroy(delegate->m_viewController);
    HostView::Destroy(delegate->m_window);
    // After a second Create the shared pointer names the newer delegate, and destroying the older
    // one must not clear it.
    if (s_shared == delegate)
        s_shared = nullptr;
    Memory::Delete(delegate);
}

LumoEngine_AppDelegate* LumoEngine_AppDelegate::GetShared() { return s_shared; }

bool LumoEngine_AppDelegate::DidFinishLaunching()
{
    StartAdClients();
    BuildViews();
    HostApplication::SetIdleTimerDisabled(true);
    HostAccelerometer::GetShared()->SetUpdateInterval(kAccelerometerInterval);
    HostAccelerometer::GetShared()->SetDelegate(&OnAcceleration, this);
    LumoEngine_EAGLView* view = m_viewController ? m_viewController->GetGlView() : nullptr;
    // DrawViewsAbove starts from this view's superview and draws the subviews listed after it.
    // Without this step it would find no window, and the splash would not be drawn.
    if (m_window && view)
        m_window->AddSubview(view->GetHostView());
    if (m_window)
        m_window->MakeKeyAndVisible();
    if (m_viewController)
        m_viewController->ViewDidAppear(false);
    if (view)
    {
        // The interval goes first because StartAnimation creates its timer from the stored value;
        // the other way round the timer would be made twice.
        view->SetAnimationInterval(kAnimationInterval);
        view->StartAnimation();
    }
    CreateSplashView();
    // Needed even when the movie file has gone: until this call clears the view's pending-movie
    // flag, DrawView runs no game frames unless the run is ending.
    if (view)
        view->PlayDefaultMovieIfAny();
    return true;
}

void LumoEngine_AppDelegate::StartAdClients()
{
    // The temporary strings live until the end of the whole statement, so both pointers hold for
    // the length of the call.
    HostInterstitialClient::GetShared()->Start(LaunchKey(kKeyInterstitialAppId).c_str(),
                                               LaunchKey(kKeyInterstitialSignature).c_str(), this);
    HostBannerClient* banner = HostBannerClient::GetShared();
    banner->SetApplicationId(LaunchKey(kKeyBannerAppId).c_str());
    banner->SetDeveloperId(LaunchKey(kKeyBannerDeveloperId).c_str());
    banner->DisableReturnAd();
}

// The window, the root view controller and the OpenGL ES view as its view.
void LumoEngine_AppDelegate::BuildViews()
{
    HostRect bounds = ScreenBounds();
    m_window = HostView::Create(bounds, "Window");
    m_viewController = LumoEngine_ViewController::Create();
    if (!m_viewController)
        return;
    m_viewController->ViewDidLoad();
    m_viewController->SetWantsFullScreenLayout(true);
    // Create does more than allocate: it also starts the game client and may run its first frames,
    // all before the listener below is set.
    LumoEngine_EAGLView* view = LumoEngine_EAGLView::Create(bounds.x, bounds.y, bounds.width, bounds.height);
    if (!view)
    {
        // The controller stays, but without a GL view. DidFinishLaunching then skips the animation
        // and the movie, and ShouldTerminate answers true.
        HostSystemLog::WarnF("Could not create the view (%gx%g): the game does not run", bounds.width,
                             bounds.height);
        return;
    }
    // From here on the delegate keeps no pointer of its own to the view: each later use asks the
    // controller for it.
    m_viewController->SetGlView(view);
    m_viewController->SetView(view->GetHostView());
    if (m_window)
        m_window->SetRootViewController(m_viewController);
    LumoEngine_EAGLView::AdListener listener;
    listener.showInterstitialAd = &OnShowInterstitialAd;
    listener.showHideAd = &OnShowHideAd;
    listener.hasBannerView = &OnHasBannerView;
    listener.userData = this;
    view->SetAdListener(listener);
}

void LumoEngine_AppDelegate::WillResignActive()
{
    if (m_viewController && m_viewController->GetGlView())
        m_viewController->GetGlView()->ApplicationWillResignActive();
}

void LumoEngine_AppDelegate::DidBecomeActive()
{
    if (m_viewController && m_viewController->GetGlView())
        m_viewController->GetGlView()->ApplicationDidBecomeActive();
}

void LumoEngine_AppDelegate::WillTerminate()
{
    // Undoes the setting made at launch, whether or not a view exists.
    HostApplication::SetIdleTimerDisabled(false);
    if (m_viewController && m_viewController->GetGlView())
        m_viewController->GetGlView()->ApplicationWillStop();
}

void LumoEngine_AppDelegate::HandleWindowEvent(const HostWindowEvent& event)
{
    LumoEngine_EAGLView* view = m_viewController ? m_viewController->GetGlView() : nullptr;
    // Null when no text field has the focus. That decides below whether a key press goes to the
    // game, and whether text, backspace and return have a receiver or are dropped.
    HostTextField* field = HostTextField::GetFirstResponder();
    if (event.kind == HostWindowEvent::kMouseDown || event.kind == HostWindowEvent::kMouseMove ||
        event.kind == HostWindowEvent::kMouseUp || event.kind == HostWindowEvent::kMouseHover)
    {
        if (view)
            view->HandleWindowMouse(event.kind, event.x, event.y);
    }
    else if (event.kind == HostWindowEvent::kButtonDown || event.kind == HostWindowEvent::kButtonUp)
    {
        if (view)
            view->HandleWindowButton(event.button, event.kind == HostWindowEvent::kButtonDown, event.x, event.y);
    }
    else if (event.kind == HostWindowEvent::kWheel)
        LumoEngine_OnMouseWheel(event.y);
    else if (event.kind == HostWindowEvent::kKeyUp)
        LumoEngine_OnKeyboardKey(static_cast<int>(event.character), event.key, 0);
    else if (event.kind == HostWindowEvent::kKeyDown || event.kind == HostWindowEvent::kKeyRepeat)
    {
        // While the keyboard's field has the focus its text is typed there
        // alone: the HUD's edit box would take the key too. A release still
        // goes, so that no key stays down. A repeat goes as one, typing
        // under the key held: never a press.
        if (field)
            return;
        // The last argument is the key's state: 1 here for a press, 0 above for a release. A
        // repeat has its own call, so holding a key gives one press, several repeats and one
        // release.
        if (event.kind == HostWindowEvent::kKeyDown)
            LumoEngine_OnKeyboardKey(static_cast<int>(event.character), event.key, 1);
        else
            LumoEngine_OnKeyboardRepeat(static_cast<int>(event.character), event.key);
    }
    else if (field && event.kind == HostWindowEvent::kText)
        field->InsertText(event.text);
    else if (field && event.kind == HostWindowEvent::kKeyBackspace)
        field->DeleteBackward();
    else if (field && event.kind == HostWindowEvent::kKeyReturn)
        field->PressReturn();
}

bool LumoEngine_AppDelegate::ShouldTerminate()
{
    LumoEngine_EAGLView* view = m_viewController ? m_viewController->GetGlView() : nullptr;
    if (!view)
        return true;
    // With a limit of 100 the answer is false at 99 frames and true at 100. A limit of zero or
    // less never ends the run.
    return m_frameLimit > 0 && view->GetFrameCount() >= static_cast<uint32_t>(m_frameLimit);
}

void LumoEngine_AppDelegate::DidReceiveMemoryWarning() { HostSystemLog::Warn("applicationDidReceiveMemoryWarning\n"); }

bool LumoEngine_AppDelegate::HandleOpenURL(const char*) { return true; }

bool LumoEngine_AppDelegate::OpenURL(const char*, const char*) { return true; }

void LumoEngine_AppDelegate::Accelerate(double x, double y, double z)
{
    // Z changes sign on its way to the runtime while X and Y pass through: (0.1, -0.2, -1.0)
    // arrives as (0.1, -0.2, 1.0).
    LumoEngine_OnAcceleration(static_cast<float>(x), static_cast<float>(y), -static_cast<float>(z));
}

void LumoEngine_AppDelegate::OnAcceleration(double x, double y, double z, void* userData)
{
    static_cast<LumoEngine_AppDelegate*>(userData)->Accelerate(x, y, z);
}

void LumoEngine_AppDelegate::ShowInterstitialAd()
{
    HostInterstitialClient::GetShared()->ShowAtLocation(kInterstitialLocation);
}

// The bundle's image, drawn by the view under it; a bundle without one gets
// a splash that keeps its frame and timing and draws nothing.
void LumoEngine_AppDelegate::CreateSplashView()
{
    // A splash that is still up is kept, so a repeated call starts no second timer. Without a
    // window there is nothing to lay it over.
    if (m_splashView || !m_window)
        return;
    std::string name = std::string("Splash(") + kSplashImage + ")";
    m_splashView = HostView::Create(ScreenBounds(), name.c_str());
    if (!m_splashView)
        return;
    std::string path = HostShellConfig::GetBundleFolder() + "/" + kSplashImage;
    HostImage image;
    // A missing or undecodable file is no error: the view keeps an empty image, which
    // DrawViewsAbove skips.
    if (HostFolders::IsFile(path.c_str()) && HostPNG::Decode(path.c_str(), image))
        m_splashView->SetImage(std::move(image));
    m_window->AddSubview(m_splashView);
    m_window->BringSubviewToFront(m_splashView);
    // The delay is 250 * 0.001 = 0.25 seconds. With the fade of 0.5 seconds the splash is gone
    // about 0.75 seconds after this point.
    m_splashTimer = HostRunLoop::GetMain()->AddTimer(kSplashDelayMilliseconds * kMillisecond, &OnSplashTimer, this);
}

void LumoEngine_AppDelegate::OnSplashTimer(void* userData)
{
    LumoEngine_AppDelegate* delegate = static_cast<LumoEngine_AppDelegate*>(userData);
    // Once only: the run loop's timers repeat.
    HostRunLoop::GetMain()->RemoveTimer(delegate->m_splashTimer);
    // Zero tells Destroy that there is no timer left to remove.
    delegate->m_splashTimer = 0;
    delegate->FadeOutSplashView();
}

void LumoEngine_AppDelegate::FadeOutSplashView()
{
    // The removal waits for OnSplashFaded, since the view must exist for as long as its alpha is
    // being animated.
    if (m_splashView)
        m_splashView->AnimateAlpha(0.0f, kSplashFadeMilliseconds * kMillisecond, &OnSplashFaded, this);
}

void LumoEngine_AppDelegate::OnSplashFaded(HostView*, bool finished, void* userData)
{
    static_cast<LumoEngine_AppDelegate*>(userData)->FadeOutSplashViewDone(finished);
}

void LumoEngine_AppDelegate::FadeOutSplashViewDone(bool)
{
    // The finished flag is ignored, so an interrupted fade removes the splash as well. Clearing
    // the pointer afterwards lets CreateSplashView build a new one.
    if (!m_splashView)
        return;
    m_splashView->RemoveFromSuperview();
    HostView::Destroy(m_splashView);
    m_splashView = nullptr;
}

void LumoEngine_AppDelegate::OnShowInterstitialAd(void* userData)
{
    static_cast<LumoEngine_AppDelegate*>(userData)->ShowInterstitialAd();
}

void LumoEngine_AppDelegate::OnShowHideAd(bool show, void* userData)
{
    LumoEngine_AppDelegate* delegate = static_cast<LumoEngine_AppDelegate*>(userData);
    if (delegate->m_viewController)
        delegate->m_viewController->ShowHideAd(show);
}

bool LumoEngine_AppDelegate::OnHasBannerView(void* userData)
{
    LumoEngine_AppDelegate* delegate = static_cast<LumoEngine_AppDelegate*>(userData);
    // The view's PollAdRequests asks this before it hands over a banner change, and keeps the
    // change pending while the answer is false.
    return delegate->m_viewController && delegate->m_viewController->GetBannerView();
}

} // namespace Platform
} // namespace Orrery
