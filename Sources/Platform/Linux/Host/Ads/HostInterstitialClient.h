// The interstitial advertisement network client on Linux: no network serves
// a desktop runtime, so this stand-in records its start and each request to
// show a full-screen advertisement at a named location. One shared instance
// per process, never destroyed; main thread only.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostInterstitialClient
{
public:
    static HostInterstitialClient* GetShared();

    // delegate is the caller's; never called, since nothing is ever shown.
    void Start(const char* applicationId, const char* signature, void* delegate);
    bool IsStarted() const { return m_started; }
    void ShowAtLocation(const char* location);

private:
    HostInterstitialClient() = default;

    bool m_started = false;
};

} // namespace Platform
} // namespace Orrery
