#include "AuthorFiles.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Sound/SNDCheckFileImage.h"
#include "EngineCore/LowLevel/Sound/SNDDecodeOGG.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace DemoBuilder {

namespace {

using Orrery::EngineCore::ImageUtils;
using Orrery::EngineCore::SNDCheckFileImage;
using Orrery::EngineCore::SNDGetOGGBufferInfo;

// The runtime draws a picture whose side is not a power of two at the next
// one, and costs grow with the square: a side drawn larger than this is
// refused (as a pixel map's is). It also bounds what a damaged header can
// make the builder allocate.
const uint64_t kMaxDrawnSide = 2048;
// The runtime's readers take a file's size as a signed 32-bit value; a
// larger file is refused before it is read.
const uintmax_t kMaxFileBytes = 0x7FFFFFFF;
// The runtime plays mono and stereo only.
const int32_t kMaxChannels = 2;

std::string Extension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error)
{
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    if (std::filesystem::is_directory(status))
        return error = "'" + path + "' is a folder, not a file", false;
    // A pipe or a device would be read without end.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return error = "'" + path + "' is not a plain file", false;
    const uintmax_t size = std::filesystem::file_size(path, failure);
    if (!failure && size > kMaxFileBytes)
        return error = "'" + path + "' is larger than " + std::to_string(kMaxFileBytes) + " bytes", false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return error = "'" + path + "' cannot be read: " + std::strerror(errno), false;
    std::ostringstream whole;
    whole << in.rdbuf();
    if (in.bad())
        return error = "'" + path + "' cannot be read", false;
    bytes = whole.str();
    if (bytes.empty())
        return error = "'" + path + "' is empty", false;
    // Its size may not have been known before it was read (or it grew).
    if (bytes.size() > kMaxFileBytes)
        return error = "'" + path + "' is larger than " + std::to_string(kMaxFileBytes) + " bytes", false;
    return true;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

bool Refuse(const std::string& path, const char* what, std::string& error)
{
    error = "'" + path + "' is not " + what;
    return false;
}

// The side the runtime's texture readers give a picture's side: a power of
// two stays, another is raised to the next (at least 2).
uint64_t DrawnSide(uint64_t side)
{
    if ((side & (side - 1)) == 0)
        return side;
    uint64_t drawn = 2;
    while (drawn < side)
        drawn <<= 1;
    return drawn;
}

std::string Amount(uint64_t count)
{
    if (count >= (uint64_t(1) << 20))
        return std::to_string((count + (uint64_t(1) << 19)) >> 20) + " MiB";
    return std::to_string((count + 512) >> 10) + " KiB";
}

// Refused when a side is drawn above the limit; a picture the runtime grows
// is taken, with a note of the size it is drawn at and what that costs.
bool CheckDrawnSize(const std::string& path, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                    std::string& note, std::string& error)
{
    if (width == 0 || height == 0)
        return error = "'" + path + "' has no pixels", false;
    const uint64_t drawnWidth = DrawnSide(width), drawnHeight = DrawnSide(height);
    const std::string drawn = "'" + path + "' is " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels, drawn as " + std::to_string(drawnWidth) + " x " + std::to_string(drawnHeight) +
                              " (" + Amount(drawnWidth * drawnHeight * bytesPerPixel) + " of memory for its pixels)";
    if (drawnWidth > kMaxDrawnSide || drawnHeight > kMaxDrawnSide)
        return error = drawn + ": a picture is drawn at most " + std::to_string(kMaxDrawnSide) +
                       " pixels a side; make it " + std::to_string(kMaxDrawnSide) + " pixels a side or less",
               false;
    if (drawnWidth != width || drawnHeight != height)
        note = drawn + ": sides of a power of two are drawn as they are";
    return true;
}

// The PNG's header read, to be decoded as format. 16-bit samples with no
// colour-space chunk are taken as the 8-bit ones are (sRGB), so that a
// picture reads alike at either depth.
bool OpenPNG(const std::string& path, const std::string& png, uint32_t format, png_image& image, std::string& error)
{
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return error = "'" + path + "' is not a PNG image (" + image.message + ")", false;
    image.format = format;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    return true;
}

// Decoded to RGBA, bottom-up as the TGA writer takes rows, then encoded
// as a plain 32-bit TGA image.
bool PNGToTarga(const std::string& path, const std::string& png, std::string& targa, std::string& note,
                std::string& error)
{
    png_image image;
    if (!OpenPNG(path, png, PNG_FORMAT_RGBA, image, error))
        return false;
    if (!CheckDrawnSize(path, image.width, image.height, 4, note, error))
    {
        png_image_free(&image);
        return false;
    }
    const int32_t stride = static_cast<int32_t>(PNG_IMAGE_ROW_STRIDE(image));
    std::vector<uint8_t> pixels(PNG_IMAGE_BUFFER_SIZE(image, stride));
    // A negative stride asks for the bottom row first.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), -stride, nullptr))
        return error = "'" + path + "' is a damaged PNG image (" + image.message + ")", false;
    uint64_t bound = ImageUtils::GetTGAEncodedBound(image.width, image.height, 4);
    targa.assign(static_cast<size_t>(bound), '\0');
    uint32_t size = static_cast<uint32_t>(bound);
    if (!ImageUtils::EncodeTGA(image.width, image.height, 4, pixels.data(),
                               reinterpret_cast<uint8_t*>(&targa[0]), size, false, false))
        return error = "'" + path + "' cannot be turned into a TGA image", false;
    targa.resize(size);
    return true;
}

// A picture's pixels as the engine's own readers decode them: R, G, B (and
// A), rows from the bottom.
struct Pixels
{
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    std::vector<uint8_t> bytes;
};

// Taken only when the engine's own TGA reader decodes it whole; fits
// (width, height, bytes per pixel) refuses a size, with its reason, before
// the pixels are made.
template <typename Fits>
bool DecodeTarga(const std::string& path, const std::string& bytes, Fits fits, Pixels& out, std::string& error)
{
    if (!ImageUtils::ParseTGAHeader(Bytes(bytes), static_cast<uint32_t>(bytes.size()), out.width, out.height,
                                    out.bytesPerPixel) ||
        (out.bytesPerPixel != 3 && out.bytesPerPixel != 4))
        return Refuse(path, "a 24- or 32-bit TGA image", error);
    if (!fits(out.width, out.height, out.bytesPerPixel))
        return false;
    out.bytes.resize(size_t(out.width) * out.height * out.bytesPerPixel);
    if (!ImageUtils::DecodeTGA(Bytes(bytes), static_cast<uint32_t>(bytes.size()), out.width, out.height,
                               out.bytes.data(), static_cast<uint32_t>(out.bytes.size())))
        return error = "'" + path + "' is a damaged TGA image", false;
    return true;
}

template <typename Fits>
bool DecodeJPEG(const std::string& path, const std::string& bytes, Fits fits, Pixels& out, std::string& error)
{
    out.bytesPerPixel = 3;
    if (!ImageUtils::ReadJPGHeader(Bytes(bytes), static_cast<uint32_t>(bytes.size()), out.width, out.height))
        return Refuse(path, "a JPEG image (RGB or YCbCr)", error);
    if (!fits(out.width, out.height, out.bytesPerPixel))
        return false;
    out.bytes.resize(size_t(out.width) * out.height * 3);
    if (!ImageUtils::DecodeJPG(Bytes(bytes), static_cast<uint32_t>(bytes.size()), out.width, out.height,
                               out.bytes.data(), static_cast<uint32_t>(out.bytes.size())))
        return error = "'" + path + "' is a damaged JPEG image", false;
    return true;
}

// The extension of a picture's path, lower case; false when it names no
// picture format the builder reads.
bool PictureExtension(const std::string& path, std::string& extension, std::string& error)
{
    extension = Extension(path);
    if (extension != "png" && extension != "tga" && extension != "jpg" && extension != "jpeg")
        return error = "'" + path + "': a picture is a .png, .tga or .jpg file", false;
    return true;
}

// Grey levels from decoded pixels, rows turned to run from the top; a
// colour counts by its brightness.
void ToGrey(const Pixels& pixels, GreyPicture& picture)
{
    picture.width = pixels.width;
    picture.height = pixels.height;
    picture.levels.resize(size_t(pixels.width) * pixels.height);
    for (uint32_t row = 0; row < pixels.height; ++row)
    {
        const uint8_t* in = pixels.bytes.data() + size_t(pixels.height - 1 - row) * pixels.width * pixels.bytesPerPixel;
        for (uint32_t column = 0; column < pixels.width; ++column, in += pixels.bytesPerPixel)
            picture.levels[size_t(row) * pixels.width + column] =
                static_cast<uint8_t>((2126u * in[0] + 7152u * in[1] + 722u * in[2] + 5000u) / 10000u);
    }
}

// A height map's size, which bounds what the builder allocates for it.
bool HeightMapFits(const std::string& path, uint32_t width, uint32_t height, uint32_t mostSide, std::string& error)
{
    if (width > 0 && height > 0 && width <= mostSide && height <= mostSide)
        return true;
    error = "'" + path + "' is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels: a height map is at most " + std::to_string(mostSide) + " pixels a side";
    return false;
}

// A PNG's pixels as RGBA, rows from the bottom as the other readers give
// them, so that a colour or a transparent pixel counts alike in every
// format.
bool DecodePNGPixels(const std::string& path, const std::string& png, uint32_t mostSide, Pixels& out,
                     std::string& error)
{
    png_image image;
    if (!OpenPNG(path, png, PNG_FORMAT_RGBA, image, error))
        return false;
    if (!HeightMapFits(path, image.width, image.height, mostSide, error))
    {
        png_image_free(&image);
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    out.bytesPerPixel = 4;
    const int32_t stride = static_cast<int32_t>(PNG_IMAGE_ROW_STRIDE(image));
    out.bytes.resize(PNG_IMAGE_BUFFER_SIZE(image, stride));
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), -stride, nullptr))
        return error = "'" + path + "' is a damaged PNG image (" + image.message + ")", false;
    return true;
}

// A RIFF WAVE file of samples the runtime's sound reader takes.
bool CheckWave(const std::string& path, const std::string& bytes, std::string& error)
{
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return Refuse(path, "a WAV sound", error);
    if (!SNDCheckFileImage(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return Refuse(path, "a WAV sound of 8- or 16-bit PCM or mu-law samples in one or two channels", error);
    return true;
}

// An Ogg Vorbis stream of one or two channels, as the runtime's decoder
// opens it.
bool CheckOggVorbis(const std::string& path, const std::string& bytes, const char* what, std::string& error)
{
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    if (!SNDGetOGGBufferInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), channels, rate, duration, pcmSize))
        return Refuse(path, what, error);
    if (channels < 1 || channels > kMaxChannels)
        return error = "'" + path + "' has " + std::to_string(channels) + " channels, not one or two", false;
    return true;
}

} // namespace

bool ReadAuthorPicture(const std::string& path, AuthorFile& file, std::string& error)
{
    std::string extension, bytes;
    if (!PictureExtension(path, extension, error) || !ReadWhole(path, bytes, error))
        return false;
    if (extension == "png")
    {
        file.extension = "tga";
        return PNGToTarga(path, bytes, file.bytes, file.note, error);
    }
    file.extension = extension == "tga" ? "tga" : "jpg";
    file.bytes = bytes;
    auto drawn = [&](uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
        return CheckDrawnSize(path, width, height, bytesPerPixel, file.note, error);
    };
    Pixels pixels;
    return extension == "tga" ? DecodeTarga(path, bytes, drawn, pixels, error)
                              : DecodeJPEG(path, bytes, drawn, pixels, error);
}

bool ReadAuthorGreyPicture(const std::string& path, uint32_t mostSide, GreyPicture& picture, std::string& error)
{
    std::string extension, bytes;
    if (!PictureExtension(path, extension, error) || !ReadWhole(path, bytes, error))
        return false;
    auto fits = [&](uint32_t width, uint32_t height, uint32_t) {
        return HeightMapFits(path, width, height, mostSide, error);
    };
    Pixels pixels;
    if (!(extension == "png"   ? DecodePNGPixels(path, bytes, mostSide, pixels, error)
          : extension == "tga" ? DecodeTarga(path, bytes, fits, pixels, error)
                               : DecodeJPEG(path, bytes, fits, pixels, error)))
        return false;
    ToGrey(pixels, picture);
    return true;
}

bool ReadAuthorSound(const std::string& path, AuthorFile& file, std::string& error)
{
    const std::string extension = Extension(path);
    if (extension != "wav" && extension != "ogg")
        return error = "'" + path + "': a sound is a .wav or .ogg file", false;
    if (!ReadWhole(path, file.bytes, error))
        return false;
    file.extension = "snd";
    return extension == "wav" ? CheckWave(path, file.bytes, error)
                              : CheckOggVorbis(path, file.bytes, "an Ogg Vorbis sound", error);
}

bool ReadAuthorMusic(const std::string& path, AuthorFile& file, std::string& error)
{
    if (Extension(path) != "ogg")
        return error = "'" + path + "': music is an Ogg Vorbis .ogg file", false;
    if (!ReadWhole(path, file.bytes, error))
        return false;
    file.extension = "mus";
    return CheckOggVorbis(path, file.bytes, "an Ogg Vorbis file", error);
}

} // namespace DemoBuilder
