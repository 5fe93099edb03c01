// The natives of the script package "math".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesMath() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
