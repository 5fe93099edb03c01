#include "AIScriptAPI_Mesh.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace MeshPackage.

#include "Generated/AIScriptAPI_MeshTable.inc"

} // namespace EngineCore
} // namespace Orrery
