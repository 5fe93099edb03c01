// Fills a native callback table with the engine's native functions.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"

namespace Orrery {
namespace EngineCore {

bool RegisterNativeAPI(LumoX::AIEngineAPI* table)
{
    if (!table)
        return false;
    // The count is of the calls made: a plug-in's table may know fewer ids.
    int registered = 0;
    for (uint32_t package = 0; package < GetNativePackageCount(); ++package)
    {
        const AINativeEntryList natives = GetNativePackageAt(package);
        for (uint32_t i = 0; i < natives.count; ++i)
        {
            const AINativeEntry& native = natives.entries[i];
            if (native.slot < 1 || native.slot > kNativeSlotCount)
                continue;
            table->SetFunction(kNativeFunctionsBySlot[native.slot - 1].identifier, native.function);
            ++registered;
        }
    }
    Log::MessageF(kLogCategoryDebug, "Registered %d native API functions", registered);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
