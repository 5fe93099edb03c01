// The script package "group". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/group.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class Object;
class ObjectGroupAttributes;

// The package's engine work, shared by its Lua and native bindings; a null
// group is a failed handle or an object that is no group.
namespace GroupAPI {
uint32_t GetSubObjectCount(const ObjectGroupAttributes* group);
// Null at or past the count.
Object* GetSubObjectAt(const ObjectGroupAttributes* group, uint32_t index);
} // namespace GroupAPI

class AIScriptAPI_Group : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Group& GetInstance();

    const char* GetName() const override { return "group"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Group() = default;
};

} // namespace EngineCore
} // namespace Orrery
