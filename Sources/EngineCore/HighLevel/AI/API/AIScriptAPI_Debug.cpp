#include "AIScriptAPI_Debug.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace DebugPackage.

#include "Generated/AIScriptAPI_DebugTable.inc"

} // namespace EngineCore
} // namespace Orrery
