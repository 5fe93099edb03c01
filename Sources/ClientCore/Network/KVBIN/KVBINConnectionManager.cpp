#include "KVBINConnectionManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

KVBINConnectionManager::KVBINConnectionManager() : m_protocolTag(kClientTag)
{
    SetName("KVBIN");
    m_memberScratch.Grow(kMemberScratchReserve);
    m_bluetoothAvailable = KVBINBluetoothIsAvailable(this);
}

KVBINConnectionManager::~KVBINConnectionManager()
{
    m_resetOnStop = false;
    StopAndWait();
    DestroyListener();
    DestroyAllRequests();
    m_messageRoutes.RemoveAll();
    m_voiceRoutes.RemoveAll();
    for (uint32_t i = 0; i < m_sessions.GetCount(); ++i)
        Memory::Delete(m_sessions.GetValueAt(i));
    m_sessions.RemoveAll();
    KVBINBluetoothRelease(this);
}

bool KVBINConnectionManager::SetProtocolTag(const String& tag)
{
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
        stream->SetReadPosition(start);
        return 0;
    }
    return 1;
}

int KVBINConnectionManager::WriteStreamFrame(const Buffer& data, uint32_t user, uint32_t second, uint32_t format,
                                             Buffer& output)
{
    m_voiceScratch.SetSize(0);
    m_voiceScratch.AddData(data.GetSize(), data.GetData());
    const uint32_t dataLength = m_voiceScratch.GetSize();
    output.SetSize(0);
    uint8_t header[KVBINFrame::kHeaderSize + KVBINFrame::kVoiceHeaderSize];
    memcpy(header, m_protocolTag.GetBuffer(), KVBINFrame::kTagSize);
    header[KVBINFrame::kOffsetLetter] = KVBINFrame::kLetterVoice;
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetLength, dataLength + KVBINFrame::kVoiceHeaderSize);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetFirstID, user);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetSecondID, second);
    KVBINFrame::WriteU32(header + KVBINFrame::kHeaderSize, dataLength);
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
        lock.Unlock();
        Memory::Delete(request);
        return nullptr;
    }
    if (m_transportKind == kTransportTCP && socket == 0 && m_bluetoothAvailable)
        m_transportKind = kTransportBluetooth;
    return request;
}

void KVBINConnectionManager::RemoveRequest(KVBINRequest* request)
{
    if (!request)
        return;
    MutexLock lock(m_listMutex);
    GameManager* gameManager = m_networkManager ? m_networkManager->GetGameManager() : nullptr;
    // The users it carried leave together: a host that goes may take a
    // whole session with it, and each user costs a step, not a walk.
    m_departingUsers.RemoveAll(false);
    for (uint32_t i = 0; i < m_messageRoutes.GetCount(); ++i)
    {
        if (m_messageRoutes.GetValueAt(i) == request && m_departingUsers.Add(m_messageRoutes.GetKeyAt(i)) < 0)
        {
            RemoveRequestUsersOneByOne(request);
            m_departingUsers.RemoveAll(false);
            break;
        }
    }
    const uint32_t count = m_departingUsers.GetCount();
    for (uint32_t n = count; n-- > 0;)
    {
        const uint32_t user = m_departingUsers[n];
        if (m_serverMode)
            NotifySession(KVBINFrame::kCodeLeave, user, 0);
        RemoveUserFromSessionLocked(GetSessionOfUser(user), user);
    }
    if (gameManager && count)
        gameManager->RemoveUsers(m_departingUsers.GetItems(), count);
    m_messageRoutes.RemoveSorted(m_departingUsers.GetItems(), count);
    m_departingUsers.RemoveAll(false);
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
        if (i >= m_messageRoutes.GetCount() || m_messageRoutes.GetValueAt(i) != request)
            continue;
        const uint32_t user = m_messageRoutes.GetKeyAt(i);
        if (m_serverMode)
            NotifySession(KVBINFrame::kCodeLeave, user, 0);
        if (gameManager)
            gameManager->RemoveUser(user);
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
    if (table.SearchIndex(user, index))
        table.GetValueAt(index) = request;
    else
        table.Add(user, request);
}

void KVBINConnectionManager::RegisterMessageRoute(KVBINRequest* request, uint32_t user)
{
    SetRoute(m_messageRoutes, request, user, KVBINRequest::kRoleMessageChannel);
}

void KVBINConnectionManager::RegisterVoiceRoute(KVBINRequest* request, uint32_t user)
{
    SetRoute(m_voiceRoutes, request, user, KVBINRequest::kRoleVoiceRegistering);
}

void KVBINConnectionManager::UnregisterUser(uint32_t user)
{
    MutexLock lock(m_listMutex);
    m_messageRoutes.Remove(user);
    m_voiceRoutes.Remove(user);
}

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

int KVBINConnectionManager::AddUserToSession(const String& name, uint32_t user)
{
    if (name != String(kDefaultSessionName))
        return 0;
    MutexLock lock(m_listMutex);
    uint32_t index;
    if (!m_sessions.SearchIndex(name, index))
    {
        UserList* created = Memory::New<UserList>(kMemCategoryNetwork);
        if (!created || !m_sessions.Add(name, created) || !m_sessions.SearchIndex(name, index))
        {
            Memory::Delete(created);
            return 0;
        }
    }
    UserList& members = *m_sessions.GetValueAt(index);
    bool present = false;
    for (uint32_t i = 0; i < members.GetCount() && !present; ++i)
        present = members[i] == user;
    if (!present && members.Add(user) < 0)
        return 0;
    uint32_t at;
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

int KVBINConnectionManager::RemoveUserFromSessionLocked(const String& name, uint32_t user)
{
    uint32_t index;
    if (name != String(kDefaultSessionName) || !m_sessions.SearchIndex(name, index))
        return 0;
    UserList* members = m_sessions.GetValueAt(index);
    for (uint32_t i = members->GetCount(); i-- > 0;)
    {
        if ((*members)[i] == user)
            members->RemoveAt(i);
    }
    m_userSessions.Remove(user);
    if (members->GetCount() == 0)
    {
        m_sessions.RemoveAt(index);
        Memory::Delete(members);
    }
    return 1;
}

const KVBINConnectionManager::UserList* KVBINConnectionManager::FindSessionMembers(const String& name) const
{
    uint32_t index;
    return m_sessions.SearchIndex(name, index) ? m_sessions.GetValueAt(index) : nullptr;
}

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

void KVBINConnectionManager::NotifySession(uint32_t code, uint32_t user, uint32_t extra)
{
    if (!GetSessionMembers(GetSessionOfUser(user), m_memberScratch))
        return;
    for (uint32_t i = 0; i < m_memberScratch.GetCount(); ++i)
    {
        // The other members: the user's own connection hears the reply.
        if (m_memberScratch[i] == user)
            continue;
        KVBINRequest* member = GetMessageRequest(m_memberScratch[i]);
        if (!member || member->IsClientSide())
            continue;
        if (member->GetRole() & (KVBINRequest::kRoleWatched | KVBINRequest::kRoleMessages))
            member->SendControl(code, user, extra, 1);
    }
}

} // namespace ClientCore
} // namespace Orrery
