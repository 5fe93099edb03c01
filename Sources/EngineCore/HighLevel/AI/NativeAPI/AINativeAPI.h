// The engine's native function table: the script API functions by 32-bit
// function identifier, for natively compiled code and native plug-ins.
// Native API layer; owned by the Kernel, created at its initialisation
// (memory category "AI") and deleted at its shutdown; its slots are filled
// when a script host registers the native callbacks.
#pragma once

#include "EngineCore/LumoX/LumoX.h"

namespace Orrery {
namespace EngineCore {

class AINativeAPI : public LumoX::AIEngineAPI
{
public:
    AINativeAPI() = default;
    ~AINativeAPI() override;
    // No slot is filled yet: false.
    bool SetFunction(uint32_t identifier, LumoX::AIFunctionCall function) override;
    AINativeAPI(const AINativeAPI&) = delete;
    AINativeAPI& operator=(const AINativeAPI&) = delete;
};

} // namespace EngineCore
} // namespace Orrery
