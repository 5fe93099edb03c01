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
GFXColor ApplyColorOverride(GFXColor color, GFXColor overrideColor);

} // namespace RenderStateSetup
} // namespace EngineCore
} // namespace Orrery
