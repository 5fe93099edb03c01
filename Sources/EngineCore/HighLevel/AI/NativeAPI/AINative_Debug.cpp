// The natives of the script package "debug".
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Debug.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <limits>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace DebugNatives {

// Gives scripts access to engine diagnostics: memory use, the draw and shader statistics of the
// last frame, shader lists, dumps and a display filter. Most natives ignore their arguments and
// copy one figure or text from DebugAPI into the results. The templates take a pointer to a
// statistics field or to a DebugAPI function, so a new figure usually needs just another table
// row.
int32_t DrawLine(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*) { return 0; }

// The result is unsigned 32-bit: past 4 GiB it stays at the top.
int32_t GetTotalMemoryUsed(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    const uint64_t bytes = Memory::GetAllocatedBytes();
    const uint64_t top = std::numeric_limits<uint32_t>::max();
    AINativeResults out(results);
    // Clamping before the cast keeps the figure from wrapping: 5 GiB is 5368709120 bytes and is
    // reported as 4294967295, where a bare cast would give 1073741824.
    out.Unsigned(static_cast<uint32_t>(bytes < top ? bytes : top));
    return out.Count();
}

template <uint32_t GFXDevice::FrameStatistics::*Counter>
int32_t GetFrameCounter(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Counter picks one field of the frame statistics at compile time. Separate script calls read
    // the statistics separately, so draw calls and triangles are not fetched as one snapshot.
    out.Unsigned(DebugAPI::GetLastFrameStatistics().*Counter);
    return out.Count();
}

template <uint32_t GFXDevice::ShaderStatistics::*Counter>
int32_t GetShaderCounter(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(DebugAPI::GetLastShaderStatistics().*Counter);
    return out.Count();
}

// Seconds, as stored.
template <float GFXDevice::ShaderStatistics::*Time>
int32_t GetShaderTime(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Pushed with Number, not with Unsigned as the counters are, so fractions of a second survive.
    out.Number(DebugAPI::GetLastShaderStatistics().*Time);
    return out.Count();
}

template <String (*List)()>
int32_t GetShaderList(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // List runs anew on each script call, and its result goes back as a single text.
    out.Text(List());
    return out.Count();
}

int32_t GetEstimatedShaderVariations(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Text(DebugAPI::GetEstimatedShaderVariations(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

int32_t CompileShaderList(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    DebugAPI::CompileShaderList(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

template <void (*Dump)()>
int32_t DumpToLog(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    // The script gets no result from a dump, not even a success flag.
    Dump();
    return 0;
}

int32_t SetDisplayFilter(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Argument 0 is the number of the filter and argument 1 switches it on or off. The number is
    // not checked here.
    DebugAPI::SetDisplayFilter(in.Index(0), in.Boolean(1));
    return 0;
}

typedef GFXDevice::FrameStatistics Frame;
typedef GFXDevice::ShaderStatistics Shaders;

// The field's type limits the choice of template: uint32_t fields fit the counter templates and
// float fields fit GetShaderTime, so a mix-up between those does not compile. Two fields of equal
// type can still be swapped unnoticed.
const AINativeEntry kEntries[] = {
    {kSlot_debug_drawLine, &DrawLine},
    {kSlot_debug_getTotalMemoryUsed, &GetTotalMemoryUsed},
    {kSlot_debug_getLastFrameTotalDrawCalls, &GetFrameCounter<&Frame::drawCalls>},
    {kSlot_debug_getLastFrameTotalTriangles, &GetFrameCounter<&Frame::triangles>},
    {kSlot_debug_getLastFrameTotalVertices, &GetFrameCounter<&Frame::vertices>},
    {kSlot_debug_getFailedToCompileShaderList, &GetShaderList<&DebugAPI::GetFailedToCompileShaderList>},
    {kSlot_debug_getLastFrameTotalCompiledShaders, &GetShaderCounter<&Shaders::compiledShaders>},
    {kSlot_debug_getLastFrameTotalLinkedShaders, &GetShaderCounter<&Shaders::linkedPrograms>},
    {kSlot_debug_getLastFrameTotalShaderCompileTime, &GetShaderTime<&Shaders::compileSeconds>},
    {kSlot_debug_getLastFrameTotalShaderLinkTime, &GetShaderTime<&Shaders::linkSeconds>},
    {kSlot_debug_getCompiledShaderList, &GetShaderList<&DebugAPI::GetCompiledShaderList>},
    {kSlot_debug_getEstimatedShaderVariations, &GetEstimatedShaderVariations},
    {kSlot_debug_compileShaderList, &CompileShaderList},
    {kSlot_debug_dumpLoadedModels, &DumpToLog<&DebugAPI::DumpLoadedModels>},
    {kSlot_debug_dumpLoadedResources, &DumpToLog<&DebugAPI::DumpLoadedResources>},
    {kSlot_debug_setDisplayFilter, &SetDisplayFilter},
};

} // namespace DebugNatives

AINativeEntryList GetNativesDebug() { return MakeNativeEntryList(DebugNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
