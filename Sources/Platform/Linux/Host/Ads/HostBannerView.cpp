/*
 * Keeps whether the banner is shown and records each show, hide and rotation; Destroy frees the
 * banner together with its own view.
 */
#include "HostBannerView.h"

#include "../Process/HostCallRecord.h"
#include "../Display/HostView.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

void HostBannerView::Destroy(HostBannerView* banner)
{
    if (!banner)
        return;
    // The view goes first, while the banner still holds its pointer; m_hostView is left alone, as
    // the banner only refers to it.
    HostView::Destroy(banner->m_view);
    Memory::Delete(banner);
}

void HostBannerView::ShowBanner()
{
    m_shown = true;
    HostCallRecord::Add("BannerView.ShowBanner()");
}

void HostBannerView::HideBanner()
{
    m_shown = false;
    HostCallRecord::Add("BannerView.HideBanner()");
}

void HostBannerView::DidRotateFromInterfaceOrientation(int orientation)
{
    HostCallRecord::AddF("BannerView.DidRotateFromInterfaceOrientation(%d)", orientation);
}

} // namespace Platform
} // namespace Orrery
