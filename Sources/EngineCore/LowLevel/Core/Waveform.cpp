/*
 * Evaluates a waveform at a given time by reducing the time to a position p within one cycle,
 * shaping it by type, then scaling and offsetting the result.
 */
#include "Waveform.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

float EvaluateWaveform(const Waveform& waveform, float time)
{
    const float twoPi = 6.2831855f;
    float p = std::fmod(time * waveform.frequency + waveform.phase, 1.0f);
    float v;
    switch (waveform.type)
    {
    case Waveform::kTypeConstant: v = 1.0f; break;
    case Waveform::kTypeSine: v = std::sin(twoPi * p); break;
    // Rises from -1 at p = 0 to 1 at p = 0.5, then falls back: both 0.25 and 0.75 give 0.
    case Waveform::kTypeTriangle: v = p < 0.5f ? -1.0f + 4.0f * p : 3.0f - 4.0f * p; break;
    case Waveform::kTypeSquare: v = p < 0.5f ? 1.0f : -1.0f; break;
    case Waveform::kTypeSaw: v = p; break;
    case Waveform::kTypeInverseSaw: v = 1.0f - p; break;
    case Waveform::kTypeSineProduct:
        v = std::sin(twoPi * p) * std::sin(2.0f * twoPi * p) * std::sin(10.0f * twoPi * p);
        break;
    default: v = 0.0f; break;
    }
    return waveform.base + waveform.amplitude * v;
}

} // namespace EngineCore
} // namespace Orrery
