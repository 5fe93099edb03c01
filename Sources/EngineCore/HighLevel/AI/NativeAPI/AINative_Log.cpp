// The natives of the script package "log".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesLog() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
