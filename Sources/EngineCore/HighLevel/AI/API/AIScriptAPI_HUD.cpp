#include "AIScriptAPI_HUD.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace HUDPackage.

#include "Generated/AIScriptAPI_HUDTable.inc"

} // namespace EngineCore
} // namespace Orrery
