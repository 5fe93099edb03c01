// The natives of the script package "sound".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesSound() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
