/*
 * Calls on a session change the shared registry under its one mutex and queue events there instead
 * of calling delegates directly. An eventfd then wakes the main run loop, where DeliverPending
 * takes the events one by one and calls the receivers with the mutex released. Sessions refer to
 * each other by number, so a session destroyed meanwhile is simply not found. An open connection
 * request is recorded on both sides, in the asker's m_attempts and the asked session's
 * m_requestsIn; accepting, denying, expiry and Destroy each clear both records together.
 */
#include "HostPeerSession.h"

#include "../Process/HostRunLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

using ClientCore::KVBINPeerSession;
using ClientCore::KVBINPeerSessionDelegate;

// The kind picks the callback and also its receiver: data goes to the session's m_handler, the
// other kinds to its m_delegate.
enum HostPeerEventKind : uint32_t
{
    kHostPeerEventState,
    kHostPeerEventRequest,
    kHostPeerEventFailed,
    kHostPeerEventData
};

// One callback waiting for the main thread: to session target, about peer.
struct HostPeerEvent
{
    // An id and not a pointer, since the session may be destroyed while the event waits.
    uint32_t target;
    HostPeerEventKind kind;
    std::string peer;
    // Read for state events only; 0 for the others.
    uint32_t state;
    // The event's own copy of the bytes, so a sender may reuse its buffer as soon as SendData
    // returns.
    std::vector<uint8_t> data;
};

// Every session of the process and the callbacks queued for them.
struct HostPeerAir
{
    std::mutex mutex;
    // Does not own the sessions: Create adds each one, and Destroy takes it out before deleting
    // it.
    std::map<uint32_t, HostPeerSession*> sessions;
    std::deque<HostPeerEvent> events;
    // Starts at 1, so that 0, which strtoul gives for text without a number, names no session.
    uint32_t nextID = 1;
    // Stays -1 until a Create makes the eventfd. Without it events are still queued, but only a
    // direct call of DeliverPending brings them out.
    int wakeDescriptor = -1;

    static HostPeerAir& Get()
    {
        // Kept on the heap and not deleted, so that the mutex still exists for a thread that sends
        // while the process exits.
        static HostPeerAir* air = new HostPeerAir();
        return *air;
    }
    // Caller holds the mutex, and uses the result only while holding it: another session may be
    // destroyed once it is released.
    HostPeerSession* Find(uint32_t id)
    {
        auto found = sessions.find(id);
        return found == sessions.end() ? nullptr : found->second;
    }
    HostPeerSession* Find(const EngineCore::String& peer)
    {
        // A peer's name is its id in decimal, as the constructor writes it: "12" finds session 12.
        // Null or empty text finds none.
        const char* text = peer.GetBuffer();
        return text && *text ? Find(static_cast<uint32_t>(std::strtoul(text, nullptr, 10))) : nullptr;
    }
    // Caller holds the mutex.
    void Queue(uint32_t target, HostPeerEventKind kind, const std::string& about, uint32_t state = 0,
               const uint8_t* data = nullptr, uint32_t size = 0)
    {
        // With the default null and 0 the range is empty, and the event carries no bytes.
        events.push_back(HostPeerEvent{target, kind, about, state, std::vector<uint8_t>(data, data + size)});
        if (wakeDescriptor >= 0)
        {
            // The eventfd adds up what is written: three events queued before a read leave 3,
            // which a single read clears. One wake must therefore empty the whole queue.
            const uint64_t one = 1;
            (void)!write(wakeDescriptor, &one, sizeof(one));
        }
    }
    // Caller holds the mutex; both sides hear of it.
    void Unlink(HostPeerSession* a, HostPeerSession* b)
    {
        // Links are kept on both sides, so a's side alone tells whether there is one. Without a
        // link nothing is queued, and a second call has no effect.
        if (!a->m_connected.erase(b->m_id))
            return;
        b->m_connected.erase(a->m_id);
        Queue(a->m_id, kHostPeerEventState, b->m_peerID, KVBINPeerSession::kPeerDisconnected);
        Queue(b->m_id, kHostPeerEventState, a->m_peerID, KVBINPeerSession::kPeerDisconnected);
    }
    // Caller holds the mutex: attempts past their deadline fail.
    void ExpireAttempts(double now)
    {
        for (auto& entry : sessions)
        {
            HostPeerSession* session = entry.second;
            for (auto it = session->m_attempts.begin(); it != session->m_attempts.end();)
            {
                // An attempt made at 100 s with a time-out of 5 s holds 105 and fails on the first
                // pass at or after that time.
                if (it->second > now)
                {
                    ++it;
                    continue;
                }
                if (HostPeerSession* target = Find(it->first))
                {
                    // With the request gone, a late AcceptConnectionFromPeer returns false instead
                    // of connecting after the failure.
                    target->m_requestsIn.erase(session->m_id);
                    Queue(session->m_id, kHostPeerEventFailed, target->m_peerID);
                }
                it = session->m_attempts.erase(it);
            }
        }
    }
    static void DropAttempt(HostPeerSession* from, uint32_t to)
    {
        // The set is ordered by id and deadline together, so an id alone needs a scan.
        // ConnectToPeer drops the old attempt before adding one, so there is at most one match.
        for (auto it = from->m_attempts.begin(); it != from->m_attempts.end(); ++it)
        {
            if (it->first == to)
            {
                from->m_attempts.erase(it);
                return;
            }
        }
    }
};

namespace {
// Steady clock, so that setting the system's time neither shortens nor extends an attempt.
double HostPeerNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HostPeerWake(int descriptor, uint32_t, void*)
{
    // Reading clears the counter, and comes before delivery: an event queued during or after it
    // writes again and makes the descriptor readable anew.
    uint64_t count;
    (void)!read(descriptor, &count, sizeof(count));
    HostPeerSession::DeliverPending();
}
} // namespace

HostPeerSession::HostPeerSession(uint32_t id, uint32_t mode) : m_id(id), m_mode(mode), m_peerID(std::to_string(id))
{
    // Zeroed, and gethostname is given one byte less, so that a name cut short still ends in a
    // null.
    char host[64] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || !host[0])
        std::snprintf(host, sizeof(host), "localhost");
    m_displayName = std::string(host) + " (" + m_peerID + ")";
}

KVBINPeerSession* HostPeerSession::Create(uint32_t mode)
{
    if (mode != kModeServer && mode != kModeClient)
        return nullptr;
    HostPeerAir& air = HostPeerAir::Get();
    // Set under the lock but acted on after it, so that the run loop is not called with the
    // registry locked.
    bool registerWake = false;
    HostPeerSession* session;
    {
        std::lock_guard<std::mutex> lock(air.mutex);
        session = new HostPeerSession(air.nextID++, mode);
        air.sessions[session->m_id] = session;
        // Normally only the first session gets here; if eventfd fails, the next Create tries
        // again.
        if (air.wakeDescriptor < 0)
        {
            air.wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            registerWake = air.wakeDescriptor >= 0;
        }
    }
    // The run loop delivers on the main thread, where sessions are made.
    if (registerWake)
        HostRunLoop::GetMain()->AddSource(air.wakeDescriptor, HostRunLoop::kEventReadable, HostPeerWake, nullptr);
    return session;
}

uint32_t HostPeerSession::GetSessionCount()
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    return static_cast<uint32_t>(air.sessions.size());
}

uint32_t HostPeerSession::DeliverPending()
{
    HostPeerAir& air = HostPeerAir::Get();
    uint32_t delivered = 0;
    for (;;)
    {
        HostPeerEvent event;
        KVBINPeerSessionDelegate* to = nullptr;
        {
            std::lock_guard<std::mutex> lock(air.mutex);
            // Before the test for an empty queue, so that a failure found now is delivered by this
            // same call. It runs again after each event.
            air.ExpireAttempts(HostPeerNow());
            if (air.events.empty())
                return delivered;
            event = std::move(air.events.front());
            air.events.pop_front();
            // The receiver is looked up at delivery, not when queuing, so a delegate set late
            // still gets the events that are waiting.
            HostPeerSession* target = air.Find(event.target);
            if (target)
                to = event.kind == kHostPeerEventData ? target->m_handler : target->m_delegate;
        }
        // Without the lock: a delegate may call back into any session.
        if (!to)
            continue;
        const EngineCore::String peer(event.peer.c_str());
        switch (event.kind)
        {
        case kHostPeerEventState:
            to->OnPeerStateChanged(peer, event.state);
            break;
        case kHostPeerEventRequest:
            to->OnConnectionRequest(peer);
            break;
        case kHostPeerEventFailed:
            to->OnConnectionFailed(peer);
            break;
        case kHostPeerEventData:
            to->OnDataReceived(event.data.data(), static_cast<uint32_t>(event.data.size()), peer);
            break;
        }
        // Events whose session is gone or has no receiver are dropped uncounted.
        ++delivered;
    }
}

void HostPeerSession::Destroy()
{
    HostPeerAir& air = HostPeerAir::Get();
    {
        std::lock_guard<std::mutex> lock(air.mutex);
        // Unlink erases from m_connected, so each turn starts again at begin() rather than keeping
        // an iterator.
        while (!m_connected.empty())
            air.Unlink(this, air.Find(*m_connected.begin()));
        for (const auto& attempt : m_attempts)
        {
            if (HostPeerSession* target = air.Find(attempt.first))
                target->m_requestsIn.erase(m_id);
        }
        for (uint32_t asking : m_requestsIn)
        {
            if (HostPeerSession* from = air.Find(asking))
            {
                // Removed here so that the attempt does not outlive the session it names; the
                // asker hears of a failure at once, not at its deadline.
                HostPeerAir::DropAttempt(from, m_id);
                air.Queue(asking, kHostPeerEventFailed, m_peerID);
            }
        }
        air.sessions.erase(m_id);
    }
    // Out of the map, the session can no longer be found through the registry. Events still queued
    // for it are dropped at delivery.
    delete this;
}

void HostPeerSession::SetDelegate(KVBINPeerSessionDelegate* delegate)
{
    std::lock_guard<std::mutex> lock(HostPeerAir::Get().mutex);
    m_delegate = delegate;
}

void HostPeerSession::SetDataReceiveHandler(KVBINPeerSessionDelegate* handler)
{
    std::lock_guard<std::mutex> lock(HostPeerAir::Get().mutex);
    m_handler = handler;
}

void HostPeerSession::SetAvailable(bool available)
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    if (available == m_available)
        return;
    // Going unavailable queues nothing and keeps existing links; it makes later ConnectToPeer
    // calls to this session fail.
    m_available = available;
    if (!available)
        return;
    // Searching sessions see hosts; a new host is seen by those searching.
    for (const auto& entry : air.sessions)
    {
        HostPeerSession* other = entry.second;
        if (other == this || !other->m_available || other->m_mode == m_mode)
            continue;
        // Only the client side is told, whichever comes second: with server 1 and client 2,
        // session 2 hears of 1 in either order.
        if (m_mode == kModeClient)
            air.Queue(m_id, kHostPeerEventState, other->m_peerID, kPeerAvailable);
        else
            air.Queue(other->m_id, kHostPeerEventState, m_peerID, kPeerAvailable);
    }
}

void HostPeerSession::ConnectToPeer(const EngineCore::String& peer, float timeoutSeconds)
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    HostPeerSession* target = air.Find(peer);
    if (!target || target == this || !target->m_available)
    {
        // Nothing answers: the failure names the peer that was asked for.
        air.Queue(m_id, kHostPeerEventFailed, peer.GetBuffer() ? peer.GetBuffer() : "");
        return;
    }
    // Asking again replaces the earlier deadline instead of leaving two, of which the older would
    // report a failure.
    HostPeerAir::DropAttempt(this, target->m_id);
    m_attempts.insert({target->m_id, HostPeerNow() + timeoutSeconds});
    target->m_requestsIn.insert(m_id);
    air.Queue(target->m_id, kHostPeerEventRequest, m_peerID);
}

bool HostPeerSession::AcceptConnectionFromPeer(const EngineCore::String& peer)
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    HostPeerSession* from = air.Find(peer);
    // Nothing is erased when the request was never made, was already answered or has expired.
    if (!from || !m_requestsIn.erase(from->m_id))
        return false;
    // Otherwise the attempt would later expire and report a failure on a connection that was made.
    HostPeerAir::DropAttempt(from, m_id);
    m_connected.insert(from->m_id);
    from->m_connected.insert(m_id);
    air.Queue(m_id, kHostPeerEventState, from->m_peerID, kPeerConnected);
    air.Queue(from->m_id, kHostPeerEventState, m_peerID, kPeerConnected);
    return true;
}

void HostPeerSession::DenyConnectionFromPeer(const EngineCore::String& peer)
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    HostPeerSession* from = air.Find(peer);
    if (!from || !m_requestsIn.erase(from->m_id))
        return;
    HostPeerAir::DropAttempt(from, m_id);
    // The asker gets the same event as for a time-out, so it cannot tell the two apart.
    air.Queue(from->m_id, kHostPeerEventFailed, m_peerID);
}

void HostPeerSession::DisconnectFromAllPeers()
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    while (!m_connected.empty())
        air.Unlink(this, air.Find(*m_connected.begin()));
}

void HostPeerSession::DisconnectPeerFromAllPeers(const EngineCore::String& peer)
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    // Ends only the link between this session and that peer; the peer's links to others stay.
    if (HostPeerSession* other = air.Find(peer))
        air.Unlink(this, other);
}

EngineCore::String HostPeerSession::GetDisplayNameForPeer(const EngineCore::String& peer) const
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    const HostPeerSession* other = air.Find(peer);
    return other ? EngineCore::String(other->m_displayName.c_str()) : EngineCore::String();
}

bool HostPeerSession::SendData(const uint8_t* data, uint32_t size, const EngineCore::String& peer)
{
    HostPeerAir& air = HostPeerAir::Get();
    std::lock_guard<std::mutex> lock(air.mutex);
    HostPeerSession* other = air.Find(peer);
    // Sending needs an accepted connection. True means that the data is queued, not that a handler
    // has received it.
    if (!other || !m_connected.count(other->m_id))
        return false;
    air.Queue(other->m_id, kHostPeerEventData, m_peerID, 0, data, size);
    return true;
}

} // namespace Platform
} // namespace Orrery
