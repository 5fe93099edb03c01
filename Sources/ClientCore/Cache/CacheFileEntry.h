// One resource of the download cache, known by its key (normally its URL):
// a file kept in the cache folder behind a "KVC2" header, a local file used
// in place, a buffer held in memory, a stream consumed while it arrives, or
// a pack opened once complete. Client host layer; created and owned by the
// cache manager's current root. The main thread changes it; the file open
// hook reads it from any thread under the manager's mutex, and its chunks
// under the entry's own mutex, so the words the hook reads are atomic.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {
class PakFile;
}

namespace ClientCore {

class CacheFileEntry
{
public:
    enum Flag : uint32_t
    {
        kFlagOpened = 0x001,
        kFlagPreloadQueued = 0x002,
        kFlagWritePending = 0x004,
        kFlagClosed = 0x008,
        kFlagPaused = 0x010,
        kFlagRemoved = 0x020,
        kFlagLastChunk = 0x040,
        kFlagSendDone = 0x080,
        kFlagComplete = 0x100,
        kFlagValidated = 0x200,
        kFlagHeaderStale = 0x400,
        kFlagLocal = 0x800,
        // Its transfer was paused: the next reply must continue the bytes
        // held, or the entry starts again.
        kFlagResuming = 0x1000
    };
    enum Kind : uint16_t
    {
        kKindFile = 0,
        kKindPack = 1,
        kKindBuffer = 2,
        kKindStream = 3,
        kKindContinuationPack = 4,
        kKindCount
    };
    // Values of received and sent.
    enum : uint32_t
    {
        kProgressUnknown = 0xFFFFFFFFu,
        kProgressFailed = 0xFFFFFFFEu
    };
    enum : uint32_t
    {
        kHeaderReadLimit = 255,
        kHeaderMaxLength = 254,
        kHeaderFixedBytes = 15, // magic, day, length, four length bytes, line end
        kHeaderStringLimit = 255,
        kBufferHeaderLength = 4
    };
    // Option of the kernel's game asking for a full check of cached packs.
    enum : uint32_t { kOptionCheckCachedPackFilesIntegrity = 42 };

    static const float kStatusAbsent;   // -1.0
    static const float kStatusFailed;   // -2.0
    static const float kStatusMostInProgress; // 0.99
    static const float kStatusComplete; // 1.0
    static const char kCacheMagic[4];   // "KVC2"
    static const char kBufferMagic[4];  // "SEC2"

    CacheFileEntry();
    // Cancels the entry's queued writes and frees its chunks; the pack is
    // not released here (a purge does that).
    virtual ~CacheFileEntry();
    CacheFileEntry(const CacheFileEntry&) = delete;
    CacheFileEntry& operator=(const CacheFileEntry&) = delete;

    bool HasFlags(uint32_t mask) const { return (m_flags.load() & mask) != 0; }
    uint32_t GetFlags() const { return m_flags.load(); }
    void SetFlags(uint32_t mask) { m_flags.fetch_or(mask); }
    void ClearFlags(uint32_t mask) { m_flags.fetch_and(~mask); }
    void SetOrClearFlags(uint32_t mask, bool set) { set ? SetFlags(mask) : ClearFlags(mask); }

    uint16_t GetKind() const { return m_kind.load(); }
    void SetKind(uint16_t kind) { m_kind.store(kind); }
    bool IsPack() const { return GetKind() == kKindPack || GetKind() == kKindContinuationPack; }
    // Kinds whose data never goes to disk through the chunk writes.
    bool IsKeptInMemory() const { return GetKind() == kKindBuffer || GetKind() == kKindStream; }

    const EngineCore::String& GetURL() const { return m_url; }
    void SetURL(const EngineCore::String& url) { m_url = url; }
    const EngineCore::String& GetLocalPath() const { return m_localPath; }
    void SetLocalPath(const EngineCore::String& path) { m_localPath = path; }
    const EngineCore::String& GetLastModified() const { return m_lastModified; }
    const EngineCore::String& GetETag() const { return m_etag; }
    const EngineCore::String& GetContentLength() const { return m_contentLength; }
    void SetValidators(const EngineCore::String& lastModified, const EngineCore::String& etag,
                       const EngineCore::String& contentLength);
    uint32_t GetHeaderDay() const { return m_headerDay; }
    uint16_t GetHeaderLength() const { return m_headerLength.load(); }
    void SetHeaderLength(uint16_t length) { m_headerLength.store(length); }

    uint32_t GetReceived() const { return m_received.load(); }
    uint32_t GetTotal() const { return m_total.load(); }
    void SetReceived(uint32_t received, uint32_t total);
    uint32_t GetSent() const { return m_sent.load(); }
    uint32_t GetSendTotal() const { return m_sendTotal.load(); }
    void SetSendTotal(uint32_t total) { m_sendTotal.store(total); }
    // Where the current reply's body begins in the entry's bytes.
    uint32_t GetReplyOffset() const { return m_replyOffset; }
    void SetReplyOffset(uint32_t offset) { m_replyOffset = offset; }
    // Back to the constructed values (-1, 0, -1, 0).
    void ResetProgress();

    EngineCore::PakFile* GetPack() const { return m_pack; }
    void SetPack(EngineCore::PakFile* pack) { m_pack = pack; }

    // Chunks: received data not yet written, oldest first. Changed and read
    // under GetMutex wherever the open hook may look at them.
    EngineCore::Mutex& GetMutex() { return m_mutex; }
    uint32_t GetChunkCount() const { return m_chunks.GetCount(); }
    EngineCore::Buffer* GetChunk(uint32_t index) const { return m_chunks[index]; }
    // A new empty chunk at the end; null when memory ran out.
    EngineCore::Buffer* AddChunk();
    void DestroyChunkAt(uint32_t index);
    void DestroyChunks();

    void SetReceiveProgress(uint32_t received, uint32_t total, bool lastChunk);
    void SetSendProgress(uint32_t sent, bool done);
    // The status of the entry: -1.0 absent or removed, -2.0 failed, at most
    // 0.99 in progress, 1.0 only once complete, written and (with openPack)
    // opened. Main thread: it may call the file manager.
    float GetProgress(bool openPack);
    // The same status from the entry's words alone, for the open hook on
    // any thread: no write is polled and nothing is opened, so an entry
    // whose last write or opening is not yet confirmed reads 0.99.
    float PeekProgress() const;
    bool HoldsUnwrittenBytes() const;
    float GetSendProgress() const;

    // Hands the oldest chunk to the file manager when it can; true while a
    // write is pending. Main thread.
    bool FlushChunks();
    // Makes a complete entry usable (pack mounted, file read); true when done.
    bool Open();

    // True when the file begins with "SEC2"; the header length becomes 4.
    bool LoadBufferHeader(const EngineCore::String& path);
    // Reads and checks a "KVC2" header and takes its length and validators;
    // false for anything unsound. The stored URL is not compared with the
    // key: it is informative only.
    bool LoadCacheHeader(const EngineCore::String& path);
    // Where the data of a cache file begins: past a sound "KVC2" header, or
    // past the "SEC2" mark of a buffer file; 0 for any other file.
    static uint16_t GetCacheFileBodyOffset(const EngineCore::String& path);
    // Builds the header; with queue, rewrites the file through the file
    // manager. False when it was not queued, and for a header that could not
    // be read back (a warning, once per entry): such a resource is not kept.
    bool SaveCacheHeader(uint32_t day, bool queue);
    // Compares a reply's validators with the stored ones, keeps the new ones;
    // true when the cached file is still good.
    bool CheckCacheHeader(const EngineCore::String& replyHeaders);

    // The header bytes for the entry's strings; false when they do not fit
    // the reader's limit.
    bool BuildCacheHeader(uint32_t day, EngineCore::Buffer& header) const;
    // A sound "KVC2" header of at most kHeaderReadLimit bytes: its length,
    // or 0.
    static uint16_t CheckCacheHeaderBytes(const uint8_t* bytes, uint32_t count);

private:
    // The strings of a "KVC2" header, in file order.
    enum CacheFileField { kFieldURL, kFieldLastModified, kFieldETag, kFieldContentLength, kFieldCount };
    struct CacheFileHead
    {
        uint16_t length = 0; // 0 when the header bytes are unsound
        uint32_t day = 0;
        EngineCore::String fields[kFieldCount];
    };
    // True for a sound header whose body agrees with a stored Content-Length;
    // head.length is set whenever the header bytes alone are sound.
    static bool ReadCacheFileHead(const EngineCore::String& path, CacheFileHead& head);
    bool HeadersNotNeeded() const { return HasFlags(kFlagLocal) || GetKind() == kKindBuffer; }
    bool OpenPack();
    bool OpenFile();
    void FailPack(EngineCore::PakFile* pack, const char* format);
    // The Content-Length step of CheckCacheHeader.
    bool CheckContentLength(const EngineCore::String& reply, bool result);
    bool FillRewrite(EngineCore::FileManager::FileEntry& request, const EngineCore::Buffer& header,
                     uint16_t previousLength);

    EngineCore::String m_localPath;
    EngineCore::String m_url;
    std::atomic<uint32_t> m_flags{kFlagHeaderStale};
    std::atomic<uint16_t> m_kind{kKindFile};
    uint32_t m_headerDay = 0;
    std::atomic<uint16_t> m_headerLength{0};
    EngineCore::String m_lastModified;
    EngineCore::String m_etag;
    EngineCore::String m_contentLength;
    EngineCore::Array<EngineCore::Buffer*, EngineCore::kMemCategoryCache> m_chunks;
    EngineCore::FileManager::FileEntry* m_writeRequest = nullptr;
    mutable EngineCore::Mutex m_mutex;
    std::atomic<uint32_t> m_received{kProgressUnknown};
    std::atomic<uint32_t> m_total{0};
    std::atomic<uint32_t> m_sent{kProgressUnknown};
    std::atomic<uint32_t> m_sendTotal{0};
    EngineCore::PakFile* m_pack = nullptr;
    bool m_longHeaderReported = false;
    uint32_t m_replyOffset = 0;
};

} // namespace ClientCore
} // namespace Orrery
