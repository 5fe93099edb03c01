// Texture resources (type 1, "Textures/"): images under one of nine file
// extensions, searched in a fixed order; texture files have no resource
// header. Graphics resource layer; created by the ResourceFactory, destroyed
// by its last Release. The readers (DDS, DDZ, TGA, JPEG, PVR, ETC, ATC) hand
// their pixels to Create; a JPEG file is decoded on a thread of its own and
// finished by CompleteAsyncLoad on the main thread.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <atomic>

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
        kFormatBGR = 2,
        kFormatRGBA = 3,
        kFormatBGRA = 5,
        kFormatDXT1 = 11,
        kFormatDXT3 = 12,
        kFormatDXT5 = 13,
        kFormatDepth32 = 14,
        kFormatDepth24 = 15,
        kFormatDepth16 = 16,
        kFormatDepth24Stencil8 = 17,
        kFormatPVRTC2RGB = 18,
        kFormatPVRTC4RGB = 19,
        kFormatPVRTC2RGBA = 20,
        kFormatPVRTC4RGBA = 21,
        kFormatRGB565 = 22,
        kFormatETC1 = 23,
        kFormatRGBA4444 = 27,
        kFormatATCRGB = 29,
        kFormatATCRGBA = 30,
        kFormatLuminanceAlpha = 31,
        kFormatLuminance = 32,
        kFormatAlpha = 33
    };
    // Usage flags: the device may compress the data on upload; the pixels go
    // up as given (no conversion, decoding or software levels).
    static const uint32_t kUsageCompressible = 0x1;
    static const uint32_t kUsageUploadAsIs = 0xC;

    // Kinds: an ordinary texture, render-target textures (only kind 2 is a
    // framebuffer attachment) and a depth renderbuffer.
    enum Kind : uint8_t
    {
        kKindOrdinary = 0,
        kKindRenderTarget = 1,
        kKindAttachment = 2,
        kKindRenderbuffer = 3
    };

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
    // Always true, as a texture none of whose files reads stays empty; an
    // image with no file at all, or a file its reader finds damaged, is told
    // to the damage account all the same (a format this device cannot read
    // is not damage).
    bool Load() override;
    bool Reload() override;
    // Textures are never saved: false, without a message.
    bool Save(const String& path) override;
    bool IsLoadingAsynchronously() const override { return m_decoder != nullptr; }
    bool UpdateAsynchronousLoading() override { return CompleteAsyncLoad(); }

    // Makes the device object: converts pixels the device cannot take
    // (layouts, software DXT decoding), builds mip levels in software and
    // counts the graphic memory. Pixels, when given, hold the levels one
    // after the other; a level count of 0 asks for the full chain, which
    // only a power-of-two size with pixels gets. Kind 3 makes a depth
    // renderbuffer. False, the texture left empty, when the device is not
    // initialised, refuses the size or format, or a working block cannot be
    // had. Volume textures (depth 2 or more) are refused on this platform.
    bool Create(uint8_t format, uint8_t kind, uint32_t usageFlags, uint32_t width, uint32_t height, uint32_t depth,
                const uint8_t* pixels, uint32_t mipLevelCount, uint32_t creationValue);
    // Shortcuts over Create with a fixed format. Kind 0 with pixels takes
    // them in pixelFormat (the first three) and the level count; kind 0
    // without pixels uploads opaque white, one level; kinds 1 and 2 are
    // render-target textures (no pixels, but CreateRGBA's kind 1 keeps the
    // caller's); the depth shortcuts also take kind 3, a renderbuffer. Any
    // other kind fails at once.
    bool CreateRGB(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                   uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    bool CreateRGB24(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                     uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    bool CreateRGBA(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                    uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    bool CreateLuminanceAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                              uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat,
                              uint32_t mipLevelCount);
    bool CreateLuminance(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                         uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    bool CreateAlpha(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                     uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    bool CreateDepth16(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                       uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    bool CreateDepth24(uint32_t width, uint32_t height, uint32_t depth, uint8_t kind, uint32_t usageFlags,
                       uint32_t creationValue, const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    // Replaces pixels of an uncompressed 2D texture: one level, a rectangle
    // (0 width or height: the texture's) of level 0 with rows the texture's
    // width long; several levels, the whole chain from consecutive parts of
    // the block. False without a device object, for compressed and depth
    // formats, for a partial rectangle of several levels, and at the first
    // level the device refuses.
    bool UpdateData(const uint8_t* pixels, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                    uint32_t mipLevelCount);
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

    // Moved whenever any texture's format, level count, dimension code or
    // device object changes (made, converted, destroyed): whoever keeps what
    // it read of textures compares this. A texture's pixels are not counted.
    static uint64_t GetDescriptionChanges() { return s_descriptionChanges.load(std::memory_order_relaxed); }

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
    uint8_t GetStorageKind() const
    {
        return m_deviceHandle ? (m_kind == kKindRenderbuffer ? kKindRenderbuffer : kKindAttachment) : 0;
    }
    uint32_t GetDeviceHandle() const { return m_deviceHandle; }
    enum TextureFlags : uint8_t
    {
        kFlagNonPowerOfTwo = 0x1,
        kFlagMipmaps = 0x2
    };
    uint8_t GetFlags() const
    {
        return static_cast<uint8_t>((m_dimensionCode & 1 ? kFlagNonPowerOfTwo : 0) |
                                    (m_mipLevelCount > 1 ? kFlagMipmaps : 0));
    }
    // The per-level sizes of the format summed over the levels held (depth
    // not counted); what the graphic-memory statistics hold for it.
    uint32_t GetDataSize() const;
    // Bytes of one pixel of the format; 0 for block-compressed and unused codes.
    uint32_t GetBytesPerPixel() const { return GetFormatBytesPerPixel(m_format); }
    static uint32_t GetFormatBytesPerPixel(uint8_t format);
    // Whether the format carries alpha: a framebuffer copy into it takes RGBA.
    static bool FormatHasAlpha(uint8_t format);
    // The per-level memory of the format table in 64 bits, so no size wraps.
    static uint64_t GetLevelMemorySize(uint8_t format, uint32_t width, uint32_t height);
    // The copy of the uploaded data kept for devices that lose textures;
    // null unless the device keeps system copies.
    const uint8_t* GetSystemCopy() const { return m_systemCopy; }
    uint32_t GetGraphicMemorySize() const override { return GetDataSize(); }

private:
    // One reader per extension, tried in this order.
    typedef bool (GFXTexture::*Reader)(const String& fileName);
    bool ReadCandidate(const String& path);
    // The PVR and ETC readers share the container.
    bool LoadPowerVRFile(const String& fileName, bool etc);
    // Steps of Create: the data the device receives (a new block in
    // converted, or the caller's pixels) and the device object.
    bool PrepareData(const uint8_t* pixels, uint8_t*& block, uint64_t& blockSize, uint8_t& dataFormat);
    bool CompleteMipChain(const uint8_t* pixels, uint8_t*& block, uint64_t& blockSize, uint8_t dataFormat);
    bool BuildSoftwareLevels(const uint8_t* pixels, uint8_t*& block, uint64_t& blockSize, uint8_t dataFormat);
    bool CreateDeviceObject(const uint8_t* data, uint8_t dataFormat);
    bool CreateShortcut(uint8_t format, uint8_t renderTargetFormat, bool depthKinds, uint32_t width, uint32_t height,
                        uint32_t depth, uint8_t kind, uint32_t usageFlags, uint32_t creationValue,
                        const uint8_t* pixels, uint8_t pixelFormat, uint32_t mipLevelCount);
    void ClearDescription();
    static void DescriptionChanged() { s_descriptionChanges.fetch_add(1, std::memory_order_relaxed); }

    uint8_t m_format = kFormatNone;
    uint8_t m_mipLevelCount = 0;
    uint8_t m_dimensionCode = 0;
    uint8_t m_kind = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint16_t m_depth = 1;
    uint32_t m_usageFlags = 0;
    uint32_t m_creationValue = 0;
    uint32_t m_deviceHandle = 0;
    uint32_t m_deviceWords[2] = {0, 0};
    uint8_t* m_systemCopy = nullptr; // length-prefixed (Memory::AllocVariable)
    ImageUtils::JPGDecompressor* m_decoder = nullptr;
    static std::atomic<uint64_t> s_descriptionChanges;
};

} // namespace EngineCore
} // namespace Orrery
