/*
 * Connects the kernel's network information with the HTTP and KVBIN connection managers and with
 * the records in NetworkInfos. Requests from the kernel arrive through static delegates that Init
 * registers and the destructor removes, each getting the manager as user data. Update runs both
 * connection managers, then, in client mode, brings the kernel's copy and the records into step,
 * and last reports a stored error. A server or session is chosen by setting a new id with a
 * pending status on the kernel side, which the next sync acts on. URL helpers and the look-up of
 * the machine's own name complete it.
 */
#include "NetworkManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkEnvironment.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kSchemeSeparator = "://";

// Decimal digits from at; 0 when there are none.
int32_t ParsePort(const String& text, int32_t at)
{
    // An offset at the end of the text is valid input: "h:" has nothing after its colon and gives
    // port 0.
    if (at < 0 || static_cast<uint32_t>(at) >= text.GetCharCount())
        return 0;
    return static_cast<int32_t>(strtol(text.GetBuffer() + at, nullptr, 10));
}

String Left(const String& text, int32_t count)
{
    String result;
    // A negative count would turn into a huge one in the unsigned cast.
    if (count > 0)
        result.AppendBuffer(static_cast<uint32_t>(count), text.GetBuffer());
    return result;
}

// A name not found is looked up again after this many seconds.
const uint32_t kLocalNameRetrySeconds = 30;

// Trivially destroyed: a server may be created while the process ends.
std::atomic<const char*> s_hostsFilePath{"/etc/hosts"};
// The managers that looked the machine's name up, the last started first
// (each links to the one started before it); GetLocalHostName reads the
// first's look-up. Guarded by s_localNameLock.
NetworkManager* s_localNameOwner = nullptr;
// Also guards the m_olderNameOwner links and the use of a listed manager's m_localName, so a
// manager cannot leave the list while another thread reads its look-up.
std::mutex s_localNameLock;

// 10/8, 172.16/12 or 192.168/16; the address in network order.
bool IsPrivateAddress(uint32_t address)
{
    const uint32_t host = ntohl(address);
    return (host >> 24) == 10 || (host >> 20) == 0xAC1 || (host >> 16) == 0xC0A8;
}

// The IPv4 addresses the hosts file gives the name (case aside), in its
// order, at most capacity of them (network order); how many.
uint32_t ReadHostsFile(const char* path, const char* name, uint32_t* addresses, uint32_t capacity)
{
    // A null path counts as a file without entries.
    FILE* file = path ? fopen(path, "re") : nullptr;
    if (!file)
        return 0;
    uint32_t count = 0;
    char line[1024];
    while (count < capacity && fgets(line, sizeof(line), file))
    {
        // fgets stores at most 1023 characters here, so a length of 1023 without a line break at
        // the end means that the line goes on in the file.
        const size_t length = strlen(line);
        // The rest of a longer line is no entry of its own.
        if (length == sizeof(line) - 1 && line[length - 1] != '\n')
        {
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n')
                ;
        }
        if (char* comment = strchr(line, '#'))
            *comment = 0;
        char* rest = nullptr;
        const char* word = strtok_r(line, " \t\r\n", &rest);
        in_addr address;
        // Blank lines and pure comments have no first word, and inet_pton with AF_INET refuses
        // IPv6 entries, so all of these are passed over.
        if (!word || inet_pton(AF_INET, word, &address) != 1)
            continue;
        while ((word = strtok_r(nullptr, " \t\r\n", &rest)))
        {
            if (strcasecmp(word, name) == 0)
            {
                addresses[count++] = address.s_addr;
                // One line adds its address once, even if it repeats the name among its aliases.
                break;
            }
        }
    }
    fclose(file);
    return count;
}
} // namespace

NetworkManager::NetworkManager() : m_currentPage("localhost")
{
    // The records exist from construction on, while the connection managers are made in Init. The
    // allocation may fail, which is why users of m_networkInfos test it for null.
    m_networkInfos = Memory::New<NetworkInfos>(kMemCategoryNetwork);
}

NetworkManager::~NetworkManager()
{
    m_stopping = 1;
    {
        // Out of the list: the managers started before it serve again.
        std::lock_guard<std::mutex> held(s_localNameLock);
        // Walks the links themselves rather than the managers, so taking out the head or one in
        // the middle is the same assignment. A manager that was never listed is not met, and the
        // list stays as it is.
        for (NetworkManager** link = &s_localNameOwner; *link; link = &(*link)->m_olderNameOwner)
        {
            if (*link == this)
            {
                *link = m_olderNameOwner;
                break;
            }
        }
    }
    // The kernel holds this object as user data of five callbacks, so they are taken back before
    // anything they use is deleted. The kernel therefore has to outlive the manager.
    if (m_kernel)
        RegisterDelegates(false);
    // The HTTP manager merges cookies into the records as it cancels.
    Memory::DeleteAndClear(m_httpManager);
    Memory::DeleteAndClear(m_kvbinManager);
    Memory::DeleteAndClear(m_networkInfos);
    // The game manager may have been given another network manager since; then its pointer is left
    // alone.
    if (m_gameManager && m_gameManager->GetNetworkManager() == this)
        m_gameManager->SetNetworkManager(nullptr);
}

void NetworkManager::RegisterDelegates(bool on)
{
    // Switching off clears the user data together with the functions, so the kernel keeps no
    // pointer to this object. Callers make sure that m_kernel is set.
    void* self = on ? this : nullptr;
    m_kernel->SetOpenURLCallback(on ? OpenURLDelegate : nullptr, self);
    m_kernel->SetNetworkCreateServerCallback(on ? CreateServerDelegate : nullptr, self);
    m_kernel->SetNetworkSearchServersCallback(on ? SearchServersDelegate : nullptr, self);
    m_kernel->SetNetworkAuthenticateCallback(on ? AuthenticateDelegate : nullptr, self);
    m_kernel->SetNetworkDisconnectCallback(on ? DisconnectDelegate : nullptr, self);
}

void NetworkManager::Update()
{
    if (m_kvbinManager)
        m_kvbinManager->Update();
    if (m_httpManager)
        m_httpManager->Update();
    // Runs after both connection managers, so that what they wrote into the records in this call
    // reaches the kernel in the same call.
    if (m_kernel && m_kernel->GetClientMode() == 1)
        SyncNetworkInfos();
    // Taking the error also empties it, so it is logged once. The statuses reset below reach the
    // kernel's copy with a later sync, as this call's sync is already done.
    const String error = TakeLastError();
    if (error.IsEmpty())
        return;
    Log::Warning(kLogCategoryNetwork, error.GetBuffer());
    if (m_networkInfos)
    {
        m_networkInfos->serverStatus = NetworkInfos::kStatusNone;
        m_networkInfos->sessionStatus = NetworkInfos::kStatusNone;
    }
}

int32_t NetworkManager::GetState() const
{
    return m_networkInfos ? static_cast<int32_t>(m_networkInfos->state.load()) : kStateNone;
}

void NetworkManager::SetState(int32_t state)
{
    if (m_networkInfos)
        m_networkInfos->state = static_cast<uint32_t>(state);
}

NetworkManager::ServerRecord NetworkManager::GetEnvironmentServer() const
{
    ServerRecord record;
    // With a nonzero id the getter adds a missing record, so present can be true with an address
    // that is still empty.
    ServerInfos* server = m_networkInfos ? m_networkInfos->GetEnvironmentServer() : nullptr;
    if (server)
    {
        record.present = true;
        record.address = server->url;
        record.cookie = server->sessionText;
    }
    return record;
}

void NetworkManager::SetEnvironmentServer(const ServerRecord& record)
{
    if (!m_networkInfos)
        return;
    NetworkInfos& infos = *m_networkInfos;
    // A data server equal to the environment server follows it; one of its own is kept. With both
    // ids 7 and a new address hashing to 9, both become 9; with data server 5, the 5 stays.
    // Clearing the environment server clears a data server that followed it.
    if (infos.dataServerId == infos.environmentServerId)
        infos.dataServerId = 0;
    infos.environmentServerId = 0;
    if (!record.present)
        return;
    infos.environmentServerId = ComputeCRC32OfString(record.address.GetBuffer(), 0);
    if (infos.dataServerId == 0)
        infos.dataServerId = infos.environmentServerId;
    if (ServerInfos* server = infos.GetEnvironmentServer())
    {
        server->url = record.address;
        server->sessionText = record.cookie;
    }
}

NetworkManager::ServerRecord NetworkManager::GetDataServer() const
{
    ServerRecord record;
    ServerInfos* server = m_networkInfos ? m_networkInfos->GetDataServer() : nullptr;
    // Without a data server of its own, the environment server's record answers.
    if (!server)
        return GetEnvironmentServer();
    record.present = true;
    record.address = server->url;
    record.cookie = server->sessionText;
    return record;
}

// Without a callback the answer is true.
bool NetworkManager::WakeUp() { return m_wakeUpCallback ? m_wakeUpCallback(m_wakeUpUserData, this) != 0 : true; }

void NetworkManager::SetProxy(const String& host, int32_t port)
{
    m_proxyHost = host;
    m_proxyPort = port;
}

void NetworkManager::SetLastError(const char* text)
{
    // One text is kept: a second error before the next Update replaces the first.
    MutexLock held(m_lastErrorMutex);
    m_lastError = text;
}

String NetworkManager::TakeLastError()
{
    // Copying and emptying happen under one lock, so an error set by another thread in between
    // cannot be lost.
    MutexLock held(m_lastErrorMutex);
    String error = m_lastError;
    m_lastError.Empty();
    return error;
}

int NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    m_kernel = kernel;
    m_gameManager = gameManager;
    // Init can run again: existing connection managers are kept and only get their settings anew.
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
    // The platform's SOCKS proxy query reports none here: the defaults stay.
    if (kernel)
        RegisterDelegates(true);
    StartLocalNameLookUp();
    return 1;
}

void NetworkManager::StartLocalNameLookUp()
{
    std::lock_guard<std::mutex> held(s_localNameLock);
    // Listing the manager twice could link it to itself, and the destructor's walk along the list
    // might then never end.
    if (!m_nameOwnerListed)
    {
        m_olderNameOwner = s_localNameOwner;
        s_localNameOwner = this;
        m_nameOwnerListed = true;
    }
    char name[256] = {};
    // The buffer starts zeroed and its last byte is withheld from gethostname, so the name is
    // terminated even if it was cut short.
    if (gethostname(name, sizeof(name) - 1) != 0 || !name[0])
        return;
    // A name the hosts file lists needs no look-up.
    uint32_t addresses[HostNameLookUp::kMaxAddresses];
    if (ReadHostsFile(s_hostsFilePath.load(), name, addresses, HostNameLookUp::kMaxAddresses) == 0)
        m_localName.ResolveAll(String(name), kLocalNameRetrySeconds);
}

// Drops the chosen server and session, all records and the kernel's copy of them, then resets both
// connection managers. The authentication server's id is kept although its record goes. Returns
// the stop flag: 0 with keepRunning, else 1.
int32_t NetworkManager::Reset(bool keepRunning)
{
    m_stopping = 1;
    if (m_networkInfos)
    {
        NetworkInfos& infos = *m_networkInfos;
        infos.state = NetworkInfos::kStatusNone;
        infos.serverStatus = NetworkInfos::kStatusNone;
        infos.sessionStatus = NetworkInfos::kStatusNone;
        infos.currentServerId = 0;
        infos.currentSessionId = 0;
        infos.environmentServerId = 0;
        infos.dataServerId = 0;
    }
    ClearServers(true);
    if (Kernel::NetworkInfos* k = m_kernel ? m_kernel->GetNetworkInfos() : nullptr)
    {
        k->status = 0;
        k->currentServer = 0;
        k->currentServerStatus = 0;
        k->currentPingDelay = 0.0f;
        k->averagePingDelay = 0.0f;
        k->currentSession = 0;
        k->currentSessionStatus = 0;
    }
    // The kernel's environment address was not cleared above, so this sync sets the environment
    // server again from it, on a record with empty session text.
    SyncNetworkInfos();
    if (m_httpManager)
        m_httpManager->Reset();
    if (m_kvbinManager)
        m_kvbinManager->Reset();
    m_stopping = keepRunning ? 0 : 1;
    return m_stopping;
}

void NetworkManager::ClearServers(bool services)
{
    if (m_networkInfos)
    {
        m_networkInfos->RemoveAllServers();
        if (services)
            m_networkInfos->RemoveAllServices();
    }
    // Both sides have to be emptied together: SyncServers fills the shorter table from the longer
    // one, so entries left in the kernel would come back into the records.
    if (Kernel::NetworkInfos* k = m_kernel ? m_kernel->GetNetworkInfos() : nullptr)
        k->servers.RemoveAll();
}

void NetworkManager::DisconnectHost()
{
    // An empty host with port 0xFFFF stands for no host here, as it does in DisconnectDelegate.
    if (m_kvbinManager)
        m_kvbinManager->SetHost(String(), 0xFFFF);
}

// ---------------------------------------------------------------------------
// Kernel network information

void NetworkManager::SyncNetworkInfos()
{
    Kernel::NetworkInfos* k = m_kernel ? m_kernel->GetNetworkInfos() : nullptr;
    // The steps below use both pointers without testing them and depend on this check.
    if (!k || !m_networkInfos)
        return;
    k->status = m_networkInfos->state;
    // Servers come first because SyncServerChoice looks the chosen id up among the records and may
    // need one added just now. The session choice comes last because it depends on the server
    // status that the server choice may change.
    SyncServers();
    SyncEnvironmentServer();
    SyncSessions();
    SyncServerChoice();
    SyncSessionChoice();
}

void NetworkManager::SyncServers()
{
    Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    NetworkInfos::ServerTable& servers = m_networkInfos->GetServers();
    // The longer table feeds the shorter one, and only missing ids are copied. Equal counts copy
    // nothing.
    if (k.servers.GetCount() > servers.GetCount())
    {
        bool added = false;
        for (uint32_t i = 0; i < k.servers.GetCount(); ++i)
        {
            const uint32_t id = k.servers.GetKeyAt(i);
            if (m_networkInfos->FindServer(id))
                continue;
            ServerInfos* record = m_networkInfos->AddServer(id);
            if (!record)
                continue;
            added = true;
            record->name = k.servers.GetValueAt(i).name;
            // An entry from the kernel brings only a name, which is also its address: "h:5000"
            // becomes url "h" and port 5000.
            if (record->url.IsEmpty() || record->url == record->name)
            {
                Log::MessageF(kLogCategoryNone, "----- BuildHostName %s - %s", record->name.GetBuffer(),
                              record->url.GetBuffer());
                SplitHostPort(record->name, record->url, record->port);
            }
        }
        if (added)
        {
            // SyncServerChoice acts only on a pending status, so setting it here lets a server id
            // the kernel has already chosen be connected later in this same sync.
            k.currentServerStatus = NetworkInfos::kStatusPending;
            m_networkInfos->serverStatus = NetworkInfos::kStatusPending;
        }
    }
    else if (servers.GetCount() > k.servers.GetCount())
    {
        for (uint32_t i = 0; i < servers.GetCount(); ++i)
        {
            uint32_t index = 0;
            if (k.servers.SearchIndex(servers.GetKeyAt(i), index) || !k.servers.AddEmpty(servers.GetKeyAt(i)))
                continue;
            // The value is reached by index, so the new entry has to be searched for once it is
            // added.
            if (k.servers.SearchIndex(servers.GetKeyAt(i), index))
                k.servers.GetValueAt(index).name = servers.GetValueAt(i)->name;
        }
    }
}

void NetworkManager::SyncEnvironmentServer()
{
    Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    NetworkInfos& infos = *m_networkInfos;
    // The kernel's address decides: an environment id set in another way lasts only until the next
    // sync, unless this address hashes to the same value.
    const uint32_t id = ComputeCRC32OfString(k.environmentServerAddress.GetBuffer(), 0);
    if (id == infos.environmentServerId)
        return;
    infos.environmentServerId = id;
    if (infos.dataServerId == 0)
        infos.dataServerId = id;
    ServerInfos* record = infos.GetEnvironmentServer();
    if (!record)
        return;
    if (record->url != k.environmentServerAddress)
        record->url = k.environmentServerAddress;
    // A changed address starts without cookies, even if its record was already in the table with
    // some.
    record->sessionText.Empty();
}

void NetworkManager::SyncSessions()
{
    Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    NetworkInfos& infos = *m_networkInfos;
    if (infos.serverStatus != NetworkInfos::kStatusConnected)
        return;
    ServerInfos* current = infos.FindServer(infos.currentServerId);
    uint32_t index = 0;
    // The session lists are merged only until a session is connected; the ping values below are
    // copied in either case.
    if (infos.sessionStatus != NetworkInfos::kStatusConnected && current &&
        k.servers.SearchIndex(infos.currentServerId, index))
    {
        auto& theirs = k.servers.GetValueAt(index).sessions;
        for (uint32_t i = 0; i < current->sessions.GetCount(); ++i)
        {
            const SessionInfos& ours = current->sessions.GetValueAt(i);
            uint32_t at = 0;
            if (!theirs.SearchIndex(current->sessions.GetKeyAt(i), at))
            {
                if (!theirs.AddEmpty(current->sessions.GetKeyAt(i)) ||
                    !theirs.SearchIndex(current->sessions.GetKeyAt(i), at))
                    continue;
            }
            // Name and user count are refreshed for sessions the kernel already knows as well as
            // for new ones.
            theirs.GetValueAt(at).name = ours.name;
            theirs.GetValueAt(at).userCount = ours.memberCount;
        }
        // From the end: removing closes the gap behind.
        for (uint32_t i = theirs.GetCount(); i-- > 0;)
        {
            const uint32_t key = theirs.GetKeyAt(i);
            uint32_t at = 0;
            if (current->sessions.SearchIndex(key, at))
                continue;
            // A session missing from the records is dropped from the kernel unless it is the
            // chosen one, which is added to the records instead. With records 1 and 2, kernel
            // sessions 2 and 3, and 3 chosen, both sides end with 1, 2 and 3; were 3 not chosen,
            // it would be removed.
            if (key != k.currentSession)
            {
                theirs.RemoveAt(i);
                continue;
            }
            SessionInfos session;
            session.name = theirs.GetValueAt(i).name;
            session.memberCount = theirs.GetValueAt(i).userCount;
            current->sessions.Add(key, session);
        }
    }
    if (current)
    {
        k.currentPingDelay = current->latestPing;
        k.averagePingDelay = current->averagePing;
    }
}

void NetworkManager::SyncServerChoice()
{
    Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    NetworkInfos& infos = *m_networkInfos;
    // Anything but pending means that the kernel asks for nothing, so it just receives the current
    // status.
    if (k.currentServerStatus != NetworkInfos::kStatusPending)
    {
        k.currentServerStatus = infos.serverStatus.load();
        return;
    }
    // The same id means that the request was already taken up, and only its progress is passed on.
    if (k.currentServer == infos.currentServerId)
    {
        k.currentServerStatus = infos.serverStatus.load();
        return;
    }
    // Taking over the id is what keeps the request from being repeated. If the kernel asks for 7
    // while the records hold 0, this sync calls SetHost; the next one finds 7 on both sides and
    // only copies the status.
    infos.currentServerId = k.currentServer.load();
    ServerInfos* record = k.currentServer ? infos.FindServer(k.currentServer) : nullptr;
    if (!record)
    {
        // Nothing chosen, or a server nobody knows: no connection.
        k.currentServer = 0;
        infos.currentServerId = 0;
        k.currentServerStatus = NetworkInfos::kStatusNone;
        infos.serverStatus = NetworkInfos::kStatusNone;
        DisconnectHost();
        return;
    }
    k.currentServerStatus = NetworkInfos::kStatusPending;
    infos.serverStatus = NetworkInfos::kStatusPending;
    if (m_kvbinManager)
        m_kvbinManager->SetHost(record->url, static_cast<uint16_t>(record->port));
}

void NetworkManager::SyncSessionChoice()
{
    Kernel::NetworkInfos& k = *m_kernel->GetNetworkInfos();
    NetworkInfos& infos = *m_networkInfos;
    if (k.currentSessionStatus != NetworkInfos::kStatusPending)
    {
        k.currentSessionStatus = infos.sessionStatus.load();
        return;
    }
    if (k.currentSession == infos.currentSessionId)
    {
        k.currentSessionStatus = infos.sessionStatus.load();
        return;
    }
    // The kernel's id and pending status are left untouched, so the request is tried again at each
    // sync until the server is connected.
    if (infos.serverStatus != NetworkInfos::kStatusConnected)
        return;
    infos.currentSessionId = k.currentSession.load();
    // The channel may be null; the statuses then change without a message being sent.
    KVBINRequest* channel = m_kvbinManager ? m_kvbinManager->GetHostRequest() : nullptr;
    // Session 0 asks to leave. The server stays chosen, but its status returns to pending on both
    // sides, which holds back SyncSessions and further session requests until it is connected
    // again.
    if (k.currentSession == 0)
    {
        infos.serverStatus = NetworkInfos::kStatusPending;
        k.currentServerStatus = NetworkInfos::kStatusPending;
        infos.sessionStatus = NetworkInfos::kStatusNone;
        k.currentSessionStatus = NetworkInfos::kStatusNone;
        if (channel)
            channel->SendControl(KVBINFrame::kCodeLeave, 0xFFFFFFFFu, 0, 0);
        return;
    }
    // Pending is set before the message goes out; set afterwards, it could overwrite an answer
    // already written by a connection thread. The message takes no session id as argument, so
    // currentSessionId has to be set before it too.
    infos.sessionStatus = NetworkInfos::kStatusPending;
    k.currentSessionStatus = NetworkInfos::kStatusPending;
    if (channel)
        channel->SendControl(KVBINFrame::kCodeJoinSession, 0xFFFFFFFFu, 0, 0);
}

// ---------------------------------------------------------------------------
// Authentication and delegates

void NetworkManager::Authenticate(const String& url, const String& login, const String& password)
{
    if (!m_networkInfos)
        return;
    NetworkInfos& infos = *m_networkInfos;
    infos.currentServerId = 0;
    infos.currentSessionId = 0;
    infos.serverStatus = NetworkInfos::kStatusNone;
    infos.sessionStatus = NetworkInfos::kStatusNone;
    // Only the game servers go. The services stay, because they hold the cookies and the
    // authentication server's address used below.
    ClearServers(false);
    // FindServiceById adds nothing, unlike GetAuthenticationServer. After Reset the id can remain
    // without its record, and server is then null and set up anew from the address.
    ServerInfos* server = infos.authenticationServerId ? infos.FindServiceById(infos.authenticationServerId) : nullptr;
    // An empty url means the authentication server already on record; with neither there is
    // nothing to ask, and the method ends.
    const String address = url.IsEmpty() && server ? server->url : url;
    if (address.IsEmpty() || !m_httpManager)
        return;
    if (!server)
    {
        infos.authenticationServerId = ComputeCRC32OfString(address.GetBuffer(), 0);
        server = infos.GetAuthenticationServer();
        if (!server)
            return;
        server->url = address;
    }
    infos.state = NetworkInfos::kStatusPending;
    // The form goes as it is: a login or password holding "&", "=", "+" or
    // "%" would split or change the fields.
    String encodedLogin(login);
    encodedLogin.EncodeURL();
    String encodedPassword(password);
    encodedPassword.EncodeURL();
    // The fields are handed to the HTTP manager rather than to the request call, so they have to
    // be added before the request is created.
    m_httpManager->AddFormField(String("LOGIN"), encodedLogin, 0);
    m_httpManager->AddFormField(String("PWD"), encodedPassword, 0);
    // The this after the null is the reply callback's second user data, through which it finds the
    // network manager whose configuration it fills.
    m_httpManager->CreatePostRequest(address, server->sessionText, GetNetworkConfigurationCallback(), nullptr, this,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void NetworkManager::OpenURLDelegate(const char* url, const char* target, void* userData)
{
    NetworkManager* self = static_cast<NetworkManager*>(userData);
    // Null texts from the kernel become empty strings.
    if (self && self->m_httpManager)
        self->m_httpManager->OpenURL(String(url ? url : ""), String(target ? target : ""));
}

void NetworkManager::CreateServerDelegate(uint32_t port, void* userData)
{
    NetworkManager* self = static_cast<NetworkManager*>(userData);
    if (self && self->m_kvbinManager)
        self->m_kvbinManager->CreateServer(port);
}

void NetworkManager::SearchServersDelegate(uint32_t port, void* userData)
{
    NetworkManager* self = static_cast<NetworkManager*>(userData);
    if (!self || !self->m_kvbinManager || !self->m_networkInfos)
        return;
    NetworkInfos& infos = *self->m_networkInfos;
    infos.currentServerId = 0;
    infos.currentSessionId = 0;
    infos.serverStatus = NetworkInfos::kStatusNone;
    infos.sessionStatus = NetworkInfos::kStatusNone;
    self->ClearServers(false);
    infos.state = NetworkInfos::kStatusPending;
    // The kernel's status is written at once instead of waiting for the next sync, which Update
    // runs only in client mode.
    if (Kernel::NetworkInfos* k = self->m_kernel->GetNetworkInfos())
        k->status = NetworkInfos::kStatusPending;
    self->m_kvbinManager->SearchServers(port);
}

void NetworkManager::AuthenticateDelegate(const String& url, const String& login, const String& password,
                                          void* userData)
{
    if (NetworkManager* self = static_cast<NetworkManager*>(userData))
        self->Authenticate(url, login, password);
}

void NetworkManager::DisconnectDelegate(void* userData)
{
    NetworkManager* self = static_cast<NetworkManager*>(userData);
    if (!self || !self->m_kvbinManager || !self->m_networkInfos)
        return;
    self->m_kvbinManager->SetHost(String(), 0xFFFF);
    self->m_kvbinManager->SearchServers(0xFFFF);
    NetworkInfos& infos = *self->m_networkInfos;
    infos.state = NetworkInfos::kStatusNone;
    infos.serverStatus = NetworkInfos::kStatusNone;
    infos.sessionStatus = NetworkInfos::kStatusNone;
    infos.currentServerId = 0;
    infos.environmentServerId = 0;
    infos.dataServerId = 0;
    self->ClearServers(true);
    if (Kernel::NetworkInfos* k = self->m_kernel->GetNetworkInfos())
    {
        k->currentServer = 0;
        // The address has to be emptied before the sync below, or SyncEnvironmentServer would set
        // up the environment server again from it.
        k->environmentServerAddress.Empty();
    }
    self->SyncNetworkInfos();
}

void NetworkManager::SetWakeUpCallback(WakeUpCallback callback, void* userData)
{
    m_wakeUpCallback = callback;
    m_wakeUpUserData = userData;
}

// Returns the path used before, so that a caller can put it back. Only the pointer is stored, so
// the text has to stay valid while it is set; null makes look-ups go without a hosts file.
const char* NetworkManager::SetHostsFilePath(const char* path) { return s_hostsFilePath.exchange(path); }

String NetworkManager::GetLocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return String();
    // What the name resolves to, never the interfaces' addresses: their
    // order says nothing of which one players can reach (a container
    // bridge may come last). The hosts file answers first, as the system's
    // look-up does; a name known only to a name server is read from the
    // look-up a manager started, never waited for.
    uint32_t addresses[HostNameLookUp::kMaxAddresses];
    uint32_t count = ReadHostsFile(s_hostsFilePath.load(), name, addresses, HostNameLookUp::kMaxAddresses);
    if (count == 0)
    {
        // The lock is held as long as the look-up is in use: a manager being destroyed needs it to
        // leave the list, so its m_localName cannot vanish meanwhile.
        std::lock_guard<std::mutex> held(s_localNameLock);
        HostNameLookUp* lookUp = s_localNameOwner ? &s_localNameOwner->m_localName : nullptr;
        if (lookUp && lookUp->ResolveAll(String(name), kLocalNameRetrySeconds) == HostNameLookUp::kFound)
        {
            count = lookUp->GetAddressCount();
            for (uint32_t i = 0; i < count; ++i)
                addresses[i] = lookUp->GetAddressAt(i);
        }
    }
    // The plain name is the answer when no private address is found.
    String result(name);
    for (uint32_t i = 0; i < count; ++i)
    {
        char text[INET_ADDRSTRLEN] = {};
        const in_addr raw = {addresses[i]};
        // Loopback and public addresses are passed over, and the last private one wins: a public
        // address, one in 10/8 and one in 192.168/16, in that order, give the third.
        if (IsPrivateAddress(addresses[i]) && inet_ntop(AF_INET, &raw, text, sizeof(text)))
            result = text;
    }
    return result;
}

void NetworkManager::SetSourcePage(const String& url)
{
    // The first page set is kept; later calls change nothing while the HTTP manager has one.
    if (!m_httpManager || !m_httpManager->GetSourcePage().IsEmpty())
        return;
    if (url.Find("http://", 0, -1, false) < 0)
        return;
    int32_t slash = url.ReverseFind("/");
    // Keeps everything up to and including the last "/", so that BuildURL can append a relative
    // name directly.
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
    // An explicit base goes before the source page; with neither, the url is returned as it came.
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
    // host is written before the port is read from text, so the two must not be the same string.
    // "h:5000" gives "h" and 5000; "h:" gives port 0, not the default.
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
    // The search ends where the path begins, so a colon inside the path is not taken for a port.
    int32_t colon = url.Find(":", start, end);
    int32_t hostEnd = colon < 0 ? end : colon;
    // AppendBuffer adds to what is there, so host is emptied first. It must not be the same string
    // as url, which is still read below.
    host.Empty();
    if (hostEnd > start)
        host.AppendBuffer(static_cast<uint32_t>(hostEnd - start), url.GetBuffer() + start);
    port = colon < 0 ? (tls ? kHTTPSPort : kHTTPPort) : ParsePort(url, colon + 1);
    // True means that no "/" follows the host, so the url names no path.
    return noPath;
}

} // namespace ClientCore
} // namespace Orrery
