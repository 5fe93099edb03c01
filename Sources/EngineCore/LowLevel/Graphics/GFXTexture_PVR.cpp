#include "GFXTexture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kPVRMinimumFileSize = 53;
const uint32_t kPVRPixelFormatETC1 = 6;
const uint8_t kPVRLegacyETC1 = 0x36;
const uint32_t kPVRVersion3FormatCount = 4;

// Whether the legacy pixel type is PVRTC, and at 2 bits per pixel.
bool IsLegacyPVRTC(uint32_t type, bool& twoBits)
{
    twoBits = type == 0x0C || type == 0x18;
    return twoBits || type == 0x0D || type == 0x19;
}

bool FitsDevice(uint32_t width, uint32_t height)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    uint32_t limit = device ? device->GetTextureCaps().maxTextureSize : 0;
    return width && height && width <= limit && height <= limit && width <= 0xFFFF && height <= 0xFFFF;
}
// The PVRTC levels the data holds, each as the decoder reads it.
uint32_t CountPVRTCLevels(const ImageUtils::PVRContainer& container, bool twoBits)
{
    uint32_t width = container.width, height = container.height, levels = 0;
    uint32_t maxLevels = ImageUtils::GetFullChainLevelCount(width, height);
    if (container.levels < maxLevels)
        maxLevels = container.levels;
    uint64_t used = 0;
    for (; levels < maxLevels; ++levels)
    {
        used += ImageUtils::GetPVRTCLevelSize(width, height, twoBits);
        if (used > container.dataSize)
            break;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return levels;
}

// RGBA pixels to RGB in place; the levels follow each other, so they stay
// in order, each three quarters of its decoded size.
void PackDecodedRGB(uint8_t* pixels, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        pixels[i * 3] = pixels[i * 4];
        pixels[i * 3 + 1] = pixels[i * 4 + 1];
        pixels[i * 3 + 2] = pixels[i * 4 + 2];
    }
}
} // namespace

bool GFXTexture::LoadPVR(const String& fileName) { return LoadPowerVRFile(fileName, false); }

bool GFXTexture::LoadETC(const String& fileName) { return LoadPowerVRFile(fileName, true); }

// PVRTC levels are decoded to RGBA here, as the GL cannot sample them, so a
// PVR file loads whatever the device reports; ETC1 data is handed on as it
// is, only to a device that takes it.
bool GFXTexture::LoadPowerVRFile(const String& fileName, bool etc)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device || (etc && !device->GetTextureCaps().etc1))
        return false;
    File file;
    if (!file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        return false;
    ImageUtils::PVRContainer container;
    bool hasTag = false;
    if (file.GetSize() < kPVRMinimumFileSize ||
        !ImageUtils::ReadPVRContainer(file.GetData(), file.GetSize(), container, hasTag))
    {
        file.Close();
        ContentDamage::RecordFile(fileName, "shorter than an image header");
        return false;
    }
    const char* name = fileName.GetBuffer();
    bool twoBits = false;
    bool formatOK = etc ? (container.version3 ? container.pixelFormat == kPVRPixelFormatETC1
                                              : container.pixelFormat == kPVRLegacyETC1)
                        : (container.version3 ? container.pixelFormat < kPVRVersion3FormatCount
                                              : IsLegacyPVRTC(container.pixelFormat, twoBits));
    if (container.version3)
        twoBits = container.pixelFormat < 2;
    if (!hasTag)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", name,
                      etc ? "etc" : "pvr");
    else if (!formatOK)
        Log::WarningF(kLogCategoryLoadSave, etc ? "The file \"%s\" doesn't appear to be compressed using ETC1 !"
                                                : "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !",
                      name);
    if (!hasTag || !formatOK)
    {
        file.Close();
        // Another pixel format is no damage; a file without the tag is.
        if (!hasTag)
            ContentDamage::RecordFile(fileName, "not an image the reader reads");
        return false;
    }
    // Only the levels the data holds, and nothing the device cannot take.
    uint64_t chainSize = 0;
    uint32_t levels = 0;
    if (FitsDevice(container.width, container.height))
        levels = etc ? ImageUtils::CountLevelsHeld(container.width, container.height, container.levels, 4, 4, 8, 1,
                                                   container.dataSize, chainSize)
                     : CountPVRTCLevels(container, twoBits);
    if (!levels)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", name);
        file.Close();
        return false;
    }
    const uint8_t* data = file.GetData() + container.dataOffset;
    bool created;
    if (etc)
    {
        created = Create(kFormatETC1, 0, kUsageCompressible, container.width, container.height, 1, data, levels, 0);
    }
    else
    {
        uint64_t pixelsSize = 0;
        ImageUtils::CountLevelsHeld(container.width, container.height, levels, 1, 1, 4, 1, UINT32_MAX, pixelsSize);
        uint32_t bytes = static_cast<uint32_t>(pixelsSize);
        uint8_t* pixels = static_cast<uint8_t*>(LUMO_ALLOC(bytes, kMemCategoryTextures));
        created = pixels != nullptr;
        uint8_t* out = pixels;
        uint32_t width = container.width, height = container.height;
        for (uint32_t i = 0; created && i < levels; ++i)
        {
            created = ImageUtils::DecompressPVRTC(data, twoBits, width, height, out);
            data += ImageUtils::GetPVRTCLevelSize(width, height, twoBits);
            out += static_cast<size_t>(width) * height * 4;
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
        // The file's own levels go up as decoded: software levels resampled
        // from level 0 would replace them.
        const uint32_t usage = levels > 1 ? kUsageCompressible | kUsageUploadAsIs : kUsageCompressible;
        // An opaque format's decoded alpha is noise: the texture is RGB.
        const uint8_t format = container.alpha ? kFormatRGBA : kFormatRGB;
        if (created && format == kFormatRGB)
            PackDecodedRGB(pixels, pixelsSize / 4);
        if (created)
            created = Create(format, 0, usage, container.width, container.height, 1, pixels, levels, 0);
        if (pixels)
            Memory::Free(pixels, bytes);
    }
    file.Close();
    return created;
}

} // namespace EngineCore
} // namespace Orrery
