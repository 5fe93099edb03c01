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

namespace SessionAPI {

Kernel::NetworkInfos* ResolveCurrentSession(uintptr_t key)
{
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    // A bad handle reads as key 0, the key of no session.
    return infos && infos->currentServer.load() != 0 && key == infos->currentSession.load() ? infos : nullptr;
}

String GetCurrentSessionName(uintptr_t key)
{
    Kernel::NetworkInfos* infos = ResolveCurrentSession(key);
    uint32_t server = 0, session = 0;
    const bool listed = infos && infos->servers.SearchIndex(infos->currentServer.load(), server) &&
                        infos->servers.GetValueAt(server).sessions.SearchIndex(infos->currentSession.load(), session);
    return listed ? infos->servers.GetValueAt(server).sessions.GetValueAt(session).name : String();
}

} // namespace SessionAPI

// Named, not anonymous: unity builds put packages into one file.
namespace SessionPackage {

uintptr_t ReadKey(lua_State* state, int slot)
{
    return reinterpret_cast<uintptr_t>(ResolveHandle(state, slot, AIScriptHost::kHandleSession));
}

// session.getStatus ( hSession )
int GetStatus(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel::NetworkInfos* infos = SessionAPI::ResolveCurrentSession(ReadKey(state, 1));
    PushUnsigned(state, infos ? infos->currentSessionStatus.load() : 0);
    return check.Return(1);
}

// session.getName ( hSession ): as the current server lists it
int GetName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, SessionAPI::GetCurrentSessionName(ReadKey(state, 1)));
    return check.Return(1);
}

} // namespace SessionPackage

#include "Generated/AIScriptAPI_SessionTable.inc"

} // namespace EngineCore
} // namespace Orrery
