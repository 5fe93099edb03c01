#include "AIScriptAPI_Light.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace LightPackage.

#include "Generated/AIScriptAPI_LightTable.inc"

} // namespace EngineCore
} // namespace Orrery
