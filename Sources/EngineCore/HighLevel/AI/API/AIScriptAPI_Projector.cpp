#include "AIScriptAPI_Projector.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ProjectorPackage.

#include "Generated/AIScriptAPI_ProjectorTable.inc"

} // namespace EngineCore
} // namespace Orrery
