/*
 * Implements the script-callable debug functions in two layers: DebugAPI functions do the engine
 * work on plain C++ values, and DebugPackage functions read the Lua arguments, call that work and
 * push the result. Statistics and shader requests end in the graphics device, fetched from the
 * kernel again on each call, so no pointer is kept between calls. A missing device is an ordinary
 * case that yields default statistics, an empty list or no action. The memory counters and
 * destroyAllShaders have no DebugAPI step and go straight to the engine. The generated table comes
 * last, after the functions it can refer to.
 */
#include "AIScriptAPI_Debug.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace DebugPackage {
// Defined ahead of the Lua functions because the DebugAPI functions below need it too. The result
// may be null and callers test it, but the kernel instance is dereferenced unchecked, so it must
// exist before any call.
GFXDevice* GetDevice() { return Kernel::GetInstance()->GetGFXDevice(); }
} // namespace DebugPackage

// Returns a copy, so the caller's numbers do not change when the device moves on to another frame.
GFXDevice::FrameStatistics DebugAPI::GetLastFrameStatistics()
{
    const GFXDevice* device = DebugPackage::GetDevice();
    return device ? device->GetLastFrameStatistics() : GFXDevice::FrameStatistics();
}

GFXDevice::ShaderStatistics DebugAPI::GetLastShaderStatistics()
{
    const GFXDevice* device = DebugPackage::GetDevice();
    return device ? device->GetLastShaderStatistics() : GFXDevice::ShaderStatistics();
}

// The device fills the string through a reference; with no device it is returned as constructed,
// empty.
String DebugAPI::GetFailedToCompileShaderList()
{
    String list;
    if (const GFXDevice* device = DebugPackage::GetDevice())
        device->GetFailedToCompileShaderList(list);
    return list;
}

String DebugAPI::GetCompiledShaderList()
{
    String list;
    if (const GFXDevice* device = DebugPackage::GetDevice())
        device->GetCompiledShaderList(list);
    return list;
}

// The device takes the output list first and the input second, the reverse of what this function's
// own signature suggests.
String DebugAPI::GetEstimatedShaderVariations(const String& input)
{
    String list;
    if (const GFXDevice* device = DebugPackage::GetDevice())
        device->GetEstimatedShaderVariations(list, input);
    return list;
}

void DebugAPI::CompileShaderList(const String& list)
{
    if (GFXDevice* device = DebugPackage::GetDevice())
        device->CompileShaderList(list);
}

// Does nothing when the kernel has no resource factory.
void DebugAPI::DumpLoadedResources()
{
    if (const ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory())
        factory->Dump();
}

void DebugAPI::DumpLoadedModels()
{
    if (const ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory())
        factory->Dump();
}

// The filter is compared as a whole value, not tested as a bit mask, so a combination of flags
// would match nothing. The test comes before the renderer is requested, so an unknown filter
// cannot cause one to be made.
void DebugAPI::SetDisplayFilter(uint32_t filter, bool enable)
{
    if (filter != kDisplayFilterOcclusionVolumes)
        return;
    // GetRenderer makes the renderer once the device is initialised.
    if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
        renderer->GetOcclusionManager().SetDisplayingVolumes(enable);
}

// Named, not anonymous: unity builds put packages into one file.
namespace DebugPackage {

// destroyAllShaders empties the caches and rebuilds nothing.
const float kNoReloadTime = 0.0f;

// debug.drawLine ( x1, y1, z1, x2, y2, z2, r, g, b, a ): draws nothing.
int DrawLine(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(0);
}

// debug.getTotalMemoryUsed ( ): bytes held through the engine allocator.
int GetTotalMemoryUsed(lua_State* state)
{
    LuaStackCheck check(state);
    // A float holds every whole number only up to 16,777,216, so larger totals may reach the
    // script rounded: 100,000,001 bytes arrives as 100,000,000.
    PushNumber(state, static_cast<float>(Memory::GetAllocatedBytes()));
    return check.Return(1);
}

// debug.getGraphicMemoryUsed ( )
int GetGraphicMemoryUsed(lua_State* state)
{
    LuaStackCheck check(state);
    // Read from the memory counters rather than the device, so no device check is needed.
    PushUnsigned(state, Memory::GetGraphicMemoryBytes());
    return check.Return(1);
}

// The device's counters of the last frame; 0 without a device.
template <uint32_t GFXDevice::FrameStatistics::*Counter>
int PushFrameCounter(lua_State* state)
{
    LuaStackCheck check(state);
    // Counter is a pointer to member fixed at compile time, so each Lua entry selects its field
    // without a run-time lookup. The temporary statistics live until the push is done.
    PushUnsigned(state, DebugAPI::GetLastFrameStatistics().*Counter);
    return check.Return(1);
}
// Value comes first because the type of Field depends on it; this lets integer counts and float
// times share one body, both pushed as float.
template <typename Value, Value GFXDevice::ShaderStatistics::*Field>
int PushShaderStatistic(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, static_cast<float>(DebugAPI::GetLastShaderStatistics().*Field));
    return check.Return(1);
}

// debug.getLastFrameTotalDrawCalls ( )
int GetLastFrameTotalDrawCalls(lua_State* state)
{
    return PushFrameCounter<&GFXDevice::FrameStatistics::drawCalls>(state);
}
// debug.getLastFrameTotalTriangles ( )
int GetLastFrameTotalTriangles(lua_State* state)
{
    return PushFrameCounter<&GFXDevice::FrameStatistics::triangles>(state);
}
// debug.getLastFrameTotalVertices ( )
int GetLastFrameTotalVertices(lua_State* state)
{
    return PushFrameCounter<&GFXDevice::FrameStatistics::vertices>(state);
}
// debug.getLastFrameTotalCompiledShaders ( )
int GetLastFrameTotalCompiledShaders(lua_State* state)
{
    return PushShaderStatistic<uint32_t, &GFXDevice::ShaderStatistics::compiledShaders>(state);
}
// debug.getLastFrameTotalShaderCompileTime ( ): seconds.
int GetLastFrameTotalShaderCompileTime(lua_State* state)
{
    return PushShaderStatistic<float, &GFXDevice::ShaderStatistics::compileSeconds>(state);
}
// debug.getLastFrameTotalLinkedShaders ( )
int GetLastFrameTotalLinkedShaders(lua_State* state)
{
    return PushShaderStatistic<uint32_t, &GFXDevice::ShaderStatistics::linkedPrograms>(state);
}
// debug.getLastFrameTotalShaderLinkTime ( ): seconds.
int GetLastFrameTotalShaderLinkTime(lua_State* state)
{
    return PushShaderStatistic<float, &GFXDevice::ShaderStatistics::linkSeconds>(state);
}

// A shader list of the device; "" without a device.
template <String (*List)()>
int PushShaderList(lua_State* state)
{
    // List is called only here, once per script call, and its returned string lives until PushText
    // has finished.
    LuaStackCheck check(state);
    PushText(state, List());
    return check.Return(1);
}

// debug.getFailedToCompileShaderList ( )
int GetFailedToCompileShaderList(lua_State* state)
{
    return PushShaderList<&DebugAPI::GetFailedToCompileShaderList>(state);
}
// debug.getCompiledShaderList ( )
int GetCompiledShaderList(lua_State* state) { return PushShaderList<&DebugAPI::GetCompiledShaderList>(state); }

// debug.getEstimatedShaderVariations ( sList )
int GetEstimatedShaderVariations(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, DebugAPI::GetEstimatedShaderVariations(ReadString(state, 1)));
    return check.Return(1);
}

// debug.compileShaderList ( sList )
int CompileShaderList(lua_State* state)
{
    LuaStackCheck check(state);
    DebugAPI::CompileShaderList(ReadString(state, 1));
    return check.Return(0);
}

// debug.destroyAllShaders ( )
int DestroyAllShaders(lua_State* state)
{
    LuaStackCheck check(state);
    // The device is called directly, and without one the script call simply returns no results.
    if (GFXDevice* device = GetDevice())
        device->ReloadShaders(kNoReloadTime);
    return check.Return(0);
}

// debug.dumpLoadedResources ( ): to the log.
int DumpLoadedResources(lua_State* state)
{
    LuaStackCheck check(state);
    DebugAPI::DumpLoadedResources();
    return check.Return(0);
}

// debug.dumpLoadedModels ( ): to the log.
int DumpLoadedModels(lua_State* state)
{
    LuaStackCheck check(state);
    DebugAPI::DumpLoadedModels();
    return check.Return(0);
}

// debug.setDisplayFilter ( kFilter, bEnable )
int SetDisplayFilter(lua_State* state)
{
    LuaStackCheck check(state);
    DebugAPI::SetDisplayFilter(ReadIndex(state, 1), ReadBoolean(state, 2));
    return check.Return(0);
}

} // namespace DebugPackage

#include "Generated/AIScriptAPI_DebugTable.inc"

} // namespace EngineCore
} // namespace Orrery
