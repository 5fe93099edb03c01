// The natives of the script packages "network", "server" and "session".
// Server and session handles carry the key (CRC-32 of the name) they were
// taken on, never an engine object.
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Session.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace NetworkNatives {

typedef LumoX::AIVariable Value;

// Shared by CreateServer and SearchForServers, which both have the port as their first argument.
// The signed value is cast without a range test: 5000 stays 5000, while -1 would become
// 4294967295.
uint32_t Port(const AINativeArguments& in) { return static_cast<uint32_t>(in.Integer(0)); }

int32_t Authenticate(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The three texts go on in the order the script gave them. No result is written, so the call
    // itself tells the script nothing about the outcome.
    Kernel::GetInstance()->NetworkAuthenticate(in.ReadString(0), in.ReadString(1), in.ReadString(2));
    return 0;
}

int32_t Disconnect(int32_t, const Value*, Value*)
{
    Kernel::GetInstance()->NetworkDisconnect();
    return 0;
}

int32_t GetStatus(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    const Kernel::NetworkInfos* infos = NetworkAPI::Infos();
    // The infos may be null, and status 0 is reported then, so the script gets a number in either
    // case.
    out.Unsigned(infos ? infos->status : 0);
    return out.Count();
}

int32_t GetServerCount(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    const Kernel::NetworkInfos* infos = NetworkAPI::Infos();
    // Gives the range of positions for GetServerNameAt. Without infos it is 0, so a loop over the
    // servers simply does not run.
    out.Unsigned(infos ? infos->servers.GetCount() : 0);
    return out.Count();
}

int32_t GetServerNameAt(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Text(NetworkAPI::GetServerNameAt(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

// The server is chosen by name, but getCurrentServer returns a handle, so a script needs both
// calls to get from a name to the server functions.
int32_t SetCurrentServer(int32_t count, const Value* arguments, Value*)
{
    NetworkAPI::SetCurrentServer(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

// A handle carrying a key; nil for none.
void WriteKeyHandle(AINativeResults& out, uint32_t kind, uint32_t key)
{
    // Zero is reserved for no key and becomes nil. Any other key is widened to pointer size and
    // stored in the handle's pointer field. That pointer is a number in disguise and must not be
    // dereferenced; Key() turns it back.
    if (key != 0)
        out.Handle(kind, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    else
        out.Nil();
}

int32_t GetCurrentServer(int32_t, const Value*, Value* results)
{
    AINativeResults out(results);
    // The handle holds the key of the server that is current now. It does not follow a later
    // change of server.
    WriteKeyHandle(out, AIScriptHost::kHandleServer, NetworkAPI::GetCurrentServerKey());
    return out.Count();
}

int32_t CreateServer(int32_t count, const Value* arguments, Value*)
{
    NetworkAPI::CreateServer(Port(AINativeArguments(count, arguments)));
    return 0;
}

int32_t SearchForServers(int32_t count, const Value* arguments, Value*)
{
    Kernel::GetInstance()->NetworkSearchForServers(Port(AINativeArguments(count, arguments)));
    return 0;
}

// The key a server or session handle carries; 0 for a bad handle.
uintptr_t Key(const AINativeArguments& in, uint32_t kind) { return reinterpret_cast<uintptr_t>(in.Handle(0, kind)); }

// Looks the key up anew on each call, since the handle holds no pointer that could be kept. Null
// means the handle does not lead to a current server, and the callers then answer with a default.
Kernel::NetworkInfos* CurrentServer(const AINativeArguments& in)
{
    return ServerAPI::ResolveCurrentServer(Key(in, AIScriptHost::kHandleServer));
}

int32_t GetServerStatus(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const Kernel::NetworkInfos* infos = CurrentServer(AINativeArguments(count, arguments));
    // The status is fetched with an explicit atomic load, once per call, so the script gets a
    // single consistent value even if it is changed meanwhile.
    out.Unsigned(infos ? infos->currentServerStatus.load() : 0);
    return out.Count();
}

int32_t GetServerName(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // Uses the server's entry and not the infos that CurrentServer returns, because the name and
    // the session list are kept in the entry.
    const Kernel::ServerInfos* server =
        ServerAPI::GetCurrentServerEntry(Key(AINativeArguments(count, arguments), AIScriptHost::kHandleServer));
    out.Text(server ? server->name : String());
    return out.Count();
}

// The field to read is a template argument, a pointer to a float member, so current and average
// delay share one body. With no server the answer is 0.0, which a script cannot tell from a
// measured delay of zero.
template <float Kernel::NetworkInfos::*Delay>
int32_t GetPingDelay(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const Kernel::NetworkInfos* infos = CurrentServer(AINativeArguments(count, arguments));
    out.Number(infos ? infos->*Delay : 0.0f);
    return out.Count();
}

int32_t GetSessionCount(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const Kernel::ServerInfos* server =
        ServerAPI::GetCurrentServerEntry(Key(AINativeArguments(count, arguments), AIScriptHost::kHandleServer));
    out.Unsigned(server ? server->sessions.GetCount() : 0);
    return out.Count();
}

// Reads the server handle at 0 and the session's position at 1. Both callers test for null and use
// the pointer at once, within the same native; it should not be stored.
const Kernel::SessionInfos* SessionAt(const AINativeArguments& in)
{
    return ServerAPI::GetSessionAt(Key(in, AIScriptHost::kHandleServer), in.Index(1));
}

int32_t GetSessionNameAt(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const Kernel::SessionInfos* session = SessionAt(AINativeArguments(count, arguments));
    out.Text(session ? session->name : String());
    return out.Count();
}

int32_t GetSessionUserCountAt(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const Kernel::SessionInfos* session = SessionAt(AINativeArguments(count, arguments));
    // A position without a session answers 0 users, the same as an empty session. GetSessionCount
    // gives the range to stay in.
    out.Unsigned(session ? session->userCount : 0);
    return out.Count();
}

// A name that is neither text nor number chooses nothing.
int32_t SetCurrentSession(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The test has to come first, because ReadString would still produce a name for an unusable
    // argument, and that name would be passed on as a choice.
    if (in.TextOrNull(1))
        ServerAPI::SetCurrentSession(Key(in, AIScriptHost::kHandleServer), in.ReadString(1));
    return 0;
}

int32_t GetCurrentSession(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const Kernel::NetworkInfos* infos = CurrentServer(AINativeArguments(count, arguments));
    // No current server and a server without a session both end as key 0, so the script gets nil
    // for either. The kind differs from that of a server handle, which keeps the two from being
    // mixed up.
    WriteKeyHandle(out, AIScriptHost::kHandleSession, infos ? infos->currentSession.load() : 0);
    return out.Count();
}

// server.sendEvent ( hServer, sAIModel, sEvent, ... ): a user event to the
// local user, with unsupported arguments skipped after a warning.
int32_t SendEvent(int32_t count, const Value* arguments, Value*)
{
    const AIScriptAPIValues::QueuedRules kRules = {"", false, true};
    const AINativeArguments in(count, arguments);
    // The receiver and the model name are checked before BeginEventMessage, so that no message is
    // begun that would then not be sent.
    GamePlayer* target = ServerAPI::GetEventTarget(Key(in, AIScriptHost::kHandleServer));
    if (!target || !in.TextOrNull(1))
        return 0;
    // Position 2 holds the event name, and the arguments after it travel with the event. Without a
    // message manager nothing is sent, and the script is not told.
    if (MessageManager* messages = AINativeValues::BeginEventMessage(in, 2, kRules))
        messages->SendAIMessage(target, in.Text(1), MessageRecord::kKindUserEvent);
    return 0;
}

int32_t GetSessionStatus(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The key is read as a session handle here, so a server handle does not fit. The resolved
    // object is again the network infos, which hold the session's status as an atomic next to the
    // server's.
    const Kernel::NetworkInfos* infos =
        SessionAPI::ResolveCurrentSession(Key(AINativeArguments(count, arguments), AIScriptHost::kHandleSession));
    out.Unsigned(infos ? infos->currentSessionStatus.load() : 0);
    return out.Count();
}

int32_t GetSessionName(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // Unlike GetServerName there is no null test here, since the routine takes the key and returns
    // the text itself.
    out.Text(SessionAPI::GetCurrentSessionName(Key(AINativeArguments(count, arguments), AIScriptHost::kHandleSession)));
    return out.Count();
}

// The natives of three packages share this namespace, so each package has a table of its own. A
// native placed in the wrong table would be handed out with another package's list.
const AINativeEntry kEntries[] = {
    {kSlot_network_authenticate, &Authenticate},
    {kSlot_network_disconnect, &Disconnect},
    {kSlot_network_getStatus, &GetStatus},
    {kSlot_network_getServerCount, &GetServerCount},
    {kSlot_network_getServerNameAt, &GetServerNameAt},
    {kSlot_network_setCurrentServer, &SetCurrentServer},
    {kSlot_network_getCurrentServer, &GetCurrentServer},
    {kSlot_network_createServer, &CreateServer},
    {kSlot_network_searchForServers, &SearchForServers},
};

// The two ping delays differ in the member pointer alone, so a further float field of the infos
// could be exposed with one more row.
const AINativeEntry kServerEntries[] = {
    {kSlot_server_getStatus, &GetServerStatus},
    {kSlot_server_getName, &GetServerName},
    {kSlot_server_getCurrentPingDelay, &GetPingDelay<&Kernel::NetworkInfos::currentPingDelay>},
    {kSlot_server_getAveragePingDelay, &GetPingDelay<&Kernel::NetworkInfos::averagePingDelay>},
    {kSlot_server_getSessionCount, &GetSessionCount},
    {kSlot_server_getSessionNameAt, &GetSessionNameAt},
    {kSlot_server_getSessionUserCountAt, &GetSessionUserCountAt},
    {kSlot_server_setCurrentSession, &SetCurrentSession},
    {kSlot_server_getCurrentSession, &GetCurrentSession},
    {kSlot_server_sendEvent, &SendEvent},
};

const AINativeEntry kSessionEntries[] = {
    {kSlot_session_getStatus, &GetSessionStatus},
    {kSlot_session_getName, &GetSessionName},
};

} // namespace NetworkNatives

// One function per package, each paired with its own table. The three tables have the same type,
// so the compiler would not notice if two were exchanged.
AINativeEntryList GetNativesNetwork() { return MakeNativeEntryList(NetworkNatives::kEntries); }
AINativeEntryList GetNativesServer() { return MakeNativeEntryList(NetworkNatives::kServerEntries); }
AINativeEntryList GetNativesSession() { return MakeNativeEntryList(NetworkNatives::kSessionEntries); }

} // namespace EngineCore
} // namespace Orrery
