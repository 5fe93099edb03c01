#include "AIScriptAPI_Server.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace ServerAPI {

Kernel::NetworkInfos* ResolveCurrentServer(uintptr_t key)
{
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    // A bad handle reads as key 0, the key of no server: it denotes the
    // state of being on none while no server is current.
    return infos && key == infos->currentServer.load() ? infos : nullptr;
}

Kernel::ServerInfos* FindCurrentServer(Kernel::NetworkInfos& infos)
{
    uint32_t index = 0;
    return infos.servers.SearchIndex(infos.currentServer.load(), index) ? &infos.servers.GetValueAt(index) : nullptr;
}

Kernel::ServerInfos* GetCurrentServerEntry(uintptr_t key)
{
    Kernel::NetworkInfos* infos = ResolveCurrentServer(key);
    return infos ? FindCurrentServer(*infos) : nullptr;
}

const Kernel::SessionInfos* GetSessionAt(uintptr_t key, uint32_t index)
{
    const Kernel::ServerInfos* server = GetCurrentServerEntry(key);
    return server && index < server->sessions.GetCount() ? &server->sessions.GetValueAt(index) : nullptr;
}

void SetCurrentSession(uintptr_t key, const String& name)
{
    Kernel::NetworkInfos* infos = ResolveCurrentServer(key);
    if (!infos)
    {
        Log::Warning(kLogCategoryScripting, "You must connect to a server in order to create or connect to a session");
        return;
    }
    const uint32_t session = ComputeCRC32OfString(name.GetBuffer(), 0);
    infos->currentSession = session;
    infos->currentSessionStatus = 1;
    if (session == 0)
    {
        infos->currentServerStatus = 1;
        return;
    }
    Kernel::ServerInfos* server = FindCurrentServer(*infos);
    uint32_t index = 0;
    if (server && !server->sessions.SearchIndex(session, index) && server->sessions.AddEmpty(session) &&
        server->sessions.SearchIndex(session, index))
    {
        Kernel::SessionInfos& entry = server->sessions.GetValueAt(index);
        entry.name = name;
        entry.userCount = 0;
    }
}

GamePlayer* GetEventTarget(uintptr_t key)
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    // Events need a server to come from: key 0 sends nothing.
    return game && key != 0 && ResolveCurrentServer(key) ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
}

} // namespace ServerAPI

// Named, not anonymous: unity builds put packages into one file.
namespace ServerPackage {

// Senders of this package warn about unsupported arguments and skip them, as user.sendEvent does.
const AIScriptAPIValues::QueuedRules kQueuedRules = {"", false, true};

uintptr_t ReadKey(lua_State* state, int slot)
{
    return reinterpret_cast<uintptr_t>(ResolveHandle(state, slot, AIScriptHost::kHandleServer));
}

Kernel::NetworkInfos* ResolveCurrentServer(lua_State* state, int slot)
{
    return ServerAPI::ResolveCurrentServer(ReadKey(state, slot));
}

// server.getStatus ( hServer )
int GetStatus(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, 1);
    PushUnsigned(state, infos ? infos->currentServerStatus.load() : 0);
    return check.Return(1);
}

// server.getName ( hServer )
int GetName(lua_State* state)
{
    LuaStackCheck check(state);
    const Kernel::ServerInfos* server = ServerAPI::GetCurrentServerEntry(ReadKey(state, 1));
    PushText(state, server ? server->name : String());
    return check.Return(1);
}

// server.getCurrentPingDelay ( hServer )
int GetCurrentPingDelay(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, 1);
    PushNumber(state, infos ? infos->currentPingDelay : 0.0f);
    return check.Return(1);
}

// server.getAveragePingDelay ( hServer )
int GetAveragePingDelay(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, 1);
    PushNumber(state, infos ? infos->averagePingDelay : 0.0f);
    return check.Return(1);
}

// The current server's sessions when the handle denotes it; null otherwise.
Kernel::ServerInfos* ResolveServerEntry(lua_State* state, int slot)
{
    return ServerAPI::GetCurrentServerEntry(ReadKey(state, slot));
}

// server.getSessionCount ( hServer )
int GetSessionCount(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::ServerInfos* server = ResolveServerEntry(state, 1);
    PushUnsigned(state, server ? server->sessions.GetCount() : 0);
    return check.Return(1);
}

const Kernel::SessionInfos* ResolveSessionAt(lua_State* state)
{
    return ServerAPI::GetSessionAt(ReadKey(state, 1), ReadIndex(state, 2));
}

// server.getSessionNameAt ( hServer, nIndex )
int GetSessionNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    const Kernel::SessionInfos* session = ResolveSessionAt(state);
    PushText(state, session ? session->name : String());
    return check.Return(1);
}

// server.getSessionUserCountAt ( hServer, nIndex )
int GetSessionUserCountAt(lua_State* state)
{
    LuaStackCheck check(state);
    const Kernel::SessionInfos* session = ResolveSessionAt(state);
    PushUnsigned(state, session ? session->userCount : 0);
    return check.Return(1);
}

// server.setCurrentSession ( hServer, sName )
int SetCurrentSession(lua_State* state)
{
    LuaStackCheck check(state);
    ServerAPI::SetCurrentSession(ReadKey(state, 1), ReadString(state, 2));
    return check.Return(0);
}

// server.getCurrentSession ( hServer ): a handle carrying the current session key; nil for none
int GetCurrentSession(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, 1);
    const uint32_t key = infos ? infos->currentSession.load() : 0;
    if (key != 0)
        PushHandle(state, AIScriptHost::kHandleSession, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    else
        lua_pushnil(state);
    return check.Return(1);
}

// server.sendEvent ( hServer, sAIModel, sEvent, ... ): to the game's current
// user, since users of other players are not known here.
void QueueEvent(lua_State* state, int modelSlot, const float* delay)
{
    AIScriptAPIValues::QueueModelEvent(state, ServerAPI::GetEventTarget(ReadKey(state, 1)), modelSlot, delay, kQueuedRules, MessageRecord::kKindUserEvent);
}

int SendEvent(lua_State* state) { return AIScriptAPIValues::SendModelEvent(state, &QueueEvent); }

} // namespace ServerPackage

#include "Generated/AIScriptAPI_ServerTable.inc"

} // namespace EngineCore
} // namespace Orrery
