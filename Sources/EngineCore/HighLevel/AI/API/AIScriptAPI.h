// The engine's script API registry: the packages (ai, animation, ...) through
// which AI model scripts reach the engine. Script API layer; owned by the
// Kernel, created at its initialisation (memory category "AI") and deleted at
// its shutdown; each game's script host registers its packages.
#pragma once

namespace Orrery {
namespace EngineCore {

class AIScriptAPI
{
public:
    AIScriptAPI() = default;
    virtual ~AIScriptAPI();
    AIScriptAPI(const AIScriptAPI&) = delete;
    AIScriptAPI& operator=(const AIScriptAPI&) = delete;
};

} // namespace EngineCore
} // namespace Orrery
