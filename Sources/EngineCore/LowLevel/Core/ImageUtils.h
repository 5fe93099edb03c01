// Image utilities of the graphics resources: the size of a TGA, JPEG, DDS or
// DDZ image read from its header without decoding the pixels (textures and
// the download cache's property query), and the pixel work of screenshots:
// resampling, quarter turns, layout conversion and the TGA and JPEG
// encoders. Core library; static functions. Files are opened through File
// (packs, cache hook, disk); a missing file fails silently, a malformed one
// with a warning (category 3). Pixel rows run from the bottom up.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Buffer;
class File;
class String;

class ImageUtils
{
public:
    // DDS pixel formats ParseDDSHeader reports.
    enum DDSFormat : uint32_t
    {
        kDDSFormatRGB = 1,
        kDDSFormatRGBA = 7,
        kDDSFormatDXT1 = 11,
        kDDSFormatDXT3 = 12,
        kDDSFormatDXT5 = 13
    };

    // Pixel layouts of ConvertPixels, as the texture formats number them; 4
    // is a second RGBA code that converts like 3.
    enum ImageFormat : uint32_t
    {
        kImageFormatRGB = 1,
        kImageFormatRGBA = 3
    };

    static bool GetTGAFileInfo(const String& fileName, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel);
    static bool GetJPGFileInfo(const String& fileName, uint32_t& width, uint32_t& height);
    static bool GetDDSFileInfo(const String& fileName, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel);
    static bool GetDDZFileInfo(const String& fileName, uint32_t& width, uint32_t& height);

    // True when the header reads and the colour space is RGB or YCbCr.
    static bool ReadJPGHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height);
    // Accepts 24-bit RGB, 32-bit RGBA and DXT1, DXT3, DXT5 data of at least
    // the header's size; the mip level count is at least 1.
    static bool ParseDDSHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height,
                               uint32_t& bytesPerPixel, uint32_t& format, uint32_t& mipLevelCount);

    // Resamples to the new size: an exact half in both directions averages
    // 2 x 2 squares, any other size averages four neighbouring samples (which
    // enlarges by repeating and skips pixels when shrinking by more than 2).
    // Source rows are sourceRowLength pixels apart, 0 meaning the width.
    // Nothing happens for a zero size or null pixels.
    static void Resample(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* source,
                         uint32_t newWidth, uint32_t newHeight, uint8_t* destination, uint32_t sourceRowLength);
    // Turns the image in place into a height x width image. Direction 0: output
    // row i is input column i read from the last row to the first; 1: input
    // column width - 1 - i read from the first row to the last. False, with
    // the pixels unchanged, when the working copy cannot be allocated.
    static bool RotateQuarter(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
                              uint32_t direction);
    // Only RGBA (3 or 4) to RGB (1) for now, which may run in place; false for
    // any other pair or null pixels.
    static bool ConvertPixels(uint32_t count, const uint8_t* source, uint32_t sourceFormat, uint8_t* destination,
                              uint32_t destinationFormat);

    // A TGA image of 3- or 4-byte pixels: the 18-byte header, then the rows
    // as given (bottom-up, descriptor 0), run-length packets (type 10) or raw
    // (type 2); red and blue are exchanged unless the source is already BGR.
    // size holds the destination's capacity on entry and the bytes written
    // on return; false when they would not fit (see GetTGAEncodedBound).
    static bool EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
                          uint8_t* destination, uint32_t& size, bool runLength, bool sourceIsBGR);
    // The most bytes EncodeTGA can write for the image, in 64 bits.
    static uint64_t GetTGAEncodedBound(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    // A baseline JPEG of 3-component RGB pixels at quality 0 to 100, fed from
    // the last row to the first so that bottom-up pixels come out upright.
    // The destination's content is replaced; it grows from its current
    // capacity as the encoder needs. False for other than 3 components, null
    // pixels, a zero size, an encoder error or no memory.
    static bool EncodeJPEG(uint32_t width, uint32_t height, uint32_t components, const uint8_t* pixels,
                           Buffer& destination, uint32_t quality);

private:
    // Opens the image file whole; an empty one is closed again with a warning.
    static bool OpenImageFile(const String& fileName, File& file);
};

} // namespace EngineCore
} // namespace Orrery
