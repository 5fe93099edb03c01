// Image file queries of the graphics resources: the size of a TGA, JPEG, DDS
// or DDZ image read from its header without decoding the pixels, as textures
// and the download cache's property query ask for it. Core library; static
// functions. Files are opened through File (packs, cache hook, disk); a
// missing file fails silently, a malformed one with a warning (category 3).
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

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

private:
    // Opens the image file whole; an empty one is closed again with a warning.
    static bool OpenImageFile(const String& fileName, File& file);
};

} // namespace EngineCore
} // namespace Orrery
