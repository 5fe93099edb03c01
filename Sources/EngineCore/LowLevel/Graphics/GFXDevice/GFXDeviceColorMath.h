// The colour arithmetic of the render-state set-up that the light passes and
// the state descriptors share (defined in GFXDeviceRenderStates.cpp).
// Graphics device layer, internal to the device's source files.
#pragma once

#include "GFXColor.h"

namespace Orrery {
namespace EngineCore {
namespace RenderStateSetup {

// A colour or material byte as a fraction, and the driver's shininess range.
constexpr float kByteScale = 1.0f / 255.0f;
constexpr float kShininessScale = 128.0f;

// The colour moved toward the override by the override's low byte / 255.
GFXColor MoveTowardOverride(GFXColor color, GFXColor overrideColor);
// MoveTowardOverride, with the common weight 0 (the colour kept) tested inline.
inline GFXColor ApplyColorOverride(GFXColor color, GFXColor overrideColor)
{
    return GFXColorAlpha(overrideColor) ? MoveTowardOverride(color, overrideColor) : color;
}

} // namespace RenderStateSetup
} // namespace EngineCore
} // namespace Orrery
