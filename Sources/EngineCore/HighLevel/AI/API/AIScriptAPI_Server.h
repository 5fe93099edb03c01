// The script package "server". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/server.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class GamePlayer;

// The package's engine work, shared by its Lua and native bindings. A server
// handle carries the key (CRC-32 of the name) of the server it was taken on;
// a bad handle reads as key 0, which is the current key while there is no
// server, so it then answers as a handle on "no server".
namespace ServerAPI {
// The network record when the key is the current server's; null otherwise
// (a handle taken before the server changed).
Kernel::NetworkInfos* ResolveCurrentServer(uintptr_t key);
// The current server's entry; null when it is not listed.
Kernel::ServerInfos* FindCurrentServer(Kernel::NetworkInfos& infos);
// The current server's entry when the key is the current server's; null
// otherwise or when the server is not listed.
Kernel::ServerInfos* GetCurrentServerEntry(uintptr_t key);
// The current server's session at the index, in ascending key order; null
// past the end or without the server.
const Kernel::SessionInfos* GetSessionAt(uintptr_t key, uint32_t index);
// Chooses the session of that name on the server (leaving the session for
// ""), listing a new name with no users; only a handle on the current server
// may (a warning otherwise).
void SetCurrentSession(uintptr_t key, const String& name);
// The game's local user, who receives the server's events (users of other
// players are not known here); null unless the key is the current server's
// and not 0.
GamePlayer* GetEventTarget(uintptr_t key);
} // namespace ServerAPI

class AIScriptAPI_Server : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Server& GetInstance();

    const char* GetName() const override { return "server"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Server() = default;
};

} // namespace EngineCore
} // namespace Orrery
