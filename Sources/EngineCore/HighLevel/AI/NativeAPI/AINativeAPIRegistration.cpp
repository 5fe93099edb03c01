// Fills a native callback table with the engine's native functions.
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"

namespace Orrery {
namespace EngineCore {

namespace {
struct NativeEntry
{
    uint32_t identifier;
    LumoX::AIFunctionCall function;
};

// The native functions of the packages join this list as they are written.
const NativeEntry* const kNativeEntries = nullptr;
const uint32_t kNativeEntryCount = 0;
} // namespace

bool RegisterNativeAPI(LumoX::AIEngineAPI* table)
{
    if (!table)
        return false;
    // The count is of the calls made: a plug-in's table may know fewer ids.
    int registered = 0;
    for (uint32_t i = 0; i < kNativeEntryCount; ++i)
    {
        table->SetFunction(kNativeEntries[i].identifier, kNativeEntries[i].function);
        ++registered;
    }
    Log::MessageF(kLogCategoryDebug, "Registered %d native API functions", registered);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
