// The script package "session". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/session.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

// The package's engine work, shared by its Lua and native bindings.
namespace SessionAPI {
// The network record when a server is current and the key is the current
// session's (a bad handle's key 0 is the current one after leaving the
// session); null otherwise.
Kernel::NetworkInfos* ResolveCurrentSession(uintptr_t key);
// The current session's name as the current server lists it; "" without.
String GetCurrentSessionName(uintptr_t key);
} // namespace SessionAPI

class AIScriptAPI_Session : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Session& GetInstance();

    const char* GetName() const override { return "session"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Session() = default;
};

} // namespace EngineCore
} // namespace Orrery
