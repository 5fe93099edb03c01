#include "RefCounter.h"

namespace Orrery {
namespace EngineCore {

RefCounter::~RefCounter() = default;

bool RefCounter::DropReference()
{
    if (m_referenceCount == 0)
        return false;
    return --m_referenceCount == 0;
}

} // namespace EngineCore
} // namespace Orrery
