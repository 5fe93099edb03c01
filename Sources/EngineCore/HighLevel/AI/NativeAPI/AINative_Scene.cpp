// The natives of the script package "scene".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesScene() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
