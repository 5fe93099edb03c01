#include "ImageUtils.h"

#include "File.h"
#include "Log.h"
#include "String.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace Orrery {
namespace EngineCore {

namespace {
// The library reports a fatal error by calling error_exit, which must not
// return: it jumps back into the reader, which then fails.
struct JPGErrorManager
{
    jpeg_error_mgr base;
    jmp_buf jump;
};

void OnJPGError(j_common_ptr info) { longjmp(reinterpret_cast<JPGErrorManager*>(info->err)->jump, 1); }

// Warnings and traces of malformed data are not the engine's log lines.
void OnJPGMessage(j_common_ptr) {}
} // namespace

bool ImageUtils::ReadJPGHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height)
{
    if (!data || size == 0)
        return false;
    jpeg_decompress_struct info;
    JPGErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJPGError;
    errors.base.output_message = OnJPGMessage;
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    bool read = jpeg_read_header(&info, FALSE) == JPEG_HEADER_OK &&
                (info.jpeg_color_space == JCS_RGB || info.jpeg_color_space == JCS_YCbCr);
    if (read)
    {
        width = info.image_width;
        height = info.image_height;
    }
    jpeg_destroy_decompress(&info);
    return read;
}

bool ImageUtils::GetJPGFileInfo(const String& fileName, uint32_t& width, uint32_t& height)
{
    File file;
    if (!OpenImageFile(fileName, file))
        return false;
    bool read = ReadJPGHeader(file.GetData(), file.GetSize(), width, height);
    file.Close();
    return read;
}

} // namespace EngineCore
} // namespace Orrery
