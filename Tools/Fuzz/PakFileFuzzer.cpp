// libFuzzer target of the pack reader: each input is a pack file that is
// validated, opened with plug-in handling (expected, never written), and
// read entry by entry, whole, by range and into reserved buffers.
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Orrery::EngineCore;

namespace {

const char* InputPath()
{
    static std::string path = FuzzSupport::MakeScratchFolder({}) + "input.kvk";
    return path.c_str();
}

void ReadEveryEntry(PakFile& pack)
{
    for (uint32_t i = 0; i < pack.GetEntries().GetCount(); ++i)
    {
        String name(pack.GetEntries().GetValueAt(i).name);
        Buffer out;
        uint32_t size = 0, stored = 0;
        pack.OpenFile(name, &out, size);
        pack.OpenFile(name, &out, size, 4090, 64);
        pack.GetEntryCRC(name);
        // The file manager's line: buffers reserved from the reported sizes.
        if (pack.GetEntrySizes(name, stored, size) && stored < (1u << 20) && size < (1u << 20))
        {
            Buffer work, data;
            work.Reserve(stored);
            data.Reserve(size);
            pack.ReadFile(name, work, data, 0, 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        Log::SetEnabled(1);
        PakFile::SetExternalPlugins(true);
        return true;
    }();
    (void)once;
    FILE* file = fopen(InputPath(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    String path(InputPath());
    PakFile::ValidateFile(path, 0, true);
    PakFile pack;
    String gameName("Games/"), pluginFolder("/nonexistent/lumo-fuzz/");
    if (pack.Open(path, &gameName, String("gam"), 0, &pluginFolder))
    {
        pack.SetMounted(true);
        ReadEveryEntry(pack);
    }
    pack.Close();
    // libFuzzer ends with _Exit: no file is left behind at any point.
    unlink(InputPath());
    return 0;
}
