#include "AIScriptAPI_Collider.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ColliderPackage.

#include "Generated/AIScriptAPI_ColliderTable.inc"

} // namespace EngineCore
} // namespace Orrery
