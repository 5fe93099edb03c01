// Runs the client's KVBIN connections: the list of requests, the tables that
// say which request reaches which user and which users share a session, and
// the writers of message and voice frames. Client host layer; created and
// owned by the network manager, which gives it its protocol tag.
// Threads: the list mutex guards the request list, both route tables and
// the sessions; main-thread writers take it, and the network thread holds
// it while it serves requests, so main-thread readers need no lock.
#pragma once

#include "ClientCore/Network/TransportKind.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace ClientCore {

class KVBINRequest;
class NetworkManager;

class KVBINConnectionManager
{
public:
    typedef EngineCore::Array<uint32_t, EngineCore::kMemCategoryNetwork> UserList;
    typedef EngineCore::Array<KVBINRequest*, EngineCore::kMemCategoryNetwork> RequestList;

    static constexpr const char* kClientTag = "SMN3";
    static constexpr const char* kServerTag = "SMS3";
    // The one session a server keeps.
    static constexpr const char* kDefaultSessionName = "Default";
    enum : uint32_t { kMemberScratchReserve = 1024 };

    KVBINConnectionManager();
    // Destroys every request in the list.
    ~KVBINConnectionManager();
    KVBINConnectionManager(const KVBINConnectionManager&) = delete;
    KVBINConnectionManager& operator=(const KVBINConnectionManager&) = delete;

    void SetNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    // Four characters; anything else is refused and the tag kept.
    bool SetProtocolTag(const EngineCore::String& tag);
    const EngineCore::String& GetProtocolTag() const { return m_protocolTag; }
    bool IsServerMode() const { return m_serverMode; }
    void SetServerMode(bool serverMode) { m_serverMode = serverMode; }
    TransportKind GetTransportKind() const { return m_transportKind; }
    EngineCore::Timer& GetPingTimer() { return m_pingTimer; }

    // ---- Connections asked for by the network manager. The connection
    // thread that serves them is not built yet: they only record the request.
    // An empty host with port 0xFFFF disconnects.
    void SetHost(const EngineCore::String& host, uint16_t port);
    const EngineCore::String& GetHost() const { return m_host; }
    uint16_t GetHostPort() const { return m_hostPort; }
    void CreateServer(uint32_t port);
    // Port 0xFFFF stops a search.
    void SearchServers(uint32_t port);
    uint32_t GetSearchPort() const { return m_searchPort; }
    void Update() {}
    void Reset();
    // The connection to the current server, which carries the session
    // controls; null while there is none.
    KVBINRequest* GetHostRequest() const { return m_hostRequest; }

    // ---- Frame writers
    // Writes the record at the stream's position as an 'M' (kind 17) or 'B'
    // (kind 34) frame to output. 1 when the record was consumed; 0 for a
    // scene broadcast, whose record stays for local delivery. A record the
    // stream cannot hold is consumed without a frame.
    int WriteMessageFrame(EngineCore::CommandBuffer* stream, uint32_t sender, uint32_t target,
                          EngineCore::Buffer* output);
    // Replaces output by one 'N' frame; data may be output itself. format:
    // sample rate in the low 16 bits, sample format in the next 8.
    int WriteStreamFrame(const EngineCore::Buffer& data, uint32_t user, uint32_t second, uint32_t format,
                         EngineCore::Buffer& output);

    // ---- Requests
    // A new request on the socket, appended to the list; null when memory
    // ran out.
    KVBINRequest* CreateRequest(int32_t socket);
    // Forgets the request's routes and session entries (telling the session
    // in server mode) and takes it out of the list; the caller destroys it.
    void RemoveRequest(KVBINRequest* request);
    const RequestList& GetRequests() const { return m_requests; }
    EngineCore::Mutex& GetListMutex() { return m_listMutex; }

    // ---- Routes
    // The request may be null: the user then has a route to nowhere.
    void RegisterMessageRoute(KVBINRequest* request, uint32_t user);
    void RegisterVoiceRoute(KVBINRequest* request, uint32_t user);
    void UnregisterUser(uint32_t user);
    // Null when there is no route or its request is dead.
    KVBINRequest* GetMessageRequest(uint32_t user) const;
    KVBINRequest* GetVoiceRequest(uint32_t user) const;
    bool HasMessageRoute(uint32_t user) const;
    // The n-th user routed to the request, in table order; -1 when none.
    uint32_t GetUserOfRequest(const KVBINRequest* request, uint32_t n) const;
    // An empty name matches a request without a peer name.
    KVBINRequest* FindRequestByPeerName(const EngineCore::String& name) const;

    // ---- Sessions (server side; only "Default" exists)
    int AddUserToSession(const EngineCore::String& name, uint32_t user);
    int RemoveUserFromSession(const EngineCore::String& name, uint32_t user);
    // 1, with the members in output, when the session exists.
    int GetSessionMembers(const EngineCore::String& name, UserList& output) const;
    // "" when the user is in none.
    EngineCore::String GetSessionOfUser(uint32_t user) const;
    uint32_t GetSessionCount() const { return m_sessions.GetCount(); }
    const EngineCore::String& GetSessionName(uint32_t index) const { return m_sessions.GetKeyAt(index); }
    uint32_t GetSessionMemberCount(uint32_t index) const { return m_sessions.GetValueAt(index)->GetCount(); }
    uint32_t GetSessionMemberCount(const EngineCore::String& name) const;
    // Sends the control about the user to every accepted member connection
    // of the user's session.
    void NotifySession(uint32_t code, uint32_t user, uint32_t extra);
    // Members of a session as stored, for the network thread; null when the
    // session does not exist.
    const UserList* FindSessionMembers(const EngineCore::String& name) const;

private:
    typedef EngineCore::IntegerHashTable<KVBINRequest*, EngineCore::kMemCategoryNetwork> RouteTable;

    // The same without the list mutex, for callers that hold it.
    int RemoveUserFromSessionLocked(const EngineCore::String& name, uint32_t user);
    static KVBINRequest* LiveRoute(const RouteTable& table, uint32_t user);
    // Maps the user to the request (add or replace) and gives it the role.
    void SetRoute(RouteTable& table, KVBINRequest* request, uint32_t user, uint8_t role);

    RequestList m_requests;
    UserList m_memberScratch;
    // Session name → its members (owned: tables copy their values, arrays
    // are not copied by accident).
    EngineCore::StringHashTable<UserList*, EngineCore::kMemCategoryNetwork> m_sessions;
    EngineCore::IntegerHashTable<EngineCore::String, EngineCore::kMemCategoryNetwork> m_userSessions;
    RouteTable m_messageRoutes;
    RouteTable m_voiceRoutes;
    EngineCore::Mutex m_listMutex;
    NetworkManager* m_networkManager = nullptr;
    EngineCore::Timer m_pingTimer;
    std::atomic<bool> m_serverMode{false};
    TransportKind m_transportKind = kTransportTCP;
    EngineCore::String m_protocolTag;
    EngineCore::Buffer m_voiceScratch;
    EngineCore::String m_host;
    uint16_t m_hostPort = 0xFFFF;
    uint32_t m_searchPort = 0xFFFF;
    uint32_t m_serverPort = 0;
    KVBINRequest* m_hostRequest = nullptr;
};

} // namespace ClientCore
} // namespace Orrery
