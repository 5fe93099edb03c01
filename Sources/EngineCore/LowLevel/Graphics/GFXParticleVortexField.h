// A vortex turning particles about an axis through a point of its owner's space.
// Graphics resource layer; made by the owning object's sfx attributes.
#pragma once

#include "GFXParticleField.h"

namespace Orrery {
namespace EngineCore {

class GFXParticleVortexField : public GFXParticleField
{
public:
    // Null when out of memory.
    static GFXParticleVortexField* Create();
    void Release() override;

    // For Memory::New only; use Create.
    GFXParticleVortexField();
};

} // namespace EngineCore
} // namespace Orrery
