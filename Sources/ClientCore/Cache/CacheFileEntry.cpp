/*
 * Moves one cached resource between memory, its file and its opened state. Received bytes wait as
 * chunks, which FlushChunks hands to the file manager one at a time; Open does its work only once
 * the entry is complete and no write is pending. GetProgress drives both and is meant to be
 * polled, while PeekProgress only reads the state they leave. The file's header carries the
 * validators: LoadCacheHeader reads them, CheckCacheHeader compares them with a reply and
 * SaveCacheHeader writes them back in front of the body. Flags and counters are atomic, and the
 * entry's mutex guards the chunks against the open hook.
 */
#include "CacheFileEntry.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

const float CacheFileEntry::kStatusAbsent = -1.0f;
const float CacheFileEntry::kStatusFailed = -2.0f;
// The cap for unfinished work: 200 of 200 bytes received still reads 0.99 until the bytes are
// written and, for a pack, opened.
const float CacheFileEntry::kStatusMostInProgress = 0.99f;
const float CacheFileEntry::kStatusComplete = 1.0f;
const char CacheFileEntry::kCacheMagic[4] = {'K', 'V', 'C', '2'};
const char CacheFileEntry::kBufferMagic[4] = {'S', 'E', 'C', '2'};

namespace {
// Layout: magic at 0, day at 4, total length at 8, then from 10 four strings, each a length byte
// and its characters, and a closing line end. With four empty strings that is 10 + 4 + 1 = 15
// bytes, the value of kHeaderFixedBytes.
enum : uint32_t { kHeaderLengthOffset = 8, kHeaderStringsOffset = 10, kHeaderDayOffset = 4 };
const uint8_t kHeaderEnd = 0x0A;
const char* const kGameFileExtension = "gam";

FileManager* GetFileManager()
{
    // Null without a kernel, so callers must test the result.
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetFileManager() : nullptr;
}

uint32_t ReadLE32(const uint8_t* bytes)
{
    // Built byte by byte, so neither the host's byte order nor the alignment matters. The casts
    // come before the shifts because a promoted int would overflow when shifted by 24.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Reads at most count bytes from the start of a file; 0 for a folder or an
// unreadable file.
uint32_t ReadFileHead(const String& path, uint8_t* out, uint32_t count)
{
    // On POSIX systems fopen can succeed on a folder, hence the test beforehand.
    if (path.IsEmpty() || FileUtils::DirectoryExists(path))
        return 0;
    FILE* file = fopen(path.GetBuffer(), "rb");
    if (!file)
        return 0;
    size_t read = fread(out, 1, count, file);
    fclose(file);
    return static_cast<uint32_t>(read);
}

// A decimal byte count, blanks around it allowed; false for anything else,
// a sign or more than 64 bits included.
bool ParseByteCount(const String& text, uint64_t& value)
{
    const char* at = text.GetBuffer();
    while (*at == ' ' || *at == '\t')
        ++at;
    if (*at < '0' || *at > '9')
        return false;
    value = 0;
    for (; *at >= '0' && *at <= '9'; ++at)
    {
        uint64_t digit = static_cast<uint64_t>(*at - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With value
        // 1844674407370955161 a next digit 5 gives exactly UINT64_MAX and passes; a 6 is refused.
        // The caller's value may be partly filled when this returns false.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    while (*at == ' ' || *at == '\t')
        ++at;
    // Anything left after the blanks spoils the number: "12 34" is refused.
    return *at == 0;
}

bool GetFileSize64(const String& path, uint64_t& size)
{
    if (FileUtils::DirectoryExists(path))
        return false;
    FILE* file = fopen(path.GetBuffer(), "rb");
    if (!file)
        return false;
    uint64_t measured = FileUtils::GetStreamSize(file);
    fclose(file);
    if (measured == UINT64_MAX)
        return false;
    size = measured;
    return true;
}

// A header field of a reply: the name at the start of a line, in any case,
// then ":"; value is what follows up to the line end. False without the
// field or without a line end after it.
bool FindReplyField(const String& reply, const char* name, String& value)
{
    const char* text = reply.GetBuffer();
    const size_t nameLength = strlen(name);
    for (const char* line = text; line && *line;)
    {
        const char* next = strchr(line, '\n');
        // The colon test keeps a longer field name with the same beginning from matching. Reading
        // line[nameLength] stays inside the string, because the characters before it have just
        // matched.
        if (strncasecmp(line, name, nameLength) == 0 && line[nameLength] == ':')
        {
            // A line without an end may have been cut short, so its value is not used.
            if (!next)
                return false;
            const char* start = line + nameLength + 1;
            // Only the line end is stripped: "Content-Length: 120" yields " 120" with its blank.
            // Validators are compared as they stand, so both sides must have been taken this way;
            // ParseByteCount skips the blank.
            const char* end = next > start && next[-1] == '\r' ? next - 1 : next;
            value.Empty();
            if (end > start)
                value.AppendBuffer(static_cast<uint32_t>(end - start), start);
            return true;
        }
        line = next ? next + 1 : nullptr;
    }
    return false;
}

bool IsPartialReply(const String& reply)
{
    // Only the status line counts; the same words in a later header must not make the reply
    // partial.
    int32_t lineEnd = reply.Find("\n");
    return reply.Find("Partial Content", 0, lineEnd) >= 0;
}

bool AppendCounted(Buffer& header, const String& text)
{
    // The cast loses nothing, because BuildCacheHeader has already refused strings of more than
    // 255 characters. An empty string is stored as a single zero byte.
    uint8_t length = static_cast<uint8_t>(text.GetCharCount());
    return header.AddData(1, &length) && (length == 0 || header.AddData(length, text.GetBuffer()));
}
} // namespace

CacheFileEntry::CacheFileEntry() = default;

CacheFileEntry::~CacheFileEntry()
{
    // The file manager was given this very request when it was queued, so the write is cancelled
    // before the request is freed.
    if (m_writeRequest)
    {
        if (FileManager* files = GetFileManager())
            files->CancelFileWrite(m_localPath);
        Memory::DeleteAndClear(m_writeRequest);
    }
    DestroyChunks();
}

void CacheFileEntry::SetValidators(const String& lastModified, const String& etag, const String& contentLength)
{
    m_lastModified = lastModified;
    m_etag = etag;
    m_contentLength = contentLength;
}

void CacheFileEntry::SetReceived(uint32_t received, uint32_t total)
{
    // Two separate stores: a reader on another thread may see the new count with the old total.
    // The cap in FractionOf keeps such a pair from reading as complete.
    m_received.store(received);
    m_total.store(total);
}

void CacheFileEntry::ResetProgress()
{
    SetReceived(kProgressUnknown, 0);
    m_sent.store(kProgressUnknown);
    m_sendTotal.store(0);
}

Buffer* CacheFileEntry::AddChunk()
{
    Buffer* chunk = Memory::New<Buffer>(kMemCategoryCache);
    // The list owns its chunks. One that it cannot take is freed here, and the cleared pointer
    // tells the caller of the failure.
    if (chunk && m_chunks.Add(chunk) < 0)
        Memory::DeleteAndClear(chunk);
    return chunk;
}

void CacheFileEntry::DestroyChunkAt(uint32_t index)
{
    // Takes no lock, since FlushChunks calls this with the mutex held. The chunk leaves the list
    // before it is freed, so the list does not keep a dead pointer.
    Buffer* chunk = m_chunks[index];
    m_chunks.RemoveAt(index);
    Memory::Delete(chunk);
}

void CacheFileEntry::DestroyChunks()
{
    while (m_chunks.GetCount() > 0)
        DestroyChunkAt(m_chunks.GetCount() - 1);
}

void CacheFileEntry::SetReceiveProgress(uint32_t received, uint32_t total, bool lastChunk)
{
    SetReceived(received, total);
    SetOrClearFlags(kFlagLastChunk, lastChunk);
}

void CacheFileEntry::SetSendProgress(uint32_t sent, bool done)
{
    m_sent.store(sent);
    SetOrClearFlags(kFlagSendDone, done);
}

namespace {
float FractionOf(uint32_t received, uint32_t total)
{
    if (received == CacheFileEntry::kProgressUnknown)
        return CacheFileEntry::kStatusAbsent;
    // A total of 0 means the size is not known yet, and the test also avoids dividing by zero.
    // Otherwise 50 of 200 gives 0.25.
    if (total == 0)
        return 0.0f;
    float fraction = static_cast<float>(received) / static_cast<float>(total);
    return fraction < CacheFileEntry::kStatusMostInProgress ? fraction : CacheFileEntry::kStatusMostInProgress;
}
} // namespace

float CacheFileEntry::GetProgress(bool openPack)
{
    if (HasFlags(kFlagRemoved))
        return kStatusAbsent;
    // FlushChunks runs on each poll of a complete entry and returns true while bytes are still on
    // their way to disk; the entry then keeps reading as in progress.
    if (HasFlags(kFlagComplete) && !FlushChunks())
    {
        if (GetReceived() == kProgressFailed)
            return kStatusFailed;
        if (!openPack)
            return kStatusComplete;
        // Open is tried again on each poll until it succeeds, and the flag then remembers it. When
        // a pack fails, this call still returns 0.99; the next one finds the failed mark in the
        // received count and returns -2.
        if (!HasFlags(kFlagOpened))
            SetOrClearFlags(kFlagOpened, Open());
        return HasFlags(kFlagOpened) ? kStatusComplete : kStatusMostInProgress;
    }
    return FractionOf(GetReceived(), GetTotal());
}

float CacheFileEntry::PeekProgress() const
{
    if (HasFlags(kFlagRemoved))
        return kStatusAbsent;
    if (HasFlags(kFlagComplete) && !HasFlags(kFlagWritePending) && !HoldsUnwrittenBytes())
    {
        if (GetReceived() == kProgressFailed)
            return kStatusFailed;
        // Only packs have to be opened before use; for other kinds a complete, written entry is
        // enough.
        bool usable = !IsPack() || HasFlags(kFlagOpened);
        return usable ? kStatusComplete : kStatusMostInProgress;
    }
    return FractionOf(GetReceived(), GetTotal());
}

// Bytes still in memory are not in the file yet, whatever the flags say.
bool CacheFileEntry::HoldsUnwrittenBytes() const
{
    // For these kinds the chunks are the data itself and stay in memory, so counting them would
    // keep the entry from ever reading complete.
    if (IsKeptInMemory())
        return false;
    MutexLock held(m_mutex);
    for (uint32_t i = 0; i < m_chunks.GetCount(); ++i)
        if (m_chunks[i] && m_chunks[i]->GetSize() > 0)
            return true;
    return false;
}

float CacheFileEntry::GetSendProgress() const
{
    if (HasFlags(kFlagSendDone))
        return kStatusComplete;
    uint32_t sent = m_sent.load();
    // Tested before the division, because the failed mark is a very large number that would pass
    // for nearly finished.
    if (sent == kProgressFailed)
        return kStatusFailed;
    if (sent == kProgressUnknown)
        return kStatusAbsent;
    return FractionOf(sent, m_sendTotal.load());
}

bool CacheFileEntry::FlushChunks()
{
    FileManager* files = GetFileManager();
    // The flag is dropped once the file manager no longer lists the write, which is how a finished
    // write is noticed.
    if (HasFlags(kFlagWritePending) && !(files && files->IsFileWriteQueued(m_localPath)))
        ClearFlags(kFlagWritePending);
    if (m_chunks.GetCount() == 0 || !m_chunks[0] || IsKeptInMemory())
        return HasFlags(kFlagWritePending);
    MutexLock held(m_mutex);
    // Empty chunks at the front include those whose bytes an earlier call handed over; they are
    // emptied below and removed here on a later call.
    while (m_chunks.GetCount() > 0 && m_chunks[0] && m_chunks[0]->GetSize() == 0)
        DestroyChunkAt(0);
    bool hasBytes = m_chunks.GetCount() > 0 && m_chunks[0] && m_chunks[0]->GetSize() > 0;
    // One write at a time keeps the pieces in the order they arrived.
    if (HasFlags(kFlagWritePending) || !hasBytes)
        return HasFlags(kFlagWritePending);
    if (!files)
        return true;
    if (!m_writeRequest)
    {
        m_writeRequest = Memory::New<FileManager::FileEntry>(kMemCategoryCache);
        if (!m_writeRequest)
            return true;
        m_writeRequest->name = m_localPath;
    }
    // The request is reused for each chunk, so its data must not be replaced before the file
    // manager has finished with the previous one.
    if (m_writeRequest->HasFlags(FileManager::FileEntry::kWriteReady) || files->IsFileWriteQueued(m_localPath))
        return true;
    Buffer* first = m_chunks[0];
    m_writeRequest->data.SetSize(0);
    // The bytes are copied and the chunk keeps its own until the write is queued, so a failure on
    // the way loses nothing and the next call tries again.
    if (!m_writeRequest->data.AddData(first->GetSize(), first->GetData()))
        return true;
    m_writeRequest->parameter = GetReceived();
    // The file manager's locks are never taken under the entry's mutex: the
    // open hook holds it on the file manager's thread.
    held.Unlock();
    if (!files->QueueFileEntryWrite(m_writeRequest))
        return true;
    MutexLock heldAgain(m_mutex);
    // The list may have changed while the mutex was free, so the chunk is emptied only if it is
    // still the first one.
    if (m_chunks.GetCount() > 0 && m_chunks[0] == first)
        first->Reallocate(0);
    SetFlags(kFlagWritePending);
    return true;
}

bool CacheFileEntry::Open()
{
    if (!HasFlags(kFlagComplete) || FlushChunks())
        return false;
    if (IsPack())
        return OpenPack();
    if (IsKeptInMemory())
        return true;
    return OpenFile();
}

bool CacheFileEntry::OpenFile()
{
    FileManager* files = GetFileManager();
    if (!files)
        return true;
    if (!HasFlags(kFlagPreloadQueued))
    {
        // Preloading is a help and not a condition: if it cannot be queued, the entry counts as
        // open all the same. Otherwise it is queued once and later calls wait until the file has
        // left the queue.
        if (!files->PreloadFile(m_localPath))
            return true;
        SetFlags(kFlagPreloadQueued);
    }
    return !files->IsFileQueued(m_localPath);
}

bool CacheFileEntry::OpenPack()
{
    Kernel* kernel = Kernel::GetInstance();
    FileManager* files = GetFileManager();
    GameFactory* games = kernel ? kernel->GetGameFactory() : nullptr;
    Game* game = games ? games->GetGameAt(0) : nullptr;
    const uint16_t offset = GetHeaderLength();
    // With the option set, a pack is first validated in the background. Each call returns false
    // until the file is marked validated or failed; a failed one passes this test and is dealt
    // with below.
    if (game && game->GetOption(kOptionCheckCachedPackFilesIntegrity) && files &&
        !files->IsPakFileValidated(m_localPath) && !files->HasFileFailed(m_localPath))
    {
        if (!files->IsPakFileValidationQueued(m_localPath))
            files->ValidatePakFileAsync(m_localPath, offset);
        return false;
    }
    PakFile* pack = Memory::New<PakFile>(kMemCategoryCache);
    if (!pack)
        return false;
    String gameName;
    bool failed = files && files->HasFileFailed(m_localPath);
    if (failed || !pack->Open(m_localPath, &gameName, String(kGameFileExtension), offset, nullptr))
    {
        FailPack(pack, "Packfile : %s failed to load from cache");
        return false;
    }
    // A plain pack must not bring a game of its own; a continuation pack may.
    if (!gameName.IsEmpty() && GetKind() == kKindPack)
    {
        FailPack(pack, "Packfile failed : %s contains a Game.");
        return false;
    }
    Log::MessageF(kLogCategoryTransfers, "Packfile : %s loaded from cache", m_url.GetBuffer());
    // Named and mounted before it is listed: the file manager's thread may
    // look at it as soon as it is.
    String name;
    // Drops the last four characters, normally the extension: "a/level.pak" becomes "a/level". A
    // URL of four characters or fewer leaves the name empty.
    if (m_url.GetCharCount() > 4)
        name.AppendBuffer(m_url.GetCharCount() - 4, m_url.GetBuffer());
    pack->SetSourceName(name);
    pack->SetMounted(true);
    if (files && !files->AddPakFile(pack))
    {
        FailPack(pack, "Packfile : %s failed to load from cache");
        return false;
    }
    m_pack = pack;
    return true;
}

void CacheFileEntry::FailPack(PakFile* pack, const char* format)
{
    // The mark makes later progress calls report failure. The pack is destroyed here, so callers
    // must not touch it afterwards, and format must take exactly one string, the URL.
    m_received.store(kProgressFailed);
    Log::MessageF(kLogCategoryTransfers, format, m_url.GetBuffer());
    pack->Destroy();
}

bool CacheFileEntry::LoadBufferHeader(const String& path)
{
    // Set before the check and whatever its result.
    SetHeaderLength(kBufferHeaderLength);
    uint8_t head[4];
    return ReadFileHead(path, head, sizeof(head)) == sizeof(head) && memcmp(head, kBufferMagic, 4) == 0;
}

uint16_t CacheFileEntry::CheckCacheHeaderBytes(const uint8_t* bytes, uint32_t count)
{
    if (count < kHeaderFixedBytes || memcmp(bytes, kCacheMagic, 4) != 0)
        return 0;
    uint32_t length = static_cast<uint32_t>(bytes[kHeaderLengthOffset]) |
                      static_cast<uint32_t>(bytes[kHeaderLengthOffset + 1]) << 8;
    // The length must lie between 15 and 254, fit in the bytes read and lead to a closing line
    // end.
    if (length < kHeaderFixedBytes || length > kHeaderMaxLength || length > count || bytes[length - 1] != kHeaderEnd)
        return 0;
    // Each string must end before the final line end; what lies between the
    // last one and the line end is slack, which no writer is bound to leave
    // out.
    uint32_t at = kHeaderStringsOffset;
    for (int i = 0; i < 4; ++i)
    {
        // The first test keeps the length byte itself in range before it is read. With length 20
        // and a URL of 5 characters, the strings start at 10, 16, 17 and 18 and end at 19, where
        // the line end stands.
        if (at >= length - 1 || at + 1 + bytes[at] > length - 1)
            return 0;
        at += 1 + bytes[at];
    }
    return static_cast<uint16_t>(length);
}

bool CacheFileEntry::ReadCacheFileHead(const String& path, CacheFileHead& head)
{
    uint8_t bytes[kHeaderReadLimit];
    uint32_t count = ReadFileHead(path, bytes, sizeof(bytes));
    // This check vouches for the string offsets, so the loop below needs no bounds tests of its
    // own.
    head.length = CheckCacheHeaderBytes(bytes, count);
    if (head.length == 0)
        return false;
    head.day = ReadLE32(bytes + kHeaderDayOffset);
    // The stored URL only says where the file came from (it may be empty,
    // or cut to its length modulo 256): the header length alone says where
    // the body begins.
    uint32_t at = kHeaderStringsOffset;
    for (String& field : head.fields)
    {
        field.Empty();
        field.AppendBuffer(bytes[at], reinterpret_cast<const char*>(bytes + at + 1));
        at += 1 + bytes[at];
    }
    const String& contentLength = head.fields[kFieldContentLength];
    // Without a stored length the body cannot be checked, and the sound header alone decides.
    if (contentLength.IsEmpty())
        return true;
    uint64_t size = 0;
    uint64_t expected = 0;
    // The size is compared first because the subtraction would wrap for a shorter file. A stored
    // 1000 behind a 60-byte header needs a file of 1060 bytes.
    return GetFileSize64(path, size) && ParseByteCount(contentLength, expected) && size >= head.length &&
           expected == size - head.length;
}

uint16_t CacheFileEntry::GetCacheFileBodyOffset(const String& path)
{
    // A body cut short is still no part of the header.
    CacheFileHead head;
    ReadCacheFileHead(path, head);
    if (head.length != 0)
        return head.length;
    uint8_t magic[4];
    const bool buffer = ReadFileHead(path, magic, sizeof(magic)) == sizeof(magic) &&
                        memcmp(magic, kBufferMagic, sizeof(magic)) == 0;
    return buffer ? static_cast<uint16_t>(kBufferHeaderLength) : 0;
}

bool CacheFileEntry::LoadCacheHeader(const String& path)
{
    Log::MessageF(kLogCategoryCacheHeader, "Load cache header from file : %s", path.GetBuffer());
    if (HeadersNotNeeded())
        return true;
    CacheFileHead head;
    const bool sound = ReadCacheFileHead(path, head);
    // Taken even when the body is incomplete, since it still says where the body starts.
    if (head.length != 0)
        SetHeaderLength(head.length);
    if (!sound)
        return false;
    if (!head.fields[kFieldContentLength].IsEmpty())
        m_headerDay = head.day;
    SetValidators(head.fields[kFieldLastModified], head.fields[kFieldETag], head.fields[kFieldContentLength]);
    return true;
}

bool CacheFileEntry::BuildCacheHeader(uint32_t day, Buffer& header) const
{
    // The reader tells the strings apart by position alone, so this order must match
    // CacheFileField.
    const String* strings[] = {&m_url, &m_lastModified, &m_etag, &m_contentLength};
    uint32_t length = kHeaderFixedBytes;
    for (const String* text : strings)
    {
        if (text->GetCharCount() > kHeaderStringLimit)
            return false;
        length += text->GetCharCount();
    }
    // 15 fixed bytes leave 239 for the four strings together.
    if (length > kHeaderMaxLength)
        return false;
    uint8_t fixed[10];
    memcpy(fixed, kCacheMagic, 4);
    // Lowest byte first, as ReadLE32 expects.
    for (int i = 0; i < 4; ++i)
        fixed[4 + i] = static_cast<uint8_t>(day >> (8 * i));
    fixed[8] = static_cast<uint8_t>(length);
    fixed[9] = static_cast<uint8_t>(length >> 8);
    header.SetSize(0);
    bool built = header.AddData(sizeof(fixed), fixed);
    for (const String* text : strings)
        built = built && AppendCounted(header, *text);
    return built && header.AddData(1, &kHeaderEnd);
}

bool CacheFileEntry::SaveCacheHeader(uint32_t day, bool queue)
{
    if (HeadersNotNeeded())
        return true;
    Buffer header;
    if (!BuildCacheHeader(day, header))
    {
        // Never written: a header the reader refuses would be fetched anew
        // on every run.
        if (!m_longHeaderReported)
            Log::WarningF(kLogCategoryCacheHeader, "Cache : '%s' is not cached, its header is too long",
                          m_url.GetBuffer());
        m_longHeaderReported = true;
        return false;
    }
    // Kept before it is overwritten: FillRewrite needs the old length to find the body in the
    // existing file.
    const uint16_t previousLength = GetHeaderLength();
    SetHeaderLength(static_cast<uint16_t>(header.GetSize()));
    FileManager* files = GetFileManager();
    // Without queue the call still sets the new header length but returns false.
    if (!queue || !files || !files->QueueFileWrite(m_localPath))
        return false;
    SetFlags(kFlagWritePending);
    FileManager::FileEntry* request = files->GetQueuedWriteEntry(m_localPath);
    if (!request)
        return false;
    FillRewrite(*request, header, previousLength);
    // Set only after the data has been filled in, as it marks the request as ready to be written.
    request->SetFlags(FileManager::FileEntry::kWriteReady);
    // Only a queued header counts: a later piece appended to a file that
    // never got one would leave it unreadable.
    ClearFlags(kFlagHeaderStale);
    return true;
}

// The header, then the first chunk's bytes, or else the old file's body.
bool CacheFileEntry::FillRewrite(FileManager::FileEntry& request, const Buffer& header, uint16_t previousLength)
{
    request.data.SetSize(0);
    request.parameter = 0;
    if (!request.data.AddData(header.GetSize(), header.GetData()))
        return false;
    MutexLock held(m_mutex);
    Buffer* first = m_chunks.GetCount() > 0 ? m_chunks[0] : nullptr;
    if (first && first->GetSize() > 0)
        return request.data.AddData(first->GetSize(), first->GetData());
    held.Unlock();
    Buffer body;
    // Having no old body is no failure; the file then consists of the header alone. Otherwise a
    // body that began at 40 may move to 52 behind a longer header.
    if (!body.LoadFromFile(m_localPath.GetBuffer(), previousLength, 0) || body.GetSize() == 0)
        return true;
    return request.data.AddData(body.GetSize(), body.GetData());
}

bool CacheFileEntry::CheckCacheHeader(const String& reply)
{
    SetFlags(kFlagValidated);
    if (HeadersNotNeeded())
        return true;
    // With no reply headers to compare, the copy stands if it has at least one validator.
    if (reply.IsEmpty())
        return !m_lastModified.IsEmpty() || !m_etag.IsEmpty();
    bool result = true;
    // A cached copy is only confirmed by a validator both sides hold.
    bool compared = false;
    String value;
    if (FindReplyField(reply, "Last-Modified", value))
    {
        if (value != m_lastModified)
        {
            Log::MessageF(kLogCategoryCacheHeader, "CheckCacheHeader failed due to LastModified field : %s - %s",
                          m_lastModified.GetBuffer(), value.GetBuffer());
            result = false;
        }
        // Two equal but empty values confirm nothing, so a stored date is required as well.
        compared = result && !m_lastModified.IsEmpty();
        m_lastModified = value;
    }
    if (FindReplyField(reply, "Etag", value))
    {
        if (result && !m_etag.IsEmpty())
        {
            compared = true;
            if (value != m_etag)
            {
                Log::MessageF(kLogCategoryCacheHeader, "CheckCacheHeader failed due to ETag field : %s - %s",
                              m_etag.GetBuffer(), value.GetBuffer());
                result = false;
            }
        }
        // The reply's value is kept even after a mismatch, so the next header saved describes the
        // new content.
        m_etag = value;
    }
    // A partial reply gives the length of its part, which would not match that of the whole file.
    if (!IsPartialReply(reply))
        result = CheckContentLength(reply, result);
    return result && compared;
}

bool CacheFileEntry::CheckContentLength(const String& reply, bool result)
{
    String value;
    if (!FindReplyField(reply, "Content-Length", value))
        return false;
    bool same = value == m_contentLength;
    // Replaced before any of the returns below, for the same reason as the other validators.
    m_contentLength = value;
    if (!same || !result)
        return false;
    uint64_t size = 0;
    if (!GetFileSize64(m_localPath, size))
        return false;
    uint64_t expected = 0;
    bool parsed = ParseByteCount(m_contentLength, expected);
    // A file shorter than its header counts as having no body, as the subtraction would otherwise
    // wrap.
    uint64_t found = size >= GetHeaderLength() ? size - GetHeaderLength() : 0;
    if (parsed && expected == found)
        return true;
    Log::MessageF(kLogCategoryCacheHeader, "CheckCacheHeader failed due to ContentLength field : %i - %i",
                  static_cast<int>(expected), static_cast<int>(found));
    return false;
}

} // namespace ClientCore
} // namespace Orrery
