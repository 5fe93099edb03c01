// What the graphics device reads of a light handed to GFXDevice::AddLight:
// kind, placement flags, colour, direction or position and inverse range.
// Graphics device layer; the renderer's GFXLight is this record, so that the
// device needs nothing of the rendering layer. The device keeps pointers to
// the caller's lights until the scene ends; the caller owns them.
#pragma once

#include "GFXColor.h"

#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct GFXLightRecord
{
    enum Type : uint16_t
    {
        kTypePoint = 1,
        kTypeDirectional = 2
    };
    enum Flags : uint16_t
    {
        kFlagFlaggedPoint = 0x100, // goes to the flagged-point lists
        kFlagFirst = 0x200,        // put first in its point list
        kFlagSecondSet = 0x400     // belongs to the second light set
    };

    uint16_t type = kTypePoint;
    uint16_t flags = 0;
    GFXColor color = 0;
    // The direction for a directional light, the position otherwise.
    Vector3 vector;
    // 1 / range of a point light; 0 for a directional light.
    float inverseRange = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
