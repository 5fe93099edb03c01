#include "AIScriptAPI_Scene.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ScenePackage.

#include "Generated/AIScriptAPI_SceneTable.inc"

} // namespace EngineCore
} // namespace Orrery
