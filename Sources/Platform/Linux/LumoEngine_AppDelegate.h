// The application delegate: at launch it starts the advertisement clients,
// builds the window, the root view controller and the OpenGL ES view,
// suppresses the idle timer, starts the accelerometer and the frame timer,
// shows the splash view and the start-up movie; then it relays the
// application's life cycle (resign and become active, terminate) to the view
// and accelerometer readings to the runtime. Platform shell layer; made by
// lumo's main, which owns it and runs it through HostApplication; one at a
// time; main thread only.
#pragma once

#include "Host/Process/HostApplication.h"

#include <cstdint>

namespace Orrery {
namespace Platform {

class HostView;
class LumoEngine_ViewController;

class LumoEngine_AppDelegate : public HostApplicationDelegate
{
public:
    enum : uint32_t
    {
        // How long the splash stays, and how long it fades.
        kSplashDelayMilliseconds = 250,
        kSplashFadeMilliseconds = 500
    };

    // Null when out of memory; becomes the shared delegate.
    static LumoEngine_AppDelegate* Create();
    // Destroys the window, the splash and the view controller (with its view).
    static void Destroy(LumoEngine_AppDelegate* delegate);
    // The delegate made last, null once destroyed.
    static LumoEngine_AppDelegate* GetShared();

    // The launch sequence; true even when the view could not be made (logged).
    bool DidFinishLaunching() override;
    void WillResignActive() override;
    void DidBecomeActive() override;
    void WillTerminate() override;
    // The mouse as one touch of the view; keys to the keyboard's text field.
    void HandleWindowEvent(const HostWindowEvent& event) override;
    // True once the frame limit was reached, or when there is no view to run.
    bool ShouldTerminate() override;

    void DidReceiveMemoryWarning();
    // Both answer true and hand nothing to the runtime.
    bool HandleOpenURL(const char* url);
    bool OpenURL(const char* url, const char* sourceApplication);
    // accelerometer:didAccelerate: in g.
    void Accelerate(double x, double y, double z);
    void ShowInterstitialAd();

    void CreateSplashView();
    void FadeOutSplashView();
    void FadeOutSplashViewDone(bool finished);

    HostView* GetWindow() const { return m_window; }
    LumoEngine_ViewController* GetViewController() const { return m_viewController; }
    HostView* GetSplashView() const { return m_splashView; }
    // 0: none. lumo's --frames.
    void SetFrameLimit(long frames) { m_frameLimit = frames; }

    // Made through Create only.
    LumoEngine_AppDelegate() = default;

private:
    static void OnAcceleration(double x, double y, double z, void* userData);
    static void OnSplashTimer(void* userData);
    static void OnSplashFaded(HostView* view, bool finished, void* userData);
    static void OnShowInterstitialAd(void* userData);
    static void OnShowHideAd(bool show, void* userData);
    static bool OnHasBannerView(void* userData);
    void StartAdClients();
    void BuildViews();

    HostView* m_window = nullptr;
    LumoEngine_ViewController* m_viewController = nullptr;
    HostView* m_splashView = nullptr;
    uint32_t m_splashTimer = 0;
    long m_frameLimit = 0;
};

} // namespace Platform
} // namespace Orrery
