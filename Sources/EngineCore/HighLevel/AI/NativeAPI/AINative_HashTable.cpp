// The natives of the script package "hashtable".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesHashTable() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery
