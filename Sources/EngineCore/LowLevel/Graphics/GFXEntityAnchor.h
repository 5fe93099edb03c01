// One drawable instance handed to the renderer: a row-vector transform
// (basis rows, then the position with 1) and a tint. Graphics resources;
// plain value, kept in arrays by the terrain's vegetation layers.
#pragma once

#include "GFXDevice/GFXColor.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"

namespace Orrery {
namespace EngineCore {

struct GFXEntityAnchor
{
    Matrix44 matrix;
    GFXColor color;
};

// The device's vegetation draw reads anchors as they are stored.
static_assert(sizeof(GFXEntityAnchor) == 16 * sizeof(float) + sizeof(GFXColor), "anchors are packed");

} // namespace EngineCore
} // namespace Orrery
