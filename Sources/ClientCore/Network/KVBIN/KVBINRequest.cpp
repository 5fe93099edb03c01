#include "KVBINRequest.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <algorithm>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kKVBINNoRemoteHost = "LocalHost";
}

KVBINRequest::KVBINRequest(NetworkManager* networkManager, TransportKind kind)
    : m_networkManager(networkManager), m_host(kKVBINNoRemoteHost), m_transportKind(kind)
{
    m_receiveBuffer.Reserve(kReceiveReserve);
}

KVBINRequest::~KVBINRequest()
{
    Disconnect();
    ReportUndelivered(CountHeldMessages() + m_droppedWithoutGame.exchange(0),
                      "the connection ended before the game took them");
    ReportDroppedForEnded();
    if (KVBINConnectionManager* manager = GetManager())
        manager->ForgetRequest(this);
    // A request that never connected may still hold a listener's socket.
    CloseTCP();
    SetVoiceStream(nullptr);
}

void KVBINRequest::SetVoiceStream(SNDStream* stream)
{
    if (stream == m_voiceStream)
        return;
    // The converter thread reads the stream until it is removed.
    SNDDevice* device = m_voiceStream ? Kernel::GetInstance()->GetSNDDevice() : nullptr;
    if (device)
        device->RemoveStream(m_voiceStream);
    Memory::Delete(m_voiceStream);
    m_voiceStream = stream;
}

bool KVBINRequest::AppendToQueue(Buffer& queue, uint32_t count, const void* bytes)
{
    const uint32_t wanted = queue.GetSize() + count;
    if (count <= UINT32_MAX - queue.GetSize() && wanted > queue.GetCapacity())
    {
        const uint32_t doubled = queue.GetCapacity() <= UINT32_MAX / 2 ? queue.GetCapacity() * 2 : UINT32_MAX;
        // A block twice as large may not be had: the exact size then.
        if (!queue.Reserve(doubled > wanted ? doubled : wanted))
            queue.Reserve(wanted);
        m_queueBytesMoved += queue.GetSize();
    }
    return queue.AddData(count, bytes);
}

void KVBINRequest::TakeFront(CommandBuffer& queue, uint32_t count)
{
    const uint32_t size = queue.GetSize();
    const uint32_t taken = queue.GetReadPosition() + std::min(count, size - queue.GetReadPosition());
    if (taken >= size)
    {
        queue.SetSize(0);
        queue.SetReadPosition(0);
        return;
    }
    queue.SetReadPosition(taken);
    if (taken >= size - taken)
        CompactFront(queue);
}

void KVBINRequest::CompactFront(CommandBuffer& queue)
{
    const uint32_t taken = queue.GetReadPosition();
    if (!taken)
        return;
    const uint32_t left = queue.GetSize() > taken ? queue.GetSize() - taken : 0;
    if (left)
        memmove(queue.GetData(), queue.GetData() + taken, left);
    queue.SetSize(left);
    queue.SetReadPosition(0);
    m_queueBytesMoved += left;
}

bool KVBINRequest::QueueLocked(CommandBuffer& queue, uint32_t length, const uint8_t* frame)
{
    const bool message = length >= KVBINFrame::kHeaderSize && !KVBINFrame::IsControlLetter(frame[KVBINFrame::kOffsetLetter]);
    // Nothing more reaches a peer whose stream is over: queued, it would
    // wait for the end, and have the peer judged too slow meanwhile.
    if (m_streamEnding)
    {
        m_droppedForEnded += message ? 1 : 0;
        return false;
    }
    if (m_slowReason == kNotSlow && length > kSendQueueBytes - std::min<uint32_t>(PendingSendLocked(), kSendQueueBytes))
        m_slowReason = kSlowQueueFull;
    if (m_slowReason != kNotSlow || !AppendToQueue(queue, length, frame))
    {
        m_refusedMessages += message ? 1 : 0;
        return false;
    }
    m_queuedTotal += length;
    return true;
}

KVBINConnectionManager* KVBINRequest::GetManager() const
{
    return m_networkManager ? m_networkManager->GetKVBINManager() : nullptr;
}

GameManager* KVBINRequest::GetGameManager() const
{
    return m_networkManager ? m_networkManager->GetGameManager() : nullptr;
}

Game* KVBINRequest::GetGame() const
{
    GameManager* gameManager = GetGameManager();
    return gameManager ? gameManager->GetGame() : nullptr;
}

uint32_t KVBINRequest::GetTimeoutSeconds() const
{
    return m_networkManager ? m_networkManager->GetSocketTimeout()
                            : static_cast<uint32_t>(NetworkManager::kInitialSocketTimeout);
}

bool KVBINRequest::IsServing() const
{
    KVBINConnectionManager* manager = GetManager();
    return manager && manager->IsServerMode();
}

bool KVBINRequest::IsLoopback() const { return m_clientSide && IsServing(); }

bool KVBINRequest::HasRemoteHost() const { return m_port != kNoPort && m_host != String(kKVBINNoRemoteHost); }

String KVBINRequest::GetPeerName() const
{
    MutexLock lock(m_peerNameMutex);
    return m_peerName;
}

void KVBINRequest::SetPeerName(const String& name)
{
    MutexLock lock(m_peerNameMutex);
    m_peerName = name;
}

bool KVBINRequest::HasPeerName() const
{
    MutexLock lock(m_peerNameMutex);
    return !m_peerName.IsEmpty();
}

bool KVBINRequest::IsTimedOut()
{
    MutexLock lock(m_timerMutex);
    return m_activityTimer.Update() > static_cast<float>(GetTimeoutSeconds());
}

void KVBINRequest::ResetTimers()
{
    RestartTimers();
    m_pingPending = false;
}

void KVBINRequest::RestartTimers()
{
    MutexLock lock(m_timerMutex);
    m_receiveTimer.Reset();
    m_activityTimer.Reset();
}

float KVBINRequest::UpdateReceiveTimer()
{
    MutexLock lock(m_timerMutex);
    return m_receiveTimer.Update();
}

bool KVBINRequest::HasPendingSend()
{
    MutexLock lock(m_sendMutex, MutexLock::kTryOnly);
    return !lock.IsHeld() || m_sendQueue.GetSize() || m_voiceSendQueue.GetSize();
}

namespace {
// Message frames in received bytes not yet split into frames, a last one
// cut short among them.
uint32_t CountMessageFrames(const uint8_t* data, uint32_t size)
{
    uint32_t count = 0;
    for (uint32_t at = 0; size - at > KVBINFrame::kOffsetLetter;)
    {
        count += KVBINFrame::IsRecordLetter(data[at + KVBINFrame::kOffsetLetter]) ? 1 : 0;
        if (size - at < KVBINFrame::kHeaderSize)
            break;
        const uint32_t length = KVBINFrame::ReadU32(data + at + KVBINFrame::kOffsetLength);
        if (length > size - at - KVBINFrame::kHeaderSize)
            break;
        at += KVBINFrame::kHeaderSize + length;
    }
    return count;
}
// Frames other than controls among the whole frames of a send queue from at.
uint32_t CountQueuedMessages(const uint8_t* data, uint32_t at, uint32_t size)
{
    uint32_t count = 0;
    while (at < size && size - at >= KVBINFrame::kHeaderSize)
    {
        const uint32_t length = KVBINFrame::ReadU32(data + at + KVBINFrame::kOffsetLength);
        if (length > size - at - KVBINFrame::kHeaderSize)
            break;
        count += KVBINFrame::IsControlLetter(data[at + KVBINFrame::kOffsetLetter]) ? 0 : 1;
        at += KVBINFrame::kHeaderSize + length;
    }
    return count;
}
} // namespace


uint32_t KVBINRequest::CountReceivedFrames() const
{
    return CountMessageFrames(m_receiveBuffer.GetData(), m_receiveBuffer.GetSize());
}

uint32_t KVBINRequest::CountHeldMessages() const
{
    return m_incoming[0].records + m_incoming[1].records +
           CountRecords(m_messages.GetData() + m_messages.GetReadPosition(), GetQueuedMessageBytes()) +
           CountReceivedFrames();
}

void KVBINRequest::ReportUndelivered(uint32_t count, const char* why)
{
    if (!count)
        return;
    if (KVBINConnectionManager* manager = GetManager())
        manager->CountUndeliveredMessages(count);
    if (m_clientSide)
        Log::WarningF(kLogCategoryNetwork, "KVBIN: %u messages received from the host %s:%u were never delivered: %s",
                      static_cast<unsigned>(count), m_host.GetBuffer(), static_cast<unsigned>(m_port), why);
    else
        Log::WarningF(kLogCategoryNetwork, "KVBIN: %u messages received from a player were never delivered: %s",
                      static_cast<unsigned>(count), why);
}

KVBINRequest::SlowReason KVBINRequest::JudgePace(std::chrono::steady_clock::time_point now)
{
    if (m_slowReason != kNotSlow)
        return m_slowReason;
    // What waits for a peer whose stream ended is not sent: it is gone, not
    // slow, and what it sent before is still being delivered.
    if (m_streamEnding)
        return kNotSlow;
    MutexLock lock(m_sendMutex, MutexLock::kTryOnly);
    if (!lock.IsHeld())
        return kNotSlow;
    if (!PendingSendLocked())
    {
        m_paceCount = 0;
        m_takenTotal = m_queuedTotal;
        return kNotSlow;
    }
    while (m_paceCount && m_paceMarks[m_paceFirst].queued <= m_takenTotal)
    {
        m_paceFirst = (m_paceFirst + 1) % kPaceMarks;
        --m_paceCount;
    }
    // A player's pace is the host's to judge: a client's own queue toward
    // its host has the size bound alone.
    if (m_clientSide)
        return kNotSlow;
    const auto step = std::chrono::milliseconds(kSendDelaySeconds * 1000 / kPaceMarks);
    const PaceMark* newest = m_paceCount ? &m_paceMarks[(m_paceFirst + m_paceCount - 1) % kPaceMarks] : nullptr;
    if (m_paceCount < kPaceMarks && (!newest || (now - newest->at >= step && newest->queued < m_queuedTotal)))
    {
        m_paceMarks[(m_paceFirst + m_paceCount) % kPaceMarks] = PaceMark{now, m_queuedTotal};
        ++m_paceCount;
    }
    const std::chrono::duration<float> oldest = now - m_paceMarks[m_paceFirst].at;
    if (oldest.count() < static_cast<float>(kSendDelaySeconds))
        return kNotSlow;
    m_slowWaitSeconds = oldest.count();
    m_slowReason = kSlowDelay;
    return kSlowDelay;
}

KVBINRequest::SlowReport KVBINRequest::GiveUpSlowPeer()
{
    SlowReport report = {m_slowReason.load(), 0, 0.0f, 0};
    {
        MutexLock lock(m_sendMutex);
        report.waitingBytes = PendingSendLocked();
        report.oldestSeconds = m_slowWaitSeconds;
        for (CommandBuffer* queue : {&m_sendQueue, &m_voiceSendQueue})
        {
            // Whole frames from the read position on, but for the one begun.
            const uint32_t at = queue->GetReadPosition() + (queue == &m_sendQueue ? m_sendTail : m_voiceSendTail);
            report.droppedMessages += CountQueuedMessages(queue->GetData(), at, queue->GetSize());
            queue->SetSize(0);
            queue->SetReadPosition(0);
        }
        report.droppedMessages += m_refusedMessages + (m_sendTail && m_sendTailIsMessage ? 1 : 0);
        m_refusedMessages = 0;
        m_sendTail = m_voiceSendTail = 0;
        m_sendTailIsMessage = false;
        m_paceCount = 0;
        // Under the mutex: no send of the main thread meets the descriptor
        // as it closes. A peer session is the main thread's: it ends with
        // the dead request there.
        if (m_transportKind == kTransportTCP)
            CloseTCP();
    }
    return report;
}

void KVBINRequest::WritePostedControls()
{
    const uint32_t posted = m_postedControls.exchange(0);
    if (!posted)
        return;
    static const struct
    {
        uint32_t bit;
        uint32_t code;
    } kOrder[] = {{kPostHello, KVBINFrame::kCodeHello},
                  {kPostHandshake, KVBINFrame::kCodeHandshake},
                  {kPostJoin, KVBINFrame::kCodeJoinSession},
                  {kPostScene, KVBINFrame::kCodeScene},
                  {kPostPing, KVBINFrame::kCodePing}};
    for (const auto& entry : kOrder)
    {
        if (posted & entry.bit)
            SendControl(entry.code, UINT32_MAX, 0, 0);
    }
    if (posted & kPostAlive)
        SendAlive();
}

// ---------------------------------------------------------------------------
// Main thread

void KVBINRequest::SetHost(const String& host, uint16_t port)
{
    Log::MessageF(kLogCategoryNone, "Connected ( %s ) :SetHost %s:%i->%s:%i", IsConnected() ? "true" : "false",
                  m_host.GetBuffer(), static_cast<int>(m_port), host.GetBuffer(), static_cast<int>(port));
    if (host != m_host || port != m_port)
    {
        Disconnect();
        m_host = host;
        m_port = port;
    }
    m_unreachable = false;
    m_error = false;
    m_missedPings = 0;
    m_reconnecting = false;
    // A new host set looks its name up afresh.
    m_resolvedHost.Forget();
    m_resolvedProxy.Forget();
    MutexLock lock(m_timerMutex);
    m_receiveTimer.Reset();
}

void KVBINRequest::Disconnect()
{
    // A connect still under way is no connection: nothing is said to a peer
    // that never answered.
    if (!IsConnected())
    {
        CloseTCP();
        return;
    }
    // Only this device's users leave: the game's remote users belong to
    // other connections.
    Game* game = GetGame();
    if (game && m_clientSide)
    {
        for (uint32_t i = 0; i < game->GetUserCount(); ++i)
        {
            GamePlayer* user = game->GetUserAt(i);
            if (!user || !user->IsLocal())
                continue;
            m_controlScratch.SetSize(0);
            if (WriteControlFrame(KVBINFrame::kCodeLeave, user->GetID(), 0, m_controlScratch, 0))
            {
                MutexLock lock(m_sendMutex);
                if (TakesControlLocked(KVBINFrame::kCodeLeave))
                    QueueLocked(m_sendQueue, m_controlScratch.GetSize(), m_controlScratch.GetData());
            }
        }
    }
    if (KVBINConnectionManager* manager = GetManager())
        manager->RemoveRequest(this);
    {
        // Once and without waiting: what a peer that stopped reading cannot
        // take now goes with the connection.
        MutexLock lock(m_sendMutex);
        if (m_voiceSendTail)
            SendQueue(m_voiceSendQueue, m_voiceSendTail, nullptr);
        if (!m_voiceSendTail)
            SendPending(m_sendQueue);
        m_sendQueue.SetSize(0);
        m_sendQueue.SetReadPosition(0);
        m_sendTail = 0;
        DropHalfSentFramesLocked();
    }
    Close();
}

int KVBINRequest::SendControl(uint32_t code, uint32_t user, uint32_t extra, int mode)
{
    m_controlScratch.SetSize(0);
    WriteControlFrame(code, user, extra, m_controlScratch, mode);
    if (!m_controlScratch.GetSize())
        return 1;
    if (IsLoopback())
    {
        ReadFrames(m_controlScratch, m_messages, m_controlFrames, &m_voiceFrames);
        m_controlScratch.SetSize(0);
        return 1;
    }
    MutexLock lock(m_sendMutex);
    if (TakesControlLocked(code))
        QueueLocked(m_sendQueue, m_controlScratch.GetSize(), m_controlScratch.GetData());
    return 1;
}

bool KVBINRequest::TakesControlLocked(uint32_t code)
{
    if (!m_greetingDue)
        return true;
    // The hello, or the handshake of a host that takes none, opens the
    // stream; a scene, a join or a ping written before it would name the
    // user under the session before's ID, or be read before the host knows
    // the connection.
    if (code != KVBINFrame::kCodeHello && code != KVBINFrame::kCodeHandshake)
        return false;
    m_greetingDue = false;
    return true;
}

int KVBINRequest::SendPing()
{
    SendControl(KVBINFrame::kCodePing, UINT32_MAX, 0, 0);
    return 0;
}

void KVBINRequest::SendAlive()
{
    if (!GetManager() || !GetGameManager() || IsLoopback())
        return;
    // Written as this side's answers are (a host replies), but naming no
    // user, where every answer names the user who pinged.
    m_controlScratch.SetSize(0);
    if (!WriteOneControl(KVBINFrame::kCodePong, UINT32_MAX, 0, m_controlScratch, m_clientSide && !IsServing() ? 0 : 1))
        return;
    MutexLock lock(m_sendMutex);
    if (TakesControlLocked(KVBINFrame::kCodePong))
        QueueLocked(m_sendQueue, m_controlScratch.GetSize(), m_controlScratch.GetData());
}

void KVBINRequest::QueueMessageFrame(uint32_t length, const uint8_t* frame)
{
    if (!frame || length < KVBINFrame::kHeaderSize)
        return;
    if (IsLoopback())
    {
        AppendToQueue(m_messages, length - KVBINFrame::kHeaderSize, frame + KVBINFrame::kHeaderSize);
        return;
    }
    MutexLock lock(m_sendMutex);
    if (m_sessionLost || AwaitsComeback())
    {
        if (KVBINConnectionManager* manager = GetManager())
            manager->CountDroppedMessages(1);
        return;
    }
    QueueLocked(m_sendQueue, length, frame);
}

void KVBINRequest::QueueBroadcastFrame(uint32_t length, const uint8_t* frame)
{
    if (!frame || length < KVBINFrame::kHeaderSize)
        return;
    if (IsLoopback())
    {
        AppendToQueue(m_messages, length - KVBINFrame::kHeaderSize, frame + KVBINFrame::kHeaderSize);
        return;
    }
    KVBINConnectionManager* manager = GetManager();
    MutexLock lock(m_sendMutex);
    if (m_sessionLost || AwaitsComeback())
    {
        if (manager)
            manager->CountDroppedMessages(1);
        return;
    }
    const uint32_t at = m_sendQueue.GetSize();
    if (!QueueLocked(m_sendQueue, length, frame))
        return;
    if (m_clientLevel < 2)
    {
        uint32_t user = manager ? manager->GetUserOfRequest(this, 0) : UINT32_MAX;
        KVBINFrame::WriteU32(m_sendQueue.GetData() + at + KVBINFrame::kOffsetSecondID, user);
    }
}

void KVBINRequest::QueueStreamFrame(uint32_t length, const uint8_t* frame)
{
    if (!frame || length < KVBINFrame::kHeaderSize)
        return;
    if (IsLoopback())
    {
        AppendToQueue(m_voiceFrames, length, frame);
        return;
    }
    MutexLock lock(m_sendMutex);
    // A speaker's ID of the session before may be another's now.
    if (!m_sessionLost)
        QueueLocked(m_voiceSendQueue, length, frame);
}

uint32_t KVBINRequest::DropHalfSentFramesLocked()
{
    auto dropFront = [this](CommandBuffer& queue, uint32_t& tail) {
        // What was sent goes first: the queues are walked from their start.
        CompactFront(queue);
        if (tail >= queue.GetSize())
            queue.SetSize(0);
        else if (tail)
            queue.RemoveLeft(tail);
        tail = 0;
    };
    const uint32_t dropped = m_sendTail && m_sendTailIsMessage ? 1 : 0;
    dropFront(m_sendQueue, m_sendTail);
    dropFront(m_voiceSendQueue, m_voiceSendTail);
    m_sendTailIsMessage = false;
    return dropped;
}

uint32_t KVBINRequest::DropQueuedMessagesLocked()
{
    uint32_t dropped = DropHalfSentFramesLocked();
    m_voiceSendQueue.SetSize(0);
    const uint8_t* data = m_sendQueue.GetData();
    const uint32_t size = m_sendQueue.GetSize();
    // Whole frames from here on: the queue takes nothing else. The control
    // frames go too: a scene, a join or a list written for the session
    // before names its IDs, and a ping waits for an answer from a host that
    // is gone. The greeting, posted as the connection is made, comes first.
    dropped += CountQueuedMessages(data, 0, size);
    m_sendQueue.SetSize(0);
    m_greetingDue = true;
    return dropped;
}

void KVBINRequest::EndSessionLoss()
{
    if (!m_sessionLost.exchange(false))
        return;
    KVBINConnectionManager* manager = GetManager();
    const uint32_t dropped = manager ? manager->TakeDroppedSinceLoss() : 0;
    if (dropped)
        Log::WarningF(kLogCategoryNetwork,
                      "KVBIN: %u messages addressed to users of the session before the connection was made again "
                      "were dropped",
                      static_cast<unsigned>(dropped));
}

// ---------------------------------------------------------------------------
// Draining: the main thread empties the set the network thread is not
// filling. Every look at a set's content is made under its mutex, taken
// only when free, so that a busy set just waits for the next frame.

EngineCore::Buffer& KVBINRequest::DrainTarget(QueueKind kind)
{
    return kind == kQueueMessages ? m_messages
         : kind == kQueueControl  ? static_cast<Buffer&>(m_controlFrames)
         : kind == kQueueVoice    ? m_voiceFrames
                                  : static_cast<Buffer&>(m_livenessFrames);
}

void KVBINRequest::CountSet(uint32_t index)
{
    const IncomingSet& set = m_incoming[index];
    m_setBytes[index] = set.messages.GetSize() + set.control.GetSize() + set.voice.GetSize() + set.liveness.GetSize();
    m_setRecords[index] = set.records;
}

void KVBINRequest::MoveQueue(uint32_t index, QueueKind kind)
{
    IncomingSet& set = m_incoming[index];
    Buffer& source = set.Queue(kind);
    const uint32_t bytes = source.GetSize();
    if (!bytes)
        return;
    // Kept in the set when the target cannot grow: nothing is lost.
    if (!AppendToQueue(DrainTarget(kind), bytes, source.GetData()))
        return;
    // Counted on the main thread's side before it leaves the set's: the
    // network thread never sees less held than there is.
    m_mainBytes += bytes;
    if (kind == kQueueMessages)
    {
        m_mainRecords += set.records;
        set.records = 0;
    }
    source.SetSize(0);
    CountSet(index);
}

void KVBINRequest::DrainSet(uint32_t own)
{
    const uint32_t other = 1 - own;
    {
        MutexLock lock(m_incomingMutex[own], MutexLock::kTryOnly);
        if (!lock.IsHeld())
            return;
        IncomingSet& set = m_incoming[own];
        // A control frame runs after every message that came before it (and
        // before those that came with it): a set holding one waits until
        // the messages before it are delivered, and the control frames
        // before it are handled.
        if (m_controlFrames.GetSize() || (set.control.GetSize() && m_messages.GetSize()))
            return;
        bool moved = false;
        for (uint32_t kind = kQueueMessages; kind <= kQueueVoice; ++kind)
        {
            if (!set.Queue(static_cast<QueueKind>(kind)).GetSize())
                continue;
            MoveQueue(own, static_cast<QueueKind>(kind));
            moved = true;
        }
        if (moved || !set.IsEmpty())
            return;
    }
    MutexLock lock(m_incomingMutex[other], MutexLock::kTryOnly);
    if (lock.IsHeld() && !m_incoming[other].IsEmpty())
        m_incomingSelector = (other == 1);
}

void KVBINRequest::DrainIncoming()
{
    // Pings and pongs change no user: they never wait behind messages, from
    // either set.
    for (uint32_t set = 0; set < 2; ++set)
    {
        MutexLock lock(m_incomingMutex[set], MutexLock::kTryOnly);
        if (lock.IsHeld())
            MoveQueue(set, kQueueLiveness);
    }
    // All other kinds under one hold of the set: a message never overtakes
    // the control frame (a join's answer, an ID change) that came before it.
    // Selector false: the main thread owns set A.
    if (!m_incomingSelector)
        DrainSet(0);
    if (m_incomingSelector)
        DrainSet(1);
}

void KVBINRequest::PublishHeld()
{
    m_mainBytes = GetQueuedMessageBytes() + m_controlFrames.GetSize() - m_controlFrames.GetReadPosition() +
                  m_voiceFrames.GetSize() + m_livenessFrames.GetSize();
    m_mainRecords = CountRecords(m_messages.GetData() + m_messages.GetReadPosition(), GetQueuedMessageBytes());
}

// ---------------------------------------------------------------------------
// Network thread

bool KVBINRequest::SendQueue(CommandBuffer& queue, uint32_t& tail, bool* tailIsMessage)
{
    if (!queue.GetSize())
        return false;
    int32_t sent = SendPending(queue);
    if (sent <= 0)
        return false;
    const uint32_t size = queue.GetSize() - queue.GetReadPosition();
    const uint32_t done = static_cast<uint32_t>(sent) < size ? static_cast<uint32_t>(sent) : size;
    // Walks the frames the bytes sent began, to where the last of them ends.
    const uint8_t* data = queue.GetData() + queue.GetReadPosition();
    uint32_t end = tail < size ? tail : size;
    while (end < done)
    {
        const uint32_t length =
            size - end >= KVBINFrame::kHeaderSize ? KVBINFrame::ReadU32(data + end + KVBINFrame::kOffsetLength) : UINT32_MAX;
        if (length > size - end - KVBINFrame::kHeaderSize || size - end < KVBINFrame::kHeaderSize)
        {
            // Not frames (only a test fills a queue so): the rest is one.
            end = size;
            break;
        }
        if (tailIsMessage)
            *tailIsMessage = !KVBINFrame::IsControlLetter(data[end + KVBINFrame::kOffsetLetter]);
        end += KVBINFrame::kHeaderSize + length;
    }
    tail = end - done;
    m_takenTotal += done;
    TakeFront(queue, done);
    return true;
}

int KVBINRequest::SendStep()
{
    if (!IsConnected() && !Connect())
        return 0;
    // Nothing reaches a peer whose stream is over.
    if (!m_streamEnding)
    {
        MutexLock lock(m_sendMutex, MutexLock::kTryOnly);
        // One stream: a frame begun in one queue goes whole before the
        // other queue sends.
        if (lock.IsHeld())
        {
            if (!m_voiceSendTail)
                SendQueue(m_sendQueue, m_sendTail, &m_sendTailIsMessage);
            if (!m_sendTail)
                SendQueue(m_voiceSendQueue, m_voiceSendTail, nullptr);
        }
    }
    // A send is no sign of the peer's life: only what it sends resets the
    // timers, so a ping sent stays pending until its answer.
    return m_error ? 0 : 1;
}

KVBINRequest::ReadRoom KVBINRequest::UnreadRoom() const
{
    const uint32_t bytes = GetUnreadBytes();
    const uint32_t records = GetUnreadMessages();
    ReadRoom room;
    room.bytes = bytes < kUnreadBytes ? kUnreadBytes - bytes : 0;
    room.records = records < kUnreadMessages ? kUnreadMessages - records : 0;
    room.holdsNothing = !bytes && !records;
    room.full = false;
    return room;
}

int KVBINRequest::ReceiveStep()
{
    if (!IsConnected() && !Connect())
        return 0;
    // A broken connection reads no more frames: taking its bytes would only
    // grow the buffer for a peer whose stream was refused.
    if (m_error)
        return 0;
    // Only a socket pushes back: a peer session hands its data over
    // whatever this side holds, so nothing of it may wait here.
    const bool bounded = m_transportKind == kTransportTCP;
    ReadRoom room = bounded ? UnreadRoom() : ReadRoom{UINT32_MAX, UINT32_MAX, true, false};
    const bool hasRoom = room.holdsNothing || (room.bytes && room.records);
    // Whole frames a read brought past the room are taken before more is
    // read.
    if (hasRoom && !m_readHeldBack && !m_readToEnd)
        Receive(m_receiveBuffer);
    if (m_error)
        return 0;
    uint32_t handled = 0;
    bool full = !hasRoom;
    if (hasRoom && m_receiveBuffer.GetSize())
    {
        // Read once: the main thread may turn the selector meanwhile, and
        // the set and its mutex must agree.
        const uint32_t fill = m_incomingSelector ? 0 : 1;
        IncomingSet& set = m_incoming[fill];
        MutexLock lock(m_incomingMutex[fill]);
        const uint32_t messagesBefore = set.messages.GetSize();
        handled = ReadFrames(m_receiveBuffer, set.messages, set.control, &set.voice, &room, &set.liveness);
        const uint32_t records =
            CountRecords(set.messages.GetData() + messagesBefore, set.messages.GetSize() - messagesBefore);
        set.records += records;
        CountSet(fill);
        full = room.full || (!room.holdsNothing && (!room.bytes || !room.records));
    }
    // Held whenever no room is left, not only when a whole frame waits for
    // it: a socket polled for reading meanwhile is reported on every pass.
    m_readHeldBack = bounded && full;
    if (handled)
    {
        if (handled >= m_receiveBuffer.GetSize())
            m_receiveBuffer.SetSize(0);
        else
            m_receiveBuffer.RemoveLeft(handled);
    }
    if (m_error)
        return 0;
    // The end is acted on once everything before it reached the game.
    if (m_readToEnd && !m_readHeldBack && !GetUnreadBytes())
    {
        EndStream();
        return 0;
    }
    // Only a whole frame is a word from the peer: bytes that make none (a
    // trickle, noise, another protocol's replies) would keep a connection
    // that never speaks alive for ever. A control frame among them has
    // cleared the missed time-outs as it was read. Frames this side has not
    // taken yet are words too: while they hold the socket unread, the
    // silence is this side's.
    const bool holding = bounded && (!hasRoom || m_readHeldBack);
    if (handled)
        ResetTimers();
    else if (holding)
        RestartTimers();
    // The peer's pings wait behind what is held, so no pong answers them:
    // it would give up on this side, which is there and only slow. It is
    // shown a sign of life, written by the main thread, so a side whose
    // game froze still shows none. Often enough to come before the peer
    // misses a time-out (it waits two without a frame), at most once per
    // ping interval; and not while what was sent before still waits.
    if (holding && !m_streamEnding)
    {
        const float timeout = static_cast<float>(GetTimeoutSeconds());
        const float interval = std::min(static_cast<float>(KVBINConnectionManager::kPingIntervalSeconds), timeout / 2.0f);
        if (m_aliveTimer.Update() >= interval && !HasPendingSend())
        {
            PostControls(kPostAlive);
            m_aliveTimer.Reset();
        }
    }
    return 1;
}

void KVBINRequest::ReportDroppedForEnded()
{
    const uint32_t dropped = m_droppedForEnded.exchange(0);
    if (!dropped)
        return;
    if (KVBINConnectionManager* manager = GetManager())
        manager->CountDroppedMessages(dropped, false);
    Log::WarningF(kLogCategoryNetwork, "KVBIN: %u messages to %s were dropped: its stream had ended",
                  static_cast<unsigned>(dropped), m_clientSide ? "the host" : "a player");
}

void KVBINRequest::EndStream()
{
    ReportUndelivered(m_droppedWithoutGame.exchange(0), "the peer's stream ended with no game to take them");
    ReportDroppedForEnded();
    // What is left is the start of a frame that the end cut off.
    ReportUndelivered(CountReceivedFrames(),
                      m_streamReset ? "the peer reset the connection in the middle of one"
                                    : "the peer closed the connection in the middle of one");
    m_receiveBuffer.SetSize(0);
    m_error = true;
}

// ---------------------------------------------------------------------------
// Transport dispatch: TCP, or a peer session (port 0).

bool KVBINRequest::Connect()
{
    if (m_transportKind == kTransportTCP && m_port == kPeerPort)
        m_transportKind = kTransportBluetooth;
    switch (m_transportKind)
    {
    case kTransportTCP:
        return ConnectTCP();
    case kTransportBluetooth:
        m_unreachable = !KVBINBluetoothConnect(this);
        return !m_unreachable;
    default:
        return false;
    }
}

int32_t KVBINRequest::Send(Buffer& buffer)
{
    switch (m_transportKind)
    {
    case kTransportTCP:
        return SendTCP(buffer.GetData(), buffer.GetSize());
    case kTransportBluetooth:
        return KVBINBluetoothSend(this, buffer);
    default:
        return 0;
    }
}

int32_t KVBINRequest::SendPending(CommandBuffer& queue)
{
    const uint32_t from = queue.GetReadPosition();
    if (m_transportKind == kTransportTCP)
        return from < queue.GetSize() ? SendTCP(queue.GetData() + from, queue.GetSize() - from) : 0;
    // A peer session takes whole buffers.
    CompactFront(queue);
    return Send(queue);
}

// Peer data arrives through the session on the main thread.
int32_t KVBINRequest::Receive(Buffer& buffer)
{
    return m_transportKind == kTransportTCP ? ReceiveTCP(buffer) : 0;
}

bool KVBINRequest::Reconnect()
{
    switch (m_transportKind)
    {
    case kTransportTCP:
        return ReconnectTCP();
    case kTransportBluetooth:
        CloseTCP();
        return ConnectTCP();
    default:
        return false;
    }
}

bool KVBINRequest::Listen(uint16_t port)
{
    switch (m_transportKind)
    {
    case kTransportTCP:
        return ListenTCP(port);
    case kTransportBluetooth:
        return KVBINBluetoothListen(this, port) != 0;
    default:
        return false;
    }
}

void KVBINRequest::Close()
{
    if (m_transportKind == kTransportTCP)
        CloseTCP();
    else if (m_transportKind == kTransportBluetooth)
        KVBINBluetoothClose(this);
}

} // namespace ClientCore
} // namespace Orrery
