/*
 * Keeps downloaded and local files as entries of a root, each tied to a path on disk, and serves
 * them to the engine's file layer. Kernel delegates and the network side come in through functions
 * such as Download, GetStatus and RemoveEntry, while the open and close hooks may run on any
 * thread. The hooks read the root, the home folder and entry paths under m_mutex, so changes to
 * these are made under it; chunk data has a mutex in each entry. Setup connects the delegates and
 * hooks, and SelectRoot must have made a root before entries can exist.
 */
#include "CacheManager.h"

#include "ClientCore/Cache/CacheRootEntry.h"
#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/System.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kPackSuffix = ".kvk";
const char* const kContinuationPackPattern = "(%.s%d%d)$";
const char* const kFileScheme = "file://";
// Must stay equal to the length of kFileScheme, as it is used to skip the scheme by pointer
// arithmetic.
const uint32_t kFileSchemeLength = 7;

// Counts from 0 for the first of January up to 365 in a leap year. A failed conversion also gives
// 0 and so reads as the first of January.
int32_t TodayOfYear()
{
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_yday;
}

FileManager* FileManagerOf(Kernel* kernel) { return kernel ? kernel->GetFileManager() : nullptr; }

// Asked for again on the next frame: said once per run.
void WarnEntryNotAdded(const String& key)
{
    static LogOnce once;
    if (once.First())
        Log::WarningF(kLogCategoryTransfers, "Could not add the cache entry of '%s'", key.GetBuffer());
}

bool IsNetworkAddress(const String& url)
{
    return url.BeginsWith(String("http://")) || url.BeginsWith(String("https://")) ||
           url.BeginsWith(String("ftp://"));
}

bool IsPlainFile(const String& path) { return FileUtils::FileExists(path) && !FileUtils::DirectoryExists(path); }

// The path with every link and "." or ".." resolved; empty when it names
// nothing.
std::string ResolvedPath(const String& path)
{
    // With a null second argument realpath allocates the result itself, so it has to be released
    // with free once copied.
    char* resolved = realpath(path.GetBuffer(), nullptr);
    if (!resolved)
        return std::string();
    std::string text(resolved);
    free(resolved);
    return text;
}

// Whether the file lies under the folder once both are resolved, so that
// neither a link nor ".." carries a path in or out unseen, and a sibling
// such as "Cache2" is not taken for "Cache".
bool LiesInFolder(const String& path, const String& folder)
{
    const std::string file = ResolvedPath(path), root = ResolvedPath(folder);
    if (file.empty() || root.empty())
        return false;
    // The prefix ends in exactly one slash, also when the root is "/" itself. "/a/Cache" becomes
    // "/a/Cache/", which "/a/Cache/x" begins with and "/a/Cache2/x" does not. The size test also
    // rules out a path that is no longer than the prefix.
    const std::string prefix = root.back() == '/' ? root : root + '/';
    return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
}

// Kernel delegates: each does nothing for an empty name.
CacheManager* Manager(void* userData) { return static_cast<CacheManager*>(userData); }

void AddFileDelegate(const String& name, const String& uri, const String& postData, bool stream, void* userData)
{
    CacheManager* cache = Manager(userData);
    if (!cache || uri.IsEmpty())
        return;
    // Without a name the address itself becomes the key, and the last argument below then has
    // Download treat the entry as a continuation pack.
    String key = name.IsEmpty() ? uri : name;
    NetworkManager* network = cache->GetNetworkManager();
    String url = network ? network->BuildURL(uri, String()) : uri;
    cache->Download(key, url, String(), postData, stream, name.IsEmpty());
}

bool RemoveFileDelegate(const String& name, void* userData)
{
    return Manager(userData) && !name.IsEmpty() && Manager(userData)->RemoveEntry(name);
}

void PauseFileDelegate(const String& name, void* userData)
{
    if (Manager(userData) && !name.IsEmpty())
        Manager(userData)->Pause(name);
}

void ResumeFileDelegate(const String& name, void* userData)
{
    if (Manager(userData) && !name.IsEmpty())
        Manager(userData)->Resume(name);
}

float GetFileStatusDelegate(const String& name, void* userData)
{
    if (!Manager(userData) || name.IsEmpty())
        return CacheFileEntry::kStatusAbsent;
    return Manager(userData)->GetStatus(name, true);
}

float GetFileSendStatusDelegate(const String& name, void* userData)
{
    if (!Manager(userData) || name.IsEmpty())
        return CacheFileEntry::kStatusAbsent;
    return Manager(userData)->GetSendStatus(name);
}

bool WriteFileDelegate(const String& name, const Buffer& buffer, void* userData)
{
    return Manager(userData) && !name.IsEmpty() && Manager(userData)->WriteBuffer(name, buffer);
}

bool SendFileDelegate(const String& name, const String& target, void* userData)
{
    return Manager(userData) && !name.IsEmpty() && Manager(userData)->SendFile(name, target);
}

void EmptyDelegate(void* userData)
{
    if (Manager(userData))
        Manager(userData)->Purge(true);
}
} // namespace

// SetFolder needs the home directory from the kernel singleton, so the kernel must exist before a
// manager is constructed.
CacheManager::CacheManager() : m_today(TodayOfYear()) { SetFolder(HomeCacheFolder()); }

// Delegates and hooks are withdrawn before the root goes, since they carry this object as their
// user data. The root pointer is cleared under the mutex, so that a lookup made after the swap
// finds null, and the root is deleted after the mutex is released.
CacheManager::~CacheManager()
{
    if (m_kernel)
        RegisterDelegates(m_kernel, false);
    File::SetOpenFileCallback(nullptr, nullptr);
    File::SetCloseFileCallback(nullptr, nullptr);
    MutexLock held(m_mutex);
    CacheRootEntry* root = m_root;
    m_root = nullptr;
    held.Unlock();
    Memory::Delete(root);
}

// The kernel may be null: the delegates are then left alone, but the file hooks are installed in
// either case.
void CacheManager::Setup(NetworkManager* networkManager, Kernel* kernel)
{
    m_networkManager = networkManager;
    m_kernel = kernel;
    if (kernel)
        RegisterDelegates(kernel, true);
    File::SetOpenFileCallback(OpenFileHook, this);
    File::SetCloseFileCallback(CloseFileHook, this);
}

// Switching off clears the user data together with each callback.
void CacheManager::RegisterDelegates(Kernel* kernel, bool on)
{
    void* self = on ? this : nullptr;
    kernel->SetCacheAddFileCallback(on ? AddFileDelegate : nullptr, self);
    kernel->SetCacheRemoveFileCallback(on ? RemoveFileDelegate : nullptr, self);
    kernel->SetCachePauseFileCallback(on ? PauseFileDelegate : nullptr, self);
    kernel->SetCacheResumeFileCallback(on ? ResumeFileDelegate : nullptr, self);
    kernel->SetCacheGetFileStatusCallback(on ? GetFileStatusDelegate : nullptr, self);
    kernel->SetCacheGetFileSendStatusCallback(on ? GetFileSendStatusDelegate : nullptr, self);
    kernel->SetCacheWriteFileCallback(on ? WriteFileDelegate : nullptr, self);
    kernel->SetCacheSendFileCallback(on ? SendFileDelegate : nullptr, self);
    kernel->SetCacheEmptyCallback(on ? EmptyDelegate : nullptr, self);
}

// The name is appended without a separator, so the home directory has to end in a slash: "/a/"
// gives "/a/Cache".
String CacheManager::HomeCacheFolder() const
{
    String folder(Kernel::GetInstance()->GetHomeDirectory());
    folder += "Cache";
    return folder;
}

// ---------------------------------------------------------------------------
// Folder and root

void CacheManager::SetFolder(const String& path)
{
    // A shell folder, once set, wins over whatever path is passed in. The slash added below is
    // relied on by GetLocalPath and Sweep, which append file names directly to m_folder.
    m_folder = m_shellFolder.IsEmpty() ? path : m_shellFolder;
    FileUtils::NormalizePath(m_folder);
    m_folder += '/';
    System::SetCacheFolder(m_folder.GetBuffer());
}

// The system learns of the folder at once, while m_folder takes it up at the next SetFolder, which
// SetRoot calls. An empty path ends the override there.
void CacheManager::SetShellFolder(const String& path)
{
    m_shellFolder = path;
    System::SetCacheFolder(path.GetBuffer());
}

void CacheManager::SetRoot(const String& name)
{
    // Has to come before SetFolder, because Purge sweeps whatever m_folder names at that moment;
    // the files of the old folder would otherwise stay behind.
    if (GetEmptyOnRootChange() && !m_rootName.IsEmpty())
        Purge(true);
    SetFolder(HomeCacheFolder());
    SelectRoot(name);
    // Makes AddEntry try to create the new folder as soon as an entry is not already complete on
    // disk.
    m_folderCreated = 0;
}

bool CacheManager::SelectRoot(const String& name)
{
    // Requests are dropped first, as they may refer to entries that are destroyed with the old
    // root below.
    if (m_networkManager && m_networkManager->GetHTTPManager())
        m_networkManager->GetHTTPManager()->Reset();
    if (GetEmptyOnRootChange() && !m_rootName.IsEmpty())
        Purge(true);
    CacheRootEntry* root = Memory::New<CacheRootEntry>(kMemCategoryCache);
    // A failed allocation does not stop the switch: the old root still goes and m_root becomes
    // null, which the lookups take as having no entries. The caller learns of it from the false
    // result.
    if (root)
        root->SetURL(name);
    else
        Log::ErrorF(kLogCategoryTransfers, "Could not make the cache root of '%s' (out of memory)", name.GetBuffer());
    String home(Kernel::GetInstance()->GetHomeDirectory());
    // Name, home folder and root change in one step, because the hooks use the home folder to turn
    // a path into a key and then look that key up in the root.
    MutexLock held(m_mutex);
    m_rootName = name;
    m_homeFolder = home;
    CacheRootEntry* old = m_root;
    m_root = root;
    held.Unlock();
    // Destroyed outside the mutex: entries cancel their writes at the file
    // manager, whose locks the hooks may hold while they wait for it.
    Memory::Delete(old);
    return root != nullptr;
}

// Each call with true needs a matching call with false. While it is held, the file hooks wait.
void CacheManager::Lock(bool on)
{
    if (on)
        m_mutex.Lock();
    else
        m_mutex.Unlock();
}

// ---------------------------------------------------------------------------
// Names

String CacheManager::CacheFileName(const String& key)
{
    // The key is split in two and each half gets its own CRC32: five characters are hashed as the
    // first two and the last three. A single character fills only the first checksum and leaves
    // the second at zero, and an empty key leaves both at zero. Changing this renames every cache
    // file, so files from earlier runs would no longer be found.
    const uint32_t n = key.GetCharCount();
    const char* text = key.GetBuffer();
    uint32_t first = 0;
    uint32_t second = 0;
    if (n == 1)
        first = ComputeCRC32(1, text, 0);
    else if (n > 1)
    {
        first = ComputeCRC32(n / 2, text, 0);
        second = ComputeCRC32(n - n / 2, text + n / 2, 0);
    }
    // Sixteen lower-case hex digits and a 1; by hand, as formatting through
    // snprintf cost more than both checksums.
    static const char kHex[] = "0123456789abcdef";
    char name[18];
    for (int digit = 0; digit < 8; ++digit)
    {
        // Takes the highest four bits first: digit 0 shifts by 28 and digit 7 by 0, so 0x1234ABCD
        // is written as "1234abcd". The second checksum fills positions 8 to 15.
        const int shift = 28 - 4 * digit;
        name[digit] = kHex[(first >> shift) & 0xF];
        name[8 + digit] = kHex[(second >> shift) & 0xF];
    }
    name[16] = '1';
    name[17] = '\0';
    return String(name);
}

String CacheManager::GetLocalPath(const String& key) const
{
    if (key.BeginsWith(String(kFileScheme)))
        return String(key.GetBuffer() + kFileSchemeLength);
    String path(m_folder);
    path += CacheFileName(key);
    return path;
}

// The order of the tests decides when several match: a temporary name that ends in the pack suffix
// is a pack, not a buffer.
uint16_t CacheManager::KindOfKey(const String& key)
{
    int32_t start;
    int32_t end;
    if (key.EndsWith(String(kPackSuffix)))
        return CacheFileEntry::kKindPack;
    if (key.FindPattern(kContinuationPackPattern, start, end))
        return CacheFileEntry::kKindContinuationPack;
    if (key.BeginsWith(String(Kernel::kTemporaryCacheName)))
        return CacheFileEntry::kKindBuffer;
    return CacheFileEntry::kKindFile;
}

// With the home folder "/a/", "/a/b/c.png" becomes "b/c.png". Names outside the home folder, and
// all names while it is empty, come back unchanged.
String CacheManager::CutHomePrefix(const String& name) const
{
    if (m_homeFolder.IsEmpty() || !name.BeginsWith(m_homeFolder))
        return name;
    return String(name.GetBuffer() + m_homeFolder.GetCharCount());
}

// ---------------------------------------------------------------------------
// Entries

CacheFileEntry* CacheManager::FindEntry(const String& key) const
{
    return m_root ? m_root->FindEntry(key) : nullptr;
}

uint32_t CacheManager::GetEntryCount() const { return m_root ? m_root->GetEntryCount() : 0; }

bool CacheManager::CreateFolder()
{
    String folder(m_folder);
    FileUtils::NormalizePath(folder);
    // Checked afterwards: the folder maker reports success whatever happened.
    m_folderCreated = FileUtils::CreateDirectoryRecursive(folder) && FileUtils::DirectoryExists(folder) ? 1 : 0;
    return m_folderCreated != 0;
}

// Builds the entry completely, including its state on disk, before it joins the root, so that a
// hook on another thread cannot find it half set up. Returns null when there is no root, when
// memory runs out or when the root refuses the entry, which is then deleted here.
CacheFileEntry* CacheManager::AddEntry(const String& key)
{
    if (!m_root)
        return nullptr;
    CacheFileEntry* entry = Memory::New<CacheFileEntry>(kMemCategoryCache);
    if (!entry)
    {
        WarnEntryNotAdded(key);
        return nullptr;
    }
    entry->SetURL(key);
    entry->SetKind(KindOfKey(key));
    String path = GetLocalPath(key);
    FileUtils::NormalizePath(path);
    entry->SetLocalPath(path);
    MarkPresent(*entry, IsPresentOnDisk(*entry));
    if (!entry->HasFlags(CacheFileEntry::kFlagComplete) && m_folderCreated == 0)
        CreateFolder();
    // While the root has no name, packs are marked as opened from the start, which keeps
    // DownloadLocal from opening them.
    if (entry->IsPack())
        entry->SetOrClearFlags(CacheFileEntry::kFlagOpened,
                               entry->HasFlags(CacheFileEntry::kFlagOpened) || m_rootName.IsEmpty());
    MutexLock held(m_mutex);
    bool added = m_root->AddEntry(key, entry);
    held.Unlock();
    if (!added)
        Memory::DeleteAndClear(entry);
    if (!entry)
        WarnEntryNotAdded(key);
    return entry;
}

// Besides giving the answer this sets up the entry: header data, the stale flag and, for a file
// outside the cache folder, the local flag. Entries kept in memory count as absent, whatever lies
// at their path.
bool CacheManager::IsPresentOnDisk(CacheFileEntry& entry)
{
    const String& path = entry.GetLocalPath();
    if (entry.IsKeptInMemory() || !IsPlainFile(path))
        return false;
    if (LiesInFolder(path, m_folder))
    {
        if (entry.LoadCacheHeader(path))
        {
            // A header stamped on any day other than today is stale, even though IsExpired may let
            // the file live on for several days.
            entry.SetOrClearFlags(CacheFileEntry::kFlagHeaderStale,
                                  entry.GetHeaderDay() != static_cast<uint32_t>(m_today));
            // With revalidation on, a cached file is reported as absent although its header is
            // loaded, so MarkPresent leaves the entry incomplete and a download can go ahead.
            return !GetRevalidate();
        }
        if (!entry.LoadBufferHeader(path))
            return false;
        entry.ClearFlags(CacheFileEntry::kFlagHeaderStale);
        return true;
    }
    entry.SetHeaderLength(0);
    const bool cacheFile = entry.LoadCacheHeader(path);
    // A file of the game's own is read whole, whatever its first bytes.
    entry.SetHeaderLength(0);
    // Outside the cache folder, a file that carries a cache header is not accepted as local
    // content.
    if (cacheFile)
        return false;
    entry.ClearFlags(CacheFileEntry::kFlagHeaderStale);
    entry.SetFlags(CacheFileEntry::kFlagLocal);
    return true;
}

void CacheManager::MarkPresent(CacheFileEntry& entry, bool present)
{
    const uint32_t done = CacheFileEntry::kFlagLastChunk | CacheFileEntry::kFlagComplete;
    if (present)
    {
        entry.SetFlags(done);
        entry.SetReceived(1, 1);
        // While the client loads a pack itself, the cache leaves packs closed:
        // it would refuse the client's own pack for holding a game.
        if (!m_rootName.IsEmpty() && !entry.HasFlags(CacheFileEntry::kFlagOpened) &&
            (m_openPacks == 1 || !entry.IsPack()))
        {
            bool opened = entry.Open();
            entry.SetOrClearFlags(CacheFileEntry::kFlagOpened, opened);
            // A pack whose preload is still queued has not been opened yet but counts as present,
            // so its completion flags stay.
            present = opened || entry.HasFlags(CacheFileEntry::kFlagPreloadQueued);
        }
    }
    // Deliberately not an else: a file that is there but fails to open has turned present to false
    // above, and the flags set there are undone here.
    if (!present)
    {
        entry.ClearFlags(done);
        entry.SetReceived(CacheFileEntry::kProgressUnknown, 0);
    }
}

uint16_t CacheManager::GetHeaderLength(const String& key) const
{
    CacheFileEntry* entry = FindEntry(key);
    return entry ? entry->GetHeaderLength() : 0;
}

// Asking about an unknown key adds an entry for it, and AddEntry looks at the disk, so the first
// query can already report a file from an earlier run. Packs are opened only if the caller asks
// for it and m_openPacks is 1.
float CacheManager::GetStatus(const String& key, bool openPack)
{
    if (!m_root)
        return CacheFileEntry::kStatusAbsent;
    CacheFileEntry* entry = FindEntry(key);
    if (!entry)
        entry = AddEntry(key);
    if (!entry)
        return CacheFileEntry::kStatusAbsent;
    return entry->GetProgress(openPack && m_openPacks == 1);
}

float CacheManager::GetSendStatus(const String& key) const
{
    CacheFileEntry* entry = FindEntry(key);
    return entry ? entry->GetSendProgress() : CacheFileEntry::kStatusAbsent;
}

CacheFileEntry* CacheManager::Pause(const String& key)
{
    CacheFileEntry* entry = FindEntry(key);
    if (entry)
        entry->SetFlags(CacheFileEntry::kFlagPaused);
    return entry;
}

CacheFileEntry* CacheManager::Resume(const String& key)
{
    CacheFileEntry* entry = FindEntry(key);
    if (entry)
        entry->ClearFlags(CacheFileEntry::kFlagPaused);
    return entry;
}

// Clears what the file manager holds for the path, so that a later file there starts afresh.
// Callers run it before DeleteEntryFile, since a write still pending could otherwise bring the
// deleted file back.
void CacheManager::ForgetPath(const String& path) const
{
    FileManager* files = FileManagerOf(m_kernel);
    if (!files || path.IsEmpty())
        return;
    files->UnloadFile(path);
    files->CancelFileRead(path);
    files->RemovePakFileValidation(path);
    files->CancelPakFileValidation(path);
    files->CancelFileWrite(path);
    files->ClearFileFailed(path);
}

bool CacheManager::ClearEntry(CacheFileEntry& entry, bool destroyPack)
{
    PakFile* pack = destroyPack && entry.IsPack() ? entry.GetPack() : nullptr;
    FileManager* files = FileManagerOf(m_kernel);
    // The pack is destroyed only after the file manager has given it up; if it refuses, the entry
    // keeps its pack.
    if (pack && files && files->RemovePakFile(pack))
    {
        pack->Destroy();
        entry.SetPack(nullptr);
    }
    MutexLock held(entry.GetMutex());
    entry.ClearFlags(CacheFileEntry::kFlagOpened | CacheFileEntry::kFlagPreloadQueued);
    // The removed flag makes OpenFileHook pass over the entry until Download clears it. The
    // completion flags are left alone here, and RemoveEntry clears them itself.
    entry.SetFlags(CacheFileEntry::kFlagRemoved | CacheFileEntry::kFlagHeaderStale);
    entry.ResetProgress();
    entry.DestroyChunks();
    return true;
}

// Files flagged as local belong to the game and are not deleted, and stream entries are skipped as
// well.
void CacheManager::DeleteEntryFile(CacheFileEntry& entry) const
{
    const String& path = entry.GetLocalPath();
    if (entry.GetKind() == CacheFileEntry::kKindStream || entry.HasFlags(CacheFileEntry::kFlagLocal) ||
        path.IsEmpty())
        return;
    FileUtils::DeleteFile(path);
}

// The entry object stays in the root, merely marked as removed, so a later Download of the same
// key uses it again. Its requests are cancelled before its chunks are destroyed. The result is
// false only when no entry has that name.
bool CacheManager::RemoveEntry(const String& name)
{
    CacheFileEntry* entry = FindEntry(CutHomePrefix(name));
    if (!entry)
        return false;
    if (m_networkManager && m_networkManager->GetHTTPManager())
        m_networkManager->GetHTTPManager()->CancelRequestsFor(entry);
    ClearEntry(*entry, false);
    entry->ClearFlags(CacheFileEntry::kFlagLastChunk | CacheFileEntry::kFlagComplete);
    ForgetPath(entry->GetLocalPath());
    DeleteEntryFile(*entry);
    return true;
}

// ---------------------------------------------------------------------------
// Files of the folder

bool CacheManager::IsExpired(uint32_t day) const
{
    // No day of the year gives such a stamp, and the difference below would
    // go negative and keep the file for ever.
    if (day > kLastDayOfYear)
        return true;
    // A stamp later in the year than today is taken to be from last year. With a 365-day year,
    // stamp 360 read on day 5 turns today into 370 and gives an age of 10 days. A file exactly
    // kExpiryDays old is still kept.
    int64_t today = m_today;
    if (today < static_cast<int64_t>(day))
        today += kDaysPerYear;
    return today - static_cast<int64_t>(day) > kExpiryDays;
}

bool CacheManager::IsValidCacheFile(const String& path) const
{
    if (path.IsEmpty() || !IsPlainFile(path))
        return false;
    uint8_t head[CacheFileEntry::kHeaderReadLimit];
    FILE* file = fopen(path.GetBuffer(), "rb");
    if (!file)
        return false;
    uint32_t count = static_cast<uint32_t>(fread(head, 1, sizeof(head), file));
    fclose(file);
    // Buffer files are recognised by their first four bytes and kept regardless of age, as no day
    // is read from them.
    if (count >= 4 && memcmp(head, CacheFileEntry::kBufferMagic, 4) == 0)
        return true;
    if (CacheFileEntry::CheckCacheHeaderBytes(head, count) == 0)
        return false;
    // The day is stored with its lowest byte first at offsets 4 to 7: the bytes 2C 01 00 00 give
    // 0x12C, which is day 300.
    uint32_t day = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                   static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
    return !IsExpired(day);
}

// Empties each entry first, then detaches them all under the mutex and destroys them outside it.
// The flag matters only to the closing sweep: files that belong to entries are deleted either way,
// apart from streams and local files.
void CacheManager::Purge(bool all)
{
    if (m_root)
    {
        HTTPConnectionManager* http = HTTP();
        for (uint32_t i = 0; i < m_root->GetEntryCount(); ++i)
        {
            CacheFileEntry& entry = *m_root->GetEntryAt(i);
            // Requests still carry the entry as user data: they must not
            // call back into it once it is destroyed.
            if (http)
                http->CancelRequestsFor(&entry);
            ClearEntry(entry, true);
            ForgetPath(entry.GetLocalPath());
            DeleteEntryFile(entry);
        }
        CacheRootEntry::EntryList taken;
        MutexLock held(m_mutex);
        bool detached = m_root->TakeEntries(taken);
        held.Unlock();
        // Out of memory for the list: the entries stay, all marked removed.
        if (detached)
            CacheRootEntry::DestroyEntries(taken);
    }
    Sweep(all);
}

// Also reaches files that have no entry, such as those left by earlier runs. Even without the
// flag, whatever IsValidCacheFile does not accept is deleted, so files of other kinds must not be
// kept in this folder.
void CacheManager::Sweep(bool all)
{
    FileUtils::NameArray names;
    String pattern(m_folder);
    pattern += "*";
    FileUtils::FindFiles(pattern, names);
    for (uint32_t i = 0; i < names.GetCount(); ++i)
    {
        String path(m_folder);
        path += names[i];
        if (!all && IsValidCacheFile(path))
            continue;
        FileUtils::DeleteFile(path);
    }
}

// ---------------------------------------------------------------------------
// Downloads

void CacheManager::Download(const String& key, const String& url, const String& cookie, const String& postData,
                            bool stream, bool pack)
{
    if (url.IsEmpty() || !m_root)
        return;
    // An empty key falls back to the address, which AddEntry then also uses to work out the kind
    // and the path.
    const String& entryKey = key.IsEmpty() ? url : key;
    CacheFileEntry* entry = FindEntry(entryKey);
    if (entry)
    {
        // A known entry is used again: clearing the removed flag lets the hooks serve it once
        // more, the first chunk is kept but emptied, and the others are destroyed. Older requests
        // are cancelled so that they do not go on filling it.
        entry->ClearFlags(CacheFileEntry::kFlagRemoved | CacheFileEntry::kFlagClosed);
        MutexLock held(entry->GetMutex());
        while (entry->GetChunkCount() > 1)
            entry->DestroyChunkAt(entry->GetChunkCount() - 1);
        if (entry->GetChunkCount() == 1 && entry->GetChunk(0))
            entry->GetChunk(0)->SetSize(0);
        held.Unlock();
        if (HTTPConnectionManager* http = HTTP())
            http->CancelRequestsFor(entry);
    }
    else if (!(entry = AddEntry(entryKey)))
        return;
    if (pack)
        entry->SetKind(CacheFileEntry::kKindContinuationPack);
    bool complete = entry->HasFlags(CacheFileEntry::kFlagComplete);
    // A complete pack, or a complete entry requested without a key, is not fetched again. A named
    // plain file goes on even when complete, and so does a buffer unless the caller asked for a
    // pack.
    if ((pack || entry->GetKind() != CacheFileEntry::kKindBuffer) && complete &&
        (entry->IsPack() || key.IsEmpty()))
        return;
    if (IsNetworkAddress(url))
        DownloadRemote(*entry, key, url, cookie, postData, stream);
    else
        DownloadLocal(*entry, url);
}

void CacheManager::DownloadLocal(CacheFileEntry& entry, const String& url)
{
    String path = url.BeginsWith(String(kFileScheme)) ? String(url.GetBuffer() + kFileSchemeLength) : url;
    // A path that names no file as it stands is tried below the home directory: with home "/a/",
    // "data/b.png" becomes "/a/data/b.png".
    if (!IsPlainFile(path))
    {
        String home(m_kernel ? m_kernel->GetHomeDirectory() : Kernel::GetInstance()->GetHomeDirectory());
        home += path;
        path = home;
    }
    const bool exists = IsPlainFile(path);
    // Protects the file from DeleteEntryFile, which would otherwise delete it along with the
    // entry.
    entry.SetFlags(CacheFileEntry::kFlagLocal);
    entry.ClearFlags(CacheFileEntry::kFlagHeaderStale);
    // Only a file of the cache's own folder carries a header; any other is
    // the game's, read whole whatever its first bytes.
    entry.SetHeaderLength(exists && LiesInFolder(path, m_folder) ? CacheFileEntry::GetCacheFileBodyOffset(path) : 0);
    if (!exists)
    {
        entry.ClearFlags(CacheFileEntry::kFlagComplete | CacheFileEntry::kFlagLastChunk |
                         CacheFileEntry::kFlagHeaderStale);
        entry.SetReceived(CacheFileEntry::kProgressUnknown, 0);
        return;
    }
    // The hooks hand out this path under the same mutex, so it must not change while one of them
    // is reading it.
    MutexLock held(m_mutex);
    entry.SetLocalPath(path);
    held.Unlock();
    entry.SetReceived(1, 1);
    // Buffer entries are served from their chunks and not from a path, so the content has to be
    // loaded now. A failed load leaves an empty chunk.
    if (entry.GetKind() == CacheFileEntry::kKindBuffer)
    {
        MutexLock chunksHeld(entry.GetMutex());
        Buffer* chunk = entry.GetChunkCount() > 0 ? entry.GetChunk(entry.GetChunkCount() - 1) : entry.AddChunk();
        if (chunk && !chunk->LoadFromFile(path.GetBuffer(), 0, 0))
            chunk->SetSize(0);
    }
    // Set only after path and chunk are in place, because ServeEntry hands out an entry with the
    // complete flag whatever its progress.
    entry.SetFlags(CacheFileEntry::kFlagComplete | CacheFileEntry::kFlagLastChunk);
    if (!entry.HasFlags(CacheFileEntry::kFlagOpened) && entry.Open())
        entry.SetFlags(CacheFileEntry::kFlagOpened);
}

// ---------------------------------------------------------------------------
// File hooks (any thread)

CacheFileEntry* CacheManager::FindServedEntry(const String& path) const
{
    // Tries the whole key and then drops one leading folder at a time: "a/b/c.png", "b/c.png",
    // "c.png". The longest match therefore wins. The caller must hold the manager's mutex and have
    // checked that m_root is not null.
    String key = CutHomePrefix(path);
    for (;;)
    {
        if (CacheFileEntry* entry = m_root->FindEntry(key))
            return entry;
        int32_t slash = key.Find("/");
        if (slash < 0)
            return nullptr;
        key = String(key.GetBuffer() + slash + 1);
    }
}

int CacheManager::OpenFileHook(String& path, Buffer& destination, float& progress, uint32_t& streamOffset,
                               uint32_t& totalSize, void* userData)
{
    CacheManager* cache = Manager(userData);
    if (!cache)
        return 0;
    // Held until ServeEntry returns, so that the entry cannot be detached and destroyed while it
    // is being served.
    MutexLock held(cache->m_mutex);
    if (!cache->m_root || cache->m_root->GetEntryCount() == 0)
        return 0;
    CacheFileEntry* entry = cache->FindServedEntry(path);
    if (!entry || entry->HasFlags(CacheFileEntry::kFlagRemoved) ||
        entry->GetReceived() == CacheFileEntry::kProgressFailed)
        return 0;
    return cache->ServeEntry(*entry, path, destination, progress, streamOffset, totalSize);
}

// Under the manager's mutex. The status comes from the entry's words alone:
// polling writes or opening packs would call the file manager, whose locks
// its own thread holds while it asks.
int CacheManager::ServeEntry(CacheFileEntry& entry, String& path, Buffer& destination, float& progress,
                             uint32_t& streamOffset, uint32_t& totalSize)
{
    entry.ClearFlags(CacheFileEntry::kFlagClosed);
    float status = entry.PeekProgress();
    // The caller passes in the progress it already has. An unfinished entry at 0.4 is refused to a
    // caller at 0.5, while an equal or higher value is served and written back.
    if (!entry.HasFlags(CacheFileEntry::kFlagComplete) && status < progress)
        return 0;
    progress = status;
    totalSize = entry.GetTotal();
    switch (entry.GetKind())
    {
    case CacheFileEntry::kKindBuffer:
    {
        // Taken while the manager's mutex is held, which fixes the order: code holding an entry's
        // mutex must not then wait for the manager's, or the two threads could block each other.
        MutexLock chunksHeld(entry.GetMutex());
        destination.SetSize(0);
        for (uint32_t i = 0; i < entry.GetChunkCount(); ++i)
        {
            const Buffer* chunk = entry.GetChunk(i);
            if (chunk && chunk->GetSize() > 0)
                destination.AddData(chunk->GetSize(), chunk->GetData());
        }
        streamOffset = entry.GetHeaderLength();
        break;
    }
    case CacheFileEntry::kKindStream:
        ServeStream(entry, destination);
        break;
    default:
        // Only a read from the start is redirected to the local file and past its header. A later
        // offset keeps the path and position the caller already has.
        if (streamOffset == 0)
        {
            streamOffset = entry.GetHeaderLength();
            path = entry.GetLocalPath();
        }
        break;
    }
    return 1;
}

// Moves data out of the chunks, unlike the buffer case, which copies it, so each byte of a stream
// is handed over once.
void CacheManager::ServeStream(CacheFileEntry& entry, Buffer& destination)
{
    MutexLock chunksHeld(entry.GetMutex());
    if (entry.GetChunkCount() == 0)
        return;
    destination.Reserve(FileManager::kStreamWindow);
    uint32_t free = destination.GetCapacity() - destination.GetSize();
    const Buffer* first = entry.GetChunk(0);
    // Waits until more than the threshold is free, which avoids moving data in tiny pieces.
    if (free <= kStreamRefillThreshold || !first || first->GetSize() == 0)
        return;
    for (uint32_t i = 0; i < 2 && i < entry.GetChunkCount() && free > 0; ++i)
    {
        Buffer* chunk = entry.GetChunk(i);
        if (!chunk)
            break;
        // With 100 bytes free and chunks of 60 and 80, the first is emptied and the second gives
        // 40 and keeps 40. If the destination cannot take the data, the loop stops before
        // RemoveLeft, so nothing is lost.
        uint32_t count = std::min(free, chunk->GetSize());
        if (count > 0 && !destination.AddData(count, chunk->GetData()))
            break;
        chunk->RemoveLeft(count);
        free -= count;
        if (chunk->GetSize() > 0)
            break;
    }
    // Emptied chunks go once the transfer has ended; until then the transfer
    // writes into the last one.
    while (entry.HasFlags(CacheFileEntry::kFlagComplete) && entry.GetChunkCount() > 1 && entry.GetChunk(0) &&
           entry.GetChunk(0)->GetSize() == 0)
        entry.DestroyChunkAt(0);
}

// Looks up only the exact key, without dropping folders as FindServedEntry does. The closed flag
// set here is cleared again when the entry is next served or downloaded.
int CacheManager::CloseFileHook(const String& path, void* userData)
{
    CacheManager* cache = Manager(userData);
    if (!cache)
        return 0;
    MutexLock held(cache->m_mutex);
    CacheFileEntry* entry = cache->m_root ? cache->m_root->FindEntry(cache->CutHomePrefix(path)) : nullptr;
    if (entry)
        entry->SetFlags(CacheFileEntry::kFlagClosed);
    return entry ? 1 : 0;
}

} // namespace ClientCore
} // namespace Orrery
