#include "RefCounter.h"

namespace Orrery {
namespace EngineCore {

RefCounter::~RefCounter() = default;

} // namespace EngineCore
} // namespace Orrery
