/*
 * Decodes a PNG file into 8-bit RGBA pixels with libpng. Decode empties the result and owns a
 * Reader, which holds the file, libpng's structures and the error text. DecodeWith checks the
 * signature, then runs ReadHeader and ReadRows in that order, and fills the image only when both
 * succeed. libpng's errors come back through OnError as a long jump into whichever of the two is
 * running, which then returns false. Whatever the outcome, Decode releases what the Reader holds.
 */
#include "HostPNG.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace Orrery {
namespace Platform {

using EngineCore::Log;

namespace {
const size_t kSignatureBytes = 8;
const uint32_t kPNGBytesPerPixel = 4;
const png_byte kOpaque = 0xff;

// Incremented before use, so the first decoded image gets 1; atomic, so decodes on different
// threads get different numbers.
std::atomic<uint32_t> s_lastPNGSerial{0};

// Everything a read holds, reached through a pointer in the functions that
// set a jump point: nothing they keep lives in a register across a longjmp.
struct Reader
{
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char reason[128] = "";
};

// libpng requires that this handler does not return. The message is copied first, cut to 127
// characters, for DecodeWith to log after the jump.
void OnError(png_structp png, png_const_charp message)
{
    Reader* reader = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(reader->reason, sizeof(reader->reason), "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// A warning (an odd ancillary chunk) does not stop the read.
void OnWarning(png_structp, png_const_charp) {}

// These two set libpng's jump point and hold no C++ objects, so that its
// longjmp skips no destructor.
bool ReadHeader(Reader& reader, uint32_t& width, uint32_t& height)
{
    // Gives 0 when set and 1 when OnError jumps back, so it has to come before the libpng calls it
    // covers.
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_init_io(reader.png, reader.file);
    // DecodeWith has already read these 8 bytes; without this libpng would look for the signature
    // again and fail.
    png_set_sig_bytes(reader.png, static_cast<int>(kSignatureBytes));
    // Set before png_read_info, which checks the header's sides against it.
    png_set_user_limits(reader.png, HostPNG::kMaxSide, HostPNG::kMaxSide);
    png_read_info(reader.png, reader.info);
    const png_byte colorType = png_get_color_type(reader.png, reader.info);
    const png_byte depth = png_get_bit_depth(reader.png, reader.info);
    if (depth == 16)
        png_set_scale_16(reader.png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(reader.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(reader.png);
    if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(reader.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(reader.png);
    // Adds a byte only where no alpha exists yet: an RGB pixel grows from 3 bytes to 4, the last
    // one 255.
    png_set_add_alpha(reader.png, kOpaque, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader.png);
    // Applies the conversions requested above, so that the row size read below is that of the
    // output.
    png_read_update_info(reader.png, reader.info);
    width = png_get_image_width(reader.png, reader.info);
    height = png_get_image_height(reader.png, reader.info);
    // DecodeWith spaces its rows width * 4 bytes apart; longer rows would overrun the buffer.
    if (png_get_rowbytes(reader.png, reader.info) != static_cast<size_t>(width) * kPNGBytesPerPixel)
        png_error(reader.png, "the image does not come out as 8-bit RGBA");
    return true;
}

bool ReadRows(Reader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    // Reads on to the end chunk, so a file cut off after its pixels fails too.
    png_read_end(reader.png, nullptr);
    return true;
}

bool Fail(const char* path, const char* reason)
{
    Log::WarningF(EngineCore::kLogCategoryLoadSave, "Could not decode the PNG image '%s': %s", path, reason);
    return false;
}

bool DecodeWith(Reader& reader, const char* path, HostImage& image)
{
    reader.file = std::fopen(path, "rb");
    if (!reader.file)
        return Fail(path, std::strerror(errno));
    png_byte signature[kSignatureBytes] = {};
    if (std::fread(signature, 1, kSignatureBytes, reader.file) != kSignatureBytes ||
        png_sig_cmp(signature, 0, kSignatureBytes) != 0)
        return Fail(path, "not a PNG file");
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, &OnError, &OnWarning);
    // Stays null if either creation fails, so one test covers both.
    reader.info = reader.png ? png_create_info_struct(reader.png) : nullptr;
    if (!reader.info)
        return Fail(path, "out of memory");
    uint32_t width = 0;
    uint32_t height = 0;
    if (!ReadHeader(reader, width, height))
        return Fail(path, reader.reason);
    // libpng's limits already hold the sides; the size is checked in 64 bits
    // all the same before anything is allocated.
    const uint64_t bytes = static_cast<uint64_t>(width) * height * kPNGBytesPerPixel;
    const uint64_t maxBytes = static_cast<uint64_t>(HostPNG::kMaxSide) * HostPNG::kMaxSide * kPNGBytesPerPixel;
    if (width == 0 || height == 0 || width > HostPNG::kMaxSide || height > HostPNG::kMaxSide || bytes > maxBytes)
        return Fail(path, "the image is too large");
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    try
    {
        pixels.resize(static_cast<size_t>(bytes));
        rows.resize(height);
    }
    catch (const std::bad_alloc&)
    {
        return Fail(path, "out of memory");
    }
    // With a width of 100, row 2 starts at byte 800.
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = pixels.data() + static_cast<size_t>(y) * width * kPNGBytesPerPixel;
    if (!ReadRows(reader, rows.data()))
        return Fail(path, reader.reason);
    // Reached only after a complete read; the swap hands over the pixels without a copy.
    image.width = width;
    image.height = height;
    image.rgba.swap(pixels);
    image.serial = ++s_lastPNGSerial;
    return true;
}
} // namespace

bool HostPNG::Decode(const char* path, HostImage& image)
{
    // Cleared first, so a failure leaves no earlier picture behind.
    image = HostImage();
    if (!path)
        return Fail("", "no path");
    Reader reader;
    bool decoded = DecodeWith(reader, path, image);
    if (reader.png)
        png_destroy_read_struct(&reader.png, reader.info ? &reader.info : nullptr, nullptr);
    if (reader.file)
        std::fclose(reader.file);
    return decoded;
}

} // namespace Platform
} // namespace Orrery
