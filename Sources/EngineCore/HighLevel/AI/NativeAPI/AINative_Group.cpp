// The natives of the script package "group".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesGroup() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
