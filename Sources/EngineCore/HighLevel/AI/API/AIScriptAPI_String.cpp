#include "AIScriptAPI_String.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace StringPackage.

#include "Generated/AIScriptAPI_StringTable.inc"

} // namespace EngineCore
} // namespace Orrery
