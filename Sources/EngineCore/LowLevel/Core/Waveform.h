// Periodic waveform that animates material parameters, stored in material
// files as this record. A plain value type; EvaluateWaveform is stateless.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct Waveform
{
    enum Type : uint8_t
    {
        kTypeConstant = 0,
        kTypeSine = 1,
        kTypeTriangle = 2,
        kTypeSquare = 3,
        kTypeSaw = 4,
        kTypeInverseSaw = 5,
        kTypeSineProduct = 6,
        kTypeCount
    };

    uint8_t type = kTypeConstant; // any other value evaluates to 0
    uint8_t reserved = 0;         // carried in files, not evaluated
    uint16_t value = 0;           // carried in files, not evaluated
    float base = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float frequency = 0.0f; // cycles per unit of time
};

// base + amplitude * v, where v is the wave at fmod(time * frequency + phase, 1).
float EvaluateWaveform(const Waveform& waveform, float time);

} // namespace EngineCore
} // namespace Orrery
