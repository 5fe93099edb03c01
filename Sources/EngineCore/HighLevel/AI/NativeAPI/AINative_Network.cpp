// The natives of the script package "network".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesNetwork() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
