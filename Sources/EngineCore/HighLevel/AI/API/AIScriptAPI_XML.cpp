#include "AIScriptAPI_XML.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace XMLPackage.

#include "Generated/AIScriptAPI_XMLTable.inc"

} // namespace EngineCore
} // namespace Orrery
