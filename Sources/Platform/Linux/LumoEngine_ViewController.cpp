/*
 * Holds the GL view and the advertisement banner for the screen and passes screen events on to
 * them. The banner is made when the view first appears, so rotation and show or hide requests
 * before that have no effect on it. The GL view and the banner are destroyed with the controller,
 * while the modal controller is only remembered.
 */
#include "LumoEngine_ViewController.h"

#include "LumoEngine_EAGLView.h"

#include "Host/Ads/HostBannerClient.h"
#include "Host/Ads/HostBannerView.h"
#include "Host/Process/HostCallRecord.h"
#include "Host/Process/HostShellConfig.h"
#include "Host/Display/HostView.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdlib>

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

namespace {
const float kVersionWithTransitionStyles = 3.0f;
} // namespace

LumoEngine_ViewController* LumoEngine_ViewController::Create()
{
    return Memory::New<LumoEngine_ViewController>(EngineCore::kMemCategoryNone);
}

void LumoEngine_ViewController::Destroy(LumoEngine_ViewController* controller)
{
    if (!controller)
        return;
    HostBannerView::Destroy(controller->m_bannerView);
    LumoEngine_EAGLView::Destroy(controller->m_glView);
    Memory::Delete(controller);
}

void LumoEngine_ViewController::ViewDidLoad()
{
    // The version is compared as a number read from the front of the string: "3.1.3" gives 3.1 and
    // passes, while text without a leading number gives 0 and keeps the default style.
    if (std::strtof(HostShellConfig::GetSystemVersion().c_str(), nullptr) >= kVersionWithTransitionStyles)
        m_modalTransitionStyle = kTransitionCrossDissolve;
}

bool LumoEngine_ViewController::ShouldAutorotateToInterfaceOrientation(int orientation)
{
    return orientation == kOrientationLandscapeRight || orientation == kOrientationLandscapeLeft;
}

void LumoEngine_ViewController::DidRotateFromInterfaceOrientation(int orientation)
{
    if (m_bannerView)
        m_bannerView->DidRotateFromInterfaceOrientation(orientation);
}

void LumoEngine_ViewController::ViewDidAppear(bool)
{
    // Runs at every appearance; the check keeps a single banner, and a creation that gave null is
    // tried again next time.
    if (!m_bannerView)
        m_bannerView =
            HostBannerClient::GetShared()->CreateBannerView(HostBannerClient::kSizeAutomatic, kBannerOrigin, m_view);
}

void LumoEngine_ViewController::ShowHideAd(bool show)
{
    if (!m_bannerView)
        return;
    HostView* banner = m_bannerView->GetView();
    if (show)
    {
        // A repeated show detaches the banner before adding it again.
        banner->RemoveFromSuperview();
        if (m_view)
            m_view->AddSubview(banner);
        m_bannerView->ShowBanner();
    }
    else
    {
        m_bannerView->HideBanner();
        banner->RemoveFromSuperview();
    }
}

void LumoEngine_ViewController::SetGlView(LumoEngine_EAGLView* view)
{
    // Without this check, setting the current view again would destroy it and keep a dangling
    // pointer. Null destroys the current view and leaves none.
    if (view == m_glView)
        return;
    LumoEngine_EAGLView::Destroy(m_glView);
    m_glView = view;
}

void LumoEngine_ViewController::PresentModalViewController(LumoMoviePlayerViewController* controller, bool animated)
{
    m_modalViewController = controller;
    HostCallRecord::AddF("ViewController.PresentModalViewController(%d)", animated ? 1 : 0);
}

void LumoEngine_ViewController::DismissModalViewController(LumoMoviePlayerViewController* controller)
{
    // A late dismissal from a controller that has since been replaced leaves the newer one in
    // place.
    if (controller && controller == m_modalViewController)
        m_modalViewController = nullptr;
}

} // namespace Platform
} // namespace Orrery
