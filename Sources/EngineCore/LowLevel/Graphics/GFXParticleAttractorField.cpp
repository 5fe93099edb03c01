/*
 * Makes a particle field of the attractor kind, with its shape set at construction, and deletes it
 * under its own type once the last reference is dropped.
 */
#include "GFXParticleAttractorField.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXParticleAttractorField::GFXParticleAttractorField(uint8_t shapeType) : GFXParticleField(kKindAttractor)
{
    SetAttractorShape(shapeType);
}

GFXParticleAttractorField* GFXParticleAttractorField::Create(uint8_t shapeType)
{
    return Memory::New<GFXParticleAttractorField>(kMemCategoryParticles, shapeType);
}

void GFXParticleAttractorField::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

} // namespace EngineCore
} // namespace Orrery
