#include "RefCounter.h"

#include "Memory.h"

namespace Orrery {
namespace EngineCore {

RefCounter::~RefCounter() = default;

bool RefCounter::DropReference()
{
    if (m_referenceCount == 0)
        return false;
    return --m_referenceCount == 0;
}

void RefCounter::FreeBlock(void* block, uint32_t size) { Memory::Free(block, size); }

} // namespace EngineCore
} // namespace Orrery
