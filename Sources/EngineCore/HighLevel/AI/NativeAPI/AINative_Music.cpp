// The natives of the script package "music".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesMusic() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
