// The natives of the script package "navigation".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesNavigation() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
