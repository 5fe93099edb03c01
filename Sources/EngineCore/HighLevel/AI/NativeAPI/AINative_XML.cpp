// The natives of the script package "xml".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesXML() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
