#include "ObjectShapeAttributes.h"

#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

ObjectShapeAttributes::~ObjectShapeAttributes() { Memory::Delete(m_meshInstance); }

bool ObjectShapeAttributes::CreateMeshInstance()
{
    if (!m_meshInstance)
        m_meshInstance = Memory::New<GFXMeshInstance>(kMemCategoryMeshes);
    return m_meshInstance != nullptr;
}

bool ObjectShapeAttributes::Load(File&, uint8_t) { return false; }

bool ObjectShapeAttributes::Save(File&) { return false; }

bool ObjectShapeAttributes::GetBoundingBox(Box& box)
{
    box = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    return false;
}

} // namespace EngineCore
} // namespace Orrery
