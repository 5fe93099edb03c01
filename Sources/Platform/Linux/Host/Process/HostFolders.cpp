/*
 * Builds the chain from environment to usable folder: GetDataFolder picks the place, CreateFolders
 * makes each level of a path, and PrepareDataFolder runs both for two subfolders and turns a
 * failure into text. The reason for a failure travels in errno, so no other system call may come
 * between the failing step and the strerror that reads it. The remaining functions answer small
 * questions about paths and the running program.
 */
#include "HostFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orrery {
namespace Platform {

namespace {
// Relative folders would follow the current folder: a run started elsewhere
// would find no saves.
bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// $HOME, else the password database's home of this user; "" when neither
// names an absolute folder.
std::string HomeFolder()
{
    if (const char* home = getenv("HOME"); IsAbsolute(home))
        return home;
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size; 16384 bytes are used then.
    std::vector<char> text(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null, so both are tested. pw_dir points into text
    // and is copied into the result before text goes.
    if (getpwuid_r(getuid(), &entry, text.data(), text.size(), &found) == 0 && found && IsAbsolute(found->pw_dir))
        return found->pw_dir;
    return "";
}
} // namespace

std::string HostFolders::GetDataFolder()
{
    // Taken even when relative, unlike the two below; an empty value counts as unset.
    if (const char* own = getenv("LUMO_DATA_HOME"); own && own[0])
        return own;
    if (const char* xdg = getenv("XDG_DATA_HOME"); IsAbsolute(xdg))
        return std::string(xdg) + "/Lumo";
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/.local/share/Lumo";
}

bool HostFolders::CreateFolders(const std::string& path, std::string* failed)
{
    // Starting at 1 skips the root's slash: "/a/b" makes "/a" at slash 2, then the whole path at
    // npos.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1))
    {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && (errno != EEXIST || !IsFolder(part.c_str())))
        {
            // A file holds the name.
            if (errno == EEXIST)
                errno = ENOTDIR;
            if (failed)
                *failed = part;
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

std::string HostFolders::PrepareDataFolder()
{
    const std::string data = WithoutTrailingSlash(GetDataFolder());
    if (data.empty())
        return kNoHomeReason;
    for (const std::string& folder : {GetDocumentsFolder(), GetCachesFolder() + "Cache"})
    {
        // CreateFolders leaves this alone on success, so a failed access check still names the
        // folder.
        std::string failed = folder;
        if (CreateFolders(folder, &failed) && access(folder.c_str(), W_OK | X_OK) == 0)
            continue;
        const std::string reason = std::strerror(errno);
        failed = WithoutTrailingSlash(failed);
        // With data "/d", an unwritable Documents gives "'/d/Documents': " and the reason; if "/d"
        // itself cannot be made, the reason stands alone.
        return failed == data ? reason : "'" + failed + "': " + reason;
    }
    return "";
}

std::string HostFolders::WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool HostFolders::IsFile(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool HostFolders::IsFolder(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string HostFolders::GetExecutableFolder()
{
    char path[4096];
    // readlink writes no terminator, so the string is built from the length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // A full buffer may hold a cut path.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path))
        return ".";
    std::string program(path, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : program.substr(0, slash);
}

} // namespace Platform
} // namespace Orrery
