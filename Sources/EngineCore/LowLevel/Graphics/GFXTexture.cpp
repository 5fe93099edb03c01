/*
 * Turns pixel data or image files into textures on the graphics device and keeps the description
 * that goes with them. The format-specific creators go through CreateShortcut or straight to
 * Create, which checks the size, fills in the description and runs four steps in order:
 * PrepareData, CompleteMipChain, BuildSoftwareLevels and CreateDeviceObject. The steps share one
 * temporary block, which replaces the caller's pixels once it is allocated, and they may rewrite
 * the format and level count on the way. Sizes reported to Memory are computed from that
 * description, so it must stay intact until Destroy has removed the allocation. Load starts with
 * Destroy, then tries candidate files by folder and extension until a reader accepts one.
 */
#include "GFXTexture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// The order in which a texture's candidate files are formed.
const char* const kCandidateExtensions[] = {"gxt", "tpl", "pvr", "etc", "atc", "ddz", "dds", "jpg", "tga"};
const uint32_t kCandidateExtensionCount = sizeof(kCandidateExtensions) / sizeof(kCandidateExtensions[0]);

// Subtracting 1 flips the lowest set bit and those below it, so 64 & 63 is 0 while 96 & 95 leaves
// 64. Zero is ruled out separately, because it would pass the bit test.
bool TextureIsPowerOfTwo(uint32_t value) { return value && !(value & (value - 1)); }

// Looks at one side on its own. A side that is not a power of two gives 0, which Create reads as
// having no chain.
uint32_t TextureLevelCount(uint32_t side)
{
    return TextureIsPowerOfTwo(side) ? ImageUtils::GetFullChainLevelCount(side, 1) : 0;
}

// Bytes per pixel of the software mip chain, by the texture's format; 0
// where no level is built in software.
uint32_t TextureSoftwareLevelBytes(uint8_t format)
{
    switch (format)
    {
    case 22: case 26: case 27: case 28: case 31: return 2;
    // Some formats here, such as 11 and 18, take less than a byte per pixel in GetLevelMemorySize.
    // They count as 3 because the levels are resampled from uncompressed pixels, before the data
    // reaches the device.
    case 1: case 2: case 11: case 18: case 19: case 23: case 29: case 34: case 35: return 3;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 20: case 21: case 30:
    case 36: case 37: return 4;
    case 32: case 33: return 1;
    default: return 0;
    }
}

// Formats whose pixels UpdateData may replace.
bool TextureIsUpdatableFormat(uint8_t format)
{
    return (format >= 1 && format <= 10) || (format >= 26 && format <= 28) || (format >= 31 && format <= 33) ||
           (format >= 38 && format <= 41);
}

// Null when there is no kernel or it has no device. Create and UpdateData test for that;
// PrepareData and CreateDeviceObject do not, and rely on Create having done so.
GFXDevice* TextureDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

// Takes a 64-bit size so that callers can multiply dimensions without wrapping: 65535 x 65535 x 4
// is 17179344900, which is refused here instead of being cut to 32 bits. The caller owns the block
// and must keep its size, since Memory::Free wants it back. A size of 0 also gives null, so null
// alone does not mean memory ran out.
uint8_t* AllocTextureBlock(uint64_t size)
{
    if (size == 0 || size > UINT32_MAX)
        return nullptr;
    return static_cast<uint8_t*>(Memory::Alloc(static_cast<uint32_t>(size), kMemCategoryTextures,
                                               "EngineCore/LowLevel/Graphics/GFXTexture", __LINE__));
}
} // namespace

// The kernel must exist before the first texture is built and outlive the last one, as both
// constructor and destructor use it without a test.
GFXTexture::GFXTexture() : Resource(kResourceTypeTexture) { Kernel::GetInstance()->AddTexture(this); }

GFXTexture::~GFXTexture()
{
    // Runs first, so the texture is still registered with the kernel while it waits for a pending
    // load and gives up its device object.
    Destroy();
    Kernel::GetInstance()->RemoveTexture(this);
}

void GFXTexture::Release()
{
    // The object deletes itself when DropReference returns true, so no member may be touched after
    // this.
    if (DropReference())
        Memory::Delete(this);
}

// PrepareData sizes its conversion block with this. A result of 0 means the format has no entry
// here, which is not the same as taking no memory: 38 to 41 give 0 here but 4 bytes a pixel in
// GetLevelMemorySize.
uint32_t GFXTexture::GetFormatBytesPerPixel(uint8_t format)
{
    switch (format)
    {
    case 1: case 2: case 15: return 3;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 17: return 4;
    case 16: case 22: case 26: case 27: case 28: case 31: return 2;
    case 32: case 33: return 1;
    default: return 0;
    }
}

bool GFXTexture::FormatHasAlpha(uint8_t format)
{
    // Four bytes a pixel do not imply alpha: 4, 6, 8 and 10 have that size but are absent from
    // this list.
    static const uint8_t kAlphaFormats[] = {3, 5, 7, 9, 12, 13, 20, 21, 26, 27, 28, 30, 31, 33, 36, 37};
    for (uint8_t entry : kAlphaFormats)
    {
        if (entry == format)
            return true;
    }
    return false;
}

uint64_t GFXTexture::GetLevelMemorySize(uint8_t format, uint32_t width, uint32_t height)
{
    // Widened before multiplying, so large sides cannot wrap. For 64 x 64 this is 4096 pixels,
    // which makes 1024 bytes in format 18, 2048 in format 19 and 16384 in format 3.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    switch (format)
    {
    case 1: case 2: case 15: return pixels * 3;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 17: case 38: case 39: case 40:
    case 41: return pixels * 4;
    case 11: case 23: case 29: return (pixels * 3) >> 3;
    case 12: case 13: case 30: return (pixels * 3) >> 2;
    case 16: case 22: case 26: case 27: case 28: case 31: return pixels * 2;
    case 18: case 20: case 34: case 36: return pixels / 4;
    case 19: case 21: case 35: case 37: return pixels / 2;
    case 32: case 33: return pixels;
    default: return 0;
    }
}

// One counter for all textures, not one per object; atomic so that concurrent changes are not
// lost.
std::atomic<uint64_t> GFXTexture::s_descriptionChanges{0};

// Only the device check comes before Destroy. A size the device refuses therefore leaves the
// texture empty instead of keeping its former image, and a failure in the later steps clears the
// new description again.
bool GFXTexture::Create(uint8_t format, uint8_t kind, uint32_t usageFlags, uint32_t width, uint32_t height,
                        uint32_t depth, const uint8_t* pixels, uint32_t mipLevelCount, uint32_t creationValue)
{
    GFXDevice* device = TextureDevice();
    if (!device || !device->IsInitialized())
    {
        Log::Warning(kLogCategoryNone, "Graphic device not initialized");
        return false;
    }
    // A nonzero format marks a texture that is already described, so its device object and system
    // copy must go before the fields are overwritten.
    if (m_format)
        Destroy();
    const GFXDevice::TextureCaps caps = device->GetTextureCaps();
    // Both sides have to qualify: 256 x 100 does not, and neither does a side of 0.
    const bool powerOfTwo = TextureIsPowerOfTwo(width) && TextureIsPowerOfTwo(height);
    // Full support for other sizes keeps this limit, limited support swaps in the smaller-case
    // limit below, and no support refuses the texture.
    uint32_t limit = caps.maxTextureSize;
    if (!powerOfTwo)
    {
        if (!caps.nonPowerOfTwo && !caps.limitedNonPowerOfTwo)
        {
            Log::Warning(kLogCategoryNone, "Graphic device does not support non power of two textures");
            return false;
        }
        if (!caps.nonPowerOfTwo)
            limit = caps.maxNonPowerOfTwoSize;
    }
    // The fields are 16 bits wide whatever the device allows.
    if (width > limit || height > limit || width > 0xFFFF || height > 0xFFFF || depth > 0xFFFF)
        return false;
    // Depths 0 and 1 both mean a flat texture.
    const bool volume = depth >= 2;
    DescriptionChanged();
    m_format = format;
    m_kind = kind;
    m_usageFlags = volume ? usageFlags & ~kUsageCompressible : usageFlags;
    m_width = static_cast<uint16_t>(width);
    m_height = static_cast<uint16_t>(height);
    m_depth = static_cast<uint16_t>(depth);
    m_creationValue = creationValue;
    // Bit 0 is set for sides that are not powers of two, bit 1 for a volume: 256 x 256 gives 0,
    // 100 x 64 gives 1, 256 x 256 x 4 gives 2. PrepareData lets the device compress only when the
    // code is 0.
    m_dimensionCode = static_cast<uint8_t>((powerOfTwo ? 0 : 1) | (volume ? 2 : 0));
    // A count of 0 asks for the whole chain, whose length follows the longer side, because the
    // shorter one stays at 1 while the other keeps halving.
    if (mipLevelCount == 0)
    {
        uint32_t levelsX = TextureLevelCount(width), levelsY = TextureLevelCount(height);
        mipLevelCount = levelsX > levelsY ? levelsX : levelsY;
    }
    // This also overrides a count the caller gave. More than one level survives only for a flat
    // power-of-two image with pixels, on a device that takes levels together with data.
    if (!pixels || !powerOfTwo || !caps.mipLevelsWithData || volume || mipLevelCount == 0)
        mipLevelCount = 1;
    // Levels past the 1 x 1 one would be built and read beyond the pixel block.
    const uint32_t fullChain = ImageUtils::GetFullChainLevelCount(width, height);
    if (mipLevelCount > fullChain)
        mipLevelCount = fullChain;
    m_mipLevelCount = static_cast<uint8_t>(mipLevelCount > 0xFF ? 0xFF : mipLevelCount);

    uint8_t* block = nullptr;
    uint64_t blockSize = 0;
    // The format of the bytes in hand, as opposed to m_format, the format of the texture. The two
    // differ when the device compresses on upload: RGB bytes, DXT1 texture.
    uint8_t dataFormat = format;
    // The order matters. PrepareData settles both formats, CompleteMipChain fixes the level count,
    // and BuildSoftwareLevels fills that many levels. The first step to return false stops the
    // rest.
    bool created = PrepareData(pixels, block, blockSize, dataFormat) &&
                   CompleteMipChain(pixels, block, blockSize, dataFormat) &&
                   BuildSoftwareLevels(pixels, block, blockSize, dataFormat) &&
                   CreateDeviceObject(block ? block : pixels, dataFormat);
    // Freed on success and failure alike; any system copy has been made by now. A step that gives
    // its block back must also null it, or it would be freed twice.
    if (block)
        Memory::Free(block, static_cast<uint32_t>(blockSize));
    if (!created)
    {
        ClearDescription();
        return false;
    }
    // Recorded only now, because the steps may have changed the format and level count that
    // GetDataSize reads.
    Memory::AddGraphicAllocation(this, GetDataSize());
    return true;
}

// Step 6: turns the data into what the device takes. False only when
// decoded DXT data has no block to go to: the smaller compressed data must
// never be offered as decoded pixels.
bool GFXTexture::PrepareData(const uint8_t* pixels, uint8_t*& block, uint64_t& blockSize, uint8_t& dataFormat)
{
    if (!pixels || (m_usageFlags & kUsageUploadAsIs))
        return true;
    const GFXDevice::TextureCaps caps = TextureDevice()->GetTextureCaps();
    const bool dxtSource = m_format == kFormatDXT1 || m_format == kFormatDXT3 || m_format == kFormatDXT5;
    // Only m_format changes here. The bytes stay RGB or RGBA, dataFormat still says so, and the
    // device does the compressing.
    if (caps.dxt && (m_format == kFormatRGB || m_format == kFormatRGBA) && !m_dimensionCode &&
        (m_usageFlags & kUsageCompressible) && caps.compressOnUpload)
    {
        m_format = m_format == kFormatRGB ? kFormatDXT1 : kFormatDXT5;
        return true;
    }
    // Past this point there are two cases: plain RGB or RGBA that may need converting, and DXT
    // data on a device without DXT, which must be decoded.
    if (m_format != kFormatRGB && m_format != kFormatRGBA && !(dxtSource && !caps.dxt))
        return true;
    const uint8_t target = m_format == kFormatRGB || m_format == kFormatDXT1 ? caps.preferredRGBFormat
                                                                            : caps.preferredRGBAFormat;
    if (!dxtSource && target == dataFormat)
        return true;
    m_format = target;
    const uint64_t levelBytes = static_cast<uint64_t>(m_width) * m_height * m_depth * GetFormatBytesPerPixel(target);
    // Twice the first level holds any chain. The worst case is a strip: 256 x 1 needs 256 + 128 +
    // ... + 1 = 511 pixels, within 512. Square images need only about a third extra.
    blockSize = m_mipLevelCount > 1 ? levelBytes * 2 : levelBytes;
    if (blockSize > UINT32_MAX)
        return false;
    block = AllocTextureBlock(blockSize);
    if (!block)
    {
        // A conversion falls back to the data as given.
        blockSize = 0;
        // DXT sources fail here. For the others m_format already names the target while dataFormat
        // still names the caller's bytes, and the device receives both.
        return !dxtSource;
    }
    if (dxtSource)
    {
        typedef bool (*Decoder)(uint32_t, uint32_t, const uint8_t*, uint8_t*, uint32_t);
        // Chosen by dataFormat, since m_format has already been replaced by the target. Only the
        // first level is decoded; BuildSoftwareLevels fills in the others where it applies.
        Decoder decode = dataFormat == kFormatDXT1   ? &ImageUtils::DecodeDXT1
                         : dataFormat == kFormatDXT3 ? &ImageUtils::DecodeDXT3
                                                     : &ImageUtils::DecodeDXT5;
        decode(m_width, m_height, pixels, block, target);
        dataFormat = target;
        return true;
    }
    // The slices of a volume lie one after another, so they convert as extra rows: 64 x 64 x 4 is
    // handled as 64 x 256.
    const uint64_t count = static_cast<uint64_t>(m_height) * m_depth;
    if (count <= UINT32_MAX &&
        ImageUtils::ConvertPixels(m_width, static_cast<uint32_t>(count), pixels, dataFormat, block, target))
    {
        dataFormat = target;
        return true;
    }
    // The pixels could not be converted, so the block is given back and nulled. The later steps
    // then work from the caller's data, which dataFormat still describes.
    Memory::Free(block, static_cast<uint32_t>(blockSize));
    block = nullptr;
    blockSize = 0;
    return true;
}

namespace {
// Fills the count levels that follow the one at level (width x height, bytes
// a pixel) in the same block, each resampled from the one before it.
void ResampleFollowingLevels(uint8_t* level, uint32_t width, uint32_t height, uint32_t bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each side halves on its own and stops at 1, so 8 x 2 continues as 4 x 1, 2 x 1 and 1 x
        // 1.
        const uint32_t nextWidth = width > 1 ? width / 2 : 1, nextHeight = height > 1 ? height / 2 : 1;
        // Levels are packed without gaps: after an 8 x 8 level of 3 bytes a pixel the next starts
        // 192 bytes on. The caller must have left room for all of them.
        uint8_t* next = level + static_cast<size_t>(width) * height * bytes;
        ImageUtils::Resample(width, height, bytes, level, nextWidth, nextHeight, next, 0);
        level = next;
        width = nextWidth;
        height = nextHeight;
    }
}

// A 16-bit pixel of packed channels (5-6-5, 4-4-4-4) as its fields: shift
// and width of each, from the high bits down.
struct PackedChannels
{
    uint32_t count;
    uint8_t shift[4];
    uint8_t width[4];
};

// Null means the format is not packed, and callers branch on that. The tables are static, so the
// result is never freed.
const PackedChannels* PackedChannelsOf(uint8_t format)
{
    static const PackedChannels kRGB565 = {3, {11, 5, 0, 0}, {5, 6, 5, 0}};
    static const PackedChannels kRGBA4444 = {4, {12, 8, 4, 0}, {4, 4, 4, 4}};
    return format == GFXTexture::kFormatRGB565     ? &kRGB565
           : format == GFXTexture::kFormatRGBA4444 ? &kRGBA4444
                                                   : nullptr;
}

// As ResampleFollowingLevels for packed 16-bit pixels: each field is averaged
// on its own (averaging the bytes would carry one field into the next).
void ResamplePackedFollowingLevels(const PackedChannels& fields, uint16_t* level, uint32_t width, uint32_t height,
                                   uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t nextWidth = width > 1 ? width / 2 : 1, nextHeight = height > 1 ? height / 2 : 1;
        // A step is 2 along a side that still halves and 1 along a side already at 1, so a
        // power-of-two level averages 4 or 2 samples per pixel.
        const uint32_t stepX = width / nextWidth, stepY = height / nextHeight, samples = stepX * stepY;
        uint16_t* next = level + static_cast<size_t>(width) * height;
        for (uint32_t y = 0; y < nextHeight; ++y)
        {
            for (uint32_t x = 0; x < nextWidth; ++x)
            {
                uint32_t pixel = 0;
                for (uint32_t f = 0; f < fields.count; ++f)
                {
                    const uint32_t mask = (1u << fields.width[f]) - 1u;
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < stepY; ++dy)
                        for (uint32_t dx = 0; dx < stepX; ++dx)
                            sum += (level[(y * stepY + dy) * width + x * stepX + dx] >> fields.shift[f]) & mask;
                    // Adding half the sample count rounds to nearest: values 10, 11, 11, 11 sum to
                    // 43, and (43 + 2) / 4 is 11 where plain division gives 10. Four samples of 31
                    // still give 31, so a field cannot spill into its neighbour.
                    pixel |= ((sum + samples / 2) / samples) << fields.shift[f];
                }
                next[y * nextWidth + x] = static_cast<uint16_t>(pixel);
            }
        }
        level = next;
        width = nextWidth;
        height = nextHeight;
    }
}
} // namespace

// OpenGL ES samples a texture whose chain stops short of 1 x 1 as
// incomplete (black) under a mipmap filter. A chain of pixels is completed:
// by the software levels, or, for levels that go up as stored, by
// resampling on from the smallest one. Compressed data cannot be extended,
// so it goes up as its first level alone. False when no block can be had.
bool GFXTexture::CompleteMipChain(const uint8_t* pixels, uint8_t*& block, uint64_t& blockSize, uint8_t dataFormat)
{
    const uint32_t fullChain = ImageUtils::GetFullChainLevelCount(m_width, m_height);
    // A single level and a chain that already reaches 1 x 1 need nothing.
    if (!pixels || m_mipLevelCount < 2 || m_mipLevelCount >= fullChain)
        return true;
    const uint32_t bytes = TextureSoftwareLevelBytes(m_format);
    // Looked up by the format of the bytes, because these are what gets resampled.
    const PackedChannels* packed = PackedChannelsOf(dataFormat);
    if ((dataFormat > 10 && !packed) || bytes == 0)
    {
        m_mipLevelCount = 1;
        return true;
    }
    // Kept aside because the member is overwritten next. The difference between the two is the
    // number of levels still to build: 4 stored of 9 leaves 5.
    const uint32_t stored = m_mipLevelCount;
    m_mipLevelCount = static_cast<uint8_t>(fullChain);
    // Without upload-as-is every level past the first is rebuilt anyway,
    // except packed 16-bit pixels, which only go up as stored.
    if (!packed && (!(m_usageFlags & kUsageUploadAsIs) || block))
        return true;
    // This block came from PrepareData, which doubled its size because the level count was already
    // above 1, so the whole chain fits.
    if (block)
    {
        // Converted to 16 bits: only level 0 is in the block.
        ResamplePackedFollowingLevels(*packed, reinterpret_cast<uint16_t*>(block), m_width, m_height, fullChain - 1u);
        return true;
    }
    const uint32_t dataBytes = TextureSoftwareLevelBytes(dataFormat);
    const uint64_t levelBytes = static_cast<uint64_t>(m_width) * m_height * dataBytes;
    blockSize = levelBytes * 2;
    block = dataBytes ? AllocTextureBlock(blockSize) : nullptr;
    if (!block)
    {
        blockSize = 0;
        Log::WarningF(kLogCategoryNone, "Could not allocate memory for texture (%dx%d)", static_cast<int>(m_width),
                      static_cast<int>(m_height));
        return false;
    }
    uint32_t width = m_width, height = m_height;
    uint64_t storedBytes = 0;
    // Sums the stored levels but does not halve after the last, so width and height end as those
    // of the smallest one. With 16 x 16 at 4 bytes and 2 levels stored, the sum is 1024 + 256 =
    // 1280 and the 8 x 8 level starts at 1024; three more levels follow it. The caller's pixels
    // must hold all stored levels back to back.
    for (uint32_t i = 0; i < stored; ++i)
    {
        storedBytes += static_cast<uint64_t>(width) * height * dataBytes;
        if (i + 1 < stored)
        {
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
    }
    std::memcpy(block, pixels, static_cast<size_t>(storedBytes));
    uint8_t* smallest = block + storedBytes - static_cast<uint64_t>(width) * height * dataBytes;
    if (packed)
        ResamplePackedFollowingLevels(*packed, reinterpret_cast<uint16_t*>(smallest), width, height, fullChain - stored);
    else
        ResampleFollowingLevels(smallest, width, height, dataBytes, fullChain - stored);
    return true;
}

// Step 7: levels 1 and on, each resampled from the one before it, follow
// level 0 in one block of twice its size.
bool GFXTexture::BuildSoftwareLevels(const uint8_t* pixels, uint8_t*& block, uint64_t& blockSize, uint8_t dataFormat)
{
    const uint32_t bytes = TextureSoftwareLevelBytes(m_format);
    // Data beyond format 10 is not resampled here, packed 16-bit pixels included; CompleteMipChain
    // has already dealt with their chain.
    if (!pixels || m_mipLevelCount < 2 || dataFormat > 10 || (m_usageFlags & kUsageUploadAsIs) || bytes == 0)
        return true;
    const uint64_t levelBytes = static_cast<uint64_t>(m_width) * m_height * m_depth * bytes;
    if (!block)
    {
        blockSize = levelBytes * 2;
        block = AllocTextureBlock(blockSize);
        if (!block)
        {
            blockSize = 0;
            Log::WarningF(kLogCategoryNone, "Could not allocate memory for texture (%dx%d)",
                          static_cast<int>(m_width), static_cast<int>(m_height));
            return false;
        }
        // Only the first level is taken from the caller's pixels, which are const and have no
        // promised room behind them. Further levels the caller may have supplied are not read but
        // rebuilt.
        std::memcpy(block, pixels, static_cast<size_t>(levelBytes));
    }
    ResampleFollowingLevels(block, m_width, m_height, bytes, m_mipLevelCount - 1u);
    return true;
}

// Steps 8 and 9: the device object and, where the device keeps them, the
// system copy of what went up.
bool GFXTexture::CreateDeviceObject(const uint8_t* data, uint8_t dataFormat)
{
    GFXDevice* device = TextureDevice();
    // A renderbuffer takes no pixels and no levels, so whatever the earlier steps prepared is
    // ignored.
    if (m_kind == kKindRenderbuffer)
        return device->CreateRenderbuffer(m_deviceHandle, m_format, m_width, m_height);
    // Volume textures: the device refuses them on this platform.
    if (m_depth >= 2 || !device->CreateTexture(m_deviceHandle, m_format, m_width, m_height, m_mipLevelCount, m_kind,
                                               m_usageFlags, data, dataFormat))
        return false;
    // A system copy needs data, a device that asks for one, and a texture without the registered
    // flag.
    if (!data || !device->GetTextureCaps().systemCopies || HasFlag(kResourceFlagRegistered))
        return true;
    const uint32_t size = GetDataSize();
    if (size == 0)
        return true;
    m_systemCopy = static_cast<uint8_t*>(Memory::AllocVariable(size, size, kMemCategoryTextures, __FILE__, __LINE__));
    // The copy is optional: if it cannot be allocated, the texture still counts as created.
    if (m_systemCopy)
        std::memcpy(m_systemCopy, data, size);
    return true;
}

// Resets the fields only. The device handle and the system copy are left to Destroy. Depth returns
// to 1, not 0, and a level count of 0 makes GetDataSize return 0.
void GFXTexture::ClearDescription()
{
    DescriptionChanged();
    m_format = kFormatNone;
    m_kind = 0;
    m_width = 0;
    m_height = 0;
    m_depth = 1;
    m_usageFlags = 0;
    m_mipLevelCount = 0;
    m_dimensionCode = 0;
}

bool GFXTexture::CreateShortcut(uint8_t format, uint8_t renderTargetFormat, bool depthKinds, uint32_t width,
                                uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                                uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat,
                                uint32_t mipLevelCount)
{
    // The range of allowed kinds ends later for the depth formats, which may also be
    // renderbuffers.
    if (kind > (depthKinds ? kKindRenderbuffer : kKindAttachment))
        return false;
    // Kinds other than ordinary get a single level, and the caller's pixels are dropped.
    if (kind != kKindOrdinary)
        return Create(renderTargetFormat, kind, usageFlags, width, height, depth, nullptr, 1, creationValue);
    if (pixels)
        return Create(pixelFormat ? pixelFormat : format, kind, usageFlags, width, height, depth, pixels,
                      mipLevelCount, creationValue);
    // An ordinary texture without pixels is filled with 0xFF bytes, so its contents are defined
    // from the start. A depth of 0 counts as one slice.
    const uint64_t bytes = GetLevelMemorySize(format, width, height) * (depth ? depth : 1);
    uint8_t* white = AllocTextureBlock(bytes);
    // A null block is a failure only if bytes were wanted. For a size of 0 the call goes on to
    // Create with null pixels.
    if (bytes && !white)
        return false;
    if (white)
        std::memset(white, 0xFF, static_cast<size_t>(bytes));
    const bool created = Create(format, kind, usageFlags, width, height, depth, white, 1, creationValue);
    Memory::Free(white, static_cast<uint32_t>(bytes));
    return created;
}

bool GFXTexture::CreateRGB(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                           uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount)
{
    GFXDevice* device = TextureDevice();
    const uint8_t target = device ? device->GetTextureCaps().renderTargetRGBFormat : uint8_t(kFormatRGB565);
    // With pixels, pixelFormat serves as both the format and its own fallback, so the caller must
    // name a real one; without pixels the texture is RGB565. When there is no device the result is
    // false whichever target was picked.
    return CreateShortcut(pixels ? pixelFormat : uint8_t(kFormatRGB565), target, false, width, height, depth, kind,
                          usageFlags, creationValue, pixels, pixelFormat, mipLevelCount);
}

bool GFXTexture::CreateRGB24(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                             uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat,
                             uint32_t mipLevelCount)
{
    // A pixelFormat of 0 means kFormatRGB here, and PrepareData may still convert that to the
    // device's preferred format.
    GFXDevice* device = TextureDevice();
    const uint8_t target = device ? device->GetTextureCaps().preferredRGBFormat : uint8_t(kFormatRGB);
    return CreateShortcut(kFormatRGB, target, false, width, height, depth, kind, usageFlags, creationValue, pixels,
                          pixelFormat, mipLevelCount);
}

bool GFXTexture::CreateRGBA(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                            uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat,
                            uint32_t mipLevelCount)
{
    GFXDevice* device = TextureDevice();
    const uint8_t preferred = device ? device->GetTextureCaps().preferredRGBAFormat : uint8_t(kFormatRGBA);
    // Kind 1 keeps the caller's pixels and level count.
    if (kind == kKindRenderTarget)
        return Create(preferred, kind, usageFlags, width, height, depth, pixels, mipLevelCount, creationValue);
    // A pixelFormat of 0 means the device's preferred RGBA format, not plain kFormatRGBA, so the
    // caller's bytes must already be laid out that way.
    return CreateShortcut(preferred, preferred, false, width, height, depth, kind, usageFlags, creationValue, pixels,
                          pixelFormat, mipLevelCount);
}

// The unnamed pixel format argument is ignored here and in the luminance, alpha and depth creators
// below: pixels must already be in the format the method is named for.
bool GFXTexture::CreateLuminanceAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind,
                                      uint32_t usageFlags, uint32_t creationValue, const uint8_t* pixels, uint8_t,
                                      uint32_t mipLevelCount)
{
    return CreateShortcut(kFormatLuminanceAlpha, kFormatLuminanceAlpha, false, width, height, depth, kind,
                          usageFlags, creationValue, pixels, kFormatLuminanceAlpha, mipLevelCount);
}

bool GFXTexture::CreateLuminance(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                                 uint32_t creationValue, const uint8_t* pixels, uint8_t, uint32_t mipLevelCount)
{
    return CreateShortcut(kFormatLuminance, kFormatLuminance, false, width, height, depth, kind, usageFlags,
                          creationValue, pixels, kFormatLuminance, mipLevelCount);
}

bool GFXTexture::CreateAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                             uint32_t creationValue, const uint8_t* pixels, uint8_t, uint32_t mipLevelCount)
{
    return CreateShortcut(kFormatAlpha, kFormatAlpha, false, width, height, depth, kind, usageFlags, creationValue,
                          pixels, kFormatAlpha, mipLevelCount);
}

// Passing true for depthKinds is what lets this method and CreateDepth24 make renderbuffers.
bool GFXTexture::CreateDepth16(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                               uint32_t creationValue, const uint8_t* pixels, uint8_t, uint32_t mipLevelCount)
{
    return CreateShortcut(kFormatDepth16, kFormatDepth16, true, width, height, depth, kind, usageFlags,
                          creationValue, pixels, kFormatDepth16, mipLevelCount);
}

bool GFXTexture::CreateDepth24(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                               uint32_t creationValue, const uint8_t* pixels, uint8_t, uint32_t mipLevelCount)
{
    return CreateShortcut(kFormatDepth24, kFormatDepth24, true, width, height, depth, kind, usageFlags,
                          creationValue, pixels, kFormatDepth24, mipLevelCount);
}

// A width or height of 0 stands for the full side. A level count of 1 updates a rectangle of the
// first level; other counts replace levels from the first one down and need the whole image.
bool GFXTexture::UpdateData(const uint8_t* pixels, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t mipLevelCount)
{
    GFXDevice* device = TextureDevice();
    if (!device || !m_deviceHandle || m_depth >= 2 || !TextureIsUpdatableFormat(m_format) || !pixels)
        return false;
    // The GL refuses a rectangle outside the level without saying so here.
    if (static_cast<uint64_t>(x) + (width ? width : m_width) > m_width ||
        static_cast<uint64_t>(y) + (height ? height : m_height) > m_height)
        return false;
    // Only zero sizes count as whole. Full sizes written out do not, so with a level count other
    // than 1 such a call returns false.
    const bool whole = x == 0 && y == 0 && width == 0 && height == 0;
    if (m_systemCopy && whole)
        std::memcpy(m_systemCopy, pixels, Memory::GetVariableCount(m_systemCopy));
    if (mipLevelCount == 1)
        return device->UpdateTexture(m_deviceHandle, 0, x, y, width ? width : m_width, height ? height : m_height,
                                     m_width, pixels, m_format);
    if (!whole)
        return false;
    // A count of 0, or one beyond the texture's own, means all its levels: for a texture with 9
    // levels, 0 and 12 give 9 while 4 gives 4.
    const uint32_t levels = mipLevelCount > 1 && mipLevelCount < m_mipLevelCount ? mipLevelCount : m_mipLevelCount;
    const uint32_t bytes = GetBytesPerPixel();
    uint32_t levelWidth = m_width, levelHeight = m_height;
    for (uint32_t i = 0; i < levels; ++i)
    {
        // Stops at the first level the device refuses; the levels before it keep their new pixels.
        if (!device->UpdateTexture(m_deviceHandle, static_cast<int32_t>(i), 0, 0, levelWidth, levelHeight,
                                   levelWidth, pixels, m_format))
            return false;
        // The caller's levels must follow each other without padding: an 8 x 8 level at 4 bytes a
        // pixel advances by 256.
        pixels += static_cast<size_t>(levelWidth) * levelHeight * bytes;
        levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
        levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
    }
    return true;
}

// Can be called on an empty texture, since the zeroed handle and the null copy skip their
// branches. It blocks until a running load has completed, so it must not be called from the work
// that load waits for.
void GFXTexture::Destroy()
{
    // Never torn down under its decoder.
    while (!CompleteAsyncLoad())
        usleep(1000);
    if (m_deviceHandle)
    {
        GFXDevice* device = TextureDevice();
        if (device && m_kind == kKindRenderbuffer)
            device->DestroyRenderbuffer(m_deviceHandle);
        else if (device)
            device->DestroyTexture(m_deviceHandle);
        m_deviceHandle = 0;
        m_deviceWords[0] = m_deviceWords[1] = 0;
        // Has to come before ClearDescription: GetDataSize reads the format, size and level count,
        // and would report 0 afterwards instead of the amount Create recorded.
        Memory::RemoveGraphicAllocation(this, GetDataSize());
    }
    ClearDescription();
    if (m_systemCopy)
    {
        Memory::FreeVariable(m_systemCopy, Memory::GetVariableCount(m_systemCopy));
        m_systemCopy = nullptr;
    }
}

uint32_t GFXTexture::GetDataSize() const
{
    uint64_t level = GetLevelMemorySize(m_format, m_width, m_height);
    uint64_t total = 0;
    // Each level is taken as a quarter of the one before: 256 x 256 at 4 bytes with 9 levels is
    // 262144 + 65536 + ... + 4 = 349524. The 64-bit total is capped at UINT32_MAX rather than
    // wrapping.
    for (uint32_t i = 0; i < m_mipLevelCount; ++i, level /= 4)
        total += level;
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// Returns true in each case, even when no file could be read, so callers cannot tell an empty
// texture by the result.
bool GFXTexture::Load()
{
    Destroy();
    const String& name = GetName();
    String folder = String::ExtractDirectory(name, false, true);
    // The folder's length serves as an offset into the name, so the folder must be the leading
    // part of it. If nothing follows, the whole name is used instead.
    String base(name.GetBuffer() + folder.GetCharCount());
    if (base.IsEmpty())
        base = name;
    Kernel* kernel = Kernel::GetInstance();
    // The secondary directory comes first, so a file there wins over one in the home directory. It
    // is skipped when not set; the home directory is tried regardless.
    const String* roots[2] = {&kernel->GetSecondaryDataDirectory(), &kernel->GetHomeDirectory()};
    bool there = false;
    for (const String* root : roots)
    {
        if (root == roots[0] && root->IsEmpty())
            continue;
        String prefix(*root);
        prefix += folder;
        prefix += ResourceFactory::GetRootFolder();
        prefix += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
        prefix += base;
        prefix += '.';
        for (uint32_t i = 0; i < kCandidateExtensionCount; ++i)
        {
            String path(prefix);
            path += kCandidateExtensions[i];
            if (ReadCandidate(path))
            {
                NotifyLoaded();
                return true;
            }
            // A file that exists but was not accepted only marks the name as found. The search
            // goes on, so a later extension or the other directory can still supply the image.
            there = there || ResourceFactory::IsFileThere(path);
        }
    }
    // Still loaded (an empty texture). No file at all: the game named an
    // image it lacks. A file no reader took is either damage, which its
    // reader tells, or a format this device cannot read, which is none.
    if (!there)
        ContentDamage::Record(ContentDamage::kResourceUnreadable, "", name.GetBuffer());
    NotifyLoaded();
    return true;
}

// The readers are asked in this fixed order; "tpl" and "gxt" have none here.
bool GFXTexture::ReadCandidate(const String& path)
{
    static const struct
    {
        const char* suffix;
        Reader reader;
    } kReaders[] = {
        {".etc", &GFXTexture::LoadETC}, {".pvr", &GFXTexture::LoadPVR}, {".atc", &GFXTexture::LoadATC},
        {".dds", &GFXTexture::LoadDDS}, {".tga", &GFXTexture::LoadTGA}, {".ddz", &GFXTexture::LoadDDZ},
        {".jpg", &GFXTexture::LoadJPG},
    };
    // The suffixes exclude one another, so a path matches at most one entry and this order does
    // not decide which file wins; the extension order in Load does.
    for (const auto& entry : kReaders)
    {
        if (path.EndsWith(entry.suffix))
            return (this->*entry.reader)(path);
    }
    return false;
}

// Load has to finish first, as OnReloaded works on the new contents. Since Load returns true, the
// result is that of OnReloaded.
bool GFXTexture::Reload() { return Load() && OnReloaded(); }

// Textures are not written to disk: the path is ignored and the answer is false.
bool GFXTexture::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery
