// The natives of the script package "video".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesVideo() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
