#include "AIScriptAPI_HashTable.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace HashTablePackage.

#include "Generated/AIScriptAPI_HashTableTable.inc"

} // namespace EngineCore
} // namespace Orrery
