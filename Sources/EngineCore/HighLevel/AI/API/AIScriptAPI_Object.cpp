#include "AIScriptAPI_Object.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ObjectPackage.

#include "Generated/AIScriptAPI_ObjectTable.inc"

} // namespace EngineCore
} // namespace Orrery
