/*
 * Sets the vortex kind, which selects the swirling push in the simulation step, and frees through
 * Memory what Create allocated there.
 */
#include "GFXParticleVortexField.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXParticleVortexField::GFXParticleVortexField() : GFXParticleField(kKindVortex) {}

GFXParticleVortexField* GFXParticleVortexField::Create()
{
    return Memory::New<GFXParticleVortexField>(kMemCategoryParticles);
}

void GFXParticleVortexField::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

} // namespace EngineCore
} // namespace Orrery
