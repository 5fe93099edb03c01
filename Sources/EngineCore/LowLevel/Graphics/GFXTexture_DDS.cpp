#include "GFXTexture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compression.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kDDSDataOffset = 128;
// The header fields a reader needs, and one byte more.
const uint32_t kDDSMinimumFileSize = 125;
const uint32_t kDDSSmallSide = 8;
const uint32_t kDDSFlagRGB = 0x40;
const uint32_t kDDSFlagFourCC = 0x4;
const uint32_t kDDSFlagAlpha = 0x1;
const uint32_t kDDSAlphaMask1Bit = 0x8000;

// The pixel kind of a DDS or DDZ header (at offset 0 of the file); an
// uncompressed layout is tested before the four-character code.
uint8_t GetDDSPixelKind(const uint8_t* file)
{
    uint32_t flags = ImageUtils::ReadLE32(file + 80);
    uint32_t bits = ImageUtils::ReadLE32(file + 88);
    if (flags & kDDSFlagRGB)
    {
        if (!(flags & kDDSFlagAlpha))
            return bits == 24 ? GFXTexture::kDDSKindRGB24 : bits == 16 ? GFXTexture::kDDSKindR5G6B5
                                                                       : GFXTexture::kDDSKindNone;
        if (bits == 32)
            return GFXTexture::kDDSKindARGB32;
        return bits == 16 && ImageUtils::ReadLE32(file + 104) != kDDSAlphaMask1Bit ? GFXTexture::kDDSKindA4R4G4B4
                                                                           : GFXTexture::kDDSKindNone;
    }
    if (!(flags & kDDSFlagFourCC))
        return GFXTexture::kDDSKindNone;
    if (std::memcmp(file + 84, "DXT1", 4) == 0)
        return GFXTexture::kDDSKindDXT1;
    if (std::memcmp(file + 84, "DXT3", 4) == 0)
        return GFXTexture::kDDSKindDXT3;
    if (std::memcmp(file + 84, "DXT5", 4) == 0)
        return GFXTexture::kDDSKindDXT5;
    return GFXTexture::kDDSKindNone;
}

// The block layout of a kind: 4 x 4 blocks of 8 or 16 bytes, or single
// pixels of 2, 3 or 4 bytes.
void GetDDSBlock(uint8_t kind, uint32_t& side, uint32_t& bytes)
{
    side = kind <= GFXTexture::kDDSKindDXT5 ? 4 : 1;
    switch (kind)
    {
    case GFXTexture::kDDSKindDXT1: bytes = 8; break;
    case GFXTexture::kDDSKindDXT3: case GFXTexture::kDDSKindDXT5: bytes = 16; break;
    case GFXTexture::kDDSKindRGB24: bytes = 3; break;
    case GFXTexture::kDDSKindARGB32: bytes = 4; break;
    default: bytes = 2; break;
    }
}

// What a DDS or DDZ header says, checked against the device before any
// block is allocated.
struct DDSImage
{
    uint32_t width, height, levels;
    uint8_t kind;
};

// 0: read; 1: bad magic; 2: unsupported layout; 3: a size no texture takes.
int ReadDDSImage(const uint8_t* file, const char* magic, DDSImage& image)
{
    if (std::memcmp(file, magic, 4) != 0)
        return 1;
    image.kind = GetDDSPixelKind(file);
    if (image.kind == GFXTexture::kDDSKindNone)
        return 2;
    image.height = ImageUtils::ReadLE32(file + 12);
    image.width = ImageUtils::ReadLE32(file + 16);
    uint32_t mips = ImageUtils::ReadLE32(file + 28);
    image.levels = mips ? mips : 1;
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    uint32_t limit = device ? device->GetTextureCaps().maxTextureSize : 0;
    if (limit > 0xFFFF)
        limit = 0xFFFF;
    if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit)
        return 3;
    return 0;
}

// The levels whose data the block holds, at least one, and their size.
uint32_t CountDDSLevels(const DDSImage& image, uint64_t available, uint64_t& chainSize)
{
    uint32_t side, bytes;
    GetDDSBlock(image.kind, side, bytes);
    return ImageUtils::CountLevelsHeld(image.width, image.height, image.levels, side, side, bytes, 1, available,
                                       chainSize);
}

void WarnDDSHeader(int problem, const String& fileName, const char* extension, const char* formats)
{
    if (problem == 1)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !",
                      fileName.GetBuffer(), extension);
    else if (problem == 2)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be %s !", fileName.GetBuffer(),
                      formats);
    else
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
}

// Opens a DDS or DDZ file and reads its header; false, with the file
// closed and a bad header logged, when either fails.
bool OpenDDSImage(File& file, const String& fileName, const char* magic, const char* extension,
                  const char* formats, DDSImage& image)
{
    if (!file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        return false;
    int problem = file.GetSize() < kDDSMinimumFileSize ? -1 : ReadDDSImage(file.GetData(), magic, image);
    if (!problem)
        return true;
    if (problem > 0)
        WarnDDSHeader(problem, fileName, extension, formats);
    file.Close();
    // Another pixel format or a size past the device is no damage; a file
    // shorter than the header or without the magic is.
    if (problem == -1 || problem == 1)
        ContentDamage::RecordFile(fileName,
                                  problem == 1 ? "not an image the reader reads" : "shorter than an image header");
    return false;
}
} // namespace

bool GFXTexture::LoadDDS(const String& fileName)
{
    File file;
    DDSImage image;
    if (!OpenDDSImage(file, fileName, "DDS ", "dds", "R5G6B5, R8G8B8, A8R8G8B8, A4R4G4B4, DXT1, DXT3, or DXT5", image))
        return false;
    const uint8_t* data = file.GetData();
    uint32_t size = file.GetSize();
    uint64_t chainSize = 0;
    uint32_t levels = CountDDSLevels(image, size > kDDSDataOffset ? size - kDDSDataOffset : 0, chainSize);
    if (levels == 0)
    {
        WarnDDSHeader(3, fileName, "dds", nullptr);
        file.Close();
        return false;
    }
    if (image.width < kDDSSmallSide || image.height < kDDSSmallSide)
        Log::WarningF(kLogCategoryLoadSave,
                      "The file \"%s\" has a width and/or height smaller than 8, this may crash on some systems",
                      fileName.GetBuffer());
    uint32_t bytes = static_cast<uint32_t>(chainSize);
    uint8_t* block = static_cast<uint8_t*>(LUMO_ALLOC(bytes, kMemCategoryTextures));
    if (!block)
    {
        file.Close();
        return false;
    }
    std::memcpy(block, data + kDDSDataOffset, bytes);
    file.Close();
    bool created = CreateFromDDSData(image.width, image.height, image.kind, levels, block, bytes);
    Memory::Free(block, bytes);
    return created;
}

bool GFXTexture::LoadDDZ(const String& fileName)
{
    File file;
    DDSImage image;
    if (!OpenDDSImage(file, fileName, "DDZ ", "ddz", "R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5", image))
        return false;
    const uint8_t* data = file.GetData();
    uint32_t size = file.GetSize();
    // Room for the whole chain the header asks for; the stream decides how
    // many levels it holds.
    uint64_t chainSize = 0;
    CountDDSLevels(image, UINT32_MAX, chainSize);
    uint32_t capacity = static_cast<uint32_t>(chainSize);
    uint8_t* block = static_cast<uint8_t*>(LUMO_ALLOC(capacity, kMemCategoryTextures));
    if (!block)
    {
        file.Close();
        return false;
    }
    uint32_t inflated = capacity;
    bool read = size > kDDSDataOffset &&
                Compression::UncompressZlib(data + kDDSDataOffset, size - kDDSDataOffset, block, inflated);
    file.Close();
    uint32_t levels = read ? CountDDSLevels(image, inflated, chainSize) : 0;
    // The search goes on in silence, as for a file it cannot read; the run
    // still hears of the damage.
    if (!levels)
        ContentDamage::RecordFile(fileName, read ? "shorter than its image" : "a damaged compressed stream");
    bool created = levels && CreateFromDDSData(image.width, image.height, image.kind, levels, block,
                                               static_cast<uint32_t>(chainSize));
    Memory::Free(block, capacity);
    return created;
}

bool GFXTexture::CreateFromDDSData(uint32_t width, uint32_t height, uint8_t kind, uint32_t mipLevelCount,
                                   uint8_t* data, uint32_t dataSize)
{
    uint8_t format;
    switch (kind)
    {
    case kDDSKindDXT1: format = kFormatDXT1; break;
    case kDDSKindDXT3: format = kFormatDXT3; break;
    case kDDSKindDXT5: format = kFormatDXT5; break;
    case kDDSKindR5G6B5: format = kFormatRGB565; break;
    case kDDSKindRGB24:
    case kDDSKindARGB32:
    {
        uint32_t step = kind == kDDSKindRGB24 ? 3 : 4;
        for (uint32_t i = 0; i + step <= dataSize; i += step)
        {
            uint8_t first = data[i];
            data[i] = data[i + 2];
            data[i + 2] = first;
        }
        format = kind == kDDSKindRGB24 ? kFormatRGB : kFormatRGBA;
        break;
    }
    case kDDSKindA4R4G4B4:
        // Nibbles and bytes both swap: a, b becomes b >> 4 | a << 4, b << 4 | a >> 4.
        for (uint32_t i = 0; i + 2 <= dataSize; i += 2)
        {
            uint8_t a = data[i], b = data[i + 1];
            data[i] = static_cast<uint8_t>(b >> 4 | a << 4);
            data[i + 1] = static_cast<uint8_t>(b << 4 | a >> 4);
        }
        format = kFormatRGBA4444;
        break;
    default: return false;
    }
    return Create(format, 0, 0, width, height, 1, data, mipLevelCount ? mipLevelCount : 1, 0);
}

} // namespace EngineCore
} // namespace Orrery
