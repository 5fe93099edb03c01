#include "AIScriptAPI_Camera.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace CameraPackage.

#include "Generated/AIScriptAPI_CameraTable.inc"

} // namespace EngineCore
} // namespace Orrery
