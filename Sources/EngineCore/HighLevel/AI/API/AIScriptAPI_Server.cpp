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

// Named, not anonymous: unity builds put packages into one file.
namespace ServerPackage {

// Senders of this package warn about unsupported arguments and skip them, as user.sendEvent does.
const AIScriptAPIValues::QueuedRules kQueuedRules = {"", false, true};

// The network record when the handle in the slot carries the current
// server's key; null otherwise (a handle taken before the server changed).
Kernel::NetworkInfos* ResolveCurrentServer(lua_State* state, int slot)
{
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    const uintptr_t key = reinterpret_cast<uintptr_t>(ResolveHandle(state, slot, AIScriptHost::kHandleServer));
    return infos && key != 0 && key == infos->currentServer.load() ? infos : nullptr;
}

// The current server's entry; null when it is not listed.
Kernel::ServerInfos* FindCurrentServer(Kernel::NetworkInfos& infos)
{
    uint32_t index = 0;
    return infos.servers.SearchIndex(infos.currentServer.load(), index) ? &infos.servers.GetValueAt(index) : nullptr;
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
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, 1);
    Kernel::ServerInfos* server = infos ? FindCurrentServer(*infos) : nullptr;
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
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, slot);
    return infos ? FindCurrentServer(*infos) : nullptr;
}

// server.getSessionCount ( hServer )
int GetSessionCount(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::ServerInfos* server = ResolveServerEntry(state, 1);
    PushUnsigned(state, server ? server->sessions.GetCount() : 0);
    return check.Return(1);
}

// The session at the index in slot 2, in ascending key order; null past the end.
const Kernel::SessionInfos* ResolveSessionAt(lua_State* state)
{
    Kernel::ServerInfos* server = ResolveServerEntry(state, 1);
    uint32_t index = 0;
    return server && ReadIndexBelow(state, 2, server->sessions.GetCount(), index) ? &server->sessions.GetValueAt(index)
                                                                                : nullptr;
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

// Chooses the session of that name on the current server (leaving the
// session for ""), listing a new name with no users.
void SetCurrentSession(Kernel::NetworkInfos& infos, const String& name)
{
    const uint32_t key = ComputeCRC32OfString(name.GetBuffer(), 0);
    infos.currentSession = key;
    infos.currentSessionStatus = 1;
    if (key == 0)
    {
        infos.currentServerStatus = 1;
        return;
    }
    Kernel::ServerInfos* server = FindCurrentServer(infos);
    uint32_t index = 0;
    if (server && !server->sessions.SearchIndex(key, index) && server->sessions.AddEmpty(key) &&
        server->sessions.SearchIndex(key, index))
    {
        Kernel::SessionInfos& session = server->sessions.GetValueAt(index);
        session.name = name;
        session.userCount = 0;
    }
}

// server.setCurrentSession ( hServer, sName )
int SetCurrentSession(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentServer(state, 1);
    if (!infos)
        Log::Warning(kLogCategoryScripting, "You must connect to a server in order to create or connect to a session");
    else
        SetCurrentSession(*infos, ReadString(state, 2));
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
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    GamePlayer* user = game && ResolveCurrentServer(state, 1) ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
    AIScriptAPIValues::QueueModelEvent(state, user, modelSlot, delay, kQueuedRules, MessageRecord::kKindUserEvent);
}

int SendEvent(lua_State* state) { return AIScriptAPIValues::SendModelEvent(state, &QueueEvent); }

} // namespace ServerPackage

#include "Generated/AIScriptAPI_ServerTable.inc"

} // namespace EngineCore
} // namespace Orrery
