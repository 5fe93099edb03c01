// The engine's native function table: the script API functions by 32-bit
// function identifier, for natively compiled code and native plug-ins.
// Native API layer; owned by the Kernel, created at its initialisation
// (memory category "AI") and deleted at its shutdown; its slots are filled
// when a script host registers the native callbacks.
#pragma once

namespace Orrery {
namespace EngineCore {

class AINativeAPI
{
public:
    AINativeAPI() = default;
    virtual ~AINativeAPI();
    AINativeAPI(const AINativeAPI&) = delete;
    AINativeAPI& operator=(const AINativeAPI&) = delete;
};

} // namespace EngineCore
} // namespace Orrery
