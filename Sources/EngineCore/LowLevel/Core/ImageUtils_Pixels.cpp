#include "ImageUtils.h"

#include "Memory.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Each channel of the four samples, averaged by truncation.
inline void Average4(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint32_t channels,
                     uint8_t* out)
{
    for (uint32_t i = 0; i < channels; ++i)
        out[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i]) >> 2);
}

inline uint32_t ClampedSample(float position, uint32_t last)
{
    return position < static_cast<float>(last) ? static_cast<uint32_t>(position) : last;
}
} // namespace

void ImageUtils::Resample(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* source,
                          uint32_t newWidth, uint32_t newHeight, uint8_t* destination, uint32_t sourceRowLength)
{
    if (!source || !destination || !width || !height || !newWidth || !newHeight || !bytesPerPixel)
        return;
    const size_t stride = static_cast<size_t>(sourceRowLength > width ? sourceRowLength : width) * bytesPerPixel;
    uint8_t* out = destination;
    if (static_cast<uint64_t>(newWidth) * 2 == width && static_cast<uint64_t>(newHeight) * 2 == height)
    {
        for (uint32_t y = 0; y < newHeight; ++y)
        {
            const uint8_t* row = source + 2 * y * stride;
            for (uint32_t x = 0; x < newWidth; ++x, out += bytesPerPixel)
            {
                const uint8_t* p = row + static_cast<size_t>(2 * x) * bytesPerPixel;
                Average4(p, p + bytesPerPixel, p + stride, p + stride + bytesPerPixel, bytesPerPixel, out);
            }
        }
        return;
    }
    const float sx = static_cast<float>(width) / static_cast<float>(newWidth);
    const float sy = static_cast<float>(height) / static_cast<float>(newHeight);
    for (uint32_t y = 0; y < newHeight; ++y)
    {
        const uint8_t* row0 = source + ClampedSample(y * sy, height - 1) * stride;
        const uint8_t* row1 = source + ClampedSample(y * sy + 1.0f, height - 1) * stride;
        for (uint32_t x = 0; x < newWidth; ++x, out += bytesPerPixel)
        {
            size_t x0 = static_cast<size_t>(ClampedSample(x * sx, width - 1)) * bytesPerPixel;
            size_t x1 = static_cast<size_t>(ClampedSample(x * sx + 1.0f, width - 1)) * bytesPerPixel;
            Average4(row0 + x0, row0 + x1, row1 + x0, row1 + x1, bytesPerPixel, out);
        }
    }
}

bool ImageUtils::RotateQuarter(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
                               uint32_t direction)
{
    uint64_t size = static_cast<uint64_t>(width) * height * bytesPerPixel;
    if (!pixels || size == 0)
        return true;
    if (size > UINT32_MAX)
        return false;
    uint8_t* copy = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(size), kMemCategoryTextures));
    if (!copy)
        return false;
    std::memcpy(copy, pixels, static_cast<size_t>(size));
    const size_t sourceStride = static_cast<size_t>(width) * bytesPerPixel;
    uint8_t* out = pixels;
    // Output row i holds `height` pixels taken from one input column.
    for (uint32_t i = 0; i < width; ++i)
    {
        uint32_t column = direction == 1 ? width - 1 - i : i;
        for (uint32_t j = 0; j < height; ++j, out += bytesPerPixel)
        {
            uint32_t row = direction == 1 ? j : height - 1 - j;
            std::memcpy(out, copy + row * sourceStride + static_cast<size_t>(column) * bytesPerPixel, bytesPerPixel);
        }
    }
    Memory::Free(copy, static_cast<uint32_t>(size));
    return true;
}

bool ImageUtils::ConvertPixels(uint32_t count, const uint8_t* source, uint32_t sourceFormat, uint8_t* destination,
                               uint32_t destinationFormat)
{
    if (!source || !destination || count == 0)
        return false;
    bool fromRGBA = sourceFormat == kImageFormatRGBA || sourceFormat == kImageFormatRGBA + 1;
    if (!fromRGBA || destinationFormat != kImageFormatRGB)
        return false;
    // Forwards, so that the destination may be the source: each write lands
    // at or before the bytes still to be read.
    for (uint32_t i = 0; i < count; ++i, source += 4, destination += 3)
    {
        uint8_t r = source[0], g = source[1], b = source[2];
        destination[0] = r;
        destination[1] = g;
        destination[2] = b;
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
