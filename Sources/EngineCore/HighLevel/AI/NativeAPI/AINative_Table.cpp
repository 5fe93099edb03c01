// The natives of the script package "table".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesTable() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
