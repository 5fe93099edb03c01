/*
 * Finds, loads, creates and tracks resources, driven by one table row per type. GetResource first
 * looks among the tracked resources and otherwise calls Load, which creates the object, runs its
 * own Load and registers it by name only on success. Per type, a name table and a list of
 * temporaries hold plain pointers without a reference; the resource's destructor takes itself out
 * of them. The list of asynchronous loads does hold a reference until the load completes. Paths,
 * extensions and loading ranks are all answered from the same table.
 */
#include "ResourceFactory.h"

#include "ContentDamage.h"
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
#include "EngineCore/LowLevel/Core/File.h"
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
#include <sys/stat.h>

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kSeparator = "========================================================";

// Makes an empty resource of the class in engine memory; null when the
// allocation fails.
template <typename T>
Resource* Create(uint8_t category)
{
    return Memory::New<T>(category);
}

// One row per resource type; a new resource type adds its row here. Types 0
// and 7 have none.
const ResourceTypeInfo kTypes[] = {
    {kResourceTypeTexture, "Textures/", 22, kMemCategoryTextures, Create<GFXTexture>,
     "Not enough memory to allocate texture.", 1, {"tga", "jpg", "dds", "ddz", "pvr", "etc", "atc", "tpl", "gxt"}},
    {kResourceTypeMesh, "Meshes/", 4, kMemCategoryMeshes, Create<GFXMesh>,
     "Not enough memory to allocate mesh.", 0, {"msh"}},
    {kResourceTypeMaterial, "Materials/", 1, kMemCategoryResources, Create<GFXMaterial>,
     "Not enough memory to allocate material", 0, {"mat"}},
    {kResourceTypeFont, "Fonts/", 5, kMemCategoryTextures, Create<GFXFont>,
     "Not enough memory to allocate font", 0, {"fnt"}},
    {kResourceTypeScript, "Scripts/", 11, kMemCategoryAI, Create<Script>,
     "Not enough memory to allocate script", 0, {"lua", "lub"}},
    {kResourceTypeXMLTemplate, "XML/", 12, kMemCategoryAI, Create<XMLTemplate>,
     "Not enough memory to allocate XMLTemplate", 0, {"xml"}},
    {kResourceTypeAIModel, "AIModels/", 8, kMemCategoryAI, Create<AIModel>,
     "Not enough memory to allocate AIModel", 0, {"aim"}},
    {kResourceTypeAnimClip, "AnimClips/", 13, kMemCategoryAnimations, Create<AnimClip>,
     "Not enough memory to allocate anim clip", 0, {"ani"}},
    {kResourceTypeAnimBank, "AnimBanks/", 9, kMemCategoryAnimations, Create<AnimBank>,
     "Not enough memory to allocate anim Bank", 0, {"anb"}},
    {kResourceTypeSkeleton, "Skeletons/", 14, kMemCategoryMeshes, Create<GFXSkeleton>,
     "Not enough memory to allocate skeleton", 0, {"ske"}},
    {kResourceTypeSound, "Sounds/", 20, kMemCategorySounds, Create<SNDSound>,
     "Not enough memory to allocate sound", 0, {"snd"}},
    {kResourceTypeMusic, "Musics/", 21, kMemCategorySounds, Create<SNDMusic>,
     "Not enough memory to allocate music", 0, {"mus"}},
    {kResourceTypeParticleSystem, "Particles/", 6, kMemCategoryParticles, Create<GFXParticleSystem>,
     "Not enough memory to allocate particle system", 0, {"par"}},
    {kResourceTypeCursor, "Cursors/", 15, kMemCategoryHUD, Create<HUDCursor>,
     "Not enough memory to allocate HUDCursor", 0, {"cur"}},
    {kResourceTypeMovie, "Movies/", 16, kMemCategoryMovies, Create<MOVMovie>,
     "Not enough memory to allocate movie", 0, {"ogg"}},
    {kResourceTypeTextureClip, "TextureClips/", 7, kMemCategoryTextures, Create<GFXTextureClip>,
     "Not enough memory to allocate texture clip.", 0, {"txc"}},
    {kResourceTypeSoundBank, "SoundBanks/", 10, kMemCategorySounds, Create<SoundBank>,
     "Not enough memory to allocate sound bank", 0, {"snb"}},
    {kResourceTypeHUDTemplate, "HUD/", 0, kMemCategoryHUD, Create<HUDTemplate>,
     "Not enough memory to allocate hud template", 0, {"hud"}},
    {kResourceTypePolygonTrail, "Trails/", 2, kMemCategoryTrails, Create<GFXPolygonTrail>,
     "Not enough memory to allocate polygon trail", 0, {"tra"}},
    {kResourceTypeTextureCube, "TextureCubes/", 3, kMemCategoryTextures, Create<GFXTextureCube>,
     "Not enough memory to allocate texture cube.", 0, {"tcm"}},
    {kResourceTypeRenderMap, "RenderMaps/", 17, kMemCategoryTextures, Create<GFXRenderMap>,
     "Not enough memory to allocate render map.", 0, {"rmp"}},
    {kResourceTypeHeightMap, "HeightMaps/", 18, kMemCategoryTerrain, Create<TerrainHeightMap>,
     "Not enough memory to allocate height map.", 0, {"hmp"}},
    {kResourceTypePixelMap, "PixelMaps/", 19, kMemCategoryTextures, Create<GFXPixelMap>,
     "Not enough memory to allocate pixel map.", 0, {"pmp"}},
};

// Slots a row does not fill are null, which ends the count: the texture row gives 9, the mesh row
// 1. The bound comes first in the test so that a row filling every slot is not read past its end.
uint32_t CountExtensions(const ResourceTypeInfo& info)
{
    uint32_t count = 0;
    while (count < kMaxExtensionsPerResourceType && info.extensions[count])
        ++count;
    return count;
}

// Compares addresses, not names, so two resources of the same name stay distinct. Returns -1 when
// the resource is not in the list.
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
    // Works on a copy because the table's folder text is constant. A type without a row has an
    // empty folder and gets a label of 16 spaces.
    char folder[24];
    std::snprintf(folder, sizeof(folder), "%s", ResourceFactory::GetTypeFolder(type));
    for (char* c = folder; *c; ++c)
    {
        if (*c == '/')
            *c = ':';
    }
    // The width pads but does not cut. The folder copy holds at most 23 characters, so the label
    // fits its 32 in any case.
    std::snprintf(label, sizeof(label), "%-16s", folder);
}

const char* NameOrUnknown(const Resource* resource)
{
    // The pointer may belong to the resource's own name, so it is good only until the resource is
    // renamed or destroyed.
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
    // Checked before anything else uses the type, since it becomes an array index further on.
    // Types 0 and 7 pass this test and fail later, in Load.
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
    // A tracked resource is returned as it is, with no check that it is loaded. It gets a
    // reference for the caller, while a newly loaded one comes with the reference from its
    // creation, so the caller owes one Release either way.
    Resource* resource = FindResource(type, name, path);
    bool declined = false;
    if (resource)
        resource->AddRef();
    else
        resource = Load(type, name, declined);
    // Logging comes back before the result is judged, so the warning below can still appear for a
    // silent request.
    if (silent)
        Log::UnmuteAll();
    // Silence covers only a file that does not exist. A silent request whose file is there but
    // fails to load goes on to the warning and the damage record, unless the resource declined the
    // load.
    if (resource || declined || (silent && !HasResourceFile(type, name)))
        return resource;
    Log::WarningF(kLogCategoryLoadSave, "Could not load resource '%s'", name.GetBuffer());
    // A movie on a machine without the decoder library found nothing damaged.
    if (type != kResourceTypeMovie || MOVMovie::CanDecode())
        ContentDamage::RecordMissing(name.GetBuffer());
    return resource;
}

bool ResourceFactory::IsFileThere(const String& path)
{
    String pack, entry;
    struct stat status;
    // The pack lookup comes first and spares the disk access when it succeeds. On disk only a
    // regular file counts, so a folder with the right name is not taken for the resource.
    return File::FindServingPakFile(path, pack, entry) ||
           (stat(path.GetBuffer(), &status) == 0 && S_ISREG(status.st_mode));
}

bool ResourceFactory::HasResourceFile(uint32_t type, const String& name)
{
    const Kernel* kernel = Kernel::GetInstance();
    const String* roots[] = {&kernel->GetHomeDirectory(), &kernel->GetSecondaryDataDirectory()};
    for (const String* root : roots)
    {
        // An empty home directory is still tried and gives relative paths. An empty secondary
        // directory would only give relative paths too, so it is skipped.
        if (root->IsEmpty() && root != roots[0])
            continue;
        // Tries each extension of the type, including those that do not identify a type by
        // themselves. A texture found nowhere costs 18 probes: 9 extensions under 2 roots. A type
        // without a row has no extensions and gives false.
        for (uint32_t i = 0; i < GetExtensionCount(type); ++i)
        {
            if (IsFileThere(Resource::MakeFileName(*root, type, name, GetExtension(type, i))))
                return true;
        }
    }
    return false;
}

Resource* ResourceFactory::FindResource(uint32_t type, const String& name, const String&) const
{
    // A number from a script may be anything: only the table's types index it.
    if (type >= kResourceTypeCount)
        return nullptr;
    uint32_t index;
    // Matches the name given at registration, so a resource renamed since is still found here
    // under its old name. The pointer is returned without a reference; GetResource adds one for
    // its caller.
    if (m_namedResources[type].SearchIndex(name, index))
        return m_namedResources[type].GetValueAt(index);
    // Only the type's own temporaries: a caller that asked for a type must
    // not get a resource of another class.
    const ResourceList& temporaries = m_temporaryResources[type];
    for (uint32_t i = 0; i < temporaries.GetCount(); ++i)
    {
        // Temporaries are compared by their current name, so after SetName they are found under
        // the new one.
        if (temporaries[i]->GetName() == name)
            return temporaries[i];
    }
    return nullptr;
}

Resource* ResourceFactory::LoadResource(uint32_t type, const String& name, const String&)
{
    bool declined = false;
    // Skips the search that GetResource makes, so a name already in use is loaded a second time.
    // That copy works but stays out of the name table, where the first one keeps its entry.
    return Load(type, name, declined);
}

Resource* ResourceFactory::Load(uint32_t type, const String& name, bool& declined)
{
    Kernel* kernel = Kernel::GetInstance();
    // Tested before anything is created, so a stop request costs no allocation. The early returns
    // down to the path push leave nothing to undo.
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
    // A resource that could not make all its parts is not used half-made.
    const uint32_t failed = Memory::GetFailedAllocationCount();
    // Created unregistered, so a search of the name table cannot hand out a resource that is still
    // loading or whose load then fails.
    Resource* resource = CreateResource(type, name, false);
    if (!resource)
    {
        // CreateResource also returns null for an empty name or an unknown type. Only a counter
        // that moved makes it a memory error.
        if (Memory::GetFailedAllocationCount() != failed)
            Log::ErrorF(kLogCategoryLoadSave, "Could not load resource '%s' (out of memory)", name.GetBuffer());
        return nullptr;
    }
    // What the file references resolves relative to the resource's folder.
    kernel->PushResourceLoadingPath(String::ExtractDirectory(name, false, true));
    // The result alone is not enough: a Load can return true although one of its allocations
    // failed. The counter taken before creation shows that, and the resource is then dropped like
    // any failed load.
    bool loaded = resource->Load();
    if (Memory::GetFailedAllocationCount() != failed)
    {
        Log::ErrorF(kLogCategoryLoadSave, "Could not load resource '%s' whole (out of memory)", name.GetBuffer());
        loaded = false;
    }
    if (loaded)
    {
        resource->SetFlag(kResourceFlagLoaded);
        RegisterNamed(resource);
    }
    else
    {
        // Has to be read before Release, which may destroy the resource. It tells GetResource not
        // to report a load that was declined for lack of a device as damage.
        declined = resource->HasFlag(kResourceFlagDeclined);
        resource->Release();
        resource = nullptr;
    }
    // Both outcomes reach this line, which keeps the pushes and pops balanced when a resource
    // loads others from within its own Load.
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
    // The name has to be set before RegisterNamed, which uses it as the key.
    resource->SetName(name);
    // Set even when registerIt is false. Without it, the destructor of a resource whose load
    // failed would search the temporary list for it.
    resource->SetFlag(kResourceFlagRegistered);
    if (registerIt)
        RegisterNamed(resource);
    return resource;
}

Resource* ResourceFactory::NewResourceOfType(uint32_t type)
{
    const ResourceTypeInfo* info = GetTypeInfo(type);
    Resource* resource = info ? info->create(info->memoryCategory) : nullptr;
    // A type without a row gets only the general warning below; a known type whose allocation
    // failed gets its own message first and then the general one.
    if (info && !resource)
        Log::Error(kLogCategoryNone, info->allocationFailure);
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
    // The counter is shared by all types, so successive temporaries get different names. Text and
    // number need at most 29 characters, which fits the buffer.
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
    // Add takes the place of a separate search: only when it accepts the name is the registered
    // name set, and that name is what the destructor tests. No reference is taken, so being in the
    // table does not keep a resource alive.
    if (m_namedResources[resource->GetType()].Add(resource->GetName(), resource))
        resource->SetRegisteredName(resource->GetName());
}

void ResourceFactory::RemoveResource(Resource* resource)
{
    if (!resource || resource->GetType() >= kResourceTypeCount)
        return;
    ResourceList& temporaries = m_temporaryResources[resource->GetType()];
    // A resource that is not listed is accepted quietly, as happens when the list could not grow
    // on creation.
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
    // Suppose a resource was registered as "Oak" and renamed "Elm": the search uses "Oak" and
    // finds its entry, while another resource registered as "Elm" is left alone.
    if (table.SearchIndex(resource->GetRegisteredName(), index) && table.GetValueAt(index) == resource)
        table.RemoveAt(index);
    resource->SetRegisteredName(String());
}

// Called from Resource::OnReloaded, as the next two are from OnWillSave and OnSaved. They have no
// effect here.
void ResourceFactory::OnResourceReloaded(Resource*) {}

void ResourceFactory::OnResourceWillSave(Resource*) {}

void ResourceFactory::OnResourceSaved(Resource*) {}

// ---------------------------------------------------------------------------
// Asynchronous loads

bool ResourceFactory::AddAsyncLoadingResource(Resource* resource)
{
    if (!resource)
        return false;
    // Adding a resource twice succeeds without a second reference, since completion releases it
    // only once.
    if (IndexOf(m_asyncLoadingResources, resource) >= 0)
        return true;
    if (m_asyncLoadingResources.Add(resource) < 0)
        return false;
    // Taken only after the list accepted the resource, so a failed Add leaves the count unchanged.
    // The reference keeps the resource alive while its load is pending, even if all other holders
    // let go.
    resource->AddRef();
    return true;
}

uint32_t ResourceFactory::UpdateAsyncLoadingResources()
{
    // Completes at most one load per call. With A still running and B and C ready, A is polled and
    // kept, B is removed and the loop stops; the call returns 2 and C waits for the next one.
    for (uint32_t i = 0; i < m_asyncLoadingResources.GetCount(); ++i)
    {
        Resource* resource = m_asyncLoadingResources[i];
        if (!resource->UpdateAsynchronousLoading())
            continue;
        // Removed before the Release, which may be the last one, so the list does not keep a
        // pointer to a destroyed resource.
        m_asyncLoadingResources.RemoveAt(i);
        resource->Release();
        break;
    }
    return m_asyncLoadingResources.GetCount();
}

// ---------------------------------------------------------------------------
// Types, folders and extensions

const ResourceTypeInfo* ResourceFactory::GetTypeInfo(uint32_t type)
{
    // Matches on the type field and not on the row's position, so rows may stand in any order.
    // Types 0, 7 and those past the last give null, which callers have to handle.
    for (const ResourceTypeInfo& info : kTypes)
    {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

uint32_t ResourceFactory::GetResourceTypeFromExtension(const String& extension)
{
    // Expects the bare extension without its dot: ".tga" has four characters and is refused with a
    // warning.
    if (extension.GetCharCount() != 3)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid file extension ( '%s' )", extension.GetBuffer());
        return kResourceTypeNone;
    }
    for (const ResourceTypeInfo& info : kTypes)
    {
        // The untyped extensions must stand last in their row. Textures have 9 with 1 untyped, so
        // the first 8 are compared and "gxt" does not identify a texture, though GetExtension
        // still lists it.
        const uint32_t typed = CountExtensions(info) - info.untypedExtensionCount;
        for (uint32_t i = 0; i < typed; ++i)
        {
            // The comparison is case-sensitive, so "TGA" matches nothing. An unknown extension of
            // three characters gives kResourceTypeNone without a message here; Load warns when it
            // is asked for that type.
            if (std::strcmp(info.extensions[i], extension.GetBuffer()) == 0)
                return info.type;
        }
    }
    return kResourceTypeNone;
}

uint32_t ResourceFactory::GetTypeLoadingRank(uint32_t type)
{
    const ResourceTypeInfo* info = GetTypeInfo(type);
    return info ? info->loadingRank : static_cast<uint32_t>(kLoadingRankNone);
}

const char* ResourceFactory::GetTypeFolder(uint32_t type)
{
    // Gives an empty text for a type without a row and logs nothing, unlike GetPathFolder. The
    // dump depends on that, as it runs through type 7 too.
    const ResourceTypeInfo* info = GetTypeInfo(type);
    return info ? info->folder : "";
}

uint32_t ResourceFactory::GetExtensionCount(uint32_t type)
{
    const ResourceTypeInfo* info = GetTypeInfo(type);
    return info ? CountExtensions(*info) : 0;
}

const char* ResourceFactory::GetExtension(uint32_t type, uint32_t index)
{
    const ResourceTypeInfo* info = GetTypeInfo(type);
    // Null also for an index past the last extension, so a caller can stop at the first null
    // instead of asking for the count.
    return info && index < CountExtensions(*info) ? info->extensions[index] : nullptr;
}

const char* ResourceFactory::GetPathFolder(uint32_t type)
{
    // Meant for building paths: an unknown type is logged and gets the fallback folder, so the
    // path still has a folder part.
    if (const ResourceTypeInfo* info = GetTypeInfo(type))
        return info->folder;
    Log::Warning(kLogCategoryNone, "Unknown resource type");
    return GetFallbackFolder();
}

const char* ResourceFactory::GetPathExtension(uint32_t type)
{
    if (const ResourceTypeInfo* info = GetTypeInfo(type))
        return info->extensions[0];
    Log::Warning(kLogCategoryNone, "Unknown resource type");
    return GetFallbackExtension();
}

uint32_t ResourceFactory::GetNamedResourceCount() const
{
    uint32_t count = 0;
    // Starts at 1 because 0 names no type. Type 7 is visited but has no row to create resources
    // from.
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

uint32_t ResourceFactory::GetLoadedResourceCount(uint32_t type) const
{
    // The type is checked here because it comes from the caller; the two counts above run over
    // known indices.
    if (type == 0 || type >= kResourceTypeCount)
        return 0;
    return m_namedResources[type].GetCount() + m_temporaryResources[type].GetCount();
}

Resource* ResourceFactory::GetRelatedResource(uint32_t type, const String& sourceName, const String& targetName)
{
    // Source and target would be the same file, so there is nothing to copy and the caller gets
    // null.
    if (sourceName == targetName)
        return nullptr;
    const String none;
    // An AI model copies itself through CopyAs, which needs the source loaded. The source is
    // released whether or not the copy worked, and a failure goes on to the plain file copy below.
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
    // Both paths are built as GetFullPath builds them, with the whole name after the type folder.
    // For the mesh "Tree" and the target "Bush", "Resources/Meshes/Tree.msh" is copied to
    // "Resources/Meshes/Bush.msh", both under the home folder.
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
    // Goes through GetResource, so a target already tracked under that name is returned as it
    // stands, without reading the copied file. The caller owes a Release.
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
    // Runs on through both lists and all types, so the last number plus one is the total listed.
    // It is printed with at least three digits: 7 becomes "007".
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
        // Types without resources are left out of the totals, which also drops type 7 with its
        // blank label.
        if (count == 0)
            continue;
        DumpLabel(type, label);
        Log::MessageF(kLogCategoryDebug, "Total %s%d", label, static_cast<int>(count));
    }
    Log::Message(kLogCategoryDebug, kSeparator);
}

} // namespace EngineCore
} // namespace Orrery
