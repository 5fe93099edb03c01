// The reader of one pack file: header, scrambled entry table, entries keyed
// by the CRC-32 of their path, decoding, range reads, validation, and the
// extraction of the native plug-ins a pack ships. Kernel layer; the core's
// file manager reaches it as a PackSource. The client engine and the download
// cache create packs; once opened and registered with the FileManager it owns
// them. Reads come from the main thread and the FileManager thread under the
// pack-reading mutex (the file handle is shared). Only the main-thread calls
// that take a String strip the Kernel's home folder; the PackSource reads
// take names the file manager made relative.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/PackSource.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

class Mutex;

class PakFile : public ProgressData, public PackSource
{
public:
    struct PakFileEntry
    {
        String name;
        uint32_t offset = 0;     // from the data area
        uint32_t storedSize = 0;
        uint32_t size = 0;       // after decoding
        uint32_t crc = 0;        // of the stored bytes after unscrambling
        uint16_t flags = 0;
    };
    typedef IntegerHashTable<PakFileEntry, kMemCategoryNone> EntryTable;

    enum : uint16_t
    {
        kEntryFlagContentCRC = 0x0004 // the CRC identifies the content
    };
    enum : uint32_t
    {
        kHeaderSize = 25,
        kHeaderTag = 8,
        kScrambledHeadSize = 4096,
        // Bytes of the scrambling key, repeated over the stored bytes.
        kKeyLength = 4,
        // The table check passes when the key equals the table CRC or the CRC
        // plus this value; pack writers share it.
        kTableCheckConstant = 0x9E3779B9u
    };

    PakFile();
    // Closes first.
    ~PakFile() override;

    // Opens the pack that starts at baseOffset in the file at path. gameName,
    // when given, holds the game folder on entry and receives the name of the
    // first entry ending in suffix (less folder, suffix and the point).
    // pluginFolder, when given, is where plug-ins are extracted; on return it
    // names their "Plugins/" folder, or is empty when the pack ships none.
    // False (with a warning) when the file is not a sound pack; the owner
    // then destroys the object. The pack is not mounted afterwards.
    bool Open(const String& path, String* gameName, const String& suffix, uint32_t baseOffset,
              String* pluginFolder);
    // Drops the entries and closes the file ("Closed PAK '%s'").
    void Close();

    // Every lookup and read fails until the pack is mounted.
    void SetMounted(bool mounted) { m_mounted = mounted; }
    bool IsMounted() const { return m_mounted; }

    // One entry (main thread); offset and length 0 read it whole, otherwise
    // packs of version 5 and later answer with stored bytes of that range
    // (replacing the output at offset 0, appending after it). outputSize gets
    // the entry's size. False when the name is unknown or the entry corrupt.
    bool OpenFile(const String& name, Buffer* output, uint32_t& outputSize, uint32_t offset = 0,
                  uint32_t length = 0);
    // A read into buffers reserved beforehand: work must hold the stored size
    // and output the size; nothing is allocated here. Main thread only: the
    // name loses the Kernel's home folder (ReadEntry serves other threads).
    bool ReadFile(const String& name, Buffer& work, Buffer& output, uint32_t offset, uint32_t length);
    // The entry's CRC when it identifies the content, else 0.
    uint32_t GetEntryCRC(const String& name);
    bool GetEntrySizes(const String& name, uint32_t& storedSize, uint32_t& size);

    // The file manager's reads, on any thread: names are home-relative.
    bool FindEntrySizes(const char* name, uint32_t& storedSize, uint32_t& size) override;
    bool OpenEntry(const char* name, Buffer* output, uint32_t& outputSize, uint32_t offset,
                   uint32_t length) override;
    bool ReadEntry(const char* name, Buffer& work, Buffer& output, uint32_t offset, uint32_t length) override;
    uint32_t GetEntryContentCRC(const char* name) override;
    // Frees a pack made as one Memory block of sizeof(PakFile).
    void Destroy() override;

    // For the manifest check: whole entries by key, regardless of name rules.
    bool HasEntryKey(uint32_t key) const;
    bool OpenFileByKey(uint32_t key, Buffer& output);

    // Checks a pack file without keeping it (512 KiB chunks); checkData also
    // tests every entry's CRC. path may be relative to the home folder: the
    // Kernel's (main thread), or the one given (any thread).
    static bool ValidateFile(const String& path, uint32_t baseOffset, bool checkData);
    static bool ValidateFile(const String& path, const String& homeFolder, uint32_t baseOffset, bool checkData);
    static bool Validate(FILE* file, uint32_t baseOffset, bool checkData);
    // Backslashes become slashes, then one trailing slash goes.
    static void NormalizePath(String& path);

    // Process-wide plug-in settings, from the client configuration keys
    // "ExtractPlugins" (default true) and "ExternalPlugins" (default false).
    static void SetExtractPlugins(bool extract);
    static void SetExternalPlugins(bool external);
    static bool GetExternalPlugins();

    // The mutex held around positioning and reading any pack file. The
    // FileManager sets its own; null restores the reader's process-wide one.
    static void SetReadingMutex(Mutex* mutex);

    // Called after a checksum or decompression failure, on whichever thread
    // read the entry (the file manager's worker too), with the user data
    // given here. The Kernel installs its own at Init; null removes it.
    typedef void (*CorruptionHandler)(void* userData);
    static void SetCorruptionHandler(CorruptionHandler handler, void* userData);

    uint8_t GetVersion() const { return m_version; }
    uint8_t GetPackFlags() const { return m_packFlags; }
    const String& GetPath() const override { return m_path; }
    const String& GetSourceName() const override { return m_sourceName; }
    void SetSourceName(const String& name) { m_sourceName = name; }
    // Readable by index (the program cache walks the names).
    const EntryTable& GetEntries() const { return m_entries; }

private:
    struct Record;
    typedef Array<Record, kMemCategoryNone> RecordArray;

    bool FailOpen(const char* reason);
    bool ReadHeader(uint32_t baseOffset);
    bool LoadTable(RecordArray& records, Buffer& table);
    bool ParseRecords(const Buffer& table, RecordArray& records);
    void ComputeContentFlags(RecordArray& records) const;
    bool AddEntries(const Buffer& table, RecordArray& records);
    void MatchGameName(const Buffer& table, const RecordArray& records, String& gameName, const String& suffix) const;

    void ExtractPlugins(const Buffer& table, const RecordArray& records, String* gameName, String& pluginFolder);
    void AppendGameIdentifier(const String& gameName, String& pluginFolder);
    void ExtractPlugin(const Buffer& table, const RecordArray& records, const String& folder,
                       const String& pluginFolder);

    // name without the home folder.
    bool FindEntry(const char* name, uint32_t& index) const;
    bool ReadStored(uint64_t position, uint32_t count, uint8_t* destination, uint32_t& read);
    bool ReadRange(const PakFileEntry& entry, uint32_t offset, uint32_t length, Buffer& output, bool limit);
    // report: log failures and grow buffers as needed; false on the
    // FileManager thread, whose buffers are reserved and which logs nothing.
    // headScrambled tells that the output holds the stored bytes as they are.
    bool ReadWhole(const PakFileEntry& entry, Buffer& stored, Buffer& output, bool report, bool& headScrambled);
    bool CheckAndDecode(const PakFileEntry& entry, Buffer& stored, Buffer& output, bool report, bool& headScrambled);
    bool Decode(const PakFileEntry& entry, const Buffer& stored, Buffer& output, bool report);

    FILE* m_file = nullptr;
    uint8_t m_version = 6;
    uint8_t m_packFlags = 0;
    uint8_t m_key[kKeyLength] = {0, 0, 0, 0};
    uint32_t m_baseOffset = 0;
    // 64-bit: absolute positions and the real file size, so that no bound
    // check wraps (the format's own fields stay 32-bit).
    uint64_t m_dataOffset = 0;
    uint64_t m_fileSize = 0;
    uint32_t m_headerDataOffset = 0;
    uint32_t m_headerCount = 0;
    bool m_mounted = false;
    EntryTable m_entries;
    // The last stretch of the file read for small entries, reserved at open
    // so that the FileManager thread allocates nothing; under the reading mutex.
    static const uint32_t kReadAheadSize = 0x10000;
    Buffer m_readAhead;
    uint64_t m_readAheadAt = 0;
    String m_path;
    String m_sourceName;
};

} // namespace EngineCore
} // namespace Orrery
