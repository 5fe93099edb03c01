// One particle as the simulation step writes it and the graphics device
// draws it. Graphics resource layer; a plain record held in the particle
// buffers of GFXParticleSystemInstance.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct GFXParticle
{
    float age; // eighths of a second divided by lifeTimeFactor
    Vector3 position; // global, or the object's space for a local-space system
    float size;
    GFXColor color;
    Vector3 velocity; // units per second
    uint8_t life; // dies when age exceeds it
    int8_t gravity;
    uint16_t angle; // 1/65535 turns
    int8_t spin;
    uint8_t sizeFactor; // 0..255 for 0..1
    uint8_t forceSensitivity; // 0..255 for 0..1
};

} // namespace EngineCore
} // namespace Orrery
