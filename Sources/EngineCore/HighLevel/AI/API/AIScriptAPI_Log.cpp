#include "AIScriptAPI_Log.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace LogPackage.

#include "Generated/AIScriptAPI_LogTable.inc"

} // namespace EngineCore
} // namespace Orrery
