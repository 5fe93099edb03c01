/*
 * Keeps a started flag and records each start and each request to show; a request is recorded even
 * when Start has not run.
 */
#include "HostInterstitialClient.h"

#include "../Process/HostCallRecord.h"

namespace Orrery {
namespace Platform {

HostInterstitialClient* HostInterstitialClient::GetShared()
{
    static HostInterstitialClient s_shared;
    return &s_shared;
}

void HostInterstitialClient::Start(const char* applicationId, const char* signature, void*)
{
    m_started = true;
    // Null becomes an empty string, since %s may not be given a null pointer.
    HostCallRecord::AddF("InterstitialClient.Start(%s,%s)", applicationId ? applicationId : "",
                         signature ? signature : "");
}

void HostInterstitialClient::ShowAtLocation(const char* location)
{
    HostCallRecord::AddF("InterstitialClient.ShowAtLocation(%s)", location ? location : "");
}

} // namespace Platform
} // namespace Orrery
