// Cursor over interleaved PCM sample data, the input of FFTransform::Compute
// (the sound device's spectrum of the microphone input). Borrows the sample
// bytes; the caller keeps them alive while the cursor is used.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct FFTSampleIter
{
    int32_t channel = 0;             // 1 selects the second sample of a frame
    const uint8_t* data = nullptr;   // null makes every read -1
    int32_t byteSize = 0;
    int32_t bytesPerSample = 2;      // 1: signed 8-bit, 2: signed 16-bit little-endian
    uint8_t stereo = 0;              // bit 0: frames hold two samples
    int32_t position = 0;            // byte offset of the current frame

    // The sample at the position, sign-extended; -1 without data, for a width
    // other than 1 or 2, or for a sample that lies outside the data.
    int GetSample() const;
};

} // namespace EngineCore
} // namespace Orrery
