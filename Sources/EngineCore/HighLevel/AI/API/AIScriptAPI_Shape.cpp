#include "AIScriptAPI_Shape.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace ShapePackage.

#include "Generated/AIScriptAPI_ShapeTable.inc"

} // namespace EngineCore
} // namespace Orrery
