// The cache's transfers: downloads into entries through HTTP requests,
// uploads of entries, and buffers stored as cache files.
#include "CacheManager.h"

#include "ClientCore/Cache/CacheRootEntry.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// Every new chunk reserves the file manager's transfer size; the oldest
// chunk goes to disk once it holds more than half of it.
const uint32_t kTransferChunkSize = 524288;
const uint32_t kTransferWriteThreshold = 0x40000;
const char* const kTransferFileScheme = "file://";
const uint32_t kTransferFileSchemeLength = 7;
const char* const kUploadContentField = "KVContent";

CacheFileEntry* EntryOf(void* entry) { return static_cast<CacheFileEntry*>(entry); }
CacheManager* CacheOf(void* manager) { return static_cast<CacheManager*>(manager); }

// The reply's status line says 206.
bool IsPartialStatus(const char* headers)
{
    // The match must lie before the first line feed. A later header such as "Content-Length: 206"
    // also contains " 206" and would otherwise pass for a partial reply. Text without a line feed
    // counts as the status line as a whole.
    const char* end = std::strchr(headers, '\n');
    const char* code = std::strstr(headers, " 206");
    return code && (!end || code < end);
}

// The folder of a "file://" target (up to its last slash or backslash) and
// the content written there.
bool WriteLocalCopy(const String& target, const Buffer& content)
{
    // The scheme is cut off unchecked, so callers test for it first, as both send methods do.
    String path(target.GetBuffer() + kTransferFileSchemeLength);
    const char* text = path.GetBuffer();
    const char* slash = std::strrchr(text, '/');
    const char* backslash = std::strrchr(text, '\\');
    const char* last = std::max(slash, backslash);
    // A separator at position 0 leaves no folder name in front of it, so there is nothing to
    // create.
    if (last && last > text)
    {
        String folder;
        folder.AppendBuffer(static_cast<uint32_t>(last - text), text);
        FileUtils::CreateDirectoryRecursive(folder);
    }
    return FileUtils::WriteFile(FileUtils::kLocationClient, path, content);
}
} // namespace

// Null without a network manager. Each caller checks for that before it makes a request.
HTTPConnectionManager* CacheManager::HTTP() const
{
    return m_networkManager ? m_networkManager->GetHTTPManager() : nullptr;
}

// ---------------------------------------------------------------------------
// Downloads

void CacheManager::DownloadRemote(CacheFileEntry& entry, const String& key, const String& url, const String& cookie,
                                  const String& postData, bool stream)
{
    FileManager* files = m_kernel ? m_kernel->GetFileManager() : nullptr;
    if (files && !entry.GetLocalPath().IsEmpty())
        files->UnloadFile(entry.GetLocalPath());
    // Each flag left over from an earlier transfer would mislead the new one: kFlagValidated would
    // make Revalidate skip its check, and kFlagResuming would make BeginResumedReply take the
    // first reply for the continuation of a paused one.
    entry.ClearFlags(CacheFileEntry::kFlagOpened | CacheFileEntry::kFlagPreloadQueued |
                     CacheFileEntry::kFlagLastChunk | CacheFileEntry::kFlagComplete |
                     CacheFileEntry::kFlagValidated | CacheFileEntry::kFlagLocal | CacheFileEntry::kFlagResuming);
    // A new transfer always writes its header with its first data: appended
    // to an old file, or written alone, it would leave the file unreadable.
    entry.SetFlags(CacheFileEntry::kFlagHeaderStale);
    // ReceiveData adds every piece to the received count and the reply offset to the total, so
    // both must start from zero.
    entry.SetReceived(0, 0);
    entry.SetReplyOffset(0);
    if (stream)
        entry.SetKind(CacheFileEntry::kKindStream);
    HTTPConnectionManager* http = HTTP();
    if (!http)
        return;
    // Both callbacks end in ReceiveData and differ only in its pack argument. A download without a
    // key of its own is handled by the pack rules too.
    HTTPDataCallback callback =
        key.IsEmpty() || entry.IsPack() ? &CacheManager::PackDataCallback : &CacheManager::FileDataCallback;
    if (!postData.IsEmpty())
    {
        http->ClearForm();
        http->SetFormContent(postData);
        // The entry and manager pair is passed once for each of the three callbacks. These are
        // plain pointers, so both objects must outlive the request; that is why SelectRoot stops
        // the transfers before it replaces the root.
        http->CreatePostRequest(url, cookie, callback, &entry, this, &CacheManager::IsEntryPaused, &entry, this,
                                &CacheManager::IsEntryRemoved, &entry, this);
        return;
    }
    http->CreateGetRequest(url, cookie, callback, &entry, this, &CacheManager::IsEntryPaused, &entry, this,
                           &CacheManager::IsEntryRemoved, &entry, this);
}

// This query also changes state: answering 1 marks the entry as resuming, which makes
// BeginResumedReply examine the first reply that arrives after the pause.
int32_t CacheManager::IsEntryPaused(void* entry, void*)
{
    CacheFileEntry* target = EntryOf(entry);
    if (!target || !target->HasFlags(CacheFileEntry::kFlagPaused))
        return 0;
    // The request restarts by range once resumed.
    target->SetFlags(CacheFileEntry::kFlagResuming);
    return 1;
}

int32_t CacheManager::IsEntryRemoved(void* entry, void*)
{
    CacheFileEntry* target = EntryOf(entry);
    return !target || target->HasFlags(CacheFileEntry::kFlagRemoved) ? 1 : 0;
}

int32_t CacheManager::FileDataCallback(const uint8_t* data, int32_t count, uint32_t total, uint8_t last,
                                       const char* headers, void* entry, void* manager)
{
    if (!EntryOf(entry) || !CacheOf(manager))
        return kHTTPFailed;
    return CacheOf(manager)->ReceiveData(*EntryOf(entry), data, count, total, last != 0, headers, false);
}

int32_t CacheManager::PackDataCallback(const uint8_t* data, int32_t count, uint32_t total, uint8_t last,
                                       const char* headers, void* entry, void* manager)
{
    if (!EntryOf(entry) || !CacheOf(manager))
        return kHTTPFailed;
    return CacheOf(manager)->ReceiveData(*EntryOf(entry), data, count, total, last != 0, headers, true);
}

// The order of the steps matters. Failure and removal end the transfer before anything is stored.
// BeginResumedReply may set the received count back to zero, so the count is read only after it.
// Revalidate comes before storing, because a confirmed cache file makes the body unnecessary.
int32_t CacheManager::ReceiveData(CacheFileEntry& entry, const uint8_t* data, int32_t count, uint32_t total,
                                  bool last, const char* headers, bool pack)
{
    // A failure arrives in place of the byte count. The entry is marked complete so that it no
    // longer counts as running, and the kProgressFailed values tell it from a real success;
    // SendFile tests for them.
    if (count == kHTTPFailed)
    {
        entry.SetFlags(CacheFileEntry::kFlagComplete);
        entry.SetReceiveProgress(CacheFileEntry::kProgressFailed, CacheFileEntry::kProgressFailed, true);
        return kHTTPFailed;
    }
    // The entry was removed while its request was still running: the first chunk's memory is
    // released, the progress goes back to zero and the request is told to finish.
    if (entry.HasFlags(CacheFileEntry::kFlagRemoved))
    {
        MutexLock held(entry.GetMutex());
        if (entry.GetChunkCount() > 0 && entry.GetChunk(0))
            entry.GetChunk(0)->Reallocate(0);
        held.Unlock();
        entry.SetReceiveProgress(0, 0, false);
        entry.ClearFlags(CacheFileEntry::kFlagComplete);
        return kHTTPFinished;
    }
    BeginResumedReply(entry, headers);
    const int32_t check = Revalidate(entry, headers, pack);
    // Above zero, the file on disk is confirmed and the body is not taken. Zero and -1 both go on
    // to store the data; with -1 the header has been marked stale, so the file is written anew.
    if (check > 0)
        return kHTTPFinished;
    // Paused: nothing is taken, so that the range asked for on resuming
    // starts right after the bytes held.
    if (entry.HasFlags(CacheFileEntry::kFlagPaused) && !entry.HasFlags(CacheFileEntry::kFlagComplete))
    {
        entry.SetFlags(CacheFileEntry::kFlagResuming);
        return kHTTPPause;
    }
    // Taken before the piece is stored. When memory runs out below, the entry's count is still
    // this value, so the same piece can be delivered again without being counted twice.
    const uint32_t received = entry.GetReceived();
    if (count > 0 && data)
    {
        // Once the entry is closed and holds a chunk, the piece is not stored, yet it still counts
        // towards the progress below.
        if (!(entry.HasFlags(CacheFileEntry::kFlagClosed) && entry.GetChunkCount() > 0) &&
            !AppendToChunks(entry, data, static_cast<uint32_t>(count)))
            return kHTTPRetryLater;
        // Packs go to disk unless they are buffers, so a streamed pack is written as well. For
        // other files the entry itself decides whether it stays in memory.
        const bool onDisk = pack ? entry.GetKind() != CacheFileEntry::kKindBuffer : !entry.IsKeptInMemory();
        if (onDisk)
            HandToDisk(entry, last);
    }
    const uint32_t now = received + static_cast<uint32_t>(std::max(count, 0));
    // A partial reply counts only what follows the bytes already held.
    const uint32_t whole = total + entry.GetReplyOffset();
    // With 1000 bytes held before a pause and a partial reply of 500, the reply offset is 1000 and
    // the whole is 1500; a first piece of 200 then gives 1200 of 1500.
    entry.SetReceiveProgress(now, whole, last);
    entry.ClearFlags(CacheFileEntry::kFlagComplete);
    // Completion needs both the last-chunk flag and the full byte count, so a transfer that ends
    // at 900 of 1000 bytes stays incomplete.
    if (entry.HasFlags(CacheFileEntry::kFlagLastChunk) && now >= whole)
        entry.SetFlags(CacheFileEntry::kFlagComplete);
    if (entry.HasFlags(CacheFileEntry::kFlagComplete))
        return kHTTPFinished;
    // Unlike at the earlier pause check, the piece has been stored and counted by now.
    if (entry.HasFlags(CacheFileEntry::kFlagPaused))
        return kHTTPPause;
    // The answer is built from the running count, not from the size of this piece: 1200 bytes
    // received gives 1203.
    return static_cast<int32_t>(now + 3);
}

// Acts once per pause, on the first reply that brings headers, because the resuming flag is
// cleared here. Calls without headers leave the flag set for a later one.
void CacheManager::BeginResumedReply(CacheFileEntry& entry, const char* headers)
{
    if (!entry.HasFlags(CacheFileEntry::kFlagResuming) || !headers || !headers[0])
        return;
    entry.ClearFlags(CacheFileEntry::kFlagResuming);
    if (IsPartialStatus(headers))
    {
        // The total of a partial reply covers only the remaining bytes. With 600 held and a reply
        // of 400, this offset lets ReceiveData compute a whole of 1000.
        entry.SetReplyOffset(entry.GetReceived());
        return;
    }
    // The server sent the whole body again: appending it would duplicate
    // the bytes held, so the entry starts over from its first byte.
    FileManager* files = m_kernel ? m_kernel->GetFileManager() : nullptr;
    // Pending writes hold bytes of the abandoned attempt. They are cancelled before the entry's
    // mutex is taken, since the file manager must not be called under it.
    if (files && !entry.IsKeptInMemory())
        files->CancelFileWrite(entry.GetLocalPath());
    MutexLock held(entry.GetMutex());
    // Chunks are removed from the end until one is left; that one is emptied and kept for the new
    // body.
    while (entry.GetChunkCount() > 1)
        entry.DestroyChunkAt(entry.GetChunkCount() - 1);
    if (entry.GetChunkCount() == 1 && entry.GetChunk(0))
        entry.GetChunk(0)->SetSize(0);
    held.Unlock();
    entry.SetReceived(0, 0);
    entry.SetReplyOffset(0);
    // With the header stale, HandToDisk starts the file again with a header instead of appending
    // to the old one.
    entry.SetFlags(CacheFileEntry::kFlagHeaderStale);
}

int32_t CacheManager::Revalidate(CacheFileEntry& entry, const char* headers, bool pack)
{
    // An entry already marked validated is not checked again until DownloadRemote clears the mark
    // for a new transfer.
    if (entry.HasFlags(CacheFileEntry::kFlagValidated) || !headers || !headers[0])
        return 0;
    if (!pack && entry.IsKeptInMemory())
        return 0;
    if (!GetRevalidate())
    {
        // Only to store the new validators; packs keep theirs.
        if (!pack)
            entry.CheckCacheHeader(String(headers));
        return 0;
    }
    // The reply does not match what is stored for the cached file, so the body must be taken and a
    // new header written with it.
    if (!entry.CheckCacheHeader(String(headers)))
    {
        entry.SetFlags(CacheFileEntry::kFlagHeaderStale);
        return -1;
    }
    // Matching headers say nothing about the state of the local file. A pack must also pass its
    // own validation, else it is deleted and the body of this reply replaces it.
    if (pack && !PakFile::ValidateFile(entry.GetLocalPath(), entry.GetHeaderLength(), true))
    {
        FileUtils::DeleteFile(entry.GetLocalPath());
        entry.SetFlags(CacheFileEntry::kFlagHeaderStale);
        return -1;
    }
    // The file on disk stands for the whole download: the entry is complete at once, and its
    // header needs no rewriting.
    entry.SetFlags(CacheFileEntry::kFlagComplete);
    entry.ClearFlags(CacheFileEntry::kFlagHeaderStale);
    return 1;
}

bool CacheManager::AppendToChunks(CacheFileEntry& entry, const uint8_t* data, uint32_t count)
{
    MutexLock held(entry.GetMutex());
    const uint32_t chunks = entry.GetChunkCount();
    Buffer* target = chunks > 0 ? entry.GetChunk(chunks - 1) : nullptr;
    // The sum is made in 64 bits so that it cannot wrap. A chunk of 524288 bytes that holds 500000
    // cannot take 30000 more, so a new chunk is started instead of growing this one.
    if (!target || target->GetSize() + static_cast<uint64_t>(count) > std::max(kTransferChunkSize, target->GetCapacity()))
    {
        target = entry.AddChunk();
        if (!target)
            return false;
        // A piece larger than the usual chunk size gets a chunk of its own size.
        if (!target->Reserve(std::max(kTransferChunkSize, count)))
        {
            // The chunk just added is taken out again, so that a failed reservation leaves the
            // list as it was.
            entry.DestroyChunkAt(entry.GetChunkCount() - 1);
            return false;
        }
    }
    if (!target->AddData(count, data))
        return false;
    // HandToDisk judges by chunk 0 alone, so an emptied chunk at the front would hide the data
    // waiting behind it. The chunk just filled is excluded.
    if (entry.GetChunkCount() > 1 && entry.GetChunk(0) && entry.GetChunk(0) != target &&
        entry.GetChunk(0)->GetSize() == 0)
        entry.DestroyChunkAt(0);
    return true;
}

// Works in two phases. While the header is stale, each piece tries to save the header together
// with the first data; after that, data is appended in larger portions through FlushChunks.
void CacheManager::HandToDisk(CacheFileEntry& entry, bool last)
{
    if (entry.HasFlags(CacheFileEntry::kFlagHeaderStale))
    {
        if (entry.SaveCacheHeader(static_cast<uint32_t>(m_today), true))
        {
            // The first chunk's data went out with the header, so its memory is released; a later
            // flush would otherwise write it a second time.
            entry.ClearFlags(CacheFileEntry::kFlagHeaderStale);
            MutexLock held(entry.GetMutex());
            if (entry.GetChunkCount() > 0 && entry.GetChunk(0))
                entry.GetChunk(0)->Reallocate(0);
            return;
        }
        // Not queued (a write of the file still runs): the header stays
        // stale and goes with a later piece.
        return;
    }
    bool large = false;
    {
        MutexLock held(entry.GetMutex());
        large = entry.GetChunkCount() > 0 && entry.GetChunk(0) &&
                entry.GetChunk(0)->GetSize() > kTransferWriteThreshold;
    }
    // Exactly 262144 bytes still wait, and one more triggers the flush. The last piece flushes
    // whatever is left, however small. The mutex was released above, before this call.
    if (last || large)
        entry.FlushChunks();
}

// ---------------------------------------------------------------------------
// Uploads

int32_t CacheManager::UploadCallback(const uint8_t*, int32_t count, uint32_t, uint8_t last, const char*, void* entry,
                                     void*)
{
    CacheFileEntry* target = EntryOf(entry);
    if (!target)
        return kHTTPFailed;
    if (count == kHTTPFailed)
    {
        target->SetSendProgress(CacheFileEntry::kProgressFailed, false);
        return kHTTPFailed;
    }
    // The count is the running total of bytes sent, not the size of one piece, so it is compared
    // directly with the send total.
    const uint32_t sent = static_cast<uint32_t>(std::max(count, 0));
    target->SetSendProgress(sent, last != 0 || sent >= target->GetSendTotal());
    return target->HasFlags(CacheFileEntry::kFlagSendDone) ? kHTTPFinished : count + 3;
}

bool CacheManager::SendFile(const String& key, const String& target)
{
    CacheFileEntry* entry = FindEntry(CutHomePrefix(key));
    // A failed download carries the complete flag too, so the received count must also be checked
    // for the failure value.
    if (!entry || !entry->HasFlags(CacheFileEntry::kFlagComplete) || entry->HasFlags(CacheFileEntry::kFlagRemoved) ||
        entry->GetReceived() == CacheFileEntry::kProgressFailed)
        return false;
    if (entry->GetKind() == CacheFileEntry::kKindBuffer)
        return SendBufferEntry(*entry, target);
    return SendFileEntry(*entry, CutHomePrefix(key), target);
}

bool CacheManager::SendBufferEntry(CacheFileEntry& entry, const String& target)
{
    Buffer content;
    {
        // The content is copied under the entry's mutex, so the file write or request below works
        // without holding it. An empty entry gives a valid upload of 0 bytes.
        MutexLock held(entry.GetMutex());
        const Buffer* first = entry.GetChunkCount() > 0 ? entry.GetChunk(0) : nullptr;
        if (first && first->GetSize() > 0 && !content.AddData(first->GetSize(), first->GetData()))
            return false;
    }
    const uint32_t size = content.GetSize();
    if (target.BeginsWith(String(kTransferFileScheme)))
    {
        // Success is reported before the copy is made, and both values are overwritten if the
        // write fails.
        entry.SetSendTotal(size);
        entry.SetSendProgress(size, true);
        if (WriteLocalCopy(target, content))
            return true;
        entry.SetSendTotal(CacheFileEntry::kProgressFailed);
        entry.SetSendProgress(CacheFileEntry::kProgressFailed, false);
        return false;
    }
    HTTPConnectionManager* http = HTTP();
    if (!http)
        return false;
    entry.SetSendTotal(size);
    entry.SetSendProgress(0, false);
    http->AddFormBuffer(String(kUploadContentField), content, size);
    // No pause or removal query goes with this request, unlike the file upload below, which passes
    // IsEntryRemoved.
    return http->CreatePostRequest(target, String(), &CacheManager::UploadCallback, &entry, this, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
}

bool CacheManager::SendFileEntry(CacheFileEntry& entry, const String& key, const String& target)
{
    Buffer content;
    // The cache header belongs to the local file only, so both ways of reading the content skip
    // this many bytes.
    const uint32_t offset = entry.GetHeaderLength();
    FileManager* files = m_kernel ? m_kernel->GetFileManager() : nullptr;
    const FileManager::FileEntry* loaded = files ? files->GetLoadedFileEntry(entry.GetLocalPath()) : nullptr;
    // Content the file manager has already loaded is used before the disk. The size test keeps the
    // subtraction below from wrapping when less than a header is loaded.
    if (loaded && loaded->data.GetSize() >= offset)
        content.AddData(loaded->data.GetSize() - offset, loaded->data.GetData() + offset);
    else if (!content.LoadFromFile(entry.GetLocalPath().GetBuffer(), offset, 0))
        content.SetSize(0);
    const uint32_t size = content.GetSize();
    const bool local = target.BeginsWith(String(kTransferFileScheme));
    // Copying to a local target is limited to standalone mode and to entries whose header length
    // is the one WriteBuffer gives its files.
    const bool copyAllowed = (m_networkManager && m_networkManager->GetStandaloneMode() != 0) ||
                             offset == CacheFileEntry::kBufferHeaderLength;
    if (local && copyAllowed)
    {
        entry.SetSendTotal(size);
        entry.SetSendProgress(size, true);
        if (WriteLocalCopy(target, content))
            return true;
    }
    // Reached by a local target when copying is not allowed and also when the write failed; both
    // are reported as a failed send.
    if (local)
    {
        entry.SetSendTotal(CacheFileEntry::kProgressFailed);
        entry.SetSendProgress(CacheFileEntry::kProgressFailed, false);
        return false;
    }
    HTTPConnectionManager* http = HTTP();
    if (!http)
        return false;
    // The upload is named after the part behind the last slash: "saves/slot1.dat" is sent as
    // "slot1.dat", and a key without a slash is used whole.
    const int32_t slash = key.ReverseFind("/");
    const String fileName(slash < 0 ? key.GetBuffer() : key.GetBuffer() + slash + 1);
    entry.SetSendTotal(size);
    entry.SetSendProgress(0, false);
    return http->CreateFilePostRequest(target, String(), content, fileName, &CacheManager::UploadCallback, &entry,
                                       this, nullptr, nullptr, nullptr, &CacheManager::IsEntryRemoved, &entry, this);
}

// ---------------------------------------------------------------------------
// Buffers

bool CacheManager::WriteBuffer(const String& key, const Buffer& buffer)
{
    if (!m_root)
        return false;
    CacheFileEntry* entry = FindEntry(key);
    if (!entry)
    {
        entry = Memory::New<CacheFileEntry>(kMemCategoryCache);
        if (!entry)
            return false;
        // The File hooks may read the table from another thread, so it changes only under the
        // manager's mutex.
        MutexLock held(m_mutex);
        const bool added = m_root->AddEntry(key, entry);
        held.Unlock();
        if (!added)
        {
            // The root takes ownership only when the addition succeeds, so the entry is still ours
            // to delete.
            Memory::Delete(entry);
            return false;
        }
    }
    entry->SetURL(key);
    const uint16_t kind = KindOfKey(key);
    // An entry that already exists keeps its kind when the key yields only the plain file kind.
    if (kind != CacheFileEntry::kKindFile)
        entry->SetKind(kind);
    String path = GetLocalPath(key);
    FileUtils::NormalizePath(path);
    {
        MutexLock held(m_mutex);
        entry->SetLocalPath(path);
    }
    // Writing brings a removed entry back into use.
    entry->ClearFlags(CacheFileEntry::kFlagHeaderStale | CacheFileEntry::kFlagRemoved);
    entry->SetFlags(CacheFileEntry::kFlagComplete);
    const uint32_t size = buffer.GetSize();
    MutexLock chunksHeld(entry->GetMutex());
    Buffer* chunk = entry->GetChunkCount() > 0 ? entry->GetChunk(entry->GetChunkCount() - 1) : nullptr;
    if (!chunk && !(chunk = entry->AddChunk()))
        return false;
    // The new content replaces the old; nothing is appended.
    chunk->SetSize(0);
    if (entry->GetKind() == CacheFileEntry::kKindBuffer)
    {
        entry->SetReceived(size, size);
        return size == 0 || chunk->AddData(size, buffer.GetData());
    }
    chunksHeld.Unlock();
    if (m_folderCreated == 0)
        CreateFolder();
    // SendFileEntry later skips this length. The received count leaves it out: a buffer of 100
    // bytes counts as 100, though its file is longer by the header.
    entry->SetHeaderLength(CacheFileEntry::kBufferHeaderLength);
    entry->SetReceived(size, size);
    // Built apart from the chunks: the file manager's locks are never taken
    // under the entry's mutex, and the chunk would be emptied right after.
    Buffer bytes;
    if (!bytes.Reserve(size + CacheFileEntry::kBufferHeaderLength) ||
        !bytes.AddData(CacheFileEntry::kBufferHeaderLength, CacheFileEntry::kBufferMagic) ||
        (size > 0 && !bytes.AddData(size, buffer.GetData())))
        return false;
    const bool written = FileUtils::WriteFile(FileUtils::kLocationClient, path, bytes);
    FileManager* files = m_kernel ? m_kernel->GetFileManager() : nullptr;
    // A copy the file manager has already loaded is replaced as well, so that it does not keep the
    // previous content.
    if (files && files->GetLoadedFileEntry(path))
        files->SetFileData(path, bytes.GetSize(), bytes.GetData(), 0);
    entry->SetFlags(CacheFileEntry::kFlagOpened);
    return written;
}

} // namespace ClientCore
} // namespace Orrery
