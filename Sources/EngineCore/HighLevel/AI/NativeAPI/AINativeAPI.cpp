/*
 * Keeps one function pointer per slot and finds an identifier's slot by binary search, so the
 * included identifier table must stay in ascending order or lookups will miss entries.
 */
#include "AINativeAPI.h"

namespace Orrery {
namespace EngineCore {

const AINativeSlotEntry kNativeSlotsById[kNativeKnownIdCount] = {
#include "AINativeSlotTable.inc"
};

const AINativeSlotFunction kNativeFunctionsBySlot[kNativeSlotCount] = {
#include "AINativeSlotsBySlot.inc"
};

AINativeAPI::AINativeAPI()
{
    for (LumoX::AIFunctionCall& slot : m_slots)
        slot = nullptr;
}

AINativeAPI::~AINativeAPI() = default;

uint32_t AINativeAPI::FindSlot(uint32_t identifier)
{
    // The search range is low up to but not including high; it is empty when they meet.
    uint32_t low = 0;
    uint32_t high = kNativeKnownIdCount;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        const uint32_t known = kNativeSlotsById[middle].identifier;
        if (known == identifier)
            return kNativeSlotsById[middle].slot;
        if (known < identifier)
            low = middle + 1;
        else
            high = middle;
    }
    return 0;
}

bool AINativeAPI::SetFunction(uint32_t identifier, LumoX::AIFunctionCall function)
{
    const uint32_t slot = FindSlot(identifier);
    // Slots count from 1, which leaves 0 free to mean unknown.
    if (slot == 0)
        return false;
    m_slots[slot - 1] = function;
    return true;
}

} // namespace EngineCore
} // namespace Orrery
