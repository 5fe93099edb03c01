/*
 * Reads packs, single files made of a header, a scrambled table of records and the entries' stored
 * bytes. Opening checks the header, decodes the table and files its records in m_entries under the
 * CRC-32 of their names; matching the game name and extracting plug-ins come last because they
 * work on the finished table. A whole read finds the entry, fetches its stored bytes under a mutex
 * shared by the packs, unscrambles them, compares the CRC and decompresses, while a ranged read
 * stops after unscrambling. Lookups by name need m_mounted, lookups by key do not. Validation
 * walks the same layout chunk by chunk on a separate stream and fills no entry table.
 */
#include "PakFile.h"

#include "ContentDamage.h"

#include "Kernel.h"
#include "PluginCertificate.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Compression.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

// One table record as decoded at open; the name stays in the table buffer.
struct PakFile::Record
{
    // A position in the decoded table buffer, so a record is of use only while that buffer lives
    // unchanged.
    uint32_t nameAt;
    uint32_t nameLength;
    // Counted from m_dataOffset, not from the start of the file.
    uint32_t offset;
    // Bytes the entry takes in the file; size below is its length once decompressed.
    uint32_t storedSize;
    uint32_t size;
    uint32_t crc;
    // For versions up to 5, ComputeContentFlags overwrites the content CRC bit read from the file.
    uint16_t flags;
    uint32_t key;
    // Stays false for later records of the same key, so the plug-in steps handle a key once.
    bool added; // the first record of its key
};

namespace {

// Name length, offset, stored size, size, CRC and flags.
const uint32_t kRecordFixedSize = 22;
// What follows the name: 4 bytes each for offset, stored size, size and CRC, then 2 for the flags;
// with the 4-byte name length this makes the 22 above.
const uint32_t kRecordTailSize = 18;
// Bounds the memory of a validation: an entry of 1 MiB passes through in two reads of 524288
// bytes.
const uint32_t kValidateChunkSize = 0x80000;
// A compressed entry may not claim more than this many bytes per stored
// byte: zlib tops out near 1032, LZMA near 7000 on uniform data. Anything
// beyond is a forged size that would only make us reserve gigabytes.
const uint64_t kMaxExpansion = 16384;
// The game factory's folder of game files.
const char kGameFolder[] = "Games/";
// Platform folders of plug-ins that are not extracted on this build.
const char* const kOtherPlatforms[] = {"Windows", "WinRT",   "WinCE", "Mac",   "iOS",       "XB360", "Symbian",
                                       "Wii",     "Angstrom", "Android", "PSP", "Palm",      "PS3",   "PSVita",
                                       "NaCl",    "Marmalade", "3DS",   "Bada",  "Brew"};

// An allocation that failed is an error, not a refusal of the pack's content.
bool FailOpenOutOfMemory(const String& path, const char* what)
{
    Log::ErrorF(kLogCategoryNone, "PakFile::Open : '%s' refused: could not make %s (out of memory)", path.GetBuffer(),
                what);
    // The fixed result lets a caller log and fail in one return statement.
    return false;
}

// Also returns false in every case. Callers that may run silently write "report &&
// FailReadOutOfMemory(...)", which gives false without the message.
bool FailReadOutOfMemory(const String& path, const String& name, uint64_t size)
{
    Log::ErrorF(kLogCategoryNone, "PakFile::OpenFile : could not make a buffer of %llu bytes to read '%s' from '%s'",
                static_cast<unsigned long long>(size), name.GetBuffer(), path.GetBuffer());
    return false;
}

// Process-wide settings, shared by all packs and atomic because packs are read on more than one
// thread.
std::atomic<bool> s_extractPlugins{true};
std::atomic<bool> s_externalPlugins{false};
// Null selects the built-in mutex below.
std::atomic<Mutex*> s_readingMutex{nullptr};
// Handler and data are two separate atomics, so the order in which they are stored and loaded
// matters; see SetCorruptionHandler and NotifyCorruptedFile.
std::atomic<PakFile::CorruptionHandler> s_corruptionHandler{nullptr};
std::atomic<void*> s_corruptionHandlerData{nullptr};

// Never destroyed: packs may still be read while statics go away.
Mutex& OwnReadingMutex()
{
    // Placement new into raw static storage registers no destructor, and the initialisation of a
    // local static runs once even when several threads arrive together.
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* own = new (storage) Mutex();
    return *own;
}

// Asked again at each stored read, so a mutex set later takes effect from the next read on. Two
// reads exclude each other only if both picked the same mutex, so it has to be set while no read
// is running.
Mutex& ReadingMutex()
{
    Mutex* mutex = s_readingMutex.load(std::memory_order_acquire);
    return mutex ? *mutex : OwnReadingMutex();
}

// Little-endian, put together byte by byte, so it works at any alignment and on any host: 10 01 00
// 00 (hex) gives 0x110.
uint32_t ReadU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Unscrambles and checksums in one pass: each slice is summed while it is
// still in the first-level cache. Returns the CRC continued from crc.
uint32_t UnscrambleAndCRC(uint8_t* bytes, uint32_t count, const uint8_t key[PakFile::kKeyLength], uint64_t phase, uint32_t crc)
{
    const uint32_t kSlice = 8192;
    for (uint32_t done = 0; done < count;)
    {
        uint32_t n = std::min(count - done, kSlice);
        // The phase moves on with done, so the key stream runs across slice borders as if the
        // whole block had been handled in one call.
        Buffer::XorBytesWithKey(bytes + done, n, key, PakFile::kKeyLength, phase + done);
        // The sum is taken after the XOR: stored CRCs are those of the unscrambled bytes.
        crc = ComputeCRC32(n, bytes + done, crc);
        done += n;
    }
    return crc;
}

// The CRC-32 of a name as the lookups compute it: up to a zero byte.
uint32_t NameKey(const uint8_t* bytes, uint32_t count)
{
    // Lookups hash a C string, which ends at its first zero byte. A stored name "ab\0c" must
    // therefore get the key of "ab", or it could not be found.
    const void* zero = std::memchr(bytes, 0, count);
    if (zero)
        count = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes);
    return ComputeCRC32(count, bytes);
}

// Names in the table have no terminator, so the length has to be passed along.
String MakeString(const uint8_t* bytes, uint32_t count)
{
    String text;
    text.AppendBuffer(count, reinterpret_cast<const char*>(bytes));
    return text;
}

bool BytesBeginWith(const uint8_t* bytes, uint32_t count, const String& prefix)
{
    uint32_t n = prefix.GetCharCount();
    // The length is tested first so that memcmp does not read past the name.
    return count >= n && std::memcmp(bytes, prefix.GetBuffer(), n) == 0;
}

bool BytesEndWith(const uint8_t* bytes, uint32_t count, const char* suffix, uint32_t n)
{
    // The length test also keeps count - n from wrapping below zero.
    return count >= n && std::memcmp(bytes + count - n, suffix, n) == 0;
}

bool ReadAt(FILE* file, uint64_t position, uint32_t count, uint8_t* destination)
{
    // With an element size of 1 the result is a byte count, and a short read counts as failure.
    return FileUtils::ReadStreamAt(destination, 1, count, file, position) == count;
}

// Positioned reads leave the stream's buffer and position alone and take one
// call where a seek and a buffered read take two. Returns the bytes read,
// fewer at the end of the file or on an error.
uint32_t ReadFileAt(int descriptor, uint64_t position, uint32_t count, uint8_t* destination)
{
    uint32_t read = 0;
    while (read < count)
    {
        // pread may deliver less than asked, so the loop asks for the rest from where the last
        // call ended.
        ssize_t n = pread(descriptor, destination + read, count - read, static_cast<off_t>(position + read));
        // A signal arrived before any byte was read; the same request is made again.
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file and a negative value a real error. Both end the loop, and the
        // caller sees a count that is too small.
        if (n <= 0)
            break;
        read += static_cast<uint32_t>(n);
    }
    return read;
}

// Decodes a whole stream into output's storage; true only when it decodes to
// exactly size bytes. The LZMA decoder reports an empty result as a failure,
// so an empty file's stream is checked on its own.
bool DecodeStream(uint8_t method, const Buffer& stored, Buffer& output, uint32_t size)
{
    const uint8_t* source = stored.GetData();
    const uint32_t count = stored.GetSize();
    // Goes in as the room in output and comes back as the length produced. Output must already
    // have capacity for size bytes; Decode or its caller sees to that.
    uint32_t produced = size;
    bool decoded = false;
    if (method == 0xFF)
        decoded = Compression::DecompressLZ(source, count, output.GetData(), produced);
    else if (method == 0x00)
        decoded = Compression::UncompressZlib(source, count, output.GetData(), produced);
    else if (size == 0)
        return Compression::IsEmptyLZMAStream(source, count);
    else
        decoded = Compression::DecompressLZMA(source, count, output.GetData(), produced);
    // A stream that ends early fails here although its decoder was content.
    return decoded && produced == size;
}

// Strict plug-in checks run when the player is embedded in another application.
bool IsStrictPluginCheck()
{
    return Kernel::GetInstance()->GetEmbeddedFlag() == 1;
}

// Any thread: the file manager's worker reads packs too.
void NotifyCorruptedFile()
{
    // The handler is loaded once and before its data. The acquire pairs with the release in
    // SetCorruptionHandler, so a thread that sees a new handler also sees the data stored ahead of
    // it.
    if (PakFile::CorruptionHandler handler = s_corruptionHandler.load(std::memory_order_acquire))
        handler(s_corruptionHandlerData.load(std::memory_order_acquire));
}

// The name after the Kernel's home folder, for the main-thread calls.
const char* WithoutHome(const String& name)
{
    // The result points into name's own buffer and is valid only as long as name is. With home
    // "/app/", "/app/Games/A.gam" becomes "Games/A.gam"; a name outside home comes back whole.
    const String& home = Kernel::GetInstance()->GetHomeDirectory();
    const char* text = name.GetBuffer();
    return !home.IsEmpty() && name.BeginsWith(home) ? text + home.GetCharCount() : text;
}

bool IsSkippedPluginFile(const String& target)
{
    if (target.EndsWith(String(".a")) || target.EndsWith(String(".jar")))
        return true;
    for (const char* platform : kOtherPlatforms)
    {
        // The closing slash makes the folder match as a whole: "Contents/Mac/" is not found in
        // "Contents/MacOS/x".
        String folder("Contents/");
        folder += platform;
        folder += '/';
        if (target.Find(folder.GetBuffer()) >= 0)
            return true;
    }
    return false;
}

// Reads a table through one chunk buffer, unscrambling each chunk with the
// phase of its first byte and adding it to a running CRC-32.
class TableReader
{
public:
    // Keeps the key pointer and the chunk reference, so both must outlive the reader. The chunk's
    // capacity sets the size of a read, and it must come in empty so that the first Take loads it.
    TableReader(FILE* file, uint64_t start, uint32_t size, const uint8_t key[PakFile::kKeyLength], Buffer& chunk)
        : m_file(file), m_start(start), m_size(size), m_key(key), m_chunk(chunk)
    {
    }

    // out may be null to skip bytes.
    bool Take(uint32_t count, uint8_t* out)
    {
        // A request may straddle chunks: with 10 bytes left, an 18-byte record tail copies 10,
        // refills, then copies 8. On failure out may be partly filled.
        while (count > 0)
        {
            if (m_chunkAt == m_chunk.GetSize() && !Refill())
                return false;
            uint32_t n = std::min(count, m_chunk.GetSize() - m_chunkAt);
            if (out)
            {
                std::memcpy(out, m_chunk.GetData() + m_chunkAt, n);
                out += n;
            }
            m_chunkAt += n;
            count -= n;
        }
        return true;
    }

    // Bytes not yet loaded plus bytes loaded but not taken. With a table of 100, 60 loaded in one
    // chunk and 20 of them taken, 40 + 40 = 80 remain.
    uint32_t GetRemaining() const { return m_size - m_loaded + (m_chunk.GetSize() - m_chunkAt); }

    // The rest of the table only feeds the CRC.
    bool Finish()
    {
        while (m_loaded < m_size)
        {
            if (!Refill())
                return false;
        }
        // Marks the last chunk as used up, so that GetRemaining gives 0.
        m_chunkAt = m_chunk.GetSize();
        return true;
    }

    // Covers the loaded chunks, so it is the CRC of the whole table only after Finish has
    // succeeded.
    uint32_t GetCRC() const { return m_crc; }

private:
    // Overwrites the chunk. Take calls it once the chunk is used up, Finish when the remaining
    // bytes are no longer wanted.
    bool Refill()
    {
        uint32_t n = std::min(m_size - m_loaded, m_chunk.GetCapacity());
        // n is 0 when the table is exhausted; failing here ends Take's loop when more is asked
        // than the table holds.
        if (n == 0 || !ReadAt(m_file, m_start + m_loaded, n, m_chunk.GetData()))
            return false;
        m_chunk.SetSize(n);
        // m_loaded is still the table position of this chunk's first byte here, which is the phase
        // needed; it may only move on afterwards.
        m_crc = UnscrambleAndCRC(m_chunk.GetData(), n, m_key, m_loaded, m_crc);
        m_loaded += n;
        m_chunkAt = 0;
        return true;
    }

    FILE* m_file;
    uint64_t m_start;
    uint32_t m_size;
    const uint8_t* m_key;
    Buffer& m_chunk;
    // Bytes read from the file so far, and with that the key phase of the next chunk.
    uint32_t m_loaded = 0;
    uint32_t m_chunkAt = 0;
    uint32_t m_crc = 0;
};

// The key does double duty: its four bytes, read as a number, must equal the CRC of the
// unscrambled table, or that CRC plus the constant.
bool TableCheckPasses(const uint8_t key[PakFile::kKeyLength], uint32_t crc)
{
    uint32_t value = ReadU32(key);
    return value == crc || value == crc + PakFile::kTableCheckConstant;
}

// The CRC of an entry that was unscrambled whole, had only its first 4096
// bytes been scrambled: the key's share of the rest taken back out.
uint32_t HeadScrambledCRC(uint32_t crcFull, uint32_t storedSize, uint64_t phase, const uint8_t key[PakFile::kKeyLength])
{
    // Up to this length both stored forms are the same bytes, so one CRC serves for both.
    if (storedSize <= PakFile::kScrambledHeadSize)
        return crcFull;
    // CRC-32 is linear under XOR: a key stream laid over data changes the sum by a term that
    // depends only on the key, its phase and the length. For 5000 stored bytes the term covers the
    // last 904, and no second pass over the data is needed.
    return crcFull ^ ComputeCRC32KeyTerm(key, phase + PakFile::kScrambledHeadSize,
                                         storedSize - PakFile::kScrambledHeadSize);
}

// The entry's CRC in both stored forms, read in chunks: fully unscrambled,
// and with only the first 4096 bytes unscrambled.
bool CheckEntryData(FILE* file, uint64_t position, uint32_t storedSize, uint64_t phase, const uint8_t key[PakFile::kKeyLength],
                    Buffer& chunk, uint32_t& crcFull, uint32_t& crcHead)
{
    // An entry with nothing stored skips the loop and gets 0 for both sums. When a read fails,
    // crcHead is left unset.
    crcFull = 0;
    for (uint32_t done = 0; done < storedSize;)
    {
        uint32_t n = std::min(storedSize - done, chunk.GetCapacity());
        uint8_t* bytes = chunk.GetData();
        if (!ReadAt(file, position + done, n, bytes))
            return false;
        crcFull = UnscrambleAndCRC(bytes, n, key, phase + done, crcFull);
        done += n;
    }
    crcHead = HeadScrambledCRC(crcFull, storedSize, phase, key);
    return true;
}

} // namespace

PakFile::PakFile() = default;

PakFile::~PakFile()
{
    // Takes the pack out of the file manager and closes the stream before the members go.
    Close();
}

// ---------------------------------------------------------------------------
// Opening

bool PakFile::FailOpen(const char* reason)
{
    // Prints m_path, so the path has to be set first. The stream, if open, stays open until the
    // next Open, Close or the destructor.
    Log::WarningF(kLogCategoryNone, "PakFile::Open : '%s' refused: %s", m_path.GetBuffer(), reason);
    return false;
}

bool PakFile::Open(const String& path, String* gameName, const String& suffix, uint32_t baseOffset,
                   String* pluginFolder)
{
    // Lets one object be opened repeatedly. It must come before m_path changes, because Close logs
    // the old path, and it empties the read-ahead window, which would otherwise still hold bytes
    // of the previous file.
    Close();
    if (path.IsEmpty())
        return false;
    m_path = path;
    m_file = fopen(path.GetBuffer(), "rb");
    if (!m_file)
        return FailOpen("cannot open the file");
    m_fileSize = FileUtils::GetStreamSize(m_file);
    // Without the window, reads go to the file one by one: slower, not wrong.
    m_readAhead.Reserve(kReadAheadSize);
    if (!ReadHeader(baseOffset))
        return false;
    // Both live for this call only: the records point into table, while the entries take their own
    // copies of the names.
    Buffer table;
    RecordArray records;
    if (!LoadTable(records, table))
        return false;
    // Comes before the plug-ins because their folder may depend on the name found here.
    if (gameName)
        MatchGameName(table, records, *gameName, suffix);
    if (pluginFolder)
        ExtractPlugins(table, records, gameName, *pluginFolder);
    return true;
}

bool PakFile::ReadHeader(uint32_t baseOffset)
{
    m_baseOffset = baseOffset;
    uint8_t header[kHeaderSize];
    // Summed in 64 bits, so a base offset near 4 GiB cannot wrap round and pass.
    if (static_cast<uint64_t>(baseOffset) + kHeaderSize > m_fileSize || !ReadAt(m_file, baseOffset, kHeaderSize, header))
        return FailOpen("the file is too short for a pack header");
    if (ReadU32(header + 1) != kHeaderTag)
        return FailOpen("wrong header tag");
    // The first byte holds the version in its low half and flags in its high half: 0x15 is version
    // 5 with flags 0x10, which Decode takes as LZMA.
    m_version = header[0] & 0x0F;
    m_packFlags = header[0] & 0xF0;
    std::memcpy(m_key, header + 13, 4);
    m_headerCount = ReadU32(header + 17);
    m_headerDataOffset = ReadU32(header + 21);
    // LoadTable subtracts the header size from this offset without a further test. Equality is
    // allowed and means an empty table.
    if (m_headerDataOffset < kHeaderSize)
        return FailOpen("the data offset lies inside the header");
    if (static_cast<uint64_t>(baseOffset) + m_headerDataOffset > m_fileSize)
        return FailOpen("the data offset lies past the end of the file");
    // Stored offsets count from here. The base offset is part of it, so a pack may begin in the
    // middle of a larger file.
    m_dataOffset = static_cast<uint64_t>(baseOffset) + m_headerDataOffset;
    return true;
}

bool PakFile::LoadTable(RecordArray& records, Buffer& table)
{
    uint32_t tableSize = m_headerDataOffset - kHeaderSize;
    if (!table.Reserve(tableSize))
        return FailOpenOutOfMemory(m_path, "the entry table");
    if (tableSize > 0 && !ReadAt(m_file, static_cast<uint64_t>(m_baseOffset) + kHeaderSize, tableSize, table.GetData()))
        return FailOpen("the entry table is cut short");
    table.SetSize(tableSize);
    // The key stream starts at phase 0 on the first table byte, after the header.
    uint32_t crc = UnscrambleAndCRC(table.GetData(), tableSize, m_key, 0, 0);
    // Versions 0 and 1 go without this check.
    if (m_version >= 2 && !TableCheckPasses(m_key, crc))
        return FailOpen("the entry table check failed");
    // Every record takes at least 22 bytes: a larger count is a lie, refused
    // before anything is reserved for it.
    if (m_headerCount > tableSize / kRecordFixedSize)
        return FailOpen("the entry count exceeds the entry table");
    if (!ParseRecords(table, records))
        return false;
    // Has to run before AddEntries, which copies the flags into the entries.
    if (m_version <= 5)
        ComputeContentFlags(records);
    return AddEntries(table, records);
}

bool PakFile::ParseRecords(const Buffer& table, RecordArray& records)
{
    if (m_headerCount > 0 && !records.Grow(m_headerCount))
        return FailOpenOutOfMemory(m_path, "the entry records");
    const uint8_t* bytes = table.GetData();
    const uint32_t size = table.GetSize();
    uint32_t at = 0;
    for (uint32_t i = 0; i < m_headerCount; ++i)
    {
        // at stays within size throughout the loop, so this subtraction does not wrap.
        if (size - at < 4)
            return FailOpen("an entry record is cut short");
        Record record;
        record.nameLength = ReadU32(bytes + at);
        at += 4;
        // Compared by subtraction because at + nameLength could wrap. With size 40, at 4 and a
        // name of 20, 36 bytes remain and 16 follow the name, fewer than the 18 needed, so the
        // record is refused.
        if (record.nameLength > size - at || size - at - record.nameLength < kRecordTailSize)
            return FailOpen("an entry record is cut short");
        record.nameAt = at;
        at += record.nameLength;
        record.offset = ReadU32(bytes + at);
        record.storedSize = ReadU32(bytes + at + 4);
        record.size = ReadU32(bytes + at + 8);
        record.crc = ReadU32(bytes + at + 12);
        record.flags = static_cast<uint16_t>(bytes[at + 16] | bytes[at + 17] << 8);
        at += kRecordTailSize;
        if (m_dataOffset + record.offset + record.storedSize > m_fileSize)
            return FailOpen("an entry lies past the end of the file");
        record.key = NameKey(bytes + record.nameAt, record.nameLength);
        record.added = false;
        records.Add(record);
    }
    // Table bytes beyond the last record are accepted; they have already counted towards the
    // table's CRC.
    return true;
}

// Versions up to 5 store no content flag: a record's CRC names its content
// unless an earlier record has the same CRC at another offset.
void PakFile::ComputeContentFlags(RecordArray& records) const
{
    uint32_t count = records.GetCount();
    Array<uint32_t, kMemCategoryNone> order;
    // Without memory for the order the flags stay as read and opening goes on.
    if (count == 0 || order.AddEmpty(count, false) < 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    Record* r = records.GetItems();
    std::sort(order.GetItems(), order.GetItems() + count, [r](uint32_t a, uint32_t b) {
        // std::sort is not stable, so the index breaks ties and keeps records of equal CRC in
        // table order.
        return r[a].crc != r[b].crc ? r[a].crc < r[b].crc : a < b;
    });
    // No step here: the inner loop moves i past the whole group of one CRC, and it runs at least
    // once.
    for (uint32_t i = 0; i < count;)
    {
        uint32_t first = r[order[i]].offset;
        bool otherOffsets = false;
        uint32_t crc = r[order[i]].crc;
        for (; i < count && r[order[i]].crc == crc; ++i)
        {
            Record& record = r[order[i]];
            bool differs = record.offset != first;
            bool named = !otherOffsets && !differs;
            // Once another offset has turned up, the rest of the group loses the flag, even at the
            // first offset. Offsets 0, 0, 512, 0 give set, set, cleared, cleared.
            otherOffsets = otherOffsets || differs;
            record.flags = static_cast<uint16_t>(named ? record.flags | kEntryFlagContentCRC
                                                       : record.flags & ~kEntryFlagContentCRC);
        }
    }
}

// Entries go in by ascending key so that every insertion appends; of
// records sharing a key the first in table order wins.
bool PakFile::AddEntries(const Buffer& table, RecordArray& records)
{
    uint32_t count = records.GetCount();
    Array<uint32_t, kMemCategoryNone> order;
    if (count > 0 && order.AddEmpty(count, false) < 0)
        return FailOpenOutOfMemory(m_path, "the entry records");
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    Record* r = records.GetItems();
    std::sort(order.GetItems(), order.GetItems() + count, [r](uint32_t a, uint32_t b) {
        // The tie-break by index puts the first record in table order at the head of its key's
        // group.
        return r[a].key != r[b].key ? r[a].key < r[b].key : a < b;
    });
    for (uint32_t i = 0; i < count; ++i)
    {
        Record& record = r[order[i]];
        // Equal keys are neighbours after sorting. For keys 7, 7, 9 the second 7 is skipped and
        // its added flag stays false.
        if (i > 0 && r[order[i - 1]].key == record.key)
            continue;
        PakFileEntry entry;
        // A copy of its own, because the table buffer is gone once Open returns.
        entry.name = MakeString(table.GetData() + record.nameAt, record.nameLength);
        entry.offset = record.offset;
        entry.storedSize = record.storedSize;
        entry.size = record.size;
        entry.crc = record.crc;
        entry.flags = record.flags;
        if (!m_entries.Add(record.key, entry))
        {
            // All or nothing: a half-filled table would make files that are in the pack look
            // absent.
            m_entries.RemoveAll();
            return FailOpenOutOfMemory(m_path, "the entries");
        }
        record.added = true;
    }
    return true;
}

void PakFile::MatchGameName(const Buffer& table, const RecordArray& records, String& gameName,
                            const String& suffix) const
{
    // gameName comes in as the folder in front of the name and gives the number of leading
    // characters to drop; it goes out as the bare name. If nothing matches it is left as it was.
    const uint32_t skip = gameName.GetCharCount();
    const uint32_t suffixLength = suffix.GetCharCount();
    for (uint32_t i = 0; i < records.GetCount(); ++i)
    {
        const Record& record = records[i];
        const uint8_t* name = table.GetData() + record.nameAt;
        // Too short to hold the folder, a point and the suffix: no match.
        if (record.nameLength < skip + suffixLength + 1 ||
            !BytesEndWith(name, record.nameLength, suffix.GetBuffer(), suffixLength))
            continue;
        // For "Games/Foo.gam" with "Games/" and "gam": 13 - 6 - 3 - 1 = 3 characters from position
        // 6, "Foo". The 1 is the point. The first match in table order wins.
        gameName = MakeString(name + skip, record.nameLength - skip - suffixLength - 1);
        Log::MessageF(kLogCategoryDebug, "Found entry for : %s", gameName.GetBuffer());
        return;
    }
}

// ---------------------------------------------------------------------------
// Plug-ins

void PakFile::ExtractPlugins(const Buffer& table, const RecordArray& records, String* gameName, String& pluginFolder)
{
    static const char kManifest[] = "Manifest.xml";
    Array<uint32_t, kMemCategoryNone> manifests;
    for (uint32_t i = 0; i < records.GetCount(); ++i)
    {
        const Record& record = records[i];
        const uint8_t* name = table.GetData() + record.nameAt;
        // Taking 1 off sizeof leaves out the terminating zero.
        if (record.added && BytesBeginWith(name, record.nameLength, String("Plugins")) &&
            BytesEndWith(name, record.nameLength, kManifest, sizeof(kManifest) - 1))
            manifests.Add(i);
    }
    if (manifests.GetCount() == 0)
    {
        // An empty folder tells the caller that the pack holds no plug-in manifest.
        pluginFolder.Empty();
        return;
    }
    bool wasMounted = m_mounted;
    // Lookups by name fail on an unmounted pack, and the game file is about to be opened by name.
    // The old state is put back below; no path in between leaves the method early.
    m_mounted = true;
    // The identifier matters only when files are written out by this class, so it is skipped when
    // extraction is off or plug-ins are external.
    if (s_extractPlugins && !s_externalPlugins && gameName && !gameName->IsEmpty())
        AppendGameIdentifier(*gameName, pluginFolder);
    const bool strict = IsStrictPluginCheck();
    for (uint32_t m = 0; m < manifests.GetCount(); ++m)
    {
        const Record& record = records[manifests[m]];
        String name = MakeString(table.GetData() + record.nameAt, record.nameLength);
        Buffer manifest;
        if (!OpenFileByKey(record.key, manifest))
        {
            Log::WarningF(kLogCategoryNone, "Failed to open native plug-in file: %s", name.GetBuffer());
            continue;
        }
        // Must come before ExtractPlugin, which removes the plug-in's files from the table. A
        // plug-in refused here keeps its entries.
        if (!PluginCertificate::CheckSignedManifest(manifest, *this, strict))
            continue;
        ExtractPlugin(table, records, String::ExtractDirectory(name, true, true), pluginFolder);
    }
    m_mounted = wasMounted;
    // Appended last because the entry names already begin with "Plugins"; done earlier, the
    // targets would contain that folder twice.
    pluginFolder += "Plugins/";
}

// Games of file version 16 and later carry an identifier that separates
// their extracted plug-ins from other games'.
void PakFile::AppendGameIdentifier(const String& gameName, String& pluginFolder)
{
    String path(kGameFolder);
    path += gameName;
    path += ".gam";
    Buffer game;
    uint32_t size = 0;
    // 12 bytes cover what is read below: a tag up to byte 6, the file version in byte 7 and the
    // identifier in bytes 8 to 11. Each early return leaves the folder unchanged.
    if (!OpenFile(path, &game, size) || game.GetSize() < 12)
        return;
    const uint8_t* bytes = game.GetData();
    bool tagged = ReadU32(bytes) == 3 && bytes[4] == 'R' && bytes[5] == 'k' &&
                  (bytes[6] == 'X' || bytes[6] == 'I' || bytes[6] == 'P');
    if (!tagged || bytes[7] <= 15)
        return;
    uint32_t identifier = ReadU32(bytes + 8);
    // 0 counts as having no identifier.
    if (identifier == 0)
        return;
    pluginFolder += String(identifier, 16);
    pluginFolder += '/';
}

// Writes out (or expects) every file of one accepted plug-in, then drops
// them from the table. Entries match by folder and separator, so a plug-in
// "A" never takes the files of a plug-in "AB".
void PakFile::ExtractPlugin(const Buffer& table, const RecordArray& records, const String& folder,
                            const String& pluginFolder)
{
    String prefix(folder);
    prefix += '/';
    // Keys are gathered first and removed after the loop, since the loop still reads the entries
    // through the table.
    Array<uint32_t, kMemCategoryNone> taken;
    for (uint32_t i = 0; i < records.GetCount(); ++i)
    {
        const Record& record = records[i];
        if (!record.added || !BytesBeginWith(table.GetData() + record.nameAt, record.nameLength, prefix))
            continue;
        // Noted before the file is read or judged, so files that are refused, skipped or fail to
        // be written leave the table as well.
        taken.Add(record.key);
        Buffer content;
        if (!OpenFileByKey(record.key, content))
            continue;
        String name = MakeString(table.GetData() + record.nameAt, record.nameLength);
        String target(pluginFolder);
        target += name;
        // Judged on the entry's own name, before a folder is created or a byte is written.
        if (FileUtils::EscapesFolder(name))
        {
            Log::WarningF(kLogCategoryNone, "Refused native plug-in file outside the plug-in folder: %s",
                          target.GetBuffer());
            continue;
        }
        if (IsSkippedPluginFile(target))
            continue;
        if (!s_extractPlugins || s_externalPlugins)
        {
            Log::MessageF(kLogCategoryNone, "Expecting native plug-in file: %s", target.GetBuffer());
            continue;
        }
        String targetFolder = String::ExtractDirectory(target, true, true);
        if (!targetFolder.IsEmpty())
            FileUtils::CreateDirectoryRecursive(targetFolder);
        if (FileUtils::WriteFile(FileUtils::kLocationEngine, target, content))
            Log::MessageF(kLogCategoryNone, "Extracted native plug-in file: %s", target.GetBuffer());
        else
            Log::WarningF(kLogCategoryNone, "Failed to extract native plug-in file: %s", target.GetBuffer());
    }
    for (uint32_t i = 0; i < taken.GetCount(); ++i)
        m_entries.Remove(taken[i]);
}

// ---------------------------------------------------------------------------
// Closing and settings

void PakFile::Close()
{
    // Comes first, so that the file manager lets go of the pack before its entries and stream
    // disappear.
    if (FileManager* manager = Kernel::GetInstance()->GetFileManager())
        manager->RemovePakFile(this);
    m_entries.RemoveAll();
    // Emptying the window forces the next small read to fetch from the file.
    m_readAhead.SetSize(0);
    // A second Close, or one after a failed fopen, ends here without closing or logging anything.
    if (!m_file)
        return;
    fclose(m_file);
    m_file = nullptr;
    Log::MessageF(kLogCategoryNone, "Closed PAK '%s'", m_path.GetBuffer());
}

// Frees the object itself, so it must have come from the matching Memory allocation and may not be
// touched afterwards.
void PakFile::Destroy() { Memory::Delete(this); }

void PakFile::NormalizePath(String& path)
{
    path.ReplaceChar('\\', '/');
    uint32_t count = path.GetCharCount();
    // "Textures\Sky\" becomes "Textures/Sky". One trailing slash is dropped, so "a//" still ends
    // in "a/"; upper and lower case are left alone.
    if (count > 0 && path.GetBuffer()[count - 1] == '/')
        path.Remove(count - 1, 1);
}

// Both plug-in settings are consulted while a pack is being opened, so a change affects later
// calls of Open.
void PakFile::SetExtractPlugins(bool extract) { s_extractPlugins = extract; }
void PakFile::SetExternalPlugins(bool external) { s_externalPlugins = external; }
bool PakFile::GetExternalPlugins() { return s_externalPlugins; }

// The caller keeps ownership: the mutex must outlive the reads that use it. Null goes back to the
// built-in one.
void PakFile::SetReadingMutex(Mutex* mutex) { s_readingMutex.store(mutex, std::memory_order_release); }

void PakFile::SetCorruptionHandler(CorruptionHandler handler, void* userData)
{
    // The data goes in before a handler can see it and out after it is gone.
    if (handler)
        s_corruptionHandlerData.store(userData, std::memory_order_release);
    s_corruptionHandler.store(handler, std::memory_order_release);
    if (!handler)
        s_corruptionHandlerData.store(userData, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Lookups and reads

bool PakFile::FindEntry(const char* text, uint32_t& index) const
{
    if (!m_mounted)
        return false;
    // The text is tried as given first; the copy and the normalising are paid for only on a miss.
    uint32_t key = ComputeCRC32OfString(text);
    if (m_entries.SearchIndex(key, index))
        return true;
    String normalized(text);
    NormalizePath(normalized);
    uint32_t normalizedKey = ComputeCRC32OfString(normalized.GetBuffer());
    // Equal keys mean normalising changed nothing that counts, and a second search would miss
    // again. On false, index holds nothing usable.
    return normalizedKey != key && m_entries.SearchIndex(normalizedKey, index);
}

// True does not mean that everything arrived: near the end of the file read can be less than
// count, and callers compare.
bool PakFile::ReadStored(uint64_t position, uint32_t count, uint8_t* destination, uint32_t& read)
{
    read = 0;
    if (!m_file)
        return false;
    if (count == 0)
        return true;
    // Keeps position plus count, and position plus a full window, within a signed 64-bit file
    // offset.
    if (position > static_cast<uint64_t>(INT64_MAX) - kReadAheadSize - count)
        return false;
    const int descriptor = fileno(m_file);
    // Guards the window and its position, which all readers of this pack share, until the bytes
    // have been copied out.
    MutexLock held(ReadingMutex());
    if (count > kReadAheadSize / 2 || m_readAhead.GetCapacity() < kReadAheadSize)
    {
        // Large requests would replace the window for little reuse, so they go straight to the
        // destination. So does everything when the window could not be reserved.
        read = ReadFileAt(descriptor, position, count, destination);
    }
    else
    {
        // Entries lie one after another: small ones come out of the window.
        if (position < m_readAheadAt || position + count > m_readAheadAt + m_readAhead.GetSize())
        {
            // With a window at 1000 holding 500 bytes, a request for 100 at 1200 is served from
            // it; one at 1450 would reach 1550, so the window is refilled from 1450.
            m_readAheadAt = position;
            m_readAhead.SetSize(ReadFileAt(descriptor, position, kReadAheadSize, m_readAhead.GetData()));
        }
        uint64_t from = position - m_readAheadAt;
        // After a refill, from is 0 and the window may be shorter than count at the end of the
        // file or on an error; read then reports the smaller amount.
        read = static_cast<uint32_t>(std::min<uint64_t>(count, m_readAhead.GetSize() - from));
        std::memcpy(destination, m_readAhead.GetData() + from, read);
    }
    return true;
}

// limit: take no more than the output's free capacity and allocate nothing
// (the FileManager thread's buffers are reserved beforehand).
bool PakFile::ReadRange(const PakFileEntry& entry, uint32_t offset, uint32_t length, Buffer& output, bool limit)
{
    // Offset and length count stored bytes: a range is handed out without a CRC check or
    // decompression. A length of 0 fails, even with an offset.
    if (length == 0 || offset >= entry.storedSize)
        return false;
    // With 5000 bytes stored, offset 4000 and length 2000 gives 1000.
    uint32_t n = std::min(entry.storedSize - offset, length);
    // Offset 0 starts the output afresh and other offsets append, so a caller can collect an entry
    // piece by piece in one buffer.
    if (offset == 0)
        output.SetSize(0);
    uint32_t at = output.GetSize();
    if (limit)
        n = std::min(n, output.GetCapacity() - at);
    else if (static_cast<uint64_t>(at) + n > UINT32_MAX)
        return false;
    else if (!output.Reserve(at + n))
        return FailReadOutOfMemory(m_path, entry.name, static_cast<uint64_t>(at) + n);
    uint32_t read = 0;
    // n can be 0 here when limit is set and the output is already full.
    if (n == 0 || !ReadStored(m_dataOffset + entry.offset + offset, n, output.GetData() + at, read) || read == 0)
        return false;
    output.SetSize(at + read);
    // Treats the entry as scrambled in its first 4096 bytes only. A read of 1000 at offset 4000
    // unscrambles 96 bytes with the key at phase 4000 and leaves the other 904 as they are.
    if (offset < kScrambledHeadSize)
        output.XorWithKey(kKeyLength, m_key, at, std::min(read, kScrambledHeadSize - offset), offset);
    return true;
}

bool PakFile::ReadWhole(const PakFileEntry& entry, Buffer& stored, Buffer& output, bool report, bool& headScrambled)
{
    headScrambled = false;
    stored.SetSize(0);
    // Silent callers have checked the capacity of stored beforehand, so they do not get as far as
    // the Reserve.
    if (entry.storedSize > stored.GetCapacity() && !stored.Reserve(entry.storedSize))
        return report && FailReadOutOfMemory(m_path, entry.name, entry.storedSize);
    uint32_t read = 0;
    // Less than the full stored size is useless here, since the CRC covers the whole entry.
    if (!ReadStored(m_dataOffset + entry.offset, entry.storedSize, stored.GetData(), read) || read != entry.storedSize)
    {
        if (report)
            Log::WarningF(kLogCategoryNone, "PakFile::OpenFile : cannot read '%s' from '%s'", entry.name.GetBuffer(),
                          m_path.GetBuffer());
        return false;
    }
    stored.SetSize(read);
    return CheckAndDecode(entry, stored, output, report, headScrambled);
}

bool PakFile::CheckAndDecode(const PakFileEntry& entry, Buffer& stored, Buffer& output, bool report,
                             bool& headScrambled)
{
    const uint32_t n = stored.GetSize();
    // Versions before 4 continue the table's key stream into the data.
    uint32_t phase = m_version < 4 ? (m_headerDataOffset + entry.offset - kHeaderSize) & 3 : 0;
    // Before version 4 the phase is the table's length plus the entry's offset, modulo 4: a table
    // of 102 bytes and offset 5 give 107 & 3 = 3. Stored is unscrambled in place.
    uint32_t crc = UnscrambleAndCRC(stored.GetData(), n, m_key, phase, 0);
    if (crc == entry.crc)
        return Decode(entry, stored, output, report);
    // Entries of at most 4096 bytes need no second test, as both forms have the same CRC there.
    if (m_version >= 4 && n > kScrambledHeadSize && HeadScrambledCRC(crc, n, phase, m_key) == entry.crc)
    {
        // Head-scrambled form: only the first 4096 bytes were scrambled, so
        // the rest goes back as it was stored.
        Buffer::XorBytesWithKey(stored.GetData() + kScrambledHeadSize, n - kScrambledHeadSize, m_key, kKeyLength,
                                phase + kScrambledHeadSize);
        output.SetSize(0);
        if (n > output.GetCapacity() && (!report || !output.Reserve(n)))
            return report && FailReadOutOfMemory(m_path, entry.name, n);
        // This form is returned as stored, without decompression, so the caller has to report the
        // stored size as the length.
        headScrambled = true;
        return output.AddData(n, stored.GetData());
    }
    if (report)
        Log::WarningF(kLogCategoryNone, "PakFile::OpenFile : Open file CRC Check failed (%#08x != %#08x)", crc,
                      entry.crc);
    // Neither form matched. The damage is recorded and the handler called on silent reads too;
    // only the log message depends on report.
    ContentDamage::Record(ContentDamage::kEntryCorrupt, m_path.GetBuffer(), entry.name.GetBuffer());
    NotifyCorruptedFile();
    return false;
}

// report is false on the FileManager thread: no message, and no allocation
// (its caller checked the output's capacity against the size).
bool PakFile::Decode(const PakFileEntry& entry, const Buffer& stored, Buffer& output, bool report)
{
    output.SetSize(0);
    // Nothing stored for an empty file: there is no stream to decode.
    if (entry.size == 0 && stored.GetSize() == 0)
        return true;
    // Content failures meet at one exit that logs, records and notifies. Running out of memory
    // returns directly, so it is not recorded as damage.
    const char* failure = nullptr;
    // Versions up to 2 take their method from the version alone. 0xFF cannot collide with the
    // flags, as the mask 0x30 yields only 0x00, 0x10, 0x20 or 0x30.
    const uint8_t method = m_version <= 2 ? 0xFF : (m_packFlags & 0x30);
    // UINT32_MAX is refused because size + 1 would wrap to 0 in the Reserve below. The other test
    // lets 100 stored bytes claim at most 1638400.
    if (entry.size == UINT32_MAX || entry.size > static_cast<uint64_t>(entry.storedSize) * kMaxExpansion)
        failure = "PakFile::OpenFile : entry size is not plausible, file has been corrupted";
    else if (method != 0xFF && method != 0x00 && method != 0x10)
        failure = "PakFile::OpenFile : unknown compression method, file has been corrupted";
    else if (report && !output.Reserve(entry.size + 1))
        return FailReadOutOfMemory(m_path, entry.name, static_cast<uint64_t>(entry.size) + 1);
    // The record's size is the file's: a stream that decodes to another
    // length is as corrupt as one that does not decode.
    if (!failure && DecodeStream(method, stored, output, entry.size))
        return output.SetSize(entry.size);
    if (!failure)
        failure = "PakFile::OpenFile : decompression failed, file has been corrupted";
    if (report)
        Log::Warning(kLogCategoryNone, failure);
    ContentDamage::Record(ContentDamage::kEntryCorrupt, m_path.GetBuffer(), entry.name.GetBuffer());
    NotifyCorruptedFile();
    return false;
}

bool PakFile::OpenFile(const String& name, Buffer* output, uint32_t& outputSize, uint32_t offset, uint32_t length)
{
    // Asks the Kernel for its home folder, hence for the main thread; OpenEntry takes a name that
    // is already relative.
    return OpenEntry(WithoutHome(name), output, outputSize, offset, length);
}

bool PakFile::OpenEntry(const char* name, Buffer* output, uint32_t& outputSize, uint32_t offset, uint32_t length)
{
    uint32_t index;
    if (!output || !FindEntry(name, index))
        return false;
    // A reference into the table, so the entries must not change until the read is done.
    const PakFileEntry& entry = m_entries.GetValueAt(index);
    // Packs before version 5 ignore the range and return the whole entry.
    if ((offset != 0 || length != 0) && m_version >= 5)
    {
        if (!ReadRange(entry, offset, length, *output, false))
            return false;
        // The size of the whole file once decompressed, not the number of bytes just read; that is
        // the output's own size.
        outputSize = entry.size;
        return true;
    }
    Buffer stored;
    bool headScrambled;
    if (!ReadWhole(entry, stored, *output, true, headScrambled))
        return false;
    outputSize = headScrambled ? entry.storedSize : entry.size;
    return true;
}

bool PakFile::ReadFile(const String& name, Buffer& work, Buffer& output, uint32_t offset, uint32_t length)
{
    return ReadEntry(WithoutHome(name), work, output, offset, length);
}

// The counterpart of OpenEntry for a caller that brings both buffers ready reserved: nothing is
// allocated for the data and nothing logged, and the length is the output's size.
bool PakFile::ReadEntry(const char* name, Buffer& work, Buffer& output, uint32_t offset, uint32_t length)
{
    if (!m_mounted)
        return false;
    uint32_t index;
    // The name is looked up as given, without the normalised second try, so it must already have
    // forward slashes and no trailing one.
    if (!m_entries.SearchIndex(ComputeCRC32OfString(name), index))
        return false;
    const PakFileEntry& entry = m_entries.GetValueAt(index);
    // Checked up front because the silent path does not grow buffers. An entry with nothing stored
    // is turned down too, since offset 0 is not below a stored size of 0.
    if (work.GetCapacity() < entry.storedSize || offset >= entry.storedSize || output.GetCapacity() < entry.size)
        return false;
    if ((offset != 0 || length != 0) && m_version >= 5)
        return ReadRange(entry, offset, length, output, true);
    bool headScrambled;
    return ReadWhole(entry, work, output, false, headScrambled);
}

uint32_t PakFile::GetEntryCRC(const String& name) { return GetEntryContentCRC(WithoutHome(name)); }

uint32_t PakFile::GetEntryContentCRC(const char* name)
{
    uint32_t index;
    if (!FindEntry(name, index))
        return 0;
    const PakFileEntry& entry = m_entries.GetValueAt(index);
    // 0 means no such entry, or a CRC that does not identify the content by itself.
    return (entry.flags & kEntryFlagContentCRC) ? entry.crc : 0;
}

bool PakFile::GetEntrySizes(const String& name, uint32_t& storedSize, uint32_t& size)
{
    return FindEntrySizes(WithoutHome(name), storedSize, size);
}

bool PakFile::FindEntrySizes(const char* name, uint32_t& storedSize, uint32_t& size)
{
    uint32_t index;
    // On a miss both sizes keep the values the caller had in them.
    if (!FindEntry(name, index))
        return false;
    storedSize = m_entries.GetValueAt(index).storedSize;
    size = m_entries.GetValueAt(index).size;
    return true;
}

// Answers on an unmounted pack as well, unlike the lookups by name.
bool PakFile::HasEntryKey(uint32_t key) const
{
    uint32_t index;
    return m_entries.SearchIndex(key, index);
}

// Does not ask for m_mounted, which lets plug-in files be read while the pack is still being
// opened.
bool PakFile::OpenFileByKey(uint32_t key, Buffer& output)
{
    uint32_t index;
    if (!m_entries.SearchIndex(key, index))
        return false;
    Buffer stored;
    bool headScrambled;
    return ReadWhole(m_entries.GetValueAt(index), stored, output, true, headScrambled);
}

// ---------------------------------------------------------------------------
// Validation

bool PakFile::ValidateFile(const String& path, uint32_t baseOffset, bool checkData)
{
    return ValidateFile(path, Kernel::GetInstance()->GetHomeDirectory(), baseOffset, checkData);
}

bool PakFile::ValidateFile(const String& path, const String& home, uint32_t baseOffset, bool checkData)
{
    if (path.IsEmpty())
        return false;
    FILE* file = fopen(path.GetBuffer(), "rb");
    // The path is tried as given first, then under home, unless it already starts there.
    if (!file && !home.IsEmpty() && !path.BeginsWith(home))
    {
        String full(home);
        full += path;
        file = fopen(full.GetBuffer(), "rb");
    }
    if (!file)
        return false;
    bool valid = Validate(file, baseOffset, checkData);
    fclose(file);
    return valid;
}

// The stream stays the caller's and is not closed here. Unlike Open, this logs nothing and records
// no damage.
bool PakFile::Validate(FILE* file, uint32_t baseOffset, bool checkData)
{
    if (!file)
        return false;
    const uint64_t fileSize = FileUtils::GetStreamSize(file);
    uint8_t header[kHeaderSize];
    if (static_cast<uint64_t>(baseOffset) + kHeaderSize > fileSize || !ReadAt(file, baseOffset, kHeaderSize, header) ||
        ReadU32(header + 1) != kHeaderTag)
        return false;
    const uint8_t version = header[0] & 0x0F;
    const uint8_t* key = header + 13;
    const uint32_t count = ReadU32(header + 17);
    const uint32_t headerDataOffset = ReadU32(header + 21);
    // Must precede the subtraction below, which would wrap for an offset inside the header.
    if (headerDataOffset < kHeaderSize || static_cast<uint64_t>(baseOffset) + headerDataOffset > fileSize)
        return false;
    const uint32_t tableSize = headerDataOffset - kHeaderSize;
    const uint64_t dataOffset = static_cast<uint64_t>(baseOffset) + headerDataOffset;
    if (count > tableSize / kRecordFixedSize)
        return false;
    Buffer tableChunk, dataChunk;
    // An empty table needs no room: the count is then 0 and Finish has nothing to load.
    if (!tableChunk.Reserve(std::min(tableSize, kValidateChunkSize)) || (checkData && !dataChunk.Reserve(kValidateChunkSize)))
        return false;
    TableReader table(file, static_cast<uint64_t>(baseOffset) + kHeaderSize, tableSize, key, tableChunk);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t field[kRecordTailSize];
        if (!table.Take(4, field))
            return false;
        uint32_t nameLength = ReadU32(field);
        // The name is skipped rather than kept, yet its bytes still pass through the reader's CRC.
        // Testing the remainder first keeps the subtraction from wrapping.
        if (nameLength > table.GetRemaining() || table.GetRemaining() - nameLength < kRecordTailSize ||
            !table.Take(nameLength, nullptr) || !table.Take(kRecordTailSize, field))
            return false;
        // The uncompressed size at byte 8 and the flags at byte 16 are passed over: validation
        // compares CRCs and does not decompress.
        uint32_t offset = ReadU32(field), storedSize = ReadU32(field + 4), crc = ReadU32(field + 12);
        // dataOffset is 64 bits wide, so the sum of the two 32-bit fields is not cut off.
        if (dataOffset + offset + storedSize > fileSize)
            return false;
        if (!checkData)
            continue;
        // The same phase rule as in CheckAndDecode; the two have to change together.
        uint64_t phase = version < 4 ? (headerDataOffset + offset - kHeaderSize) & 3 : 0;
        uint32_t crcFull, crcHead;
        // From version 4 on either stored form will do; before that, only the fully scrambled one.
        if (!CheckEntryData(file, dataOffset + offset, storedSize, phase, key, dataChunk, crcFull, crcHead) ||
            (crcFull != crc && (version < 4 || crcHead != crc)))
            return false;
    }
    // The table's CRC is complete only once the bytes after the last record have been read too, so
    // the check that Open makes before parsing comes last here.
    if (!table.Finish())
        return false;
    return version < 2 || TableCheckPasses(key, table.GetCRC());
}

} // namespace EngineCore
} // namespace Orrery
