#include "AIScriptAPI_Group.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace GroupPackage.

#include "Generated/AIScriptAPI_GroupTable.inc"

} // namespace EngineCore
} // namespace Orrery
