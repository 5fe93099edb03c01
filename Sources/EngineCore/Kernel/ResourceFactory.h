// The Kernel's registry of typed resources: maps types to classes, folders
// and extensions; finds, loads and creates resources by type and name;
// completes decoder-thread loads one per rendered frame; dumps what is alive.
// Kernel layer; owned by the Kernel from its initialisation to its shutdown.
// It holds no reference on named or temporary resources (their destructors
// leave its tables). Main thread only.
#pragma once

#include "Resource.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Orrery {
namespace EngineCore {

enum : uint32_t { kMaxExtensionsPerResourceType = 16 };

// One resource type as the factory knows it: where its files live, the
// extensions they take and how its class is made. The factory's type table
// holds one row per type.
struct ResourceTypeInfo
{
    ResourceType type;
    const char* folder;  // under the root folder, ending in "/"
    uint8_t loadingRank; // place in scene preloading order, smaller first
    uint8_t memoryCategory;
    // An empty resource of the type's class allocated in the category; null
    // when the allocation fails, after which allocationFailure is logged.
    Resource* (*create)(uint8_t memoryCategory);
    const char* allocationFailure;
    // How many of the last extensions are tried but name no type.
    uint8_t untypedExtensionCount;
    // Tried in order; the first builds paths. Unused entries stay null.
    const char* extensions[kMaxExtensionsPerResourceType];
};

class ResourceFactory
{
public:
    enum : uint32_t { kLoadingRankNone = 255 };

    ResourceFactory() = default;
    // Frees its tables without releasing what they list: a load still
    // pending may be written by its decoder thread.
    ~ResourceFactory() = default;
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    // Found or loaded, and retained for the caller; null when neither. A
    // silent request mutes the log for its duration and asks only whether
    // the resource is there: a name no file answers to is said nowhere, while
    // a file that is there and does not load is said and counted as damage,
    // as for any request. A load declined for want of a device is neither.
    // A type outside the table is refused.
    Resource* GetResource(uint32_t type, const String& name, const String& packPath, bool silent);
    // Whether a file of the resource is there to load (which says nothing of
    // its content): under the home or the secondary data folder, with any of
    // its type's extensions.
    static bool HasResourceFile(uint32_t type, const String& name);
    // Whether a file is there, in a pack or on disk (a folder in its place is
    // none).
    static bool IsFileThere(const String& path);
    // The resource registered under the name for the type, else a temporary
    // one of the same type whose current name is the name; not retained.
    Resource* FindResource(uint32_t type, const String& name, const String& packPath) const;
    // Creates, loads and registers; the caller gets the only reference.
    // Refused while the Kernel stops.
    Resource* LoadResource(uint32_t type, const String& name, const String& packPath);
    bool IsResourceLoaded(uint32_t type, const String& name, const String& packPath) const;
    // An empty resource with the name (one reference), registered in the
    // type's table when asked and the name is free there.
    Resource* CreateResource(uint32_t type, const String& name, bool registerIt);
    // An empty resource of the type's class, or null after the warning.
    static Resource* NewResourceOfType(uint32_t type);
    // An unnamed resource named "Temporary resource N" and listed as
    // temporary; one counter for all types.
    Resource* CreateTemporaryResource(uint32_t type);

    // Holds one reference on the resource until its load completes; a
    // resource already held is not added again. False when the list cannot
    // grow (nothing retained).
    bool AddAsyncLoadingResource(Resource* resource);
    // Completes the first finished load (removed and released) and returns
    // the number of loads left; the list's size when none finished.
    uint32_t UpdateAsyncLoadingResources();
    // The loads still pending, in the order they were added.
    uint32_t GetAsyncLoadingResourceCount() const { return m_asyncLoadingResources.GetCount(); }
    const Resource* GetAsyncLoadingResourceAt(uint32_t index) const { return m_asyncLoadingResources[index]; }

    // The type of a three-letter extension (case-sensitive), 0 for none; a
    // length other than 3 is logged.
    static uint32_t GetResourceTypeFromExtension(const String& extension);
    static uint32_t GetTypeLoadingRank(uint32_t type);
    static bool IsStreamedType(uint32_t type) { return type == kResourceTypeMovie; }
    // The type's row; null for numbers without one (0, 7, past the table).
    static const ResourceTypeInfo* GetTypeInfo(uint32_t type);
    // Over every type.
    uint32_t GetNamedResourceCount() const;
    uint32_t GetTemporaryResourceCount() const;
    // Named and temporary resources of one type; 0 for a type outside the table.
    uint32_t GetLoadedResourceCount(uint32_t type) const;

    // Makes the target name a copy of the source (retained), or null.
    Resource* GetRelatedResource(uint32_t type, const String& sourceName, const String& targetName);

    // Logs every live resource (category 1).
    void Dump() const;

    // Called by a resource's destructor; both find the resource by identity.
    void RemoveResource(Resource* resource);
    void RemoveNamedResource(Resource* resource);

    // Notifications from Resource::OnReloaded, OnWillSave and OnSaved.
    void OnResourceReloaded(Resource* resource);
    void OnResourceWillSave(Resource* resource);
    void OnResourceSaved(Resource* resource);

    // Folders and extensions. The folders end in "/"; types without a row
    // give "".
    static const char* GetRootFolder() { return "Resources/"; }
    static const char* GetTypeFolder(uint32_t type);
    static uint32_t GetExtensionCount(uint32_t type);
    // Null beyond the type's count.
    static const char* GetExtension(uint32_t type, uint32_t index);
    static const char* GetFallbackFolder() { return "Unknown/"; }
    static const char* GetFallbackExtension() { return "xxx"; }
    // The folder and first extension used to build paths: for types
    // without a row the warning "Unknown resource type" and the fallbacks.
    static const char* GetPathFolder(uint32_t type);
    static const char* GetPathExtension(uint32_t type);

private:
    typedef StringHashTable<Resource*, kMemCategoryResources> NameTable;
    typedef Array<Resource*, kMemCategoryResources> ResourceList;

    void RegisterNamed(Resource* resource);
    // LoadResource; declined tells whether a failed load was declined
    // (kResourceFlagDeclined).
    Resource* Load(uint32_t type, const String& name, bool& declined);

    ResourceList m_temporaryResources[kResourceTypeCount];
    NameTable m_namedResources[kResourceTypeCount];
    ResourceList m_asyncLoadingResources;
    uint32_t m_temporaryCounter = 0;
};

} // namespace EngineCore
} // namespace Orrery
