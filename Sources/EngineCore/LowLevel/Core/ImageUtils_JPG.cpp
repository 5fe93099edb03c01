#include "ImageUtils.h"

#include "Buffer.h"
#include "File.h"
#include "Log.h"
#include "Memory.h"
#include "String.h"

#include "EngineCore/External/JPG/JPGMemoryWrapper.h"

#include <csetjmp>
#include <cstdio>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

// The codec's system memory back-end, which its memory manager calls for
// every pool and large block. Defined here, beside the reader and writer,
// they take the place of the codec's own (which call malloc and free), so
// that its memory reaches the engine's totals.
extern "C" {
void* jpeg_get_small(j_common_ptr, size_t size) { return Orrery::EngineCore::JPGMemoryWrapper::Alloc(size); }
void jpeg_free_small(j_common_ptr, void* block, size_t) { Orrery::EngineCore::JPGMemoryWrapper::Free(block); }
void* jpeg_get_large(j_common_ptr, size_t size) { return Orrery::EngineCore::JPGMemoryWrapper::Alloc(size); }
void jpeg_free_large(j_common_ptr, void* block, size_t) { Orrery::EngineCore::JPGMemoryWrapper::Free(block); }
}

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

// The library hands over only the first warning of an image (the end of
// truncated data among them, where it ends the image itself); traces stay off.
void OnJPGMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    Log::WarningF(kLogCategoryLoadSave, "JPEG data : %s", text);
}

// Errors jump back to the caller's setjmp instead of ending the process;
// the first warning of an image reaches the log.
jpeg_error_mgr* UseErrorManager(JPGErrorManager& errors)
{
    jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJPGError;
    errors.base.output_message = OnJPGMessage;
    return manager;
}

// The compressor writes into a Buffer that doubles whenever it fills, so that
// no image, however small beside its headers, runs out of room.
struct JPGBufferDestination
{
    jpeg_destination_mgr base;
    Buffer* buffer;
};

const uint32_t kJPGFirstCapacity = 4096;

// The library writes a byte before it checks for room: start with some.
void OnJPGInitDestination(j_compress_ptr info)
{
    JPGBufferDestination* destination = reinterpret_cast<JPGBufferDestination*>(info->dest);
    if (!destination->buffer->Reserve(kJPGFirstCapacity))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    destination->base.next_output_byte = destination->buffer->GetData();
    destination->base.free_in_buffer = destination->buffer->GetCapacity();
}

// Called when the whole capacity is written.
boolean OnJPGEmptyOutputBuffer(j_compress_ptr info)
{
    JPGBufferDestination* destination = reinterpret_cast<JPGBufferDestination*>(info->dest);
    Buffer* buffer = destination->buffer;
    uint32_t used = buffer->GetCapacity();
    uint64_t grown = used ? static_cast<uint64_t>(used) * 2 : kJPGFirstCapacity;
    if (grown > UINT32_MAX - kJPGFirstCapacity)
        grown = UINT32_MAX - kJPGFirstCapacity;
    // The size first: growing keeps only the bytes within it.
    if (grown <= used || !buffer->SetSize(used) || !buffer->Reserve(static_cast<uint32_t>(grown)))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    destination->base.next_output_byte = buffer->GetData() + used;
    destination->base.free_in_buffer = buffer->GetCapacity() - used;
    return TRUE;
}

void OnJPGTermDestination(j_compress_ptr info)
{
    JPGBufferDestination* destination = reinterpret_cast<JPGBufferDestination*>(info->dest);
    destination->buffer->SetSize(
        static_cast<uint32_t>(destination->buffer->GetCapacity() - destination->base.free_in_buffer));
}
} // namespace

bool ImageUtils::ReadJPGHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height)
{
    if (!data || size == 0)
        return false;
    jpeg_decompress_struct info;
    JPGErrorManager errors;
    info.err = UseErrorManager(errors);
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

bool ImageUtils::EncodeJPG(uint32_t width, uint32_t height, uint32_t components, const uint8_t* pixels,
                           Buffer& destination, uint32_t quality)
{
    destination.SetSize(0);
    if (components != 3 || !pixels || width == 0 || height == 0)
        return false;
    jpeg_compress_struct info;
    JPGErrorManager errors;
    JPGBufferDestination output;
    info.err = UseErrorManager(errors);
    if (setjmp(errors.jump))
    {
        jpeg_destroy_compress(&info);
        destination.SetSize(0);
        return false;
    }
    jpeg_create_compress(&info);
    output.base.init_destination = OnJPGInitDestination;
    output.base.empty_output_buffer = OnJPGEmptyOutputBuffer;
    output.base.term_destination = OnJPGTermDestination;
    output.buffer = &destination;
    info.dest = &output.base;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, static_cast<int>(quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (info.next_scanline < height)
    {
        JSAMPROW row = const_cast<uint8_t*>(pixels + (height - 1 - info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

namespace {
// Decodes the started image's rows bottom-up into the output, which holds
// output_width x output_height x 3 bytes.
void ReadJPGRows(jpeg_decompress_struct& info, uint8_t* output)
{
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = output + (info.output_height - 1 - info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
}
} // namespace

bool ImageUtils::DecodeJPG(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination,
                           uint32_t destinationSize)
{
    if (!data || !size || !width || !height || !destination ||
        static_cast<uint64_t>(width) * height * 3 > destinationSize)
        return false;
    jpeg_decompress_struct info;
    JPGErrorManager errors;
    info.err = UseErrorManager(errors);
    // Volatile: changed between setjmp and a possible longjmp.
    uint8_t* volatile scratch = nullptr;
    volatile uint32_t scratchSize = 0;
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&info);
        if (scratch)
            Memory::Free(scratch, scratchSize);
        return false;
    }
    jpeg_create_decompress(&info);
    // The library's memory source ends exhausted data with an end-of-image
    // marker (and a warning) and clamps skips to the data left, so that a
    // truncated file neither spins nor reads past its end.
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, FALSE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Three bytes per pixel whatever the file's colour space.
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&info);
    jpeg_start_decompress(&info);
    if (info.output_width == width && info.output_height == height && info.output_components == 3)
    {
        ReadJPGRows(info, destination);
    }
    else
    {
        uint64_t bytes = static_cast<uint64_t>(info.output_width) * info.output_height * 3;
        if (info.output_components != 3 || bytes == 0 || bytes > UINT32_MAX)
            ERREXIT(&info, JERR_BAD_DCTSIZE);
        scratchSize = static_cast<uint32_t>(bytes);
        scratch = static_cast<uint8_t*>(LUMO_ALLOC(scratchSize, kMemCategoryTextures));
        if (!scratch)
            ERREXIT(&info, JERR_OUT_OF_MEMORY);
        ReadJPGRows(info, scratch);
        Resample(info.output_width, info.output_height, 3, scratch, width, height, destination, 0);
        Memory::Free(scratch, scratchSize);
        scratch = nullptr;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

ImageUtils::JPGDecompressor::JPGDecompressor()
{
    SetName("JPGDecompressorThread");
    SetAffinity(4);
}

ImageUtils::JPGDecompressor::~JPGDecompressor()
{
    while (IsRunning())
        usleep(1000);
    if (m_source)
        Memory::Free(m_source, m_sourceSize);
    if (m_output)
        Memory::Free(m_output, m_width * m_height * 3);
}

void ImageUtils::JPGDecompressor::SetSource(uint8_t* source, uint32_t size)
{
    m_source = source;
    m_sourceSize = size;
}

bool ImageUtils::JPGDecompressor::AllocateOutput(uint32_t width, uint32_t height)
{
    uint64_t bytes = static_cast<uint64_t>(width) * height * 3;
    if (m_output || bytes == 0 || bytes > UINT32_MAX)
        return false;
    m_output = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(bytes), kMemCategoryTextures));
    if (!m_output)
        return false;
    m_width = width;
    m_height = height;
    return true;
}

int ImageUtils::JPGDecompressor::Run()
{
    bool decoded = false;
    try
    {
        decoded = DecodeJPG(m_source, m_sourceSize, m_width, m_height, m_output, m_width * m_height * 3);
    }
    catch (...)
    {
        decoded = false;
    }
    m_decoded = decoded;
    return decoded ? 0 : 1;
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
