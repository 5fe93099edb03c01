// The engine's in-memory file: a whole file (or, when streamed, a window of
// it that the file manager keeps filling) read and written through a cursor
// in binary (little-endian) or text form, with nested size-prefixed
// sections. A file opened for saving goes to disk in one piece on Close,
// replacing the old file only once whole.
// Core library; owned by value by the loader or writer that uses it, on one
// thread (a streamed file is also filled by the file manager under Lock).
#pragma once

#include "Array.h"
#include "Buffer.h"
#include "Mutex.h"
#include "String.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class FileManager;
class Quaternion;
class Vector2;
class Vector3;
class Vector4;
struct Waveform;

class File : public Buffer
{
public:
    struct Section
    {
        uint32_t start; // cursor position of the section's 32-bit size field
        uint32_t size;  // payload bytes after that field
    };

    // Host open hook (the download cache). path may be replaced by the path
    // of a local copy; destination is the file itself; progress is 1.0 for a
    // whole file and 0.0 for a stream on entry and how much is available on
    // return. Returns 1 when the hook knows the file.
    typedef int (*OpenFileCallback)(String& path, Buffer& destination, float& progress, uint32_t& streamOffset,
                                    uint32_t& totalSize, void* userData);
    // Host close hook; its result is not used.
    typedef int (*CloseFileCallback)(const String& path, void* userData);

    enum StreamFlag : uint8_t
    {
        kStreamFlagStreamed = 0x01,  // the file manager keeps filling the buffer
        kStreamFlagFromPack = 0x02,
        kStreamFlagFromLocalFile = 0x04,
        kStreamFlagFromHost = 0x08
    };

    File();
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Looks for the file among the file manager's loaded files and packs,
    // then in the host hook, the local file system and the home folder, in
    // that order. separators end text tokens; reserved is not
    // used. False, with the file closed and empty, when no source has it. An
    // open streamed file re-opened under the same path stays as it is; a
    // stream is registered with the file manager, which keeps filling it.
    bool OpenForLoad(const char* path, bool binary, const char* separators, bool skipSeparators,
                     uint8_t reserved, bool stream);
    // Reserves capacity (halving it on failure, at most 8 tries) and checks
    // that the file can be written (its folder takes new files, an existing
    // file is writable); the file on disk is untouched until Close.
    bool OpenForSave(const char* path, bool binary, uint32_t capacity);
    // Writes a file opened for saving, unless write is false, in place of the
    // old one whole (FileUtils::WriteWhole; "Could not write file '%s'" and
    // the system's reason on failure), releases the content and calls the close hook for a file
    // that came through the open hook. A file that lost a write or a section
    // (no memory) is not written. False when a save was asked and did not
    // reach the disk; true otherwise, and when not open.
    bool Close(bool write = true);

    Buffer& GetBuffer() { return *this; }
    const Buffer& GetBuffer() const { return *this; }
    // Locks (true) or unlocks the mutex that guards a streamed file's content.
    bool Lock(bool lock);

    // The CRC-32 that the registered packs store for path; 0 while there is
    // no file manager.
    static uint32_t GetFileCRCFromPakFiles(const String& path);
    // The path of the registered pack that serves path and the entry's name
    // in it; false when no pack holds it (or there is no file manager).
    static bool FindServingPakFile(const String& path, String& packPath, String& entry);
    // Handed down by the file manager's owner (main thread, while no file is
    // open): the manager that loaded copies, packs and streams go through
    // (null: none), and the home folder, empty or ending in a separator.
    static void SetFileManager(FileManager* manager);
    static void SetHomeFolder(const String& folder);
    // Installs or clears (null) a host hook. Main thread, before files open.
    static void SetOpenFileCallback(OpenFileCallback hook, void* userData);
    static void SetCloseFileCallback(CloseFileCallback hook, void* userData);
    // The most a save reserves up front, whatever its caller asks (0: no
    // limit, the default). Reservations are only there to spare
    // reallocations; a run under AddressSanitizer pays for every reserved
    // byte, so its fuzzers save with small ones. Before files open.
    static void SetSaveReserveLimit(uint32_t bytes);
    // Whether saves are synced to disk one by one (true, the default). A
    // build tool whose saves all go to a folder that it renames into place
    // whole turns it off; what the user keeps is synced. Before files open.
    static void SetDurableSaves(bool durable);

    bool IsOpen() const { return m_open; }
    bool IsBinary() const { return m_binary; }
    // Where the file was found; GetRequestedPath is the path as asked for.
    const String& GetPath() const { return m_path; }
    const String& GetRequestedPath() const { return m_requestedPath; }
    uint32_t GetCursor() const { return m_cursor; }
    // Puts the cursor back where GetCursor found it, for a reader that looks
    // ahead and returns once its sections are ended. Clamped to the data.
    void SetCursor(uint32_t cursor) { m_cursor = cursor < GetSize() ? cursor : GetSize(); }
    // While a stream is filled, these two and the content are read under Lock.
    uint32_t GetTotalSize() const { return m_totalSize; }
    uint32_t GetStreamOffset() const { return m_streamOffset; }
    uint8_t GetStreamFlags() const { return m_streamFlags.load(); }
    uint8_t GetLastCharacter() const { return m_lastCharacter; }

    // Reads never fail outright: a read that ran past the data or past its
    // section, a length or count larger than what is left, or a block that
    // could not be decoded or stored sets this flag, which stays set until
    // cleared or the next open. Loaders test it and report a corrupt file.
    bool HasOverrun() const { return m_overrun; }
    void ClearOverrun() { m_overrun = false; }

    // All work at the cursor, advance it, and return the file for chaining.
    // Null data or a zero size or count does nothing.
    File& WriteBytes(const void* data, uint32_t size, uint32_t count);
    // Cut to the bytes left before the end of the data.
    File& ReadBytes(void* destination, uint32_t size, uint32_t count);

    // Binary: the little-endian bytes. Text: one character for 8-bit values
    // (a zero byte writes nothing; a read at the end gives 0xFF and leaves the
    // cursor), "%d" for 16- and 32-bit values, "%.3f" for floats, vectors as
    // floats with one space between them.
    File& WriteUInt8(uint8_t value);
    File& WriteInt8(int8_t value);
    File& WriteUInt16(uint16_t value);
    File& WriteInt16(int16_t value);
    File& WriteUInt32(uint32_t value);
    File& WriteFloat(float value);
    File& WriteVector2(const Vector2& value);
    File& WriteVector3(const Vector3& value);
    File& WriteVector4(const Vector4& value);
    File& WriteQuaternion(const Quaternion& value);
    // A packed colour: the bytes of a UInt32 (alpha first); decimal in text.
    File& WriteColor(uint32_t value);
    // Binary: a UInt32 character count, then the characters. Text: the
    // characters only.
    File& WriteString(const String& value);
    // A UInt32 length, then the zlib stream (level 9); a block that cannot be
    // compressed writes a length of 0 only. The same bytes in text form.
    File& WriteCompressed(const void* data, uint32_t size, uint32_t count);
    File& WriteWaveform(const Waveform& value);

    File& ReadUInt8(uint8_t& value);
    File& ReadInt8(int8_t& value);
    File& ReadUInt16(uint16_t& value);
    File& ReadInt16(int16_t& value);
    File& ReadUInt32(uint32_t& value);
    File& ReadFloat(float& value);
    File& ReadVector2(Vector2& value);
    File& ReadVector3(Vector3& value);
    File& ReadVector4(Vector4& value);
    File& ReadQuaternion(Quaternion& value);
    File& ReadColor(uint32_t& value);
    // Text form: a token (see File.cpp); with no separators and skipping off,
    // everything up to the end of the data.
    File& ReadString(String& value);
    // Fills exactly size x count bytes or sets the overrun flag.
    File& ReadCompressed(void* destination, uint32_t size, uint32_t count);
    File& ReadWaveform(Waveform& value);

    // Size fields of sections are 4 binary bytes in both forms, so that
    // EndWriteSection can fill in the placeholder. A section that cannot be
    // recorded (out of memory) gives false, sets the overrun flag, must still
    // be ended, and keeps the incomplete file from being saved.
    bool BeginWriteSection();
    bool EndWriteSection();
    // False, with the overrun flag set, when the size reaches past the
    // enclosing section or the data; the section is then cut to what is left,
    // the cursor stays at its start so that what precedes the cut can be
    // read, and it must still be ended.
    bool BeginReadSection();
    // The cursor goes to the section's end, whatever the reader consumed.
    bool EndReadSection();
    uint32_t GetCurrentSectionSize() const;
    // What a read can still take before the end of the innermost section
    // (or of the data).
    uint32_t GetReadableSize() const { return GetBytesLeft(); }
    // A stored count bounded by how many records of at least smallest bytes
    // (not 0) the readable size can still hold.
    uint32_t BoundCount(uint32_t count, uint32_t smallest) const
    {
        const uint32_t fits = GetReadableSize() / smallest;
        return count < fits ? count : fits;
    }

private:
    // Records a section; false (counted as lost) when the stack cannot grow.
    bool PushSection(uint32_t start, uint32_t size);
    // True when the innermost section was a lost one (then nothing is popped).
    bool PopLostSection();

    // The file manager's worker refills streams through the fields below.
    friend class FileManager;

    // The installed open hook's answer, 0 without a hook.
    static int CallOpenHook(String& path, Buffer& destination, float& progress, uint32_t& streamOffset,
                            uint32_t& totalSize);

    // The state every open starts from; the content is emptied, not freed.
    void Reset(const char* path, bool binary, bool forLoading);
    bool TryLoadedFile(FileManager& manager, const String& path);
    bool TryPacks(FileManager& manager, bool stream);
    void RegisterStream();
    bool TryHostHook(bool stream, const String& requested);
    bool LoadHostSubstitute(bool stream);
    bool TryLocalFile(const String& path, bool stream);
    bool TryHomeFolder(const String& requested, bool stream);

    void Advance(uint32_t count);
    void WriteRaw(const void* bytes, uint32_t count);
    void WriteText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ReadRaw(void* out, uint32_t count);
    void WriteBinaryUInt32(uint32_t value);
    uint32_t ReadBinaryUInt32();
    // Reads a 32-bit length or count and checks it against what is left of
    // the innermost section; false (overrun set, cursor at that end) when it
    // does not fit.
    bool ReadLength(uint32_t& length);
    int64_t ReadTextInteger();
    float ReadTextFloat();
    // Skips white space, then copies what follows (cut to capacity - 1
    // bytes) with a terminating zero; returns the bytes copied.
    uint32_t PeekText(char* out, uint32_t capacity);
    void ReadToken(String& value);
    // End of the innermost section, or of the data when that comes first.
    uint32_t GetReadLimit() const;
    uint32_t GetBytesLeft() const;

    String m_path;
    String m_requestedPath;
    uint32_t m_cursor = 0;
    uint32_t m_streamOffset = 0;
    uint32_t m_totalSize = 0;
    bool m_binary = false;
    bool m_open = false;
    bool m_openedThroughHook = false;
    bool m_forLoading = false;
    bool m_skipLeadingSeparators = true;
    uint8_t m_lastCharacter = 0;
    String m_separators;
    Array<Section, kMemCategoryCache> m_sections;
    Mutex m_mutex;
    // Atomic: the file manager's worker clears the streamed bit while the
    // owner may look at it.
    std::atomic<uint8_t> m_streamFlags{0};
    bool m_overrun = false;
    bool m_streamRegistered = false;
    // Sections begun while the section stack could not grow: they sit above
    // the real ones, so each End takes one of these first.
    uint32_t m_lostSections = 0;
    bool m_incomplete = false; // a section or a write was lost since the file was opened
};

// A section opened for reading, ended however its reader leaves.
class FileReadSection
{
public:
    explicit FileReadSection(File& file) : m_file(file), m_opened(file.BeginReadSection()) {}
    ~FileReadSection() { m_file.EndReadSection(); }
    FileReadSection(const FileReadSection&) = delete;
    FileReadSection& operator=(const FileReadSection&) = delete;
    bool IsOpened() const { return m_opened; }
    bool HasContent() const { return m_opened && m_file.GetCurrentSectionSize() != 0; }

private:
    File& m_file;
    bool m_opened;
};

// A section opened for writing, its size filled in however its writer leaves.
class FileWriteSection
{
public:
    explicit FileWriteSection(File& file) : m_file(file) { m_file.BeginWriteSection(); }
    ~FileWriteSection() { m_file.EndWriteSection(); }
    FileWriteSection(const FileWriteSection&) = delete;
    FileWriteSection& operator=(const FileWriteSection&) = delete;

private:
    File& m_file;
};

} // namespace EngineCore
} // namespace Orrery
