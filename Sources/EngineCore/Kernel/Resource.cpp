#include "Resource.h"

namespace Orrery {
namespace EngineCore {

Resource::~Resource() = default;

bool Resource::UpdateAsynchronousLoading() { return true; }

} // namespace EngineCore
} // namespace Orrery
