/*
 * Loads, saves and searches object models, each built around one default object. Load reads the
 * header, then the body, whose layout depends on the version byte, and may write an old file back
 * through Save. Saving puts the list of referenced resources ahead of the object, so that
 * ReadReferencedResourceList can collect it without building a model. Loading and saving both push
 * the model's folder as the resource loading path and pop it afterwards. Searches share two
 * file-level counters that stop a model from being searched twice in one walk.
 */
#include "ObjectModel.h"

#include "ObjectModelFactory.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Model file versions where the layout changed.
const uint8_t kLastVersionWithObsoleteValue = 5;
// The limits are inclusive and add up: a version 3 file carries the obsolete value, string and
// floats, version 4 the value and floats, version 5 only the value, and version 6 none of them.
const uint8_t kLastVersionWithObsoleteString = 3;
const uint8_t kLastVersionWithObsoleteFloats = 4;
// Files older than this are rewritten at the current version once read.
const uint8_t kFirstVersionNotRewritten = 3;
const uint8_t kFirstVersionWithResourceList = 6;
// Model files rarely exceed this; the file grows past it when needed.
const uint32_t kSaveReserve = 1024 * 1024;
const char* const kModelExtension = ".mdo";

void WarnBadTag() { Log::Warning(kLogCategoryLoadSave, "Trying to load a model file with a bad magic number"); }

// Reads a file's bytes from a position of its own, so that a caller's
// cursor stays where it was; every read is checked against the size.
struct BytesReader
{
    const uint8_t* data;
    uint32_t size;
    uint32_t position = 0;
    bool ok = true;

    // Once a read fails, ok stays false and all later reads fail too, so callers can read several
    // fields and test ok once. Position never passes size, so the subtraction cannot wrap, whereas
    // position + count could for a huge count.
    bool Take(void* out, uint32_t count)
    {
        ok = ok && count <= size - position;
        if (ok)
        {
            std::memcpy(out, data + position, count);
            position += count;
        }
        return ok;
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        // Lowest byte first, whatever the machine's own order: bytes 06 01 00 00 give 0x106, or
        // 262. A failed read leaves the bytes zero and yields 0.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    uint8_t U8()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    String Text()
    {
        const uint32_t count = U32();
        // The length comes from the file, so it is compared with the bytes left before anything is
        // copied. On failure the text is returned empty.
        ok = ok && count <= size - position;
        String text;
        if (ok)
        {
            text.AppendBuffer(count, reinterpret_cast<const char*>(data + position));
            position += count;
        }
        return text;
    }
};
} // namespace

ObjectModel::ObjectModel() : m_kind(static_cast<uint8_t>(Kernel::GetInstance()->GetSaveTagKind())) {}

ObjectModel::~ObjectModel()
{
    // The factory's list holds plain pointers, so the model has to leave it before it is gone. For
    // a model that was never listed this finds nothing and does no harm.
    if (ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory())
        factory->RemoveObjectModel(this);
    if (Object* object = m_defaultObject)
    {
        // Detached while still this model's default object, so that leaving
        // the model drops no reference the object never took.
        object->SetModel(nullptr);
        m_defaultObject = nullptr;
        object->Release();
    }
}

void ObjectModel::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool ObjectModel::CreateDefaultObject(uint32_t typeMask)
{
    // Keeps an existing object whatever the type mask, which lets a reload read into the same
    // object.
    if (m_defaultObject)
        return true;
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    Object* object = factory ? factory->CreateObject(typeMask, 0) : nullptr;
    if (!object)
        return false;
    m_defaultObject = object;
    object->SetModel(this);
    object->SetID(0);
    return true;
}

String ObjectModel::GetFilePathFor(const String& name)
{
    String folder, file;
    // A name without a slash has no folder part and is used whole as the file name.
    if (!name.SplitAtLastSlash(folder, file, false))
        file = name;
    String path(Kernel::GetInstance()->GetHomeDirectory());
    // The factory's folder goes between the two parts of the name, not in front of them:
    // "Trees/Oak" is looked for in the "Models/" folder under "Trees", as "Oak.mdo".
    path += folder;
    if (ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory())
        path += factory->GetFolder();
    path += file;
    path += kModelExtension;
    return path;
}

// The second parameter is unused: a reload takes the same path as a first load. The name must be
// set beforehand, since the resource loading path is derived from it.
bool ObjectModel::Load(File& file, bool)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushResourceLoadingPath(String::ExtractDirectory(m_name, false, true));
    uint8_t version = 0;
    bool warned = false;
    // The steps are chained so that a failure skips the rest yet still reaches the pop below. The
    // overrun test comes last because it covers the reads of the body as well.
    bool loaded = ReadHeader(file, version) && ReadBody(file, version, warned) && !file.HasOverrun();
    kernel->PopResourceLoadingPath();
    // Only a whole, clean read of a loose file replaces the old file: a cut
    // or repaired one stays as it is on disk.
    const bool loose = (file.GetStreamFlags() & (File::kStreamFlagFromPack | File::kStreamFlagFromHost)) == 0;
    if (loaded && !warned && version < kFirstVersionNotRewritten && loose && !file.GetPath().IsEmpty())
        Save(file.GetPath());
    return loaded;
}

bool ObjectModel::ReadHeader(File& file, uint8_t& version)
{
    String tag;
    file.ReadString(tag);
    const uint8_t kind = GetResourceTagKind(tag);
    if (kind == 0)
    {
        WarnBadTag();
        return false;
    }
    // The kind found in the file replaces the one from the constructor, so a later save writes the
    // same kind of tag.
    m_kind = kind;
    uint32_t reserved32 = 0;
    uint8_t reserved8 = 0;
    uint16_t reserved16 = 0;
    file.ReadUInt32(reserved32).ReadUInt8(version).ReadUInt8(reserved8).ReadUInt16(reserved16);
    return !file.HasOverrun();
}

bool ObjectModel::ReadBody(File& file, uint8_t version, bool& warned)
{
    if (version == 0)
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a model with an unknown file version number");
        return false;
    }
    if (version <= kLastVersionWithObsoleteValue)
    {
        uint32_t obsolete = 0;
        file.ReadUInt32(obsolete);
    }
    else
    {
        // From version 6 on, the resource list stands here. Loading has no use for it, so the
        // section is opened and closed to step over its content.
        file.BeginReadSection();
        file.EndReadSection();
    }
    file.ReadUInt32(m_flags);
    if (version <= kLastVersionWithObsoleteString)
    {
        String obsolete;
        file.ReadString(obsolete);
    }
    if (version <= kLastVersionWithObsoleteFloats)
    {
        float obsolete[4];
        file.ReadFloat(obsolete[0]).ReadFloat(obsolete[1]).ReadFloat(obsolete[2]).ReadFloat(obsolete[3]);
    }
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    bool result = true;
    // An empty section leaves the model without a new default object and still counts as success.
    // On a reload CreateDefaultObject returns true at once and the existing object is read again.
    if (file.GetCurrentSectionSize() != 0 && CreateDefaultObject(0))
    {
        result = m_defaultObject->LoadWithHeader(file);
        // Id and model are set again after the read, so that the rules for a default object hold
        // whatever the record contained.
        m_defaultObject->SetID(0);
        m_defaultObject->SetModel(this);
    }
    file.EndReadSection();
    // A default object that lost or could not resolve content is not written
    // back over its file either.
    warned = !CheckLoopingReferences(false, m_defaultObject) || (m_defaultObject && m_defaultObject->HasLoadProblem());
    // The pass above only detects, so that warned can be set; this one detaches the loops it
    // finds. It runs second because after a fix there would be nothing left to detect.
    CheckLoopingReferences(true, m_defaultObject);
    return result;
}

// Walks the group's children depth first; a null object or one without group attributes counts as
// clean. With fix set, loops are detached and the walk goes on, so the result stays true even when
// something was fixed.
bool ObjectModel::CheckLoopingReferences(bool fix, Object* object)
{
    ObjectGroupAttributes* group = object ? object->GetGroupAttributes() : nullptr;
    bool clean = true;
    for (uint32_t i = 0; group && i < group->GetChildCount(); ++i)
    {
        Object* child = group->GetChildAt(i);
        if (!child)
            continue;
        if (child->GetModel() == this)
        {
            if (!fix)
                return false;
            Log::WarningF(kLogCategoryLoadSave, "Model '%s' had an integrity problem (looping references): fixed.",
                          m_name.GetBuffer());
            child->SetModel(nullptr);
        }
        if (child->GetGroupAttributes())
            clean = CheckLoopingReferences(fix, child) && clean;
    }
    return clean;
}

bool ObjectModel::Save(const String& path)
{
    String target(path);
    if (target.IsEmpty())
    {
        target = Kernel::GetInstance()->GetHomeDirectory();
        target += "Models/";
        target += m_name;
        target += kModelExtension;
    }
    FileUtils::CreateDirectoryRecursive(String::ExtractDirectory(target, true, true));
    File file;
    if (!file.OpenForSave(target.GetBuffer(), true, kSaveReserve))
        return false;
    // A model that could not be written whole leaves the old file as it was.
    const bool written = WriteTo(file) && !file.HasOverrun();
    // Close is called in either case, since it also has to be told that the write failed.
    return file.Close(written) && written;
}

bool ObjectModel::WriteTo(File& file)
{
    file.WriteString(String(GetResourceTagText(m_kind)));
    // These eight bytes mirror ReadHeader: a 32-bit zero, the version, an 8-bit zero and a 16-bit
    // zero. ReadReferencedResourceList steps over the same layout by hand.
    file.WriteUInt32(0).WriteUInt8(kFileVersion).WriteUInt8(0).WriteUInt16(0);
    // Loops are detached before the resources are gathered and the object is written, so neither
    // step meets a child made from this very model.
    CheckLoopingReferences(true, m_defaultObject);
    ResourceRefList resources;
    if (m_defaultObject)
        m_defaultObject->SearchReferencedResources(kResourceTypeAll, resources, false, false);
    bool result = file.BeginWriteSection();
    file.WriteUInt32(resources.GetCount());
    for (uint32_t i = 0; i < resources.GetCount(); ++i)
        file.WriteUInt8(resources[i].type).WriteString(Object::GetStoredResourceName(resources[i].name));
    // The section is ended before the earlier result is looked at, so each begin gets its end even
    // after a failure.
    result = file.EndWriteSection() && result;
    file.WriteUInt32(m_flags);
    result = file.BeginWriteSection() && result;
    if (Object* object = m_defaultObject)
    {
        // Saved detached, so that its record names no model, and relative to
        // the model's folder, where Load resolves its names from.
        object->SetID(0);
        // The extra reference keeps the object alive while it is detached from the model; it is
        // given back once the model is set again.
        object->AddRef();
        object->SetModel(nullptr);
        Kernel* kernel = Kernel::GetInstance();
        kernel->PushResourceLoadingPath(String::ExtractDirectory(m_name, false, true));
        result = object->Save(file) && result;
        kernel->PopResourceLoadingPath();
        object->SetModel(this);
        object->Release();
    }
    else
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to save model '%s' without default object", m_name.GetBuffer());
        result = false;
    }
    return file.EndWriteSection() && result;
}

bool ObjectModel::Reload()
{
    File file;
    if (!file.OpenForLoad(GetFilePath().GetBuffer(), true, "", false, 0, false))
        return false;
    bool result = Load(file, true);
    file.Close();
    return result;
}

bool ObjectModel::ReadReferencedResourceList(File& file, ResourceRefList& out)
{
    BytesReader reader{file.GetData(), file.GetSize()};
    if (GetResourceTagKind(reader.Text()) == 0)
    {
        WarnBadTag();
        return false;
    }
    reader.U32();
    const uint8_t version = reader.U8();
    reader.U8();
    reader.U8();
    reader.U8();
    // Older versions have no list at this place. They return false, just like a file whose list
    // adds nothing new.
    if (version < kFirstVersionWithResourceList || !reader.ok)
        return false;
    const uint32_t sectionSize = reader.U32();
    if (!reader.ok || sectionSize > reader.size - reader.position)
        return false;
    // Narrows the reader to the section, so a wrong count or length cannot run on into the flags
    // and the object. With the position at 20 and a section of 40 bytes, the size becomes 60.
    reader.size = reader.position + sectionSize;
    const uint32_t count = reader.U32();
    bool added = false;
    for (uint32_t i = 0; i < count && reader.ok; ++i)
    {
        const uint8_t type = reader.U8();
        const String name = reader.Text();
        // An entry cut off midway is dropped, while those read before it stay in the output list.
        if (reader.ok)
            added |= AddUniqueResourceRef(out, type, name);
    }
    return added;
}

namespace {
// The searches' walks. A model met again in one walk (through another object
// made from it, or through itself) adds nothing new: searching it again made
// nested group models cost 2^depth. Main thread only.
uint32_t s_searchWalk = 0;
uint32_t s_searchDepth = 0;
} // namespace

// Only the outermost search starts a new walk number; nested ones share it. If walk 7 enters model
// A and its object leads to model B, the depth is 2 and both are marked 7, so meeting A again
// returns false. The next outermost search is walk 8, for which neither is marked.
bool ObjectModel::BeginSearch() const
{
    if (!m_defaultObject)
        return false;
    // 0 marks a model no walk has met.
    if (s_searchDepth == 0 && ++s_searchWalk == 0)
        ++s_searchWalk;
    if (m_searchedInWalk == s_searchWalk)
        return false;
    m_searchedInWalk = s_searchWalk;
    ++s_searchDepth;
    return true;
}

// Call it once for each BeginSearch that returned true, and not after a false one: the depth would
// no longer return to 0, and new walks would not start.
void ObjectModel::EndSearch() const { --s_searchDepth; }

bool ObjectModel::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly) const
{
    if (!BeginSearch())
        return false;
    const bool added = m_defaultObject->SearchReferencedResources(type, out, modifiedOnly, false);
    EndSearch();
    return added;
}

bool ObjectModel::SearchReferencedObjectModels(uint32_t type, ObjectModelList& out) const
{
    if (!BeginSearch())
        return false;
    const bool added = m_defaultObject->SearchReferencedObjectModels(type, out);
    EndSearch();
    return added;
}

} // namespace EngineCore
} // namespace Orrery
