#include "GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

void GFXVertexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

} // namespace EngineCore
} // namespace Orrery
