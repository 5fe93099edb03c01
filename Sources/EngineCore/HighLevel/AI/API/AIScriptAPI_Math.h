// The script package "math": scalar functions with angles in degrees, the
// core library's uniform and bell random generators, rounding, curve
// evaluation, segment intersections and three-component vector arithmetic,
// all in 32-bit floats. Script API layer; one static instance listed by the
// AIScriptAPI. Touches no game state; no function fails. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Math : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Math& GetInstance();

    const char* GetName() const override { return "math"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Math() = default;
};

} // namespace EngineCore
} // namespace Orrery
