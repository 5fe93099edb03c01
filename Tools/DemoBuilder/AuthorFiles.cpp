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

// Decoded to RGBA, bottom-up as the TGA writer takes rows, then encoded
// as a plain 32-bit TGA image.
bool PNGToTarga(const std::string& path, const std::string& png, std::string& targa, std::string& note,
                std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return error = "'" + path + "' is not a PNG image (" + image.message + ")", false;
    image.format = PNG_FORMAT_RGBA;
    // 16-bit samples with no colour-space chunk are taken as the 8-bit ones
    // are (sRGB), so that a picture draws alike at either depth.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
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

// Taken only when the engine's own TGA reader decodes it whole.
bool CheckTarga(const std::string& path, const std::string& bytes, std::string& note, std::string& error)
{
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    if (!ImageUtils::ParseTGAHeader(Bytes(bytes), static_cast<uint32_t>(bytes.size()), width, height,
                                    bytesPerPixel) ||
        (bytesPerPixel != 3 && bytesPerPixel != 4))
        return Refuse(path, "a 24- or 32-bit TGA image", error);
    if (!CheckDrawnSize(path, width, height, bytesPerPixel, note, error))
        return false;
    std::vector<uint8_t> pixels(size_t(width) * height * bytesPerPixel);
    if (!ImageUtils::DecodeTGA(Bytes(bytes), static_cast<uint32_t>(bytes.size()), width, height, pixels.data(),
                               static_cast<uint32_t>(pixels.size())))
        return error = "'" + path + "' is a damaged TGA image", false;
    return true;
}

bool CheckJPEG(const std::string& path, const std::string& bytes, std::string& note, std::string& error)
{
    uint32_t width = 0, height = 0;
    if (!ImageUtils::ReadJPGHeader(Bytes(bytes), static_cast<uint32_t>(bytes.size()), width, height))
        return Refuse(path, "a JPEG image (RGB or YCbCr)", error);
    if (!CheckDrawnSize(path, width, height, 3, note, error))
        return false;
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    if (!ImageUtils::DecodeJPG(Bytes(bytes), static_cast<uint32_t>(bytes.size()), width, height, pixels.data(),
                               static_cast<uint32_t>(pixels.size())))
        return error = "'" + path + "' is a damaged JPEG image", false;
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
    const std::string extension = Extension(path);
    std::string bytes;
    if (extension != "png" && extension != "tga" && extension != "jpg" && extension != "jpeg")
        return error = "'" + path + "': a picture is a .png, .tga or .jpg file", false;
    if (!ReadWhole(path, bytes, error))
        return false;
    if (extension == "png")
    {
        file.extension = "tga";
        return PNGToTarga(path, bytes, file.bytes, file.note, error);
    }
    file.extension = extension == "tga" ? "tga" : "jpg";
    file.bytes = bytes;
    return extension == "tga" ? CheckTarga(path, bytes, file.note, error) : CheckJPEG(path, bytes, file.note, error);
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
