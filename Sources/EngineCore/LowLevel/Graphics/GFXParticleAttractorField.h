// A point attractor pulling particles towards one point of its owner's space.
// Graphics resource layer; made by the owning object's sfx attributes.
#pragma once

#include "GFXParticleField.h"

namespace Orrery {
namespace EngineCore {

class GFXParticleAttractorField : public GFXParticleField
{
public:
    // Only one point is ever placed, whatever the shape.
    enum : uint8_t { kPointCount = 1 };

    // Null when out of memory.
    static GFXParticleAttractorField* Create(uint8_t shapeType);
    void Release() override;

    // For Memory::New only; use Create.
    explicit GFXParticleAttractorField(uint8_t shapeType);
};

} // namespace EngineCore
} // namespace Orrery
