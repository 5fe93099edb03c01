/*
 * Decodes the PCM sample under the cursor without moving it, so whoever reads a block steps the
 * position itself.
 */
#include "FFTSampleIter.h"

namespace Orrery {
namespace EngineCore {

int FFTSampleIter::GetSample() const
{
    if (!data || (bytesPerSample != 1 && bytesPerSample != 2))
        return -1;
    int64_t offset = static_cast<int64_t>(position) + (channel == 1 ? bytesPerSample : 0);
    if (offset < 0 || offset + bytesPerSample > byteSize)
        return -1;
    if (bytesPerSample == 1)
        return static_cast<int8_t>(data[offset]);
    // Bytes FF FF decode to -1, the same value as a failed read.
    return static_cast<int16_t>(static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8)));
}

} // namespace EngineCore
} // namespace Orrery
