#include "GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The order in which a texture's files are tried.
const char* const kCandidateExtensions[] = {"gxt", "tpl", "pvr", "etc", "atc", "ddz", "dds", "jpg", "tga"};
} // namespace

GFXTexture::GFXTexture() : Resource(kResourceTypeTexture) {}

void GFXTexture::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXTexture::Load()
{
    m_imageWidth = 0;
    m_imageHeight = 0;
    const String& name = GetName();
    String folder = String::ExtractDirectory(name, false, true);
    String base(name.GetBuffer() + folder.GetCharCount());
    if (base.IsEmpty())
        base = name;
    String prefix(Kernel::GetInstance()->GetHomeDirectory());
    prefix += folder;
    prefix += ResourceFactory::GetRootFolder();
    prefix += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
    prefix += base;
    prefix += '.';
    for (const char* extension : kCandidateExtensions)
    {
        String path(prefix);
        path += extension;
        if (ReadImageHeader(path, extension))
            break;
    }
    NotifyLoaded();
    return true;
}

// Only the formats whose header readers exist; the others are not read.
bool GFXTexture::ReadImageHeader(const String& path, const char* extension)
{
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    bool read = false;
    if (std::strcmp(extension, "dds") == 0)
        read = ImageUtils::GetDDSFileInfo(path, width, height, bytesPerPixel);
    else if (std::strcmp(extension, "tga") == 0)
        read = ImageUtils::GetTGAFileInfo(path, width, height, bytesPerPixel);
    else if (std::strcmp(extension, "ddz") == 0)
        read = ImageUtils::GetDDZFileInfo(path, width, height);
    else if (std::strcmp(extension, "jpg") == 0)
        read = ImageUtils::GetJPGFileInfo(path, width, height);
    if (read)
    {
        m_imageWidth = width;
        m_imageHeight = height;
    }
    return read;
}

bool GFXTexture::Reload() { return Load() && OnReloaded(); }

bool GFXTexture::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery
