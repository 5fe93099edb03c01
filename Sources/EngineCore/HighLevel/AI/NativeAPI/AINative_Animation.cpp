// The natives of the script package "animation".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesAnimation() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
