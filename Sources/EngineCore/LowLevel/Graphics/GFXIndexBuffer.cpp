#include "GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

void GFXIndexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

} // namespace EngineCore
} // namespace Orrery
