// A banner advertisement view of the Linux stand-in network: its view node
// (which its owner moves in and out of the view tree) and the record of what
// it was told: show or hide the banner, and rotations. Made by
// HostBannerClient, owned by the view controller; main thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostView;

class HostBannerView
{
public:
    static void Destroy(HostBannerView* banner);

    HostView* GetView() const { return m_view; }
    HostView* GetHostView() const { return m_hostView; }
    void ShowBanner();
    void HideBanner();
    bool IsBannerShown() const { return m_shown; }
    void DidRotateFromInterfaceOrientation(int orientation);

    // Made through HostBannerClient only.
    HostBannerView() = default;

private:
    friend class HostBannerClient;

    HostView* m_view = nullptr;
    HostView* m_hostView = nullptr;
    bool m_shown = false;
};

} // namespace Platform
} // namespace Orrery
