#include "AIScriptAPI_Video.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace VideoPackage.

#include "Generated/AIScriptAPI_VideoTable.inc"

} // namespace EngineCore
} // namespace Orrery
