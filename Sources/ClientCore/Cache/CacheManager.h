// The client's download cache: maps keys (URLs, or file names chosen by the
// game) to entries under one root, keeps their files in the cache folder,
// answers the Kernel's cache delegates and serves engine file opens through
// the File hooks. Client host layer; created by the client engine after the
// network manager and deleted at its shutdown. Main thread, except the two
// File hooks, which run on whatever thread opens a file (the file manager's
// included): they take the manager's mutex and never call the file manager,
// and nothing else calls the file manager while holding that mutex.
#pragma once

#include "ClientCore/Cache/CacheFileEntry.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class Buffer;
class Kernel;
} // namespace EngineCore

namespace ClientCore {

class CacheRootEntry;
class HTTPConnectionManager;
class NetworkManager;

class CacheManager
{
public:
    enum : int32_t
    {
        kExpiryDays = 30,
        kDaysPerYear = 365,
        // Day stamps count from 0 (1 January) to 365 (31 December of a leap
        // year).
        kLastDayOfYear = 365
    };
    // A stream is topped up from its chunks only when more than this much of
    // its buffer is free.
    enum : uint32_t { kStreamRefillThreshold = 0x8000 };

    // The folder "Cache" in the Kernel's home folder, today's day of the year.
    CacheManager();
    // Unregisters the delegates and hooks and destroys the root; files stay.
    ~CacheManager();
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Registers the Kernel's nine cache delegates (with a kernel) and
    // installs both File hooks.
    void Setup(NetworkManager* networkManager, EngineCore::Kernel* kernel);
    // The host's folder when one is imposed, else path; normalised, ending
    // with "/".
    void SetFolder(const EngineCore::String& path);
    // Takes effect at the next SetFolder.
    void SetShellFolder(const EngineCore::String& path);
    // A new root for a loaded game, in the home folder's cache.
    void SetRoot(const EngineCore::String& name);
    // Stops the HTTP transfers, then replaces the root (and its entries).
    // False, after an error, when the new root cannot be made: the cache is
    // left without one and finds nothing.
    bool SelectRoot(const EngineCore::String& name);
    void Lock(bool on);
    // When set, a change of root purges the cache.
    void SetEmptyOnRootChange(uint8_t flag) { m_emptyOnRootChange = flag; }
    // When set, a cache file found on disk is confirmed by the server first.
    void SetRevalidate(uint8_t flag) { m_revalidate = flag; }
    // When clear, neither status queries nor new entries open completed packs.
    void SetOpenPacks(uint8_t flag) { m_openPacks = flag; }
    bool GetOpenPacks() const { return m_openPacks == 1; }
    // Tests age files against another day of the year.
    void SetToday(int32_t day) { m_today = day; }

    const EngineCore::String& GetFolder() const { return m_folder; }
    const EngineCore::String& GetRootName() const { return m_rootName; }
    bool GetEmptyOnRootChange() const { return (m_emptyOnRootChange & 1) != 0; }
    bool GetRevalidate() const { return (m_revalidate & 1) != 0; }
    bool IsFolderCreated() const { return m_folderCreated != 0; }
    int32_t GetToday() const { return m_today; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    EngineCore::Kernel* GetKernel() const { return m_kernel; }

    // Entries (main thread). Null without a root.
    CacheFileEntry* AddEntry(const EngineCore::String& key);
    CacheFileEntry* FindEntry(const EngineCore::String& key) const;
    uint32_t GetEntryCount() const;
    EngineCore::String GetLocalPath(const EngineCore::String& key) const;
    // "%.8x%.8x1" of the CRC-32 of each half of the key.
    static EngineCore::String CacheFileName(const EngineCore::String& key);
    static uint16_t KindOfKey(const EngineCore::String& key);
    uint16_t GetHeaderLength(const EngineCore::String& key) const;
    // -1.0 without a root or entry; adds the entry when absent.
    float GetStatus(const EngineCore::String& key, bool openPack);
    float GetSendStatus(const EngineCore::String& key) const;
    CacheFileEntry* Pause(const EngineCore::String& key);
    CacheFileEntry* Resume(const EngineCore::String& key);
    // The entry stays, reading -1.0; true when it existed.
    bool RemoveEntry(const EngineCore::String& name);

    // Older than kExpiryDays, counted across the new year; a stamp that no
    // day of the year gives is expired too.
    bool IsExpired(uint32_t day) const;
    bool IsValidCacheFile(const EngineCore::String& path) const;
    // Forgets the root's entries and deletes their files, then deletes the
    // folder's files: all of them with all, else the invalid or expired.
    void Purge(bool all);
    // The folder step of Purge alone.
    void Sweep(bool all);

    // Fetches url into the entry of key (url when key is empty). Local and
    // "file://" addresses complete at once; http, https and ftp addresses
    // become HTTP requests (a POST of postData when it is not empty).
    void Download(const EngineCore::String& key, const EngineCore::String& url, const EngineCore::String& cookie,
                  const EngineCore::String& postData, bool stream, bool pack);
    // Uploads a complete entry to target, or copies it to a "file://"
    // target; false when the entry is not complete or nothing can be sent.
    bool SendFile(const EngineCore::String& key, const EngineCore::String& target);
    // Stores the buffer as the entry of key: in memory for buffer keys,
    // else at once as a "SEC2" file of the cache folder. False without a root.
    bool WriteBuffer(const EngineCore::String& key, const EngineCore::Buffer& buffer);

    // Data callbacks of the transfers' HTTP requests (user data: the entry,
    // the manager), and their pause and removal queries.
    static int32_t FileDataCallback(const uint8_t* data, int32_t count, uint32_t total, uint8_t last,
                                    const char* headers, void* entry, void* manager);
    static int32_t PackDataCallback(const uint8_t* data, int32_t count, uint32_t total, uint8_t last,
                                    const char* headers, void* entry, void* manager);
    static int32_t UploadCallback(const uint8_t* data, int32_t count, uint32_t total, uint8_t last,
                                  const char* headers, void* entry, void* manager);
    // 1 while the entry is paused; the transfer then resumes by range.
    static int32_t IsEntryPaused(void* entry, void* manager);
    // 1 when the entry is removed, or when there is none.
    static int32_t IsEntryRemoved(void* entry, void* manager);

    // The File hooks; userData is the manager.
    static int OpenFileHook(EngineCore::String& path, EngineCore::Buffer& destination, float& progress,
                            uint32_t& streamOffset, uint32_t& totalSize, void* userData);
    static int CloseFileHook(const EngineCore::String& path, void* userData);

private:
    void RegisterDelegates(EngineCore::Kernel* kernel, bool on);
    EngineCore::String HomeCacheFolder() const;
    EngineCore::String CutHomePrefix(const EngineCore::String& name) const;
    bool CreateFolder();
    // Step 4 of adding: whether the file on disk can serve the entry.
    bool IsPresentOnDisk(CacheFileEntry& entry);
    void MarkPresent(CacheFileEntry& entry, bool present);
    // Forgets a path at the file manager (main thread, no lock held).
    void ForgetPath(const EngineCore::String& path) const;
    // Marks an entry removed and frees what it holds; the caller forgets
    // and deletes its file afterwards when this returns true.
    bool ClearEntry(CacheFileEntry& entry, bool destroyPack);
    void DeleteEntryFile(CacheFileEntry& entry) const;
    void DownloadLocal(CacheFileEntry& entry, const EngineCore::String& url);
    void DownloadRemote(CacheFileEntry& entry, const EngineCore::String& key, const EngineCore::String& url,
                        const EngineCore::String& cookie, const EngineCore::String& postData, bool stream);
    // The steps the file and pack callbacks share; pack selects the pack
    // rules (validation of the cached pack, streams written to disk).
    int32_t ReceiveData(CacheFileEntry& entry, const uint8_t* data, int32_t count, uint32_t total, bool last,
                        const char* headers, bool pack);
    // 1 when the reply confirms the cached file, -1 when it does not, 0 when
    // no check applies.
    int32_t Revalidate(CacheFileEntry& entry, const char* headers, bool pack);
    // The first reply after a pause: a partial one continues, any other
    // starts the entry again.
    void BeginResumedReply(CacheFileEntry& entry, const char* headers);
    // False when memory ran out (nothing kept).
    static bool AppendToChunks(CacheFileEntry& entry, const uint8_t* data, uint32_t count);
    void HandToDisk(CacheFileEntry& entry, bool last);
    bool SendBufferEntry(CacheFileEntry& entry, const EngineCore::String& target);
    bool SendFileEntry(CacheFileEntry& entry, const EngineCore::String& key, const EngineCore::String& target);
    HTTPConnectionManager* HTTP() const;
    CacheFileEntry* FindServedEntry(const EngineCore::String& path) const;
    int ServeEntry(CacheFileEntry& entry, EngineCore::String& path, EngineCore::Buffer& destination,
                   float& progress, uint32_t& streamOffset, uint32_t& totalSize);
    static void ServeStream(CacheFileEntry& entry, EngineCore::Buffer& destination);

    NetworkManager* m_networkManager = nullptr;
    EngineCore::Kernel* m_kernel = nullptr;
    CacheRootEntry* m_root = nullptr;
    EngineCore::String m_folder;
    EngineCore::String m_rootName;
    EngineCore::String m_shellFolder;
    uint8_t m_folderCreated = 0;
    uint8_t m_revalidate = 1;
    uint8_t m_emptyOnRootChange = 0;
    // Guards the root, its table and the home folder copy against the hooks.
    mutable EngineCore::Mutex m_mutex;
    int32_t m_today = 0;
    uint8_t m_openPacks = 1;
    // The Kernel's home folder as the hooks see it, taken on the main thread.
    EngineCore::String m_homeFolder;
};

} // namespace ClientCore
} // namespace Orrery
