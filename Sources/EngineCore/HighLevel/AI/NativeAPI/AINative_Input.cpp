// The natives of the script package "input".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesInput() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
