#include "AIScriptAPI_Cache.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace CachePackage.

#include "Generated/AIScriptAPI_CacheTable.inc"

} // namespace EngineCore
} // namespace Orrery
