// What the libFuzzer targets share: a reader that takes bytes off the front
// of an input, a scratch home folder with the Kernel initialised once per
// process, and whole-file writes and reads. Fuzz targets only.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FuzzSupport {

// Bytes taken in order; past the end every value is 0 and every run empty.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    uint32_t U16()
    {
        uint32_t low = Byte();
        return low | (static_cast<uint32_t>(Byte()) << 8);
    }
    uint32_t U32()
    {
        uint32_t low = U16();
        return low | (U16() << 16);
    }
    std::vector<uint8_t> Take(size_t count)
    {
        count = count < Left() ? count : Left();
        std::vector<uint8_t> bytes(m_data + m_position, m_data + m_position + count);
        m_position += count;
        return bytes;
    }
    std::vector<uint8_t> Rest() { return Take(Left()); }
    size_t Left() const { return m_size - m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

inline bool WriteFile(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = (size == 0 || fwrite(bytes, 1, size, file) == size);
    return fclose(file) == 0 && written;
}

inline std::string ReadFile(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

// The scratch folders made by this process, removed when it exits normally
// (run-fuzz.sh removes what a crash leaves behind).
inline std::vector<std::string>& ScratchFolders()
{
    static std::vector<std::string>* folders = [] {
        static std::vector<std::string> made;
        atexit([] {
            for (const std::string& folder : made)
                nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        });
        return &made;
    }();
    return *folders;
}

// A fresh scratch folder (with a trailing "/") and the given subfolders, under
// $TMPDIR (else /tmp).
inline std::string MakeScratchFolder(const std::vector<std::string>& folders)
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumo-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data()))
        abort();
    ScratchFolders().push_back(name.data());
    std::string root = std::string(name.data()) + "/";
    for (const std::string& folder : folders)
    {
        std::string path = root;
        for (size_t start = 0; start < folder.size();)
        {
            size_t slash = folder.find('/', start);
            if (slash == std::string::npos)
                slash = folder.size();
            path += folder.substr(start, slash - start) + "/";
            mkdir(path.c_str(), 0700);
            start = slash + 1;
        }
    }
    return root;
}

// The Kernel, initialised once for the process with its home in a scratch
// folder, logging off. Returns the home folder.
inline const std::string& KernelHome(const std::vector<std::string>& folders)
{
    static std::string home = [&] {
        using namespace Orrery::EngineCore;
        Log::SetEnabled(0);
        std::string root = MakeScratchFolder(folders);
        Kernel* kernel = Kernel::GetInstance();
        if (!kernel->Init(1))
            abort();
        kernel->SetHomeDirectory(String(root.c_str()));
        return root;
    }();
    return home;
}

// The resource target's types; an input's first byte, modulo the count,
// is an index here (the seed writer writes the same index).
const uint32_t kResourceTypes[] = {
    Orrery::EngineCore::kResourceTypeMaterial,      Orrery::EngineCore::kResourceTypeFont,
    Orrery::EngineCore::kResourceTypeXMLTemplate,   Orrery::EngineCore::kResourceTypeAnimClip,
    Orrery::EngineCore::kResourceTypeAnimBank,      Orrery::EngineCore::kResourceTypeSound,
    Orrery::EngineCore::kResourceTypeMusic,         Orrery::EngineCore::kResourceTypeParticleSystem,
    Orrery::EngineCore::kResourceTypeCursor,        Orrery::EngineCore::kResourceTypeTextureClip,
    Orrery::EngineCore::kResourceTypeSoundBank,     Orrery::EngineCore::kResourceTypePolygonTrail,
    Orrery::EngineCore::kResourceTypeTextureCube,   Orrery::EngineCore::kResourceTypeRenderMap,
    Orrery::EngineCore::kResourceTypeHeightMap,     Orrery::EngineCore::kResourceTypePixelMap};
const uint32_t kResourceTypeCount = sizeof(kResourceTypes) / sizeof(kResourceTypes[0]);

typedef std::vector<uint8_t> Bytes;
typedef bool (*Decoder)(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t& length);

// Decodes into capacity bytes followed by one guard byte and aborts when the
// decoder writes past the capacity or claims more than it. A decoder that
// takes no destination for no room gets null then.
inline bool DecodeGuarded(Decoder decode, const Bytes& stream, uint32_t capacity, Bytes& out,
                          bool nullWhenNoRoom = false)
{
    out.assign(capacity + 1, 0xEE);
    uint32_t length = capacity;
    uint8_t* destination = capacity || !nullWhenNoRoom ? out.data() : nullptr;
    bool decoded = decode(stream.data(), static_cast<uint32_t>(stream.size()), destination, length);
    if (length > capacity || out[capacity] != 0xEE)
        abort();
    out.resize(length);
    return decoded;
}

} // namespace FuzzSupport
