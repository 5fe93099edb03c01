#include "AIScriptAPI_System.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace SystemPackage.

#include "Generated/AIScriptAPI_SystemTable.inc"

} // namespace EngineCore
} // namespace Orrery
