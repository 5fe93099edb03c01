// What a KVBIN request received, processed on the main thread: the session
// protocol's control codes, AI message delivery and voice.
#include "KVBINRequest.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// Reads checked fields from a payload; a read past its end fails and
// leaves the reader failed.
struct KVBINPayloadReader
{
    const uint8_t* data;
    uint32_t length;
    uint32_t position;
    bool ok;

    bool Has(uint32_t bytes) const { return ok && length - position >= bytes && position <= length; }
    uint32_t U32()
    {
        if (!Has(4))
        {
            ok = false;
            return 0;
        }
        const uint32_t value = KVBINFrame::ReadU32(data + position);
        position += 4;
        return value;
    }
    uint8_t Byte()
    {
        if (!Has(1))
        {
            ok = false;
            return 0;
        }
        return data[position++];
    }
    // A name stored with its length, which counts the terminating zero.
    bool Name(String& name)
    {
        const uint32_t size = U32();
        if (!ok || size == 0 || !Has(size))
        {
            ok = false;
            return false;
        }
        const uint8_t* bytes = data + position;
        uint32_t chars = 0;
        while (chars < size && bytes[chars])
            ++chars;
        name.Empty();
        name.AppendBuffer(chars, reinterpret_cast<const char*>(bytes));
        position += size;
        return true;
    }
};

// Finds the next frame tag at or after offset; size when none.
uint32_t FindKVBINTag(const uint8_t* data, uint32_t size, uint32_t offset, const char* ownTag)
{
    for (uint32_t at = offset; at + KVBINFrame::kTagSize <= size; ++at)
    {
        if (!memcmp(data + at, ownTag, KVBINFrame::kTagSize) ||
            !memcmp(data + at, KVBINConnectionManager::kServerTag, KVBINFrame::kTagSize) ||
            !memcmp(data + at, KVBINConnectionManager::kClientTag, KVBINFrame::kTagSize))
            return at;
    }
    return size;
}
} // namespace

bool KVBINRequest::IsGameAccepted(uint32_t gameID) const
{
    GameManager* gameManager = GetGameManager();
    if (!gameManager)
        return false;
    if (gameID == gameManager->GetGameID() || gameManager->GetGameID() == KVBINConnectionManager::kGameIdentifierWildcard)
        return true;
    Game* game = gameManager->GetGame();
    return game && game->GetName() == String(KVBINConnectionManager::kRemoteGameName);
}

void KVBINRequest::RouteAndAdd(uint32_t user, uint32_t scene)
{
    // -1 stands for no user: there is no one to create.
    if (user == UINT32_MAX)
        return;
    GetGameManager()->AddRemoteUser(user, scene);
    GetManager()->RegisterMessageRoute(this, user);
}

// ---------------------------------------------------------------------------
// Control

void KVBINRequest::ProcessControl()
{
    m_lastControlFrameCount = 0;
    KVBINConnectionManager* manager = GetManager();
    if (!manager || !GetGameManager())
    {
        m_controlFrames.SetSize(0);
        m_controlFrames.SetReadPosition(0);
        return;
    }
    // The first frames of the queue, at most a frame's share of them, on a
    // copy: replies on the loopback land in this very queue, behind the
    // frames still waiting.
    const char* ownTag = manager->GetProtocolTag().GetBuffer();
    const uint8_t* queued = m_controlFrames.GetData() + m_controlFrames.GetReadPosition();
    const uint32_t queuedSize = m_controlFrames.GetSize() - m_controlFrames.GetReadPosition();
    uint32_t taken = 0;
    for (uint32_t count = 0; count < kControlFramesPerUpdate && queuedSize - taken >= KVBINFrame::kHeaderSize; ++count)
    {
        const uint32_t at = FindKVBINTag(queued, queuedSize, taken, ownTag);
        if (queuedSize - at < KVBINFrame::kHeaderSize)
            break;
        const uint32_t length = KVBINFrame::ReadU32(queued + at + KVBINFrame::kOffsetLength);
        if (queuedSize - at - KVBINFrame::kHeaderSize < length)
            break;
        taken = at + KVBINFrame::kHeaderSize + length;
    }
    // The queue is filled with whole frames only: bytes that begin none
    // never will, and would hold back every frame behind them.
    if (!taken)
        taken = queuedSize;
    m_processScratch.SetSize(0);
    m_processScratch.AddData(taken, queued);
    TakeFront(m_controlFrames, taken);
    HandleControlFrames(m_processScratch.GetData(), m_processScratch.GetSize());
}

void KVBINRequest::ProcessLiveness()
{
    if (!GetManager() || !GetGameManager())
    {
        m_livenessFrames.SetSize(0);
        return;
    }
    // On a copy, as ProcessControl does.
    m_processScratch.SetSize(0);
    m_processScratch.AddData(m_livenessFrames.GetSize(), m_livenessFrames.GetData());
    m_livenessFrames.SetSize(0);
    // Not counted with the control frames of the frame's share.
    const uint32_t counted = m_lastControlFrameCount;
    HandleControlFrames(m_processScratch.GetData(), m_processScratch.GetSize());
    m_lastControlFrameCount = counted;
}

void KVBINRequest::HandleControlFrames(const uint8_t* data, uint32_t size)
{
    const char* ownTag = GetManager()->GetProtocolTag().GetBuffer();
    uint32_t offset = 0;
    while (size - offset >= KVBINFrame::kHeaderSize)
    {
        const uint32_t at = FindKVBINTag(data, size, offset, ownTag);
        if (at + KVBINFrame::kHeaderSize > size)
            break;
        const uint8_t* frame = data + at;
        const uint32_t length = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetLength);
        if (size - at - KVBINFrame::kHeaderSize < length)
            break;
        offset = at + KVBINFrame::kHeaderSize + length;
        const uint8_t letter = frame[KVBINFrame::kOffsetLetter];
        if (!KVBINFrame::IsControlLetter(letter))
            continue;
        ++m_lastControlFrameCount;
        {
            MutexLock lock(m_timerMutex);
            m_activityTimer.Reset();
        }
        ProcessOneControl(letter, KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetFirstID),
                          KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetSecondID), frame + KVBINFrame::kHeaderSize,
                          length);
    }
}

bool KVBINRequest::ProcessOneControl(uint8_t letter, uint32_t user, uint32_t code, const uint8_t* payload,
                                     uint32_t length)
{
    KVBINConnectionManager* manager = GetManager();
    GameManager* gameManager = GetGameManager();
    Game* game = gameManager->GetGame();
    NetworkInfos* infos = m_networkManager->GetNetworkInfos();
    const bool serving = manager->IsServerMode();
    // Only a server's own server speaks in replies: a connection it accepted
    // may not rename its users or rewrite its sessions.
    if (serving && letter == KVBINFrame::kLetterControlReply && !m_clientSide)
        return false;
    const bool fromClient = serving && letter != KVBINFrame::kLetterControlReply;
    KVBINPayloadReader reader = {payload, length, 0, true};
    const bool hello = code == KVBINFrame::kCodeHello || code == KVBINFrame::kCodeAdditionalHello;

    // Levels first.
    if (!fromClient)
    {
        if (m_serverLevel == 0)
        {
            if (code == KVBINFrame::kCodeHandshake)
                m_serverLevel = letter == KVBINFrame::kLetterControlReply ? 2 : 1;
            else if (hello)
                m_serverLevel = letter == KVBINFrame::kLetterControlReply ? reader.Byte() : 1;
            m_clientLevel = 2;
        }
        else if (hello && m_serverLevel > 1)
            reader.Byte();
    }
    else
    {
        if (m_clientLevel == 0)
        {
            m_serverLevel = 2;
            if (code == KVBINFrame::kCodeHandshake)
                m_clientLevel = letter == KVBINFrame::kLetterControlNormal ? 2 : 1;
            else if (hello)
                m_clientLevel = letter == KVBINFrame::kLetterControlNormal ? reader.Byte() : 1;
        }
        else if (hello && m_clientLevel > 1)
            reader.Byte();
    }
    if (!reader.ok)
        return false;

    GamePlayer* player = game && user != UINT32_MAX ? game->FindPlayer(user) : nullptr;
    // A client speaks only for the users its own connection carries, once
    // it has greeted: before, an ID it names has no route yet, and may be
    // one a host before this one gave (a frame left from that session).
    // One that greeted at the second level, only for the IDs its hellos
    // were given; never for this device's own users, routed or not.
    const bool speaksForUser = code == KVBINFrame::kCodeJoinSession || code == KVBINFrame::kCodeLeave ||
                               code == KVBINFrame::kCodeScene || code == KVBINFrame::kCodeLeftScene ||
                               code == KVBINFrame::kCodeDiffusionList || code == KVBINFrame::kCodeRefused;
    const bool beforeGreeting = m_clientLevel == 0;
    const bool ownUser = !m_clientSide && player && player->IsLocal();
    if (fromClient && user != UINT32_MAX && speaksForUser &&
        (beforeGreeting || ownUser ||
         (manager->GetRouteOf(user) != this && (m_clientLevel > 1 || manager->HasMessageRoute(user)))))
    {
        manager->CountRefusedControl();
        // A player back from a host before greets under the ID that host
        // gave: that is expected, and only counted.
        if ((beforeGreeting || ownUser) && !m_strangerReported)
            Log::WarningF(kLogCategoryNetwork,
                          "KVBIN: a player spoke for user %u, which its connection does not carry (code %u); such "
                          "frames are refused",
                          static_cast<unsigned>(user), static_cast<unsigned>(code));
        m_strangerReported = m_strangerReported || beforeGreeting || ownUser;
        return false;
    }
    switch (code)
    {
    case KVBINFrame::kCodeJoinSession:
        ProcessJoin(fromClient, user, payload + reader.position, length - reader.position);
        return true;
    case KVBINFrame::kCodeLeave:
    {
        const String session = manager->GetSessionOfUser(user);
        // Told before the removal, so that the members still listed hear it.
        if (fromClient && !session.IsEmpty())
            manager->NotifySession(KVBINFrame::kCodeLeave, user, 0);
        if (!session.IsEmpty())
            manager->RemoveUserFromSession(session, user);
        if (!player || !player->IsLocal())
            gameManager->RemoveUser(user);
        else if (!fromClient)
        {
            const bool leftASession = m_localUserInSession;
            m_localUserInSession = false;
            // Not out of a session: the server's answer to our join is a
            // refusal. Not connected, and the game reads it from the
            // session's status.
            if (!leftASession && infos && infos->sessionStatus == NetworkInfos::kStatusPending)
            {
                infos->sessionStatus = NetworkInfos::kStatusNone;
                Log::WarningF(kLogCategoryNetwork, "The server refused user %u into the session",
                              static_cast<unsigned>(user));
            }
        }
        return true;
    }
    case KVBINFrame::kCodeHandshake:
        if (fromClient)
        {
            const uint32_t gameID = reader.U32();
            if (!reader.ok)
                return false;
            if (!IsGameAccepted(gameID))
            {
                SendControl(KVBINFrame::kCodeRefused, user, 0, 1);
                return true;
            }
            if (m_clientLevel < 2 && user <= 4)
            {
                user = gameManager->TakeNextUserID();
                manager->RegisterMessageRoute(this, user);
            }
            SendControl(KVBINFrame::kCodeHandshake, user, 0, 1);
            return true;
        }
        return ProcessHandshakeReply(payload + reader.position, length - reader.position);
    case KVBINFrame::kCodeScene:
    case KVBINFrame::kCodeLeftScene:
    {
        uint32_t scene = 0;
        if (code == KVBINFrame::kCodeScene)
        {
            scene = reader.U32();
            if (!reader.ok)
                return false;
        }
        if (!player || !player->IsLocal())
            RouteAndAdd(user, scene);
        if (fromClient)
            manager->NotifySession(code, user, 0);
        return true;
    }
    case KVBINFrame::kCodeDiffusionList:
    {
        if (!player || player->IsLocal())
            return true;
        reader.U32();
        uint32_t count = reader.U32();
        if (!reader.ok || count > (length - reader.position) / 4)
            return false;
        player->EmptyDiffusionList();
        while (count--)
            player->AddUserToDiffusionList(reader.U32());
        return true;
    }
    case KVBINFrame::kCodePing:
        ResetTimers();
        SendControl(KVBINFrame::kCodePong, user, 0, fromClient ? 1 : 0);
        return true;
    case KVBINFrame::kCodePong:
        // A pong naming no user answers no ping: the peer only shows it is
        // there while it holds this side's frames unread.
        if (user == UINT32_MAX)
        {
            m_missedPings = 0;
            ResetTimers();
            return true;
        }
        if (!fromClient)
        {
            // Measured even before a server is chosen: the thread keeps one
            // ping out until there is a round trip.
            const float roundTrip = manager->GetPingTimer().Update();
            manager->SetLastRoundTrip(roundTrip);
            if (ServerInfos* server = infos && infos->currentServerId ? infos->FindServer(infos->currentServerId) : nullptr)
            {
                server->latestPing = roundTrip;
                server->averagePing = (server->averagePing + roundTrip) / 2.0f;
            }
        }
        m_missedPings = 0;
        ResetTimers();
        m_roundTripPingOut = false;
        return true;
    case KVBINFrame::kCodeRefused:
        if (player && player->IsLocal())
        {
            // Said once per connection (its hello and handshake are both
            // refused), to the player who can mend it.
            if (!m_refusalReported)
                Log::WarningF(kLogCategoryNetwork,
                              "The host %s:%u refused this game: the two games have different game ids",
                              m_host.GetBuffer(), static_cast<unsigned>(m_port));
            m_refusalReported = true;
            if (infos)
            {
                infos->serverStatus = NetworkInfos::kStatusNone;
                infos->sessionStatus = NetworkInfos::kStatusNone;
            }
            // Destroys this request: the update does it once processing ends.
            manager->RequestDisconnect();
        }
        return true;
    case KVBINFrame::kCodeHello:
    case KVBINFrame::kCodeAdditionalHello:
        ProcessHello(fromClient, user, code, payload + reader.position, length - reader.position);
        return true;
    default:
        return true;
    }
}

void KVBINRequest::ProcessJoin(bool fromClient, uint32_t user, const uint8_t* payload, uint32_t length)
{
    KVBINConnectionManager* manager = GetManager();
    GameManager* gameManager = GetGameManager();
    Game* game = gameManager->GetGame();
    NetworkInfos* infos = m_networkManager->GetNetworkInfos();
    if (!fromClient)
    {
        // The answer to a first join, or to a host's that came back (the
        // join of this device's own user).
        GamePlayer* joining = game && user != UINT32_MAX ? game->FindPlayer(user) : nullptr;
        const bool rejoined = m_rejoining && joining && joining->IsLocal();
        if (infos && (infos->sessionStatus == NetworkInfos::kStatusPending || rejoined))
        {
            m_rejoining = false;
            // What the scripts queued for them was addressed under the
            // session before: dropped with them (the game says how many).
            if (game)
                manager->CountDroppedMessages(game->DestroyDistantPlayers(), false);
            // A new session: the IDs of the one before mean nothing in it.
            // Its users' departures are told now, before any member of this
            // one enters, also under an ID it gives again.
            if (game)
                game->SendUserLeaveSessionEvents();
        }
        if (joining && joining->IsLocal())
            EndSessionLoss();
        if (infos)
            infos->sessionStatus = NetworkInfos::kStatusConnected;
        GamePlayer* player = game && user != UINT32_MAX ? game->FindPlayer(user) : nullptr;
        if (!player || !player->IsLocal())
            RouteAndAdd(user, 0);
        else
        {
            m_localUserInSession = true;
            if (player->GetSceneID() != 0)
                SendControl(KVBINFrame::kCodeScene, user, 0, 0);
        }
        return;
    }
    KVBINPayloadReader reader = {payload, length, 0, true};
    String name;
    reader.U32();
    if (!reader.Name(name))
        return;
    const String current = manager->GetSessionOfUser(user);
    if (!current.IsEmpty())
    {
        manager->NotifySession(KVBINFrame::kCodeLeave, user, 0);
        SendControl(KVBINFrame::kCodeLeave, user, 0, 1);
        // Out of the old session first, whether or not the new one takes it.
        manager->RemoveUserFromSession(current, user);
    }
    if (!manager->AddUserToSession(name, user))
    {
        SendControl(KVBINFrame::kCodeLeave, user, 0, 1);
        return;
    }
    if (!m_clientSide)
    {
        gameManager->AddRemoteUser(user, 0);
        manager->RegisterMessageRoute(this, user);
    }
    manager->NotifySession(KVBINFrame::kCodeJoinSession, user, 0);
    SendControl(KVBINFrame::kCodeJoinSession, user, 0, 1);
    SendControl(KVBINFrame::kCodeScene, user, 0, 1);
    KVBINConnectionManager::UserList members;
    manager->GetSessionMembers(name, members);
    for (uint32_t i = 0; i < members.GetCount(); ++i)
    {
        if (members[i] == user)
            continue;
        SendControl(KVBINFrame::kCodeJoinSession, members[i], 0, 1);
        SendControl(KVBINFrame::kCodeScene, members[i], 0, 1);
    }
}

bool KVBINRequest::ProcessHandshakeReply(const uint8_t* payload, uint32_t length)
{
    KVBINConnectionManager* manager = GetManager();
    GameManager* gameManager = GetGameManager();
    NetworkInfos* infos = m_networkManager->GetNetworkInfos();
    ServerInfos* server = infos && infos->currentServerId ? infos->FindServer(infos->currentServerId) : nullptr;
    KVBINPayloadReader reader = {payload, length, 0, true};
    if (server)
        server->sessions.RemoveAll();
    if (length > 4)
    {
        uint32_t count = reader.U32();
        while (reader.ok && count--)
        {
            String name;
            if (!reader.Name(name))
                break;
            const uint32_t members = reader.U32();
            if (!reader.ok)
                break;
            const uint32_t key = ComputeCRC32OfString(name.GetBuffer(), 0);
            uint32_t index;
            if (server && !server->sessions.SearchIndex(key, index))
            {
                SessionInfos session;
                session.name = name;
                session.memberCount = members;
                server->sessions.Add(key, session);
            }
        }
    }
    else
        reader.position = length;
    if (infos)
    {
        const uint32_t connected = NetworkInfos::kStatusConnected;
        const uint32_t none = NetworkInfos::kStatusNone;
        infos->serverStatus = infos->currentServerId ? connected : none;
        // Only the server's join (code 1) connects a session: a join it
        // refused must not read as connected once the list comes.
        if (!infos->currentSessionId)
            infos->sessionStatus = none;
    }
    if (!reader.ok)
        return false;
    if (reader.Has(5) && reader.Byte() == KVBINFrame::kAssignedUserMark)
    {
        const uint32_t assigned = reader.U32();
        Game* game = gameManager->GetGame();
        if (game && gameManager->ChangeUserID(game->GetLocalUserID(), assigned))
            manager->RegisterMessageRoute(this, assigned);
    }
    return true;
}

void KVBINRequest::ProcessHello(bool fromClient, uint32_t user, uint32_t code, const uint8_t* payload,
                                uint32_t length)
{
    KVBINConnectionManager* manager = GetManager();
    GameManager* gameManager = GetGameManager();
    NetworkInfos* infos = m_networkManager->GetNetworkInfos();
    KVBINPayloadReader reader = {payload, length, 0, true};
    if (fromClient)
    {
        const uint32_t gameID = reader.U32();
        if (!reader.ok)
            return;
        if (!IsGameAccepted(gameID))
        {
            SendControl(KVBINFrame::kCodeRefused, user, 0, 1);
            return;
        }
        const uint32_t assigned = gameManager->TakeNextUserID();
        manager->RegisterMessageRoute(this, assigned);
        SendControl(code, assigned, user, 1);
        return;
    }
    if (!reader.Has(9) || reader.Byte() != KVBINFrame::kAssignedUserMark)
        return;
    const uint32_t former = reader.U32();
    const uint32_t assigned = reader.U32();
    // Only this device's own users are greeted: a reply for any other ID
    // (one this game no longer holds, or a distant user's) renames nobody,
    // unless it answers the last greeting of the local user, which an
    // answer to an older greeting renamed since (a connection made again
    // twice before the host answered): the last answer is the host's word.
    Game* game = gameManager->GetGame();
    GamePlayer* own = game ? game->FindPlayer(former) : nullptr;
    uint32_t renamed = former;
    if (game && former != game->GetLocalUserID() && !(own && own->IsLocal()))
    {
        if (code != KVBINFrame::kCodeHello || former != m_greetedAs)
            return;
        renamed = game->GetLocalUserID();
    }
    // The given ID wins over a distant user that still holds it (one of a
    // host that went away); another local user's ID is refused and the
    // user keeps its own.
    if (!gameManager->ChangeUserID(renamed, assigned))
        return;
    manager->RegisterMessageRoute(this, assigned);
    if (code == KVBINFrame::kCodeAdditionalHello)
    {
        SendControl(KVBINFrame::kCodeJoinSession, assigned, 0, 0);
        SendControl(KVBINFrame::kCodeScene, assigned, 0, 0);
        return;
    }
    const uint32_t session = infos ? infos->sessionStatus.load() : NetworkInfos::kStatusNone;
    // Out of any session, no user of one before is left to mistake.
    if (session != NetworkInfos::kStatusConnected && session != NetworkInfos::kStatusPending)
        EndSessionLoss();
    // A hello answered while in a session is that of a host reached by a
    // connection made again: a host that came back. The answer to the join
    // drops the users of the host before as a first join's does, and this
    // host's members come back with it: a user of the host before that this
    // one does not have leaves, instead of staying for good under an ID
    // nobody holds.
    if (session == NetworkInfos::kStatusConnected)
        m_rejoining = true;
    // A connection made again greets and joins under the ID it had; a host
    // that gave another one heard a join for a user it does not know, so
    // the session is joined again under the new ID.
    if (session == NetworkInfos::kStatusPending || (session == NetworkInfos::kStatusConnected && renamed != assigned))
        SendControl(KVBINFrame::kCodeJoinSession, assigned, 0, 0);
}

// ---------------------------------------------------------------------------
// Messages

void KVBINRequest::DeliverMessages()
{
    Game* game = GetGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!messages)
    {
        // They wait for a game while the peer is there; once its stream
        // ended they would hold the connection, and a peer that is gone,
        // for as long as no game comes.
        if (m_streamEnding)
        {
            m_droppedWithoutGame +=
                CountRecords(m_messages.GetData() + m_messages.GetReadPosition(), GetQueuedMessageBytes());
            m_messages.SetSize(0);
            m_messages.SetReadPosition(0);
        }
        return;
    }
    // Users the control frames before these records brought in are
    // announced ahead of them: a script hears a user's arrival before
    // anything that user sent, however the frame's steps fall.
    game->SendUserEnterSessionEvents();
    // The first records, at most a frame's share: each is a 16-bit size and
    // that many bytes. What does not hold together goes to the manager,
    // which refuses it.
    const uint8_t* data = m_messages.GetData() + m_messages.GetReadPosition();
    const uint32_t size = GetQueuedMessageBytes();
    uint32_t taken = 0;
    for (uint32_t count = 0; count < kMessagesPerUpdate && size - taken >= 2; ++count)
    {
        const uint32_t record = 2u + KVBINFrame::ReadU16(data + taken);
        if (record > size - taken)
        {
            taken = size;
            break;
        }
        taken += record;
    }
    if (taken >= size && !m_messages.GetReadPosition())
    {
        messages->PushMessages(m_messages);
        m_messages.SetSize(0);
        return;
    }
    m_processScratch.SetSize(0);
    m_processScratch.AddData(taken, data);
    TakeFront(m_messages, taken);
    messages->PushMessages(m_processScratch);
}

// ---------------------------------------------------------------------------
// Voice

bool KVBINRequest::PlayVoice(uint32_t speaker, uint32_t rate, uint8_t channels, const uint8_t* data,
                             uint32_t length)
{
    Game* game = GetGame();
    if (!game || !game->FindPlayer(speaker) || !length)
        return false;
    // A stream without a rate or a channel count never decodes: the data a
    // peer kept sending for it would pile up in its input.
    if (!rate || !channels)
        return false;
    // Another rate or channel count: a new stream.
    if (m_voiceStream && (m_voiceStream->GetRate() != rate || m_voiceStream->GetChannelCount() != channels))
        SetVoiceStream(nullptr);
    if (m_voiceStream)
    {
        SNDStream& stream = *m_voiceStream;
        stream.SetGains(SNDStream::kFullGain, SNDStream::kFullGain);
        // Voice that comes faster than it plays waits at most the stream's
        // delay; the stream counts and says what it drops.
        stream.AddInput(data, length);
        return true;
    }
    SNDStream* stream = Memory::New<SNDStream>(kMemCategoryNetwork);
    if (!stream)
        return false;
    stream->SetRoleFlags(SNDStream::kRolesIncoming);
    stream->SetChannelCount(channels);
    stream->SetRate(static_cast<uint16_t>(rate));
    stream->AddInput(data, length);
    m_voiceStream = stream;
    // A device that cannot play it leaves the stream unlisted.
    if (SNDDevice* device = Kernel::GetInstance()->GetSNDDevice())
        device->AddStream(stream);
    return true;
}

void KVBINRequest::ProcessStreams()
{
    KVBINConnectionManager* manager = GetManager();
    Game* game = GetGame();
    Buffer& queue = m_voiceFrames;
    uint8_t* data = queue.GetData();
    const uint32_t size = queue.GetSize();
    const char* ownTag = manager ? manager->GetProtocolTag().GetBuffer() : KVBINConnectionManager::kClientTag;
    uint32_t offset = 0;
    bool seen = false;
    uint32_t lastSpeaker = 0;
    while (size - offset >= KVBINFrame::kHeaderSize)
    {
        const uint32_t at = FindKVBINTag(data, size, offset, ownTag);
        if (at + KVBINFrame::kHeaderSize > size)
        {
            offset = at >= size ? size : offset;
            break;
        }
        const uint8_t* frame = data + at;
        const uint32_t length = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetLength);
        if (size - at - KVBINFrame::kHeaderSize < length)
        {
            offset = at;
            break;
        }
        offset = at + KVBINFrame::kHeaderSize + length;
        if (frame[KVBINFrame::kOffsetLetter] != KVBINFrame::kLetterVoice || length < KVBINFrame::kVoiceHeaderSize)
            continue;
        const uint8_t* payload = frame + KVBINFrame::kHeaderSize;
        const uint32_t dataLength = KVBINFrame::ReadU32(payload);
        // A data length that disagrees with the frame would never complete.
        if (dataLength != length - KVBINFrame::kVoiceHeaderSize)
            continue;
        const uint32_t speaker = KVBINFrame::ReadU32(frame + KVBINFrame::kOffsetFirstID);
        const uint32_t rate = KVBINFrame::ReadU16(payload + 4);
        const uint8_t format = payload[6];
        seen = true;
        lastSpeaker = speaker;
        if (manager && manager->IsServerMode())
        {
            GamePlayer* player = game ? game->FindPlayer(speaker) : nullptr;
            if (!player || !player->GetDiffusionList().GetCount())
                continue;
            bool playHere = false;
            const auto& list = player->GetDiffusionList();
            for (uint32_t i = 0; i < list.GetCount(); ++i)
            {
                const uint32_t listener = list[i];
                if (listener == UINT32_MAX)
                    continue;
                GamePlayer* target = game->FindPlayer(listener);
                if (target && target->IsLocal())
                {
                    playHere = true;
                    continue;
                }
                KVBINRequest* route = manager->GetVoiceRequest(listener);
                if (!route)
                    route = manager->GetMessageRequest(listener);
                if (route && route != this)
                    route->QueueStreamFrame(KVBINFrame::kHeaderSize + length, frame);
            }
            if (!playHere)
                continue;
        }
        PlayVoice(speaker, rate, format, payload + KVBINFrame::kVoiceHeaderSize, dataLength);
    }
    if (offset >= queue.GetSize())
        queue.SetSize(0);
    else if (offset)
        queue.RemoveLeft(offset);
    if (seen && manager)
    {
        // The voice bit is added to the role the connection had: the message
        // bits keep it in session notices and time-outs, and a voice channel
        // that had none stays unwatched (else it would greet and ping).
        const uint8_t role = m_role;
        manager->RegisterVoiceRoute(this, lastSpeaker);
        m_role = static_cast<uint8_t>(role | kRoleVoice);
    }
}

} // namespace ClientCore
} // namespace Orrery
