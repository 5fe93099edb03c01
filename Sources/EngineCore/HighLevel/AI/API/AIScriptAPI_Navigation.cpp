#include "AIScriptAPI_Navigation.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace NavigationPackage.

#include "Generated/AIScriptAPI_NavigationTable.inc"

} // namespace EngineCore
} // namespace Orrery
