#include "GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// The order in which a texture's candidate files are formed.
const char* const kCandidateExtensions[] = {"gxt", "tpl", "pvr", "etc", "atc", "ddz", "dds", "jpg", "tga"};
const uint32_t kCandidateExtensionCount = sizeof(kCandidateExtensions) / sizeof(kCandidateExtensions[0]);

bool IsPowerOfTwo(uint32_t value) { return value && !(value & (value - 1)); }

// Level-0 bytes the graphic-memory statistics count for a format.
uint64_t GetLevelMemory(uint8_t format, uint64_t width, uint64_t height)
{
    uint64_t pixels = width * height;
    switch (format)
    {
    case 1: case 2: case 15: return pixels * 3;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 17: case 38: case 39: case 40:
    case 41: return pixels * 4;
    case 11: case 23: case 29: return (pixels * 3) >> 3;
    case 12: case 13: case 30: return (pixels * 3) >> 2;
    case 16: case 22: case 26: case 27: case 28: case 31: return pixels * 2;
    case 18: case 20: case 34: case 36: return pixels / 4;
    case 19: case 21: case 35: case 37: return pixels / 2;
    case 32: case 33: return pixels;
    default: return 0;
    }
}
} // namespace

GFXTexture::GFXTexture() : Resource(kResourceTypeTexture) {}

GFXTexture::~GFXTexture() { Destroy(); }

void GFXTexture::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXTexture::Create(uint8_t format, uint8_t kind, uint32_t usageFlags, uint32_t width, uint32_t height,
                        uint32_t depth, const uint8_t* pixels, uint32_t mipLevelCount, uint32_t creationValue)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device || !device->IsInitialized())
    {
        Log::Warning(kLogCategoryNone, "Graphic device not initialized");
        return false;
    }
    if (m_format)
        Destroy();
    const GFXDevice::TextureCaps caps = device->GetTextureCaps();
    bool powerOfTwo = IsPowerOfTwo(width) && IsPowerOfTwo(height);
    uint32_t limit = caps.maxTextureSize;
    if (!powerOfTwo && !caps.nonPowerOfTwo)
    {
        Log::Warning(kLogCategoryNone, "Graphic device does not support non power of two textures");
        return false;
    }
    // Volume textures cannot be made on this platform.
    if (width > limit || height > limit || width > 0xFFFF || height > 0xFFFF || depth == 0 || depth >= 2)
        return false;
    if (mipLevelCount == 0)
    {
        uint32_t levelsX = IsPowerOfTwo(width) ? ImageUtils::GetFullChainLevelCount(width, 1) : 0;
        uint32_t levelsY = IsPowerOfTwo(height) ? ImageUtils::GetFullChainLevelCount(1, height) : 0;
        mipLevelCount = levelsX > levelsY ? levelsX : levelsY;
    }
    if (!pixels || !powerOfTwo || !caps.mipLevelsWithData || mipLevelCount == 0)
        mipLevelCount = 1;
    if (mipLevelCount > 0xFF)
        mipLevelCount = 0xFF;
    m_format = format;
    m_kind = kind;
    m_usageFlags = usageFlags;
    m_width = static_cast<uint16_t>(width);
    m_height = static_cast<uint16_t>(height);
    m_depth = static_cast<uint16_t>(depth);
    m_mipLevelCount = static_cast<uint8_t>(mipLevelCount);
    m_dimensionCode = powerOfTwo ? 0 : 1;
    m_creationValue = creationValue;
    Memory::AddGraphicAllocation(this, GetDataSize());
    return true;
}

bool GFXTexture::CreateRGBA(uint32_t width, uint32_t height, uint32_t depth, const uint8_t* pixels,
                            uint32_t mipLevelCount)
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
    // Checked before Create, whose full-chain rule would turn a refused level
    // count into one level.
    if (!device || !width || !height || !mipLevelCount || mipLevelCount > 0xFF)
        return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    uint8_t* white = nullptr;
    if (!pixels)
    {
        if (mipLevelCount != 1 || bytes > UINT32_MAX)
            return false;
        white = static_cast<uint8_t*>(Memory::Alloc(static_cast<uint32_t>(bytes), kMemCategoryTextures, __FILE__, __LINE__));
        if (!white)
            return false;
        std::memset(white, 0xFF, bytes);
    }
    uint32_t handle = 0;
    bool created = device->CreateTexture(handle, kFormatRGBA, width, height, mipLevelCount, 0, 0,
                                         pixels ? pixels : white, kFormatRGBA);
    Memory::Free(white, static_cast<uint32_t>(bytes));
    if (!created || !Create(kFormatRGBA, 0, 0, width, height, depth, pixels, mipLevelCount, 0))
    {
        device->DestroyTexture(handle);
        return false;
    }
    // The device keeps level 0 alone of a size that is not a power of two.
    m_mipLevelCount = static_cast<uint8_t>(m_dimensionCode ? 1 : mipLevelCount);
    m_storageKind = GFXDevice::kAttachmentTexture;
    m_deviceHandle = handle;
    return true;
}

bool GFXTexture::CreateDepthRenderbuffer(uint8_t format, uint32_t width, uint32_t height)
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
    uint32_t handle = 0;
    if (!device || !width || !height || width > 0xFFFF || height > 0xFFFF ||
        !device->CreateRenderbuffer(handle, format, width, height))
        return false;
    Destroy();
    m_format = format;
    m_width = static_cast<uint16_t>(width);
    m_height = static_cast<uint16_t>(height);
    m_mipLevelCount = 1;
    m_storageKind = GFXDevice::kAttachmentRenderbuffer;
    m_deviceHandle = handle;
    Memory::AddGraphicAllocation(this, GetDataSize());
    return true;
}

uint8_t GFXTexture::GetFlags() const
{
    return static_cast<uint8_t>((m_dimensionCode ? kFlagNonPowerOfTwo : 0) | (m_mipLevelCount > 1 ? kFlagMipmaps : 0));
}

void GFXTexture::Destroy()
{
    // Never torn down under its decoder.
    while (!CompleteAsyncLoad())
        usleep(1000);
    if (m_deviceHandle)
    {
        Kernel* kernel = Kernel::GetInstance();
        GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
        if (device && m_storageKind == GFXDevice::kAttachmentRenderbuffer)
            device->DestroyRenderbuffer(m_deviceHandle);
        else if (device)
            device->DestroyTexture(m_deviceHandle);
        m_deviceHandle = 0;
    }
    m_storageKind = 0;
    if (m_format)
        Memory::RemoveGraphicAllocation(this, GetDataSize());
    m_format = kFormatNone;
    m_kind = 0;
    m_width = 0;
    m_height = 0;
    m_depth = 1;
    m_usageFlags = 0;
    m_mipLevelCount = 0;
    m_dimensionCode = 0;
}

uint32_t GFXTexture::GetDataSize() const
{
    uint64_t level = GetLevelMemory(m_format, m_width, m_height);
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_mipLevelCount; ++i, level /= 4)
        total += level;
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

bool GFXTexture::Load()
{
    Destroy();
    const String& name = GetName();
    String folder = String::ExtractDirectory(name, false, true);
    String base(name.GetBuffer() + folder.GetCharCount());
    if (base.IsEmpty())
        base = name;
    Kernel* kernel = Kernel::GetInstance();
    const String* roots[2] = {&kernel->GetSecondaryDataDirectory(), &kernel->GetHomeDirectory()};
    for (const String* root : roots)
    {
        if (root == roots[0] && root->IsEmpty())
            continue;
        String prefix(*root);
        prefix += folder;
        prefix += ResourceFactory::GetRootFolder();
        prefix += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
        prefix += base;
        prefix += '.';
        for (uint32_t i = 0; i < kCandidateExtensionCount; ++i)
        {
            String path(prefix);
            path += kCandidateExtensions[i];
            if (ReadCandidate(path))
            {
                NotifyLoaded();
                return true;
            }
        }
    }
    NotifyLoaded();
    return true;
}

// The readers are asked in this fixed order; "tpl" and "gxt" have none here.
bool GFXTexture::ReadCandidate(const String& path)
{
    static const struct
    {
        const char* suffix;
        Reader reader;
    } kReaders[] = {
        {".etc", &GFXTexture::LoadETC}, {".pvr", &GFXTexture::LoadPVR}, {".atc", &GFXTexture::LoadATC},
        {".dds", &GFXTexture::LoadDDS}, {".tga", &GFXTexture::LoadTGA}, {".ddz", &GFXTexture::LoadDDZ},
        {".jpg", &GFXTexture::LoadJPG},
    };
    for (const auto& entry : kReaders)
    {
        if (path.EndsWith(entry.suffix))
            return (this->*entry.reader)(path);
    }
    return false;
}

bool GFXTexture::Reload() { return Load() && OnReloaded(); }

bool GFXTexture::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery
