#include "ImageUtils.h"

#include "File.h"
#include "Log.h"
#include "String.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Up to and including the bits-per-pixel byte of the 18-byte header.
const uint32_t kTGAInfoSize = 17;
} // namespace

bool ImageUtils::GetTGAFileInfo(const String& fileName, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(fileName, file))
        return false;
    bool read = false;
    const uint8_t* data = file.GetData();
    if (file.GetSize() < kTGAInfoSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
    }
    else
    {
        width = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8;
        height = static_cast<uint32_t>(data[14]) | static_cast<uint32_t>(data[15]) << 8;
        bytesPerPixel = data[16] / 8u;
        read = true;
    }
    file.Close();
    return read;
}

} // namespace EngineCore
} // namespace Orrery
