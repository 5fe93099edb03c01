#include "ObjectSfxAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

bool ObjectSfxAttributes::GetBoundingBox(Box& box)
{
    box = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    return false;
}

} // namespace EngineCore
} // namespace Orrery
