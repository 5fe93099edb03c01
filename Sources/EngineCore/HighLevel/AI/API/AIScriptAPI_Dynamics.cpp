#include "AIScriptAPI_Dynamics.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace DynamicsPackage.

#include "Generated/AIScriptAPI_DynamicsTable.inc"

} // namespace EngineCore
} // namespace Orrery
