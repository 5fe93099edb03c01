// A light the renderer hands to the graphics device for the next draw: type,
// flags, colour, direction or position and inverse range. Rendering layer; the
// renderer owns its lights and keeps them alive until the device's scene ends.
// The fields are the device's own light record, which the device reads.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLightRecord.h"

namespace Orrery {
namespace EngineCore {

struct GFXLight : public GFXLightRecord
{
};

} // namespace EngineCore
} // namespace Orrery
