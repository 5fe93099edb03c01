/*
 * Resizes, turns, mirrors and converts blocks of pixels held as plain bytes. Resample takes its
 * exact-halving path when both dimensions halve and otherwise picks clamped samples, with both
 * paths averaging a 2 by 2 block. Rotate and Flip change the caller's block in place, taking
 * scratch memory where a swap cannot go pixel by pixel. ConvertPixels first asks
 * ImageIsConvertiblePair, then picks a loop direction and moves pixels through ConvertImagePixel
 * or a special loop. Nothing is kept between calls.
 */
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
    // The bytes are added as int, so the sum reaches at most 1020 and cannot wrap. Samples 1, 2,
    // 2, 2 give 7 >> 2 = 1.
    for (uint32_t i = 0; i < channels; ++i)
        out[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i]) >> 2);
}

// One output row of an exact halving; the channel count is known here so
// that the row compiles to a plain loop over its bytes.
template <uint32_t Channels>
void HalveRow(const uint8_t* row, size_t stride, uint32_t newWidth, uint8_t* out)
{
    // Two source rows must exist from row onwards, which holds because the source height is
    // exactly twice the new height.
    const uint8_t* below = row + stride;
    for (uint32_t x = 0; x < newWidth; ++x)
    {
        for (uint32_t i = 0; i < Channels; ++i)
        {
            // With 4 channels, x = 3 and i = 1, p is 25, the right-hand neighbour is byte 29 and
            // the output goes to byte 13.
            const size_t p = static_cast<size_t>(2 * x) * Channels + i;
            out[static_cast<size_t>(x) * Channels + i] =
                static_cast<uint8_t>((row[p] + row[p + Channels] + below[p] + below[p + Channels]) >> 2);
        }
    }
}

inline uint32_t ClampedSample(float position, uint32_t last)
{
    // The comparison comes before the conversion, so positions at or beyond the last index
    // collapse onto it and no sample lies outside the image. With last = 3, 2.7 gives 2 and 3.5
    // gives 3.
    return position < static_cast<float>(last) ? static_cast<uint32_t>(position) : last;
}
} // namespace

// The destination is written without gaps between rows, whatever the source row length.
// bytesPerPixel doubles as the channel count, so each channel is taken to be one byte.
void ImageUtils::Resample(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* source,
                          uint32_t newWidth, uint32_t newHeight, uint8_t* destination, uint32_t sourceRowLength)
{
    if (!source || !destination || !width || !height || !newWidth || !newHeight || !bytesPerPixel)
        return;
    // sourceRowLength counts pixels, and a value below width, such as 0, means packed rows. Width
    // 100 with row length 128 at 4 bytes gives a stride of 512 instead of 400.
    const size_t stride = static_cast<size_t>(sourceRowLength > width ? sourceRowLength : width) * bytesPerPixel;
    uint8_t* out = destination;
    // Doubling in 64 bits keeps a very large new size from wrapping round to a false match. Going
    // from 5 to 2 columns fails the test, as 4 is not 5, and takes the general path.
    if (static_cast<uint64_t>(newWidth) * 2 == width && static_cast<uint64_t>(newHeight) * 2 == height)
    {
        for (uint32_t y = 0; y < newHeight; ++y)
        {
            // 2 * y cannot wrap, because 2 * newHeight equals height, a 32-bit value.
            const uint8_t* row = source + 2 * y * stride;
            if (bytesPerPixel == 4 || bytesPerPixel == 3)
            {
                if (bytesPerPixel == 4)
                    HalveRow<4>(row, stride, newWidth, out);
                else
                    HalveRow<3>(row, stride, newWidth, out);
                // HalveRow received its own copy of out, so the step to the next output row is
                // made here.
                out += static_cast<size_t>(newWidth) * bytesPerPixel;
                continue;
            }
            for (uint32_t x = 0; x < newWidth; ++x, out += bytesPerPixel)
            {
                const uint8_t* p = row + static_cast<size_t>(2 * x) * bytesPerPixel;
                Average4(p, p + bytesPerPixel, p + stride, p + stride + bytesPerPixel, bytesPerPixel, out);
            }
        }
        return;
    }
    // Source pixels per output pixel. From 5 to 2 columns the step is 2.5, so output column 1
    // averages source columns 2 and 3. From 8 to 2 the step is 4, so columns 0, 1, 4 and 5 are
    // read and the others do not contribute.
    const float sx = static_cast<float>(width) / static_cast<float>(newWidth);
    const float sy = static_cast<float>(height) / static_cast<float>(newHeight);
    for (uint32_t y = 0; y < newHeight; ++y)
    {
        const uint8_t* row0 = source + ClampedSample(y * sy, height - 1) * stride;
        // On the last source row both pointers clamp to the same row, so the edge is averaged with
        // itself.
        const uint8_t* row1 = source + ClampedSample(y * sy + 1.0f, height - 1) * stride;
        for (uint32_t x = 0; x < newWidth; ++x, out += bytesPerPixel)
        {
            size_t x0 = static_cast<size_t>(ClampedSample(x * sx, width - 1)) * bytesPerPixel;
            size_t x1 = static_cast<size_t>(ClampedSample(x * sx + 1.0f, width - 1)) * bytesPerPixel;
            Average4(row0 + x0, row0 + x1, row1 + x0, row1 + x1, bytesPerPixel, out);
        }
    }
}

// Makes a quarter turn in place. The result has width rows of height pixels, so the caller must
// exchange its two dimensions afterwards. With the first row at the top, direction 1 turns
// anticlockwise and other values turn clockwise. An empty block counts as success.
bool ImageUtils::Rotate(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels, uint32_t direction)
{
    uint64_t size = static_cast<uint64_t>(width) * height * bytesPerPixel;
    if (!pixels || size == 0)
        return true;
    // The allocation below takes a 32-bit size, so a larger block is refused before the cast could
    // cut it short.
    if (size > UINT32_MAX)
        return false;
    uint8_t* copy = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(size), kMemCategoryTextures));
    if (!copy)
        return false;
    // The turned pixels land on bytes still needed as source, so reading is done from a full copy.
    std::memcpy(copy, pixels, static_cast<size_t>(size));
    const size_t sourceStride = static_cast<size_t>(width) * bytesPerPixel;
    uint8_t* out = pixels;
    // Output row i holds `height` pixels taken from one input column.
    for (uint32_t i = 0; i < width; ++i)
    {
        // For a block 3 wide and 2 high, direction 1 fills output row 0 from column 2, rows 0 then
        // 1. The other direction takes column 0, rows 1 then 0.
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

bool ImageUtils::Flip(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels, bool vertical)
{
    const uint64_t stride = static_cast<uint64_t>(width) * bytesPerPixel;
    if (!pixels || stride == 0 || height == 0)
        return true;
    // The horizontal path swaps through a 16-byte buffer and the vertical path allocates a 32-bit
    // size. Both limits apply to both directions.
    if (stride > UINT32_MAX || bytesPerPixel > 16)
        return false;
    if (!vertical)
    {
        uint8_t swap[16];
        for (uint32_t y = 0; y < height; ++y)
        {
            uint8_t* row = pixels + y * stride;
            // Stopping at half the width leaves an odd middle pixel alone and avoids swapping
            // pairs back. Width 5 exchanges 0 with 4 and 1 with 3.
            for (uint32_t x = 0; x < width / 2; ++x)
            {
                uint8_t* a = row + static_cast<size_t>(x) * bytesPerPixel;
                uint8_t* b = row + static_cast<size_t>(width - 1 - x) * bytesPerPixel;
                std::memcpy(swap, a, bytesPerPixel);
                std::memcpy(a, b, bytesPerPixel);
                std::memcpy(b, swap, bytesPerPixel);
            }
        }
        return true;
    }
    // One row of room is enough to exchange rows pairwise.
    uint8_t* row = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(stride), kMemCategoryTextures));
    if (!row)
        return false;
    // y stays below height - 1 - y, so the two rows are distinct and the copies do not overlap.
    for (uint32_t y = 0; y < height / 2; ++y)
    {
        uint8_t* a = pixels + y * stride;
        uint8_t* b = pixels + (height - 1 - y) * stride;
        std::memcpy(row, a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row, stride);
    }
    Memory::Free(row, static_cast<uint32_t>(stride));
    return true;
}

// destinationStep is the distance in bytes between output pixels. With a step of 4 the fourth byte
// keeps its old value.
void ImageUtils::ConvertRGB565ToRGB888(uint32_t width, uint32_t height, uint32_t destinationStep,
                                       const uint16_t* source, uint8_t* destination)
{
    if (!source || !destination)
        return;
    const uint64_t count = static_cast<uint64_t>(width) * height;
    for (uint64_t i = 0; i < count; ++i, destination += destinationStep)
    {
        const uint16_t c = source[i];
        // Each channel moves to the top bits of its byte and the low bits stay 0, so 0xFFFF
        // becomes 248, 252, 248 and not full white.
        destination[0] = static_cast<uint8_t>((c >> 8) & 0xF8);
        destination[1] = static_cast<uint8_t>((c >> 3) & 0xFC);
        destination[2] = static_cast<uint8_t>((c << 3) & 0xF8);
    }
}

namespace {
// Where R, G, B and A sit in a pixel of formats 1 to 10 (a -1: no alpha
// byte); luminance and 5-6-5 are handled apart.
struct ImagePixelLayout
{
    int r, g, b, a;
    uint32_t bytes;
};

// Indexed by format minus 1, so the order of the entries is fixed by the format numbers.
const ImagePixelLayout kImagePixelLayouts[] = {
    {0, 1, 2, -1, 3}, {2, 1, 0, -1, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {2, 1, 0, 3, 4},
    {2, 1, 0, 3, 4},  {1, 2, 3, 0, 4},  {1, 2, 3, 0, 4}, {3, 2, 1, 0, 4}, {3, 2, 1, 0, 4},
};

const uint32_t kPixelsFormatLuminance = ImageUtils::kImageFormatLuminance;
const uint32_t kPixelsFormatRGB565 = ImageUtils::kImageFormatRGB565;

// The pairs (3, 4), (5, 6), (7, 8), (9, 10) convert alike.
uint32_t ImageFormatGroup(uint32_t format)
{
    // Maps a pair to its odd member: 4 becomes 3 and 10 becomes 9, while 1, 2 and numbers outside
    // the pairs stay as they are.
    return format >= 3 && format <= 10 ? format - ((format - 3) & 1) : format;
}

// The gate for the table lookups: ConvertImagePixel and ImageFormatBytes index the layouts
// unchecked and rely on a pair accepted here.
bool ImageIsConvertiblePair(uint32_t source, uint32_t destination)
{
    const uint32_t from = ImageFormatGroup(source), to = ImageFormatGroup(destination);
    // Luminance is the only source that may become 5-6-5 or luminance; the range test below turns
    // those destinations away for the rest.
    if (source == kPixelsFormatLuminance)
        return (to >= 1 && to <= 5) || destination == kPixelsFormatRGB565 || destination == kPixelsFormatLuminance;
    if (to < 1 || to > 10)
        return false;
    // Format 4 is accepted as a destination but not as a source, although it shares a group with
    // 3.
    if (from == 1 || from == 2 || from == 3)
        return source != 4;
    // ARGB and ABGR have no path to BGRA.
    return (from == 7 || from == 9) && to != 5;
}

// One pixel through registers, so that it may overwrite its own source bytes.
inline void ConvertImagePixel(const uint8_t* in, uint32_t source, uint8_t* out, uint32_t destination)
{
    // Alpha starts at 255, so sources without an alpha byte come out opaque.
    uint8_t r, g, b, a = 255;
    if (source == kPixelsFormatLuminance)
    {
        r = g = b = in[0];
    }
    else
    {
        const ImagePixelLayout& from = kImagePixelLayouts[source - 1];
        r = in[from.r];
        g = in[from.g];
        b = in[from.b];
        if (from.a >= 0)
            a = in[from.a];
    }
    if (destination == kPixelsFormatRGB565)
    {
        // Keeps the top 5, 6 and 5 bits. Grey 200 gives 25, 50 and 25, packed as 0xCE59. The copy
        // by memcpy puts no alignment demand on out.
        const uint16_t word = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        std::memcpy(out, &word, 2);
        return;
    }
    if (destination == kPixelsFormatLuminance)
    {
        // Red alone is enough, since the accepted pairs reach this only from luminance, where the
        // three channels are equal.
        out[0] = r;
        return;
    }
    const ImagePixelLayout& to = kImagePixelLayouts[destination - 1];
    out[to.r] = r;
    out[to.g] = g;
    out[to.b] = b;
    if (to.a >= 0)
        out[to.a] = a;
}

uint32_t ImageFormatBytes(uint32_t format)
{
    if (format == kPixelsFormatLuminance)
        return 1;
    if (format == kPixelsFormatRGB565)
        return 2;
    return kImagePixelLayouts[format - 1].bytes;
}
} // namespace

bool ImageUtils::ConvertPixels(uint32_t width, uint32_t height, const uint8_t* source, uint32_t sourceFormat,
                               uint8_t* destination, uint32_t destinationFormat)
{
    if (!source || !destination || !width || !height || !ImageIsConvertiblePair(sourceFormat, destinationFormat))
        return false;
    const uint64_t count = static_cast<uint64_t>(width) * height;
    const uint32_t sourceBytes = ImageFormatBytes(sourceFormat);
    const uint32_t destinationBytes = ImageFormatBytes(destinationFormat);
    // The same block within one format group already holds the result. Separate blocks still go
    // through a loop, so the pixels are copied.
    if (source == destination && ImageFormatGroup(sourceFormat) == ImageFormatGroup(destinationFormat))
        return true;
    // From 4 to 3 bytes, pixel 2 is written to bytes 6 to 8 and overlaps its own source at 8 to
    // 11, which ConvertImagePixel has read by then.
    if (destinationBytes <= sourceBytes)
    {
        // Forwards: each write lands at or before the bytes still to be read.
        for (uint64_t i = 0; i < count; ++i)
            ConvertImagePixel(source + i * sourceBytes, sourceFormat, destination + i * destinationBytes,
                              destinationFormat);
        return true;
    }
    // Widening runs from the last pixel back, so that the same block serves
    // as source and destination.
    if (sourceFormat == kImageFormatRGB && ImageFormatGroup(destinationFormat) == kImageFormatRGBA)
    {
        // The commonest widening, without the per-pixel layout lookups.
        for (uint64_t i = count; i-- > 0;)
        {
            const uint8_t* in = source + i * 3;
            uint8_t* out = destination + i * 4;
            // All three bytes are read before the first write. In a shared block pixel 1 reads
            // bytes 3 to 5 and writes 4 to 7, so storing red would destroy the green not yet read.
            const uint8_t r = in[0], g = in[1], b = in[2];
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = 255;
        }
        return true;
    }
    // Testing before decrementing lets the unsigned counter run from count - 1 down to 0
    // inclusive.
    for (uint64_t i = count; i-- > 0;)
        ConvertImagePixel(source + i * sourceBytes, sourceFormat, destination + i * destinationBytes,
                          destinationFormat);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
