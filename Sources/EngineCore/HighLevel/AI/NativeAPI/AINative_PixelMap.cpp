// The natives of the script package "pixelmap".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesPixelMap() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
