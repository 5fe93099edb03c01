#include "FileManager.h"

#include "File.h"
#include "Log.h"
#include "Memory.h"
#include "PackSource.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Paths the worker builds; a part that would not fit is left out.
const uint32_t kPathCapacity = 1024;

uint64_t MonotonicMicroseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void AppendPart(char* path, size_t& length, const char* part)
{
    size_t n = std::strlen(part);
    if (length + n >= kPathCapacity)
        return;
    std::memcpy(path + length, part, n + 1);
    length += n;
}

// What a pack with a source name is asked for: the part of name after
// "<source>/"; null when that pack does not serve name. Packs without a
// source name get name unchanged.
const char* ServedName(const PackSource* pack, const char* name)
{
    const String& source = pack->GetSourceName();
    if (source.IsEmpty())
        return name;
    char needle[kPathCapacity];
    int n = snprintf(needle, sizeof(needle), "%s/", source.GetBuffer());
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(needle))
        return nullptr;
    const char* at = std::strstr(name, needle);
    return at ? at + n : nullptr;
}

// The name a pack looks up: without the home folder.
const char* EntryName(const String& asked, const String& home)
{
    const char* text = asked.GetBuffer();
    return !home.IsEmpty() && asked.BeginsWith(home) ? text + home.GetCharCount() : text;
}

// Walks the packs newest first with source names applied; a cut name stays
// cut for the packs after it. try_ gets the pack, the name asked of it and
// that name without the home folder, and returns true to stop. The caller
// holds the lock that guards packs.
template <typename Try>
bool ForEachServingPack(const Array<PackSource*, kMemCategoryCache>& packs, const String& name, const String& home,
                        Try try_)
{
    const char* current = name.GetBuffer();
    String cut;
    for (uint32_t i = packs.GetCount(); i-- > 0;)
    {
        const char* served = ServedName(packs[i], current);
        if (!served)
            continue;
        if (served != current)
        {
            current = served;
            cut = current;
        }
        const String& asked = current == name.GetBuffer() ? name : static_cast<const String&>(cut);
        if (try_(packs[i], asked, EntryName(asked, home)))
            return true;
    }
    return false;
}

bool IsReserved(const FileManager::FileEntry* entry)
{
    return entry->size != 0 && entry->size != FileManager::FileEntry::kSizeNotFound &&
           entry->data.GetCapacity() == entry->size;
}

uint32_t Subtract(uint32_t total, uint32_t amount) { return total > amount ? total - amount : 0; }
} // namespace

FileManager::FileEntry::~FileEntry()
{
    if (file)
        fclose(file);
}

FileManager::FileManager()
    : m_readQueue(kQueueCapacity), m_validationQueue(kQueueCapacity), m_writeQueue(kQueueCapacity)
{
    SetName("FileManagerThread");
    SetPriority(-0.5f);
    SetAffinity(1);
    TouchIdle();
}

FileManager::~FileManager()
{
    RequestStop();
    while (IsRunning())
        usleep(1000);
    DeleteAllPakFiles();
    ClearCurrent(m_currentRead, m_currentReadLock);
    ClearCurrent(m_currentValidation, m_currentValidationLock);
    DeleteCurrentWrite();
    DeleteAll(m_readResults, true);
    DeleteAll(m_readQueue, true);
    DeleteAll(m_validationResults, false);
    DeleteAll(m_validationQueue, false);
    DeleteAll(m_writeQueue, false);
    m_streamedFiles.RemoveAll();
}

// ---------------------------------------------------------------------------
// Entries and helpers (main thread)

void FileManager::SetSearchFolders(const String& homeFolder, const String& dataProfile, bool profileFirst)
{
    MutexLock held(m_foldersLock);
    m_homeFolder = homeFolder;
    m_dataProfile = dataProfile;
    m_profileFirst = profileFirst;
}

void FileManager::SetPackValidator(PackValidator validator) { m_packValidator.store(validator); }

String FileManager::CopyHomeFolder() const
{
    MutexLock held(m_foldersLock);
    return m_homeFolder;
}

// Main thread, the only writer of the folders: no lock needed to read them.
String FileManager::MakeRelative(const String& name) const
{
    if (!m_dataProfile.IsEmpty() && name.BeginsWith(m_dataProfile))
        return String(name.GetBuffer() + m_dataProfile.GetCharCount());
    if (!m_homeFolder.IsEmpty() && name.BeginsWith(m_homeFolder))
        return String(name.GetBuffer() + m_homeFolder.GetCharCount());
    return name;
}

// The idle stamp moves before the resume: the worker checks it again after
// asking for its pause, so a request cannot slip between the two.
void FileManager::Wake()
{
    TouchIdle();
    if (!IsRunning())
        Start();
    Resume();
}

void FileManager::TouchIdle() { m_lastActivity.store(Now(), std::memory_order_seq_cst); }

uint64_t FileManager::GetIdleTime() const
{
    uint64_t now = Now();
    uint64_t last = m_lastActivity.load(std::memory_order_seq_cst);
    return now > last ? now - last : 0;
}

uint64_t FileManager::Now() const
{
    Clock clock = m_clock.load(std::memory_order_acquire);
    return clock ? clock() : MonotonicMicroseconds();
}

void FileManager::SetClock(Clock clock)
{
    m_clock.store(clock, std::memory_order_release);
    TouchIdle();
}

FileManager::FileEntry* FileManager::NewEntry(const String& name)
{
    FileEntry* entry = Memory::New<FileEntry>(kMemCategoryCache);
    if (!entry)
        return nullptr;
    entry->name = name;
    return entry;
}

void FileManager::DeleteEntry(FileEntry* entry)
{
    if (!entry || entry->HasFlags(FileEntry::kCallerOwned))
        return;
    Memory::Delete(entry);
}

void FileManager::DeleteReadEntry(FileEntry* entry)
{
    if (!entry)
        return;
    m_reservedBytes = Subtract(m_reservedBytes, entry->data.GetCapacity());
    DeleteEntry(entry);
}

void FileManager::DeleteEntry(FileEntry* entry, bool read)
{
    if (read)
        DeleteReadEntry(entry);
    else
        DeleteEntry(entry);
}

void FileManager::DeleteAll(EntryTable& table, bool reads)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        DeleteEntry(table.GetValueAt(i), reads);
    }
    table.RemoveAll();
}

void FileManager::DeleteAll(EntryQueue& queue, bool reads)
{
    FileEntry* entry = nullptr;
    while (queue.Pop(entry))
        DeleteEntry(entry, reads);
}

// The current write is in no list of its own: it goes with its pointer.
void FileManager::DeleteCurrentWrite()
{
    MutexLock currentWriteHeld(m_currentWriteLock);
    FileEntry* entry = m_currentWrite;
    m_currentWrite = nullptr;
    m_writeFinished.store(false);
    currentWriteHeld.Unlock();
    DeleteEntry(entry);
}

void FileManager::ClearCurrent(FileEntry*& current, Mutex& lock)
{
    MutexLock held(lock);
    current = nullptr;
}

// Removes the result of a relative name from a result table, waiting for the
// worker when it is the entry the worker holds.
bool FileManager::DropResult(EntryTable& table, const String& relative, FileEntry*& current, Mutex& lock,
                             bool read)
{
    uint32_t index;
    if (!table.SearchIndex(relative, index))
        return false;
    FileEntry* entry = table.GetValueAt(index);
    if (entry == current)
        ClearCurrent(current, lock);
    table.RemoveAt(index);
    DeleteEntry(entry, read);
    return true;
}

// The entry replaces any earlier result of its name and becomes the one the
// worker holds; when the table cannot take it, its name fails.
void FileManager::HandToWorker(EntryTable& table, FileEntry* entry, FileEntry*& current, Mutex& lock, bool read)
{
    DropResult(table, entry->name, current, lock, read);
    if (!table.Add(entry->name, entry))
    {
        m_failedNames.Add(entry->name, true);
        DeleteEntry(entry, read);
        return;
    }
    MutexLock held(lock);
    current = entry;
}

bool FileManager::DropReadResult(const String& relative)
{
    return DropResult(m_readResults, relative, m_currentRead, m_currentReadLock, true);
}

// ---------------------------------------------------------------------------
// Reads (main thread)

bool FileManager::PreloadFile(const String& name)
{
    String relative = MakeRelative(name);
    FileEntry* result = nullptr;
    uint32_t index;
    if (m_readResults.SearchIndex(relative, index))
        result = m_readResults.GetValueAt(index);
    bool beingRead = result && result == m_currentRead;
    bool queued = beingRead || FindQueuedRead(relative);
    // A refused request changes nothing.
    if (!queued && m_readQueue.IsFull())
        return false;
    if (result && !beingRead)
        DropReadResult(relative);
    m_failedNames.Remove(relative);
    if (queued)
    {
        Wake();
        return true;
    }
    FileEntry* entry = NewEntry(relative);
    if (!entry)
        return false;
    MutexLock readQueueHeld(m_readQueueLock);
    bool pushed = m_readQueue.Push(entry);
    readQueueHeld.Unlock();
    if (!pushed)
    {
        DeleteEntry(entry);
        return false;
    }
    Wake();
    return true;
}

bool FileManager::IsFileLoaded(const String& name) const
{
    const FileEntry* entry = GetLoadedFileEntry(name);
    return entry && entry != m_currentRead;
}

bool FileManager::IsFileQueued(const String& name) const
{
    String relative = MakeRelative(name);
    if (FindQueuedRead(relative))
        return true;
    uint32_t index;
    if (!m_readResults.SearchIndex(relative, index))
        return false;
    const FileEntry* entry = m_readResults.GetValueAt(index);
    return !entry->HasFlags(FileEntry::kDone) || entry == m_currentRead;
}

bool FileManager::HasFileFailed(const String& name) const
{
    uint32_t index;
    return m_failedNames.SearchIndex(MakeRelative(name), index);
}

bool FileManager::ClearFileFailed(const String& name) { return m_failedNames.Remove(MakeRelative(name)); }

FileManager::FileEntry* FileManager::GetQueuedFileEntry(const String& name) const
{
    return FindQueuedRead(MakeRelative(name));
}

// Cancelled reads are on their way out and do not count.
FileManager::FileEntry* FileManager::FindQueuedRead(const String& relative) const
{
    for (uint32_t i = m_readQueue.GetCount(); i-- > 0;)
    {
        FileEntry* entry = m_readQueue.GetAt(i);
        if (!entry->HasFlags(FileEntry::kCancelled) && entry->name == relative)
            return entry;
    }
    return nullptr;
}

FileManager::FileEntry* FileManager::GetLoadedFileEntry(const String& name) const
{
    uint32_t index;
    if (!m_readResults.SearchIndex(MakeRelative(name), index))
        return nullptr;
    FileEntry* entry = m_readResults.GetValueAt(index);
    return entry->HasFlags(FileEntry::kDone) ? entry : nullptr;
}

bool FileManager::CopyLoadedFileData(const String& name, Buffer& output, uint32_t offset, uint32_t length)
{
    const FileEntry* entry = GetLoadedFileEntry(name);
    if (!entry || entry->HasFlags(FileEntry::kFailed))
        return false;
    uint32_t size = entry->data.GetSize();
    uint32_t count = offset >= size ? 0 : size - offset;
    if (length != 0)
        count = std::min(count, length);
    output.SetSize(0);
    if (count && !output.AddData(count, entry->data.GetData() + offset))
        return false;
    // Without a keep budget a taken result is not kept.
    if (m_keepBudget == 0)
        UnloadFile(name);
    return true;
}

bool FileManager::UnloadFile(const String& name)
{
    // Eviction by keep priority: nothing is kept without a budget.
    if (name.IsEmpty())
        return false;
    return DropReadResult(MakeRelative(name));
}

bool FileManager::CancelFileRead(const String& name)
{
    if (name.IsEmpty())
        return false;
    String relative = MakeRelative(name);
    if (m_currentRead && m_currentRead->name == relative)
    {
        // Dropped rather than left behind, not done and not current, where
        // it would stay queued in the eyes of IsFileQueued for ever.
        DropReadResult(relative);
        return false;
    }
    FileEntry* entry = FindQueuedRead(relative);
    if (!entry)
        return false;
    MutexLock readQueueHeld(m_readQueueLock);
    entry->SetFlags(FileEntry::kCancelled);
    // Its place among the reads holding buffers goes to the next one.
    if (IsReserved(entry) && m_reservedReads > 0)
        --m_reservedReads;
    if (!entry->HasFlags(FileEntry::kCallerOwned))
    {
        m_reservedBytes = Subtract(m_reservedBytes, entry->data.GetCapacity());
        entry->data.Reallocate(0);
        entry->work.Reallocate(0);
    }
    return true;
}

bool FileManager::SetFileData(const String& name, uint32_t size, const void* bytes, uint8_t keepPriority)
{
    String relative = MakeRelative(name);
    FileEntry* entry = FindQueuedRead(relative);
    uint32_t index;
    if (!entry && m_readResults.SearchIndex(relative, index))
        entry = m_readResults.GetValueAt(index);
    // The current read's buffers are the worker's.
    if (!entry || entry == m_currentRead)
        return false;
    MutexLock readQueueHeld(m_readQueueLock);
    bool set = ReserveRead(entry, size, bytes, keepPriority);
    return set;
}

// The caller holds the read queue lock when the entry is queued.
bool FileManager::ReserveRead(FileEntry* entry, uint32_t size, const void* bytes, uint8_t keepPriority)
{
    if (keepPriority == 1 && m_keepBudget == 0)
        return false;
    if (size == 0 || size >= kFileSizeLimit)
    {
        entry->SetFlags(FileEntry::kFailed);
        return false;
    }
    uint32_t previous = entry->data.GetCapacity();
    if (!entry->data.Reallocate(size))
        return false;
    m_reservedBytes = Subtract(m_reservedBytes, previous) + size;
    entry->keepPriority = keepPriority;
    if (!bytes)
    {
        entry->ClearFlags(FileEntry::kDone | FileEntry::kFailed);
        return true;
    }
    entry->data.SetSize(0);
    entry->data.AddData(size, bytes);
    entry->ClearFlags(FileEntry::kFailed);
    entry->SetFlags(FileEntry::kDone);
    return true;
}

// ---------------------------------------------------------------------------
// Packs

bool FileManager::AddPakFile(PackSource* pack)
{
    if (!pack)
        return false;
    MutexLock packListHeld(m_packListLock);
    MutexLock workerPackHeld(m_workerPackLock);
    bool added = false;
    for (uint32_t i = 0; i < m_packs.GetCount(); ++i)
        added = added || m_packs[i] == pack;
    if (!added)
        added = m_packs.Add(pack) >= 0;
    workerPackHeld.Unlock();
    packListHeld.Unlock();
    if (!added)
    {
        Log::ErrorF(kLogCategoryNone, "FileManager : could not add the pack '%s' (out of memory)",
                    pack->GetPath().GetBuffer());
        return false;
    }
    // Results read before may now come from an older source.
    ClearCurrent(m_currentRead, m_currentReadLock);
    for (uint32_t i = m_readResults.GetCount(); i-- > 0;)
    {
        FileEntry* entry = m_readResults.GetValueAt(i);
        if (entry->HasFlags(FileEntry::kCallerOwned))
            continue;
        m_readResults.RemoveAt(i);
        DeleteReadEntry(entry);
    }
    return true;
}

bool FileManager::RemovePakFile(PackSource* pack)
{
    bool found = false;
    MutexLock packListHeld(m_packListLock);
    MutexLock workerPackHeld(m_workerPackLock);
    for (uint32_t i = 0; i < m_packs.GetCount() && !found; ++i)
    {
        if (m_packs[i] == pack)
        {
            m_packs.RemoveAt(i);
            found = true;
        }
    }
    return found;
}

// Each pack leaves the list before it is destroyed, so its own Close finds
// nothing to remove and no lock is held across its destructor.
void FileManager::DeleteAllPakFiles()
{
    for (;;)
    {
        MutexLock packListHeld(m_packListLock);
        MutexLock workerPackHeld(m_workerPackLock);
        PackSource* pack = nullptr;
        uint32_t count = m_packs.GetCount();
        if (count)
        {
            pack = m_packs[count - 1];
            m_packs.RemoveAt(count - 1);
        }
        workerPackHeld.Unlock();
        packListHeld.Unlock();
        if (!pack)
            break;
        pack->Destroy();
    }
    m_packs.RemoveAll();
}

uint32_t FileManager::GetPakFileCount() const { return m_packs.GetCount(); }

PackSource* FileManager::GetPakFile(uint32_t index) const
{
    return index < m_packs.GetCount() ? m_packs[index] : nullptr;
}

bool FileManager::OpenFileFromPakFiles(String& name, Buffer* output, uint32_t& outputSize, uint32_t offset,
                                       uint32_t length)
{
    if (!output)
        return false;
    String served;
    const String home = CopyHomeFolder();
    MutexLock packListHeld(m_packListLock);
    bool refused = false;
    bool opened = ForEachServingPack(m_packs, name, home, [&](PackSource* pack, const String& asked, const char* entry) {
        // A range holds stored bytes, which are the file itself only when it
        // is stored uncompressed (stored size equal to its size). A compressed
        // entry is read whole instead, as packs before version 5 answer a
        // range, and has nothing left for a later range.
        uint32_t count = length;
        uint32_t storedSize = 0, size = 0;
        if ((offset != 0 || length != 0) && pack->FindEntrySizes(entry, storedSize, size) && storedSize != size)
        {
            if (offset != 0)
                return refused = true;
            count = 0;
        }
        if (!pack->OpenEntry(entry, output, outputSize, offset, count))
            return false;
        served = asked;
        return true;
    });
    packListHeld.Unlock();
    opened = opened && !refused;
    if (opened)
        name = served;
    return opened;
}

uint32_t FileManager::GetFileCRCFromPakFiles(const String& name)
{
    uint32_t crc = 0;
    const String home = CopyHomeFolder();
    MutexLock packListHeld(m_packListLock);
    ForEachServingPack(m_packs, name, home, [&](PackSource* pack, const String&, const char* entry) {
        crc = pack->GetEntryContentCRC(entry);
        return crc != 0;
    });
    return crc;
}

bool FileManager::FindServingPakFile(const String& name, String& packPath, String& entry)
{
    const String home = CopyHomeFolder();
    MutexLock packListHeld(m_packListLock);
    return ForEachServingPack(m_packs, name, home, [&](PackSource* pack, const String&, const char* served) {
        uint32_t storedSize = 0, size = 0;
        if (!pack->FindEntrySizes(served, storedSize, size))
            return false;
        packPath = pack->GetPath();
        entry = served;
        return true;
    });
}

// ---------------------------------------------------------------------------
// Validations (main thread)

bool FileManager::ValidatePakFileAsync(const String& name, uint32_t baseOffset)
{
    String relative = MakeRelative(name);
    bool queued = IsValidationQueued(relative);
    if (!queued && m_validationQueue.IsFull())
        return false;
    uint32_t index;
    if (!queued && m_validationResults.SearchIndex(relative, index))
        DropValidationResult(relative);
    m_failedNames.Remove(relative);
    if (queued)
    {
        Wake();
        return true;
    }
    FileEntry* entry = NewEntry(relative);
    if (!entry)
        return false;
    entry->parameter = baseOffset;
    if (!m_validationQueue.Push(entry))
    {
        DeleteEntry(entry);
        return false;
    }
    Wake();
    return true;
}

bool FileManager::IsPakFileValidated(const String& name) const
{
    uint32_t index;
    if (!m_validationResults.SearchIndex(MakeRelative(name), index))
        return false;
    const FileEntry* entry = m_validationResults.GetValueAt(index);
    return entry->HasFlags(FileEntry::kDone) && entry != m_currentValidation;
}

bool FileManager::IsPakFileValidationQueued(const String& name) const
{
    return IsValidationQueued(MakeRelative(name));
}

bool FileManager::IsValidationQueued(const String& relative) const
{
    for (uint32_t i = 0; i < m_validationQueue.GetCount(); ++i)
    {
        const FileEntry* entry = m_validationQueue.GetAt(i);
        if (!entry->HasFlags(FileEntry::kCancelled) && entry->name == relative)
            return true;
    }
    uint32_t index;
    if (!m_validationResults.SearchIndex(relative, index))
        return false;
    const FileEntry* entry = m_validationResults.GetValueAt(index);
    return !entry->HasFlags(FileEntry::kDone) || entry == m_currentValidation;
}

bool FileManager::RemovePakFileValidation(const String& name) { return DropValidationResult(MakeRelative(name)); }

bool FileManager::DropValidationResult(const String& relative)
{
    return DropResult(m_validationResults, relative, m_currentValidation, m_currentValidationLock, false);
}

bool FileManager::CancelPakFileValidation(const String& name)
{
    String relative = MakeRelative(name);
    if (m_currentValidation && m_currentValidation->name == relative)
    {
        // As for reads: nothing is left behind that would look queued.
        DropValidationResult(relative);
        return false;
    }
    for (uint32_t i = 0; i < m_validationQueue.GetCount(); ++i)
    {
        FileEntry* entry = m_validationQueue.GetAt(i);
        if (!entry->HasFlags(FileEntry::kCancelled) && entry->name == relative)
        {
            entry->SetFlags(FileEntry::kCancelled);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writes (main thread)

bool FileManager::QueueFileWrite(const String& path)
{
    // A second write of a path waits its turn with its owner: were it taken
    // here, GetQueuedWriteEntry could not give it out and its data would be lost.
    if (path.IsEmpty() || IsFileWriteQueued(path) || m_writeQueue.IsFull())
        return false;
    FileEntry* entry = NewEntry(path);
    if (!entry)
        return false;
    MutexLock readQueueHeld(m_readQueueLock);
    bool queued = m_writeQueue.Push(entry);
    readQueueHeld.Unlock();
    if (!queued)
    {
        DeleteEntry(entry);
        return false;
    }
    m_failedNames.Remove(MakeRelative(path));
    Wake();
    return true;
}

FileManager::FileEntry* FileManager::GetQueuedWriteEntry(const String& path) const
{
    for (uint32_t i = m_writeQueue.GetCount(); i-- > 0;)
    {
        FileEntry* entry = m_writeQueue.GetAt(i);
        if (entry && entry->name == path)
            return entry;
    }
    return nullptr;
}

bool FileManager::QueueFileEntryWrite(FileEntry* entry)
{
    // An entry in two slots would be written once and then block the queue.
    if (!entry || entry->name.IsEmpty() || entry == m_currentWrite || m_writeQueue.IsFull())
        return false;
    for (uint32_t i = 0; i < m_writeQueue.GetCount(); ++i)
    {
        if (m_writeQueue.GetAt(i) == entry)
            return false;
    }
    entry->ClearFlags(FileEntry::kFailed | FileEntry::kDone | FileEntry::kCallerOwned | FileEntry::kWriteReady);
    entry->SetFlags(FileEntry::kCallerOwned | FileEntry::kWriteReady);
    MutexLock readQueueHeld(m_readQueueLock);
    bool queued = m_writeQueue.Push(entry);
    readQueueHeld.Unlock();
    if (queued)
    {
        m_failedNames.Remove(MakeRelative(entry->name));
        Wake();
    }
    return queued;
}

bool FileManager::IsFileWriteQueued(const String& path) const
{
    return GetQueuedWriteEntry(path) || (m_currentWrite && m_currentWrite->name == path);
}

bool FileManager::CancelFileWrite(const String& path)
{
    if (m_currentWrite && m_currentWrite->name == path)
        DeleteCurrentWrite();
    FileEntry* taken = nullptr;
    MutexLock readQueueHeld(m_readQueueLock);
    for (uint32_t i = 0; i < m_writeQueue.GetCount() && !taken; ++i)
    {
        FileEntry*& slot = m_writeQueue.GetAt(i);
        if (slot && slot->name == path)
        {
            taken = slot;
            slot = nullptr; // dropped when it reaches the head
        }
    }
    readQueueHeld.Unlock();
    DeleteEntry(taken);
    return taken != nullptr;
}

// ---------------------------------------------------------------------------
// Streamed files (main thread)

bool FileManager::AddStreamedFile(File* file)
{
    if (!file)
        return false;
    MutexLock streamedFilesHeld(m_streamedFilesLock);
    bool added = file->Reserve(kStreamWindow);
    bool present = false;
    for (uint32_t i = 0; i < m_streamedFiles.GetCount(); ++i)
        present = present || m_streamedFiles[i] == file;
    if (added && !present)
        added = m_streamedFiles.Add(file) >= 0;
    streamedFilesHeld.Unlock();
    if (added)
        Wake();
    return added;
}

bool FileManager::RemoveStreamedFile(File* file)
{
    bool found = false;
    MutexLock streamedFilesHeld(m_streamedFilesLock);
    for (uint32_t i = 0; i < m_streamedFiles.GetCount() && !found; ++i)
    {
        if (m_streamedFiles[i] == file)
        {
            m_streamedFiles.RemoveAt(i);
            found = true;
        }
    }
    return found;
}

void FileManager::RemoveAllStreamedFiles(bool freeMemory)
{
    MutexLock streamedFilesHeld(m_streamedFilesLock);
    m_streamedFiles.RemoveAll(freeMemory);
}

void FileManager::Reset()
{
    ClearCurrent(m_currentRead, m_currentReadLock);
    ClearCurrent(m_currentValidation, m_currentValidationLock);
    DeleteCurrentWrite();
    RemoveAllStreamedFiles(true);
    DeleteAll(m_readResults, true);
    MutexLock readQueueHeld(m_readQueueLock);
    DeleteAll(m_readQueue, true);
    DeleteAll(m_writeQueue, false);
    readQueueHeld.Unlock();
    DeleteAll(m_validationResults, false);
    DeleteAll(m_validationQueue, false);
    m_reservedBytes = 0;
    m_reservedReads = 0;
}

// ---------------------------------------------------------------------------
// The frame step (main thread)

void FileManager::Update()
{
    UpdateReservations();
    UpdateCurrentRead();
    TakeUpRead();
    UpdateValidations();
    UpdateWrites();
    // A worker that paused while a request waited here for its frame is
    // woken for it; streamed files get one pass per frame while it idles.
    if (IsPaused() && HasPendingWork())
        Resume();
}

bool FileManager::HasPendingWork()
{
    if ((m_currentRead && !m_currentRead->HasFlags(FileEntry::kDone)) ||
        (m_currentValidation && !m_currentValidation->HasFlags(FileEntry::kDone)) ||
        (m_currentWrite && !m_writeFinished.load()))
        return true;
    MutexLock streamedFilesHeld(m_streamedFilesLock);
    bool streams = m_streamedFiles.GetCount() != 0;
    return streams;
}

// Buffers for up to eight sized reads ahead of the worker.
void FileManager::UpdateReservations()
{
    MutexLock readQueueHeld(m_readQueueLock);
    for (uint32_t i = 0; i < m_readQueue.GetCount() && m_reservedReads < kReservedReadsLimit; ++i)
    {
        FileEntry* entry = m_readQueue.GetAt(i);
        if (entry->size == 0 || entry->HasFlags(FileEntry::kCancelled | FileEntry::kFailed) ||
            entry->data.GetCapacity() == entry->size)
            continue;
        if (entry->size == FileEntry::kSizeNotFound)
        {
            entry->SetFlags(FileEntry::kFailed);
            continue;
        }
        // A refusal for the size marks the read failed; one for memory waits.
        if (!ReserveRead(entry, entry->size, nullptr, 0))
            continue;
        if (entry->storedSize && !entry->work.Reallocate(entry->storedSize))
        {
            m_reservedBytes = Subtract(m_reservedBytes, entry->data.GetCapacity());
            entry->data.Reallocate(0);
            continue;
        }
        ++m_reservedReads;
    }
}

void FileManager::UpdateCurrentRead()
{
    FileEntry* entry = m_currentRead;
    if (!entry || !entry->HasFlags(FileEntry::kDone))
        return;
    ClearCurrent(m_currentRead, m_currentReadLock);
    entry->work.Reallocate(0);
    // A file that changed while it was read leaves no result behind.
    if (entry->HasFlags(FileEntry::kFailed))
    {
        m_failedNames.Add(entry->name, true);
        DropReadResult(entry->name);
    }
}

void FileManager::TakeUpRead()
{
    if (m_currentRead)
        return;
    FileEntry* taken = nullptr;
    MutexLock readQueueHeld(m_readQueueLock);
    while (!m_readQueue.IsEmpty() && !taken)
    {
        FileEntry* head = m_readQueue.GetAt(0);
        bool failed = head->HasFlags(FileEntry::kFailed);
        if (!head->HasFlags(FileEntry::kCancelled) && !failed && !IsReserved(head))
            break;
        m_readQueue.Pop(head);
        if (head->HasFlags(FileEntry::kCancelled))
            DeleteReadEntry(head);
        else if (failed)
        {
            m_failedNames.Add(head->name, true);
            DeleteReadEntry(head);
        }
        else
        {
            taken = head;
            m_reservedReads = Subtract(m_reservedReads, 1);
        }
    }
    readQueueHeld.Unlock();
    if (!taken)
        return;
    HandToWorker(m_readResults, taken, m_currentRead, m_currentReadLock, true);
}

void FileManager::UpdateValidations()
{
    FileEntry* current = m_currentValidation;
    if (current && current->HasFlags(FileEntry::kDone))
    {
        ClearCurrent(m_currentValidation, m_currentValidationLock);
        if (current->HasFlags(FileEntry::kFailed))
        {
            m_failedNames.Add(current->name, true);
            DropValidationResult(current->name);
        }
    }
    FileEntry* head = nullptr;
    while (!m_currentValidation && m_validationQueue.Pop(head))
    {
        if (head->HasFlags(FileEntry::kCancelled | FileEntry::kFailed))
        {
            if (!head->HasFlags(FileEntry::kCancelled))
                m_failedNames.Add(head->name, true);
            DeleteEntry(head);
            continue;
        }
        HandToWorker(m_validationResults, head, m_currentValidation, m_currentValidationLock, false);
    }
}

void FileManager::UpdateWrites()
{
    if (m_currentWrite)
    {
        if (!m_writeFinished.load())
            return;
        MutexLock currentWriteHeld(m_currentWriteLock);
        FileEntry* written = m_currentWrite;
        m_currentWrite = nullptr;
        m_writeFinished.store(false);
        currentWriteHeld.Unlock();
        if (written->HasFlags(FileEntry::kFailed))
            ReportFailedWrite(written);
        if (written->HasFlags(FileEntry::kCallerOwned))
        {
            written->ClearFlags(FileEntry::kWriteReady);
            written->SetFlags(FileEntry::kDone);
        }
        else
            DeleteEntry(written);
    }
    MutexLock readQueueHeld(m_readQueueLock);
    FileEntry* head = nullptr;
    while (!m_writeQueue.IsEmpty() && !m_writeQueue.GetAt(0))
        m_writeQueue.Pop(head);
    if (!m_writeQueue.IsEmpty() && m_writeQueue.GetAt(0)->HasFlags(FileEntry::kWriteReady))
    {
        m_writeQueue.Pop(head);
        MutexLock currentWriteHeld(m_currentWriteLock);
        m_currentWrite = head;
    }
}

// The data of a write that could not be made is not dropped unseen.
void FileManager::ReportFailedWrite(FileEntry* entry)
{
    Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", entry->name.GetBuffer());
    m_failedNames.Add(MakeRelative(entry->name), true);
}

// ---------------------------------------------------------------------------
// The worker

int FileManager::Run()
{
    while (!IsStopRequested())
    {
        bool worked = false;
        if (!IsStopRequested())
            worked = ReadStage() || worked;
        if (!IsStopRequested())
            worked = ValidationStage() || worked;
        if (!IsStopRequested())
            worked = WriteStage() || worked;
        if (!IsStopRequested())
            worked = StreamStage() || worked;
        usleep(1000);
        if (worked)
            TouchIdle();
        else if (GetIdleTime() > kIdlePauseMicroseconds)
        {
            RequestPause();
            // A request that arrived since the check cancels the pause.
            if (GetIdleTime() <= kIdlePauseMicroseconds)
                Resume();
        }
        CheckPause();
    }
    return 0;
}

bool FileManager::ReadStage()
{
    SizeQueuedReads();
    MutexLock currentReadHeld(m_currentReadLock, MutexLock::kTryOnly);
    if (!currentReadHeld.IsHeld())
        return false;
    FileEntry* entry = m_currentRead;
    bool worked = entry && !entry->HasFlags(FileEntry::kDone) && IsReserved(entry);
    if (worked)
        ReadCurrent(entry);
    return worked;
}

void FileManager::SizeQueuedReads()
{
    MutexLock readQueueHeld(m_readQueueLock);
    for (uint32_t i = 0; i < m_readQueue.GetCount() && !IsStopRequested(); ++i)
    {
        FileEntry* entry = m_readQueue.GetAt(i);
        if (entry->size != 0 || entry->HasFlags(FileEntry::kCancelled | FileEntry::kFailed) ||
            IsWriteQueuedLocked(entry->name))
            continue;
        SizeEntry(entry);
    }
}

// Worker, under the read queue lock.
bool FileManager::IsWriteQueuedLocked(const String& path)
{
    for (uint32_t i = 0; i < m_writeQueue.GetCount(); ++i)
    {
        const FileEntry* entry = m_writeQueue.GetAt(i);
        if (entry && entry->name == path)
            return true;
    }
    MutexLock currentWriteHeld(m_currentWriteLock);
    bool current = m_currentWrite && m_currentWrite->name == path;
    return current;
}

// Loose files first (the home folder beats the packs), then the packs.
void FileManager::SizeEntry(FileEntry* entry)
{
    MutexLock foldersHeld(m_foldersLock);
    const String homeFolder(m_homeFolder), dataProfile(m_dataProfile);
    const bool profileFirst = m_profileFirst;
    foldersHeld.Unlock();
    const char* home = homeFolder.GetBuffer();
    const char* profile = dataProfile.GetBuffer();
    bool editor = profileFirst && profile[0] != 0;
    const char* name = entry->name.GetBuffer();
    const char* slash = std::strrchr(name, '/');
    bool opened = (editor && OpenLooseFile(entry, profile, name)) || OpenLooseFile(entry, home, name) ||
                  (slash && editor && OpenLooseFile(entry, profile, slash + 1)) ||
                  (slash && OpenLooseFile(entry, home, slash + 1)) || OpenLooseFile(entry, "", name);
    if (!opened)
        SizeFromPacks(entry, homeFolder);
    if (entry->size == 0 && !entry->HasFlags(FileEntry::kFailed))
        entry->size = FileEntry::kSizeNotFound;
}

bool FileManager::OpenLooseFile(FileEntry* entry, const char* folder, const char* name)
{
    char path[kPathCapacity];
    path[0] = 0;
    size_t length = 0;
    AppendPart(path, length, folder);
    AppendPart(path, length, name);
    FILE* file = length ? fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
    {
        fclose(file);
        return false;
    }
    // An empty file cannot be reserved and would hold the head of the queue.
    if (status.st_size == 0)
    {
        fclose(file);
        entry->SetFlags(FileEntry::kFailed);
        return true;
    }
    entry->file = file;
    entry->size = static_cast<uint64_t>(status.st_size) >= FileEntry::kSizeNotFound
                      ? FileEntry::kSizeNotFound - 1
                      : static_cast<uint32_t>(status.st_size);
    entry->storedSize = 0;
    return true;
}

void FileManager::SizeFromPacks(FileEntry* entry, const String& home)
{
    MutexLock workerPackHeld(m_workerPackLock);
    ForEachServingPack(m_packs, entry->name, home, [&](PackSource* pack, const String&, const char* name) {
        if (IsStopRequested())
            return true;
        uint32_t storedSize = 0, size = 0;
        if (!pack->FindEntrySizes(name, storedSize, size))
            return false;
        if (size == 0)
            entry->SetFlags(FileEntry::kFailed);
        entry->size = size;
        entry->storedSize = storedSize;
        return true;
    });
}

// Done is set last: the main thread may take the entry once it sees it.
void FileManager::ReadCurrent(FileEntry* entry)
{
    if (entry->file)
        ReadLooseFile(entry);
    else
        ReadFromPacks(entry);
    entry->SetFlags(FileEntry::kDone);
}

// At most the reserved size is read; a file that grew or shrank since it
// was sized fails rather than overflow or come back cut.
void FileManager::ReadLooseFile(FileEntry* entry)
{
    FILE* file = entry->file;
    Buffer& data = entry->data;
    const uint32_t capacity = data.GetCapacity();
    bool positioned = fseeko(file, static_cast<off_t>(data.GetSize()), SEEK_SET) == 0;
    while (positioned && data.GetSize() < capacity)
    {
        uint32_t at = data.GetSize();
        size_t read = fread(data.GetData() + at, 1, std::min<uint32_t>(kChunkSize, capacity - at), file);
        if (read == 0)
            break;
        data.SetSize(at + static_cast<uint32_t>(read));
    }
    bool changed = !positioned || data.GetSize() != capacity || fgetc(file) != EOF;
    fclose(file);
    entry->file = nullptr;
    if (changed)
    {
        data.SetSize(0);
        entry->SetFlags(FileEntry::kFailed);
    }
}

// A pack read that fails everywhere still finishes, with empty data.
void FileManager::ReadFromPacks(FileEntry* entry)
{
    const String home = CopyHomeFolder();
    MutexLock workerPackHeld(m_workerPackLock);
    bool read = ForEachServingPack(m_packs, entry->name, home, [&](PackSource* pack, const String&, const char* name) {
        return pack->ReadEntry(name, entry->work, entry->data, 0, 0);
    });
    workerPackHeld.Unlock();
    if (!read)
        entry->data.SetSize(0);
}

bool FileManager::ValidationStage()
{
    MutexLock currentValidationHeld(m_currentValidationLock, MutexLock::kTryOnly);
    if (!currentValidationHeld.IsHeld())
        return false;
    FileEntry* entry = m_currentValidation;
    bool worked = entry && !entry->HasFlags(FileEntry::kDone);
    if (worked)
    {
        PackValidator validator = m_packValidator.load();
        if (validator && validator(entry->name, CopyHomeFolder(), entry->parameter))
            entry->ClearFlags(FileEntry::kFailed);
        else
            entry->SetFlags(FileEntry::kFailed);
        entry->SetFlags(FileEntry::kDone);
    }
    return worked;
}

// A file that does not open, or takes fewer bytes than it was given, fails
// the write so that its owner hears of it.
bool FileManager::WriteStage()
{
    MutexLock currentWriteHeld(m_currentWriteLock);
    FileEntry* entry = m_currentWrite;
    bool worked = entry && entry->HasFlags(FileEntry::kWriteReady) && !entry->name.IsEmpty();
    if (worked)
    {
        entry->ClearFlags(FileEntry::kWriteReady);
        FILE* file = fopen(entry->name.GetBuffer(), entry->parameter ? "ab" : "wb");
        uint32_t size = entry->data.GetSize();
        bool written = file && (size == 0 || fwrite(entry->data.GetData(), 1, size, file) == size);
        if (file && fclose(file) != 0)
            written = false;
        if (!written)
            entry->SetFlags(FileEntry::kFailed);
        m_writeFinished.store(true);
    }
    return worked;
}

bool FileManager::StreamStage()
{
    bool worked = false;
    MutexLock streamedFilesHeld(m_streamedFilesLock);
    for (uint32_t i = 0; i < m_streamedFiles.GetCount() && !IsStopRequested();)
    {
        bool keep = true;
        worked = RefillStream(m_streamedFiles[i], keep) || worked;
        if (keep)
            ++i;
        else
        {
            m_streamedFiles.RemoveAt(i);
            worked = true;
        }
    }
    return worked;
}

// Under the streamed files lock; keep turns false when the file leaves.
bool FileManager::RefillStream(File* file, bool& keep)
{
    if (!file->m_open || !(file->m_streamFlags.load() & File::kStreamFlagStreamed))
    {
        keep = false;
        return false;
    }
    const uint8_t flags = file->m_streamFlags.load();
    const uint8_t source = flags & (File::kStreamFlagFromLocalFile | File::kStreamFlagFromHost);
    bool moved;
    if (flags & File::kStreamFlagFromPack)
        moved = RefillFromPack(file);
    else if (source == File::kStreamFlagFromLocalFile)
        moved = RefillFromLocalFile(file);
    else
        moved = RefillFromHook(file, source);
    keep = (file->m_streamFlags.load() & File::kStreamFlagStreamed) != 0;
    return moved;
}

// The offset moves by what was read: a range read may return less than asked.
bool FileManager::RefillFromPack(File* file)
{
    MutexLock fileHeld(file->m_mutex, MutexLock::kTryOnly);
    if (!fileHeld.IsHeld())
        return false;
    bool moved = false;
    uint32_t before = file->GetSize();
    uint32_t space = file->GetCapacity() - before;
    if (space > 0)
    {
        // An entry read whole at its opening (packs before version 5 ignore
        // ranges) has nothing left, and a repeated read would duplicate it.
        String name(file->m_requestedPath);
        uint32_t size = 0;
        if (file->m_streamOffset < file->m_totalSize &&
            OpenFileFromPakFiles(name, file, size, file->m_streamOffset, space) && file->GetSize() > before)
        {
            file->m_streamOffset += file->GetSize() - before;
            moved = true;
        }
        else
            file->m_streamFlags.fetch_and(static_cast<uint8_t>(~File::kStreamFlagStreamed));
    }
    return moved;
}

bool FileManager::RefillFromLocalFile(File* file)
{
    MutexLock fileHeld(file->m_mutex, MutexLock::kTryOnly);
    if (!fileHeld.IsHeld())
        return false;
    bool moved = false;
    if (file->GetCapacity() > file->GetSize())
        moved = AppendLocalFile(file, 0, true);
    return moved;
}

// The file's mutex is held. Appends from the file's path at its stream
// offset until the buffer is full; a read that brings nothing ends the
// stream when endAtEmpty. A file that does not open is tried next pass.
bool FileManager::AppendLocalFile(File* file, uint32_t minimumTotal, bool endAtEmpty)
{
    FILE* source = fopen(file->m_path.GetBuffer(), "rb");
    if (!source)
        return false;
    struct stat status;
    uint64_t size = fstat(fileno(source), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    file->m_totalSize = std::max<uint32_t>(minimumTotal, size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size));
    bool moved = false;
    bool positioned = fseeko(source, static_cast<off_t>(file->m_streamOffset), SEEK_SET) == 0;
    while (file->GetSize() < file->GetCapacity())
    {
        uint32_t at = file->GetSize();
        size_t read = positioned ? fread(file->GetData() + at, 1,
                                         std::min<uint32_t>(kChunkSize, file->GetCapacity() - at), source)
                                 : 0;
        if (read == 0)
        {
            if (endAtEmpty)
                file->m_streamFlags.fetch_and(static_cast<uint8_t>(~File::kStreamFlagStreamed));
            break;
        }
        file->SetSize(at + static_cast<uint32_t>(read));
        file->m_streamOffset += static_cast<uint32_t>(read);
        moved = true;
    }
    fclose(source);
    return moved;
}

// Streams the host open hook serves: the hook is asked with a scratch
// stream offset of 1 so that it neither moves the offset nor replaces the
// path. A download with a local copy (both source bits) or without a source
// yet is asked under the current write lock; the file's own mutex is held
// around every call, since the hook may append to the file.
bool FileManager::RefillFromHook(File* file, uint8_t source)
{
    const bool hostOnly = source == File::kStreamFlagFromHost;
    const bool localCopy = source == (File::kStreamFlagFromLocalFile | File::kStreamFlagFromHost);
    MutexLock currentWriteHeld(hostOnly ? nullptr : &m_currentWriteLock);
    bool moved = false;
    MutexLock fileHeld(file->m_mutex, MutexLock::kTryOnly);
    if (fileHeld.IsHeld())
    {
        bool space = file->GetCapacity() > file->GetSize();
        if (!hostOnly || space)
        {
            String path(hostOnly ? file->m_path : file->m_requestedPath);
            float progress = 0.0f;
            uint32_t scratchOffset = 1;
            uint32_t total = file->m_totalSize;
            uint32_t before = file->GetSize();
            int known = File::CallOpenHook(path, *file, progress, scratchOffset, total);
            moved = hostOnly || file->GetSize() != before;
            if (!localCopy)
                file->m_totalSize = total;
            else if (known == 1 && progress > 0.0f && file->GetCapacity() > file->GetSize())
                moved = AppendLocalFile(file, total, progress >= 1.0f) || moved;
        }
    }
    return moved;
}

} // namespace EngineCore
} // namespace Orrery
