// The natives of the script package "camera".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesCamera() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
