// The natives of the script package "application".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesApplication() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
