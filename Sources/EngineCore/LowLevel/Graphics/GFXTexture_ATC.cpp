/*
 * Reads ATC-compressed images from a KTX container. LoadATC first asks the device whether it takes
 * ATC, then checks the header, the pixel format and the size, and only then allocates. The levels
 * are copied into one block without their byte counts, because Create expects them one directly
 * after the other.
 */
#include "GFXTexture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kKTXHeaderSize = 64;
const uint8_t kKTXIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
const uint32_t kGLATCRGB = 0x8C92;
const uint32_t kGLATCRGBAExplicit = 0x8C93;

} // namespace

bool GFXTexture::LoadATC(const String& fileName)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device)
        return false;
    File file;
    if (!device->GetTextureCaps().atc)
    {
        // Never decoded in software: an existing file is named, then the
        // search moves on.
        if (file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        {
            Log::WarningF(kLogCategoryLoadSave,
                          "The file \"%s\" is compressed using ATC, which this device cannot read !",
                          fileName.GetBuffer());
            file.Close();
        }
        return false;
    }
    if (!file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        return false;
    const uint8_t* data = file.GetData();
    const uint32_t size = file.GetSize();
    const char* name = fileName.GetBuffer();
    // The size is tested first, so the comparison and the header reads below, up to byte 63, stay
    // inside the file. A file of 64 bytes or less gets no warning here but is still recorded as
    // damage.
    bool headerOK = size > kKTXHeaderSize && std::memcmp(data, kKTXIdentifier, sizeof(kKTXIdentifier)) == 0;
    uint32_t internalFormat = headerOK ? ImageUtils::ReadLE32(data + 28) : 0;
    if (size > kKTXHeaderSize && !headerOK)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .atc file !", name);
    else if (headerOK && internalFormat != kGLATCRGB && internalFormat != kGLATCRGBAExplicit)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be compressed using ATC !", name);
    if (!headerOK || (internalFormat != kGLATCRGB && internalFormat != kGLATCRGBAExplicit))
    {
        file.Close();
        // Another pixel format is no damage; a file without the identifier is.
        if (!headerOK)
            ContentDamage::RecordFile(fileName, "not an image the reader reads");
        return false;
    }
    const bool rgba = internalFormat == kGLATCRGBAExplicit;
    uint32_t width = ImageUtils::ReadLE32(data + 36), height = ImageUtils::ReadLE32(data + 40);
    uint32_t levels = data[56] ? data[56] : 1;
    // Summed in 64 bits, so a huge key/value size cannot wrap and pass the test against the file
    // size.
    uint64_t keyValueEnd = static_cast<uint64_t>(kKTXHeaderSize) + ImageUtils::ReadLE32(data + 60);
    // An upper bound for the block, twice the uncompressed size: 256 x 256 RGB gives 393216 bytes.
    // Width and height are still unchecked here, but sizes large enough to wrap the product fail
    // the limit tests below.
    uint64_t capacity = static_cast<uint64_t>(width) * height * (rgba ? 4 : 3) * 2;
    uint32_t limit = device->GetTextureCaps().maxTextureSize;
    // The texture keeps its sides in 16 bits and the allocation takes a 32-bit size. A 32768 x
    // 32768 RGBA image passes the 0xFFFF test but needs 8589934592 bytes, so the capacity test
    // refuses it.
    if (!width || !height || width > limit || height > limit || width > 0xFFFF || height > 0xFFFF ||
        keyValueEnd > size || capacity > UINT32_MAX)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", name);
        file.Close();
        return false;
    }
    uint8_t* block = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(capacity), kMemCategoryTextures));
    if (!block)
    {
        file.Close();
        return false;
    }
    // Each level: a byte count, then the bytes; only whole levels that the
    // file and the block both hold are kept.
    uint64_t at = keyValueEnd, used = 0;
    uint32_t held = 0;
    while (held < levels && at + 4 <= size)
    {
        uint32_t count = ImageUtils::ReadLE32(data + at);
        // Neither subtraction can go below zero: the loop condition guarantees at + 4 <= size, and
        // used never passes capacity.
        if (count > size - at - 4 || count > capacity - used)
            break;
        std::memcpy(block + used, data + at + 4, count);
        used += count;
        // No padding is skipped: KTX aligns levels to 4 bytes, and ATC blocks of 8 or 16 bytes
        // already end there.
        at += 4 + static_cast<uint64_t>(count);
        ++held;
    }
    file.Close();
    // Create gets the levels really copied, not the header's count. The test of held matters,
    // since a count of 0 would ask Create for a full chain.
    bool created = held && Create(rgba ? kFormatATCRGBA : kFormatATCRGB, 0, kUsageCompressible, width, height, 1,
                                  block, held, 0);
    if (!held)
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", name);
    // Free is given the allocated capacity, not the bytes used.
    Memory::Free(block, static_cast<uint32_t>(capacity));
    return created;
}

} // namespace EngineCore
} // namespace Orrery
