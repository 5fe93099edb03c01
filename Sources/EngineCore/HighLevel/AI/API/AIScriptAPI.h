// The engine's script API: the packages (ai, animation, ...) through which AI
// model scripts reach the engine, the ai package first. Script API layer;
// owned by the Kernel, created at its initialisation (memory category "AI")
// and deleted at its shutdown; each game's script host registers from it.
// The 36 packages are listed in one table in the source, in registration
// order; each package's entries come from its manifest (Manifests/README.md).
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"

namespace Orrery {
namespace EngineCore {

class AIScriptAPI : public ScriptAPI
{
public:
    // Lists the engine's packages, "ai" first.
    AIScriptAPI();
    ~AIScriptAPI() override;
};

} // namespace EngineCore
} // namespace Orrery
