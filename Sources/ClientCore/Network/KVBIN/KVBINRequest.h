// One KVBIN connection: a client's channel to a server, a connection a
// server accepted, a listening endpoint, a peer, or the loopback channel
// through which a server talks to itself. It owns the bytes in flight both
// ways. Client host layer; created and destroyed by the KVBIN connection
// manager (or by tests), which serves it from its network thread.
// Threads: the network thread runs SendStep and ReceiveStep; the main thread
// runs everything else. The send mutex guards both send queues (the main
// thread waits for it, the network thread only tries it); each incoming set
// has its mutex (the network thread waits for the one it fills, the main
// thread only tries the one it drains); the peer name has its own mutex,
// since both threads name peers; the main-thread queues are the main
// thread's alone.
#pragma once

#include "ClientCore/Network/HostNameLookUp.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/TransportKind.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>

struct sockaddr_in;

namespace Orrery {
namespace EngineCore {
class Game;
class SNDStream;
} // namespace EngineCore

namespace ClientCore {

class GameManager;
class KVBINConnectionManager;
class NetworkManager;

class KVBINRequest
{
public:
    enum Role : uint8_t
    {
        // Watched by time-outs and pings.
        kRoleWatched = 1,
        kRoleMessages = 2,
        kRoleVoice = 4,
        kRoleMessageChannel = kRoleWatched | kRoleMessages,
        kRoleVoiceChannel = kRoleVoice,
        kRoleVoiceRegistering = kRoleWatched | kRoleMessages | kRoleVoice
    };
    enum : uint16_t
    {
        // No port set.
        kNoPort = 0xFFFF,
        // A peer reached through a peer session, not a socket.
        kPeerPort = 0
    };
    enum : uint32_t { kReceiveReserve = 1024 * 1024 };
    // Control frames one update processes at most: a host that announces
    // many users is taken in over many frames, none of which waits on it.
    enum : uint32_t { kControlFramesPerUpdate = 256 };
    // Messages are handed to the game in steps of this many: at least one
    // step an update, more while the update's share of time lasts.
    enum : uint32_t { kMessagesPerUpdate = 512 };
    // What a TCP connection holds received but not yet taken by the game
    // (its incoming sets and main-thread queues): past either figure its
    // socket is not read, so that the sender's TCP waits. A single frame
    // larger than the byte figure is still taken when nothing else is held.
    enum : uint32_t
    {
        kUnreadMessages = 4096,
        kUnreadBytes = 256 * 1024,
        // What both send queues may hold for the peer. A frame that would
        // pass it is not queued: the peer is given up as too slow, said,
        // and its connection closed, so that one slow peer costs its own
        // connection and never the others' pace nor memory without bound.
        kSendQueueBytes = 4 * 1024 * 1024,
        // Bytes one read takes from the socket at most.
        kReadChunk = 64 * 1024
    };
    // A host gives up a player that has not taken, this long after, what
    // was queued for it (judged on marks set a quarter of it apart).
    enum : uint32_t { kSendDelaySeconds = 10, kPaceMarks = 4 };
    enum : uint32_t { kListenBacklog = 1024 };
    // Controls the network thread asks the main thread to write, in this
    // order.
    enum PostedControl : uint32_t
    {
        kPostHello = 1,
        kPostHandshake = 2,
        kPostJoin = 4,
        kPostScene = 8,
        kPostPing = 16,
        // A pong naming no user: this side holds the peer's frames unread
        // (its pings among them), so it shows the peer it is there.
        kPostAlive = 32
    };

    // The network manager may be null (then nothing is written that needs
    // the game, and sockets use the default time-out).
    KVBINRequest(NetworkManager* networkManager, TransportKind kind);
    // Disconnects, then drops the voice stream.
    ~KVBINRequest();
    KVBINRequest(const KVBINRequest&) = delete;
    KVBINRequest& operator=(const KVBINRequest&) = delete;

    // ---- State
    // A TCP connect counts only once it completed: one still under way is
    // connecting, and is followed by each Connect until it ends.
    bool IsConnected() const { return m_socket >= 0 || HasPeerName(); }
    // The look-up of its host's (or proxy's) name is part of it.
    bool IsConnecting() const
    {
        return m_connecting >= 0 || m_resolvedHost.IsLooking() || m_resolvedProxy.IsLooking();
    }
    // Set by the watch as it connects again after a time-out: the connection
    // that follows greets as a new one would and joins again.
    bool IsReconnecting() const { return m_reconnecting; }
    void SetReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }
    // A client's channel to a TCP server is connected again however its last
    // attempt failed (on every pass at first, at each time-out after a loss):
    // only its missed time-outs end it, so that a server which comes up later
    // is still reached.
    bool IsDead() const { return m_dead || (m_unreachable && !RetriesConnecting()); }
    bool RetriesConnecting() const
    {
        return m_clientSide && m_port != kPeerPort && m_transportKind == kTransportTCP;
    }
    bool IsClientSide() const { return m_clientSide; }
    void SetClientSide(bool clientSide) { m_clientSide = clientSide; }
    // A client-side request of a manager that serves: frames written to it
    // are read back at once.
    bool IsLoopback() const;
    bool HasRemoteHost() const;
    bool IsTimedOut();
    // Restarts both timers and clears the ping pending.
    void ResetTimers();
    // Restarts both timers only.
    void RestartTimers();
    // Seconds since the receive timer was restarted.
    float UpdateReceiveTimer();
    bool HasPendingSend();
    // Why a peer was given up as too slow for what was queued for it.
    enum SlowReason : uint8_t
    {
        kNotSlow = 0,
        // A frame would have passed kSendQueueBytes.
        kSlowQueueFull,
        // A player of a host left what was queued kSendDelaySeconds before.
        kSlowDelay
    };
    // Network thread (tests pass their own clock): the peer's pace against
    // the bounds of what waits for it; not kNotSlow once it was found too
    // slow, after which nothing more is queued for it.
    SlowReason JudgePace(std::chrono::steady_clock::time_point now);
    struct SlowReport
    {
        SlowReason reason;
        uint32_t waitingBytes;
        float oldestSeconds;
        uint32_t droppedMessages;
    };
    // Network thread, once the peer is too slow: empties both send queues
    // (what waited and what was refused is counted in the report) and
    // closes a TCP connection.
    SlowReport GiveUpSlowPeer();
    // Bytes moved or copied within the request's queues beyond the items
    // themselves (growth and compaction); tests bound what queueing costs.
    uint64_t GetQueueBytesMoved() const { return m_queueBytesMoved.load(); }
    // Main thread: message bytes received and not delivered yet.
    uint32_t GetQueuedMessageBytes() const { return m_messages.GetSize() - m_messages.GetReadPosition(); }
    // Network thread: whole frames wait in the receive buffer for room.
    bool IsReadHeldBack() const { return m_readHeldBack; }
    // The peer's stream is over (it closed or reset it, or a send found it
    // gone): nothing more is sent, and what it sent before is still read, as
    // room allows, and handed to the game. Only once all of it is taken does
    // the error flag end the connection.
    bool IsStreamEnding() const { return m_streamEnding; }
    void NoteStreamEnding() { m_streamEnding = true; }
    // Network thread: the socket has nothing more to read.
    bool HasReadToEnd() const { return m_readToEnd; }
    bool IsRoundTripPingOut() const { return m_roundTripPingOut; }
    void SetRoundTripPingOut(bool out) { m_roundTripPingOut = out; }
    // Any thread.
    void PostControls(uint32_t controls) { m_postedControls.fetch_or(controls); }
    uint32_t GetPostedControls() const { return m_postedControls.load(); }
    // Main thread: writes what was posted.
    void WritePostedControls();

    uint8_t GetRole() const { return m_role; }
    void SetRole(uint8_t role) { m_role = role; }
    uint8_t GetServerLevel() const { return m_serverLevel; }
    uint8_t GetClientLevel() const { return m_clientLevel; }
    void SetServerLevel(uint8_t level) { m_serverLevel = level; }
    void SetClientLevel(uint8_t level) { m_clientLevel = level; }
    bool IsPingPending() const { return m_pingPending; }
    void SetPingPending(bool pending) { m_pingPending = pending; }
    uint32_t GetMissedPings() const { return m_missedPings; }
    void SetMissedPings(uint32_t count) { m_missedPings = count; }
    bool HasError() const { return m_error; }
    void SetError(bool error) { m_error = error; }
    bool IsUnreachable() const { return m_unreachable; }
    void SetUnreachable(bool unreachable) { m_unreachable = unreachable; }
    void SetDead(bool dead) { m_dead = dead; }

    int32_t GetSocket() const { return m_socket; }
    // For a socket the manager accepted: the request closes it from now on.
    void AdoptSocket(int32_t socket) { m_socket = socket; }
    EngineCore::Buffer& GetReceiveBuffer() { return m_receiveBuffer; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    void SetNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    const EngineCore::String& GetHost() const { return m_host; }
    uint16_t GetPort() const { return m_port; }
    TransportKind GetTransportKind() const { return m_transportKind; }
    void SetTransportKind(TransportKind kind) { m_transportKind = kind; }
    // A copy: the network thread names a peer's channel as it connects it
    // while the main thread looks peers up by name.
    EngineCore::String GetPeerName() const;
    void SetPeerName(const EngineCore::String& name);
    bool HasPeerName() const;
    EngineCore::SNDStream* GetVoiceStream() const { return m_voiceStream; }
    // The request takes the stream and deletes it.
    void SetVoiceStream(EngineCore::SNDStream* stream);

    // ---- Main thread
    // Logs the change; a different host or port disconnects first. Clears
    // the error and unreachable flags and the missed pings either way.
    void SetHost(const EngineCore::String& host, uint16_t port);
    // A client-side request first queues a leave for each local user; then
    // the request leaves the manager, sends what is queued once and closes.
    void Disconnect();
    // Always 1. user -1 stands for every local user (mode 0) or the game's
    // local user (mode 1).
    int SendControl(uint32_t code, uint32_t user, uint32_t extra, int mode);
    int SendPing();
    // A pong that answers no ping (its user is -1): the peer hears from
    // this side without taking it as the answer to a ping of its own.
    void SendAlive();
    // Whole frames (header included); frames shorter than a header are
    // ignored.
    void QueueMessageFrame(uint32_t length, const uint8_t* frame);
    // Peers below the second level learn the broadcast's target from the
    // frame: offset 13 is rewritten to their registered user.
    void QueueBroadcastFrame(uint32_t length, const uint8_t* frame);
    void QueueStreamFrame(uint32_t length, const uint8_t* frame);
    // Moves what the network thread received into the main-thread queues,
    // all kinds of a set together; pings and pongs always. A set holding
    // control frames stays while messages from before it wait, and nothing
    // but pings and pongs is taken while control frames wait.
    void DrainIncoming();
    // Received and not yet taken by the game (messages delivered, control
    // and voice frames processed); any thread. The main thread's part is
    // as the last PublishHeld left it.
    uint32_t GetUnreadMessages() const
    {
        return m_setRecords[0].load() + m_setRecords[1].load() + m_mainRecords.load();
    }
    uint32_t GetUnreadBytes() const { return m_setBytes[0].load() + m_setBytes[1].load() + m_mainBytes.load(); }
    // Main thread: what its queues hold now, for the network thread's bound.
    void PublishHeld();
    // Message records received and never handed to the game: those it holds
    // now (incoming sets, main-thread queue, receive buffer, a frame cut by
    // the stream's end). Only while the network thread leaves it alone.
    uint32_t CountHeldMessages() const;
    // Taken from the front through their read positions: GetSize() counts
    // bytes already taken too, and is 0 exactly when nothing waits.
    EngineCore::CommandBuffer& GetControlQueue() { return m_controlFrames; }
    EngineCore::CommandBuffer& GetMessageQueue() { return m_messages; }
    EngineCore::Buffer& GetVoiceQueue() { return m_voiceFrames; }
    EngineCore::CommandBuffer& GetLivenessQueue() { return m_livenessFrames; }

    // Appends one control frame to output; true when anything was written.
    // Needs a network manager with a KVBIN manager and a game manager.
    bool WriteControlFrame(uint32_t code, uint32_t user, uint32_t extra, EngineCore::Buffer& output, int mode);
    // Splits received bytes into frames and hands them on; returns the
    // offset past the last frame handled (0 when none). A frame longer than
    // its letter allows, or too many bytes without a tag, set the error flag
    // and return the whole size, so that the caller drops everything.
    // With a room, frames are taken only while it lasts (the first frame
    // of a connection holding nothing always): what they added is taken
    // from it, and full is set when a whole frame was left for lack of it.
    // With a liveness queue, pings and pongs go there.
    struct ReadRoom
    {
        uint32_t bytes;
        uint32_t records;
        bool holdsNothing;
        bool full;
    };
    uint32_t ReadFrames(EngineCore::Buffer& received, EngineCore::CommandBuffer& messages,
                        EngineCore::CommandBuffer& control, EngineCore::Buffer* voice, ReadRoom* room = nullptr,
                        EngineCore::CommandBuffer* liveness = nullptr);
    // Message records in [data, data + size): 16-bit sizes and their bytes.
    static uint32_t CountRecords(const uint8_t* data, uint32_t size);

    // ---- Processing of what arrived (main thread, KVBINRequestProcess.cpp)
    // At most kControlFramesPerUpdate frames; the rest wait in the queue
    // for the next call.
    void ProcessControl();
    // Every ping and pong taken apart from the other control frames: they
    // change no user, so they need not wait for the messages before them.
    void ProcessLiveness();
    // Frames the last ProcessControl handled.
    uint32_t GetLastControlFrameCount() const { return m_lastControlFrameCount; }
    // A connection made again belongs to a session not known yet: until the
    // host answers its join, what is addressed to users of the session
    // before is dropped (and counted with the manager), not sent to whoever
    // holds their IDs now.
    bool IsSessionLost() const { return m_sessionLost; }
    // At most kMessagesPerUpdate records; the rest wait in the queue.
    void DeliverMessages();
    void ProcessStreams();

    // ---- Network thread
    // 0 when the connection is or breaks; 1 otherwise.
    int SendStep();
    // Only whole frames restart the timers (and a control frame clears the
    // missed time-outs): bytes that make no frame answer nothing.
    int ReceiveStep();

    // ---- Transport dispatch (the manager's loops and the steps call these)
    bool Connect();
    // Bytes moved, 0 when nothing was (or for a reserved transport), -1 on
    // failure.
    int32_t Send(EngineCore::Buffer& buffer);
    // The bytes of the queue from its read position on.
    int32_t SendPending(EngineCore::CommandBuffer& queue);
    int32_t Receive(EngineCore::Buffer& buffer);
    bool Reconnect();
    bool Listen(uint16_t port);
    void Close();

    // ---- TCP (KVBINRequestSocket.cpp)
    // Never waits for the name server. A name found is kept until the host
    // changes; a name not found is looked up again at most once a time-out
    // (a client tries to connect on every pass), and so is the proxy's.
    HostNameLookUp::Result ResolveAddress(sockaddr_in& address, bool throughProxy) const;
    // Never waits for the peer: false while the connect is under way, the
    // next calls follow it (its result read with SO_ERROR).
    bool ConnectTCP();
    bool ProxyHandshake(int32_t socket);
    bool ReconnectTCP();
    bool ListenTCP(uint16_t port);
    int32_t SendTCP(const uint8_t* bytes, uint32_t count);
    int32_t ReceiveTCP(EngineCore::Buffer& buffer);
    void CloseTCP();

    // Test hook: the network thread's incoming sets.
    bool GetIncomingSelector() const { return m_incomingSelector; }
    EngineCore::CommandBuffer& GetIncomingControl(bool setA) { return m_incoming[setA ? 0 : 1].control; }
    EngineCore::CommandBuffer& GetIncomingMessages(bool setA) { return m_incoming[setA ? 0 : 1].messages; }
    // Moved to start at what is not sent yet.
    EngineCore::Buffer& GetSendQueue()
    {
        CompactFront(m_sendQueue);
        return m_sendQueue;
    }
    EngineCore::Buffer& GetVoiceSendQueue()
    {
        CompactFront(m_voiceSendQueue);
        return m_voiceSendQueue;
    }
    EngineCore::Mutex& GetSendMutex() { return m_sendMutex; }

private:
    enum QueueKind : uint32_t { kQueueMessages, kQueueControl, kQueueVoice, kQueueLiveness };
    struct IncomingSet
    {
        EngineCore::CommandBuffer messages;
        EngineCore::CommandBuffer control;
        EngineCore::Buffer voice;
        EngineCore::CommandBuffer liveness;
        // Message records in messages.
        uint32_t records = 0;
        bool IsEmpty() const
        {
            return !messages.GetSize() && !control.GetSize() && !voice.GetSize() && !liveness.GetSize();
        }
        EngineCore::Buffer& Queue(QueueKind kind)
        {
            return kind == kQueueMessages  ? messages
                 : kind == kQueueControl   ? static_cast<EngineCore::Buffer&>(control)
                 : kind == kQueueVoice     ? voice
                                           : static_cast<EngineCore::Buffer&>(liveness);
        }
    };

    // Appends to a queue that grows by doubling: a host's many small frames
    // would otherwise copy the whole queue once each.
    bool AppendToQueue(EngineCore::Buffer& queue, uint32_t count, const void* bytes);
    // Takes count bytes from the front of a queue by moving its read
    // position; the rest moves to the start only once as much was taken as
    // is left, so each byte taken pays for at most one byte moved.
    void TakeFront(EngineCore::CommandBuffer& queue, uint32_t count);
    // Moves what is not taken yet to the queue's start (read position 0).
    void CompactFront(EngineCore::CommandBuffer& queue);
    // Under the send mutex: appends a frame to one of the send queues
    // within kSendQueueBytes; past it the peer is too slow, and this frame
    // and all after it are refused (counted). False when not queued.
    bool QueueLocked(EngineCore::CommandBuffer& queue, uint32_t length, const uint8_t* frame);
    uint32_t PendingSendLocked() const
    {
        return m_sendQueue.GetSize() - m_sendQueue.GetReadPosition() + m_voiceSendQueue.GetSize() -
               m_voiceSendQueue.GetReadPosition();
    }
    KVBINConnectionManager* GetManager() const;
    GameManager* GetGameManager() const;
    EngineCore::Game* GetGame() const;
    uint32_t GetTimeoutSeconds() const;
    bool IsServing() const;

    // Moves the owned set's queues into their main-thread queues together,
    // or turns the selector when the owned set is empty and the other is
    // not. Under the rules of DrainIncoming.
    void DrainSet(uint32_t own);
    // Under the set's mutex: moves one queue and its share of the counts.
    void MoveQueue(uint32_t set, QueueKind kind);
    // Under the set's mutex: stores its counts.
    void CountSet(uint32_t set);
    // Network thread: the room left under the bound.
    ReadRoom UnreadRoom() const;
    void HandleControlFrames(const uint8_t* data, uint32_t size);
    // Under the send mutex, as a connection is made again: drops every frame
    // of the send queues (a new session takes nothing of the one before)
    // and holds back control frames until the greeting; the messages
    // dropped.
    uint32_t DropQueuedMessagesLocked();
    // A player's connection lost and not made again yet: the next one drops
    // the messages queued meanwhile, so they are dropped as they come and an
    // outage never fills the queue to giving the host up.
    bool AwaitsComeback() const { return m_clientSide && m_pingPending && !IsConnected(); }
    // Under the send mutex: drops the rest of the frames the connection
    // before had begun to send, which a new stream cannot finish; 1 when one
    // of them carried a message.
    uint32_t DropHalfSentFramesLocked();
    // Main thread: the host answered this device's join; what was dropped
    // since the connection was lost is said once.
    void EndSessionLoss();
    // Under the send mutex: whether a control frame of this code may be
    // queued now. A connection made again opens with its greeting: what is
    // written before it belongs to the session before.
    bool TakesControlLocked(uint32_t code);
    // Counts and says, once, the messages not queued for a peer whose
    // stream had ended.
    void ReportDroppedForEnded();
    // Message frames, a cut one among them, in the receive buffer.
    uint32_t CountReceivedFrames() const;
    // Network thread: the stream was read to its end and the game took all
    // of it; what a cut frame held is counted, and the error flag set.
    void EndStream();
    // Counts received messages that will never reach the game and says so
    // once, with the count and why.
    void ReportUndelivered(uint32_t count, const char* why);
    EngineCore::Buffer& DrainTarget(QueueKind kind);
    // One control frame for one user; the user is never -1 here.
    bool WriteOneControl(uint32_t code, uint32_t user, uint32_t extra, EngineCore::Buffer& output, int mode);
    void WriteHeader(EngineCore::Buffer& output, uint8_t letter, uint32_t length, uint32_t first, uint32_t second) const;
    void WriteSessionList(EngineCore::Buffer& output) const;
    // The frame at [at, at + 17 + length) of received, already checked.
    void HandleFrame(uint8_t* frame, uint32_t length, EngineCore::CommandBuffer& messages,
                     EngineCore::CommandBuffer& control, EngineCore::Buffer* voice,
                     EngineCore::CommandBuffer* liveness);
    void HandleMessageFrame(uint8_t* frame, uint32_t length, EngineCore::CommandBuffer& messages);
    void HandleBroadcastFrame(uint8_t* frame, uint32_t length, bool sceneTest, EngineCore::CommandBuffer& messages);
    // Host side: the connections a broadcast frame goes to, into
    // m_relayScratch, each once.
    void CollectRelayRoutes(const uint8_t* frame, bool sceneTest);
    // Under the send mutex. tail: the bytes at the queue's front that finish
    // a frame already begun, updated by what went; tailIsMessage: whether
    // that frame carries a message.
    bool SendQueue(EngineCore::CommandBuffer& queue, uint32_t& tail, bool* tailIsMessage);
    // The game's user as seen from this thread; false when the game lacks it.
    bool LookUpUser(uint32_t id, bool& local, uint32_t& scene);
    // This device's users (the broadcasts reach them alone).
    void GatherUsers(KVBINConnectionManager* manager);
    // Processing steps (KVBINRequestProcess.cpp). Each reads its payload
    // within [payload, payload + length); false when the payload is short.
    bool ProcessOneControl(uint8_t letter, uint32_t user, uint32_t code, const uint8_t* payload, uint32_t length);
    void ProcessJoin(bool fromClient, uint32_t user, const uint8_t* payload, uint32_t length);
    bool ProcessHandshakeReply(const uint8_t* payload, uint32_t length);
    void ProcessHello(bool fromClient, uint32_t user, uint32_t code, const uint8_t* payload, uint32_t length);
    bool IsGameAccepted(uint32_t gameID) const;
    void RouteAndAdd(uint32_t user, uint32_t scene);
    bool PlayVoice(uint32_t speaker, uint32_t rate, uint8_t channels, const uint8_t* data, uint32_t length);
    int32_t CreateConfiguredSocket() const;
    bool WaitForProxyReply(int32_t socket, uint8_t reply[8]);
    enum BeginResult
    {
        kBeginConnected,
        kBeginWaiting,
        kBeginFailed
    };
    BeginResult BeginConnect(const sockaddr_in& address, bool throughProxy);
    // A connect that ended: the stream starts when it completed (and the
    // proxy granted it); otherwise the socket is closed and false.
    bool FinishConnect(int32_t socket, bool completed, bool throughProxy);
    bool ConnectThroughProxy();
    // No connection: the wake-up decides whether the request may try again
    // (on the network thread it is asked of the main thread's next update).
    bool FailConnect();
    // A connection that stands: what was left of the stream before it
    // (its error, received bytes, the round-trip ping it waited for) goes.
    void StartStream(int32_t socket);

    // Atomic where the main thread writes what the network thread reads.
    std::atomic<bool> m_pingPending{false};
    std::atomic<bool> m_clientSide{true};
    std::atomic<uint8_t> m_role{0};
    std::atomic<uint8_t> m_serverLevel{0};
    std::atomic<uint8_t> m_clientLevel{0};
    EngineCore::Buffer m_receiveBuffer;
    EngineCore::Timer m_activityTimer;
    EngineCore::Timer m_receiveTimer;
    std::atomic<uint32_t> m_missedPings{0};
    // Main-thread queues.
    EngineCore::CommandBuffer m_controlFrames;
    EngineCore::CommandBuffer m_messages;
    EngineCore::Buffer m_voiceFrames;
    EngineCore::CommandBuffer m_livenessFrames;
    EngineCore::Buffer m_controlScratch;
    // The control frames being processed.
    EngineCore::Buffer m_processScratch;
    // Incoming sets A (0) and B (1). True: the network thread fills A and
    // the main thread drains B. Written by the main thread only.
    IncomingSet m_incoming[2];
    EngineCore::Mutex m_incomingMutex[2];
    std::atomic<bool> m_incomingSelector{true};
    // The unread counts: each set's, stored under its mutex whenever it
    // changes, and the main-thread queues'.
    std::atomic<uint32_t> m_setBytes[2] = {{0}, {0}};
    std::atomic<uint32_t> m_setRecords[2] = {{0}, {0}};
    std::atomic<uint32_t> m_mainBytes{0};
    std::atomic<uint32_t> m_mainRecords{0};
    // Network thread: whole frames wait in the receive buffer for room.
    bool m_readHeldBack = false;
    // The peer's stream is over; the socket was read to its end (network
    // thread), by a reset.
    std::atomic<bool> m_streamEnding{false};
    bool m_readToEnd = false;
    // Messages of a stream that ended, dropped by the main thread for want
    // of a game; said as the stream ends.
    std::atomic<uint32_t> m_droppedWithoutGame{0};
    // Messages for a peer whose stream ended, not queued; said as it ends.
    std::atomic<uint32_t> m_droppedForEnded{0};
    bool m_streamReset = false;
    // Network thread: since this side last posted a sign of life.
    EngineCore::Timer m_aliveTimer;
    // Frames waiting to go out, under the send mutex.
    EngineCore::CommandBuffer m_sendQueue;
    EngineCore::Mutex m_sendMutex;
    EngineCore::CommandBuffer m_voiceSendQueue;
    // Under the send mutex: bytes ever queued for the peer and taken by it,
    // and marks of what was queued by when, oldest first, for the delay.
    struct PaceMark
    {
        std::chrono::steady_clock::time_point at;
        uint64_t queued;
    };
    uint64_t m_queuedTotal = 0;
    uint64_t m_takenTotal = 0;
    PaceMark m_paceMarks[kPaceMarks] = {};
    uint32_t m_paceFirst = 0;
    uint32_t m_paceCount = 0;
    float m_slowWaitSeconds = 0.0f;
    // Messages refused once the peer was too slow.
    uint32_t m_refusedMessages = 0;
    std::atomic<SlowReason> m_slowReason{kNotSlow};
    std::atomic<uint64_t> m_queueBytesMoved{0};
    // Under the send mutex: the bytes at the front of each send queue that
    // finish a frame the connection has begun to send. Both queues share one
    // stream, so a frame begun in one is finished before the other sends;
    // a new connection drops them.
    uint32_t m_sendTail = 0;
    uint32_t m_voiceSendTail = 0;
    bool m_sendTailIsMessage = false;
    // Connections a broadcast was relayed to, network thread only.
    EngineCore::Array<KVBINRequest*, EngineCore::kMemCategoryNetwork> m_relayScratch;
    // This device's users for the frame reader, filled by GatherUsers.
    EngineCore::Array<KVBINUserView, EngineCore::kMemCategoryNetwork> m_userScratch;
    // A peer that sends one foreign message record sends many: said once.
    bool m_foreignRecordReported = false;
    // The host refused this game: said once.
    bool m_refusalReported = false;
    // Client side, main thread: the server confirmed this device's user in
    // a session (code 1) and has not taken it out since (code 2). A code 2
    // while a join waits then leaves the old session rather than refusing.
    bool m_localUserInSession = false;
    // Client side, main thread: a host greeted this device while it was in
    // a session (one that came back); the answer to its join replaces the
    // distant users of the host before with the session's members.
    bool m_rejoining = false;
    // Client side, main thread: the ID the last hello for the local user
    // named. A hello answered on a connection that was made again before
    // the answer came may name it after the answer to an older greeting
    // already moved the user: that user takes the ID all the same.
    uint32_t m_greetedAs = UINT32_MAX;
    // Set by the network thread as a connection is made again, under the
    // send mutex; cleared by the main thread once the session is known.
    std::atomic<bool> m_sessionLost{false};
    // Under the send mutex: a connection made again has not queued its
    // greeting yet.
    bool m_greetingDue = false;
    // A peer's connection spoke for users it does not carry: said once.
    bool m_strangerReported = false;
    uint32_t m_lastControlFrameCount = 0;
    // Guards both timers, which the two threads restart.
    EngineCore::Mutex m_timerMutex;
    std::atomic<uint32_t> m_postedControls{0};
    std::atomic<bool> m_roundTripPingOut{false};
    EngineCore::SNDStream* m_voiceStream = nullptr;
    NetworkManager* m_networkManager = nullptr;
    EngineCore::String m_host;
    uint16_t m_port = kNoPort;
    TransportKind m_transportKind = kTransportTCP;
    EngineCore::String m_peerName;
    mutable EngineCore::Mutex m_peerNameMutex;
    // Network thread, and the main thread while that thread is stopped.
    mutable HostNameLookUp m_resolvedHost;
    mutable HostNameLookUp m_resolvedProxy;
    std::atomic<int32_t> m_socket{-1};
    // A TCP connect under way (-1: none); network thread, and the main
    // thread while that thread is stopped.
    std::atomic<int32_t> m_connecting{-1};
    bool m_connectingThroughProxy = false;
    std::atomic<bool> m_reconnecting{false};
    std::atomic<bool> m_error{false};
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_unreachable{false};
};

} // namespace ClientCore
} // namespace Orrery
