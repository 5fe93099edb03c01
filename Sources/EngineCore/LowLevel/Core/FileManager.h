// The file manager: the Kernel's background file thread ("FileManagerThread")
// and the owner of the registered packs. It reads whole files, validates
// downloaded packs, writes files for the download cache and refills streamed
// files; the main thread queues and polls, and Update hands one request per
// line to the worker each frame. Core library: packs are PackSources and the
// folders come from the owner (SetSearchFolders), so neither thread reads
// the Kernel. Owned by the Kernel, created at its initialisation and deleted
// at its shutdown.
#pragma once

#include "Array.h"
#include "Buffer.h"
#include "Mutex.h"
#include "Queue.h"
#include "String.h"
#include "StringHashTable.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

class File;
class PackSource;

class FileManager : public Thread
{
public:
    // One request. Read and validation entries, and write entries queued with
    // QueueFileWrite, belong to the manager; QueueFileEntryWrite hands over
    // an entry that stays its caller's (flag kCallerOwned).
    struct FileEntry
    {
        enum : uint32_t
        {
            kFailed = 0x01,
            kDone = 0x02, // read finished, validation finished, write written
            kCallerOwned = 0x04,
            kWriteReady = 0x08, // set by the owner once the data is filled
            kCancelled = 0x10
        };
        enum : uint32_t { kSizeNotFound = 0xFFFFFFFFu };

        FileEntry() = default;
        // Closes the file left open by sizing.
        ~FileEntry();
        FileEntry(const FileEntry&) = delete;
        FileEntry& operator=(const FileEntry&) = delete;

        bool HasFlags(uint32_t mask) const { return (flags.load(std::memory_order_acquire) & mask) != 0; }
        void SetFlags(uint32_t mask) { flags.fetch_or(mask, std::memory_order_acq_rel); }
        void ClearFlags(uint32_t mask) { flags.fetch_and(~mask, std::memory_order_acq_rel); }

        // Relative name for reads and validations, full path for writes.
        String name;
        // Atomic: the worker sets done and failed while the main thread polls.
        std::atomic<uint32_t> flags{0};
        Buffer data;       // read result, or the bytes to write
        Buffer work;       // stored bytes of a pack entry during its read
        uint32_t parameter = 0; // pack base offset to validate; non-zero write appends
        FILE* file = nullptr;   // a loose file opened by sizing
        uint32_t size = 0;      // 0 not yet known, kSizeNotFound found nowhere
        uint32_t storedSize = 0; // non-zero for a pack entry
        uint8_t keepPriority = 0;
    };

    // Monotonic microseconds; tests replace it to age the idle timer.
    typedef uint64_t (*Clock)();
    // Checks the pack file at path (relative to homeFolder when not found as
    // it is) from baseOffset, entries included; runs on the worker.
    typedef bool (*PackValidator)(const String& path, const String& homeFolder, uint32_t baseOffset);

    enum : uint32_t
    {
        kQueueCapacity = 128,
        kFileSizeLimit = 0x100000, // a file of this size or more fails
        kStreamWindow = 0x80000,   // buffer capacity of every streamed file
        kChunkSize = 0x40000,      // loose-file and stream refill reads
        kReservedReadsLimit = 8,
        kIdlePauseMicroseconds = 10000000
    };

    // Names the thread; the thread starts with the first request.
    FileManager();
    // Stops the thread, destroys the packs and every entry it owns.
    ~FileManager() override;

    // The folders reads look in, copied (main thread): loose files are looked
    // for under the data profile when profileFirst (the editor), then under
    // the home folder; names are made relative to either. The worker reads
    // these copies only, under their own lock.
    void SetSearchFolders(const String& homeFolder, const String& dataProfile, bool profileFirst);
    // Null fails every validation (main thread, before validations queue).
    void SetPackValidator(PackValidator validator);
    // The mutex the owner's packs hold around positioning and reading.
    Mutex& GetPackReadingMutex() { return m_packReadingLock; }

    // Reads (main thread). Names are made relative to the data profile or
    // the home folder first.
    // Discards a finished result of the name and its failed mark, then
    // queues the name unless it is queued or being read. False when the
    // queue is full or memory ran out.
    bool PreloadFile(const String& name);
    bool IsFileLoaded(const String& name) const;
    bool IsFileQueued(const String& name) const;
    // Names whose read, validation or write failed, until queued again or cleared.
    bool HasFileFailed(const String& name) const;
    bool ClearFileFailed(const String& name);
    FileEntry* GetQueuedFileEntry(const String& name) const;
    FileEntry* GetLoadedFileEntry(const String& name) const;
    // Replaces output by the finished result's bytes from offset (length 0:
    // all the rest), then unloads the result. False without a finished,
    // sound result, or when output cannot hold the bytes (result kept).
    bool CopyLoadedFileData(const String& name, Buffer& output, uint32_t offset, uint32_t length);
    // Drops the result; an empty name asks for eviction by keep priority,
    // which needs a keep budget (there is none: false).
    bool UnloadFile(const String& name);
    // A queued read is marked cancelled (true); a current one stops and its
    // result is dropped (false).
    bool CancelFileRead(const String& name);
    // Sizes (and with bytes fills) the queued or finished read of the name.
    bool SetFileData(const String& name, uint32_t size, const void* bytes, uint8_t keepPriority);

    // Packs. AddPakFile takes ownership of a mounted pack, which it ends with
    // PackSource::Destroy; the newest pack is searched first.
    bool AddPakFile(PackSource* pack);
    // Called by the pack's Close; ownership goes back to the caller.
    bool RemovePakFile(PackSource* pack);
    void DeleteAllPakFiles();
    uint32_t GetPakFileCount() const;
    PackSource* GetPakFile(uint32_t index) const;
    // Any thread. name receives the name under which the serving pack found
    // the entry (cut after that pack's source name). Ranges are served for
    // entries stored uncompressed; a compressed one comes whole for a range
    // from offset 0 and fails for a later range.
    bool OpenFileFromPakFiles(String& name, Buffer* output, uint32_t& outputSize, uint32_t offset, uint32_t length);
    uint32_t GetFileCRCFromPakFiles(const String& name);
    // Any thread. The path of the pack that would serve the name and the
    // entry's name in it; false when no pack holds the name.
    bool FindServingPakFile(const String& name, String& packPath, String& entry);

    // Validations (main thread).
    bool ValidatePakFileAsync(const String& name, uint32_t baseOffset);
    bool IsPakFileValidated(const String& name) const;
    bool IsPakFileValidationQueued(const String& name) const;
    bool RemovePakFileValidation(const String& name);
    bool CancelPakFileValidation(const String& name);

    // Writes (main thread); paths are taken as they are. QueueFileWrite
    // refuses a path already queued or being written; its owner then fills
    // GetQueuedWriteEntry's data and sets kWriteReady. A write that fails
    // puts its path among the failed names (a caller's entry comes back
    // with kDone and kFailed).
    bool QueueFileWrite(const String& path);
    FileEntry* GetQueuedWriteEntry(const String& path) const;
    bool QueueFileEntryWrite(FileEntry* entry);
    bool IsFileWriteQueued(const String& path) const;
    bool CancelFileWrite(const String& path);

    // Streamed files: filled on the worker under their own mutex.
    bool AddStreamedFile(File* file);
    bool RemoveStreamedFile(File* file);
    void RemoveAllStreamedFiles(bool freeMemory);

    // Drops every request and streamed file (the game's reset).
    void Reset();
    // The main thread's step, once per frame.
    void Update();

    // Null restores the system's monotonic clock.
    void SetClock(Clock clock);

    uint32_t GetReservedBytes() const { return m_reservedBytes; }
    uint32_t GetReservedReads() const { return m_reservedReads; }

protected:
    int Run() override;

private:
    typedef StringHashTable<FileEntry*, kMemCategoryCache> EntryTable;
    typedef Queue<FileEntry*, kMemCategoryCache> EntryQueue;

    String MakeRelative(const String& name) const;
    // A copy taken under the folders lock (any thread).
    String CopyHomeFolder() const;
    void Wake();
    void TouchIdle();
    uint64_t Now() const;
    FileEntry* NewEntry(const String& name);
    // Deletes an entry unless its caller owns it; read entries give their
    // capacity back to the reserved bytes first.
    void DeleteEntry(FileEntry* entry);
    void DeleteReadEntry(FileEntry* entry);
    // A read entry also gives back its reserved bytes.
    void DeleteEntry(FileEntry* entry, bool read);
    void DeleteAll(EntryTable& table, bool reads);
    void DeleteAll(EntryQueue& queue, bool reads);
    void DeleteCurrentWrite();
    void ClearCurrent(FileEntry*& current, Mutex& lock);
    uint64_t GetIdleTime() const;
    FileEntry* FindQueuedRead(const String& relative) const;
    bool DropResult(EntryTable& table, const String& relative, FileEntry*& current, Mutex& lock, bool read);
    void HandToWorker(EntryTable& table, FileEntry* entry, FileEntry*& current, Mutex& lock, bool read);
    bool DropReadResult(const String& relative);
    bool ReserveRead(FileEntry* entry, uint32_t size, const void* bytes, uint8_t keepPriority);
    bool IsValidationQueued(const String& relative) const;
    bool DropValidationResult(const String& relative);
    bool IsWriteQueuedLocked(const String& path);
    bool HasPendingWork();

    void UpdateReservations();
    void UpdateCurrentRead();
    void TakeUpRead();
    void UpdateValidations();
    void UpdateWrites();
    void ReportFailedWrite(FileEntry* entry);

    bool ReadStage();
    void SizeQueuedReads();
    void SizeEntry(FileEntry* entry);
    bool OpenLooseFile(FileEntry* entry, const char* folder, const char* name);
    void SizeFromPacks(FileEntry* entry, const String& home);
    void ReadCurrent(FileEntry* entry);
    void ReadLooseFile(FileEntry* entry);
    void ReadFromPacks(FileEntry* entry);
    bool ValidationStage();
    bool WriteStage();
    bool StreamStage();
    bool RefillStream(File* file, bool& keep);
    bool RefillFromPack(File* file);
    bool RefillFromLocalFile(File* file);
    bool AppendLocalFile(File* file, uint32_t minimumTotal, bool endAtEmpty);
    bool RefillFromHook(File* file, uint8_t source);

    EntryTable m_readResults;
    EntryQueue m_readQueue;
    EntryTable m_validationResults;
    EntryQueue m_validationQueue;
    EntryQueue m_writeQueue;
    Array<File*, kMemCategoryCache> m_streamedFiles;
    StringHashTable<bool, kMemCategoryCache> m_failedNames;
    Array<PackSource*, kMemCategoryCache> m_packs;
    // Written by the main thread under the lock, read by the worker under it.
    mutable Mutex m_foldersLock;
    String m_homeFolder;
    String m_dataProfile;
    bool m_profileFirst = false;
    std::atomic<PackValidator> m_packValidator{nullptr};
    // Lock order wherever two are held: pack list, worker packs, pack
    // reading; current read, worker packs; read queue, current write or
    // worker packs; streamed files, current write, a file's own mutex, pack
    // list. The folders lock is only ever held alone.
    Mutex m_packListLock;
    Mutex m_workerPackLock;
    Mutex m_packReadingLock;
    Mutex m_readQueueLock;
    Mutex m_currentReadLock;
    Mutex m_currentValidationLock;
    Mutex m_currentWriteLock;
    Mutex m_streamedFilesLock;
    FileEntry* m_currentRead = nullptr;
    FileEntry* m_currentValidation = nullptr;
    FileEntry* m_currentWrite = nullptr;
    std::atomic<bool> m_writeFinished{false};
    uint32_t m_reservedBytes = 0;
    uint32_t m_reservedReads = 0;
    uint32_t m_keepBudget = 0; // no finished read is kept after it is taken
    std::atomic<Clock> m_clock{nullptr};
    std::atomic<uint64_t> m_lastActivity{0};
};

} // namespace EngineCore
} // namespace Orrery
