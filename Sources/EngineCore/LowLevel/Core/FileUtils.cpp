#include "FileUtils.h"

#include "Array.h"
#include "Buffer.h"
#include "CRC32.h"
#include "Log.h"
#include "String.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Folder creation builds its prefixes in a buffer this large.
const uint32_t kPrefixBufferSize = 1024;

// Storage state: cleared at start and set on this platform only by the test seam.
bool s_storageOperationPending = false;
bool s_storageBusy = false;
void* s_lastStorageError = nullptr;
FileUtils::StorageWaitHook s_storageWaitHook = nullptr;
void* s_storageWaitUserData = nullptr;
bool s_localStorageDeviceOpen = false;
uint32_t s_persistentStorageParameter1 = 0;
uint32_t s_persistentStorageParameter2 = 0;

// Byte order, not the locale's collation, so that listings are the same
// on every machine.
int CompareNames(const struct dirent** a, const struct dirent** b)
{
    return strcmp((*a)->d_name, (*b)->d_name);
}

// The entries of folder in ascending byte order, or -1. The caller frees
// them with FreeEntries.
int ScanFolder(const char* folder, struct dirent*** entries)
{
    return scandir(folder, entries, nullptr, CompareNames);
}

void FreeEntries(struct dirent** entries, int count)
{
    for (int j = 0; j < count; ++j)
        free(entries[j]);
    free(entries);
}

bool EndsWith(const char* name, size_t length, const char* suffix, size_t suffixLength)
{
    return length >= suffixLength && memcmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

// The rule of FindFiles for one entry; filter is null for "*".
bool MatchesFilter(const char* name, const char* filter, size_t filterLength)
{
    size_t length = strlen(name);
    if (!filter && name[0] != '.')
        return true;
    if (length <= 3 || name[length - 4] != '.')
        return false;
    return !filter || EndsWith(name, length, filter, filterLength);
}

// A name that cannot be stored is skipped: the listing goes on.
void AppendName(FileUtils::NameArray& names, const char* name, bool& appended)
{
    String copy(name);
    if (!copy.IsEmpty() && names.Add(copy) >= 0)
        appended = true;
}

// Where the folder scan of CreateDirectoryRecursive starts: after a drive
// prefix, after a leading separator, or at the start.
uint32_t SkipRoot(const char* path, uint32_t length)
{
    if (length >= 2 && path[1] == ':')
        return length >= 3 ? 3 : length;
    if (path[0] == '/' || path[0] == '\\')
        return 1;
    return 0;
}

void CreateFolder(const char* prefix)
{
    if (prefix[0] == 0)
        return;
    if (mkdir(prefix, 0755) != 0 && errno != EEXIST)
        Log::WarningF(kLogCategoryDebug, "Could not create directory: '%s' (errno: %d)", prefix, errno);
}
} // namespace

bool FileUtils::FileExists(const String& path)
{
    return !path.IsEmpty() && access(path.GetBuffer(), F_OK) == 0;
}

bool FileUtils::DirectoryExists(const String& path)
{
    if (path.IsEmpty())
        return false;
    DIR* folder = opendir(path.GetBuffer());
    if (!folder)
        return false;
    closedir(folder);
    return true;
}

bool FileUtils::GetFileSize(const String& path, uint32_t& size)
{
    struct stat status;
    if (path.IsEmpty() || stat(path.GetBuffer(), &status) != 0 || S_ISDIR(status.st_mode))
        return false;
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > UINT32_MAX)
        return false;
    size = static_cast<uint32_t>(status.st_size);
    return true;
}

bool FileUtils::GetFileModificationDate(const String& path, FileDate& date)
{
    struct stat status;
    if (path.IsEmpty() || stat(path.GetBuffer(), &status) != 0)
        return false;
    struct tm local;
    time_t when = status.st_mtime;
    if (!localtime_r(&when, &local))
        return false;
    date.year = static_cast<uint16_t>(local.tm_year + 1900);
    date.month = static_cast<uint16_t>(local.tm_mon);
    date.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    date.day = static_cast<uint16_t>(local.tm_mday);
    date.hour = static_cast<uint16_t>(local.tm_hour);
    date.minute = static_cast<uint16_t>(local.tm_min);
    date.second = static_cast<uint16_t>(local.tm_sec);
    date.millisecond = 0;
    return true;
}

int FileUtils::CompareFileDates(const FileDate& a, const FileDate& b)
{
    const uint16_t FileDate::*fields[] = {&FileDate::year, &FileDate::month,  &FileDate::day,
                                          &FileDate::hour, &FileDate::minute, &FileDate::second,
                                          &FileDate::millisecond};
    for (const uint16_t FileDate::*field : fields)
    {
        if (a.*field != b.*field)
            return a.*field < b.*field ? -1 : 1;
    }
    return 0;
}

bool FileUtils::DeleteFile(const String& path)
{
    return !path.IsEmpty() && remove(path.GetBuffer()) == 0;
}

bool FileUtils::CreateDirectoryRecursive(const String& path)
{
    if (path.IsEmpty())
        return false;
    if (DirectoryExists(path))
        return true;
    uint32_t length = path.GetCharCount();
    if (length >= kPrefixBufferSize)
    {
        Log::WarningF(kLogCategoryDebug, "Could not create directory: path of %u characters is too long", length);
        return false;
    }
    const char* text = path.GetBuffer();
    char prefix[kPrefixBufferSize];
    for (uint32_t j = SkipRoot(text, length); j <= length; ++j)
    {
        if (j < length && text[j] != '/' && text[j] != '\\')
            continue;
        memcpy(prefix, text, j);
        prefix[j] = 0;
        CreateFolder(prefix);
    }
    return true;
}

bool FileUtils::FindFiles(const String& pattern, NameArray& names)
{
    int slash = pattern.ReverseFind("/");
    if (slash < 0)
        return false;
    String folder(pattern);
    folder.Remove(static_cast<uint32_t>(slash), folder.GetCharCount() - static_cast<uint32_t>(slash));
    const char* text = pattern.GetBuffer();
    uint32_t length = pattern.GetCharCount();
    // A pattern ending in "*" has no filter; any other is filtered by its
    // last three characters (an extension).
    const char* filter = nullptr;
    if (text[length - 1] != '*')
        filter = length >= 3 ? text + length - 3 : text;
    size_t filterLength = filter ? strlen(filter) : 0;

    struct dirent** entries = nullptr;
    int count = ScanFolder(folder.IsEmpty() ? "/" : folder.GetBuffer(), &entries);
    if (count < 0)
        return false;
    bool appended = false;
    for (int j = count - 1; j >= 0; --j)
    {
        if (MatchesFilter(entries[j]->d_name, filter, filterLength))
            AppendName(names, entries[j]->d_name, appended);
    }
    FreeEntries(entries, count);
    return appended;
}

bool FileUtils::FindDirectories(const String& folder, NameArray& names)
{
    if (!DirectoryExists(folder))
        return false;
    struct dirent** entries = nullptr;
    int count = ScanFolder(folder.GetBuffer(), &entries);
    if (count < 0)
        return false;
    bool appended = false;
    for (int j = count - 1; j >= 0; --j)
    {
        const char* name = entries[j]->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        String child(folder);
        child += "/";
        child += name;
        if (DirectoryExists(child))
            AppendName(names, name, appended);
    }
    FreeEntries(entries, count);
    return appended;
}

bool FileUtils::EscapesFolder(const String& name)
{
    const char* text = name.GetBuffer();
    if (text[0] == '/' || text[0] == '\\' || (std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':'))
        return true;
    for (const char* part = text; *part;)
    {
        const char* end = part;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return true;
        part = *end ? end + 1 : end;
    }
    return false;
}

uint64_t FileUtils::GetStreamSize(FILE* stream)
{
    if (!stream)
        return 0;
    off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0)
        return 0;
    off_t end = ftello(stream);
    fseeko(stream, here, SEEK_SET);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

size_t FileUtils::ReadStreamAt(void* buffer, size_t size, size_t count, FILE* stream, uint64_t offset)
{
    if (!stream || !buffer || offset > static_cast<uint64_t>(INT64_MAX) ||
        fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
        return 0;
    return fread(buffer, size, count, stream);
}

void FileUtils::NormalizePath(String& path)
{
    if (path.IsEmpty())
        return;
    if (strncmp(path.GetBuffer(), "file://", 7) == 0)
        path.Remove(0, 7);
    // The text's own length: the compiler cannot tie the count to the
    // buffer, which is a one-byte "" when the path is empty.
    const char* text = path.GetBuffer();
    const size_t length = strlen(text);
    if (length >= 2 && text[length - 1] == '/' && strcmp(text, "file:///") != 0)
        path.Remove(static_cast<uint32_t>(length - 1), 1);
}

void FileUtils::ToPlatformPath(String& path) { NormalizePath(path); }

bool FileUtils::WriteFile(uint32_t, const String& path, const Buffer& buffer)
{
    return !path.IsEmpty() && buffer.SaveToFile(path.GetBuffer());
}

namespace {
// Numbers the new files of this process, so that two writers never share one.
std::atomic<uint32_t> s_asideCount{0};
// What a new file's name takes after its stem: the infix, then a process
// number and a count of up to ten digits each.
const size_t kAsideTail = std::strlen(FileUtils::kWholeAsideInfix) + 10 + 1 + 10;
// What the stem of a name too long to take the tail keeps at its end: "~"
// and eight hexadecimal digits.
const size_t kStemHashSize = 9;

bool WriteAll(int descriptor, const uint8_t* bytes, size_t count)
{
    while (count > 0)
    {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// The start of the names of the new files for a file called name in a
// folder: the name itself, or, when the folder would not take the name and
// the tail, its start (cut between characters) and a checksum of the whole
// name. The same name always gives the same stem, so the next write finds
// what a stopped one left.
std::string AsideStem(const std::string& folder, const std::string& name)
{
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    const size_t room = nameMax > kAsideTail + kStemHashSize ? nameMax - kAsideTail : kStemHashSize;
    if (name.size() <= room)
        return name;
    size_t cut = room - kStemHashSize;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    char hash[kStemHashSize + 1];
    std::snprintf(hash, sizeof hash, "~%08x", ComputeCRC32OfString(name.c_str()));
    return name.substr(0, cut) + hash;
}

// Whether name is that of a new file for the target whose new files' names
// start with prefix: the prefix, digits, "-" and digits, and nothing else.
bool IsAsideName(const char* name, const std::string& prefix)
{
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char* at = name + prefix.size();
    for (int part = 0; part < 2; ++part)
    {
        if (part == 1 && *at++ != '-')
            return false;
        if (!std::isdigit(static_cast<unsigned char>(*at)))
            return false;
        while (std::isdigit(static_cast<unsigned char>(*at)))
            ++at;
    }
    return *at == '\0';
}

// Takes the lock a writer holds on its new file from its making until it is
// renamed or removed, waiting while a cleaner holds it. The lock goes with
// the process that held it, and every process that opens the file sees it,
// whatever its process numbers (another pid namespace, another machine of a
// shared folder). False only where the file system has no such locks.
bool HoldWhileWriting(int descriptor)
{
    while (flock(descriptor, LOCK_EX) != 0)
    {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the new files that writers of this target left when they were
// stopped: files named for it that no writer holds. A file a writer holds,
// one that cannot be opened (another user's), anything but a regular file
// and any other name are left alone.
void RemoveStoppedWritersFiles(const std::string& folder, const std::string& prefix)
{
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return;
    const int directory = dirfd(listing);
    while (const struct dirent* entry = readdir(listing))
    {
        struct stat named, held;
        if (!IsAsideName(entry->d_name, prefix) || fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode))
            continue;
        const int file = openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0)
            continue;
        // Only the file locked here goes, not one that took its name since.
        if (flock(file, LOCK_EX | LOCK_NB) == 0 && fstat(file, &held) == 0 && SameFile(held, named) &&
            fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
            unlinkat(directory, entry->d_name, 0);
        close(file);
    }
    closedir(listing);
}

// A new file beside the target, its path stem and this process's number and
// count, readable by its owner alone and held by this writer; -1 when none
// can be made. For a new target, mode receives the permission bits a new
// file of the folder gets (what the creation mask or the folder's default
// access list leave of 0666): the file is made with them, read back, and
// made private before any byte is written; the mask cannot be read without
// changing it for every thread.
int CreateAside(const std::string& stem, mode_t* mode, std::string& aside)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        aside = stem + std::to_string(getpid()) + "-" + std::to_string(s_asideCount++);
        const int descriptor = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0666 : 0600);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            return -1;
        struct stat made, named;
        if (fstat(descriptor, &made) != 0 || (mode && fchmod(descriptor, 0600) != 0))
        {
            const int failure = errno;
            unlink(aside.c_str());
            close(descriptor);
            errno = failure;
            return -1;
        }
        if (mode)
            *mode = made.st_mode & 07777;
        // A file system without locks leaves the file unheld: a cleaner there
        // cannot take it either, and leaves it alone.
        if (!HoldWhileWriting(descriptor) || (lstat(aside.c_str(), &named) == 0 && SameFile(named, made)))
            return descriptor;
        // A cleaner took the file before this writer could, and removed it.
        close(descriptor);
    }
    errno = EEXIST;
    return -1;
}
} // namespace

bool FileUtils::WriteWhole(const char* path, const void* bytes, size_t count, bool durable)
{
    if (!path || !path[0] || (count > 0 && !bytes))
    {
        errno = EINVAL;
        return false;
    }
    std::string target(path);
    struct stat old;
    // A device or a pipe (/dev/null, a terminal, /dev/stdout) has no content
    // to keep and must stay what it is: it is written in place, never
    // replaced by a file.
    if (stat(path, &old) == 0 && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode))
    {
        // Opened without waiting, so that a pipe no one reads fails at once
        // (ENXIO) instead of holding the writer; the writes then wait as usual.
        const int device = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (device < 0)
            return false;
        const int flags = fcntl(device, F_GETFL);
        if (flags < 0 || fcntl(device, F_SETFL, flags & ~O_NONBLOCK) != 0)
        {
            const int failure = errno;
            close(device);
            errno = failure;
            return false;
        }
        const bool written = WriteAll(device, static_cast<const uint8_t*>(bytes), count);
        const int failure = errno;
        if (close(device) != 0 && written)
            return false;
        errno = failure;
        return written;
    }
    const bool exists = lstat(path, &old) == 0;
    if (exists && S_ISLNK(old.st_mode))
    {
        char real[PATH_MAX];
        if (!realpath(path, real) || stat(real, &old) != 0)
            return false;
        target = real;
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string place = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string prefix = AsideStem(folder, target.substr(place.size())) + kWholeAsideInfix;
    // A build's scratch files are neither looked after nor synced one by
    // one: their folder is made, renamed and removed whole.
    if (durable)
        RemoveStoppedWritersFiles(folder, prefix);
    std::string aside;
    mode_t mode = exists ? old.st_mode & 07777 : 0;
    const int descriptor = CreateAside(place + prefix, exists ? nullptr : &mode, aside);
    if (descriptor < 0)
        return false;
    // Private until whole: the file's own bits are given only once the
    // bytes are all there.
    bool written = WriteAll(descriptor, static_cast<const uint8_t*>(bytes), count) &&
                   fchmod(descriptor, mode) == 0 && (!durable || fsync(descriptor) == 0);
    // A copy of the descriptor keeps the file held through the rename; the
    // close still reports a late write error (a network file system's).
    int hold = -1;
    written = written && (hold = fcntl(descriptor, F_DUPFD_CLOEXEC, 0)) >= 0;
    int failure = errno;
    if (close(descriptor) != 0 && written)
    {
        written = false;
        failure = errno;
    }
    if (written && rename(aside.c_str(), target.c_str()) == 0)
    {
        close(hold);
        // The rename itself lasts once the folder is synced; a folder that
        // cannot be opened for that is no failure of the write.
        const int handle = durable ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (handle >= 0)
        {
            fsync(handle);
            close(handle);
        }
        return true;
    }
    if (written)
        failure = errno;
    unlink(aside.c_str());
    if (hold >= 0)
        close(hold);
    errno = failure;
    return false;
}

bool FileUtils::ReadFile(uint32_t, const String& path, Buffer& buffer)
{
    return !path.IsEmpty() && buffer.LoadFromFile(path.GetBuffer(), 0, 0);
}

bool FileUtils::CreateEmptyFile(uint32_t location, const String& path)
{
    if (location > kLocationPlayerSaves || path.IsEmpty())
        return false;
    FILE* file = fopen(path.GetBuffer(), "wb");
    if (!file)
        return false;
    return fclose(file) == 0;
}

bool FileUtils::DeleteFileAt(uint32_t, const String& path) { return DeleteFile(path); }

bool FileUtils::CreateDirectory(uint32_t, const String& path) { return CreateDirectoryRecursive(path); }

bool FileUtils::CopyFile(const String&, const String&, bool) { return false; }

bool FileUtils::GetDirectoryFreeSpace(const String&, uint32_t&) { return false; }

bool FileUtils::HasPersistentStorageManager() { return false; }

bool FileUtils::OpenPersistentStorageManager(bool) { return false; }

bool FileUtils::SetPersistentStorageParameter1(uint32_t value)
{
    s_persistentStorageParameter1 = value;
    return true;
}

bool FileUtils::SetPersistentStorageParameter2(uint32_t value)
{
    s_persistentStorageParameter2 = value;
    return true;
}

uint32_t FileUtils::GetPersistentStorageParameter1() { return s_persistentStorageParameter1; }

uint32_t FileUtils::GetPersistentStorageParameter2() { return s_persistentStorageParameter2; }

bool FileUtils::CheckLocalStorageDevice() { return true; }
bool FileUtils::CheckLocalStorageSpace() { return true; }
bool FileUtils::CheckLocalStorageWriteAccess() { return true; }
bool FileUtils::CheckLocalStorageExistence() { return true; }
bool FileUtils::CheckLocalStorageValidity() { return true; }

void FileUtils::CloseLocalStorageDevice() { s_localStorageDeviceOpen = false; }

bool FileUtils::IsStorageOperationPending() { return s_storageOperationPending; }

bool FileUtils::IsStorageBusy() { return s_storageBusy; }

uint32_t FileUtils::WaitForStorage(uint32_t milliseconds)
{
    if (s_storageWaitHook)
        s_storageWaitHook(milliseconds, s_storageWaitUserData);
    return milliseconds;
}

bool FileUtils::BeginStorageOperation()
{
    if (s_storageBusy)
        return false;
    s_lastStorageError = nullptr;
    return true;
}

void* FileUtils::GetLastStorageError() { return s_lastStorageError; }

bool FileUtils::OnFileRemoved(const String&) { return false; }

void FileUtils::SetStorageState(bool busy, bool operationPending, void* lastError)
{
    s_storageBusy = busy;
    s_storageOperationPending = operationPending;
    s_lastStorageError = lastError;
}

void FileUtils::SetStorageWaitHook(StorageWaitHook hook, void* userData)
{
    s_storageWaitHook = hook;
    s_storageWaitUserData = hook ? userData : nullptr;
}

} // namespace EngineCore
} // namespace Orrery
