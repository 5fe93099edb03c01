// The window's root view controller: its view is the OpenGL ES view, it
// turns only to the two landscape orientations, it owns the banner
// advertisement view (made when its view first appears) and shows or hides
// it on the game's requests, and it presents the full-screen movie player.
// Platform shell layer; created and owned by the application delegate; main
// thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace Platform {

class HostBannerView;
class HostView;
class LumoEngine_EAGLView;
class LumoMoviePlayerViewController;

class LumoEngine_ViewController
{
public:
    // The device's interface orientations.
    enum InterfaceOrientation : int
    {
        kOrientationPortrait = 1,
        kOrientationPortraitUpsideDown = 2,
        kOrientationLandscapeRight = 3,
        kOrientationLandscapeLeft = 4
    };
    enum : int
    {
        kTransitionCrossDissolve = 2,
        // The banner sits at the bottom of its host view.
        kBannerOrigin = 2
    };

    // With no nib and no bundle; null when out of memory.
    static LumoEngine_ViewController* Create();
    // Destroys the banner view and the OpenGL ES view.
    static void Destroy(LumoEngine_ViewController* controller);

    void ViewDidLoad();
    static bool ShouldAutorotateToInterfaceOrientation(int orientation);
    void DidRotateFromInterfaceOrientation(int orientation);
    // Makes the banner view at the first appearance.
    void ViewDidAppear(bool animated);
    // Nothing without a banner view.
    void ShowHideAd(bool show);

    // Takes the view; a previous one is destroyed.
    void SetGlView(LumoEngine_EAGLView* view);
    LumoEngine_EAGLView* GetGlView() const { return m_glView; }
    void SetView(HostView* view) { m_view = view; }
    HostView* GetView() const { return m_view; }
    HostBannerView* GetBannerView() const { return m_bannerView; }
    void SetWantsFullScreenLayout(bool wants) { m_wantsFullScreenLayout = wants; }
    bool GetWantsFullScreenLayout() const { return m_wantsFullScreenLayout; }
    int GetModalTransitionStyle() const { return m_modalTransitionStyle; }

    // The controller stays its presenter's (the view's) to release; it is
    // forgotten here when dismissed.
    void PresentModalViewController(LumoMoviePlayerViewController* controller, bool animated);
    void DismissModalViewController(LumoMoviePlayerViewController* controller);
    LumoMoviePlayerViewController* GetModalViewController() const { return m_modalViewController; }

    // Made through Create only.
    LumoEngine_ViewController() = default;

private:
    LumoEngine_EAGLView* m_glView = nullptr;
    HostView* m_view = nullptr;
    HostBannerView* m_bannerView = nullptr;
    LumoMoviePlayerViewController* m_modalViewController = nullptr;
    bool m_wantsFullScreenLayout = false;
    int m_modalTransitionStyle = 0;
};

} // namespace Platform
} // namespace Orrery
