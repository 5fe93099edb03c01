#include "SNDDecodeVAG.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kVAGEndFlag = 7;
const uint32_t kVAGFilterCount = 5;
// The prediction filter pairs of the format.
const double kVAGFilters[kVAGFilterCount][2] = {
    {0.0, 0.0}, {60.0 / 64.0, 0.0}, {115.0 / 64.0, -52.0 / 64.0}, {98.0 / 64.0, -55.0 / 64.0}, {122.0 / 64.0, -60.0 / 64.0}};

double SaturateVAG16(double value) { return value < -32768.0 ? -32768.0 : (value > 32767.0 ? 32767.0 : value); }
} // namespace

uint64_t SNDVAGOutputBytes(uint32_t size)
{
    const uint64_t blocks = size > kVAGDataOffset ? (size - kVAGDataOffset) / kVAGBlockSize : 0;
    return blocks * kVAGBlockOutputBytes;
}

bool SNDDecodeVAG(const void* data, uint32_t size, uint32_t capacity, void* out, uint32_t& written)
{
    written = 0;
    if (!data || !out)
        return true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t* pcm = static_cast<uint8_t*>(out);
    double s1 = 0.0, s2 = 0.0;
    // Only whole blocks are read: a block cut by the end of the image stops.
    for (uint64_t at = kVAGDataOffset; at + kVAGBlockSize <= size && written < capacity; at += kVAGBlockSize)
    {
        const uint8_t* block = bytes + at;
        if (block[1] == kVAGEndFlag)
            break;
        uint32_t predictor = block[0] >> 4;
        // Only five filters exist; a forged predictor takes the first.
        if (predictor >= kVAGFilterCount)
            predictor = 0;
        const uint32_t shift = block[0] & 0x0F;
        const double f0 = kVAGFilters[predictor][0], f1 = kVAGFilters[predictor][1];
        for (uint32_t i = 2; i < kVAGBlockSize; ++i)
        {
            const uint8_t nibbles[2] = {static_cast<uint8_t>(block[i] & 0x0F), static_cast<uint8_t>(block[i] >> 4)};
            for (uint8_t nibble : nibbles)
            {
                if (capacity - written < 2)
                    return true;
                const int32_t value = nibble >= 8 ? nibble - 16 : nibble;
                const double sample = static_cast<double>((value * 4096) >> shift);
                // The history keeps the filter's own output; only the stored
                // sample saturates (the five filters are stable, so the
                // history stays bounded).
                const double output = sample + s1 * f0 + s2 * f1;
                const int32_t rounded = static_cast<int32_t>(SaturateVAG16(output + 0.5));
                pcm[written] = static_cast<uint8_t>(rounded & 0xFF);
                pcm[written + 1] = static_cast<uint8_t>((rounded >> 8) & 0xFF);
                written += 2;
                s2 = s1;
                s1 = output;
            }
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
