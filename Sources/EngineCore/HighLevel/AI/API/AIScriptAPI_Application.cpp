#include "AIScriptAPI_Application.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ApplicationPackage.

#include "Generated/AIScriptAPI_ApplicationTable.inc"

} // namespace EngineCore
} // namespace Orrery
