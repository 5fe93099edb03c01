#include "AIScriptAPI_Input.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace InputPackage.

#include "Generated/AIScriptAPI_InputTable.inc"

} // namespace EngineCore
} // namespace Orrery
