// libFuzzer target of the client configuration file: each input is read as
// "LumoClient.cfg" in the Kernel's home folder; the table must stay within its
// 64 entries, and writing it back then reading it again gives the same table,
// less the keys that begin with "[" (read only after a blank line, written
// back as section lines).
#include "ClientCore/Engine/ClientConfigFile.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = FuzzSupport::KernelHome({});
    if (!FuzzSupport::WriteFile(home + "LumoClient.cfg", data, size))
        abort();
    ClientConfigFile file{String()};
    if (file.GetCount() > ClientConfigFile::kMaxEntryCount)
        abort();
    file.Write();
    ClientConfigFile again{String()};
    uint32_t j = 0;
    for (uint32_t i = 0; i < file.GetCount(); ++i)
    {
        if (file.GetKeyAt(i).GetBuffer()[0] == '[')
            continue;
        if (j >= again.GetCount() || again.GetKeyAt(j) != file.GetKeyAt(i) ||
            again.GetValueAt(j) != file.GetValueAt(i))
            abort();
        ++j;
    }
    if (j != again.GetCount())
        abort();
    return 0;
}
