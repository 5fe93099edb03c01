/*
 * Sets the turbulence kind, by which the simulation step picks its noise push, and pairs the
 * allocation in Create with the deletion in Release.
 */
#include "GFXParticleTurbulenceField.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXParticleTurbulenceField::GFXParticleTurbulenceField() : GFXParticleField(kKindTurbulence) {}

GFXParticleTurbulenceField* GFXParticleTurbulenceField::Create()
{
    return Memory::New<GFXParticleTurbulenceField>(kMemCategoryParticles);
}

void GFXParticleTurbulenceField::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

} // namespace EngineCore
} // namespace Orrery
