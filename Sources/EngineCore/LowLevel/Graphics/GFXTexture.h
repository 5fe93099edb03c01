// Texture resources (type 1, "Textures/"): images under one of nine file
// extensions, searched in a fixed order; texture files have no resource
// header. Graphics resource layer; created by the ResourceFactory, destroyed
// by its last Release. The readers (DDS, DDZ, TGA, JPEG, PVR, ETC, ATC) hand
// their pixels to Create; a JPEG file is decoded on a thread of its own and
// finished by CompleteAsyncLoad on the main thread.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

namespace Orrery {
namespace EngineCore {

class GFXTexture : public Resource
{
public:
    // Pixel format codes the readers produce.
    enum Format : uint8_t
    {
        kFormatNone = 0,
        kFormatRGB = 1,
        kFormatRGBA = 3,
        kFormatDXT1 = 11,
        kFormatDXT3 = 12,
        kFormatDXT5 = 13,
        kFormatPVRTC2RGB = 18,
        kFormatPVRTC4RGB = 19,
        kFormatPVRTC2RGBA = 20,
        kFormatPVRTC4RGBA = 21,
        kFormatRGB565 = 22,
        kFormatETC1 = 23,
        kFormatRGBA4444 = 27,
        kFormatATCRGB = 29,
        kFormatATCRGBA = 30
    };
    // Usage flag: the device may compress the data on upload.
    static const uint32_t kUsageCompressible = 0x1;

    // What a DDS or DDZ file's pixel format reads as.
    enum DDSPixelKind : uint8_t
    {
        kDDSKindNone = 0,
        kDDSKindDXT1,
        kDDSKindDXT3,
        kDDSKindDXT5,
        kDDSKindRGB24,
        kDDSKindR5G6B5,
        kDDSKindARGB32,
        kDDSKindA4R4G4B4
    };

    GFXTexture();
    ~GFXTexture() override;
    void Release() override;
    // Always true, as a texture none of whose files reads stays empty.
    bool Load() override;
    bool Reload() override;
    // Textures are never saved: false, without a message.
    bool Save(const String& path) override;
    bool IsLoadingAsynchronously() const override { return m_decoder != nullptr; }
    bool UpdateAsynchronousLoading() override { return CompleteAsyncLoad(); }

    // Describes the texture to the device: false when the device is not
    // initialised, for sizes past its limits, and for volume textures (depth
    // 2 or more), which this platform refuses. A mip level count of 0 asks
    // for the full chain. Pixels, when given, hold the levels one after the
    // other.
    bool Create(uint8_t format, uint8_t kind, uint32_t usageFlags, uint32_t width, uint32_t height, uint32_t depth,
                const uint8_t* pixels, uint32_t mipLevelCount, uint32_t creationValue);
    // An RGBA texture (format 3) with a device texture: white when pixels is
    // null. False, with nothing made, when the device refuses the size or
    // level count (0 or past its largest size, several levels of a size that
    // is not a power of two).
    bool CreateRGBA(uint32_t width, uint32_t height, uint32_t depth, const uint8_t* pixels, uint32_t mipLevelCount);
    // A depth renderbuffer of the device (24 bits for format 15), for
    // framebuffers to attach.
    bool CreateDepthRenderbuffer(uint8_t format, uint32_t width, uint32_t height);
    // Waits for a pending JPEG decode first; gives the device object back.
    void Destroy();
    // True when no decode is pending or it has just been finished (the
    // texture created, or left empty with a warning when the decode failed);
    // false while the decoder thread runs. Main thread.
    bool CompleteAsyncLoad();

    // The readers: true when the texture was created from the file (for
    // JPEG, when its decode was started).
    bool LoadDDS(const String& fileName);
    bool LoadDDZ(const String& fileName);
    bool LoadTGA(const String& fileName);
    bool LoadJPG(const String& fileName);
    bool LoadPVR(const String& fileName);
    bool LoadETC(const String& fileName);
    bool LoadATC(const String& fileName);
    // Maps the DDS pixel kind to a format, swapping bytes in place where the
    // layout asks it; the data holds the levels.
    bool CreateFromDDSData(uint32_t width, uint32_t height, uint8_t kind, uint32_t mipLevelCount, uint8_t* data,
                           uint32_t dataSize);

    uint8_t GetFormat() const { return m_format; }
    uint8_t GetKind() const { return m_kind; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetDepth() const { return m_depth; }
    // 2 or more for a volume (colour grading lookup tables); no creation
    // makes one on this platform, so only tests set it.
    void SetDepth(uint16_t depth) { m_depth = depth; }
    uint8_t GetMipLevelCount() const { return m_mipLevelCount; }
    uint32_t GetUsageFlags() const { return m_usageFlags; }
    // What the device holds: 2 a texture, 3 a renderbuffer, 0 nothing.
    uint8_t GetStorageKind() const { return m_storageKind; }
    uint32_t GetDeviceHandle() const { return m_deviceHandle; }
    enum TextureFlags : uint8_t
    {
        kFlagNonPowerOfTwo = 0x1,
        kFlagMipmaps = 0x2
    };
    uint8_t GetFlags() const;
    // The per-level sizes of the format summed over the levels held.
    uint32_t GetDataSize() const;
    uint32_t GetGraphicMemorySize() const override { return GetDataSize(); }

private:
    // One reader per extension, tried in this order.
    typedef bool (GFXTexture::*Reader)(const String& fileName);
    bool ReadCandidate(const String& path);
    // The PVR and ETC readers share the container.
    bool LoadPowerVRFile(const String& fileName, bool etc);

    uint8_t m_format = kFormatNone;
    uint8_t m_mipLevelCount = 0;
    uint8_t m_dimensionCode = 0;
    uint8_t m_kind = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint16_t m_depth = 1;
    uint32_t m_usageFlags = 0;
    uint32_t m_creationValue = 0;
    uint8_t m_storageKind = 0;
    uint32_t m_deviceHandle = 0;
    ImageUtils::JPGDecompressor* m_decoder = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
