// The engine's native function table: the script API functions by 32-bit
// function identifier, for natively compiled code and native plug-ins.
// Native API layer; owned by the Kernel, created at its initialisation
// (memory category "AI") and deleted at its shutdown; its slots are filled
// when a script host registers the native callbacks.
#pragma once

#include "AINativeSlots.h"
#include "EngineCore/LumoX/LumoX.h"

namespace Orrery {
namespace EngineCore {

class AINativeAPI : public LumoX::AIEngineAPI
{
public:
    AINativeAPI();
    ~AINativeAPI() override;
    // Stores the function in the identifier's slot, replacing what it held;
    // an unknown identifier changes nothing and answers false.
    bool SetFunction(uint32_t identifier, LumoX::AIFunctionCall function) override;
    // Slot 1 to kNativeSlotCount; null when never filled or out of range.
    LumoX::AIFunctionCall GetSlot(uint32_t slot) const
    {
        return slot >= 1 && slot <= kNativeSlotCount ? m_slots[slot - 1] : nullptr;
    }
    // The slot of a known identifier, 0 for any other.
    static uint32_t FindSlot(uint32_t identifier);
    AINativeAPI(const AINativeAPI&) = delete;
    AINativeAPI& operator=(const AINativeAPI&) = delete;

private:
    // Native code reads slot n at n pointers past the start of the table.
    LumoX::AIFunctionCall m_slots[kNativeSlotCount];
};

} // namespace EngineCore
} // namespace Orrery
