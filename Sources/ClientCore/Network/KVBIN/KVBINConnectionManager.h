// Runs the client's KVBIN connections: the list of requests, the tables that
// say which request reaches which user and which users share a session, and
// the writers of message and voice frames. Client host layer; created and
// owned by the network manager, which gives it its protocol tag.
// Threads: the list mutex guards the request list, both route tables and
// the sessions; main-thread writers take it, and the network thread holds
// it while it serves requests, so main-thread readers need no lock. The
// network thread never touches the game: it reads a copy of the game's users
// (under the users mutex) that the main thread refreshes each update, and
// the controls it wants written (greetings, pings) are posted on the request
// and written by the main thread's update.
#pragma once

#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/TransportKind.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <poll.h>

namespace Orrery {
namespace ClientCore {

class BluetoothController;
class KVBINRequest;
class NetworkManager;

class KVBINConnectionManager : public EngineCore::Thread
{
public:
    typedef EngineCore::Array<uint32_t, EngineCore::kMemCategoryNetwork> UserList;
    typedef EngineCore::Array<KVBINRequest*, EngineCore::kMemCategoryNetwork> RequestList;

    static constexpr const char* kClientTag = "SMN3";
    static constexpr const char* kServerTag = "SMS3";
    // The one session a server keeps.
    static constexpr const char* kDefaultSessionName = "Default";
    enum : uint32_t { kMemberScratchReserve = 1024 };
    // A server whose game has this identifier accepts clients of any game;
    // stored in game files, so it never changes.
    static constexpr uint32_t kGameIdentifierWildcard = 0x4C554D4F;
    // A server running the game of this name accepts clients of any game.
    static constexpr const char* kRemoteGameName = "TovaleRemote";
    // No search runs.
    enum : uint32_t { kNoSearch = 0xFFFF };
    // Loopback addresses probed by a search: 127.0.0.1 to 246, without 127.
    enum : int32_t { kFirstProbe = 1, kSkippedProbe = 127, kEndProbe = 247 };
    enum : uint32_t
    {
        kMaxIdleWaitMilliseconds = 10,
        kPingIntervalSeconds = 10,
        kPeerPingIntervalSeconds = 20,
        kPeerSilenceSeconds = 5,
        kMaxMissedPings = 3
    };
    // Time an update spends at most handing received messages to the game,
    // shared by the connections (each still hands one step over): a bound on
    // the frame's time, not on a count a busy peer outruns.
    enum : uint32_t { kDeliveryShareMilliseconds = 4 };

    typedef KVBINUserView UserView;
    typedef EngineCore::Array<UserView, EngineCore::kMemCategoryNetwork> UserViewList;

    KVBINConnectionManager();
    // Stops the thread, then destroys the listener and every request.
    ~KVBINConnectionManager() override;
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

    // ---- Connections asked for by the network manager (main thread).
    // An empty host or port 0xFFFF disconnects everything.
    void SetHost(const EngineCore::String& host, uint16_t port);
    const EngineCore::String& GetHost() const { return m_host; }
    uint16_t GetHostPort() const { return m_hostPort; }
    // Port 0xFFFF (or 0 without peer sessions) stops serving.
    void CreateServer(uint32_t port);
    // Port 0xFFFF stops a search; 0 searches nearby peers when peer
    // sessions are available.
    void SearchServers(uint32_t port);
    uint32_t GetSearchPort() const { return SearchPortOf(m_search.load()); }
    // Once per client frame: wraps accepted sockets, processes what each
    // live request received and writes the controls the thread posted,
    // destroys dead requests.
    void Update();
    // Drops every connection and recreates the client channels; restarts
    // the thread when it ran. The start result.
    bool Reset();
    // The connection to the current server, which carries the session
    // controls; null while there is none.
    KVBINRequest* GetHostRequest() const { return m_messageChannel; }
    KVBINRequest* GetMessageChannel() const { return m_messageChannel; }
    KVBINRequest* GetVoiceChannel() const { return m_voiceChannel; }
    KVBINRequest* GetListener() const { return m_listener; }
    // Seconds from ping to pong; -1 until the first pong.
    float GetLastRoundTrip() const { return m_lastRoundTrip.load(); }
    void SetLastRoundTrip(float seconds) { m_lastRoundTrip.store(seconds); }
    // Asks the thread to stop and waits until it has ended.
    void StopAndWait();
    bool IsBluetoothAvailable() const { return m_bluetoothAvailable; }
    // The peer transport's controller, owned by the manager; null when it
    // could not be made.
    BluetoothController* GetBluetoothController() const { return m_bluetooth; }
    void SetBluetoothController(BluetoothController* controller) { m_bluetooth = controller; }
    // The address the last probe went to, for tests (0 before any).
    uint32_t GetLastProbedAddress() const { return m_lastProbed.load(); }
    // How long a probe waits for a server's pong: a second on the same
    // machine; tests on a loaded machine wait longer.
    enum : int { kProbeAnswerWaitMilliseconds = 1000 };
    void SetProbeAnswerWait(int milliseconds) { m_probeAnswerWait.store(milliseconds); }
    // Milliseconds the TCP loop rests after its current pass, for tests.
    uint32_t GetIdleWait() const { return m_idleWait.load(); }
    uint32_t GetAcceptedSocketCount();
    // One pass of the TCP loop over the requests on the caller's thread, for
    // tests that drive the loop by hand while the thread is not running.
    bool ServeRequestsOnce();

    // ---- The game's users as the network thread sees them
    // Follows the game's user change notes: a frame in which no user
    // changed costs nothing, however many users there are.
    void RefreshUserViews();
    bool FindUserView(uint32_t id, UserView& view);
    // This device's users, in ID order.
    void CopyLocalUserViews(UserViewList& output);
    uint32_t GetUserViewCount();
    // Users looked at by the refreshes since the manager was made: tests
    // bound what a frame of idle users costs.
    uint64_t GetUserViewWork() const { return m_userViewWork; }
    // True on the manager's own thread.
    static bool IsNetworkThread();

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
    // Stops the thread, removes and destroys the request, and restarts the
    // thread when it ran. For peers that leave on the main thread.
    void DestroyRequest(KVBINRequest* request);
    // A request being destroyed: the channel and listener pointers forget it
    // (under the list mutex, which the caller must not hold).
    void ForgetRequest(KVBINRequest* request);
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
    // The routed request, dead or not; null without a route.
    KVBINRequest* GetRouteOf(uint32_t user) const;
    // A refused handshake: the update disconnects everything once the
    // current request has been processed.
    void RequestDisconnect() { m_disconnectRequested = true; }
    // Any thread: the next update wakes the network up (the platform's
    // wake-up belongs to the main thread); whether the last one failed.
    void RequestWakeUp() { m_wakeUpWanted = true; }
    bool HasWakeUpFailed() const { return m_wakeUpFailed; }
    // Messages dropped because they were addressed under a session that was
    // lost (a connection made again): any thread counts, GetDroppedMessageCount
    // is the run's total, TakeDroppedSinceLoss the count since the last take.
    // sinceLoss false: dropped and said elsewhere, counted in the total only.
    void CountDroppedMessages(uint32_t count, bool sinceLoss = true)
    {
        m_droppedMessages += count;
        if (sinceLoss)
            m_droppedSinceLoss += count;
    }
    uint64_t GetDroppedMessageCount() const { return m_droppedMessages.load(); }
    uint32_t TakeDroppedSinceLoss() { return m_droppedSinceLoss.exchange(0); }
    // Messages received and never handed to the game (their connection
    // ended with them held, or a reset cut one); any thread.
    void CountUndeliveredMessages(uint32_t count) { m_undeliveredMessages += count; }
    uint64_t GetUndeliveredMessageCount() const { return m_undeliveredMessages.load(); }
    // Control frames a peer sent for users its connection does not carry
    // (or before its greeting), refused.
    void CountRefusedControl() { ++m_refusedControls; }
    uint64_t GetRefusedControlCount() const { return m_refusedControls.load(); }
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
    uint32_t GetSessionMemberCount(uint32_t index) const { return m_sessions.GetValueAt(index)->members.GetCount(); }
    uint32_t GetSessionMemberCount(const EngineCore::String& name) const;
    // Sends the control about the user once to every accepted connection
    // that carries another member of the user's session.
    void NotifySession(uint32_t code, uint32_t user, uint32_t extra);
    // Members of a session in join order, for the network thread; null when
    // the session does not exist.
    const UserList* FindSessionMembers(const EngineCore::String& name) const;
    // Members and connections looked at by session removals and notices
    // since the manager was made: tests bound what a leave costs.
    uint64_t GetSessionWork() const { return m_sessionWork; }
    // Debug aid for tests: each session's tables agree with each other and
    // its connection counts with the message routes.
    bool CheckSessionInvariants() const;

protected:
    int Run() override;
    virtual int RunTCPLoop();
    virtual int RunBluetoothLoop();

private:
    typedef std::chrono::steady_clock Clock;
    // The request's messages (and then its voice) until end, once no
    // control frame waits before them.
    void DeliverShare(KVBINRequest* request, Clock::time_point end);
    typedef EngineCore::IntegerHashTable<KVBINRequest*, EngineCore::kMemCategoryNetwork> RouteTable;

    // One probe of a loopback address for a server (network thread).
    void ProbeLocalServer();
    bool AnswersPing(uint32_t address, uint32_t port);
    // The search word: the next address to probe in bits 0-7, the port in
    // bits 8-39 (kNoSearch: none) and in bits 40-63 a generation that each
    // restart advances. The main thread alone restarts; the thread moves on
    // only by compare-exchange against the word its probe started from, so
    // that a restart is never undone by the search it replaced.
    static uint64_t PackSearch(uint32_t generation, uint32_t port, int32_t counter)
    {
        return (static_cast<uint64_t>(generation & 0xFFFFFF) << 40) | (static_cast<uint64_t>(port) << 8) |
               static_cast<uint64_t>(counter & 0xFF);
    }
    static uint32_t SearchGenerationOf(uint64_t search) { return static_cast<uint32_t>(search >> 40); }
    static uint32_t SearchPortOf(uint64_t search) { return static_cast<uint32_t>(search >> 8); }
    static int32_t ProbeCounterOf(uint64_t search) { return static_cast<int32_t>(search & 0xFF); }
    static_assert(kEndProbe <= 0xFF, "the probe counter has 8 bits");
    // Main thread: a new search of the port from the first address.
    void RestartSearch(uint32_t port);
    // Hands a connection waiting on the listener to the update; false when
    // the listener has lost its socket (the thread ends).
    bool AcceptFromListener();
    // One pass of the TCP loop over the requests, under the list mutex;
    // false when no socket was served. byHand: a test's pass, which the
    // stopped thread's flag does not end.
    bool ServeRequests(bool byHand);
    // Time-outs and pings of one watched request (both loops).
    void WatchRequest(KVBINRequest* request, float silence);
    // A connection made again: hello, handshake, join and scene.
    void GreetAnew(KVBINRequest* request);
    void MarkDead(KVBINRequest* request);
    // A peer too slow for what is queued for it: said with the figures,
    // its queues dropped (counted), its connection closed, and it ends as
    // a time-out ends it (a host's player leaves the session).
    void GiveUpSlowPeer(KVBINRequest* request);
    // A connection whose stream broke (the peer closed or reset it).
    void BreakStream(KVBINRequest* request);
    void RaiseIdleWait();
    void CreateClientChannels();
    void DestroyAllRequests();
    void DestroyListener();
    void ClearServerState();
    // Starts the thread unless it runs; waits for one that is stopping.
    bool StartThread();
    void RecordFoundServer(const EngineCore::String& name, const EngineCore::String& url, int32_t port);

    // RemoveRequest's users without room to take them together (list mutex
    // held).
    void RemoveRequestUsersOneByOne(KVBINRequest* request);
    // The same without the list mutex, for callers that hold it.
    int RemoveUserFromSessionLocked(const EngineCore::String& name, uint32_t user);

    // Join number → user: the values are the members in join order.
    class SessionMembers : public EngineCore::IntegerHashTable<uint32_t, EngineCore::kMemCategoryNetwork>
    {
    public:
        const UserList& GetUsers() const { return this->m_values; }
        EngineCore::Array<uint32_t, EngineCore::kMemCategoryNetwork>& GetJoins() { return this->m_keys; }
    };
    // A session: its members in join order, each found by ID, and the
    // connections that carry them, so that a leave costs a step and a
    // notice a look at each connection, never a walk of the members.
    struct Session
    {
        SessionMembers members;
        // User → join number.
        EngineCore::IntegerHashTable<uint32_t, EngineCore::kMemCategoryNetwork> joins;
        // Message route → how many members it carries (routes to nowhere
        // are not counted).
        EngineCore::PointerHashTable<uint32_t, EngineCore::kMemCategoryNetwork> connections;
        uint32_t nextJoin = 0;
    };
    Session* FindSession(const EngineCore::String& name) const;
    Session* SessionOfUser(uint32_t user) const;
    // Moves one member of the session's count from a connection to another
    // (either may be null).
    void MoveSessionConnection(Session& session, KVBINRequest* from, KVBINRequest* to);
    // The same for the user's message route, when the user is a member.
    void MoveMemberRoute(uint32_t user, KVBINRequest* from, KVBINRequest* to);
    // Takes ascending users out of their sessions in one pass per session;
    // their connection counts were taken already. False, with nothing
    // changed, when memory ran out.
    bool RemoveMembersLocked(const uint32_t* sortedUsers, uint32_t count);
    void DeleteSessionAt(uint32_t index);
    // Every route went: no member is carried by any connection.
    void ForgetSessionConnections();
    static KVBINRequest* LiveRoute(const RouteTable& table, uint32_t user);
    // Maps the user to the request (add or replace) and gives it the role.
    void SetRoute(RouteTable& table, KVBINRequest* request, uint32_t user, uint8_t role);

    RequestList m_requests;
    UserList m_memberScratch;
    // Session name → the session (owned: tables copy their values, and a
    // session's tables are not copied by accident).
    EngineCore::StringHashTable<Session*, EngineCore::kMemCategoryNetwork> m_sessions;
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
    std::atomic<uint64_t> m_search{PackSearch(0, kNoSearch, kFirstProbe)};
    std::atomic<uint32_t> m_lastProbed{0};
    std::atomic<int> m_probeAnswerWait{kProbeAnswerWaitMilliseconds};
    std::atomic<uint32_t> m_idleWait{0};
    KVBINRequest* m_listener = nullptr;
    KVBINRequest* m_messageChannel = nullptr;
    KVBINRequest* m_voiceChannel = nullptr;
    EngineCore::Array<int32_t, EngineCore::kMemCategoryNetwork> m_acceptedSockets;
    EngineCore::Mutex m_acceptMutex;
    std::atomic<float> m_lastRoundTrip{-1.0f};
    std::atomic<bool> m_resetOnStop{true};
    bool m_bluetoothAvailable = false;
    BluetoothController* m_bluetooth = nullptr;
    // The thread's own clock for pings; the ping timer is the main thread's.
    EngineCore::Timer m_threadPingTimer;
    EngineCore::Buffer m_probeScratch;
    UserViewList m_probeUsers;
    // A server the search found, recorded by the main thread (accept mutex).
    std::atomic<bool> m_foundServerPending{false};
    bool m_disconnectRequested = false;
    std::atomic<uint64_t> m_droppedMessages{0};
    std::atomic<uint32_t> m_droppedSinceLoss{0};
    std::atomic<uint64_t> m_undeliveredMessages{0};
    std::atomic<uint64_t> m_refusedControls{0};
    std::atomic<bool> m_wakeUpWanted{false};
    std::atomic<bool> m_wakeUpFailed{false};
    EngineCore::String m_foundServerName;
    int32_t m_foundServerPort = 0;
    // Network thread only.
    EngineCore::Array<KVBINRequest*, EngineCore::kMemCategoryNetwork> m_pollRequests;
    EngineCore::Array<pollfd, EngineCore::kMemCategoryNetwork> m_pollEntries;
    // By user ID; the local ones again apart (the broadcasts read them).
    EngineCore::IntegerHashTable<UserView, EngineCore::kMemCategoryNetwork> m_userViews;
    UserViewList m_localUserViews;
    EngineCore::Mutex m_usersMutex;
    // Main thread: the game the views follow and its position in the
    // game's change notes, and the scratch of a refresh.
    const void* m_viewedGame = nullptr;
    uint64_t m_viewedChanges = 0;
    uint64_t m_userViewWork = 0;
    EngineCore::Array<uint32_t, EngineCore::kMemCategoryMisc> m_viewChanges;
    EngineCore::Array<uint32_t, EngineCore::kMemCategoryMisc> m_viewRemovals;
    EngineCore::Array<uint32_t, EngineCore::kMemCategoryMisc> m_viewAdditionIDs;
    UserViewList m_viewAdditions;
    // Leaving users of a request, for one removal of them all, and their
    // join numbers.
    UserList m_departingUsers;
    UserList m_departingJoins;
    uint64_t m_sessionWork = 0;
};

} // namespace ClientCore
} // namespace Orrery
