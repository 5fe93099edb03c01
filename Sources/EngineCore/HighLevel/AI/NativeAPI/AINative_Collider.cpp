// The natives of the script package "collider".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesCollider() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
