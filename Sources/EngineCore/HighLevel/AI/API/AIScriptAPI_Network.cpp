#include "AIScriptAPI_Network.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace NetworkPackage.

#include "Generated/AIScriptAPI_NetworkTable.inc"

} // namespace EngineCore
} // namespace Orrery
