/*
 * Reads the main render target back, brings it to the requested size and the user's orientation,
 * encodes it as BMP, JPEG or TGA, then hands the bytes to the client's callback or writes them to
 * the cache and reloads the matching texture. SaveForUser drives this: GetFormat settles the
 * format first, so a refused name costs no read-back, then Capture runs ReadBack, TurnBack and
 * Encode. A PixelsHolder keeps the pixel buffer locked throughout Capture, because those steps
 * share its memory and may rewrite it in place. A step that fails returns false, which SaveForUser
 * reports as 0.
 */
#include "GameScreenshot.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

using GameScreenshot::ImageFormat;
using GameScreenshot::kFormatBMP;
using GameScreenshot::kFormatJPEG;
using GameScreenshot::kFormatNone;
using GameScreenshot::kFormatTGA;

namespace {

// The 14-byte file header plus the 40-byte info header, whose own size EncodeBMP writes at offset
// 14.
const uint32_t kBMPHeaderSize = 54;
const uint32_t kJPEGQuality = 90;

// Encoded screenshots are texture memory.
class TextureBuffer : public Buffer
{
protected:
    bool AllocateData(uint8_t*& data, uint32_t count) override
    {
        return AllocateBlock(data, count, kMemCategoryTextures);
    }
};

// Releases the pixel buffer it holds on every way out.
struct PixelsHolder
{
    GFXPixelBuffer* pixels = nullptr;
    ~PixelsHolder() { Reset(nullptr); }
    // Takes over the caller's reference without adding one. The old buffer is released, so
    // pointers from its GetLockedData must not be used afterwards, and other must not be the
    // buffer already held.
    void Reset(GFXPixelBuffer* other)
    {
        if (pixels)
        {
            pixels->Unlock();
            pixels->Release();
        }
        pixels = other;
    }
};

// Without a known extension, the texture mode writes TGA under name + ".tga".
ImageFormat GetFormat(const String& name, bool toTexture, String& fileName)
{
    fileName = name;
    ImageFormat format = GameScreenshot::GetFileFormat(name.GetBuffer());
    if (format != kFormatNone || !toTexture)
        return format;
    uint32_t length = name.GetCharCount();
    // An unknown three-letter extension is refused rather than extended: "shot.png" gives
    // kFormatNone, while "shot" becomes "shot.tga" and "shot.jpeg", whose dot is fifth from the
    // end, becomes "shot.jpeg.tga".
    if (length >= 4 && name.GetBuffer()[length - 4] == '.')
        return kFormatNone;
    fileName += ".tga";
    return kFormatTGA;
}

// Low byte first whatever the processor's order: 0x1234 in 2 bytes gives 0x34, 0x12. At most 4
// bytes, as a shift by 32 is undefined.
void PutLE(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rows as read back (bottom-up, as the format wants them), blue first, each
// padded to 4 bytes.
bool EncodeBMP(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels, Buffer& image)
{
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes make 15, so 16. Done in 64 bits so that a
    // huge size is caught by the check below instead of wrapping.
    uint64_t rowBytes = (static_cast<uint64_t>(width) * bytesPerPixel + 3) & ~static_cast<uint64_t>(3);
    uint64_t imageSize = rowBytes * height;
    if (imageSize + kBMPHeaderSize > UINT32_MAX || !image.Reserve(static_cast<uint32_t>(imageSize + kBMPHeaderSize)))
        return false;
    uint8_t* out = image.GetData();
    // Header fields not written below stay 0, which for the compression field means plain pixels.
    std::memset(out, 0, kBMPHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    PutLE(out + 2, static_cast<uint32_t>(imageSize + kBMPHeaderSize), 4);
    PutLE(out + 10, kBMPHeaderSize, 4);
    PutLE(out + 14, 40, 4);
    PutLE(out + 18, width, 4);
    // A positive height tells readers that the rows run from the bottom up.
    PutLE(out + 22, height, 4);
    PutLE(out + 26, 1, 2);
    PutLE(out + 28, bytesPerPixel * 8, 2);
    PutLE(out + 34, static_cast<uint32_t>(imageSize), 4);
    out += kBMPHeaderSize;
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* row = out;
        // The source rows are packed without padding, so pixels runs on from row to row while only
        // out is padded.
        for (uint32_t x = 0; x < width; ++x, pixels += bytesPerPixel, out += bytesPerPixel)
        {
            out[0] = pixels[2];
            out[1] = pixels[1];
            out[2] = pixels[0];
            if (bytesPerPixel == 4)
                out[3] = pixels[3];
        }
        while (static_cast<uint64_t>(out - row) < rowBytes)
            *out++ = 0;
    }
    return image.SetSize(static_cast<uint32_t>(imageSize + kBMPHeaderSize));
}

bool EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels, Buffer& image)
{
    uint64_t bound = ImageUtils::GetTGAEncodedBound(width, height, bytesPerPixel);
    if (bound > UINT32_MAX || !image.Reserve(static_cast<uint32_t>(bound)))
        return false;
    // Goes in as the room available and is read again as the length used, so SetSize must come
    // after the encoder.
    uint32_t size = image.GetCapacity();
    return ImageUtils::EncodeTGA(width, height, bytesPerPixel, pixels, image.GetData(), size, true, false) &&
           image.SetSize(size);
}

bool EncodeJPG(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels, Buffer& image)
{
    if (bytesPerPixel == 4 &&
        !ImageUtils::ConvertPixels(width, height, pixels, ImageUtils::kImageFormatRGBA, pixels,
                                   ImageUtils::kImageFormatRGB))
        return false;
    // A first guess only: the encoder grows the buffer past it.
    uint64_t guess = static_cast<uint64_t>(width) * height * 3;
    // A reservation that is skipped or fails is no error: the encoder's own result decides.
    if (guess <= UINT32_MAX)
        image.Reserve(static_cast<uint32_t>(guess));
    return ImageUtils::EncodeJPG(width, height, 3, pixels, image, kJPEGQuality);
}

// The main render target's pixels, resampled when asked, locked for the
// caller. Rows from the bottom up.
bool ReadBack(uint32_t requestedWidth, uint32_t requestedHeight, PixelsHolder& holder, uint32_t& width,
              uint32_t& height)
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->GetGFXDevice();
    GFXRenderTarget* target = kernel->GetMainRenderTarget();
    if (!device || !target)
        return false;
    // The target's own size stands unless both requested sides are nonzero: a request for 800 x 0
    // is ignored.
    width = target->GetWidth();
    height = target->GetHeight();
    // Only the OpenGL ES back-ends read back, in 4-byte pixels.
    uint32_t format = device->IsDriverGLES() ? GFXPixelBuffer::kPixelFormatRGBA : GFXPixelBuffer::kPixelFormatRGB;
    GFXPixelBuffer* pixels = nullptr;
    if (!GFXPixelBuffer::Create(width * height, format, pixels))
        return false;
    // Held from here on, so the failure returns below need no release of their own.
    holder.Reset(pixels);
    if (!target->ReadPixels(pixels, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)) ||
        !pixels->Lock(GFXPixelBuffer::kLockReadWrite))
        return false;
    // A request differing in either dimension is met, not only one differing in both.
    if (requestedWidth == 0 || requestedHeight == 0 || (requestedWidth == width && requestedHeight == height))
        return true;
    GFXPixelBuffer* resampled = nullptr;
    // Capture has bounded both sides to 16384, so the product is at most 268435456 and fits in 32
    // bits.
    if (!GFXPixelBuffer::Create(requestedWidth * requestedHeight, format, resampled))
        return false;
    if (!resampled->Lock(GFXPixelBuffer::kLockReadWrite))
    {
        // Not in the holder yet, so it is released by hand, and without an Unlock since the lock
        // failed.
        resampled->Release();
        return false;
    }
    ImageUtils::Resample(width, height, pixels->GetBytesPerPixel(), pixels->GetLockedData(), requestedWidth,
                         requestedHeight, resampled->GetLockedData(), 0);
    // Only now may the source buffer go: Resample was still reading from it.
    holder.Reset(resampled);
    width = requestedWidth;
    height = requestedHeight;
    return true;
}

// Back to the picture as the user saw it: width and height exchange for a
// quarter turn.
bool TurnBack(int16_t rotation, uint32_t& width, uint32_t& height, uint32_t bytesPerPixel, uint8_t* pixels)
{
    // Two quarter turns the same way. The first leaves a picture of height x width, hence the
    // exchanged arguments of the second, and the caller's width and height end up unchanged.
    if (rotation == 180)
        return ImageUtils::Rotate(width, height, bytesPerPixel, pixels, 0) &&
               ImageUtils::Rotate(height, width, bytesPerPixel, pixels, 0);
    if (rotation != 90 && rotation != -90)
        return true;
    // The two angles turn in opposite directions; any other angle, 0 included, has already left
    // the picture as it is.
    if (!ImageUtils::Rotate(width, height, bytesPerPixel, pixels, rotation == 90 ? 0 : 1))
        return false;
    uint32_t turned = width;
    width = height;
    height = turned;
    return true;
}

// The requested size applies before the turn: at a rotation of 90, asking for 800 x 480 yields an
// image of 480 x 800.
bool Capture(uint32_t requestedWidth, uint32_t requestedHeight, ImageFormat format, Buffer& image)
{
    if (requestedWidth > GameScreenshot::kMaxRequestedSide || requestedHeight > GameScreenshot::kMaxRequestedSide)
        return false;
    PixelsHolder holder;
    uint32_t width = 0, height = 0;
    if (!ReadBack(requestedWidth, requestedHeight, holder, width, height))
        return false;
    // Not checked for null: ReadBack has already failed without a device.
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    uint32_t bytesPerPixel = holder.pixels->GetBytesPerPixel();
    uint8_t* pixels = holder.pixels->GetLockedData();
    if (!TurnBack(device->GetRotationAngle(), width, height, bytesPerPixel, pixels))
        return false;
    return GameScreenshot::Encode(format, width, height, bytesPerPixel, pixels, image);
}

// The texture named after the file without its extension, or else after the
// whole name, reloads from its file once the cache holds the new image.
int StoreAsTexture(const String& fileName, const Buffer& image)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->CacheWriteFile(fileName, image))
        return 0;
    ResourceFactory* factory = kernel->GetResourceFactory();
    // The file is written by now, so a missing factory, like a texture that is not found below,
    // still counts as success.
    if (!factory)
        return 1;
    String base;
    // GetFormat lets through only names ending in a dot and three letters, so there are 4
    // characters to drop: "shot.tga" gives "shot".
    base.AppendBuffer(fileName.GetCharCount() - 4, fileName.GetBuffer());
    Resource* texture = factory->FindResource(kResourceTypeTexture, base, String());
    if (!texture)
        texture = factory->FindResource(kResourceTypeTexture, fileName, String());
    if (texture)
        texture->Reload();
    return 1;
}

} // namespace

// The extension is the three characters after a '.' fourth from the end,
// lowered.
ImageFormat GameScreenshot::GetFileFormat(const char* name)
{
    // A null name counts as empty and so has no format.
    size_t length = name ? std::strlen(name) : 0;
    if (length < 4 || name[length - 4] != '.')
        return kFormatNone;
    // The fourth character stays 0 and ends the string for the comparisons.
    char extension[4] = {};
    for (int i = 0; i < 3; ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[length - 3 + i]);
        extension[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (std::strcmp(extension, "bmp") == 0)
        return kFormatBMP;
    if (std::strcmp(extension, "jpg") == 0)
        return kFormatJPEG;
    if (std::strcmp(extension, "tga") == 0)
        return kFormatTGA;
    return kFormatNone;
}

bool GameScreenshot::Encode(ImageFormat format, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                            uint8_t* pixels, Buffer& image)
{
    switch (format)
    {
    case kFormatBMP:
        return EncodeBMP(width, height, bytesPerPixel, pixels, image);
    case kFormatJPEG:
        return EncodeJPG(width, height, bytesPerPixel, pixels, image);
    case kFormatTGA:
        return EncodeTGA(width, height, bytesPerPixel, pixels, image);
    default:
        return false;
    }
}

int GameScreenshot::SaveForUser(GamePlayer* user, const Game::ClientCallback<Game::SaveScreenshotCallback>& callback,
                                const String& name, int toTexture, uint32_t width, uint32_t height)
{
    // Both are required in texture mode too, although that path uses neither.
    if (!user || !callback.function)
        return 0;
    String fileName;
    ImageFormat format = GetFormat(name, toTexture != 0, fileName);
    if (format == kFormatNone)
        return 0;
    TextureBuffer image;
    if (!Capture(width, height, format, image))
        return 0;
    if (toTexture)
        return StoreAsTexture(fileName, image);
    // The client's own result is returned as it is. The image is destroyed when this function
    // returns.
    return callback.function(user, name, image, callback.userData);
}

// Without a local user FindPlayer gives null, which SaveForUser turns into 0.
int Game::SaveScreenshot(const String& name, int toTexture, uint32_t width, uint32_t height)
{
    return GameScreenshot::SaveForUser(FindPlayer(GetLocalUserID()), m_callbacks.saveScreenshot, name, toTexture,
                                       width, height);
}

} // namespace EngineCore
} // namespace Orrery
