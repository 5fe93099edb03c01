// One touch of a touch event on Linux: the SDL2 window's mouse is one touch
// while its left button is down, and tests hand the view sets of up to six.
// A plain value; main thread only.
#pragma once

namespace Orrery {
namespace Platform {

struct HostTouch
{
    enum Phase
    {
        kPhaseBegan,
        kPhaseMoved,
        kPhaseStationary,
        kPhaseEnded,
        kPhaseCancelled,
        // What a newer system may add, which the shell treats as none.
        kPhaseOther
    };
    Phase phase = kPhaseBegan;
    int tapCount = 1;
    // In the view's points, from its top-left corner.
    float x = 0.0f;
    float y = 0.0f;
};

} // namespace Platform
} // namespace Orrery
