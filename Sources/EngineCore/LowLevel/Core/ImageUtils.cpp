/*
 * Reads DDS and DDZ headers, works out the sizes of mip levels and decodes the first level of a
 * DDS image into RGB or RGBA. ParseDDSHeader is the common base: the file query runs it on an
 * opened file, and DecodeDDS uses its result to check both the destination and the source size
 * before any pixel is written. The level helpers depend only on their arguments. The file queries
 * share OpenImageFile and must close the file themselves once it succeeds.
 */
#include "ImageUtils.h"

#include "File.h"
#include "Log.h"
#include "String.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The smallest DDS file that holds every field the header parse reads.
const uint32_t kDDSMinimumSize = 125;
// Magic, header size, flags, height and width of a DDZ file.
const uint32_t kDDZInfoSize = 20;

} // namespace

// Offsets count from the start of the file, magic included. Every failure returns before an output
// is assigned, so the caller's variables then keep their old values.
bool ImageUtils::ParseDDSHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height,
                                uint32_t& bytesPerPixel, uint32_t& format, uint32_t& mipLevelCount)
{
    if (!data || size < kDDSMinimumSize || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    uint32_t pixelFlags = ReadLE32(data + 80);
    uint32_t bits = ReadLE32(data + 88);
    if (pixelFlags & 0x40)
    {
        // The alpha flag and the bit count must agree: 32 bits without the flag, or 24 with it, is
        // refused.
        bool alpha = (pixelFlags & 0x1) != 0;
        if (bits != (alpha ? 32u : 24u))
            return false;
        format = alpha ? kDDSFormatRGBA : kDDSFormatRGB;
        bytesPerPixel = alpha ? 4 : 3;
    }
    else if (std::memcmp(data + 84, "DXT5", 4) == 0 || std::memcmp(data + 84, "DXT3", 4) == 0)
    {
        // Byte 87 is the last character of the code at 84, the only one in which the two names
        // differ.
        format = data[87] == '5' ? kDDSFormatDXT5 : kDDSFormatDXT3;
        // This is the size of a decoded pixel, not of the stored data, and DecodeDDS sizes its
        // destination by it.
        bytesPerPixel = 4;
    }
    else if (std::memcmp(data + 84, "DXT1", 4) == 0)
    {
        format = kDDSFormatDXT1;
        bytesPerPixel = 3;
    }
    else
    {
        return false;
    }
    height = ReadLE32(data + 12);
    width = ReadLE32(data + 16);
    // A level count of 0 in the file still means that the base level is there.
    uint32_t mips = ReadLE32(data + 28);
    mipLevelCount = mips ? mips : 1;
    return true;
}

uint64_t ImageUtils::GetBlockLevelSize(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight,
                                       uint32_t blockBytes, uint32_t minBlocks)
{
    // Rounds up to whole blocks: 10 x 5 pixels in 4 x 4 blocks of 16 bytes take 3 x 2 blocks, 96
    // bytes. Widening before the addition keeps a width near the 32-bit limit from wrapping. The
    // block sides must not be 0.
    uint64_t x = (static_cast<uint64_t>(width) + blockWidth - 1) / blockWidth;
    uint64_t y = (static_cast<uint64_t>(height) + blockHeight - 1) / blockHeight;
    if (x < minBlocks)
        x = minBlocks;
    if (y < minBlocks)
        y = minBlocks;
    return x * y * blockBytes;
}

uint32_t ImageUtils::GetFullChainLevelCount(uint32_t width, uint32_t height)
{
    uint32_t side = width > height ? width : height;
    uint32_t levels = 1;
    // 256 x 64 needs eight halvings of 256, so 9 levels. A zero side gives 1.
    while (side > 1)
    {
        side >>= 1;
        ++levels;
    }
    return levels;
}

uint32_t ImageUtils::CountLevelsHeld(uint32_t width, uint32_t height, uint32_t maxLevels, uint32_t blockWidth,
                                     uint32_t blockHeight, uint32_t blockBytes, uint32_t minBlocks,
                                     uint64_t available, uint64_t& chainSize)
{
    chainSize = 0;
    uint32_t levels = 0;
    uint32_t full = GetFullChainLevelCount(width, height);
    // Without this cap the 1 x 1 level would be counted again and again while bytes remained.
    if (maxLevels > full)
        maxLevels = full;
    while (levels < maxLevels)
    {
        uint64_t level = GetBlockLevelSize(width, height, blockWidth, blockHeight, blockBytes, minBlocks);
        // A level that fits only in part is not counted. An 8 x 8 image in 4 x 4 blocks of 8 bytes
        // has levels of 32, 8, 8 and 8 bytes; 45 available bytes hold two, and chainSize is 40.
        if (chainSize + level > available)
            break;
        chainSize += level;
        ++levels;
        // The shorter side stays at 1 while the longer goes on halving: 8 x 2, 4 x 1, 2 x 1, 1 x
        // 1.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return levels;
}

bool ImageUtils::DecodeDDS(const uint8_t* data, uint32_t size, uint8_t* destination, uint32_t destinationSize)
{
    uint32_t width, height, bytesPerPixel, format, mips;
    if (!destination || !ParseDDSHeader(data, size, width, height, bytesPerPixel, format, mips))
        return false;
    const uint32_t kDataOffset = 128;
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (pixels * bytesPerPixel > destinationSize)
        return false;
    // Source bytes of level 0, which for block formats differ from the decoded size: 5 x 5 DXT1
    // pixels read 4 blocks, 32 bytes, and write 75.
    uint64_t needed;
    if (format == kDDSFormatRGB || format == kDDSFormatRGBA)
        needed = pixels * bytesPerPixel;
    else
        needed = GetBlockLevelSize(width, height, 4, 4, format == kDDSFormatDXT1 ? 8 : 16, 1);
    // The header parse accepts 125 bytes, so the offset is tested first; otherwise the unsigned
    // subtraction would wrap to a huge size.
    if (size < kDataOffset || needed > size - kDataOffset)
        return false;
    const uint8_t* source = data + kDataOffset;
    // The layouts passed here must match the bytes per pixel from the parse, because the
    // destination was checked against that figure.
    if (format == kDDSFormatDXT1)
        return DecodeDXT1(width, height, source, destination, kImageFormatRGB);
    if (format == kDDSFormatDXT3)
        return DecodeDXT3(width, height, source, destination, kImageFormatRGBA);
    if (format == kDDSFormatDXT5)
        return DecodeDXT5(width, height, source, destination, kImageFormatRGBA);
    // B, G, R (A) to R, G, B (A).
    for (uint64_t i = 0; i < pixels; ++i, source += bytesPerPixel, destination += bytesPerPixel)
    {
        // Source and destination must be separate blocks, since the first write would destroy the
        // blue byte that the third one reads. Rows are taken as tightly packed and keep the file's
        // order.
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
        if (bytesPerPixel == 4)
            destination[3] = source[3];
    }
    return true;
}

bool ImageUtils::OpenImageFile(const String& fileName, File& file)
{
    if (!file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        return false;
    if (file.GetSize() > 0)
        return true;
    Log::WarningF(kLogCategoryLoadSave, "Null size image file : '%s'", fileName.GetBuffer());
    file.Close();
    return false;
}

bool ImageUtils::GetDDSFileInfo(const String& fileName, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(fileName, file))
        return false;
    uint32_t format, mips;
    // The values are copied out before Close, so nothing refers to the file's data afterwards. A
    // header that does not parse gives false without a warning here.
    bool read = ParseDDSHeader(file.GetData(), file.GetSize(), width, height, bytesPerPixel, format, mips);
    file.Close();
    return read;
}

bool ImageUtils::GetDDZFileInfo(const String& fileName, uint32_t& width, uint32_t& height)
{
    File file;
    if (!OpenImageFile(fileName, file))
        return false;
    bool read = false;
    const uint8_t* data = file.GetData();
    // The size test comes first so that the comparison and the reads below, up to byte 19, stay
    // within the data. On failure width and height are left as they were.
    if (file.GetSize() < kDDZInfoSize || std::memcmp(data, "DDZ ", 4) != 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .ddz file !",
                      fileName.GetBuffer());
    }
    else
    {
        height = ReadLE32(data + 12);
        width = ReadLE32(data + 16);
        read = true;
    }
    file.Close();
    return read;
}

} // namespace EngineCore
} // namespace Orrery
