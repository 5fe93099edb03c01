// libFuzzer target of the download cache's file readers: each input is a
// file in the cache folder, read by the header loader of an entry keyed
// "k" and by the validity check. A loaded header must lie within the file
// and the limit, and a header the loader accepts must be one the validity
// check's header test accepts too.
#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = FuzzSupport::KernelHome({"Cache"});
    const std::string path = home + "Cache/entry";
    if (!FuzzSupport::WriteFile(path, data, size))
        abort();
    static CacheManager* cache = new CacheManager();
    cache->IsValidCacheFile(String(path.c_str()));
    CacheFileEntry entry;
    entry.SetURL(String("k"));
    if (entry.LoadCacheHeader(String(path.c_str())))
    {
        uint16_t length = entry.GetHeaderLength();
        if (length > CacheFileEntry::kHeaderMaxLength || length > size)
            abort();
        if (CacheFileEntry::CheckCacheHeaderBytes(data, static_cast<uint32_t>(size)) != length)
            abort();
    }
    return 0;
}
