// The natives of the script package "shape".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesShape() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
