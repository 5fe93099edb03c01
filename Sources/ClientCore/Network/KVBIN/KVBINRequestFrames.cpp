// The control frame writer and the frame reader of a KVBIN request.
#include "KVBINRequest.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
void AppendU32(Buffer& output, uint32_t value)
{
    uint8_t bytes[4];
    KVBINFrame::WriteU32(bytes, value);
    output.AddData(4, bytes);
}

void AppendByte(Buffer& output, uint8_t value) { output.AddData(1, &value); }

// Name and terminating zero, after their length.
void AppendName(Buffer& output, const String& name)
{
    const uint32_t count = name.GetCharCount();
    AppendU32(output, count + 1);
    if (count)
        output.AddData(count, name.GetBuffer());
    AppendByte(output, 0);
}

// The kernel's current session name, "" when no current server or session.
String CurrentSessionName(Kernel* kernel)
{
    Kernel::NetworkInfos* infos = kernel ? kernel->GetNetworkInfos() : nullptr;
    uint32_t server;
    uint32_t session;
    if (!infos || !infos->servers.SearchIndex(infos->currentServer, server))
        return String();
    const Kernel::ServerInfos& record = infos->servers.GetValueAt(server);
    if (!record.sessions.SearchIndex(infos->currentSession, session))
        return String();
    return record.sessions.GetValueAt(session).name;
}

bool MatchesTag(const uint8_t* bytes, const char* tag) { return memcmp(bytes, tag, KVBINFrame::kTagSize) == 0; }

bool IsFrameTag(const uint8_t* bytes, const char* ownTag)
{
    return MatchesTag(bytes, ownTag) || MatchesTag(bytes, KVBINConnectionManager::kServerTag) ||
           MatchesTag(bytes, KVBINConnectionManager::kClientTag);
}

// Whether a tag may begin at bytes, of which count were received: a whole
// tag, or the start of one whose rest has not arrived yet.
bool MayBeginTag(const uint8_t* bytes, uint32_t count, const char* ownTag)
{
    if (count >= KVBINFrame::kTagSize)
        return IsFrameTag(bytes, ownTag);
    for (const char* tag : {ownTag, KVBINConnectionManager::kServerTag, KVBINConnectionManager::kClientTag})
        if (memcmp(bytes, tag, count) == 0)
            return true;
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// Writing

void KVBINRequest::WriteHeader(Buffer& output, uint8_t letter, uint32_t length, uint32_t first, uint32_t second) const
{
    uint8_t header[KVBINFrame::kHeaderSize];
    KVBINConnectionManager* manager = GetManager();
    memcpy(header, manager->GetProtocolTag().GetBuffer(), KVBINFrame::kTagSize);
    header[KVBINFrame::kOffsetLetter] = letter;
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetLength, length);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetFirstID, first);
    KVBINFrame::WriteU32(header + KVBINFrame::kOffsetSecondID, second);
    output.AddData(sizeof(header), header);
}

void KVBINRequest::WriteSessionList(Buffer& output) const
{
    KVBINConnectionManager* manager = GetManager();
    AppendU32(output, manager->GetSessionCount());
    for (uint32_t i = 0; i < manager->GetSessionCount(); ++i)
    {
        AppendName(output, manager->GetSessionName(i));
        AppendU32(output, manager->GetSessionMemberCount(i));
    }
}

bool KVBINRequest::WriteControlFrame(uint32_t code, uint32_t user, uint32_t extra, Buffer& output, int mode)
{
    if (!GetManager() || !GetGameManager())
        return false;
    if (user == UINT32_MAX)
    {
        Game* game = GetGame();
        if (mode == 0)
        {
            bool written = false;
            for (uint32_t i = 0; game && i < game->GetUserCount(); ++i)
            {
                GamePlayer* player = game->GetUserAt(i);
                if (player && player->IsLocal())
                    written = WriteOneControl(code, player->GetID(), extra, output, 0) || written;
            }
            return written;
        }
        user = game ? game->GetLocalUserID() : 0;
    }
    return WriteOneControl(code, user, extra, output, mode);
}

// Dispatches on the control code: each writes its own payload.
bool KVBINRequest::WriteOneControl(uint32_t code, uint32_t user, uint32_t extra, Buffer& output, int mode)
{
    KVBINConnectionManager* manager = GetManager();
    GameManager* gameManager = GetGameManager();
    Game* game = gameManager->GetGame();
    const uint32_t before = output.GetSize();
    const uint8_t normal = m_serverLevel > 1 ? KVBINFrame::kLetterControlNormal : KVBINFrame::kLetterControl;
    const uint8_t reply = m_clientLevel > 1 ? KVBINFrame::kLetterControlReply : KVBINFrame::kLetterControl;
    const bool useReply = mode == 1 && (!m_clientSide || manager->IsServerMode());
    const uint8_t letter = useReply ? reply : normal;
    Buffer payload;
    switch (code)
    {
    case KVBINFrame::kCodeJoinSession:
    {
        String name = CurrentSessionName(m_networkManager->GetKernel());
        if (name.IsEmpty())
            return false;
        AppendU32(payload, gameManager->GetGameID());
        AppendName(payload, name);
        break;
    }
    case KVBINFrame::kCodeHandshake:
        if (useReply)
        {
            WriteSessionList(payload);
            // Only the connection whose own user this is may take the ID:
            // anyone else would rename its user to a stranger's.
            if (m_clientLevel < 2 && manager->GetMessageRequest(user) == this)
            {
                AppendByte(payload, KVBINFrame::kAssignedUserMark);
                AppendU32(payload, user);
            }
        }
        else
            AppendU32(payload, gameManager->GetGameID());
        break;
    case KVBINFrame::kCodeScene:
    case KVBINFrame::kCodeDiffusionList:
    {
        GamePlayer* player = game ? game->FindPlayer(user) : nullptr;
        if (!player)
            return false;
        if (code == KVBINFrame::kCodeScene)
            AppendU32(payload, player->GetSceneID());
        else
        {
            const auto& list = player->GetDiffusionList();
            AppendU32(payload, 0);
            AppendU32(payload, list.GetCount());
            for (uint32_t i = 0; i < list.GetCount(); ++i)
                AppendU32(payload, list[i]);
        }
        break;
    }
    case KVBINFrame::kCodePing:
        manager->GetPingTimer().Reset();
        break;
    case KVBINFrame::kCodeHello:
    case KVBINFrame::kCodeAdditionalHello:
        if (useReply)
        {
            if (m_clientLevel == 1)
                return false;
            AppendByte(payload, KVBINFrame::kProtocolLevel);
            AppendByte(payload, KVBINFrame::kAssignedUserMark);
            AppendU32(payload, extra);
            AppendU32(payload, user);
            WriteHeader(output, KVBINFrame::kLetterControlReply, payload.GetSize(), extra, code);
        }
        else
        {
            if (m_serverLevel == 1)
                return false;
            if (code == KVBINFrame::kCodeHello && game && user == game->GetLocalUserID())
                m_greetedAs = user;
            AppendByte(payload, KVBINFrame::kProtocolLevel);
            AppendU32(payload, gameManager->GetGameID());
            WriteHeader(output, KVBINFrame::kLetterControlNormal, payload.GetSize(), user, code);
        }
        output.AddData(payload.GetSize(), payload.GetData());
        return output.GetSize() > before;
    default:
        break;
    }
    WriteHeader(output, letter, payload.GetSize(), user, code);
    output.AddData(payload.GetSize(), payload.GetData());
    // A server answers a join or a leave with the session list.
    if (useReply && (code == KVBINFrame::kCodeJoinSession || code == KVBINFrame::kCodeLeave))
        WriteOneControl(KVBINFrame::kCodeHandshake, user, extra, output, 1);
    return output.GetSize() > before;
}

// ---------------------------------------------------------------------------
// Reading

uint32_t KVBINRequest::CountRecords(const uint8_t* data, uint32_t size)
{
    uint32_t count = 0;
    for (uint32_t at = 0; size - at >= 2; ++count)
    {
        const uint32_t record = 2u + KVBINFrame::ReadU16(data + at);
        if (record > size - at)
            break;
        at += record;
    }
    return count;
}

uint32_t KVBINRequest::ReadFrames(Buffer& received, CommandBuffer& messages, CommandBuffer& control, Buffer* voice,
                                  ReadRoom* room, CommandBuffer* liveness)
{
    KVBINConnectionManager* manager = GetManager();
    const char* ownTag = manager ? manager->GetProtocolTag().GetBuffer() : KVBINConnectionManager::kClientTag;
    const uint32_t size = received.GetSize();
    uint8_t* data = received.GetData();
    uint32_t offset = 0;
    uint32_t end = 0;
    while (size - offset >= KVBINFrame::kTagSize)
    {
        // The first of the accepted tags, whichever it is; every byte before
        // it counts against the limit, and only the start of a tag cut off
        // by the end of the bytes is not yet known to be garbage.
        uint32_t at = offset;
        while (at < size && !MayBeginTag(data + at, size - at, ownTag))
            ++at;
        if (at - offset > KVBINFrame::kMaxBytesBeforeTag)
        {
            Log::WarningF(kLogCategoryNetwork, "KVBIN: %u bytes without a frame tag, connection dropped.",
                          at - offset);
            m_error = true;
            return size;
        }
        if (at + KVBINFrame::kHeaderSize > size)
            break;
        uint8_t* frame = data + at;
        const uint8_t letter = frame[KVBINFrame::kOffsetLetter];
        const uint32_t length = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetLength);
        if (length > KVBINFrame::MaxPayloadOf(letter))
        {
            Log::WarningF(kLogCategoryNetwork, "KVBIN: frame '%c' of %u bytes refused, connection dropped.",
                          letter >= 32 && letter < 127 ? letter : '?', length);
            m_error = true;
            return size;
        }
        if (size - at - KVBINFrame::kHeaderSize < length)
            break;
        if (room && !(room->holdsNothing && !end) &&
            (!room->records || KVBINFrame::kHeaderSize + length > room->bytes))
        {
            room->full = true;
            break;
        }
        // A control frame after messages waits until the game has taken
        // them: the two go to different queues, and the game must hear them
        // in the order they came (a user's leave after its last message).
        if (room && messages.GetSize() && KVBINFrame::IsControlLetter(letter))
        {
            const uint32_t code = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID);
            if (code != KVBINFrame::kCodePing && code != KVBINFrame::kCodePong)
            {
                room->full = true;
                break;
            }
        }
        const uint32_t before[] = {messages.GetSize(), control.GetSize(), voice ? voice->GetSize() : 0,
                                   liveness ? liveness->GetSize() : 0};
        HandleFrame(frame, length, messages, control, voice, liveness);
        offset = end = at + KVBINFrame::kHeaderSize + length;
        if (!room)
            continue;
        const uint32_t added = (messages.GetSize() - before[0]) + (control.GetSize() - before[1]) +
                               (voice ? voice->GetSize() - before[2] : 0) +
                               (liveness ? liveness->GetSize() - before[3] : 0);
        const uint32_t records = CountRecords(messages.GetData() + before[0], messages.GetSize() - before[0]);
        room->bytes = added < room->bytes ? room->bytes - added : 0;
        room->records = records < room->records ? room->records - records : 0;
    }
    return end;
}

// Dispatches on the frame letter; letters not listed are skipped.
void KVBINRequest::HandleFrame(uint8_t* frame, uint32_t length, CommandBuffer& messages, CommandBuffer& control,
                               Buffer* voice, CommandBuffer* liveness)
{
    const uint8_t letter = frame[KVBINFrame::kOffsetLetter];
    if (KVBINFrame::IsRecordLetter(letter))
    {
        // One whole record, or the frame is skipped: a short or inconsistent
        // record would be written past or would desynchronise the queue.
        const uint8_t* payload = frame + KVBINFrame::kHeaderSize;
        if (length < KVBINFrame::kRecordMinimumSize || KVBINFrame::ReadU16(payload) + 2u != length)
            return;
    }
    switch (letter)
    {
    case KVBINFrame::kLetterMessage:
        HandleMessageFrame(frame, length, messages);
        break;
    case KVBINFrame::kLetterSceneBroadcast:
        HandleBroadcastFrame(frame, length, true, messages);
        break;
    case KVBINFrame::kLetterBroadcastAll:
        HandleBroadcastFrame(frame, length, false, messages);
        break;
    case KVBINFrame::kLetterVoice:
        if (voice)
            AppendToQueue(*voice, KVBINFrame::kHeaderSize + length, frame);
        break;
    case KVBINFrame::kLetterControl:
    case KVBINFrame::kLetterControlNormal:
    case KVBINFrame::kLetterControlReply:
    {
        m_missedPings = 0;
        ResetTimers();
        const uint32_t code = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID);
        const bool alive = code == KVBINFrame::kCodePing || code == KVBINFrame::kCodePong;
        AppendToQueue(alive && liveness ? *liveness : control, KVBINFrame::kHeaderSize + length, frame);
        break;
    }
    default:
        break;
    }
}

void KVBINRequest::HandleMessageFrame(uint8_t* frame, uint32_t length, CommandBuffer& messages)
{
    const uint32_t target = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID);
    // Senders put only a user event for the frame's own target into a
    // message frame: an object event, or a record for another user, would
    // let a peer post into this game what the protocol never carries.
    const uint8_t* record = frame + KVBINFrame::kHeaderSize;
    const uint8_t kind = record[KVBINFrame::kRecordOffsetKind];
    const uint32_t recordTarget = KVBINFrame::ReadU32(record + KVBINFrame::kRecordOffsetTarget);
    if (kind != KVBINFrame::kRecordKindUser || recordTarget != target)
    {
        if (!m_foreignRecordReported)
            Log::WarningF(kLogCategoryNetwork,
                          "KVBIN: message frame for user %u carrying a record of kind %u for %u skipped.", target,
                          kind, recordTarget);
        m_foreignRecordReported = true;
        return;
    }
    bool local = false;
    uint32_t scene = 0;
    if (target != UINT32_MAX && LookUpUser(target, local, scene) && local)
    {
        AppendToQueue(messages, length, frame + KVBINFrame::kHeaderSize);
        return;
    }
    KVBINConnectionManager* manager = GetManager();
    if (!manager || !manager->IsServerMode())
        return;
    // The loopback channel's queues are the main thread's; its users are
    // this device's and were served above.
    KVBINRequest* route = manager->GetMessageRequest(target);
    if (route && !route->IsLoopback())
        route->QueueMessageFrame(KVBINFrame::kHeaderSize + length, frame);
}

void KVBINRequest::CollectRelayRoutes(const uint8_t* frame, bool sceneTest)
{
    m_relayScratch.RemoveAll(false);
    KVBINConnectionManager* manager = GetManager();
    if (!manager || !manager->IsServerMode())
        return;
    const uint32_t scene = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID);
    const bool matchScene = sceneTest && m_serverLevel >= 2;
    const uint32_t sender = manager->GetUserOfRequest(this, 0);
    const KVBINConnectionManager::UserList* members = manager->FindSessionMembers(manager->GetSessionOfUser(sender));
    for (uint32_t i = 0; members && i < members->GetCount(); ++i)
    {
        // The sender delivered its own copy, this device's users get theirs
        // from the frame's handler (never through the loopback channel,
        // whose queues are the main thread's), and a connection carrying
        // several members gets the frame once.
        KVBINRequest* route = manager->GetMessageRequest((*members)[i]);
        bool local = false;
        uint32_t memberScene = 0;
        const bool known = LookUpUser((*members)[i], local, memberScene);
        if (!route || route == this || route->IsLoopback() || (known && local))
            continue;
        if (matchScene && (!known || memberScene != scene))
            continue;
        bool queued = false;
        for (uint32_t j = 0; j < m_relayScratch.GetCount() && !queued; ++j)
            queued = m_relayScratch[j] == route;
        if (!queued)
            m_relayScratch.Add(route);
    }
}

void KVBINRequest::HandleBroadcastFrame(uint8_t* frame, uint32_t length, bool sceneTest, CommandBuffer& messages)
{
    const uint32_t scene = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID);
    const bool matchScene = sceneTest && m_serverLevel >= 2;
    GatherUsers(GetManager());
    CollectRelayRoutes(frame, sceneTest);
    for (uint32_t i = 0; i < m_relayScratch.GetCount(); ++i)
        m_relayScratch[i]->QueueBroadcastFrame(KVBINFrame::kHeaderSize + length, frame);
    // Only this device's users: remote users stand for other devices, which
    // receive the broadcast themselves.
    uint8_t* record = frame + KVBINFrame::kHeaderSize;
    for (uint32_t i = 0; i < m_userScratch.GetCount(); ++i)
    {
        const KVBINUserView& user = m_userScratch[i];
        if (!user.local || (matchScene && user.scene != scene))
            continue;
        record[KVBINFrame::kRecordOffsetKind] = KVBINFrame::kRecordKindUser;
        KVBINFrame::WriteU32(record + KVBINFrame::kRecordOffsetTarget, user.id);
        AppendToQueue(messages, length, record);
    }
}

// The network thread reads the manager's copy of the game's users; the main
// thread (loopback, tests) reads the game itself.
bool KVBINRequest::LookUpUser(uint32_t id, bool& local, uint32_t& scene)
{
    KVBINConnectionManager* manager = GetManager();
    if (manager && KVBINConnectionManager::IsNetworkThread())
    {
        KVBINUserView view;
        if (!manager->FindUserView(id, view))
            return false;
        local = view.local;
        scene = view.scene;
        return true;
    }
    Game* game = GetGame();
    GamePlayer* player = game ? game->FindPlayer(id) : nullptr;
    if (!player)
        return false;
    local = player->IsLocal();
    scene = player->GetSceneID();
    return true;
}

void KVBINRequest::GatherUsers(KVBINConnectionManager* manager)
{
    if (manager && KVBINConnectionManager::IsNetworkThread())
    {
        manager->CopyLocalUserViews(m_userScratch);
        return;
    }
    m_userScratch.RemoveAll(false);
    Game* game = GetGame();
    for (uint32_t i = 0; game && i < game->GetLocalUserCount(); ++i)
    {
        GamePlayer* player = game->GetLocalUserAt(i);
        m_userScratch.Add(KVBINUserView{player->GetID(), player->GetSceneID(), true});
    }
}

} // namespace ClientCore
} // namespace Orrery
