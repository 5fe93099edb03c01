// A curve drawn with an object's shape: a Curve3 with start and end colours
// (opacity in the alpha bytes) and two bytes kept for the renderer. Held by
// value in the shape's curve list, constructed in place and destroyed
// through its virtual destructor. Graphics resource layer; owned by the
// shape attributes, which reach the curve itself directly.
#pragma once

#include "GFXDevice/GFXColor.h"
#include "GFXRenderable.h"

#include "EngineCore/LowLevel/Core/Curve3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXCurve : public GFXRenderable, public Curve3
{
public:
    GFXCurve() = default;
    ~GFXCurve() override;

    GFXColor GetStartColor() const { return m_startColor; }
    GFXColor GetEndColor() const { return m_endColor; }
    void SetStartColor(GFXColor color) { m_startColor = color; }
    void SetEndColor(GFXColor color) { m_endColor = color; }

    // Red, green, blue and alpha as 0..1, each running linearly from the
    // start colour to the end colour over t (clamped to 0..1).
    void EvaluateColor(float t, float rgba[4]) const;

    uint8_t GetRendererByte(uint32_t index) const { return m_rendererBytes[index & 1]; }
    void SetRendererByte(uint32_t index, uint8_t value) { m_rendererBytes[index & 1] = value; }

private:
    GFXColor m_startColor = 0xFFFFFFFFu;
    GFXColor m_endColor = 0xFFFFFFFFu;
    uint8_t m_rendererBytes[2] = {0, 0};
};

} // namespace EngineCore
} // namespace Orrery
