// The output block of a voice stream: 16-bit PCM that the back-end plays on
// a voice stream of its own, with its rate, channel count and the mutex that
// guards them. Sound layer; owned by the voice stream or the converter
// thread, which write it on their thread while the main thread's refill reads
// it under the mutex.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Mutex.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct SNDStreamOutput
{
    Buffer output;
    uint16_t rate = 0;
    uint8_t channels = 0;
    Mutex mutex;
};

} // namespace EngineCore
} // namespace Orrery
