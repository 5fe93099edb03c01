// Base of the loadable resources (textures, meshes, sounds, scripts, ...):
// reference counted, typed, named, and registered with the Kernel's
// ResourceFactory from creation to destruction. It gives every resource its
// load and save paths and reads and writes the header that begins every
// resource file except textures. Kernel layer; created by the factory, the
// last Release destroys it. Main thread only.
#pragma once

#include "ResourceRef.h"

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class ResourceFactory;

// Type numbers stored in each resource; 0 and 7 name no type.
enum ResourceType : uint32_t
{
    kResourceTypeNone = 0,
    kResourceTypeTexture = 1,
    kResourceTypeMesh = 2,
    kResourceTypeMaterial = 3,
    kResourceTypeFont = 4,
    kResourceTypeScript = 5,
    kResourceTypeXMLTemplate = 6,
    kResourceTypeUnused = 7,
    kResourceTypeAIModel = 8,
    kResourceTypeAnimClip = 9,
    kResourceTypeAnimBank = 10,
    kResourceTypeSkeleton = 11,
    kResourceTypeSound = 12,
    kResourceTypeMusic = 13,
    kResourceTypeParticleSystem = 14,
    kResourceTypeCursor = 15,
    kResourceTypeMovie = 16,
    kResourceTypeTextureClip = 17,
    kResourceTypeSoundBank = 18,
    kResourceTypeHUDTemplate = 19,
    kResourceTypePolygonTrail = 20,
    kResourceTypeTextureCube = 21,
    kResourceTypeRenderMap = 22,
    kResourceTypeHeightMap = 23,
    kResourceTypePixelMap = 24,
    kResourceTypeCount = 25
};

// The filter of GetReferencedResources that takes every type.
enum : uint32_t { kResourceTypeAll = 0x7FFFFFFF };

enum ResourceFlag : uint32_t
{
    kResourceFlagLoaded = 0x1,
    kResourceFlagSavable = 0x2,
    kResourceFlagModified = 0x4,
    kResourceFlagRegistered = 0x8, // created by the factory under a name
    // Set by a load that failed for want of what this machine lacks (a
    // sound device), not for any fault of the file: no damage.
    kResourceFlagDeclined = 0x10
};

// File tag kinds: what the resource writes back ("RkX", "RkI", "RkP").
enum ResourceTagKind : uint8_t
{
    kResourceTagP = 1,
    kResourceTagI = 2,
    kResourceTagX = 3
};

// The tag text of a kind; "RkX" for a kind that is none of the three.
const char* GetResourceTagText(uint8_t kind);
// The kind of a tag text; 0 when it is none of the three.
uint8_t GetResourceTagKind(const String& tag);

class Resource : public RefCounter
{
public:
    // The virtual operations keep this order in every resource class.
    void Release() override = 0;
    // Leaves the factory: the name table entry it was registered under (only
    // when that entry is still this resource) or its temporary list.
    ~Resource() override;

    // The path the file is loaded from: home folder + the name's folder part
    // + "Resources/" + type folder + the rest of the name + "." + extension
    // (the type's first one when null).
    virtual String GetFileName(const char* extension) const;
    // That path for any type and name, under root in place of the home
    // folder.
    static String MakeFileName(const String& root, uint32_t type, const String& name, const char* extension);
    // The path the file is saved to: home folder + "Resources/" + type
    // folder + the whole name + "." + the type's first extension.
    virtual String GetFullPath() const;
    virtual bool IsModified() const;
    // Appends a ResourceRef for each referenced resource of the filter type
    // not yet listed; true when the resource references any.
    virtual bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const;
    virtual uint32_t GetGraphicMemorySize() const;
    virtual uint32_t GetMemorySize() const;
    virtual bool Load() = 0;
    // Drops the content, loads again and, on success, answers OnReloaded.
    virtual bool Reload() = 0;
    // An empty path saves to GetFullPath. Brackets itself with OnWillSave
    // and OnSaved.
    virtual bool Save(const String& path) = 0;
    virtual bool IsLoadingAsynchronously() const;
    // Completes a load whose data a decoder thread prepares: false while that
    // thread still runs, true once the load is complete (at once for a
    // resource that loads synchronously). Main thread.
    virtual bool UpdateAsynchronousLoading();
    virtual bool UpdatePendingTask();
    virtual bool OnReloaded();
    virtual bool OnWillSave();
    virtual bool OnSaved();
    // Changes only the resource: a registered one stays in the factory's
    // table under the name it was registered with.
    virtual void SetName(const String& name);
    virtual bool IsValid() const;
    // Copies the resource's files under another name; false here.
    virtual bool CopyAs(const String& name);

    static ResourceFactory* GetResourceFactory();
    // Told of every resource as it is destroyed, so that the layers above
    // can drop what still points at it (script handles); null: nobody.
    using DestroyObserver = void (*)(const Resource* resource);
    static void SetDestroyObserver(DestroyObserver observer);

    uint32_t GetType() const { return m_type; }
    const String& GetName() const { return m_name; }
    uint32_t GetFlags() const { return m_flags; }
    bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void SetFlag(uint32_t flag) { m_flags |= flag; }
    void ClearFlag(uint32_t flag) { m_flags &= ~flag; }
    uint8_t GetTagKind() const { return m_tagKind; }

    // Opens the file GetFileName names for loading (streamed for movies).
    // False when the name is empty, the file is missing (both logged) or
    // empty (silently).
    bool OpenFile(File& file, bool binary, const char* extension);
    // OpenFile in binary with the type's first extension, then CheckFileHeader.
    bool OpenFileAndCheckHeader(File& file, uint8_t& version, uint8_t highestKnownVersion);
    // Reads the tag and the version byte. A newer version is logged and
    // accepted; an unknown tag, or a file too short for the header, is
    // logged as corrupted and refused.
    bool CheckFileHeader(File& file, uint8_t& version, uint8_t highestKnownVersion);
    // Refuses a resource without a name or not savable (both logged); an
    // empty path saves to GetFullPath.
    bool OpenFileForSave(File& file, bool binary, const String& path);
    // OpenFileForSave in binary, then the tag of the tag kind and the version.
    bool WriteFileHeader(File& file, uint8_t version, const String& path);

    // Tells the run's damage account that this resource's file (the type's
    // first extension unless given) was met damaged, saying what was wrong;
    // the load's result is its own business.
    void ReportDamage(const char* what, const char* extension = nullptr) const;

    // Hooks around content changes, loads and saves; no effect here.
    void SetModified(bool modified);
    void SetLocked(bool locked);
    void NotifyLoaded();
    void NotifySaved();

    // The factory's bookkeeping: the name this resource is registered under
    // in its type's name table; empty when it is not registered there.
    const String& GetRegisteredName() const { return m_registeredName; }
    void SetRegisteredName(const String& name) { m_registeredName = name; }

protected:
    explicit Resource(uint32_t type);

    // The warning of a resource file that does not open for load, for the
    // classes that open their files themselves.
    static void WarnCannotOpenForLoad(const String& path);
    // The warning of a resource file whose content is cut short or wrong,
    // which is damage (ReportDamage).
    void WarnCorruptedFile() const;

    // For a load run between SetLocked(true) and SetLocked(false):
    // OpenFileAndCheckHeader that, on failure, closes the file and unlocks.
    bool OpenFileForLockedLoad(File& file, uint8_t& version, uint8_t highestKnownVersion);
    // Ends such a load: a file read past its end is corrupt (warned); closes
    // the file, unlocks, and notifies the load when it succeeded.
    bool EndLockedLoad(File& file);
    // OnWillSave, then WriteFileHeader; on failure answers OnSaved and
    // returns false, so the caller only writes the content and calls EndSave.
    bool BeginSave(File& file, uint8_t version, const String& path);
    // Closes the file BeginSave opened, notifies and answers OnSaved; false
    // when a write overran or the file did not reach the disk.
    bool EndSave(File& file);

    // For the resource classes whose content comes later: opens the file,
    // checks its header against highestKnownVersion and closes it.
    bool CheckFileHeaderOnly(uint8_t highestKnownVersion);
    // For files without a resource header: loaded when the file opens.
    bool CheckFileOpensOnly();
    // For the same classes: a save that would write a file without its
    // content is refused, with the save notifications and a warning naming
    // the class.
    bool RefuseSave(const char* className);

private:
    uint32_t m_type;
    String m_name;
    uint32_t m_flags = 0;
    uint8_t m_tagKind;
    // Kept apart from the name so that a rename cannot strand the entry.
    String m_registeredName;
};

} // namespace EngineCore
} // namespace Orrery
