/*
 * Loads a JPEG file into an RGB texture, on a decoder that may work in the background. LoadJPG
 * copies the file, checks the header and starts the decoder; CompleteAsyncLoad then turns the
 * finished pixels into a texture. Until that call m_decoder holds the running job, so a true
 * result from LoadJPG can mean that the texture is still to come.
 */
#include "GFXTexture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kJPGFirstByteMarker = 0xFF;
const uint8_t kJPGFirstByteStart = 0xD8;

// A power of two stays as it is, 0 gives 2, and 300 becomes 512. The second bound ends the loop at
// the top bit, as one more shift would give 0 and never reach the side.
uint32_t RaiseJPGSide(uint32_t side)
{
    if (side && !(side & (side - 1)))
        return side;
    uint32_t result = 2;
    while (result < side && result < 0x80000000u)
        result <<= 1;
    return result;
}
} // namespace

bool GFXTexture::LoadJPG(const String& fileName)
{
    File file;
    if (!file.OpenForLoad(fileName.GetBuffer(), true, "", false, 0, false))
        return false;
    uint32_t size = file.GetSize();
    if (!size)
    {
        file.Close();
        ContentDamage::RecordFile(fileName, "empty");
        return false;
    }
    // Copied, as the file closes before the decoder reads the bytes.
    uint8_t* source = static_cast<uint8_t*>(LUMO_ALLOC(size, kMemCategoryTextures));
    if (source)
        std::memcpy(source, file.GetData(), size);
    file.Close();
    ImageUtils::JPGDecompressor* decoder =
        source ? Memory::New<ImageUtils::JPGDecompressor>(kMemCategoryTextures) : nullptr;
    if (!decoder)
    {
        if (source)
            Memory::Free(source, size);
        return false;
    }
    decoder->SetSource(source, size);
    uint32_t width = 0, height = 0;
    bool accepted = (source[0] == kJPGFirstByteMarker || source[0] == kJPGFirstByteStart) &&
                    ImageUtils::ReadJPGHeader(source, size, width, height) &&
                    decoder->AllocateOutput(RaiseJPGSide(width), RaiseJPGSide(height));
    if (!accepted)
    {
        Memory::Delete(decoder);
        // A file that is there and gives no image is damaged content.
        ContentDamage::RecordFile(fileName, "not an image the reader reads");
        return false;
    }
    m_decoder = decoder;
    if (!decoder->Start())
    {
        decoder->Run();
        return CompleteAsyncLoad();
    }
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory || !factory->AddAsyncLoadingResource(this))
    {
        // Nothing will poll it: finish here.
        while (!CompleteAsyncLoad())
            usleep(1000);
        // CompleteAsyncLoad also returns true after a failed decode, so the format tells whether a
        // texture exists.
        return m_format != kFormatNone;
    }
    return true;
}

bool GFXTexture::CompleteAsyncLoad()
{
    if (!m_decoder)
        return true;
    if (m_decoder->IsRunning())
        return false;
    ImageUtils::JPGDecompressor* decoder = m_decoder;
    // Cleared before the texture is made, so a later poll returns at once.
    m_decoder = nullptr;
    if (decoder->HasDecoded())
        Create(kFormatRGB, 0, kUsageCompressible, decoder->GetWidth(), decoder->GetHeight(), 1, decoder->GetOutput(),
               0, 0);
    else
        Log::WarningF(kLogCategoryLoadSave, "Could not decode image file : '%s'", GetName().GetBuffer());
    Memory::Delete(decoder);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
