// The gain that distance attenuation gives a sound: the clamped
// inverse-distance law the audio back-end applies to spatialized channels,
// for callers that need the number itself (scripts asking how loud an
// object is). Sound layer; a pure function, any thread.
#pragma once

namespace Orrery {
namespace EngineCore {

// min(1, reference / (reference + rolloff x (max(distance, reference) -
// reference))): 1 up to the reference distance, then falling with the
// rolloff factor. A reference below 1e-6 counts as 1e-6 and a negative
// rolloff as 0, so that the result stays within 0..1.
float SNDComputeSpatializationGain(float distance, float rolloffFactor, float referenceDistance);

} // namespace EngineCore
} // namespace Orrery
