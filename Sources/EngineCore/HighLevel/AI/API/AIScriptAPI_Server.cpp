#include "AIScriptAPI_Server.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ServerPackage.

#include "Generated/AIScriptAPI_ServerTable.inc"

} // namespace EngineCore
} // namespace Orrery
