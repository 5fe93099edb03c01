/*
 * Turns an uncompressed or run-length TGA file of 24 or 32 bits into a texture whose sides are
 * powers of two within the device limit. LoadTGA checks the header and the amount of pixel data,
 * decodes into a block of the image's own size and resamples into a second one when the sides must
 * change. Scope guards close the file and free the blocks on each way out.
 */
#include "GFXTexture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kTGAFileHeaderSize = 18;
const uint8_t kTGAImageTrueColor = 2;
const uint8_t kTGAImageRunLength = 10;

// The next power of two at or above the value, at least 2.
uint32_t RaiseToPowerOfTwo(uint32_t value)
{
    uint32_t result = 2;
    while (result < value)
        result <<= 1;
    return result;
}

// Raises first, then halves: with a maximum of 256 a side of 300 goes to 512 and back to 256. A
// maximum of 0, as when there is no device, ends at 1.
uint32_t FitTextureSide(uint32_t side, uint32_t maximum)
{
    if (side == 0 || (side & (side - 1)))
        side = RaiseToPowerOfTwo(side);
    while (side > maximum && side > 1)
        side >>= 1;
    return side;
}

void FreeBlock(uint8_t*& block, uint64_t size)
{
    if (block)
        Memory::Free(block, static_cast<uint32_t>(size));
    block = nullptr;
}
} // namespace

bool GFXTexture::LoadTGA(const String& fileName)
{
    File file;
    if (!file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        return false;
    // The data pointer below leads into the file's own buffer, so closing has to wait until the
    // function returns.
    ScopeGuard closeFile([&file] { file.Close(); });
    // A file that is there and gives no image is damaged content.
    auto refuse = [&fileName](const char* what) {
        ContentDamage::RecordFile(fileName, what);
        return false;
    };
    const uint8_t* data = file.GetData();
    const uint32_t size = file.GetSize();
    if (size < kTGAFileHeaderSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
        return refuse("shorter than an image header");
    }
    const uint8_t type = data[2], colorMapType = data[1], bits = data[16];
    if (type != kTGAImageTrueColor && type != kTGAImageRunLength)
    {
        Log::WarningF(kLogCategoryLoadSave, "Unknown TGA image format (%d) : '%s'", type, fileName.GetBuffer());
        return refuse("an unknown image format");
    }
    if (colorMapType != 0 || (bits != 24 && bits != 32))
    {
        Log::WarningF(kLogCategoryLoadSave, "Unknown TGA image format (%d/%d) : '%s'", colorMapType, bits,
                      fileName.GetBuffer());
        return refuse("an unknown image format");
    }
    if (data[8] | data[9] | data[10] | data[11])
        Log::WarningF(kLogCategoryLoadSave, "TGA internal offset not supported, image wil be incorrect : '%s'",
                      fileName.GetBuffer());
    uint32_t width, height, bytesPerPixel;
    ImageUtils::ParseTGAHeader(data, size, width, height, bytesPerPixel);
    const bool runLength = type == kTGAImageRunLength;
    // The first byte gives the length of an identification field between header and pixels: 10
    // there puts the pixels at byte 28.
    const uint32_t first = kTGAFileHeaderSize + data[0];
    // The file must hold the pixels before anything is allocated for them.
    if (width == 0 || height == 0 || first > size ||
        ImageUtils::GetTGAMinimumPixelBytes(width, height, bytesPerPixel, runLength) > size - first)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
        return refuse("fewer pixels than its size");
    }
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    uint32_t maximum = device ? device->GetTextureCaps().maxTextureSize : 0;
    uint32_t targetWidth = FitTextureSide(width, maximum), targetHeight = FitTextureSide(height, maximum);
    // Worked out in 64 bits, so that a product past 32 bits is refused below instead of wrapping
    // into a small allocation.
    uint64_t targetSize = static_cast<uint64_t>(targetWidth) * targetHeight * bytesPerPixel;
    uint64_t imageSize = static_cast<uint64_t>(width) * height * bytesPerPixel;
    bool resize = targetWidth != width || targetHeight != height;
    if (targetSize > UINT32_MAX || imageSize > UINT32_MAX)
        return false;
    uint8_t* target = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(targetSize), kMemCategoryTextures));
    // Without a resize both names share one block and the decoder writes straight into the final
    // pixels; the guard compares them so that it frees that block once.
    uint8_t* image = resize ? static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(imageSize), kMemCategoryTextures))
                            : target;
    ScopeGuard freeBlocks([&] {
        if (image != target)
            FreeBlock(image, imageSize);
        FreeBlock(target, targetSize);
    });
    // If one of two allocations fails, the guard still frees the other.
    if (!target || !image)
        return false;
    if (resize)
        Log::WarningF(kLogCategoryLoadSave, "Resizing texture '%s' from %dx%d to %dx%d", fileName.GetBuffer(),
                      static_cast<int>(width), static_cast<int>(height), static_cast<int>(targetWidth),
                      static_cast<int>(targetHeight));
    // Bit 5 of the descriptor byte says that the rows run from the top down.
    if (!ImageUtils::DecodeTGAPixels(data + first, size - first, width, height, bytesPerPixel, runLength,
                                     (data[17] & 0x20) != 0, image))
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
        return refuse("fewer pixels than its size");
    }
    if (resize)
        ImageUtils::Resample(width, height, bytesPerPixel, image, targetWidth, targetHeight, target, 0);
    // A volume is stored as slices stacked in height: 64x256 with a depth of 4 becomes 64x64x4.
    uint32_t depth = ImageUtils::ReadTGAVolumeDepth(data, size, first);
    return Create(bytesPerPixel == 4 ? kFormatRGBA : kFormatRGB, 0, kUsageCompressible, targetWidth,
                  targetHeight / depth, depth, target, 0, 0);
}

} // namespace EngineCore
} // namespace Orrery
