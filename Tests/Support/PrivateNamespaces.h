// Namespaces of its own for a forked test process, so that a test can show
// what a user meets in a container or a sandbox: no /proc, a full disk,
// process numbers that another process of the same files cannot see.
// Test support; call it in a forked child, which is single-threaded.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace PrivateNamespaces {

inline bool WriteProcFile(const char* path, const std::string& text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written;
}

// Moves this process into new namespaces of kinds (CLONE_NEWNS,
// CLONE_NEWPID...): directly as root, otherwise inside a new user namespace
// in which this user is root. With CLONE_NEWNS every mount becomes private,
// so that what is mounted here is seen nowhere else; with CLONE_NEWPID only
// the children forked afterwards are in the new one. False when the system
// allows neither.
inline bool Enter(int kinds)
{
    if (unshare(kinds) != 0)
    {
        const std::string user = std::to_string(geteuid()), group = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | kinds) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + user + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + group + " 1"))
            return false;
    }
    return !(kinds & CLONE_NEWNS) || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A new mount namespace in which folder is a new tmpfs of size bytes.
inline bool MountScratch(const std::string& folder, unsigned long size)
{
    return Enter(CLONE_NEWNS) &&
           mount("scratch", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) == 0;
}

} // namespace PrivateNamespaces
