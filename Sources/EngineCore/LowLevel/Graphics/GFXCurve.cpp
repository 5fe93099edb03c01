/*
 * Mixes the curve's start and end colour words into floats, one byte channel at a time.
 */
#include "GFXCurve.h"

namespace Orrery {
namespace EngineCore {

GFXCurve::~GFXCurve() = default;

void GFXCurve::EvaluateColor(float t, float rgba[4]) const
{
    // NaN fails the first test, so it yields the start colour.
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    for (uint32_t c = 0; c < 4; ++c)
    {
        const uint32_t shift = 24 - 8 * c;
        const float from = static_cast<float>((m_startColor >> shift) & 0xFF) / 255.0f;
        const float to = static_cast<float>((m_endColor >> shift) & 0xFF) / 255.0f;
        rgba[c] = from + (to - from) * t;
    }
}

} // namespace EngineCore
} // namespace Orrery
