// The script package "ai": what the accessors the script host generates in
// each AI model's table call on the running instance (its variables, its
// object or user, events and state changes to its own model) and the gate
// to native plug-in functions. Script API layer; one static instance, listed
// first by the AIScriptAPI and registered whole by every script host. Main
// thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_AI : public ScriptAPIPackage
{
public:
    static AIScriptAPI_AI& GetInstance();

    const char* GetName() const override { return "ai"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the count (the package has no constants).
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_AI() = default;
};

} // namespace EngineCore
} // namespace Orrery
