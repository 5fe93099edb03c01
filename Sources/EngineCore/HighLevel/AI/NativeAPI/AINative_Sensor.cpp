// The natives of the script package "sensor".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesSensor() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
