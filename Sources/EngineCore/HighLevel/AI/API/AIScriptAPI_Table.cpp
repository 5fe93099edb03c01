#include "AIScriptAPI_Table.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace TablePackage.

#include "Generated/AIScriptAPI_TableTable.inc"

} // namespace EngineCore
} // namespace Orrery
