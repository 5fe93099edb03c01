/*
 * Gives resource classes their shared load, save and teardown steps. A load builds its path with
 * GetFileName, opens it in OpenFile and passes CheckFileHeader, which keeps the tag kind found in
 * the file; WriteFileHeader later writes that same kind back. A save runs from BeginSave through
 * the caller's own writes to EndSave, with OnWillSave and OnSaved paired even when the save fails.
 * Corrupted content is both logged and recorded in ContentDamage. The destructor tells the
 * observer first, then takes the resource out of whichever factory list holds it.
 */
#include "Resource.h"

#include "ContentDamage.h"
#include "Kernel.h"
#include "ResourceFactory.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kSaveCapacity = 1048576;
} // namespace

const char* GetResourceTagText(uint8_t kind)
{
    // Falling to the default for an unknown kind, 0 included, means WriteFileHeader has a
    // three-character tag to write whatever m_tagKind holds.
    switch (kind)
    {
    case kResourceTagP:
        return "RkP";
    case kResourceTagI:
        return "RkI";
    default:
        return "RkX";
    }
}

uint8_t GetResourceTagKind(const String& tag)
{
    if (tag.GetCharCount() != 3)
        return 0;
    // Relies on the three kinds being consecutive numbers. For "RkI", kind 1 gives "RkP" and does
    // not match, then kind 2 matches and is returned. A new kind must extend the range and get its
    // own case in GetResourceTagText.
    for (uint8_t kind = kResourceTagP; kind <= kResourceTagX; ++kind)
    {
        if (tag == String(GetResourceTagText(kind)))
            return kind;
    }
    return 0;
}

// The Kernel instance must exist before any resource is made. Its tag kind is only the starting
// value: a header accepted by CheckFileHeader replaces it.
Resource::Resource(uint32_t type)
    : m_type(type), m_tagKind(static_cast<uint8_t>(Kernel::GetInstance()->GetSaveTagKind()))
{
}

namespace {
Resource::DestroyObserver s_destroyObserver = nullptr;
} // namespace

void Resource::SetDestroyObserver(DestroyObserver observer) { s_destroyObserver = observer; }

Resource::~Resource()
{
    // Runs before the factory removal, so the observer still sees the name and type. The derived
    // part is already destroyed by now, so the observer may use only what the base holds.
    if (s_destroyObserver)
        s_destroyObserver(this);
    ResourceFactory* factory = GetResourceFactory();
    if (factory)
    {
        // Three cases: a registered name means an entry in the name table; no name and no flag
        // means a temporary resource; the flag without a name means a failed load or a duplicate,
        // which neither list holds.
        if (!m_registeredName.IsEmpty())
            factory->RemoveNamedResource(this);
        else if (!HasFlag(kResourceFlagRegistered))
            factory->RemoveResource(this);
    }
    m_name.Empty();
}

ResourceFactory* Resource::GetResourceFactory() { return Kernel::GetInstance()->GetResourceFactory(); }

String Resource::GetFileName(const char* extension) const
{
    return MakeFileName(Kernel::GetInstance()->GetHomeDirectory(), m_type, m_name, extension);
}

String Resource::MakeFileName(const String& root, uint32_t type, const String& name, const char* extension)
{
    String folder;
    String file(name);
    // Splits at the last slash so that the folder part comes before the resource root.
    // "Packs/Forest/Oak" has it at index 12: folder keeps "Packs/Forest/", file keeps "Oak", and a
    // texture with a null extension ends in "Packs/Forest/Resources/Textures/Oak.tga".
    int32_t slash = name.ReverseFind("/");
    if (slash >= 0)
    {
        folder = name;
        folder.Remove(static_cast<uint32_t>(slash) + 1, name.GetCharCount() - static_cast<uint32_t>(slash) - 1);
        file.Remove(0, static_cast<uint32_t>(slash) + 1);
    }
    String path(root);
    path += folder;
    path += ResourceFactory::GetRootFolder();
    path += ResourceFactory::GetPathFolder(type);
    path += file;
    path += '.';
    path += extension ? extension : ResourceFactory::GetPathExtension(type);
    return path;
}

// Keeps the name whole after the type folder, so the texture "Packs/Oak" ends in
// "Resources/Textures/Packs/Oak.tga". For a name without a slash the result equals
// GetFileName(nullptr).
String Resource::GetFullPath() const
{
    String path(Kernel::GetInstance()->GetHomeDirectory());
    path += ResourceFactory::GetRootFolder();
    path += ResourceFactory::GetPathFolder(m_type);
    path += m_name;
    path += '.';
    path += ResourceFactory::GetPathExtension(m_type);
    return path;
}

bool Resource::IsModified() const { return HasFlag(kResourceFlagModified); }

bool Resource::GetReferencedResources(uint32_t, ResourceRefList&, bool) const { return false; }

uint32_t Resource::GetGraphicMemorySize() const { return 0; }

uint32_t Resource::GetMemorySize() const { return sizeof(Resource); }

bool Resource::IsLoadingAsynchronously() const { return false; }

// True means nothing is pending, which lets the factory's UpdateAsyncLoadingResources drop the
// resource at its first poll.
bool Resource::UpdateAsynchronousLoading() { return true; }

bool Resource::UpdatePendingTask() { return true; }

bool Resource::OnReloaded()
{
    if (ResourceFactory* factory = GetResourceFactory())
        factory->OnResourceReloaded(this);
    return true;
}

bool Resource::OnWillSave()
{
    if (ResourceFactory* factory = GetResourceFactory())
        factory->OnResourceWillSave(this);
    return true;
}

bool Resource::OnSaved()
{
    if (ResourceFactory* factory = GetResourceFactory())
        factory->OnResourceSaved(this);
    return true;
}

void Resource::SetName(const String& name) { m_name = name; }

bool Resource::IsValid() const { return true; }

bool Resource::CopyAs(const String&) { return false; }

void Resource::WarnCannotOpenForLoad(const String& path)
{
    Log::WarningF(kLogCategoryLoadSave, "Cannot open resource file '%s' for load", path.GetBuffer());
}

void Resource::WarnCorruptedFile() const
{
    Log::WarningF(kLogCategoryLoadSave, "Trying to load corrupted resource file '%s'", m_name.GetBuffer());
    ReportDamage("cut short or corrupted");
}

void Resource::ReportDamage(const char* what, const char* extension) const
{
    // GetFileName is virtual, so a class that overrides it has its own path recorded.
    ContentDamage::RecordFile(GetFileName(extension), what);
}

bool Resource::OpenFile(File& file, bool binary, const char* extension)
{
    if (m_name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a resource file with an empty name");
        return false;
    }
    String path = GetFileName(extension);
    bool stream = ResourceFactory::IsStreamedType(m_type);
    if (!file.OpenForLoad(path.GetBuffer(), binary, "", false, 0, stream))
    {
        WarnCannotOpenForLoad(path);
        return false;
    }
    // An empty file is closed here, so a false result from this method leaves no file open.
    if (file.GetSize() == 0)
    {
        file.Close();
        return false;
    }
    return true;
}

bool Resource::OpenFileAndCheckHeader(File& file, uint8_t& version, uint8_t highestKnownVersion)
{
    if (!OpenFile(file, true, nullptr))
        return false;
    // When the header is refused the file stays open, and closing it is up to the caller.
    // OpenFileForLockedLoad and CheckFileHeaderOnly both do so.
    return CheckFileHeader(file, version, highestKnownVersion);
}

bool Resource::OpenFileForLockedLoad(File& file, uint8_t& version, uint8_t highestKnownVersion)
{
    if (OpenFileAndCheckHeader(file, version, highestKnownVersion))
        return true;
    file.Close();
    SetLocked(false);
    return false;
}

bool Resource::EndLockedLoad(File& file)
{
    // One test at the end covers the whole content, so a Load can read field after field without
    // checking each read.
    const bool loaded = !file.HasOverrun();
    if (!loaded)
        WarnCorruptedFile();
    file.Close();
    // Unlocking happens on both outcomes and before NotifyLoaded, which is kept for a load that
    // succeeded.
    SetLocked(false);
    if (loaded)
        NotifyLoaded();
    return loaded;
}

bool Resource::CheckFileHeader(File& file, uint8_t& version, uint8_t highestKnownVersion)
{
    String tag;
    file.ReadString(tag);
    uint8_t kind = file.HasOverrun() ? 0 : GetResourceTagKind(tag);
    // Read into a local first, so a refused header leaves the caller's version and m_tagKind as
    // they were.
    uint8_t read = 0;
    if (kind)
        file.ReadUInt8(read);
    // A file that ends inside its header is as corrupt as a wrong tag: the
    // wrapped read would hand back a made-up version.
    if (!kind || file.HasOverrun())
    {
        WarnCorruptedFile();
        return false;
    }
    m_tagKind = kind;
    version = read;
    // With a highest known version of 5, a file of version 7 is logged, yet the call returns true
    // with version 7. The caller has to cope with numbers above its own.
    if (version > highestKnownVersion)
        Log::WarningF(kLogCategoryLoadSave, "Trying to load resource file '%s' which has been saved in a more recent format",
                      m_name.GetBuffer());
    return true;
}

bool Resource::OpenFileForSave(File& file, bool binary, const String& path)
{
    if (m_name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a resource with no file name");
        return false;
    }
    if (!HasFlag(kResourceFlagSavable))
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a resource that cannot be saved");
        return false;
    }
    // An explicit path is used exactly as given, without adding folder or extension.
    String target = path.IsEmpty() ? GetFullPath() : path;
    return file.OpenForSave(target.GetBuffer(), binary, kSaveCapacity);
}

bool Resource::WriteFileHeader(File& file, uint8_t version, const String& path)
{
    if (!OpenFileForSave(file, true, path))
        return false;
    file.WriteString(String(GetResourceTagText(m_tagKind)));
    file.WriteUInt8(version);
    return true;
}

bool Resource::BeginSave(File& file, uint8_t version, const String& path)
{
    OnWillSave();
    if (WriteFileHeader(file, version, path))
        return true;
    // Pairs the OnWillSave above, since a caller that gets false does not go on to EndSave.
    OnSaved();
    return false;
}

bool Resource::EndSave(File& file)
{
    // A file whose content could not all be written is not put in place.
    const bool whole = !file.HasOverrun();
    // Close receives the verdict on the writes, so the overrun test has to come before it.
    const bool written = file.Close(whole);
    NotifySaved();
    // OnSaved stands first in the condition so that it runs even when the save failed; placed
    // after whole or written, it would be skipped.
    return OnSaved() && whole && written;
}

void Resource::SetModified(bool) {}

void Resource::SetLocked(bool) {}

void Resource::NotifyLoaded() {}

void Resource::NotifySaved() {}

bool Resource::CheckFileHeaderOnly(uint8_t highestKnownVersion)
{
    File file;
    uint8_t version = 0;
    bool accepted = OpenFileAndCheckHeader(file, version, highestKnownVersion);
    // Closed whatever the result, because a refused header leaves the file open. Nothing after the
    // version byte is read.
    file.Close();
    if (accepted)
        NotifyLoaded();
    return accepted;
}

bool Resource::CheckFileOpensOnly()
{
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    file.Close();
    NotifyLoaded();
    return true;
}

bool Resource::RefuseSave(const char* className)
{
    // The two notifications surround a save that writes nothing, so listeners see the same pair as
    // for a real one.
    OnWillSave();
    Log::WarningF(kLogCategoryLoadSave, "Could not save %s '%s' : its content is not held", className,
                  m_name.GetBuffer());
    OnSaved();
    return false;
}

} // namespace EngineCore
} // namespace Orrery
