// The script package "debug". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/debug.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Orrery {
namespace EngineCore {

// The package's engine work, shared by its Lua and native bindings. Without
// a graphics device the counters are 0 and the lists "".
namespace DebugAPI {
// The one display filter the renderer has.
const uint32_t kDisplayFilterOcclusionVolumes = 1;

GFXDevice::FrameStatistics GetLastFrameStatistics();
GFXDevice::ShaderStatistics GetLastShaderStatistics();
String GetFailedToCompileShaderList();
String GetCompiledShaderList();
String GetEstimatedShaderVariations(const String& list);
void CompileShaderList(const String& list);
// To the log.
void DumpLoadedResources();
void DumpLoadedModels();
// Only the occlusion-volume filter: the Kernel's renderer is made first when
// the graphics device is ready for it; nothing without one.
void SetDisplayFilter(uint32_t filter, bool enable);
} // namespace DebugAPI

class AIScriptAPI_Debug : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Debug& GetInstance();

    const char* GetName() const override { return "debug"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Debug() = default;
};

} // namespace EngineCore
} // namespace Orrery
