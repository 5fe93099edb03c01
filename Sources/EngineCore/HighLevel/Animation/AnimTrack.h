// One track of an animation channel (1 translation, 2 rotation, 3 scale):
// an AnimCurve under the name the channels and the controller use.
// Animation layer; made and owned by its AnimChannel.
#pragma once

#include "AnimCurve.h"

namespace Orrery {
namespace EngineCore {

class AnimTrack : public AnimCurve
{
public:
    // Track ids of a channel; the mask holds ids below kTrackIdLimit.
    enum TrackId : uint32_t
    {
        kTrackTranslation = 1,
        kTrackRotation = 2,
        kTrackScale = 3,
        kTrackIdLimit = 16
    };
};

} // namespace EngineCore
} // namespace Orrery
