// libFuzzer target of the pack writer and reader together: each input
// describes a pack (version, method, key form, sharing) and up to eight
// files, each a piece of the input repeated to a chosen size, some stored
// with only their head scrambled. The pack the writer makes must validate,
// open, and give back every file's bytes exactly, whole and through the
// file manager's reserved-buffer read.
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "FuzzSupport.h"
#include "PackWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef LumoPack::Bytes Bytes;

const std::string& PackPath()
{
    static std::string path = FuzzSupport::MakeScratchFolder({}) + "pack.kvk";
    return path;
}

[[noreturn]] void Fail(const char* what, const std::string& name, unsigned version)
{
    fprintf(stderr, "pack round trip: %s (%s, version %u)\n", what, name.c_str(), version);
    abort();
}

bool Same(const Buffer& buffer, const Bytes& bytes)
{
    return buffer.GetSize() == bytes.size() &&
           (bytes.empty() || std::memcmp(buffer.GetData(), bytes.data(), bytes.size()) == 0);
}

void CheckEntry(PakFile& pack, const std::string& name, const Bytes& content, unsigned version)
{
    String key(name.c_str());
    Buffer out;
    uint32_t size = 0;
    if (!pack.OpenFile(key, &out, size))
        Fail("an entry does not read", name, version);
    if (size != content.size() || !Same(out, content))
        Fail("an entry reads back other bytes", name, version);
    uint32_t stored = 0;
    if (!pack.GetEntrySizes(key, stored, size) || size != content.size())
        Fail("an entry reports another size", name, version);
    Buffer work, data;
    work.Reserve(stored);
    data.Reserve(size);
    if (!pack.ReadFile(key, work, data, 0, 0) || !Same(data, content))
        Fail("an entry reads back other bytes into reserved buffers", name, version);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        Log::SetEnabled(0);
        return true;
    }();
    (void)once;
    static const unsigned kVersions[] = {0, 1, 2, 3, 4, 5, 6, 9};
    FuzzSupport::Input in(data, size);
    uint8_t settings = in.Byte();
    LumoPack::Options options;
    options.version = kVersions[settings & 7];
    options.method = (settings & 8) ? LumoPack::kMethodLZMA : LumoPack::kMethodZlib;
    options.keyPlusConstant = settings & 16;
    options.shareIdentical = settings & 32;
    options.key = in.U32();

    LumoPack::PackWriter writer(options);
    std::vector<std::pair<std::string, Bytes>> files;
    uint32_t count = 1 + in.Byte() % 8;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t form = in.Byte();
        uint32_t fileSize = in.U16() % (form & 0x80 ? 65536 : 512);
        Bytes piece = in.Take(1 + in.Byte());
        Bytes content;
        // A copy of the previous file when asked, else the piece repeated.
        if ((form & 0x40) && !files.empty())
            content = files.back().second;
        else if (!piece.empty())
            for (uint32_t j = 0; j < fileSize; ++j)
                content.push_back(static_cast<uint8_t>(piece[j % piece.size()] + (form & 0x20 ? j / piece.size() : 0)));
        std::string name = (form & 1 ? "music/" : "") + std::string("file") + std::to_string(i) + ".bin";
        writer.AddFile(name, content, form & 2);
        files.emplace_back(name, content);
    }
    Bytes pack;
    if (!writer.Write(pack))
        return 0;
    if (!FuzzSupport::WriteFile(PackPath(), pack.data(), pack.size()))
        abort();

    String path(PackPath().c_str());
    if (!PakFile::ValidateFile(path, 0, true))
        Fail("the pack does not validate", "", options.version);
    PakFile reader;
    if (!reader.Open(path, nullptr, String(), 0, nullptr))
        Fail("the pack does not open", "", options.version);
    reader.SetMounted(true);
    for (const auto& file : files)
        CheckEntry(reader, file.first, file.second, options.version);
    reader.Close();
    unlink(PackPath().c_str());
    return 0;
}
