// A template objects are made from: a named, reference-counted holder of one
// default object, read from and written to an "mdo" model file. High-level
// model layer; made and cached by the ObjectModelFactory (listed there until
// its last Release destroys it). It holds one reference on its default
// object, which takes none on the model. Main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Object;
class ObjectModel;

typedef Array<ObjectModel*, kMemCategoryObjects> ObjectModelList;

class ObjectModel : public RefCounter
{
public:
    // The model file version Save writes.
    enum : uint8_t { kFileVersion = 6 };
    // Which tag the file carries.
    enum Kind : uint8_t
    {
        kKindRkP = kResourceTagP,
        kKindRkI = kResourceTagI,
        kKindRkX = kResourceTagX
    };

    // The kind new files get is the Kernel's resource tag kind.
    ObjectModel();
    // Leaves the factory's cache and releases the default object.
    ~ObjectModel() override;
    // The last reference destroys the model and frees its Memory block.
    void Release() override;

    // May hold a folder part ("Trees/Oak").
    const String& GetName() const { return m_name; }
    void SetName(const String& name) { m_name = name; }
    uint8_t GetKind() const { return m_kind; }
    // The file's flag word; objects of a model without kFlagDrawn are not
    // drawn.
    enum Flag : uint32_t
    {
        kFlagDrawn = 0x1
    };
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

    // The object new objects copy; null only when it could not be made. Its
    // id is always 0.
    Object* GetDefaultObject() const { return m_defaultObject; }
    // True when there is one already; false when the factory gives none.
    bool CreateDefaultObject(uint32_t typeMask);

    // Reads an open model file; names inside resolve against the model's
    // folder. An old file that loaded whole and without warnings is
    // rewritten at the current version where it was read from.
    bool Load(File& file, bool reload);
    // Writes the model file; an empty path means home + "Models/" + name +
    // ".mdo". The file is written aside and renamed over the old one only
    // once complete.
    bool Save(const String& path);
    // Reads the model's own file again.
    bool Reload();
    // Reads only the header and the referenced-resource list of an open
    // model file, from its start; the cursor is restored. True when anything
    // was added to out. Needs no model: scene preloading scans files with it.
    static bool ReadReferencedResourceList(File& file, ResourceRefList& out);
    // The default object's searches; false without one.
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly) const;
    bool SearchReferencedObjectModels(uint32_t type, ObjectModelList& out) const;
    // Detaches, with a warning, every descendant of object made from this
    // model (a model containing itself). With fix false a first-level loop
    // only returns false.
    bool CheckLoopingReferences(bool fix, Object* object);

    // home + folder part + "Models/" + last part + ".mdo": where the model
    // of that name is read from.
    static String GetFilePathFor(const String& name);
    String GetFilePath() const { return GetFilePathFor(m_name); }

private:
    bool ReadHeader(File& file, uint8_t& version);
    // warned is set when the content needed a repair.
    bool ReadBody(File& file, uint8_t version, bool& warned);
    bool WriteTo(File& file);
    // Enters this model into the current search walk; false when it has no
    // object or the walk met it already. EndSearch leaves it.
    bool BeginSearch() const;
    void EndSearch() const;

    uint8_t m_kind;
    uint32_t m_flags = 0;
    String m_name;
    Object* m_defaultObject = nullptr;
    // The search walk that last met this model (0: none); a model met again
    // in a walk, through itself or another object made from it, is skipped.
    mutable uint32_t m_searchedInWalk = 0;
};

} // namespace EngineCore
} // namespace Orrery
