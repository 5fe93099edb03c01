/*
 * Drives a view controller through its appearance, banner, rotation and load callbacks. Effects
 * are checked in the controller's own state, in the subview list of a plain host view, and in the
 * text lines of HostCallRecord. The banner view does not exist until ViewDidAppear, so tests that
 * need it call that first, while calls made earlier must leave no trace.
 */
#include "ShellFixture.h"

#include "Platform/Linux/Host/Ads/HostBannerView.h"
#include "Platform/Linux/Host/Display/HostView.h"
#include "Platform/Linux/LumoEngine_ViewController.h"

#include <algorithm>
#include <string>

using namespace Orrery::Platform;

namespace {

// A controller over a plain view: no OpenGL ES view is needed here.
class LumoEngine_ViewControllerTest : public ShellFixture::Test
{
protected:
    void SetUp() override
    {
        ShellFixture::Test::SetUp();
        m_controller = LumoEngine_ViewController::Create();
        m_view = HostView::Create(HostRect(), "GameView");
        m_controller->SetView(m_view);
    }

    void TearDown() override
    {
        // The controller goes first, so that it does not outlive the view it was given.
        LumoEngine_ViewController::Destroy(m_controller);
        HostView::Destroy(m_view);
        ShellFixture::Test::TearDown();
    }

    static size_t Recorded(const std::string& line)
    {
        // Only whole lines match, arguments included, so a rotation to 3 and one to 4 are counted
        // apart.
        return static_cast<size_t>(std::count(HostCallRecord::Get().begin(), HostCallRecord::Get().end(), line));
    }

    LumoEngine_ViewController* m_controller = nullptr;
    HostView* m_view = nullptr;
};

TEST_F(LumoEngine_ViewControllerTest, OnlyTheTwoLandscapeOrientationsAreAllowed)
{
    // 0 and 5 lie just outside the valid orientations 1 to 4 and must be refused too.
    for (int orientation = 0; orientation <= 5; ++orientation)
        EXPECT_EQ(LumoEngine_ViewController::ShouldAutorotateToInterfaceOrientation(orientation),
                  orientation == 3 || orientation == 4)
            << orientation;
}

TEST_F(LumoEngine_ViewControllerTest, BannerViewIsMadeAtTheFirstAppearanceOnly)
{
    m_controller->ShowHideAd(true);
    EXPECT_EQ(Recorded("BannerView.ShowBanner()"), 0u) << "nothing without a banner view";
    m_controller->ViewDidAppear(false);
    HostBannerView* banner = m_controller->GetBannerView();
    ASSERT_NE(banner, nullptr);
    m_controller->ViewDidAppear(true);
    EXPECT_EQ(m_controller->GetBannerView(), banner);
    // The count covers both appearances, so a second creation would make it 2 even if the pointer
    // stayed the same.
    EXPECT_EQ(Recorded("BannerClient.CreateBannerView(0,2,GameView)"), 1u);
    EXPECT_EQ(banner->GetHostView(), m_view);
}

TEST_F(LumoEngine_ViewControllerTest, ShowingTwiceReaddsTheBannerOnTopAndHidingRemovesIt)
{
    m_controller->ViewDidAppear(false);
    HostView* banner = m_controller->GetBannerView()->GetView();
    m_controller->ShowHideAd(true);
    EXPECT_EQ(m_view->GetSubviews().back(), banner);
    HostView* later = HostView::Create(HostRect(), "Later");
    // The subviews are now banner, later, with the last one on top. Showing again must move the
    // banner, giving later, banner, rather than list it twice.
    m_view->AddSubview(later);
    m_controller->ShowHideAd(true);
    EXPECT_EQ(m_view->GetSubviews(), (std::vector<HostView*>{later, banner})) << "back on top, once";
    EXPECT_EQ(Recorded("BannerView.ShowBanner()"), 2u);
    m_controller->ShowHideAd(false);
    EXPECT_FALSE(m_controller->GetBannerView()->IsBannerShown());
    EXPECT_EQ(banner->GetSuperview(), nullptr);
    EXPECT_EQ(m_view->GetSubviews(), std::vector<HostView*>{later});
    // The test made this view itself and the fixture keeps no pointer to it, so it is destroyed
    // here, while its parent still exists.
    HostView::Destroy(later);
}

TEST_F(LumoEngine_ViewControllerTest, RotationsAreToldToTheBannerView)
{
    // No banner view exists yet, so this rotation is dropped and not replayed once one is made;
    // only the later 4 is recorded.
    m_controller->DidRotateFromInterfaceOrientation(3);
    m_controller->ViewDidAppear(false);
    m_controller->DidRotateFromInterfaceOrientation(4);
    EXPECT_EQ(Recorded("BannerView.DidRotateFromInterfaceOrientation(4)"), 1u);
    EXPECT_EQ(Recorded("BannerView.DidRotateFromInterfaceOrientation(3)"), 0u);
}

TEST_F(LumoEngine_ViewControllerTest, CrossDissolveFromSystemVersionThree)
{
    // The older version is loaded first, while the style is still 0, to show that 2.2.1 leaves it
    // alone; the same controller then changes under 3.0.
    HostShellConfig::SetSystemVersion("2.2.1");
    m_controller->ViewDidLoad();
    EXPECT_EQ(m_controller->GetModalTransitionStyle(), 0);
    HostShellConfig::SetSystemVersion("3.0");
    m_controller->ViewDidLoad();
    EXPECT_EQ(m_controller->GetModalTransitionStyle(), LumoEngine_ViewController::kTransitionCrossDissolve);
}

} // namespace
