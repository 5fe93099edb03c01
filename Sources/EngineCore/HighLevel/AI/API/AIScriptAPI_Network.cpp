#include "AIScriptAPI_Network.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace NetworkPackage {

Kernel& TheKernel() { return *Kernel::GetInstance(); }
Kernel::NetworkInfos* Infos() { return TheKernel().GetNetworkInfos(); }

// network.authenticate ( sURL, sLogin, sPassword )
int Authenticate(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().NetworkAuthenticate(ReadString(state, 1), ReadString(state, 2), ReadString(state, 3));
    return check.Return(0);
}

// network.disconnect ( )
int Disconnect(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().NetworkDisconnect();
    return check.Return(0);
}

// network.getStatus ( )
int GetStatus(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = Infos();
    PushUnsigned(state, infos ? infos->status : 0);
    return check.Return(1);
}

// network.getServerCount ( )
int GetServerCount(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = Infos();
    PushUnsigned(state, infos ? infos->servers.GetCount() : 0);
    return check.Return(1);
}

// network.getServerNameAt ( nIndex ): servers in ascending key order
int GetServerNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = Infos();
    const uint32_t index = ReadIndex(state, 1);
    PushText(state, infos && index < infos->servers.GetCount() ? infos->servers.GetValueAt(index).name : String());
    return check.Return(1);
}

// Chooses the server of that name (none for ""), listing a new name; the
// network layer then connects and moves the status on from pending.
void SetCurrentServer(Kernel::NetworkInfos& infos, const String& name)
{
    const uint32_t key = ComputeCRC32OfString(name.GetBuffer(), 0);
    infos.currentServer = key;
    uint32_t index = 0;
    if (key != 0 && !infos.servers.SearchIndex(key, index) && infos.servers.AddEmpty(key) &&
        infos.servers.SearchIndex(key, index))
        infos.servers.GetValueAt(index).name = name;
    infos.currentServerStatus = 1;
}

// network.setCurrentServer ( sName )
int SetCurrentServer(lua_State* state)
{
    LuaStackCheck check(state);
    if (Kernel::NetworkInfos* infos = Infos())
        SetCurrentServer(*infos, ReadString(state, 1));
    return check.Return(0);
}

// network.getCurrentServer ( ): a handle carrying the current key; nil for none
int GetCurrentServer(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = Infos();
    const uint32_t key = infos ? infos->currentServer.load() : 0;
    if (key != 0)
        PushHandle(state, AIScriptHost::kHandleServer, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    else
        lua_pushnil(state);
    return check.Return(1);
}

// network.createServer ( nPort )
int CreateServer(lua_State* state)
{
    LuaStackCheck check(state);
    if (Kernel::NetworkInfos* infos = Infos())
        infos->currentServerStatus = 0;
    TheKernel().NetworkCreateServer(static_cast<uint32_t>(ReadInteger(state, 1)));
    return check.Return(0);
}

// network.searchForServers ( nPort )
int SearchForServers(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().NetworkSearchForServers(static_cast<uint32_t>(ReadInteger(state, 1)));
    return check.Return(0);
}

} // namespace NetworkPackage

#include "Generated/AIScriptAPI_NetworkTable.inc"

} // namespace EngineCore
} // namespace Orrery
