// Turbulence shaking particles with noise around a point of its owner's space.
// Graphics resource layer; made by the owning object's sfx attributes.
#pragma once

#include "GFXParticleField.h"

namespace Orrery {
namespace EngineCore {

class GFXParticleTurbulenceField : public GFXParticleField
{
public:
    // Null when out of memory.
    static GFXParticleTurbulenceField* Create();
    void Release() override;

    // For Memory::New only; use Create.
    GFXParticleTurbulenceField();
};

} // namespace EngineCore
} // namespace Orrery
