#include "ImageUtils.h"

#include "File.h"
#include "Log.h"
#include "String.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Up to and including the bits-per-pixel byte of the 18-byte header.
const uint32_t kTGAInfoSize = 17;
const uint32_t kTGAHeaderSize = 18;
const uint8_t kTGATypeTrueColor = 2;
const uint8_t kTGATypeRunLength = 10;
// Both packet kinds hold at most this many pixels.
const uint32_t kTGAMaxPacket = 128;

// TGA stores blue, green, red (alpha).
inline uint8_t* PutPixel(uint8_t* out, const uint8_t* pixel, uint32_t bytesPerPixel, bool sourceIsBGR)
{
    out[0] = pixel[sourceIsBGR ? 0 : 2];
    out[1] = pixel[1];
    out[2] = pixel[sourceIsBGR ? 2 : 0];
    if (bytesPerPixel == 4)
        out[3] = pixel[3];
    return out + bytesPerPixel;
}

// Equal pixels from start, at most one packet's worth and within the row.
inline uint32_t RunLength(const uint8_t* row, uint32_t start, uint32_t width, uint32_t bytesPerPixel)
{
    const uint8_t* first = row + static_cast<size_t>(start) * bytesPerPixel;
    uint32_t count = 1;
    while (start + count < width && count < kTGAMaxPacket &&
           std::memcmp(first, first + static_cast<size_t>(count) * bytesPerPixel, bytesPerPixel) == 0)
        ++count;
    return count;
}

// Runs of 2 or more become run packets; stretches of single pixels between
// them are merged into literal packets.
uint8_t* EncodeTGARow(const uint8_t* row, uint32_t width, uint32_t bytesPerPixel, bool sourceIsBGR, uint8_t* out)
{
    uint32_t x = 0;
    while (x < width)
    {
        uint32_t run = RunLength(row, x, width, bytesPerPixel);
        if (run >= 2)
        {
            *out++ = static_cast<uint8_t>(0x80 + run - 1);
            out = PutPixel(out, row + static_cast<size_t>(x) * bytesPerPixel, bytesPerPixel, sourceIsBGR);
            x += run;
            continue;
        }
        uint32_t literal = 1;
        while (x + literal < width && literal < kTGAMaxPacket && RunLength(row, x + literal, width, bytesPerPixel) == 1)
            ++literal;
        *out++ = static_cast<uint8_t>(literal - 1);
        for (uint32_t i = 0; i < literal; ++i)
            out = PutPixel(out, row + static_cast<size_t>(x + i) * bytesPerPixel, bytesPerPixel, sourceIsBGR);
        x += literal;
    }
    return out;
}
} // namespace

uint64_t ImageUtils::GetTGAEncodedBound(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    // A pixel costs at most its bytes plus one packet byte.
    return kTGAHeaderSize + static_cast<uint64_t>(width) * height * (bytesPerPixel + 1);
}

bool ImageUtils::EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
                           uint8_t* destination, uint32_t& size, bool runLength, bool sourceIsBGR)
{
    uint32_t capacity = size;
    size = 0;
    if (!pixels || !destination || (bytesPerPixel != 3 && bytesPerPixel != 4) || width > 0xFFFF || height > 0xFFFF)
        return false;
    uint64_t needed = runLength ? GetTGAEncodedBound(width, height, bytesPerPixel)
                                : kTGAHeaderSize + static_cast<uint64_t>(width) * height * bytesPerPixel;
    if (needed > capacity)
        return false;
    uint8_t* out = destination;
    std::memset(out, 0, kTGAHeaderSize);
    out[2] = runLength ? kTGATypeRunLength : kTGATypeTrueColor;
    out[12] = static_cast<uint8_t>(width);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = static_cast<uint8_t>(bytesPerPixel * 8);
    out += kTGAHeaderSize;
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = pixels + y * stride;
        if (runLength)
        {
            out = EncodeTGARow(row, width, bytesPerPixel, sourceIsBGR, out);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x)
            out = PutPixel(out, row + static_cast<size_t>(x) * bytesPerPixel, bytesPerPixel, sourceIsBGR);
    }
    size = static_cast<uint32_t>(out - destination);
    return true;
}

bool ImageUtils::GetTGAFileInfo(const String& fileName, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(fileName, file))
        return false;
    bool read = false;
    const uint8_t* data = file.GetData();
    if (file.GetSize() < kTGAInfoSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
    }
    else
    {
        width = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8;
        height = static_cast<uint32_t>(data[14]) | static_cast<uint32_t>(data[15]) << 8;
        bytesPerPixel = data[16] / 8u;
        read = true;
    }
    file.Close();
    return read;
}

} // namespace EngineCore
} // namespace Orrery
