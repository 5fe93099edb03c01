/*
 * Gives Lua scripts access to the kernel's network session: logging in, finding and creating
 * servers, and choosing the current one. Requests go to the Kernel, while the getters read the
 * shared NetworkInfos record, which may be absent and is tested before each use. A server is known
 * by the CRC32 of its name; that key indexes the server table, is stored as the current server and
 * travels to scripts inside a handle, with 0 standing for none.
 */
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

namespace NetworkAPI {

// The kernel instance must exist before any function here runs, as it is used without a test; only
// the record it returns may be null.
Kernel::NetworkInfos* Infos() { return Kernel::GetInstance()->GetNetworkInfos(); }

void SetCurrentServer(const String& name)
{
    Kernel::NetworkInfos* infos = Infos();
    if (!infos)
        return;
    // The key is stored as current before the table is touched, so the choice holds even if no
    // entry can be added.
    const uint32_t key = ComputeCRC32OfString(name.GetBuffer(), 0);
    infos->currentServer = key;
    uint32_t index = 0;
    // A known key short-circuits the chain and keeps its stored name. For a new key, the second
    // search is needed to learn where AddEmpty put the entry before its name is filled in.
    if (key != 0 && !infos->servers.SearchIndex(key, index) && infos->servers.AddEmpty(key) &&
        infos->servers.SearchIndex(key, index))
        infos->servers.GetValueAt(index).name = name;
    infos->currentServerStatus = 1;
}

uint32_t GetCurrentServerKey()
{
    Kernel::NetworkInfos* infos = Infos();
    return infos ? infos->currentServer.load() : 0;
}

String GetServerNameAt(uint32_t index)
{
    Kernel::NetworkInfos* infos = Infos();
    // The index is checked against the count before the table is read; without the record or past
    // the end, the result is a default String.
    return infos && index < infos->servers.GetCount() ? infos->servers.GetValueAt(index).name : String();
}

void CreateServer(uint32_t port)
{
    // The status is reset before the kernel call, so a value the call may store is not
    // overwritten. The call itself is made even without the record.
    if (Kernel::NetworkInfos* infos = Infos())
        infos->currentServerStatus = 0;
    Kernel::GetInstance()->NetworkCreateServer(port);
}

} // namespace NetworkAPI

// Named, not anonymous: unity builds put packages into one file.
namespace NetworkPackage {

using NetworkAPI::Infos;

Kernel& TheKernel() { return *Kernel::GetInstance(); }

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
    // Reads status, a separate field from the currentServerStatus that SetCurrentServer and
    // CreateServer write.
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
    PushText(state, NetworkAPI::GetServerNameAt(ReadIndex(state, 1)));
    return check.Return(1);
}

// network.setCurrentServer ( sName )
int SetCurrentServer(lua_State* state)
{
    LuaStackCheck check(state);
    NetworkAPI::SetCurrentServer(ReadString(state, 1));
    return check.Return(0);
}

// network.getCurrentServer ( ): a handle carrying the current key; nil for none
int GetCurrentServer(lua_State* state)
{
    LuaStackCheck check(state);
    const uint32_t key = NetworkAPI::GetCurrentServerKey();
    // The handle's pointer holds the key itself, not an address, and must not be dereferenced.
    // Going through uintptr_t widens the 32-bit key to pointer size first.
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
    NetworkAPI::CreateServer(static_cast<uint32_t>(ReadInteger(state, 1)));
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
