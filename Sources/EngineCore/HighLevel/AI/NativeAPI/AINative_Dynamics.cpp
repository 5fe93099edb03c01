// The natives of the script package "dynamics".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesDynamics() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
