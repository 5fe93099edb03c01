/*
 * Stores the banner network's settings and builds banner views, adding an entry to HostCallRecord
 * for each setting and each view made. A creation that fails returns before that step, so it
 * leaves no entry.
 */
#include "HostBannerClient.h"

#include "HostBannerView.h"
#include "../Process/HostCallRecord.h"
#include "../Display/HostView.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

namespace {
// The size of the network's standard banner, in points.
const float kBannerWidth = 320.0f;
const float kBannerHeight = 50.0f;
} // namespace

HostBannerClient* HostBannerClient::GetShared()
{
    static HostBannerClient s_shared;
    return &s_shared;
}

void HostBannerClient::SetApplicationId(const char* id)
{
    // Null is kept as an empty string, because std::string may not be assigned a null pointer.
    m_applicationId = id ? id : "";
    HostCallRecord::Add("BannerClient.SetApplicationId(" + m_applicationId + ")");
}

void HostBannerClient::SetDeveloperId(const char* id)
{
    m_developerId = id ? id : "";
    HostCallRecord::Add("BannerClient.SetDeveloperId(" + m_developerId + ")");
}

void HostBannerClient::DisableReturnAd()
{
    m_returnAdDisabled = true;
    HostCallRecord::Add("BannerClient.DisableReturnAd()");
}

HostBannerView* HostBannerClient::CreateBannerView(int size, int origin, HostView* hostView)
{
    HostBannerView* banner = Memory::New<HostBannerView>(EngineCore::kMemCategoryNone);
    // The frame does not depend on size, which like origin reaches only the record: size 0 also
    // gives 320 by 50.
    HostRect frame;
    frame.width = kBannerWidth;
    frame.height = kBannerHeight;
    HostView* view = banner ? HostView::Create(frame, "BannerView") : nullptr;
    // Covers both failures: without a banner no view is tried, and without a view the banner is
    // deleted here.
    if (!view)
    {
        Memory::Delete(banner);
        return nullptr;
    }
    banner->m_view = view;
    banner->m_hostView = hostView;
    HostCallRecord::AddF("BannerClient.CreateBannerView(%d,%d,%s)", size, origin,
                         hostView ? hostView->GetName().c_str() : "null");
    return banner;
}

} // namespace Platform
} // namespace Orrery
