#include "ResourceFactory.h"

#include "Kernel.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <cstdio>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kSeparator = "========================================================";

struct TypeInfo
{
    const char* folder;
    uint8_t rank;
    uint8_t extensionCount;
    const char* extensions[9];
};

// Indexed by type number.
const TypeInfo kTypes[kResourceTypeCount] = {
    {"", 255, 0, {}},
    {"Textures/", 22, 9, {"tga", "jpg", "dds", "ddz", "pvr", "etc", "atc", "tpl", "gxt"}},
    {"Meshes/", 4, 1, {"msh"}},
    {"Materials/", 1, 1, {"mat"}},
    {"Fonts/", 5, 1, {"fnt"}},
    {"Scripts/", 11, 2, {"lua", "lub"}},
    {"XML/", 12, 1, {"xml"}},
    {"", 255, 0, {}},
    {"AIModels/", 8, 1, {"aim"}},
    {"AnimClips/", 13, 1, {"ani"}},
    {"AnimBanks/", 9, 1, {"anb"}},
    {"Skeletons/", 14, 1, {"ske"}},
    {"Sounds/", 20, 1, {"snd"}},
    {"Musics/", 21, 1, {"mus"}},
    {"Particles/", 6, 1, {"par"}},
    {"Cursors/", 15, 1, {"cur"}},
    {"Movies/", 16, 1, {"ogg"}},
    {"TextureClips/", 7, 1, {"txc"}},
    {"SoundBanks/", 10, 1, {"snb"}},
    {"HUD/", 0, 1, {"hud"}},
    {"Trails/", 2, 1, {"tra"}},
    {"TextureCubes/", 3, 1, {"tcm"}},
    {"RenderMaps/", 17, 1, {"rmp"}},
    {"HeightMaps/", 18, 1, {"hmp"}},
    {"PixelMaps/", 19, 1, {"pmp"}},
};

// The three-letter extensions that name a type; "gxt" names none although
// textures try it.
const struct
{
    const char* extension;
    uint32_t type;
} kExtensionTypes[] = {
    {"tga", 1},  {"jpg", 1},  {"dds", 1},  {"ddz", 1},  {"pvr", 1},  {"etc", 1},  {"atc", 1},  {"tpl", 1},
    {"msh", 2},  {"mat", 3},  {"fnt", 4},  {"lua", 5},  {"lub", 5},  {"ske", 11}, {"aim", 8},  {"ani", 9},
    {"anb", 10}, {"snd", 12}, {"mus", 13}, {"par", 14}, {"cur", 15}, {"ogg", 16}, {"txc", 17}, {"snb", 18},
    {"hud", 19}, {"xml", 6},  {"tra", 20}, {"tcm", 21}, {"rmp", 22}, {"hmp", 23}, {"pmp", 24},
};

// Types with a folder and an extension of their own; 7 names no type.
bool IsPathType(uint32_t type) { return type >= 1 && type < kResourceTypeCount && type != kResourceTypeUnused; }

template <typename T>
Resource* Make(uint8_t category, const char* failure)
{
    T* resource = Memory::New<T>(category);
    if (!resource)
        Log::Error(kLogCategoryNone, failure);
    return resource;
}

// One line per type's class; 0, 7 and anything outside the table have none.
Resource* MakeResourceOfType(uint32_t type)
{
    switch (type)
    {
    case 1: return Make<GFXTexture>(kMemCategoryTextures, "Not enough memory to allocate texture.");
    case 2: return Make<GFXMesh>(kMemCategoryMeshes, "Not enough memory to allocate mesh.");
    case 3: return Make<GFXMaterial>(kMemCategoryResources, "Not enough memory to allocate material");
    case 4: return Make<GFXFont>(kMemCategoryTextures, "Not enough memory to allocate font");
    case 5: return Make<Script>(kMemCategoryAI, "Not enough memory to allocate script");
    case 6: return Make<XMLTemplate>(kMemCategoryAI, "Not enough memory to allocate XMLTemplate");
    case 8: return Make<AIModel>(kMemCategoryAI, "Not enough memory to allocate AIModel");
    case 9: return Make<AnimClip>(kMemCategoryAnimations, "Not enough memory to allocate anim clip");
    case 10: return Make<AnimBank>(kMemCategoryAnimations, "Not enough memory to allocate anim Bank");
    case 11: return Make<GFXSkeleton>(kMemCategoryMeshes, "Not enough memory to allocate skeleton");
    case 12: return Make<SNDSound>(kMemCategorySounds, "Not enough memory to allocate sound");
    case 13: return Make<SNDMusic>(kMemCategorySounds, "Not enough memory to allocate music");
    case 14: return Make<GFXParticleSystem>(kMemCategoryParticles, "Not enough memory to allocate particle system");
    case 15: return Make<HUDCursor>(kMemCategoryHUD, "Not enough memory to allocate HUDCursor");
    case 16: return Make<MOVMovie>(kMemCategoryMovies, "Not enough memory to allocate movie");
    case 17: return Make<GFXTextureClip>(kMemCategoryTextures, "Not enough memory to allocate texture clip.");
    case 18: return Make<SoundBank>(kMemCategorySounds, "Not enough memory to allocate sound bank");
    case 19: return Make<HUDTemplate>(kMemCategoryHUD, "Not enough memory to allocate hud template");
    case 20: return Make<GFXPolygonTrail>(kMemCategoryTrails, "Not enough memory to allocate polygon trail");
    case 21: return Make<GFXTextureCube>(kMemCategoryTextures, "Not enough memory to allocate texture cube.");
    case 22: return Make<GFXRenderMap>(kMemCategoryTextures, "Not enough memory to allocate render map.");
    case 23: return Make<TerrainHeightMap>(kMemCategoryTerrain, "Not enough memory to allocate height map.");
    case 24: return Make<GFXPixelMap>(kMemCategoryTextures, "Not enough memory to allocate pixel map.");
    default: return nullptr;
    }
}

int32_t IndexOf(const Array<Resource*, kMemCategoryResources>& list, const Resource* resource)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == resource)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// "Textures/" becomes "Textures:" padded to 16 characters.
void DumpLabel(uint32_t type, char (&label)[32])
{
    char folder[24];
    std::snprintf(folder, sizeof(folder), "%s", kTypes[type].folder);
    for (char* c = folder; *c; ++c)
    {
        if (*c == '/')
            *c = ':';
    }
    std::snprintf(label, sizeof(label), "%-16s", folder);
}

const char* NameOrUnknown(const Resource* resource)
{
    return resource->GetName().IsEmpty() ? "Unknown" : resource->GetName().GetBuffer();
}
} // namespace

// ---------------------------------------------------------------------------
// Finding, loading and creating

Resource* ResourceFactory::GetResource(uint32_t type, const String& name, const String& packPath, bool silent)
{
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    if (type >= kResourceTypeCount)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid resource type (%u) for resource '%s'", type, name.GetBuffer());
        return nullptr;
    }
    // The pack path names where the request came from; resources are found
    // by type and name only.
    const String& path = packPath.IsEmpty() ? Kernel::GetInstance()->GetDefaultResourcePath() : packPath;
    if (silent)
        Log::MuteAll();
    Resource* resource = FindResource(type, name, path);
    if (resource)
    {
        resource->AddRef();
    }
    else
    {
        resource = LoadResource(type, name, path);
        if (!resource)
            Log::WarningF(kLogCategoryLoadSave, "Could not load resource '%s'", name.GetBuffer());
    }
    if (silent)
        Log::UnmuteAll();
    return resource;
}

Resource* ResourceFactory::FindResource(uint32_t type, const String& name, const String&) const
{
    // A number from a script may be anything: only the table's types index it.
    if (type >= kResourceTypeCount)
        return nullptr;
    uint32_t index;
    if (m_namedResources[type].SearchIndex(name, index))
        return m_namedResources[type].GetValueAt(index);
    // Only the type's own temporaries: a caller that asked for a type must
    // not get a resource of another class.
    const ResourceList& temporaries = m_temporaryResources[type];
    for (uint32_t i = 0; i < temporaries.GetCount(); ++i)
    {
        if (temporaries[i]->GetName() == name)
            return temporaries[i];
    }
    return nullptr;
}

Resource* ResourceFactory::LoadResource(uint32_t type, const String& name, const String&)
{
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->IsStopRequested())
    {
        Log::Warning(kLogCategoryLoadSave, "Cancelled resource loading because engine will shutdown");
        return nullptr;
    }
    if (type == kResourceTypeNone)
    {
        Log::Warning(kLogCategoryLoadSave, "Could not load resource : unknown file extension");
        return nullptr;
    }
    Resource* resource = CreateResource(type, name, false);
    if (!resource)
        return nullptr;
    // What the file references resolves relative to the resource's folder.
    kernel->PushResourceLoadingPath(String::ExtractDirectory(name, false, true));
    if (resource->Load())
    {
        resource->SetFlag(kResourceFlagLoaded);
        RegisterNamed(resource);
    }
    else
    {
        resource->Release();
        resource = nullptr;
    }
    kernel->PopResourceLoadingPath();
    return resource;
}

bool ResourceFactory::IsResourceLoaded(uint32_t type, const String& name, const String& packPath) const
{
    return FindResource(type, name, packPath) != nullptr;
}

Resource* ResourceFactory::CreateResource(uint32_t type, const String& name, bool registerIt)
{
    if (name.IsEmpty())
    {
        Log::WarningF(kLogCategoryLoadSave, "Bad resource file name: '%s'", name.GetBuffer());
        return nullptr;
    }
    Resource* resource = NewResourceOfType(type);
    if (!resource)
        return nullptr;
    resource->SetName(name);
    resource->SetFlag(kResourceFlagRegistered);
    if (registerIt)
        RegisterNamed(resource);
    return resource;
}

Resource* ResourceFactory::NewResourceOfType(uint32_t type)
{
    Resource* resource = MakeResourceOfType(type);
    if (!resource)
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a resource");
    return resource;
}

Resource* ResourceFactory::CreateTemporaryResource(uint32_t type)
{
    Resource* resource = NewResourceOfType(type);
    if (!resource)
        return nullptr;
    char name[48];
    std::snprintf(name, sizeof(name), "Temporary resource %u", m_temporaryCounter++);
    resource->SetName(String(name));
    // A list that cannot grow leaves the resource out of it.
    m_temporaryResources[type].Add(resource);
    return resource;
}

// A name already registered keeps its first resource; the newcomer stays
// unregistered and its destruction leaves the entry alone.
void ResourceFactory::RegisterNamed(Resource* resource)
{
    if (m_namedResources[resource->GetType()].Add(resource->GetName(), resource))
        resource->SetRegisteredName(resource->GetName());
}

void ResourceFactory::RemoveResource(Resource* resource)
{
    if (!resource || resource->GetType() >= kResourceTypeCount)
        return;
    ResourceList& temporaries = m_temporaryResources[resource->GetType()];
    int32_t index = IndexOf(temporaries, resource);
    if (index >= 0)
        temporaries.RemoveAt(static_cast<uint32_t>(index));
}

// By the key the resource was registered under, and only when the entry is
// this very resource: a renamed or duplicate resource cannot remove another's
// entry nor leave its own behind.
void ResourceFactory::RemoveNamedResource(Resource* resource)
{
    if (!resource || resource->GetType() >= kResourceTypeCount)
        return;
    NameTable& table = m_namedResources[resource->GetType()];
    uint32_t index;
    if (table.SearchIndex(resource->GetRegisteredName(), index) && table.GetValueAt(index) == resource)
        table.RemoveAt(index);
    resource->SetRegisteredName(String());
}

void ResourceFactory::OnResourceReloaded(Resource*) {}

void ResourceFactory::OnResourceWillSave(Resource*) {}

void ResourceFactory::OnResourceSaved(Resource*) {}

// ---------------------------------------------------------------------------
// Asynchronous loads

bool ResourceFactory::AddAsyncLoadingResource(Resource* resource)
{
    if (!resource)
        return false;
    if (IndexOf(m_asyncLoadingResources, resource) >= 0)
        return true;
    if (m_asyncLoadingResources.Add(resource) < 0)
        return false;
    resource->AddRef();
    return true;
}

uint32_t ResourceFactory::UpdateAsyncLoadingResources()
{
    for (uint32_t i = 0; i < m_asyncLoadingResources.GetCount(); ++i)
    {
        Resource* resource = m_asyncLoadingResources[i];
        if (!resource->UpdateAsynchronousLoading())
            continue;
        m_asyncLoadingResources.RemoveAt(i);
        resource->Release();
        break;
    }
    return m_asyncLoadingResources.GetCount();
}

// ---------------------------------------------------------------------------
// Types, folders and extensions

uint32_t ResourceFactory::GetResourceTypeFromExtension(const String& extension)
{
    if (extension.GetCharCount() != 3)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid file extension ( '%s' )", extension.GetBuffer());
        return 0;
    }
    for (const auto& entry : kExtensionTypes)
    {
        if (std::strcmp(entry.extension, extension.GetBuffer()) == 0)
            return entry.type;
    }
    return 0;
}

uint32_t ResourceFactory::GetTypeLoadingRank(uint32_t type)
{
    return type < kResourceTypeCount ? kTypes[type].rank : static_cast<uint32_t>(kLoadingRankNone);
}

const char* ResourceFactory::GetTypeFolder(uint32_t type) { return type < kResourceTypeCount ? kTypes[type].folder : ""; }

uint32_t ResourceFactory::GetExtensionCount(uint32_t type)
{
    return type < kResourceTypeCount ? kTypes[type].extensionCount : 0;
}

const char* ResourceFactory::GetExtension(uint32_t type, uint32_t index)
{
    return index < GetExtensionCount(type) ? kTypes[type].extensions[index] : nullptr;
}

const char* ResourceFactory::GetPathFolder(uint32_t type)
{
    if (IsPathType(type))
        return kTypes[type].folder;
    Log::Warning(kLogCategoryNone, "Unknown resource type");
    return GetFallbackFolder();
}

const char* ResourceFactory::GetPathExtension(uint32_t type)
{
    if (IsPathType(type))
        return kTypes[type].extensions[0];
    Log::Warning(kLogCategoryNone, "Unknown resource type");
    return GetFallbackExtension();
}

uint32_t ResourceFactory::GetNamedResourceCount() const
{
    uint32_t count = 0;
    for (uint32_t type = 1; type < kResourceTypeCount; ++type)
        count += m_namedResources[type].GetCount();
    return count;
}

uint32_t ResourceFactory::GetTemporaryResourceCount() const
{
    uint32_t count = 0;
    for (uint32_t type = 1; type < kResourceTypeCount; ++type)
        count += m_temporaryResources[type].GetCount();
    return count;
}

Resource* ResourceFactory::GetRelatedResource(uint32_t type, const String& sourceName, const String& targetName)
{
    if (sourceName == targetName)
        return nullptr;
    const String none;
    if (type == kResourceTypeAIModel)
    {
        Resource* source = GetResource(type, sourceName, none, false);
        if (source)
        {
            bool copied = source->CopyAs(targetName);
            source->Release();
            if (copied)
                return GetResource(type, targetName, none, false);
        }
    }
    String prefix(Kernel::GetInstance()->GetHomeDirectory());
    prefix += GetRootFolder();
    prefix += GetPathFolder(type);
    String extension(".");
    extension += GetPathExtension(type);
    String sourcePath(prefix);
    sourcePath += sourceName;
    sourcePath += extension;
    String targetPath(prefix);
    targetPath += targetName;
    targetPath += extension;
    if (!FileUtils::CopyFile(sourcePath, targetPath, false))
        return nullptr;
    return GetResource(type, targetName, none, false);
}

// ---------------------------------------------------------------------------
// Dump

void ResourceFactory::Dump() const
{
    Log::Message(kLogCategoryDebug, kSeparator);
    Log::Message(kLogCategoryDebug, "Dumping Resource Factory :");
    Log::Message(kLogCategoryDebug, kSeparator);
    char label[32];
    uint32_t number = 0;
    for (uint32_t type = 1; type < kResourceTypeCount; ++type)
    {
        DumpLabel(type, label);
        const ResourceList& temporaries = m_temporaryResources[type];
        for (uint32_t i = 0; i < temporaries.GetCount(); ++i)
            Log::MessageF(kLogCategoryDebug, "    [%.3d] %s'%s' (ref:%d)", number++, label, NameOrUnknown(temporaries[i]),
                          static_cast<int>(temporaries[i]->GetReferenceCount()));
        const NameTable& named = m_namedResources[type];
        for (uint32_t i = 0; i < named.GetCount(); ++i)
            Log::MessageF(kLogCategoryDebug, "    [%.3d] %s'%s' (ref:%d)", number++, label, NameOrUnknown(named.GetValueAt(i)),
                          static_cast<int>(named.GetValueAt(i)->GetReferenceCount()));
    }
    Log::Message(kLogCategoryDebug, kSeparator);
    for (uint32_t type = 1; type < kResourceTypeCount; ++type)
    {
        uint32_t count = m_temporaryResources[type].GetCount() + m_namedResources[type].GetCount();
        if (count == 0)
            continue;
        DumpLabel(type, label);
        Log::MessageF(kLogCategoryDebug, "Total %s%d", label, static_cast<int>(count));
    }
    Log::Message(kLogCategoryDebug, kSeparator);
}

} // namespace EngineCore
} // namespace Orrery
