/*
 * Ties one running game to the network layer and to native host code. SetGame puts callbacks into
 * the game, and scene changes, saves and messages then come back through static functions that
 * receive this object as user data. Each Update applies a pending environment document, greets the
 * server for further local users, pushes posted events and sends voice, in that order. SendEvent
 * fills one of two alternating buffers; messages in the game's queue pass FilterMessage, which
 * tries the network first and a native hook second. Scratch buffers are shared members without a
 * lock, so these calls belong on one thread.
 */
#include "GameManager.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkEnvironment.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"

#include <cstdio>
#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// Kind, user, name length, name terminator and argument count: the bytes of
// a user event's record after its size field, besides the name and arguments.
enum : uint32_t { kUserEventFixedBytes = 11 };
const char* const kSavesFolder = "Saves";
const char* const kFileAddressMark = "file:/";

// Encodes through MessageRecord so that records keep its byte order; copying the integer directly
// would tie them to the host's.
void AppendUInt32(Buffer& buffer, uint32_t value)
{
    uint8_t bytes[4];
    MessageRecord::WriteUInt32(bytes, value);
    buffer.AddData(4, bytes);
}

// A string argument's body: 32-bit length with the terminator, the bytes
// and the terminator.
void AppendString(Buffer& buffer, const char* text, uint32_t length)
{
    // "onHit" takes 10 bytes: a length field of 6, five characters and a zero byte. An empty
    // string still takes 5, with a length of 1.
    AppendUInt32(buffer, length + 1);
    buffer.AddData(length, text);
    const uint8_t terminator = 0;
    buffer.AddData(1, &terminator);
}

void AppendTag(Buffer& buffer, uint8_t tag) { buffer.AddData(1, &tag); }

// AddHook and CallHook must both build their key here, or a registered hook is not found. The
// names are joined without a separator: "Hud" and "onHit" give "HudonHit", and two pairs that join
// to the same text count as one hook.
String HookKey(const char* modelName, const char* handlerName)
{
    String key(modelName);
    key += handlerName;
    return key;
}
} // namespace

GameManager::GameManager()
{
    for (LumoX::AIVariable& argument : m_hookArguments)
    {
        std::memset(&argument, 0, sizeof(argument));
        // Set by name after the clearing, so that a slot starts as nil whatever number nil has.
        argument.type = LumoX::AIVariable::kTypeNil;
    }
}

GameManager::~GameManager()
{
    // The network manager may already point to another game manager; only a link to this one is
    // cut.
    if (m_networkManager && m_networkManager->GetGameManager() == this)
        m_networkManager->SetGameManager(nullptr);
    if (m_game)
    {
        // The hooks come out before the remote users go, so that nothing their removal sets off
        // calls back into an object being destroyed.
        RemoveHooks(m_game);
        RemoveRemoteUsers();
    }
}

// ---------------------------------------------------------------------------
// The game

void GameManager::SetGame(Game* game, const String& packAddress)
{
    // A game replaced by another must not call back into this manager. A
    // game detached keeps its hooks: its stop (the quit handler's saves)
    // still goes through them, and its owner removes them before the release.
    if (m_game && game && m_game != game)
        RemoveHooks(m_game);
    m_game = game;
    if (!game)
    {
        // Only the game pointer and the identifier are cleared. The save folder stays, so saves
        // made while the detached game stops still have their place.
        m_gameID = 0;
        m_gameIDText.Empty();
        return;
    }
    m_gameID = game->GetGameID();
    // The fallback depends on the name alone: renaming such a game gives it another identifier.
    // The mask touches the low 16 bits, so a CRC of 0x12345678 becomes 0x12341A2D, and the text
    // below "12341a2d", padded to eight digits when shorter.
    if (m_gameID == 0)
        m_gameID = ComputeCRC32OfString(game->GetName().GetBuffer(), 0) ^ kGameIdentifierMask;
    m_gameIDText.Format("%.8x", m_gameID);
    m_packCacheName = CacheManager::CacheFileName(packAddress);
    // The folder name is appended with no separator, so the home directory has to bring its own at
    // the end.
    m_saveFolder = Kernel::GetInstance()->GetHomeDirectory();
    m_saveFolder += kSavesFolder;
    // Reset with each game, so that the flag does not speak for the folder of the one before.
    m_saveFolderCreated = 0;
    // The hooks go in before the stop and the start, so that saves, scene changes and messages
    // caused by either reach this manager. A failed start is only logged: the game stays attached.
    InstallHooks(game);
    game->Stop();
    if (!game->Start())
        Log::WarningF(kLogCategoryTransfers, "Game '%s' could not start", game->GetName().GetBuffer());
}

void GameManager::InstallHooks(Game* game)
{
    InstallSaveHooks(game, true);
    game->SetUserSceneChangedCallback(OnUserSceneChanged, this);
    if (MessageManager* messages = game->GetMessageManager())
        messages->SetFilterHook(FilterMessage, this);
}

// The scene callback and the save hooks are taken out only while they still carry this object as
// user data, so those another owner has installed since survive. The environment loading callback
// stands for the whole set of save hooks.
void GameManager::RemoveHooks(Game* game)
{
    if (game->GetUserSceneChangedCallbackUserData() == this)
        game->SetUserSceneChangedCallback(nullptr, nullptr);
    if (game->GetClientCallbacks().loadEnvironment.userData == this)
        InstallSaveHooks(game, false);
    if (MessageManager* messages = game->GetMessageManager())
        messages->SetFilterHook(nullptr, nullptr);
}

void GameManager::Update()
{
    if (!m_game)
        return;
    if (!m_environmentDocument.IsEmpty())
    {
        XMLNode* root = m_environmentDocument.GetRootElement();
        XMLNode* environment = root ? root->GetFirstChild("VE") : nullptr;
        if (environment)
            ReadEnvironment(environment, m_game);
        // Cleared even when no "VE" element was found; otherwise the same document would be
        // examined again every frame.
        m_environmentDocument.Clear();
    }
    // Before the voice, so that a further local user's route is registered by the time SendVoice
    // asks for that user's message request.
    SendAdditionalUserHellos();
    FlushPostedEvents();
    SendVoice();
}

// Takes each local user's microphone data, frames it once and queues that same frame: a single
// time towards the server when this device is a client, once per listener when it serves. A voice
// request is preferred and the message request is the fallback; with neither, the frame is
// dropped.
void GameManager::SendVoice()
{
    KVBINConnectionManager* kvbin = m_networkManager ? m_networkManager->GetKVBINManager() : nullptr;
    // Only this device's users speak: the walk never grows with the others.
    for (uint32_t i = 0; i < m_game->GetLocalUserCount(); ++i)
    {
        GamePlayer* user = m_game->GetLocalUserAt(i);
        uint8_t format = 0;
        uint16_t rate = 0;
        if (!user->TakeMicrophoneData(m_voiceBuffer, format, rate))
            continue;
        // Emptied whatever happens: voice nobody hears is not kept for later.
        const ScopeGuard empty([this] { m_voiceBuffer.SetSize(0); });
        const auto& listeners = user->GetDiffusionList();
        if (!kvbin || listeners.GetCount() == 0)
            continue;
        const uint32_t id = user->GetID();
        KVBINRequest* messages = kvbin->GetMessageRequest(id);
        // The changed list is announced ahead of the voice meant for it. The flag is cleared only
        // once that is sent: without a message request it stays set, and the announcement is tried
        // again with the user's next voice.
        if ((user->GetFlags() & GamePlayer::kFlagDiffusionListChanged) && messages)
        {
            messages->SendControl(KVBINFrame::kCodeDiffusionList, id, 0, 0);
            user->ClearFlags(GamePlayer::kFlagDiffusionListChanged);
        }
        // The frame replaces the raw bytes, since the same buffer is input and output. The fourth
        // argument packs two values, the rate in the low 16 bits and the format above them: rate
        // 8000 and format 2 give 0x21F40.
        kvbin->WriteStreamFrame(m_voiceBuffer, id, 0, rate | (static_cast<uint32_t>(format) << 16), m_voiceBuffer);
        if (!kvbin->IsServerMode())
        {
            KVBINRequest* route = kvbin->GetVoiceRequest(id);
            if (KVBINRequest* to = route ? route : messages)
                to->QueueStreamFrame(m_voiceBuffer.GetSize(), m_voiceBuffer.GetData());
            continue;
        }
        for (uint32_t n = 0; n < listeners.GetCount(); ++n)
        {
            KVBINRequest* route = kvbin->GetVoiceRequest(listeners[n]);
            if (KVBINRequest* to = route ? route : kvbin->GetMessageRequest(listeners[n]))
                to->QueueStreamFrame(m_voiceBuffer.GetSize(), m_voiceBuffer.GetData());
        }
    }
}

// A missing network manager, kernel or network information counts as not connected, so callers
// have a single null to test for.
KVBINConnectionManager* GameManager::GetConnectedKVBINManager() const
{
    KVBINConnectionManager* kvbin = m_networkManager ? m_networkManager->GetKVBINManager() : nullptr;
    Kernel* kernel = m_networkManager ? m_networkManager->GetKernel() : nullptr;
    Kernel::NetworkInfos* infos = kernel ? kernel->GetNetworkInfos() : nullptr;
    if (!kvbin || !infos || infos->currentServerStatus != NetworkInfos::kStatusConnected)
        return nullptr;
    return kvbin;
}

void GameManager::SendAdditionalUserHellos()
{
    KVBINConnectionManager* kvbin = GetConnectedKVBINManager();
    KVBINRequest* channel = kvbin ? kvbin->GetMessageChannel() : nullptr;
    // No route is registered on this way out, so the same users are tried again next frame, once
    // the channel is there and its server is recent enough.
    if (!channel || channel->GetServerLevel() < KVBINFrame::kProtocolLevel)
        return;
    // Remote users belong to other devices: they never greet from here.
    for (uint32_t i = 0; i < m_game->GetLocalUserCount(); ++i)
    {
        GamePlayer* user = m_game->GetLocalUserAt(i);
        if (user->GetID() == m_game->GetLocalUserID() || kvbin->HasMessageRoute(user->GetID()))
            continue;
        // The route makes the hello go once; the server's reply renames it.
        kvbin->RegisterMessageRoute(channel, user->GetID());
        channel->SendControl(KVBINFrame::kCodeAdditionalHello, user->GetID(), 0, 0);
    }
}

bool GameManager::LoadConfiguration(const String& address)
{
    if (address.IsEmpty())
        return false;
    // An address without the mark counts as remote. True then says nothing about the outcome of
    // the request, and it is also returned when there is no HTTP manager to make one.
    if (address.Find(kFileAddressMark) < 0)
    {
        HTTPConnectionManager* http = m_networkManager ? m_networkManager->GetHTTPManager() : nullptr;
        if (http)
            http->CreateGetRequest(m_networkManager->BuildURL(address, String()), String(),
                                   GetNetworkConfigurationCallback(), nullptr, m_networkManager, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    String path(address);
    FileUtils::NormalizePath(path);
    Buffer bytes;
    // An unreadable file is logged and still gives true; false is left for an empty address and
    // for a file the callback does not finish with.
    if (!bytes.LoadFromFile(path.GetBuffer(), 0, 0))
    {
        Log::WarningF(kLogCategoryTransfers, "Cannot read the configuration '%s'", path.GetBuffer());
        return true;
    }
    const int32_t size = static_cast<int32_t>(bytes.GetSize());
    // The callback is called directly with the whole file, so the configuration has been handled
    // by the time this method returns.
    const int32_t result = NetworkConfigurationCallback(bytes.GetData(), size, static_cast<uint32_t>(size), 1,
                                                        nullptr, nullptr, m_networkManager);
    return result == kReplyFinished;
}

// ---------------------------------------------------------------------------
// Users

void GameManager::AddRemoteUser(uint32_t userID, uint32_t sceneID)
{
    if (!m_game)
        return;
    GamePlayer* user = m_game->FindPlayer(userID);
    if (!user)
    {
        user = m_game->CreatePlayer(userID, 0, 0);
        if (!user)
            return;
        // Marked as remote before the scene is set: OnUserSceneChanged ignores users that are not
        // local, so a move reported by the network is not announced back to it.
        user->SetLocal(false);
    }
    // An ID that belongs to a local user is left alone; a report from the network must not move
    // that user.
    if (!user->IsLocal())
        user->SetSceneID(sceneID);
}

// Only a remote user is destroyed here. A local one stays in the game, and the leave message goes
// out if a request serves its ID.
void GameManager::RemoveUser(uint32_t userID)
{
    GamePlayer* user = m_game ? m_game->FindPlayer(userID) : nullptr;
    if (user && !user->IsLocal())
        m_game->DestroyPlayer(userID);
    // A local user's departure is announced over the binary protocol.
    else if (user && m_networkManager && m_networkManager->GetKVBINManager())
    {
        if (KVBINRequest* route = m_networkManager->GetKVBINManager()->GetMessageRequest(userID))
            route->SendControl(KVBINFrame::kCodeLeave, userID, 0, 0);
    }
}

void GameManager::RemoveUsers(const uint32_t* userIDs, uint32_t count)
{
    if (!m_game)
        return;
    // The local ones first, each told over the binary protocol; the remote
    // ones then leave the game together.
    m_departingUsers.RemoveAll(false);
    // When the list cannot grow, the loop destroys the remote users one by one instead: a shortage
    // of memory costs the batch, not the removal. Given 7 (local), 8 (remote) and 9 (unknown), 7
    // is announced as leaving, 8 goes into the batch and 9 is skipped.
    bool together = m_departingUsers.GetCapacity() >= count || m_departingUsers.Grow(count);
    for (uint32_t n = 0; n < count; ++n)
    {
        GamePlayer* user = m_game->FindPlayer(userIDs[n]);
        if (user && user->IsLocal())
            RemoveUser(userIDs[n]);
        else if (user && together)
            m_departingUsers.Add(userIDs[n]);
        else if (user)
            RemoveUser(userIDs[n]);
    }
    if (m_departingUsers.GetCount())
        m_game->DestroyPlayers(m_departingUsers.GetItems(), m_departingUsers.GetCount());
    m_departingUsers.RemoveAll(false);
}

uint32_t GameManager::TakeNextUserID()
{
    KVBINConnectionManager* kvbin = m_networkManager ? m_networkManager->GetKVBINManager() : nullptr;
    // Ends: users and routes are finite. -1 stands for no user, and a
    // greeting under 4 or less asks for an ID: past the last, the first.
    const uint32_t kFirstGiven = 5;
    // From the initial 4 the first candidate is 5, and if 5 is held or routed, 6 is tried. After
    // 4294967294 comes 5 again. The counter keeps its place between calls, so an ID just given up
    // is not handed out again until the count comes round.
    do
        m_userIDCounter = m_userIDCounter < kFirstGiven || m_userIDCounter >= UINT32_MAX - 1 ? kFirstGiven
                                                                                              : m_userIDCounter + 1;
    while ((m_game && m_game->FindPlayer(m_userIDCounter)) || (kvbin && kvbin->HasMessageRoute(m_userIDCounter)));
    return m_userIDCounter;
}

void GameManager::RemoveRemoteUsers() { m_game->DestroyDistantPlayers(); }

// The game refuses first: a refused change keeps the user's routes, so that
// the session goes on under the old ID.
bool GameManager::ChangeUserID(uint32_t oldID, uint32_t newID)
{
    // With no game, or with equal IDs, the game is not asked, yet the old ID is still unregistered
    // from the network below.
    if (m_game && oldID != newID && !m_game->ChangeUserID(oldID, newID))
        return false;
    if (KVBINConnectionManager* kvbin = m_networkManager ? m_networkManager->GetKVBINManager() : nullptr)
    {
        kvbin->UnregisterUser(oldID);
        // Seen by the network thread now, not at the next update: what a
        // host answers under the new ID (to a join sent right after) may be
        // read before then, and it keeps messages only for local users.
        if (!KVBINConnectionManager::IsNetworkThread())
            kvbin->RefreshUserViews();
    }
    return true;
}

// Only the remote users leave the game, which stays attached with its local ones. Game, network
// manager and file manager are each optional.
void GameManager::Disconnect(int32_t mode)
{
    if (m_game)
        RemoveRemoteUsers();
    if (m_networkManager)
        m_networkManager->Disconnect(mode);
    if (FileManager* files = Kernel::GetInstance()->GetFileManager())
        files->DeleteAllPakFiles();
}

// The control message names the user and not the scene: scene ID 0 selects the left-scene code,
// any other the scene code. While disconnected, or without a request for the user, nothing is
// sent.
void GameManager::OnUserSceneChanged(GamePlayer* user, void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    if (!self || !user || !user->IsLocal())
        return;
    KVBINConnectionManager* kvbin = self->GetConnectedKVBINManager();
    KVBINRequest* route = kvbin ? kvbin->GetMessageRequest(user->GetID()) : nullptr;
    if (route)
        route->SendControl(user->GetSceneID() ? KVBINFrame::kCodeScene : KVBINFrame::kCodeLeftScene, user->GetID(), 0,
                           0);
}

// ---------------------------------------------------------------------------
// Events and hooks

bool GameManager::AddHook(const char* modelName, const char* handlerName, HookFunction function, void* userData)
{
    if (!function)
        return false;
    String key = HookKey(modelName ? modelName : "", handlerName ? handlerName : "");
    uint32_t index;
    if (m_hookFunctions.SearchIndex(key, index))
        return false;
    if (!m_hookFunctions.Add(key, function))
        return false;
    // Both tables must hold the same keys. If the second add fails the first is undone; otherwise
    // the key would count as taken while its user data was lost.
    if (!m_hookUserData.Add(key, userData))
    {
        m_hookFunctions.Remove(key);
        return false;
    }
    return true;
}

// Builds the part of the record that follows the argument count: the handler name, then the
// arguments, each as a tag and a body. A refusal can leave a partial list in the scratch, which
// SendEvent empties before it returns.
GameManager::EventWrite GameManager::WriteEventArguments(const char* handlerName, uint32_t argumentCount,
                                      const LumoX::AIVariable* arguments)
{
    m_eventScratch.SetSize(0);
    AppendTag(m_eventScratch, MessageRecord::kArgumentString);
    AppendString(m_eventScratch, handlerName, static_cast<uint32_t>(std::strlen(handlerName)));
    for (uint32_t i = 0; i < argumentCount; ++i)
    {
        const LumoX::AIVariable& argument = arguments[i];
        switch (argument.type)
        {
        case LumoX::AIVariable::kTypeNumber:
            AppendTag(m_eventScratch, MessageRecord::kArgumentFloat);
            m_eventScratch.AddData(4, &argument.number);
            break;
        case LumoX::AIVariable::kTypeString:
        {
            const char* text = argument.string ? argument.string : "";
            const size_t length = std::strlen(text);
            // Tested before the copy and before the length is narrowed to 32 bits, so an oversized
            // string never reaches the scratch.
            if (length >= MessageRecord::kMaxPayloadSize)
                return kEventTooLarge;
            AppendTag(m_eventScratch, MessageRecord::kArgumentString);
            AppendString(m_eventScratch, text, static_cast<uint32_t>(length));
            break;
        }
        case LumoX::AIVariable::kTypeBoolean:
        {
            AppendTag(m_eventScratch, MessageRecord::kArgumentBoolean);
            const uint8_t value = argument.boolean ? 1 : 0;
            m_eventScratch.AddData(1, &value);
            break;
        }
        default:
            Log::WarningF(kLogCategoryTransfers, "Event '%s' refused: argument %u is of type %u", handlerName,
                          static_cast<unsigned>(i + 1), static_cast<unsigned>(argument.type));
            return kEventBadArgument;
        }
        // A size past the record's 16-bit field is refused below; stop early.
        if (m_eventScratch.GetSize() > MessageRecord::kMaxPayloadSize)
            return kEventTooLarge;
    }
    return kEventWritten;
}

bool GameManager::SendEvent(uint32_t userID, const char* modelName, const char* handlerName,
                            uint32_t argumentCount, const LumoX::AIVariable* arguments)
{
    if (!modelName || !handlerName || (argumentCount > 0 && !arguments))
        return false;
    const size_t modelLength = std::strlen(modelName);
    // The handler name counts as the first argument; a record holds 255.
    if (argumentCount >= MessageRecord::kMaxArguments || std::strlen(handlerName) >= MessageRecord::kMaxNameSize)
    {
        Log::WarningF(kLogCategoryTransfers, "Event '%s' refused: too many arguments or too long a name",
                      handlerName);
        return false;
    }
    // The record's size is a 16-bit field: a larger event would wrap it and
    // desynchronise every record behind it.
    const EventWrite written = WriteEventArguments(handlerName, argumentCount, arguments);
    // Summed in 64 bits so that the total cannot wrap before it is compared. Model "Hud", handler
    // "onHit" and one number: 3 for the model name, 11 + 5 in the scratch and 11 fixed bytes make
    // 30. The size field does not count itself, so 32 bytes are posted.
    const uint64_t size = modelLength + m_eventScratch.GetSize() + kUserEventFixedBytes;
    if (written != kEventWritten || size > MessageRecord::kMaxPayloadSize)
    {
        // A bad argument was already logged by WriteEventArguments.
        if (written != kEventBadArgument)
            Log::WarningF(kLogCategoryTransfers, "Event '%s' refused: larger than %u bytes", handlerName,
                          static_cast<unsigned>(MessageRecord::kMaxPayloadSize));
        m_eventScratch.SetSize(0);
        return false;
    }
    // The head goes into the frame scratch so that the posted buffer takes
    // the whole record or nothing.
    m_frameScratch.SetSize(0);
    uint8_t head[2 + 1];
    MessageRecord::WriteUInt16(head, static_cast<uint16_t>(size));
    head[2] = MessageRecord::kKindUserEvent;
    m_frameScratch.AddData(sizeof(head), head);
    AppendUInt32(m_frameScratch, userID);
    AppendString(m_frameScratch, modelName, static_cast<uint32_t>(modelLength));
    // The check above leaves at most 254 arguments, so with the handler name the count reaches
    // 255; one more would wrap the byte to 0.
    const uint8_t count = static_cast<uint8_t>(argumentCount + 1);
    m_frameScratch.AddData(1, &count);
    m_frameScratch.AddData(m_eventScratch.GetSize(), m_eventScratch.GetData());
    // The choice must match FlushPostedEvents, which delivers the other buffer first.
    CommandBuffer& posted = (m_bufferSelector & 1) ? m_postedEventsB : m_postedEventsA;
    // The appends above are not checked one by one; a total that falls short reveals a failed one.
    // Reserving before the final append keeps half a record out of the posted buffer, where it
    // would shift every record behind it.
    const bool complete = m_frameScratch.GetSize() == size + MessageRecord::kSizeFieldBytes;
    if (!complete || !posted.Reserve(posted.GetSize() + m_frameScratch.GetSize()))
    {
        Log::ErrorF(kLogCategoryTransfers, "Event '%s' dropped: out of memory", handlerName);
        return false;
    }
    posted.AddData(m_frameScratch.GetSize(), m_frameScratch.GetData());
    return true;
}

// An event posted while the selector is 0 goes into A. The next flush looks only at B and flips
// the selector to 1; the flush after that pushes A. With the selector at 1 and A empty, B is
// pushed at once, without waiting for its turn. The flip happens even when the game has no message
// manager.
void GameManager::FlushPostedEvents()
{
    MessageManager* messages = m_game->GetMessageManager();
    if (messages)
    {
        if ((m_bufferSelector & 1) && m_postedEventsA.GetSize() > 0)
            messages->PushMessages(m_postedEventsA);
        else if (m_postedEventsB.GetSize() > 0)
            messages->PushMessages(m_postedEventsB);
    }
    m_bufferSelector ^= 1;
}

// 1 takes the message away from the game, 0 lets it go on. A hook therefore hears an event in
// addition to the game, and an event that left over the network reaches no hook here.
int GameManager::FilterMessage(MessageManager* manager, void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    if (!self || !manager)
        return 0;
    if (self->RouteMessage(*manager))
        return 1;
    if (self->m_hookFunctions.GetCount() > 0)
        self->CallHook(*manager);
    return 0;
}

bool GameManager::RouteMessage(MessageManager& manager)
{
    KVBINConnectionManager* kvbin = m_game ? GetConnectedKVBINManager() : nullptr;
    if (!kvbin)
        return false;
    CommandBuffer& queue = manager.GetImmediateQueue();
    const uint32_t at = queue.GetReadPosition();
    MessageRecord record;
    if (at >= queue.GetSize() || !record.Parse(queue.GetData() + at, queue.GetSize() - at))
        return false;
    // Read straight from the raw bytes, which is why Parse has to accept the record first.
    const uint32_t target = KVBINFrame::ReadU32(queue.GetData() + at + KVBINFrame::kRecordOffsetTarget);
    const uint32_t sender = m_game->GetLocalUserID();
    m_routedFrame.SetSize(0);
    if (record.GetKind() == KVBINFrame::kRecordKindScene)
    {
        kvbin->WriteMessageFrame(&queue, sender, target, &m_routedFrame);
        // Writing the frame can move the queue's read position. It is put back so that CallHook
        // and the local delivery find the same record again.
        queue.SetReadPosition(at);
        // An empty frame means there is nothing to send; the message then stays with the local
        // game.
        if (!m_routedFrame.GetSize())
            return false;
        if (!kvbin->IsServerMode())
        {
            if (KVBINRequest* channel = kvbin->GetMessageChannel())
                channel->QueueBroadcastFrame(m_routedFrame.GetSize(), m_routedFrame.GetData());
        }
        else
        {
            // The network thread adds accepted connections to the list.
            MutexLock lock(kvbin->GetListMutex());
            // This device is the server here, so it queues the broadcast on every live accepted
            // connection that carries messages. Null, dead and client-side entries are passed
            // over.
            const KVBINConnectionManager::RequestList& requests = kvbin->GetRequests();
            for (uint32_t i = 0; i < requests.GetCount(); ++i)
            {
                KVBINRequest* request = requests[i];
                if (request && !request->IsDead() && !request->IsClientSide() &&
                    (request->GetRole() & KVBINRequest::kRoleMessages))
                    request->QueueBroadcastFrame(m_routedFrame.GetSize(), m_routedFrame.GetData());
            }
        }
        // The writer keeps a broadcast for local delivery: this device's
        // users in the scene hear it too (the server relays it only to the
        // other members).
        return false;
    }
    if (record.GetKind() != MessageRecord::kKindUserEvent)
        return false;
    GamePlayer* user = m_game->FindPlayer(target);
    // A target the game does not know is still routed when a request serves its ID. A local user,
    // or a target without a request, is left to the delivery on this device.
    if (user && user->IsLocal())
        return false;
    KVBINRequest* route = kvbin->GetMessageRequest(target);
    if (!route)
        return false;
    kvbin->WriteMessageFrame(&queue, sender, target, &m_routedFrame);
    queue.SetReadPosition(at);
    if (!m_routedFrame.GetSize())
        return false;
    route->QueueMessageFrame(m_routedFrame.GetSize(), m_routedFrame.GetData());
    return true;
}

// Only looks at the record: the read position is not moved, so the game can still receive the
// event after the hook has run.
void GameManager::CallHook(MessageManager& manager)
{
    const CommandBuffer& queue = manager.GetImmediateQueue();
    const uint32_t at = queue.GetReadPosition();
    if (at >= queue.GetSize())
        return;
    MessageRecord record;
    // Records can come from peers: every length is checked against the
    // record's own bytes before anything is decoded.
    if (!record.Parse(queue.GetData() + at, queue.GetSize() - at) ||
        record.GetKind() != MessageRecord::kKindUserEvent)
        return;
    uint32_t offset = record.GetFirstArgumentOffset();
    MessageRecord::Argument argument;
    // Reading moves the offset forward. This first read takes the handler name, so the loop below
    // begins at the first real argument.
    record.ReadArgument(offset, argument);
    uint32_t index;
    String key = HookKey(record.GetModelName(), argument.text ? argument.text : "");
    if (!m_hookFunctions.SearchIndex(key, index))
        return;
    // Fetched before the index is reused for the second table. Both values are held in locals by
    // the time the hook runs, so a hook that registers another one does not disturb this call.
    HookFunction function = m_hookFunctions.GetValueAt(index);
    void* userData = m_hookUserData.SearchIndex(key, index) ? m_hookUserData.GetValueAt(index) : nullptr;
    // The handler name is taken off the count. With 100 arguments behind it, the hook gets the
    // first 64.
    uint32_t count = record.GetArgumentCount() - 1u;
    if (count > kMaxHookArguments)
        count = kMaxHookArguments;
    for (uint32_t i = 0; i < count; ++i)
    {
        record.ReadArgument(offset, argument);
        LumoX::AIVariable& out = m_hookArguments[i];
        // The slots are reused from one event to the next; clearing them keeps an old string
        // pointer from showing through.
        std::memset(&out, 0, sizeof(out));
        switch (argument.type)
        {
        case MessageRecord::kArgumentBoolean:
            out.type = LumoX::AIVariable::kTypeBoolean;
            out.boolean = argument.number != 0.0f ? 1 : 0;
            break;
        // All the numeric types arrive as one number type, so a hook cannot tell an integer
        // argument from a float.
        case MessageRecord::kArgumentInt8:
        case MessageRecord::kArgumentUInt8:
        case MessageRecord::kArgumentInt16:
        case MessageRecord::kArgumentUInt16:
        case MessageRecord::kArgumentInt32:
        case MessageRecord::kArgumentUInt32:
        case MessageRecord::kArgumentFloat:
            out.type = LumoX::AIVariable::kTypeNumber;
            out.number = argument.number;
            break;
        case MessageRecord::kArgumentString:
            out.type = LumoX::AIVariable::kTypeString;
            out.string = argument.text ? argument.text : "";
            break;
        // An unhandled type becomes nil instead of being left out, so that the arguments after it
        // keep their positions.
        default: out.type = LumoX::AIVariable::kTypeNil; break;
        }
    }
    function(static_cast<uint8_t>(count), m_hookArguments, userData);
}

} // namespace ClientCore
} // namespace Orrery
