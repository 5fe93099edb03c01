// The engine's thin layer over the platform's file system: existence, size
// and date queries, deletion, folder creation, folder listings, whole-file
// reads and writes, and the persistent-storage hooks, which on this platform
// succeed trivially or report the facility absent. Core library; static
// functions, callable from the main and the file manager thread.
#pragma once

#include "Memory.h"

#include <cstdint>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

class Buffer;
class String;
template <typename T, uint8_t Category> class Array;

class FileUtils
{
public:
    typedef Array<String, kMemCategoryNone> NameArray;

    // Storage locations of the whole-file operations: they all name the same
    // file system here and select nothing.
    enum Location : uint32_t
    {
        kLocationEngine = 0,
        kLocationClient = 1,
        kLocationPlayerSaves = 2
    };

    struct FileDate
    {
        uint16_t year;        // full year
        uint16_t month;       // 0 January .. 11 December
        uint16_t dayOfWeek;   // 0 Sunday
        uint16_t day;         // 1..31
        uint16_t hour;
        uint16_t minute;
        uint16_t second;
        uint16_t millisecond; // always 0
    };

    // An empty path makes every query false. Outputs are left unchanged on
    // failure.
    static bool FileExists(const String& path);
    static bool DirectoryExists(const String& path);
    // False also for a folder and for a file too large for 32 bits.
    static bool GetFileSize(const String& path, uint32_t& size);
    // Local time of the last modification.
    static bool GetFileModificationDate(const String& path, FileDate& date);
    // -1, 0 or 1; the day of the week is not compared.
    static int CompareFileDates(const FileDate& a, const FileDate& b);
    static bool DeleteFile(const String& path);
    // Creates every missing folder of the path (0755). Failures other than
    // "exists" are logged and the scan goes on; true once the end is reached.
    // Paths of 1024 characters or more are refused with a warning.
    static bool CreateDirectoryRecursive(const String& path);

    // pattern is a folder, "/" and a file pattern: "*" lists every name not
    // starting with "."; otherwise names ending in "." and the pattern's last
    // three characters. Appends names (no folder) in descending byte order;
    // true when at least one was appended.
    static bool FindFiles(const String& pattern, NameArray& names);
    // The sub-folder names of folder, without "." and "..", in descending
    // byte order; true when at least one was appended.
    static bool FindDirectories(const String& folder, NameArray& names);

    // True for a name that would leave the folder it is joined to: absolute
    // (a leading separator or a drive letter) or holding a ".." component,
    // either separator counting. Names that come from scripts, packs and
    // manifests are checked with it before they become paths.
    static bool EscapesFolder(const String& name);

    // Standard I/O streams. The size in bytes, the position kept; 0 for a
    // null stream or one that cannot seek.
    static uint64_t GetStreamSize(FILE* stream);
    // Seeks to offset from the start, then reads up to count elements of
    // size bytes; the number of whole elements read (0 when the seek fails).
    static size_t ReadStreamAt(void* buffer, size_t size, size_t count, FILE* stream, uint64_t offset);

    // Drops a leading "file://" and a final "/" (a lone "/" stays), in place.
    static void NormalizePath(String& path);
    static void ToPlatformPath(String& path);

    // Writes the buffer through WriteWhole.
    static bool WriteFile(uint32_t location, const String& path, const Buffer& buffer);
    // Replaces the file at path with count bytes, whole or not at all: they go
    // to a new file of a name no other writer uses, beside the target and
    // readable by its owner alone, which is flushed to disk and only then
    // renamed over it. On failure (a full disk, a write error) the old file
    // is left as it was, the new one is removed and errno says why. A link
    // is followed: its target is replaced. An existing file keeps its
    // permission bits, a new one gets those of any new file of its folder
    // (the creation mask's); a device or a pipe is written in place (a pipe
    // no one reads fails at once, ENXIO). The
    // writer holds its new file locked (flock) until it is renamed or
    // removed; before writing, the new files of the same target that no
    // writer holds, which stopped writers left, are removed. A write that is
    // not durable (a scratch file of a folder a build renames into place
    // whole) is neither synced nor looks for them.
    static bool WriteWhole(const char* path, const void* bytes, size_t count, bool durable = true);
    // The new file's name is the target's (its start and a checksum when
    // the whole would be too long), this, and the writer's process and
    // count: what a stopped writer leaves is found by it.
    static constexpr const char* kWholeAsideInfix = ".saving-";
    // The whole file; an empty file fails.
    static bool ReadFile(uint32_t location, const String& path, Buffer& buffer);
    // Creates or truncates the file; false for a location above 2.
    static bool CreateEmptyFile(uint32_t location, const String& path);
    static bool DeleteFileAt(uint32_t location, const String& path);
    static bool CreateDirectory(uint32_t location, const String& path);

    // Platform hooks with their fixed answers on this platform.
    static bool CopyFile(const String& sourcePath, const String& targetPath, bool flag); // false, copies nothing
    static bool GetDirectoryFreeSpace(const String& path, uint32_t& kilobytes);     // false, output unset
    static bool HasPersistentStorageManager();                                       // false
    static bool OpenPersistentStorageManager(bool flag);                             // false
    static bool SetPersistentStorageParameter1(uint32_t value);                      // stores it; true
    static bool SetPersistentStorageParameter2(uint32_t value);                      // stores it; true
    static uint32_t GetPersistentStorageParameter1();                                // the stored value (0 at start)
    static uint32_t GetPersistentStorageParameter2();
    static bool CheckLocalStorageDevice();                                           // true
    static bool CheckLocalStorageSpace();                                            // true
    static bool CheckLocalStorageWriteAccess();                                      // true
    static bool CheckLocalStorageExistence();                                        // true
    static bool CheckLocalStorageValidity();                                         // true
    static void CloseLocalStorageDevice();
    static bool IsStorageOperationPending();                                         // false
    static bool IsStorageBusy();                                                     // false
    // Called only while a storage operation is pending; runs the test seam's hook, if any.
    static uint32_t WaitForStorage(uint32_t milliseconds);
    // False while busy; otherwise clears the last storage error.
    static bool BeginStorageOperation();
    static void* GetLastStorageError();                                              // null
    // The download cache's notification after removing a file; false.
    static bool OnFileRemoved(const String& path);

    // Test seam: stands in for a platform whose storage operations finish
    // later. The state is what the queries above answer until set back;
    // the hook, when set, is what WaitForStorage runs (it may end the
    // operation by setting the state). Tests only; main thread.
    typedef void (*StorageWaitHook)(uint32_t milliseconds, void* userData);
    static void SetStorageState(bool busy, bool operationPending, void* lastError);
    static void SetStorageWaitHook(StorageWaitHook hook, void* userData);
};

} // namespace EngineCore
} // namespace Orrery
