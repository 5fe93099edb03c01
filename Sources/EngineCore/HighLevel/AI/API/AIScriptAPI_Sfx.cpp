#include "AIScriptAPI_Sfx.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace SfxPackage.

#include "Generated/AIScriptAPI_SfxTable.inc"

} // namespace EngineCore
} // namespace Orrery
