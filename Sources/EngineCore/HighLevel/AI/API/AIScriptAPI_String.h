// The script package "string". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/string.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_String : public ScriptAPIPackage
{
public:
    static AIScriptAPI_String& GetInstance();

    const char* GetName() const override { return "string"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_String() = default;
};

} // namespace EngineCore
} // namespace Orrery
