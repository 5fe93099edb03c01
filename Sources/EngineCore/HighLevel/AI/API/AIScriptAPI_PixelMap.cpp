#include "AIScriptAPI_PixelMap.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace PixelMapPackage.

#include "Generated/AIScriptAPI_PixelMapTable.inc"

} // namespace EngineCore
} // namespace Orrery
