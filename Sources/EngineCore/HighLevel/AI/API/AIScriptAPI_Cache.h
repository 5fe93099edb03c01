// The script package "cache". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/cache.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

// The package's engine work beyond single Kernel calls, shared by its Lua
// and native bindings.
namespace CacheAPI {
// A cached image's width or height; false for any other file or property
// (the Kernel's file size answer included).
bool GetFileProperty(const String& fileName, uint32_t property, float& value);
// The file under its cache name, else under the name itself; "" when
// neither opens.
String GetFileContent(const String& fileName);
} // namespace CacheAPI

class AIScriptAPI_Cache : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Cache& GetInstance();

    const char* GetName() const override { return "cache"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Cache() = default;
};

} // namespace EngineCore
} // namespace Orrery
