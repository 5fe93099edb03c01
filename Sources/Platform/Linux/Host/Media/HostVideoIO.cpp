#include "HostVideoIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

// Named, not anonymous: unity builds put host files into one.
namespace VideoNodes {

// /dev/video<N> in the order of N, or the folder LUMO_VIDEO_DEVICE_DIR names
// (tests point it at an empty one, so that a camera of the machine never
// shows in their lists).
class KernelVideoIO : public HostVideoIO
{
public:
    std::vector<std::string> ListNodes() override
    {
        const char* folder = std::getenv("LUMO_VIDEO_DEVICE_DIR");
        const std::string base = folder && *folder ? folder : "/dev";
        std::vector<std::pair<long, std::string>> found;
        if (DIR* dir = opendir(base.c_str()))
        {
            while (const dirent* entry = readdir(dir))
            {
                const char* name = entry->d_name;
                if (std::strncmp(name, "video", 5) != 0 || name[5] < '0' || name[5] > '9')
                    continue;
                char* end = nullptr;
                const long number = std::strtol(name + 5, &end, 10);
                if (*end == '\0')
                    found.emplace_back(number, base + "/" + name);
            }
            closedir(dir);
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> nodes;
        for (const auto& node : found)
            nodes.push_back(node.second);
        return nodes;
    }

    // Non-blocking: a frame that is not ready yet never holds up the loop.
    int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

    void Close(int descriptor) override { ::close(descriptor); }

    int Ioctl(int descriptor, unsigned long request, void* argument) override
    {
        return ::ioctl(descriptor, request, argument);
    }

    void* Map(int descriptor, size_t length, int64_t offset) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, offset);
        return address == MAP_FAILED ? nullptr : address;
    }

    void Unmap(void* address, size_t length) override { ::munmap(address, length); }
};

HostVideoIO*& Installed()
{
    static HostVideoIO* s_installed = nullptr;
    return s_installed;
}

} // namespace VideoNodes

HostVideoIO& HostVideoIO::Get()
{
    static VideoNodes::KernelVideoIO s_kernel;
    HostVideoIO* installed = VideoNodes::Installed();
    return installed ? *installed : s_kernel;
}

void HostVideoIO::Install(HostVideoIO* io) { VideoNodes::Installed() = io; }

} // namespace Platform
} // namespace Orrery
