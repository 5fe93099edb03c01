// libFuzzer target of an XML value received over a transfer: the script API's
// receive starts a download into the download cache (wired to the Kernel as
// the client wires it, without a network), the input arrives through the
// transfer's data callback in pieces of a size the first bytes choose, with
// the receive status asked between pieces, and the completed file is parsed
// into the value (frames of the file thread's writes go by until it is),
// written back as text and sent. A second receive into the same value then
// fails in the transfer and must read as failed. Status reads must stay
// within 0 to 1 and end at 1 or -3.
#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

CacheManager* SetUpCache()
{
    FuzzSupport::KernelHome({"Cache"});
    CacheManager* cache = new CacheManager();
    cache->Setup(nullptr, Kernel::GetInstance());
    cache->SetRoot(String("fuzz"));
    return cache;
}

// The cache's key of the value's transfer file.
String TransferKey(const XMLObject& document)
{
    char name[64];
    snprintf(name, sizeof(name), "%s/%u.xml", Kernel::kTemporaryCacheName, document.GetSerial());
    return Kernel::GetCacheFileName(String(name));
}

void Fail(const char* what, float status)
{
    fprintf(stderr, "XML receive fuzzer: %s (status %g)\n", what, status);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CacheManager* cache = SetUpCache();
    FuzzSupport::Input in(data, size);
    const uint32_t piece = 1 + (in.U16() & 0x3FFF);
    const bool totalKnown = (in.Byte() & 1) != 0;
    const FuzzSupport::Bytes body = in.Rest();

    XMLObject* document = Memory::New<XMLObject>(kMemCategoryAI);
    if (!XMLAPI::Receive(document, String("http://fuzz/document.xml"), String()))
        Fail("the receive did not start", 0.0f);
    CacheFileEntry* entry = cache->FindEntry(TransferKey(*document));
    if (!entry)
        Fail("the receive made no cache entry", 0.0f);
    const uint32_t total = totalKnown ? static_cast<uint32_t>(body.size()) : 0;
    size_t offset = 0;
    do
    {
        const size_t count = body.size() - offset < piece ? body.size() - offset : piece;
        const bool last = offset + count == body.size();
        CacheManager::FileDataCallback(count ? body.data() + offset : nullptr, static_cast<int32_t>(count), total,
                                       last ? 1 : 0, nullptr, entry, cache);
        offset += count;
        const float status = XMLAPI::GetReceiveStatus(document);
        if (!(status == -3.0f || (status >= 0.0f && status <= 1.0f)))
            Fail("a receive reads out of range", status);
    } while (offset < body.size());
    // The cache file is written on the file thread; frames go on until the
    // value is parsed or refused (a receive that never ends is a time-out).
    FileManager* files = Kernel::GetInstance()->GetFileManager();
    for (float status = XMLAPI::GetReceiveStatus(document); status != 1.0f && status != -3.0f;
         status = XMLAPI::GetReceiveStatus(document))
    {
        if (!(status >= 0.0f && status < 1.0f))
            Fail("a completed receive is neither parsed nor refused", status);
        files->Update();
        usleep(100);
    }

    XMLDisplayOptions options = XMLAPI::PlainWriteOptions();
    XMLAPI::ToString(document->GetRootElement(), options);
    XMLAPI::Send(document, String("http://fuzz/back.xml"));

    // The same value again: the transfer fails.
    if (XMLAPI::Receive(document, String("http://fuzz/again.xml"), String("X-Fuzz: 1")))
    {
        entry = cache->FindEntry(TransferKey(*document));
        if (entry)
            CacheManager::FileDataCallback(nullptr, kHTTPFailed, 0, 1, nullptr, entry, cache);
        const float status = XMLAPI::GetReceiveStatus(document);
        if (status >= 0.0f && status < 1.0f)
            Fail("a failed receive still reads as under way", status);
    }
    cache->RemoveEntry(TransferKey(*document));
    Memory::Delete(document);
    return 0;
}
