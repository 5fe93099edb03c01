// The calls the camera capture makes on video device nodes: list, open,
// ioctl, map and close. The kernel's own calls answer by default; tests
// install a fake device that answers the same calls. Platform layer, main
// thread only; the installed object is borrowed, never owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class HostVideoIO
{
public:
    virtual ~HostVideoIO() = default;

    // The video nodes to look at, in the order they are listed.
    virtual std::vector<std::string> ListNodes() = 0;
    // A descriptor, or -1 with errno set (EBUSY, ENOENT, ...).
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int descriptor) = 0;
    // 0, or -1 with errno set; EINTR is retried by the caller.
    virtual int Ioctl(int descriptor, unsigned long request, void* argument) = 0;
    // Null when the mapping failed.
    virtual void* Map(int descriptor, size_t length, int64_t offset) = 0;
    virtual void Unmap(void* address, size_t length) = 0;

    // The calls in use: the installed ones, else the kernel's.
    static HostVideoIO& Get();
    // Null goes back to the kernel's calls.
    static void Install(HostVideoIO* io);
};

} // namespace Platform
} // namespace Orrery
