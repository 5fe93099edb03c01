// The script package "collider". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/collider.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class Object;

// The package's engine work, shared by its Lua and native bindings; a null
// object is a failed handle.
namespace ColliderAPI {
// False when the object has a collider already or it could not be made.
bool Create(Object* object);
void Destroy(Object* object);
} // namespace ColliderAPI

class AIScriptAPI_Collider : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Collider& GetInstance();

    const char* GetName() const override { return "collider"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Collider() = default;
};

} // namespace EngineCore
} // namespace Orrery
