#include "SNDComputeSpatializationGain.h"

namespace Orrery {
namespace EngineCore {

float SNDComputeSpatializationGain(float distance, float rolloffFactor, float referenceDistance)
{
    // NaN reads as out of range too.
    const float reference = referenceDistance >= 1e-6f ? referenceDistance : 1e-6f;
    const float rolloff = rolloffFactor > 0.0f ? rolloffFactor : 0.0f;
    const float beyond = (distance > reference ? distance : reference) - reference;
    const float gain = reference / (reference + rolloff * beyond);
    return gain < 1.0f ? gain : 1.0f;
}

} // namespace EngineCore
} // namespace Orrery
