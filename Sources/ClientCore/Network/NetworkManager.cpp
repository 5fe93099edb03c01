#include "NetworkManager.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdlib>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kSchemeSeparator = "://";

// Decimal digits from at; 0 when there are none.
int32_t ParsePort(const String& text, int32_t at)
{
    if (at < 0 || static_cast<uint32_t>(at) >= text.GetCharCount())
        return 0;
    return static_cast<int32_t>(strtol(text.GetBuffer() + at, nullptr, 10));
}

String Left(const String& text, int32_t count)
{
    String result;
    if (count > 0)
        result.AppendBuffer(static_cast<uint32_t>(count), text.GetBuffer());
    return result;
}
} // namespace

NetworkManager::NetworkManager() : m_currentPage("localhost")
{
    m_networkInfos = Memory::New<NetworkInfos>(kMemCategoryNetwork);
}

NetworkManager::~NetworkManager()
{
    m_stopping = 1;
    // The HTTP manager merges cookies into the records as it cancels.
    Memory::DeleteAndClear(m_httpManager);
    Memory::DeleteAndClear(m_kvbinManager);
    Memory::DeleteAndClear(m_networkInfos);
}

void NetworkManager::Update()
{
    if (m_httpManager)
        m_httpManager->Update();
    const String error = TakeLastError();
    if (!error.IsEmpty())
        Log::Warning(kLogCategoryNetwork, error.GetBuffer());
}

bool NetworkManager::WakeUp() { return m_wakeUpCallback ? m_wakeUpCallback(m_wakeUpUserData, this) != 0 : true; }

void NetworkManager::SetProxy(const String& host, int32_t port)
{
    m_proxyHost = host;
    m_proxyPort = port;
}

void NetworkManager::SetLastError(const char* text)
{
    MutexLock held(m_lastErrorMutex);
    m_lastError = text;
}

String NetworkManager::TakeLastError()
{
    MutexLock held(m_lastErrorMutex);
    String error = m_lastError;
    m_lastError.Empty();
    return error;
}

int NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    m_kernel = kernel;
    m_gameManager = gameManager;
    if (!m_httpManager)
        m_httpManager = Memory::New<HTTPConnectionManager>(kMemCategoryNetwork);
    if (m_httpManager)
        m_httpManager->SetNetworkManager(this);
    if (!m_kvbinManager)
        m_kvbinManager = Memory::New<KVBINConnectionManager>(kMemCategoryNetwork);
    if (m_kvbinManager)
    {
        m_kvbinManager->SetNetworkManager(this);
        // The player runs in client mode; anything else serves.
        bool client = !kernel || kernel->GetClientMode() == 1;
        m_kvbinManager->SetProtocolTag(String(client ? KVBINConnectionManager::kClientTag
                                                     : KVBINConnectionManager::kServerTag));
    }
    return 1;
}

void NetworkManager::Disconnect(int32_t)
{
    m_state = kStateNone;
    if (m_httpManager)
        m_httpManager->Reset();
}

void NetworkManager::SetWakeUpCallback(WakeUpCallback callback, void* userData)
{
    m_wakeUpCallback = callback;
    m_wakeUpUserData = userData;
}

String NetworkManager::GetLocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return String();
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return String();
    String result(name);
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
    {
        uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        bool isPrivate = (address >> 24) == 10 || (address >> 20) == 0xAC1 || (address >> 16) == 0xC0A8;
        if (!isPrivate)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        in_addr raw = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        if (inet_ntop(AF_INET, &raw, text, sizeof(text)))
            result = text;
    }
    freeaddrinfo(found);
    return result;
}

void NetworkManager::SetSourcePage(const String& url)
{
    if (!m_httpManager || !m_httpManager->GetSourcePage().IsEmpty())
        return;
    if (url.Find("http://", 0, -1, false) < 0)
        return;
    int32_t slash = url.ReverseFind("/");
    String page = slash < 0 ? url : Left(url, slash + 1);
    m_httpManager->SetSourcePage(page);
    m_currentPage = page;
    Log::MessageF(kLogCategoryNone, "change Source Page to %s ", page.GetBuffer());
}

String NetworkManager::BuildURL(const String& url, const String& base) const
{
    if (url.Find(kSchemeSeparator) >= 0)
        return url;
    String from = base;
    if (from.IsEmpty() && m_httpManager)
        from = m_httpManager->GetSourcePage();
    if (from.IsEmpty())
        return url;
    String result;
    if (url.BeginsWith(String("/")))
    {
        // Scheme and host only: the first "/" after the scheme ends them,
        // however short the host.
        int32_t scheme = from.Find(kSchemeSeparator);
        int32_t hostStart = scheme < 0 ? 0 : scheme + 3;
        int32_t cut = from.Find("/", hostStart);
        result = cut < 0 ? from : Left(from, cut);
    }
    else
        result = from;
    result += url;
    return result;
}

void NetworkManager::SplitHostPort(const String& text, String& host, int32_t& port)
{
    int32_t colon = text.Find(":");
    if (colon < 0)
    {
        host = text;
        port = kDefaultServerPort;
        return;
    }
    host = Left(text, colon);
    port = ParsePort(text, colon + 1);
}

bool NetworkManager::ParseURL(const String& url, String& host, int32_t& port, bool& tls)
{
    tls = url.Find("https", 0, 5, false) == 0;
    int32_t scheme = url.Find(kSchemeSeparator);
    int32_t start = scheme < 0 ? 0 : scheme + 3;
    int32_t slash = url.Find("/", start);
    bool noPath = slash < 0;
    int32_t end = noPath ? static_cast<int32_t>(url.GetCharCount()) : slash;
    int32_t colon = url.Find(":", start, end);
    int32_t hostEnd = colon < 0 ? end : colon;
    host.Empty();
    if (hostEnd > start)
        host.AppendBuffer(static_cast<uint32_t>(hostEnd - start), url.GetBuffer() + start);
    port = colon < 0 ? (tls ? kHTTPSPort : kHTTPPort) : ParsePort(url, colon + 1);
    return noPath;
}

} // namespace ClientCore
} // namespace Orrery
