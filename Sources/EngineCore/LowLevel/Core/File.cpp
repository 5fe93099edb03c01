/*
 * Reads and writes typed values, as little-endian binary or as text, through one cursor over an
 * in-memory buffer. A load tries the file manager's loaded files, its packs, the host's hook, the
 * disk and then the home folder, and stops at the first that succeeds; a streamed load may start
 * with just a window of the data. A save collects everything in the buffer, and Close writes it
 * out. Binary reads that run short set m_overrun, while a lost write or section also sets
 * m_incomplete, which makes Close refuse to save. Sections are length-prefixed blocks tracked on a
 * stack.
 */
#include "File.h"

#include "Compression.h"
#include "FileManager.h"
#include "FileUtils.h"
#include "Log.h"
#include "Memory.h"
#include "Quaternion.h"
#include "Vector2.h"
#include "Vector3.h"
#include "Vector4.h"
#include "Waveform.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// A streamed open loads this much at a time (the file manager's window).
const uint32_t kStreamWindowSize = FileManager::kStreamWindow;
// Text numbers are parsed from at most this many characters.
const uint32_t kTextNumberSize = 64;

// Process-wide settings shared by every File and changed without a lock, so they belong in place
// before other threads open files.
File::OpenFileCallback s_openHook = nullptr;
void* s_openHookUserData = nullptr;
File::CloseFileCallback s_closeHook = nullptr;
void* s_closeHookUserData = nullptr;
FileManager* s_fileManager = nullptr;
// 0 means no limit.
uint32_t s_saveReserveLimit = 0;
bool s_durableSaves = true;

// Built in place and never destroyed, so that no static destructor frees a
// string after the string manager is gone.
String& HomeFolder()
{
    // A plain byte array need not meet String's alignment, hence alignas.
    alignas(String) static unsigned char storage[sizeof(String)];
    static String* folder = new (storage) String();
    return *folder;
}

uint32_t Product(uint32_t size, uint32_t count, bool& fits)
{
    // Multiplied in 64 bits, where two 32-bit factors cannot overflow: 65536 * 65536 is 2^32, one
    // too many, and gives 0 with fits false.
    uint64_t product = static_cast<uint64_t>(size) * count;
    fits = product <= UINT32_MAX;
    return fits ? static_cast<uint32_t>(product) : 0;
}
} // namespace

File::File() = default;

File::~File() { Close(); }

// ---------------------------------------------------------------------------
// Opening and closing

bool File::OpenForLoad(const char* path, bool binary, const char* separators, bool skipSeparators, uint8_t,
                       bool stream)
{
    // Refused before anything is closed, so a file that is already open stays open.
    if (!path || !path[0])
        return false;
    if (m_open)
    {
        // A stream still being filled stays as it is, but only for its own
        // path: another path is another file.
        if ((m_streamFlags & kStreamFlagStreamed) && m_requestedPath == String(path))
            return true;
        Close();
    }
    // Stores the path as m_requestedPath, which the attempts below search by; m_path may change
    // later to name what was really opened.
    Reset(path, binary, true);
    m_separators = separators ? separators : "";
    m_skipLeadingSeparators = skipSeparators;

    // The order decides which copy wins: a loaded or packed file hides the host's and the disk's
    // copy of the same name.
    FileManager* manager = s_fileManager;
    if (manager)
        m_open = TryLoadedFile(*manager, m_requestedPath) || TryPacks(*manager, stream);
    if (!m_open && s_openHook)
        m_open = TryHostHook(stream, m_requestedPath);
    if (!m_open)
        m_open = TryLocalFile(m_requestedPath, stream);
    if (!m_open)
        m_open = TryHomeFolder(m_requestedPath, stream);
    // Loose files are not handed to the file manager to keep: it keeps
    // nothing after a result is taken.
    if (!m_open)
        Reallocate(0);
    else if (m_streamFlags.load() & kStreamFlagStreamed)
        RegisterStream();
    return m_open;
}

// A stream takes the whole loaded copy, which is below the file manager's
// size limit: a window of it would lose the rest, since no refill follows.
bool File::TryLoadedFile(FileManager& manager, const String& path)
{
    if (!manager.CopyLoadedFileData(path, *this, 0, 0))
    {
        // A failed attempt has to leave the buffer empty, since the next source fills the same
        // one.
        SetSize(0);
        return false;
    }
    m_totalSize = GetSize();
    return true;
}

bool File::TryPacks(FileManager& manager, bool stream)
{
    // Searched with a copy, so that m_path changes only when the open succeeds.
    String name(m_requestedPath);
    uint32_t size = 0;
    if (!manager.OpenFileFromPakFiles(name, this, size, 0, stream ? kStreamWindowSize : 0))
    {
        SetSize(0);
        return false;
    }
    m_path = name;
    m_totalSize = size;
    if (stream)
    {
        // Keeps the upper four flag bits and replaces the lower ones.
        m_streamFlags = static_cast<uint8_t>((m_streamFlags & 0xF0) | kStreamFlagStreamed | kStreamFlagFromPack);
        // The offset in the source just past the bytes now held.
        m_streamOffset += GetSize();
    }
    return true;
}

// Registered only once open, so that the worker never sees a half-opened
// file. Without a file manager nothing refills; a refused registration ends
// the stream with what it holds.
void File::RegisterStream()
{
    FileManager* manager = s_fileManager;
    if (!manager)
        return;
    m_streamRegistered = manager->AddStreamedFile(this);
    // An atomic clear of this one bit, which leaves the other flags alone even if another thread
    // changes them meanwhile.
    if (!m_streamRegistered)
        m_streamFlags.fetch_and(static_cast<uint8_t>(~kStreamFlagStreamed));
}

// Expects a closed file: it drops the stream flags and the sections without telling the file
// manager or writing anything. A null path becomes an empty one, which CanReplace later refuses
// for a save.
void File::Reset(const char* path, bool binary, bool forLoading)
{
    m_binary = binary;
    m_forLoading = forLoading;
    m_openedThroughHook = false;
    m_lastCharacter = 0;
    m_cursor = 0;
    m_streamOffset = 0;
    m_totalSize = 0;
    m_streamFlags = 0;
    m_overrun = false;
    m_sections.RemoveAll();
    m_lostSections = 0;
    m_incomplete = false;
    SetSize(0);
    m_path = path ? path : "";
    m_requestedPath = m_path;
}

// The hook may change the path, the progress, the offset and the total size, and reports success
// with 1. Progress above 0 with the path unchanged means it supplied the content itself; with a
// changed path it named a substitute, which is loaded here. A stream whose progress stays at 0
// opens with whatever the hook left.
bool File::TryHostHook(bool stream, const String& requested)
{
    MutexLock held(m_mutex);
    // A full load starts at 1, so a hook that ignores progress counts as having supplied the
    // content; a streaming hook has to raise it itself.
    float progress = stream ? 0.0f : 1.0f;
    bool open = s_openHook(m_path, *this, progress, m_streamOffset, m_totalSize, s_openHookUserData) == 1;
    if (open)
    {
        m_streamFlags = stream ? kStreamFlagStreamed : 0;
        if (progress > 0.0f && m_path != requested)
        {
            bool loaded = LoadHostSubstitute(stream);
            if (loaded)
                m_streamFlags |= kStreamFlagFromLocalFile | kStreamFlagFromHost;
            // A stream stays open even if its substitute could not be loaded; a full load fails.
            open = loaded || stream;
        }
        else if (progress > 0.0f)
        {
            m_streamFlags |= kStreamFlagFromHost; // the hook supplied the content
        }
        if (stream)
            m_streamOffset += GetSize();
    }
    held.Unlock();
    m_openedThroughHook = open;
    if (!open)
    {
        // Whatever the hook left is not this file.
        m_path = requested;
        // Back to what Reset left, because TryLocalFile adds to the stream offset and keeps some
        // of the flag bits.
        m_streamFlags = 0;
        m_streamOffset = 0;
        m_totalSize = 0;
        SetSize(0);
    }
    return open;
}

// The hook named a local copy: load the rest of it from the stream offset
// the hook gave, from the file manager's loaded files or else from disk.
bool File::LoadHostSubstitute(bool stream)
{
    // A count of 0 asks for everything from the offset on.
    const uint32_t count = stream ? kStreamWindowSize : 0;
    FileManager* manager = s_fileManager;
    if (!manager || !manager->CopyLoadedFileData(m_path, *this, m_streamOffset, count))
    {
        if (!FileUtils::FileExists(m_path) || FileUtils::DirectoryExists(m_path))
            return false;
        if (!LoadFromFile(m_path.GetBuffer(), m_streamOffset, count))
            return false;
    }
    if (!stream)
    {
        m_totalSize = GetSize();
        return true;
    }
    // The total counts from the stream offset: a disk size of 1000 with an offset of 200 gives
    // 800. If the size cannot be read, the bytes just loaded stand for the whole. TryHostHook
    // moves the offset past them only after this, so the subtraction still uses the hook's offset.
    uint32_t diskSize = 0;
    if (!FileUtils::GetFileSize(m_path, diskSize))
        diskSize = m_streamOffset + GetSize();
    m_totalSize = diskSize > m_streamOffset ? diskSize - m_streamOffset : 0;
    return true;
}

// Leaves m_path alone; a caller that tries a path other than the requested one records it on
// success.
bool File::TryLocalFile(const String& path, bool stream)
{
    if (!FileUtils::FileExists(path) || FileUtils::DirectoryExists(path))
        return false;
    if (!stream)
    {
        if (!LoadFromFile(path.GetBuffer(), 0, 0))
            return false;
        m_totalSize = GetSize();
        return true;
    }
    if (!LoadFromFile(path.GetBuffer(), 0, kStreamWindowSize))
        return false;
    uint32_t diskSize = 0;
    FileUtils::GetFileSize(path, diskSize);
    m_totalSize = diskSize;
    m_streamFlags = static_cast<uint8_t>((m_streamFlags & 0xF0) | kStreamFlagStreamed | kStreamFlagFromLocalFile);
    m_streamOffset += GetSize();
    return true;
}

// A path without the home folder is tried under it; a path with it is tried
// with its leading folders after the home folder dropped one at a time.
bool File::TryHomeFolder(const String& requested, bool stream)
{
    const String& home = HomeFolder();
    if (home.IsEmpty())
        return false;
    int32_t at = requested.Find(home.GetBuffer());
    if (at < 0)
    {
        // Joined without adding a separator, so the home folder needs its trailing slash unless
        // the path begins with one.
        String candidate(home);
        candidate += requested;
        if (!TryLocalFile(candidate, stream))
            return false;
        m_path = candidate;
        return true;
    }
    String rest(requested.GetBuffer() + at + home.GetCharCount());
    // With the home folder /h/ and the request /h/a/b/c.txt this tries /h/b/c.txt, then /h/c.txt.
    // The full path is not repeated, as OpenForLoad has already tried it.
    for (int32_t slash = rest.Find("/"); slash >= 0; slash = rest.Find("/"))
    {
        rest.Remove(0, static_cast<uint32_t>(slash) + 1);
        String candidate(home);
        candidate += rest;
        if (TryLocalFile(candidate, stream))
        {
            m_path = candidate;
            return true;
        }
    }
    return false;
}

namespace {
// What a save of path will need: a folder that takes new files, and an
// existing file that may be written.
bool CanReplace(const String& path)
{
    if (path.IsEmpty())
        return false;
    String folder = String::ExtractDirectory(path, true, true);
    // A bare file name has no folder part, so the current directory is checked.
    if (folder.IsEmpty())
        folder = ".";
    // A missing file passes, since stat fails for it; an existing folder or an unwritable file is
    // refused.
    struct stat info;
    if (stat(path.GetBuffer(), &info) == 0 && (S_ISDIR(info.st_mode) || access(path.GetBuffer(), W_OK) != 0))
        return false;
    // Creating an entry in a folder takes both write and search permission. This is an early
    // answer: Close still reports a write that fails later.
    return access(folder.GetBuffer(), W_OK | X_OK) == 0;
}
} // namespace

// Changes nothing in the target file; its content is replaced when Close writes the buffer.
bool File::OpenForSave(const char* path, bool binary, uint32_t capacity)
{
    // Close works on the old path and buffer, which Reset then replaces.
    if (m_open)
        Close();
    Reset(path, binary, false);
    if (s_saveReserveLimit && capacity > s_saveReserveLimit)
        capacity = s_saveReserveLimit;
    // The reservation merely saves regrowth, so failure is tolerated: a request of 64 MB is halved
    // down to 512 KB over the eight tries, and after that the save goes on without one.
    for (int attempt = 0; attempt < 8 && capacity > 0; ++attempt, capacity /= 2)
    {
        if (Reserve(capacity))
            break;
    }
    // Otherwise TryLoadedFile could go on serving the old content after the save.
    if (FileManager* manager = s_fileManager)
        manager->UnloadFile(m_path);
    m_open = CanReplace(m_path);
    return m_open;
}

// False means that a save was wanted and failed. The file is closed and its buffer given up even
// then, so the caller cannot simply call Close again to retry.
bool File::Close(bool write)
{
    if (!m_open)
        return true;
    // Out of the stream list before anything changes: the worker then no
    // longer touches the file.
    if (m_streamRegistered)
    {
        if (FileManager* manager = s_fileManager)
            manager->RemoveStreamedFile(this);
        m_streamRegistered = false;
    }
    m_streamFlags.fetch_and(static_cast<uint8_t>(~kStreamFlagStreamed));
    MutexLock held(m_mutex);
    // A file whose sections could not be recorded is incomplete: not saved.
    bool saved = true;
    int reason = 0;
    if (!m_forLoading && write && m_incomplete)
    {
        saved = false;
        // No system call failed here, so the reason for the log is set by hand.
        reason = ENOMEM;
    }
    else if (!m_forLoading && write && !FileUtils::WriteWhole(m_path.GetBuffer(), GetData(), GetSize(), s_durableSaves))
    {
        saved = false;
        // Read at once, before another library call can overwrite errno.
        reason = errno;
    }
    if (!saved)
        Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s' (%s)", m_path.GetBuffer(), std::strerror(reason));
    Reallocate(0);
    // Reset clears m_openedThroughHook and only a successful TryHostHook sets it, so saves do not
    // reach the close hook. The hook runs with m_mutex held and must not wait for a thread that
    // needs this file's lock.
    if (m_openedThroughHook && s_closeHook)
        s_closeHook(m_path, s_closeHookUserData);
    m_open = false;
    m_sections.RemoveAll();
    m_lostSections = 0;
    m_incomplete = false;
    return saved;
}

// Blocks until the mutex is free, so true is the only result. Each Lock(true) needs a matching
// Lock(false) on the same thread.
bool File::Lock(bool lock)
{
    if (lock)
        m_mutex.Lock();
    else
        m_mutex.Unlock();
    return true;
}

// 0 is also the answer when no file manager is set.
uint32_t File::GetFileCRCFromPakFiles(const String& path)
{
    FileManager* manager = s_fileManager;
    return manager ? manager->GetFileCRCFromPakFiles(path) : 0;
}

bool File::FindServingPakFile(const String& path, String& packPath, String& entry)
{
    FileManager* manager = s_fileManager;
    return manager && manager->FindServingPakFile(path, packPath, entry);
}

void File::SetFileManager(FileManager* manager) { s_fileManager = manager; }
void File::SetSaveReserveLimit(uint32_t bytes) { s_saveReserveLimit = bytes; }
void File::SetDurableSaves(bool durable) { s_durableSaves = durable; }

// An empty folder turns the home folder search off.
void File::SetHomeFolder(const String& folder) { HomeFolder() = folder; }

// Calls the hook on the caller's own variables, without the follow-up TryHostHook does: a
// substitute path is not loaded here. Returns 0 when no hook is set.
int File::CallOpenHook(String& path, Buffer& destination, float& progress, uint32_t& streamOffset,
                       uint32_t& totalSize)
{
    return s_openHook ? s_openHook(path, destination, progress, streamOffset, totalSize, s_openHookUserData) : 0;
}

// A null hook takes the host out of the search order.
void File::SetOpenFileCallback(OpenFileCallback hook, void* userData)
{
    s_openHook = hook;
    s_openHookUserData = userData;
}

void File::SetCloseFileCallback(CloseFileCallback hook, void* userData)
{
    s_closeHook = hook;
    s_closeHookUserData = userData;
}

// ---------------------------------------------------------------------------
// Raw access at the cursor

void File::Advance(uint32_t count)
{
    // Stops at the largest value, because a wrapped cursor would point back into valid data:
    // 4294967290 plus 10 gives 4294967295, not 4.
    m_cursor = count > UINT32_MAX - m_cursor ? UINT32_MAX : m_cursor + count;
}

// Writes overwrite at the cursor rather than append, so that EndWriteSection
// can go back to a placeholder.
void File::WriteRaw(const void* bytes, uint32_t count)
{
    // Past the reserved room the buffer grows by exactly each write, and a
    // large save would copy itself once per value: the room doubles instead
    // (a failure leaves the exact growth).
    const uint64_t needed = static_cast<uint64_t>(m_cursor) + count;
    if (count && needed > GetCapacity())
    {
        // With a capacity of 100 and the cursor at 98, a write of 4 needs 102 and reserves 200; a
        // write of 300 needs 398 and reserves just that.
        const uint64_t doubled = 2ull * GetCapacity();
        const uint64_t wanted = doubled > needed ? doubled : needed;
        Reserve(static_cast<uint32_t>(wanted < UINT32_MAX ? wanted : UINT32_MAX));
    }
    if (!count)
        return;
    if (WriteDataAt(count, bytes, m_cursor))
    {
        Advance(count);
        return;
    }
    // A lost write leaves a hole: the file is not saved with it.
    m_overrun = true;
    m_incomplete = true;
}

void File::WriteText(const char* format, ...)
{
    char text[kTextNumberSize];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the full text needs even when it cuts it, so the count written
    // is capped at the 63 characters the buffer can hold. The largest float as %.3f takes 44 with
    // its sign.
    int length = vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    if (length > 0)
        WriteRaw(text, static_cast<uint32_t>(length) < sizeof(text) ? static_cast<uint32_t>(length) : sizeof(text) - 1);
}

// Moves by the full count even when the data runs short, so later reads do not pick up leftover
// bytes as if they were whole values. ReadBytes, in contrast, moves by what it copied.
void File::ReadRaw(void* out, uint32_t count)
{
    if (ReadWrapped(m_cursor, count, out))
        m_overrun = true;
    Advance(count);
}

void File::WriteBinaryUInt32(uint32_t value)
{
    // Split by shifts, so the file does not depend on the machine's byte order: 0x01020304 is
    // stored as 04 03 02 01.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    WriteRaw(bytes, 4);
}

uint32_t File::ReadBinaryUInt32()
{
    uint8_t bytes[4];
    ReadRaw(bytes, 4);
    // The top byte is widened first, since shifting a plain int by 24 would overflow for bytes of
    // 128 and above.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The end of the innermost section or of the buffer, whichever comes first. Outer sections need no
// check, because BeginReadSection has already cut the inner size to what the outer one had left.
uint32_t File::GetReadLimit() const
{
    uint64_t limit = GetSize();
    uint32_t depth = m_sections.GetCount();
    if (depth)
    {
        const Section& innermost = m_sections[depth - 1];
        // The 4 is the length prefix: a section at 10 with size 20 ends at 34. The sum is taken in
        // 64 bits because a size read from a file can push it past 32.
        uint64_t end = static_cast<uint64_t>(innermost.start) + 4 + innermost.size;
        if (end < limit)
            limit = end;
    }
    return static_cast<uint32_t>(limit);
}

uint32_t File::GetBytesLeft() const
{
    // The cursor may lie past the limit after a short read; that gives 0 instead of a wrapped
    // difference.
    uint32_t limit = GetReadLimit();
    return m_cursor < limit ? limit - m_cursor : 0;
}

// Reads a length prefix and accepts it only if that many bytes remain before the read limit. On
// failure the cursor moves to the limit, so that nothing is read from the middle of a broken
// record, and the length must not be used.
bool File::ReadLength(uint32_t& length)
{
    bool overrunBefore = m_overrun;
    // The flag is sticky, so it is cleared to learn whether this one read ran short, then merged
    // with its earlier state.
    m_overrun = false;
    length = ReadBinaryUInt32();
    bool fits = !m_overrun && m_cursor <= GetReadLimit() && length <= GetBytesLeft();
    m_overrun = overrunBefore || !fits;
    if (!fits)
        Advance(GetBytesLeft());
    return fits;
}

File& File::WriteBytes(const void* data, uint32_t size, uint32_t count)
{
    bool fits;
    uint32_t total = Product(size, count, fits);
    if (data && fits)
        WriteRaw(data, total);
    return *this;
}

// Copies what is there and leaves the rest of the destination as it was: with 10 bytes left, 3
// items of 4 bytes get 10 bytes, the last item incomplete, and m_overrun is set. The bound is the
// buffer's end, not the section's.
File& File::ReadBytes(void* destination, uint32_t size, uint32_t count)
{
    if (!destination || size == 0 || count == 0)
        return *this;
    uint64_t wanted = static_cast<uint64_t>(size) * count;
    uint32_t left = m_cursor < GetSize() ? GetSize() - m_cursor : 0;
    uint32_t copied = wanted < left ? static_cast<uint32_t>(wanted) : left;
    if (copied < wanted)
        m_overrun = true;
    if (copied)
        std::memcpy(destination, GetData() + m_cursor, copied);
    Advance(copied);
    return *this;
}

// ---------------------------------------------------------------------------
// Text parsing

uint32_t File::PeekText(char* out, uint32_t capacity)
{
    // Leading white space is consumed for good; the text after it is merely copied. The capacity
    // must be at least 1, as the terminator takes one character.
    uint32_t size = GetSize();
    const uint8_t* data = GetData();
    while (m_cursor < size && isspace(data[m_cursor]))
        ++m_cursor;
    uint32_t left = m_cursor < size ? size - m_cursor : 0;
    uint32_t count = left < capacity - 1 ? left : capacity - 1;
    if (count)
        std::memcpy(out, data + m_cursor, count);
    out[count] = 0;
    return count;
}

// Consumes just the characters that form the number: on "12 34" it returns 12 and stops before the
// space, which the next call skips. When no number is there the cursor stays put, so a repeated
// call fails at the same place.
int64_t File::ReadTextInteger()
{
    char text[kTextNumberSize];
    if (PeekText(text, sizeof(text)) == 0)
    {
        m_overrun = true;
        return 0;
    }
    char* end = text;
    long long value = strtoll(text, &end, 10);
    if (end == text)
        m_overrun = true; // not a number
    Advance(static_cast<uint32_t>(end - text));
    return value;
}

float File::ReadTextFloat()
{
    char text[kTextNumberSize];
    if (PeekText(text, sizeof(text)) == 0)
    {
        m_overrun = true;
        return 0.0f;
    }
    char* end = text;
    // The decimal point follows the C locale here and in WriteText, so text has to be read under
    // the same convention it was written in.
    float value = strtof(text, &end);
    if (end == text)
        m_overrun = true; // not a number
    Advance(static_cast<uint32_t>(end - text));
    return value;
}

// A token starts at the first character that is not a separator (when
// skipping) and ends before the next separator, which is consumed so that a
// reader that does not skip still moves on. With no separators and no
// skipping the token is the rest of the data.
void File::ReadToken(String& value)
{
    uint32_t size = GetSize();
    const uint8_t* data = GetData();
    const char* separators = m_separators.GetBuffer();
    size_t separatorCount = m_separators.GetCharCount();
    // The count is tested first, so that without separators nothing ends a token early.
    auto isSeparator = [&](uint8_t c) { return separatorCount && std::memchr(separators, c, separatorCount); };
    if (m_skipLeadingSeparators)
    {
        while (m_cursor < size && isSeparator(data[m_cursor]))
            ++m_cursor;
    }
    // With "," as separator, "a,,b" gives "a" and "b" when skipping, but "a", an empty token and
    // "b" when not.
    uint32_t start = m_cursor;
    while (m_cursor < size && !isSeparator(data[m_cursor]))
        ++m_cursor;
    if (m_cursor > start)
    {
        value.AppendBuffer(m_cursor - start, reinterpret_cast<const char*>(data + start));
        // Text that begins with a zero byte can rightly come out empty, so it is not counted as a
        // loss.
        if (value.IsEmpty() && data[start] != 0)
            m_overrun = true; // no memory for the text
    }
    if (m_cursor < size)
        ++m_cursor;
}

// ---------------------------------------------------------------------------
// Values

File& File::WriteUInt8(uint8_t value)
{
    // In text form a zero byte writes nothing.
    if (m_binary || value != 0)
        WriteRaw(&value, 1);
    return *this;
}

File& File::WriteInt8(int8_t value) { return WriteUInt8(static_cast<uint8_t>(value)); }

File& File::WriteUInt16(uint16_t value)
{
    if (!m_binary)
    {
        WriteText("%d", value);
        return *this;
    }
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    WriteRaw(bytes, 2);
    return *this;
}

File& File::WriteInt16(int16_t value)
{
    if (!m_binary)
    {
        WriteText("%d", value);
        return *this;
    }
    return WriteUInt16(static_cast<uint16_t>(value));
}

File& File::WriteUInt32(uint32_t value)
{
    // Text holds the signed form: 4294967295 is written as -1, and the cast in ReadUInt32 turns it
    // back.
    if (m_binary)
        WriteBinaryUInt32(value);
    else
        WriteText("%d", static_cast<int>(value));
    return *this;
}

File& File::WriteFloat(float value)
{
    if (!m_binary)
    {
        // Three decimals are all that text form keeps: 0.0004 reads back as 0.
        WriteText("%.3f", value);
        return *this;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteBinaryUInt32(bits);
    return *this;
}

File& File::WriteVector2(const Vector2& value)
{
    // Text form separates the parts with a space, as in "1.000 2.000", because WriteFloat adds
    // none and the digits would run together. Nothing follows the last part, so the caller
    // separates this value from the next.
    const float parts[2] = {value.x, value.y};
    for (int j = 0; j < 2; ++j)
    {
        if (j && !m_binary)
            WriteRaw(" ", 1);
        WriteFloat(parts[j]);
    }
    return *this;
}

File& File::WriteVector3(const Vector3& value)
{
    const float parts[3] = {value.x, value.y, value.z};
    for (int j = 0; j < 3; ++j)
    {
        if (j && !m_binary)
            WriteRaw(" ", 1);
        WriteFloat(parts[j]);
    }
    return *this;
}

File& File::WriteVector4(const Vector4& value)
{
    const float parts[4] = {value.x, value.y, value.z, value.w};
    for (int j = 0; j < 4; ++j)
    {
        if (j && !m_binary)
            WriteRaw(" ", 1);
        WriteFloat(parts[j]);
    }
    return *this;
}

File& File::WriteQuaternion(const Quaternion& value)
{
    // Stored as x, y, z, w, the order ReadQuaternion expects.
    return WriteVector4(Vector4(value.x, value.y, value.z, value.w));
}

File& File::WriteColor(uint32_t value) { return WriteUInt32(value); }

File& File::WriteString(const String& value)
{
    // In binary a 4-byte length precedes the characters and no terminator follows, so "abc" takes
    // 7 bytes. Text form has no length, and the caller must write a separator for ReadToken to
    // stop at.
    uint32_t count = value.GetCharCount();
    if (m_binary)
        WriteBinaryUInt32(count);
    WriteRaw(value.GetBuffer(), count);
    return *this;
}

File& File::WriteCompressed(const void* data, uint32_t size, uint32_t count)
{
    if (!data || size == 0 || count == 0)
        return *this;
    bool fits;
    uint32_t total = Product(size, count, fits);
    // zlib's worst case stays below this.
    uint64_t scratchSize = static_cast<uint64_t>(total) + total / 1000 + 32;
    uint8_t* scratch = nullptr;
    if (fits && scratchSize <= UINT32_MAX)
        scratch = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(scratchSize), kMemCategoryBuffers));
    // Goes in as the room in scratch and comes back as the bytes used; 10000 input bytes get 10042
    // of room. After a failure it is 0, and the empty record keeps what follows in step.
    uint32_t compressed = static_cast<uint32_t>(scratchSize);
    if (!scratch || !Compression::CompressZlib(static_cast<const uint8_t*>(data), total, scratch, compressed))
        compressed = 0;
    WriteBinaryUInt32(compressed);
    WriteRaw(scratch, compressed);
    Memory::Free(scratch, static_cast<uint32_t>(scratchSize));
    return *this;
}

File& File::WriteWaveform(const Waveform& value)
{
    // Written field by field, 20 bytes in binary, so that struct padding and byte order stay out
    // of the file. ReadWaveform must keep the same order.
    WriteUInt8(value.type).WriteUInt8(value.reserved).WriteUInt16(value.value);
    return WriteFloat(value.base).WriteFloat(value.amplitude).WriteFloat(value.phase).WriteFloat(value.frequency);
}

File& File::ReadUInt8(uint8_t& value)
{
    // Text form returns the next raw byte, white space included, and does not parse a number. At
    // the end of the text it gives 0xFF with m_overrun set.
    if (m_binary)
    {
        ReadRaw(&value, 1);
    }
    else if (m_cursor < GetSize())
    {
        value = GetData()[m_cursor++];
    }
    else
    {
        value = 0xFF;
        m_overrun = true;
    }
    m_lastCharacter = value;
    return *this;
}

File& File::ReadInt8(int8_t& value)
{
    uint8_t byte;
    ReadUInt8(byte);
    value = static_cast<int8_t>(byte);
    return *this;
}

File& File::ReadUInt16(uint16_t& value)
{
    if (!m_binary)
    {
        // Cut to 16 bits: the text -1 becomes 65535, which ReadInt16 casts back to -1. That is why
        // both can share this path.
        value = static_cast<uint16_t>(ReadTextInteger());
        return *this;
    }
    uint8_t bytes[2];
    ReadRaw(bytes, 2);
    value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return *this;
}

File& File::ReadInt16(int16_t& value)
{
    uint16_t bits;
    ReadUInt16(bits);
    value = static_cast<int16_t>(bits);
    return *this;
}

File& File::ReadUInt32(uint32_t& value)
{
    value = m_binary ? ReadBinaryUInt32() : static_cast<uint32_t>(ReadTextInteger());
    return *this;
}

File& File::ReadFloat(float& value)
{
    if (!m_binary)
    {
        value = ReadTextFloat();
        return *this;
    }
    uint32_t bits = ReadBinaryUInt32();
    std::memcpy(&value, &bits, 4);
    return *this;
}

// Each call returns this file, so the chained reads run strictly from left to right.
File& File::ReadVector2(Vector2& value) { return ReadFloat(value.x).ReadFloat(value.y); }

File& File::ReadVector3(Vector3& value) { return ReadFloat(value.x).ReadFloat(value.y).ReadFloat(value.z); }

File& File::ReadVector4(Vector4& value)
{
    return ReadFloat(value.x).ReadFloat(value.y).ReadFloat(value.z).ReadFloat(value.w);
}

File& File::ReadQuaternion(Quaternion& value)
{
    return ReadFloat(value.x).ReadFloat(value.y).ReadFloat(value.z).ReadFloat(value.w);
}

File& File::ReadColor(uint32_t& value) { return ReadUInt32(value); }

File& File::ReadString(String& value)
{
    // Emptied first, so that a failed read does not leave the old text behind.
    value.Empty();
    if (!m_binary)
    {
        ReadToken(value);
        return *this;
    }
    uint32_t count;
    // A length that passes guarantees that all its bytes lie in the buffer, so the text can be
    // taken straight from there. A damaged length thus cannot cause a huge allocation.
    if (!ReadLength(count) || count == 0)
        return *this;
    const char* text = reinterpret_cast<const char*>(GetData() + m_cursor);
    value.AppendBuffer(count, text);
    if (value.IsEmpty() && text[0] != 0)
        m_overrun = true; // no memory for the text
    Advance(count);
    return *this;
}

File& File::ReadCompressed(void* destination, uint32_t size, uint32_t count)
{
    if (!destination || size == 0 || count == 0)
        return *this;
    uint32_t length;
    if (!ReadLength(length))
        return *this;
    bool fits;
    uint32_t capacity = Product(size, count, fits);
    // Goes in as the destination's room and comes back as the bytes unpacked. Less than the full
    // size counts as a failure, as the caller expects every item filled.
    uint32_t produced = capacity;
    uint8_t* output = static_cast<uint8_t*>(destination);
    if (!fits || !Compression::UncompressZlib(GetData() + m_cursor, length, output, produced) || produced != capacity)
        m_overrun = true;
    // Steps over the compressed block even when unpacking failed, so the next value is read from
    // its proper place.
    Advance(length);
    return *this;
}

File& File::ReadWaveform(Waveform& value)
{
    ReadUInt8(value.type).ReadUInt8(value.reserved).ReadUInt16(value.value);
    return ReadFloat(value.base).ReadFloat(value.amplitude).ReadFloat(value.phase).ReadFloat(value.frequency);
}

// ---------------------------------------------------------------------------
// Sections

bool File::PushSection(uint32_t start, uint32_t size)
{
    // Sections nest as deep as the content saved in them.
    if (m_lostSections == 0 && m_sections.AddDoubling(Section{start, size}) >= 0)
        return true;
    // Only the first loss is the allocation's: the ones after it follow from it.
    if (m_lostSections == 0)
        Log::ErrorF(kLogCategoryNone, "File : could not record a section of '%s' (out of memory)", m_path.GetBuffer());
    // Counted so that ends still match their begins. After the first loss nothing more is recorded
    // until the count is back to 0: with A recorded and B and C lost, the first two ends use up
    // the count and the third closes A.
    ++m_lostSections;
    m_overrun = true;
    m_incomplete = true;
    return false;
}

// Lost sections are inside the recorded ones, so an end call has to use them up first.
bool File::PopLostSection()
{
    if (m_lostSections == 0)
        return false;
    --m_lostSections;
    return true;
}

bool File::BeginWriteSection()
{
    // The start is the position of the length prefix, taken before the placeholder is written
    // there. EndWriteSection must follow even when this returns false, to keep the nesting
    // balanced.
    bool recorded = PushSection(m_cursor, 0);
    WriteBinaryUInt32(0);
    return recorded;
}

bool File::EndWriteSection()
{
    uint32_t depth = m_sections.GetCount();
    // The lost count is tested first, since it has to go down even when no section is recorded.
    if (PopLostSection() || depth == 0)
        return false;
    Section section = m_sections[depth - 1];
    m_sections.RemoveAt(depth - 1);
    // A section started at 100 with the cursor now at 130 has its payload at 104 and a size of 26.
    // That is written over the placeholder at 100, and the cursor returns to 130 for the next
    // write.
    uint64_t payloadStart = static_cast<uint64_t>(section.start) + 4;
    uint32_t size = m_cursor > payloadStart ? static_cast<uint32_t>(m_cursor - payloadStart) : 0;
    m_cursor = section.start;
    WriteBinaryUInt32(size);
    uint64_t end = payloadStart + size;
    m_cursor = static_cast<uint32_t>(end < GetSize() ? end : GetSize());
    return true;
}

bool File::BeginReadSection()
{
    uint32_t start = m_cursor;
    uint32_t size;
    bool whole = ReadLength(size);
    if (!whole)
    {
        // Cut to what is left (ReadLength left the cursor at that end), and
        // read from its start, so that a reader keeps the records before the cut.
        uint64_t payloadStart = static_cast<uint64_t>(start) + 4;
        // With a start of 100, a stored size of 50 and data ending at 120, ReadLength leaves the
        // cursor at 120, the size becomes 16 and the cursor goes back to 104.
        size = m_cursor > payloadStart ? static_cast<uint32_t>(m_cursor - payloadStart) : 0;
        if (size != 0)
            m_cursor = static_cast<uint32_t>(payloadStart);
    }
    // The push comes first because it must happen for a cut section too; with the operands swapped
    // it would be skipped. So a false result still calls for EndReadSection.
    return PushSection(start, size) && whole;
}

bool File::EndReadSection()
{
    uint32_t depth = m_sections.GetCount();
    if (PopLostSection() || depth == 0)
        return false;
    const Section& section = m_sections[depth - 1];
    // Jumps to the recorded end however much was read, so a reader that knows just the first
    // fields of a section skips the rest.
    uint64_t end = static_cast<uint64_t>(section.start) + 4 + section.size;
    m_cursor = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    // The reference points into the array, so the entry goes only after its end has been worked
    // out.
    m_sections.RemoveAt(depth - 1);
    return true;
}

uint32_t File::GetCurrentSectionSize() const
{
    uint32_t depth = m_sections.GetCount();
    // A section being written reports 0, as its size is not known until EndWriteSection.
    return depth ? m_sections[depth - 1].size : 0;
}

} // namespace EngineCore
} // namespace Orrery
