// The banner advertisement network client on Linux: no network serves
// advertisements to a desktop runtime, so this stand-in keeps and records
// its settings and makes banner views that record what they are told. One
// shared instance per process, never destroyed; main thread only.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostBannerView;
class HostView;

class HostBannerClient
{
public:
    enum : int
    {
        // The network's own choice of banner size.
        kSizeAutomatic = 0
    };

    static HostBannerClient* GetShared();

    void SetApplicationId(const char* id);
    void SetDeveloperId(const char* id);
    void DisableReturnAd();
    bool IsReturnAdDisabled() const { return m_returnAdDisabled; }

    // A banner view of size at origin code origin, shown in hostView; the
    // caller owns it (HostBannerView::Destroy). Null when out of memory.
    HostBannerView* CreateBannerView(int size, int origin, HostView* hostView);

private:
    HostBannerClient() = default;

    std::string m_applicationId;
    std::string m_developerId;
    bool m_returnAdDisabled = false;
};

} // namespace Platform
} // namespace Orrery
