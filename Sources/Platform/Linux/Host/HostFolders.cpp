/*
 * Works out where the user's data and the running program live, and creates or tests folders on
 * disk. It keeps no state: each call asks the environment or the file system afresh.
 */
#include "HostFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

std::string HostFolders::GetDataFolder()
{
    // A variable set but empty counts as unset; this one is taken whole, with no "/Lumo" added.
    if (const char* own = getenv("LUMO_DATA_HOME"); own && own[0])
        return own;
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && xdg[0])
        return std::string(xdg) + "/Lumo";
    const char* home = getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/.local/share/Lumo";
}

bool HostFolders::CreateFolders(const std::string& path)
{
    // For "/a/b" this makes "/a", then "/a/b"; starting at 1 skips the root's slash.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1))
    {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST also comes back for a plain file, so the last word is whether path is now a folder.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // A full buffer may hold a cut path.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path))
        return ".";
    // readlink writes no terminating zero, so the length bounds the string.
    std::string program(path, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program directly under the root, "/x", gives "/" and not an empty string.
    return slash == 0 ? "/" : program.substr(0, slash);
}

} // namespace Platform
} // namespace Orrery
