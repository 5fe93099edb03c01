// The script package "network". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/network.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

// The package's engine work, shared by its Lua and native bindings.
namespace NetworkAPI {
// The Kernel's network record; null without one.
Kernel::NetworkInfos* Infos();
// Chooses the server of that name (none for ""), listing a new name; the
// network layer then connects and moves the status on from pending.
void SetCurrentServer(const String& name);
// The current server's key; 0 for none.
uint32_t GetCurrentServerKey();
// The name of the server at the index, in ascending key order; "" past the end.
String GetServerNameAt(uint32_t index);
// A server of our own: the choice of a server is dropped first.
void CreateServer(uint32_t port);
} // namespace NetworkAPI

class AIScriptAPI_Network : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Network& GetInstance();

    const char* GetName() const override { return "network"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Network() = default;
};

} // namespace EngineCore
} // namespace Orrery
