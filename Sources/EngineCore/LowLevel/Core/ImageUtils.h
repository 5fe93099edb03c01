// Image utilities of the graphics resources: the size of a TGA, JPEG, DDS or
// DDZ image read from its header without decoding the pixels (textures and
// the download cache's property query), the decoders of TGA, JPEG, DDS and
// PVRTC images in memory (textures and pixel maps), the background JPEG
// decoder of textures, and the pixel work of textures and screenshots:
// resampling, flips, quarter turns, layout conversion, DXT decoding and the
// TGA and JPEG encoders. Core library; static functions. Files are opened through File
// (packs, cache hook, disk); a missing file fails silently, a malformed one
// with a warning (category 3). Pixel rows run from the bottom up.
#pragma once

#include "Thread.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Buffer;
class File;
class String;

class ImageUtils
{
public:
    // DDS pixel formats ParseDDSHeader reports. Uncompressed data is named by
    // the layout DecodeDDS writes (R, G, B, A), not the file's B, G, R, A.
    enum DDSFormat : uint32_t
    {
        kDDSFormatRGB = 1,
        kDDSFormatRGBA = 3,
        kDDSFormatDXT1 = 11,
        kDDSFormatDXT3 = 12,
        kDDSFormatDXT5 = 13
    };

    // Pixel layouts of ConvertPixels, as the texture formats number them.
    enum ImageFormat : uint32_t
    {
        kImageFormatRGB = 1,
        kImageFormatBGR = 2,
        kImageFormatRGBA = 3,
        kImageFormatRGBX = 4,
        kImageFormatBGRA = 5,
        kImageFormatBGRX = 6,
        kImageFormatARGB = 7,
        kImageFormatXRGB = 8,
        kImageFormatABGR = 9,
        kImageFormatXBGR = 10,
        kImageFormatRGB565 = 22,
        kImageFormatLuminance = 32
    };

    // The PowerVR container of a PVR or ETC file (version 3 in either byte
    // order, or the legacy layout tagged "PVR!").
    struct PVRContainer
    {
        bool version3;
        // Version 3: the pixel format's low word; legacy: the pixel type's low byte.
        uint32_t pixelFormat;
        bool alpha;       // legacy alpha mask
        uint32_t width;   // 16 bits used
        uint32_t height;  // 16 bits used
        uint32_t levels;  // at least 1
        uint32_t dataOffset;
        uint32_t dataSize; // never past the end of the data
    };
    // False when fewer than 53 bytes (52 header bytes and one more) are
    // given; the legacy tag is checked by the caller (hasTag).
    static bool ReadPVRContainer(const uint8_t* data, uint32_t size, PVRContainer& container, bool& hasTag);

    // Image files store their fields little-endian whatever the host order.
    static uint16_t ReadLE16(const uint8_t* bytes)
    {
        return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }
    static uint32_t ReadLE32(const uint8_t* bytes)
    {
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

    // Bytes of one level of a block-compressed or packed format: blocks of
    // blockWidth x blockHeight pixels of blockBytes each, at least
    // minBlocksX x minBlocksY blocks. In 64 bits, so no size wraps.
    static uint64_t GetBlockLevelSize(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight,
                                      uint32_t blockBytes, uint32_t minBlocks);
    // How many of the first levels (at most maxLevels, each half the last,
    // at least 1 pixel) fit in available bytes, and their total size.
    static uint32_t CountLevelsHeld(uint32_t width, uint32_t height, uint32_t maxLevels, uint32_t blockWidth,
                                    uint32_t blockHeight, uint32_t blockBytes, uint32_t minBlocks,
                                    uint64_t available, uint64_t& chainSize);
    // 1 + log2 of the larger side.
    static uint32_t GetFullChainLevelCount(uint32_t width, uint32_t height);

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

    // The 18-byte TGA header: width, height and bits / 8. False for fewer
    // than 18 bytes.
    static bool ParseTGAHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height,
                               uint32_t& bytesPerPixel);
    // A whole 24- or 32-bit TGA file into width x height R, G, B (A) pixels,
    // bottom-up; destinationSize bytes are at the destination. False when the
    // size is not the header's, the destination is too small or the pixels
    // end early (what was decoded stays, the rest is zero). Every type other
    // than 2 is read as run-length encoded.
    static bool DecodeTGA(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination,
                          uint32_t destinationSize);
    // The pixels of a TGA image (data at the first pixel byte) into
    // width x height bottom-up pixels of 3 or 4 bytes; topOrigin when the
    // first stored row is the top row. Packets may cross rows. False, with
    // the rest of the destination zero, when the data ends early.
    static bool DecodeTGAPixels(const uint8_t* data, uint64_t size, uint32_t width, uint32_t height,
                                uint32_t bytesPerPixel, bool runLength, bool topOrigin, uint8_t* destination);
    // The fewest bytes the pixels of such an image can take.
    static uint64_t GetTGAMinimumPixelBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool runLength);
    // The depth a TGA 2.0 footer's "LumoX" developer area gives (0 read as
    // 1); 1 without one.
    static uint32_t ReadTGAVolumeDepth(const uint8_t* data, uint32_t size, uint32_t firstPixelOffset);

    // Baseline JPEG data into width x height RGB pixels, bottom-up, resampled
    // when the image has another size; destinationSize bytes are at the
    // destination. False on missing arguments, a small destination, or any
    // decoding error (truncated data ends as if the image ended there).
    static bool DecodeJPG(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination,
                          uint32_t destinationSize);

    // Width, height, bytes per pixel (3 or 4), format (18 to 21, or 0) and
    // levels of a PVR file in memory, base level included, as
    // GFXTexture::LoadPVR counts them for either header layout.
    static bool ParsePVRHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height,
                               uint32_t& bytesPerPixel, uint32_t& format, uint32_t& mipLevelCount);
    // Level 0 of a PVRTC file into RGB or RGBA pixels (as ParsePVRHeader's
    // bytes per pixel says). False unless width and height are the header's,
    // the data holds the level and destinationSize is enough.
    static bool DecodePVR(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination,
                          uint32_t destinationSize);
    // PVRTC (version 1) blocks of 2 or 4 bits per pixel into width x height
    // RGBA pixels. The data must hold GetPVRTCLevelSize bytes; images smaller
    // than two blocks per direction are decoded through a padded block.
    // False when a temporary block cannot be allocated.
    static bool DecompressPVRTC(const uint8_t* data, bool twoBitsPerPixel, uint32_t width, uint32_t height,
                                uint8_t* destination);
    // Bytes of one PVRTC level: 8 per block, at least two blocks a side, so
    // a 16 x 4 level at 4 bpp takes 64. The upload, the decoder and the
    // readers' size checks all step through a chain by it.
    static uint64_t GetPVRTCLevelSize(uint32_t width, uint32_t height, bool twoBitsPerPixel);

    // A DDS file in memory into RGB (24-bit, DXT1) or RGBA (32-bit, DXT3,
    // DXT5) pixels; false when the data does not hold level 0 or the
    // destination's size is too small.
    static bool DecodeDDS(const uint8_t* data, uint32_t size, uint8_t* destination, uint32_t destinationSize);
    // S3TC blocks into width x height pixels of destination format 1 to 10
    // (rows in block order); false for another format. The source holds
    // GetBlockLevelSize(width, height, 4, 4, 8 or 16, 1) bytes.
    static bool DecodeDXT1(uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
                           uint32_t destinationFormat);
    static bool DecodeDXT3(uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
                           uint32_t destinationFormat);
    static bool DecodeDXT5(uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
                           uint32_t destinationFormat);

    // Resamples to the new size: an exact half in both directions averages
    // 2 x 2 squares, any other size averages four neighbouring samples (which
    // enlarges by repeating and skips pixels when shrinking by more than 2).
    // Source rows are sourceRowLength pixels apart, 0 meaning the width.
    // Nothing happens for a zero size or null pixels.
    static void Resample(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* source,
                         uint32_t newWidth, uint32_t newHeight, uint8_t* destination, uint32_t sourceRowLength);
    // Turns the image in place into a height x width image. Direction 1:
    // output row i is input column width - 1 - i read from the first row to
    // the last; any other: input column i read from the last row to the
    // first. False, with the pixels unchanged, when the working copy cannot
    // be allocated.
    static bool Rotate(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels, uint32_t direction);
    // Mirrors the image in place: rows top for bottom when vertical, else
    // every row left for right. False when the row copy cannot be allocated
    // or a pixel is wider than 16 bytes.
    static bool Flip(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels, bool vertical);
    // 5-6-5 words widened by shifting (low bits 0) into R, G, B bytes; the
    // destination moves on by destinationStep bytes per pixel, so that 4
    // fills RGBA pixels and leaves their fourth byte alone.
    static void ConvertRGB565ToRGB888(uint32_t width, uint32_t height, uint32_t destinationStep,
                                      const uint16_t* source, uint8_t* destination);
    // Between the layouts 1 to 10 (pairs 3/4, 5/6, 7/8, 9/10 alike; sources
    // 4, 5 and 6 have no path, nor ARGB and ABGR to BGRA), and from luminance
    // (32) to 1 to 6, to 5-6-5 (22) or to itself. A missing alpha is 255.
    // False, nothing written, for any other pair, null pixels or a zero
    // size. Source and destination may be the same block: a copy then does
    // nothing, and a widening conversion runs from the last pixel back.
    static bool ConvertPixels(uint32_t width, uint32_t height, const uint8_t* source, uint32_t sourceFormat,
                              uint8_t* destination, uint32_t destinationFormat);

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
    static bool EncodeJPG(uint32_t width, uint32_t height, uint32_t components, const uint8_t* pixels,
                           Buffer& destination, uint32_t quality);

    // Decodes one JPEG texture on its own thread ("JPGDecompressorThread",
    // affinity hint 4). Owned by the texture it decodes, which reads the
    // output only once IsRunning() is false; the destructor waits for the
    // thread. Takes the source and output blocks (engine memory, category 25).
    class JPGDecompressor : public Thread
    {
    public:
        JPGDecompressor();
        ~JPGDecompressor() override;
        // Takes ownership of the two blocks.
        void SetSource(uint8_t* source, uint32_t size);
        bool AllocateOutput(uint32_t width, uint32_t height);
        const uint8_t* GetOutput() const { return m_output; }
        uint32_t GetWidth() const { return m_width; }
        uint32_t GetHeight() const { return m_height; }
        const uint8_t* GetSource() const { return m_source; }
        uint32_t GetSourceSize() const { return m_sourceSize; }
        // Valid once the decode ran; the output is cleared when it failed.
        bool HasDecoded() const { return m_decoded; }
        // The decode on the calling thread, as Run does it.
        int Run() override;

    private:
        uint8_t* m_source = nullptr;
        uint32_t m_sourceSize = 0;
        uint8_t* m_output = nullptr;
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        bool m_decoded = false;
    };

private:
    // Opens the image file whole; an empty one is closed again with a warning.
    static bool OpenImageFile(const String& fileName, File& file);
};

} // namespace EngineCore
} // namespace Orrery
