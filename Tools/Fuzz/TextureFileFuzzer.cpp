// libFuzzer targets of the texture file readers, one per family, chosen by
// TEXTURE_FUZZ_FAMILY when built: 0 TGA, 1 DDS and DDZ, 2 JPEG, 3 PVR, ETC
// and ATC. An input is the file itself; it goes through the texture's
// reader (device initialised, every compressed format reported, at most
// 512 pixels a side) and through the in-memory decoders into a destination
// of exactly the size the header asks for, so that ASan sees any overrun.
// A JPEG texture's decode is finished before the next input.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kMaxSide = 512;

// The in-memory decoders, into exactly the bytes the header asks for.
void DecodeInMemory(const uint8_t* data, uint32_t size)
{
    uint32_t width = 0, height = 0, bytesPerPixel = 0, format = 0, levels = 0;
    std::vector<uint8_t> out;
    auto fits = [&](uint32_t bytes) {
        if (!width || !height || width > kMaxSide || height > kMaxSide)
            return false;
        out.assign(static_cast<size_t>(width) * height * bytes, 0);
        return true;
    };
#if TEXTURE_FUZZ_FAMILY == 0
    if (ImageUtils::ParseTGAHeader(data, size, width, height, bytesPerPixel) && bytesPerPixel >= 3 &&
        bytesPerPixel <= 4 && fits(bytesPerPixel))
        ImageUtils::DecodeTGA(data, size, width, height, out.data(), static_cast<uint32_t>(out.size()));
#elif TEXTURE_FUZZ_FAMILY == 1
    if (ImageUtils::ParseDDSHeader(data, size, width, height, bytesPerPixel, format, levels) && fits(bytesPerPixel))
        ImageUtils::DecodeDDS(data, size, out.data(), static_cast<uint32_t>(out.size()));
#elif TEXTURE_FUZZ_FAMILY == 2
    if (ImageUtils::ReadJPGHeader(data, size, width, height) && fits(3))
        ImageUtils::DecodeJPG(data, size, width, height, out.data(), static_cast<uint32_t>(out.size()));
#else
    if (ImageUtils::ParsePVRHeader(data, size, width, height, bytesPerPixel, format, levels) && fits(bytesPerPixel))
        ImageUtils::DecodePVR(data, size, width, height, out.data(), static_cast<uint32_t>(out.size()));
#endif
    (void)format;
    (void)levels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = FuzzSupport::KernelHome({"Resources/Textures"});
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->GetGFXDevice();
    device->SetInitialized(true);
    GFXDevice::TextureCaps caps;
    caps.maxTextureSize = kMaxSide;
    caps.pvrtc = caps.etc1 = caps.atc = caps.dxt = true;
    device->SetTextureCaps(caps);

    DecodeInMemory(data, static_cast<uint32_t>(size));
#if TEXTURE_FUZZ_FAMILY == 0
    const char* const extensions[] = {"tga"};
#elif TEXTURE_FUZZ_FAMILY == 1
    const char* const extensions[] = {"dds", "ddz"};
#elif TEXTURE_FUZZ_FAMILY == 2
    const char* const extensions[] = {"jpg"};
#else
    const char* const extensions[] = {"pvr", "etc", "atc"};
#endif
    for (const char* extension : extensions)
    {
        std::string path = home + "Resources/Textures/fuzz." + extension;
        if (!FuzzSupport::WriteFile(path, data, size))
            abort();
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        String name(path.c_str());
        const std::string ext(extension);
        if (ext == "tga")
            texture->LoadTGA(name);
        else if (ext == "dds")
            texture->LoadDDS(name);
        else if (ext == "ddz")
            texture->LoadDDZ(name);
        else if (ext == "jpg")
            texture->LoadJPG(name);
        else if (ext == "pvr")
            texture->LoadPVR(name);
        else if (ext == "etc")
            texture->LoadETC(name);
        else
            texture->LoadATC(name);
        // Waits for a pending decode, then drops what the factory still holds.
        texture->Destroy();
        while (kernel->GetResourceFactory()->UpdateAsyncLoadingResources() != 0)
        {
        }
        texture->Release();
        unlink(path.c_str());
    }
    return 0;
}
