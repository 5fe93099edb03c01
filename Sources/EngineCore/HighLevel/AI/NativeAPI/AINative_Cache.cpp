// The natives of the script package "cache": the Kernel's cache services.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Cache.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace CacheNatives {

// Lets scripts drive the Kernel's file cache: a native unpacks the caller's argument array, passes
// the file name to the Kernel singleton or to CacheAPI, and writes its answer, if it has one, to
// the results array. The return value is the number of results, so commands return 0. Natives that
// differ only in the Kernel method they call share a template, and kEntries ties the script slots
// to the functions. The Kernel pointer is dereferenced untested, so the instance must exist before
// a script calls in.
Kernel& TheKernel() { return *Kernel::GetInstance(); }

// The header only when the caller gave a third argument.
int32_t AddFile(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    TheKernel().CacheAddFile(in.ReadString(0), in.ReadString(1), count >= 3 ? in.ReadString(2) : String(), false);
    return 0;
}

int32_t AddStreamFile(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // A third script argument is ignored here: the header is the empty String, and the final true
    // is what marks the entry as a stream.
    TheKernel().CacheAddFile(in.ReadString(0), in.ReadString(1), String(), true);
    return 0;
}

// -1 without a cache.
template <float (Kernel::*Status)(const String&)>
int32_t GetStatus(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The Kernel method is a template argument, so the receive and send queries share this body
    // and differ only in the table.
    out.Number((TheKernel().*Status)(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

template <void (Kernel::*Act)(const String&)>
int32_t ActOnFile(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    (TheKernel().*Act)(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

int32_t RemoveFile(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    TheKernel().CacheRemoveFile(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

int32_t SendFile(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(TheKernel().CacheSendFile(in.ReadString(0), in.ReadString(1)));
    return out.Count();
}

int32_t GetFileProperty(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    float value = 0.0f;
    // The value is pushed only on success. A failed lookup gives nil, which lets a script tell it
    // from a property that really is 0.
    if (CacheAPI::GetFileProperty(in.ReadString(0), in.Index(1), value))
        out.Number(value);
    else
        out.Nil();
    return out.Count();
}

// A native text: it ends at the content's first zero byte.
int32_t GetFileContentAsString(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Text(CacheAPI::GetFileContent(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

int32_t Empty(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    TheKernel().CacheEmpty();
    return 0;
}

// The functions share one signature, so the compiler would accept a slot paired with the wrong
// one. The getFileContent and createFile slots are in the table of CacheBufferNatives instead.
const AINativeEntry kEntries[] = {
    {kSlot_cache_addFile, &AddFile},
    {kSlot_cache_addStreamFile, &AddStreamFile},
    {kSlot_cache_getFileStatus, &GetStatus<&Kernel::CacheGetFileStatus>},
    {kSlot_cache_pauseFileReceiving, &ActOnFile<&Kernel::CachePauseFile>},
    {kSlot_cache_resumeFileReceiving, &ActOnFile<&Kernel::CacheResumeFile>},
    {kSlot_cache_cancelFileReceiving, &ActOnFile<&Kernel::CacheCancelFile>},
    {kSlot_cache_sendFile, &SendFile},
    {kSlot_cache_getFileSendStatus, &GetStatus<&Kernel::CacheGetFileSendStatus>},
    {kSlot_cache_removeFile, &RemoveFile},
    {kSlot_cache_getFileProperty, &GetFileProperty},
    {kSlot_cache_getFileContentAsString, &GetFileContentAsString},
    {kSlot_cache_empty, &Empty},
};

} // namespace CacheNatives

AINativeEntryList GetNativesCache() { return MakeNativeEntryList(CacheNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
