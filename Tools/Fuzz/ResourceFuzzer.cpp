// libFuzzer target of the resource files read through the resource factory:
// materials, fonts, XML templates, animation clips (with their curves) and
// banks, sounds (WAV, AU and Ogg images), music, particle systems, HUD
// cursors, texture clips, sound banks, polygon trails, cube textures, render
// maps, height maps and pixel maps. The first byte picks the type, the rest
// is the file, loaded from the Kernel's home folder by a resource of that
// type. A resource that loads is saved; the saved file must load again, and
// once it has been through one load and save, saving what it loads into must
// give the same bytes. An XML template that loads is also parsed into an XML
// object, from the template and from its file. The sound device runs on
// OpenAL Soft's null driver; the graphics device is marked initialised with
// no context, as in the texture targets.
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

std::string LoadPath(const std::string& home, uint32_t type)
{
    return home + ResourceFactory::GetRootFolder() + ResourceFactory::GetTypeFolder(type) + "fuzz." +
           ResourceFactory::GetExtension(type, 0);
}

// Completes whatever a decoder thread still prepares.
void FinishLoads()
{
    while (Kernel::GetInstance()->GetResourceFactory()->UpdateAsyncLoadingResources() != 0)
    {
    }
}

Resource* Load(const std::string& home, uint32_t type, const void* bytes, size_t size)
{
    if (!FuzzSupport::WriteFile(LoadPath(home, type), bytes, size))
        abort();
    Resource* resource = Kernel::GetInstance()->GetResourceFactory()->CreateResource(type, String("fuzz"), false);
    if (!resource)
        return nullptr;
    const bool loaded = resource->Load();
    FinishLoads();
    if (loaded)
        return resource;
    resource->Release();
    return nullptr;
}

// The saved file's bytes; empty when the type does not save.
std::string Save(Resource* resource, const std::string& path)
{
    remove(path.c_str());
    if (!resource->Save(String(path.c_str())))
        return std::string();
    return FuzzSupport::ReadFile(path);
}

void ParseXML(const std::string& home, Resource* resource)
{
    XMLObject fromTemplate;
    fromTemplate.LoadFromTemplate(resource);
    XMLObject fromFile;
    fromFile.LoadFromFile(LoadPath(home, kResourceTypeXMLTemplate).c_str());
}

void Fail(uint32_t type, const char* what)
{
    fprintf(stderr, "Resource fuzzer: type %u: %s\n", type, what);
    abort();
}

void StartDevices()
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->GetGFXDevice();
    device->SetInitialized(true);
    GFXDevice::TextureCaps caps;
    caps.maxTextureSize = 512;
    caps.pvrtc = caps.etc1 = caps.atc = caps.dxt = true;
    device->SetTextureCaps(caps);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("ALSOFT_CONF", "/dev/null", 1);
    if (!kernel->GetSNDDevice()->Init())
        fprintf(stderr, "Resource fuzzer: no sound device, sounds and music are not loaded\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = []() -> const std::string& {
        std::vector<std::string> folders;
        for (uint32_t type : FuzzSupport::kResourceTypes)
            folders.push_back(std::string(ResourceFactory::GetRootFolder()) + ResourceFactory::GetTypeFolder(type));
        const std::string& root = FuzzSupport::KernelHome(folders);
        StartDevices();
        return root;
    }();
    if (size == 0)
        return 0;
    const uint32_t type = FuzzSupport::kResourceTypes[data[0] % FuzzSupport::kResourceTypeCount];
    Resource* resource = Load(home, type, data + 1, size - 1);
    if (!resource)
        return 0;
    if (type == kResourceTypeXMLTemplate)
        ParseXML(home, resource);
    const std::string path = home + "saved";
    std::string saved = Save(resource, path);
    resource->Release();
    if (saved.empty())
        return 0;
    std::string previous;
    for (int round = 0; round < 2; ++round)
    {
        resource = Load(home, type, saved.data(), saved.size());
        if (!resource)
            Fail(type, "a saved resource does not load");
        previous.swap(saved);
        saved = Save(resource, path);
        resource->Release();
    }
    if (previous != saved)
        Fail(type, "a resource saved from a saved resource saves differently after loading");
    return 0;
}
