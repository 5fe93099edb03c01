/*
 * Keeps the requests of the KVBIN transport, the routes from users to requests and the session
 * with its members, and writes outgoing frames. A message route says which request carries a user,
 * and a session counts its members per request, so notices go out once per connection. Those
 * counts are derived from the message routes, so a change of route or membership must adjust them
 * while the old route can still be read. Methods that change these tables hold m_listMutex, and
 * those ending in Locked expect the caller to hold it. CheckSessionInvariants rebuilds the counts
 * and compares them.
 */
#include "KVBINConnectionManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

KVBINConnectionManager::KVBINConnectionManager() : m_protocolTag(kClientTag)
{
    SetName("KVBIN");
    m_memberScratch.Grow(kMemberScratchReserve);
    m_bluetoothAvailable = KVBINBluetoothIsAvailable(this);
}

// The order matters: work is stopped before the tables it may use are emptied, and the Bluetooth
// controller is released last, so requests being destroyed can still be unbound from it. Sessions
// are owned through raw pointers in the table, so each is deleted explicitly.
KVBINConnectionManager::~KVBINConnectionManager()
{
    m_resetOnStop = false;
    StopAndWait();
    DestroyListener();
    DestroyAllRequests();
    m_messageRoutes.RemoveAll();
    m_voiceRoutes.RemoveAll();
    while (m_sessions.GetCount())
        DeleteSessionAt(m_sessions.GetCount() - 1);
    KVBINBluetoothRelease(this);
}

bool KVBINConnectionManager::SetProtocolTag(const String& tag)
{
    // The frame writers copy kTagSize bytes from the tag without checking its length, so a tag of
    // another length is refused and the old one stays.
    if (tag.GetCharCount() != KVBINFrame::kTagSize)
        return false;
    m_protocolTag = tag;
    return true;
}

// ---------------------------------------------------------------------------
// Frame writers

int KVBINConnectionManager::WriteMessageFrame(CommandBuffer* stream, uint32_t sender, uint32_t target, Buffer* output)
{
    if (!stream)
        return 1;
    const uint32_t start = stream->GetReadPosition();
    const uint32_t size = stream->GetSize();
    // The size field and the kind byte must be there, and the whole record.
    if (start >= size || size - start < KVBINFrame::kRecordOffsetKind + 1)
    {
        stream->SetReadPosition(size);
        return 1;
    }
    const uint8_t* record = stream->GetData() + start;
    // The size field does not count its own two bytes: a field of 10 means a record of 12 bytes.
    // The sum is compared with what remains, so a size larger than the stream is caught before the
    // record is used.
    const uint32_t recordLength = KVBINFrame::ReadU16(record) + 2u;
    if (recordLength > size - start)
    {
        stream->SetReadPosition(size);
        return 1;
    }
    const uint8_t kind = record[KVBINFrame::kRecordOffsetKind];
    stream->SetReadPosition(start + recordLength);
    if (!output)
        return 1;
    uint8_t letter;
    if (kind == KVBINFrame::kRecordKindUser)
        letter = KVBINFrame::kLetterMessage;
    else if (kind == KVBINFrame::kRecordKindScene)
        letter = KVBINFrame::kLetterSceneBroadcast;
    else
        return 1;
    uint8_t header[KVBINFrame::kHeaderSize];
    memcpy(header, m_protocolTag.GetBuffer(), KVBINFrame::kTagSize);
    header[KVBINFrame::kOffsetLetter] = letter;
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetLength, recordLength);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetFirstID, sender);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetSecondID, target);
    // The record may live in output's own block: reserve before taking its
    // address again.
    if (output->Reserve(output->GetSize() + KVBINFrame::kHeaderSize + recordLength))
    {
        output->AddData(KVBINFrame::kHeaderSize, header);
        output->AddData(recordLength, stream->GetData() + start);
    }
    if (kind == KVBINFrame::kRecordKindScene)
    {
        // Rewinding undoes the step past the record made above, so the next call starts at the
        // same record.
        stream->SetReadPosition(start);
        return 0;
    }
    return 1;
}

int KVBINConnectionManager::WriteStreamFrame(const Buffer& data, uint32_t user, uint32_t second, uint32_t format,
                                             Buffer& output)
{
    // The payload is copied aside before output is emptied, so data and output may be the same
    // buffer.
    m_voiceScratch.SetSize(0);
    m_voiceScratch.AddData(data.GetSize(), data.GetData());
    const uint32_t dataLength = m_voiceScratch.GetSize();
    output.SetSize(0);
    uint8_t header[KVBINFrame::kHeaderSize + KVBINFrame::kVoiceHeaderSize];
    memcpy(header, m_protocolTag.GetBuffer(), KVBINFrame::kTagSize);
    header[KVBINFrame::kOffsetLetter] = KVBINFrame::kLetterVoice;
    // Two lengths are written: the frame's length covers the voice header and the payload, while
    // the first field of the voice header covers the payload alone.
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetLength, dataLength + KVBINFrame::kVoiceHeaderSize);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetFirstID, user);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetSecondID, second);
    KVBINFrame::WriteU32(header + KVBINFrame::kHeaderSize, dataLength);
    // Only the low 24 bits of the format are kept, so 0x12000001 is written as 0x00000001.
    KVBINFrame::WriteU32(header + KVBINFrame::kHeaderSize + 4, format & 0xFFFFFF);
    if (output.Reserve(sizeof(header) + dataLength))
    {
        output.AddData(sizeof(header), header);
        output.AddData(dataLength, m_voiceScratch.GetData());
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Requests

KVBINRequest* KVBINConnectionManager::CreateRequest(int32_t socket)
{
    KVBINRequest* request = Memory::New<KVBINRequest>(kMemCategoryNetwork, m_networkManager, m_transportKind);
    if (!request)
        return nullptr;
    // An adopted socket belongs to the request from now on. A peer's request
    // has no descriptor: its 0 only names the transport, and adopting it
    // would close standard input with the request.
    if (socket >= 0 && !(socket == 0 && m_transportKind == kTransportBluetooth))
        request->AdoptSocket(socket);
    MutexLock lock(m_listMutex);
    if (m_requests.Add(request) < 0)
    {
        // The lock is released first so that the request's destructor does not run while this
        // method holds m_listMutex.
        lock.Unlock();
        Memory::Delete(request);
        return nullptr;
    }
    if (m_transportKind == kTransportTCP && socket == 0 && m_bluetoothAvailable)
        m_transportKind = kTransportBluetooth;
    return request;
}

// Removes the request from every table here: its users leave their session and the game, then its
// connection entries, voice routes and list entry go. The request itself is not freed. Normally
// the users are collected and removed in one batch; if memory for that runs out, they go one at a
// time.
void KVBINConnectionManager::RemoveRequest(KVBINRequest* request)
{
    if (!request)
        return;
    MutexLock lock(m_listMutex);
    GameManager* gameManager = m_networkManager ? m_networkManager->GetGameManager() : nullptr;
    // The users it carried leave together: a host that goes may take a
    // whole session with it, and each user costs a step, not a walk.
    m_departingUsers.RemoveAll(false);
    bool together = true;
    // A route of another request leaves the flag true without adding anything. A failed Add turns
    // it false and ends the loop. Users are collected in route table order, which the RemoveSorted
    // calls below depend on.
    for (uint32_t i = 0; together && i < m_messageRoutes.GetCount(); ++i)
        together = m_messageRoutes.GetValueAt(i) != request || m_departingUsers.Add(m_messageRoutes.GetKeyAt(i)) >= 0;
    const uint32_t count = m_departingUsers.GetCount();
    // This room is secured before the first notice goes out, because RemoveMembersLocked would
    // otherwise have to stop halfway. With a capacity of 8 and 20 users, the array grows by 12.
    together = together && (m_departingJoins.GetCapacity() >= count ||
                            m_departingJoins.Grow(count - m_departingJoins.GetCapacity()));
    if (!together)
    {
        // No room to take them together: one by one.
        m_departingUsers.RemoveAll(false);
        RemoveRequestUsersOneByOne(request);
    }
    // After the one-by-one path the list is empty, so this loop and the block after it do nothing,
    // and the cleanup at the end still runs.
    for (uint32_t n = m_departingUsers.GetCount(); n-- > 0;)
    {
        // Each leave is told while the users after it are still members,
        // as one by one would; its connection count goes with it.
        const uint32_t user = m_departingUsers[n];
        if (m_serverMode)
            NotifySession(KVBINFrame::kCodeLeave, user, 0);
        // Lowering the count at once keeps later notices right. If the request carries three
        // members, the first leave sees two others on it, the second sees one, and the third sees
        // none and is not sent to it.
        MoveMemberRoute(user, request, nullptr);
    }
    if (m_departingUsers.GetCount())
    {
        // Room for the join numbers was made above.
        RemoveMembersLocked(m_departingUsers.GetItems(), count);
        if (gameManager)
            gameManager->RemoveUsers(m_departingUsers.GetItems(), count);
        // The message routes go last because NotifySession finds the leaving user's own connection
        // through them.
        m_messageRoutes.RemoveSorted(m_departingUsers.GetItems(), count);
    }
    m_departingUsers.RemoveAll(false);
    // Whatever happened above, no session may keep a pointer to a request that is about to go
    // away.
    for (uint32_t s = 0; s < m_sessions.GetCount(); ++s)
        m_sessions.GetValueAt(s)->connections.Remove(request);
    // Voice routes are not part of the session counts, so they are simply dropped. The walk runs
    // backwards because RemoveAt shifts the entries behind it.
    for (uint32_t i = m_voiceRoutes.GetCount(); i-- > 0;)
    {
        if (m_voiceRoutes.GetValueAt(i) == request)
            m_voiceRoutes.RemoveAt(i);
    }
    for (uint32_t i = m_requests.GetCount(); i-- > 0;)
    {
        if (m_requests[i] == request)
            m_requests.RemoveAt(i);
    }
}

void KVBINConnectionManager::RemoveRequestUsersOneByOne(KVBINRequest* request)
{
    GameManager* gameManager = m_networkManager ? m_networkManager->GetGameManager() : nullptr;
    for (uint32_t i = m_messageRoutes.GetCount(); i-- > 0;)
    {
        // The index is checked against the current count on each turn, since the calls in the body
        // can shrink the table.
        if (i >= m_messageRoutes.GetCount() || m_messageRoutes.GetValueAt(i) != request)
            continue;
        const uint32_t user = m_messageRoutes.GetKeyAt(i);
        if (m_serverMode)
            NotifySession(KVBINFrame::kCodeLeave, user, 0);
        if (gameManager)
            gameManager->RemoveUser(user);
        // This must come before the route is removed: it looks the route up to know which
        // connection count to lower.
        RemoveUserFromSessionLocked(GetSessionOfUser(user), user);
        m_messageRoutes.Remove(user);
    }
}

// ---------------------------------------------------------------------------
// Routes

void KVBINConnectionManager::SetRoute(RouteTable& table, KVBINRequest* request, uint32_t user, uint8_t role)
{
    MutexLock lock(m_listMutex);
    if (request)
        request->SetRole(role);
    uint32_t index;
    const bool present = table.SearchIndex(user, index);
    KVBINRequest* previous = present ? table.GetValueAt(index) : nullptr;
    if (present)
        table.GetValueAt(index) = request;
    else if (!table.Add(user, request))
        return;
    // Just message routes feed the session counts. The previous request is passed along so that a
    // member who changes connection is taken off the old one and counted on the new one.
    if (&table == &m_messageRoutes)
        MoveMemberRoute(user, previous, request);
}

void KVBINConnectionManager::RegisterMessageRoute(KVBINRequest* request, uint32_t user)
{
    SetRoute(m_messageRoutes, request, user, KVBINRequest::kRoleMessageChannel);
}

void KVBINConnectionManager::RegisterVoiceRoute(KVBINRequest* request, uint32_t user)
{
    SetRoute(m_voiceRoutes, request, user, KVBINRequest::kRoleVoiceRegistering);
}

// Drops both routes but leaves the user in the session, so a member without a connection is a
// valid state. The count is lowered first, while the old route can still be read.
void KVBINConnectionManager::UnregisterUser(uint32_t user)
{
    MutexLock lock(m_listMutex);
    MoveMemberRoute(user, GetRouteOf(user), nullptr);
    m_messageRoutes.Remove(user);
    m_voiceRoutes.Remove(user);
}

// Hides dead requests from callers that want to send. GetRouteOf returns them too, because the
// session counts must follow the stored pointer whether or not the connection is alive.
KVBINRequest* KVBINConnectionManager::LiveRoute(const RouteTable& table, uint32_t user)
{
    uint32_t index;
    if (!table.SearchIndex(user, index))
        return nullptr;
    KVBINRequest* request = table.GetValueAt(index);
    return request && !request->IsDead() ? request : nullptr;
}

KVBINRequest* KVBINConnectionManager::GetMessageRequest(uint32_t user) const
{
    return LiveRoute(m_messageRoutes, user);
}

KVBINRequest* KVBINConnectionManager::GetVoiceRequest(uint32_t user) const { return LiveRoute(m_voiceRoutes, user); }

KVBINRequest* KVBINConnectionManager::GetRouteOf(uint32_t user) const
{
    uint32_t index;
    return m_messageRoutes.SearchIndex(user, index) ? m_messageRoutes.GetValueAt(index) : nullptr;
}

bool KVBINConnectionManager::HasMessageRoute(uint32_t user) const
{
    uint32_t index;
    return m_messageRoutes.SearchIndex(user, index);
}

// Finds the n-th user of a request, counted from 0 in table order. If users 3 and 9 use the
// request and user 7 another, n = 1 steps over 7 and gives 9. UINT32_MAX means the request carries
// no more than n users.
uint32_t KVBINConnectionManager::GetUserOfRequest(const KVBINRequest* request, uint32_t n) const
{
    for (uint32_t i = 0; i < m_messageRoutes.GetCount(); ++i)
    {
        if (m_messageRoutes.GetValueAt(i) != request)
            continue;
        if (n == 0)
            return m_messageRoutes.GetKeyAt(i);
        --n;
    }
    return UINT32_MAX;
}

// An empty name matches the first request without a peer, so callers looking for a real peer must
// rule out an empty name themselves.
KVBINRequest* KVBINConnectionManager::FindRequestByPeerName(const String& name) const
{
    for (uint32_t i = 0; i < m_requests.GetCount(); ++i)
    {
        const String& peer = m_requests[i]->GetPeerName();
        if ((name.IsEmpty() && peer.IsEmpty()) || (!name.IsEmpty() && peer == name))
            return m_requests[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sessions

KVBINConnectionManager::Session* KVBINConnectionManager::FindSession(const String& name) const
{
    uint32_t index;
    return !name.IsEmpty() && m_sessions.SearchIndex(name, index) ? m_sessions.GetValueAt(index) : nullptr;
}

// Goes through the session's name, not a stored pointer, so an entry that outlives its session
// gives null.
KVBINConnectionManager::Session* KVBINConnectionManager::SessionOfUser(uint32_t user) const
{
    uint32_t index;
    return m_userSessions.SearchIndex(user, index) ? FindSession(m_userSessions.GetValueAt(index)) : nullptr;
}

// Moves one member from one connection's count to another's. A null from is a join, a null to is a
// leave. With A at 2 and B at 1, one move gives A 1 and B 2; a second removes A's entry and leaves
// B at 3. No entry stays at zero.
void KVBINConnectionManager::MoveSessionConnection(Session& session, KVBINRequest* from, KVBINRequest* to)
{
    if (from == to)
        return;
    uint32_t index;
    if (from && session.connections.SearchIndex(from, index))
    {
        if (--session.connections.GetValueAt(index) == 0)
            session.connections.RemoveAt(index);
    }
    if (!to)
        return;
    if (session.connections.SearchIndex(to, index))
        ++session.connections.GetValueAt(index);
    else if (!session.connections.Add(to, 1))
        Log::WarningF(kLogCategoryNetwork, "A session member's connection could not be recorded: it hears no notice");
}

void KVBINConnectionManager::MoveMemberRoute(uint32_t user, KVBINRequest* from, KVBINRequest* to)
{
    uint32_t index;
    Session* session = from != to ? SessionOfUser(user) : nullptr;
    // The user must really be listed in joins; otherwise the counts would include someone who is
    // not a member.
    if (session && session->joins.SearchIndex(user, index))
        MoveSessionConnection(*session, from, to);
}

// Clears the counts but keeps the members, so it fits only where the message routes are being
// dropped too; otherwise the counts would no longer agree with them.
void KVBINConnectionManager::ForgetSessionConnections()
{
    for (uint32_t i = 0; i < m_sessions.GetCount(); ++i)
        m_sessions.GetValueAt(i)->connections.RemoveAll();
}

void KVBINConnectionManager::DeleteSessionAt(uint32_t index)
{
    Session* session = m_sessions.GetValueAt(index);
    m_sessions.RemoveAt(index);
    Memory::Delete(session);
}

// Accepts just the default session name and creates the session on the first join. Each member
// gets a rising join number: members maps that number to the user, which keeps them in order of
// joining, and joins maps the user back to it. Joining again keeps the old number and still
// returns 1.
int KVBINConnectionManager::AddUserToSession(const String& name, uint32_t user)
{
    if (name != String(kDefaultSessionName))
        return 0;
    MutexLock lock(m_listMutex);
    uint32_t index;
    if (!m_sessions.SearchIndex(name, index))
    {
        Session* created = Memory::New<Session>(kMemCategoryNetwork);
        if (!created || !m_sessions.Add(name, created) || !m_sessions.SearchIndex(name, index))
        {
            Memory::Delete(created);
            return 0;
        }
    }
    Session& session = *m_sessions.GetValueAt(index);
    uint32_t at;
    if (!session.joins.SearchIndex(user, at))
    {
        if (session.nextJoin == UINT32_MAX)
        {
            // Numbered again from 0, keeping the order, once in four
            // billion joins.
            auto& joins = session.members.GetJoins();
            // Both tables must get the new numbers. Members with join numbers 5, 9 and 4000000000
            // become 0, 1 and 2, and the next to join gets 3. As the order is unchanged, the
            // members stay sorted.
            for (uint32_t i = 0; i < joins.GetCount(); ++i)
            {
                joins[i] = i;
                if (session.joins.SearchIndex(session.members.GetUsers()[i], at))
                    session.joins.GetValueAt(at) = i;
            }
            session.nextJoin = joins.GetCount();
        }
        if (!session.members.Add(session.nextJoin, user))
            return 0;
        if (!session.joins.Add(user, session.nextJoin))
        {
            // The first insert is undone so that members and joins keep the same number of
            // entries.
            session.members.Remove(session.nextJoin);
            return 0;
        }
        ++session.nextJoin;
        // A user without a route yet is not counted here; SetRoute counts the connection when the
        // route is registered.
        MoveSessionConnection(session, nullptr, GetRouteOf(user));
    }
    if (m_userSessions.SearchIndex(user, at))
        m_userSessions.GetValueAt(at) = name;
    else if (!m_userSessions.Add(user, name))
        return 0;
    return 1;
}

int KVBINConnectionManager::RemoveUserFromSession(const String& name, uint32_t user)
{
    MutexLock lock(m_listMutex);
    return RemoveUserFromSessionLocked(name, user);
}

// The caller holds m_listMutex. The result says whether the named session exists, so it is 1 even
// when the user was not a member.
int KVBINConnectionManager::RemoveUserFromSessionLocked(const String& name, uint32_t user)
{
    uint32_t index;
    if (name != String(kDefaultSessionName) || !m_sessions.SearchIndex(name, index))
        return 0;
    Session& session = *m_sessions.GetValueAt(index);
    uint32_t at;
    ++m_sessionWork;
    if (session.joins.SearchIndex(user, at))
    {
        session.members.Remove(session.joins.GetValueAt(at));
        session.joins.RemoveAt(at);
        MoveSessionConnection(session, GetRouteOf(user), nullptr);
    }
    m_userSessions.Remove(user);
    // An empty session is not kept; the next join creates a new one whose join numbers start
    // afresh. The local reference is invalid after this call.
    if (session.members.GetCount() == 0)
        DeleteSessionAt(index);
    return 1;
}

// Takes a sorted batch of users out of all sessions. It does not touch the connection counts, so
// the caller must have lowered them with MoveMemberRoute before. It gives false if the join array
// cannot grow, which RemoveRequest prevents by reserving the room.
bool KVBINConnectionManager::RemoveMembersLocked(const uint32_t* sortedUsers, uint32_t count)
{
    for (uint32_t s = m_sessions.GetCount(); s-- > 0;)
    {
        Session& session = *m_sessions.GetValueAt(s);
        m_departingJoins.RemoveAll(false);
        if (m_departingJoins.GetCapacity() < count && !m_departingJoins.Grow(count - m_departingJoins.GetCapacity()))
            return false;
        uint32_t at;
        for (uint32_t n = 0; n < count; ++n)
        {
            if (session.joins.SearchIndex(sortedUsers[n], at))
                m_departingJoins.Add(session.joins.GetValueAt(at));
        }
        m_sessionWork += count;
        // One pass over each table from the first that leaves.
        std::sort(m_departingJoins.GetItems(), m_departingJoins.GetItems() + m_departingJoins.GetCount());
        session.members.RemoveSorted(m_departingJoins.GetItems(), m_departingJoins.GetCount());
        session.joins.RemoveSorted(sortedUsers, count);
    }
    m_userSessions.RemoveSorted(sortedUsers, count);
    // Empty sessions are deleted in a second pass, from the end, so that a removal does not shift
    // an entry still to be looked at.
    for (uint32_t s = m_sessions.GetCount(); s-- > 0;)
    {
        if (m_sessions.GetValueAt(s)->members.GetCount() == 0)
            DeleteSessionAt(s);
    }
    m_departingJoins.RemoveAll(false);
    return true;
}

// Gives a pointer into the session itself, which becomes invalid when the last member leaves and
// the session is deleted. GetSessionMembers makes a copy instead.
const KVBINConnectionManager::UserList* KVBINConnectionManager::FindSessionMembers(const String& name) const
{
    const Session* session = FindSession(name);
    return session ? &session->members.GetUsers() : nullptr;
}

// For an unknown session the result is 0 and output keeps its old content.
int KVBINConnectionManager::GetSessionMembers(const String& name, UserList& output) const
{
    const UserList* members = FindSessionMembers(name);
    if (!members)
        return 0;
    output.RemoveAll(false);
    output.Append(*members);
    return 1;
}

String KVBINConnectionManager::GetSessionOfUser(uint32_t user) const
{
    uint32_t index;
    return m_userSessions.SearchIndex(user, index) ? m_userSessions.GetValueAt(index) : String();
}

uint32_t KVBINConnectionManager::GetSessionMemberCount(const String& name) const
{
    const UserList* members = FindSessionMembers(name);
    return members ? members->GetCount() : 0;
}

// Sends a control about the user to the connections of that user's session. It must run while the
// user is still a member, because the session and the user's own connection are looked up from the
// membership and the route.
void KVBINConnectionManager::NotifySession(uint32_t code, uint32_t user, uint32_t extra)
{
    Session* session = SessionOfUser(user);
    if (!session)
        return;
    uint32_t at;
    KVBINRequest* own = session->joins.SearchIndex(user, at) ? GetRouteOf(user) : nullptr;
    // Each connection once, however many members it carries: a peer's cost
    // of a leave never grows with its users. The user's own connection
    // hears the reply, unless it carries other members too.
    for (uint32_t i = 0; i < session->connections.GetCount(); ++i)
    {
        ++m_sessionWork;
        KVBINRequest* member = static_cast<KVBINRequest*>(session->connections.GetKeyAt(i));
        // On the user's own connection the user is subtracted: if it carries 3 members, 2 others
        // remain and it is told; if it carries only the user, 0 remain and it is skipped.
        const uint32_t others = session->connections.GetValueAt(i) - (member == own ? 1 : 0);
        if (others == 0 || member->IsDead() || member->IsClientSide())
            continue;
        if (member->GetRole() & (KVBINRequest::kRoleWatched | KVBINRequest::kRoleMessages))
            member->SendControl(code, user, extra, 1);
    }
}

// Checks that members and joins mirror each other, that join numbers are below nextJoin, that no
// session is empty, and that the connection counts equal those rebuilt from the message routes.
bool KVBINConnectionManager::CheckSessionInvariants() const
{
    for (uint32_t s = 0; s < m_sessions.GetCount(); ++s)
    {
        const Session& session = *m_sessions.GetValueAt(s);
        if (!session.members.CheckInvariants() || !session.joins.CheckInvariants() ||
            !session.connections.CheckInvariants() || session.members.GetCount() != session.joins.GetCount() ||
            session.members.GetCount() == 0)
            return false;
        PointerHashTable<uint32_t, kMemCategoryNetwork> counted;
        for (uint32_t i = 0; i < session.members.GetCount(); ++i)
        {
            const uint32_t user = session.members.GetValueAt(i);
            uint32_t at;
            if (!session.joins.SearchIndex(user, at) || session.joins.GetValueAt(at) != session.members.GetKeyAt(i) ||
                session.members.GetKeyAt(i) >= session.nextJoin || GetSessionOfUser(user) != m_sessions.GetKeyAt(s))
                return false;
            KVBINRequest* route = GetRouteOf(user);
            // A member without a route is allowed and adds nothing to the counts.
            if (!route)
                continue;
            if (counted.SearchIndex(route, at))
                ++counted.GetValueAt(at);
            else
                counted.Add(route, 1);
        }
        if (counted.GetCount() != session.connections.GetCount())
            return false;
        // The tables are compared position by position, which relies on both holding the same keys
        // in the same order whatever the order of insertion. With equal sizes already established,
        // a full match leaves no stray connection.
        for (uint32_t i = 0; i < counted.GetCount(); ++i)
        {
            if (counted.GetKeyAt(i) != session.connections.GetKeyAt(i) ||
                counted.GetValueAt(i) != session.connections.GetValueAt(i))
                return false;
        }
    }
    return true;
}

} // namespace ClientCore
} // namespace Orrery
