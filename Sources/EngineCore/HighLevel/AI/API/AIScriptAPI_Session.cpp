#include "AIScriptAPI_Session.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace SessionPackage {

// The network record when a server is current and the handle in the slot
// carries the current session's key; null otherwise.
Kernel::NetworkInfos* ResolveCurrentSession(lua_State* state, int slot)
{
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    const uintptr_t key = reinterpret_cast<uintptr_t>(ResolveHandle(state, slot, AIScriptHost::kHandleSession));
    return infos && infos->currentServer.load() != 0 && key != 0 && key == infos->currentSession.load() ? infos
                                                                                                       : nullptr;
}

// session.getStatus ( hSession )
int GetStatus(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentSession(state, 1);
    PushUnsigned(state, infos ? infos->currentSessionStatus.load() : 0);
    return check.Return(1);
}

// session.getName ( hSession ): as the current server lists it
int GetName(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = ResolveCurrentSession(state, 1);
    uint32_t server = 0, session = 0;
    const bool listed = infos && infos->servers.SearchIndex(infos->currentServer.load(), server) &&
                        infos->servers.GetValueAt(server).sessions.SearchIndex(infos->currentSession.load(), session);
    PushText(state, listed ? infos->servers.GetValueAt(server).sessions.GetValueAt(session).name : String());
    return check.Return(1);
}

} // namespace SessionPackage

#include "Generated/AIScriptAPI_SessionTable.inc"

} // namespace EngineCore
} // namespace Orrery
