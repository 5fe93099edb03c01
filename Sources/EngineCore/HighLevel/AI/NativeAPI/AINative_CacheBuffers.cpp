// The two native-only natives of the script package "cache": file contents
// moved between the download cache and memory owned by native code, whose
// address travels as a type-0x80 value (all 64 bits here), never a handle.
#include "AINativeConventions.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace CacheBufferNatives {

typedef LumoX::AIVariable Value;

// cache.getFileContent ( sFileName, pBuffer [, nSize] ): the caller cannot be
// asked how much room it has, so a third argument, when given, is that room
// and a larger file is refused.
int32_t GetFileContent(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    void* target = in.Address(1);
    const bool limited = in[2].type == Value::kTypeNumber;
    bool copied = false;
    if (in[0].type == Value::kTypeString && target && in.Text(0)[0] != '\0')
    {
        File file;
        if (file.OpenForLoad(in.Text(0), true, "", false, 0, false))
        {
            const Buffer& content = file.GetBuffer();
            if (content.GetSize() > 0 && (!limited || content.GetSize() <= in.Index(2)))
            {
                std::memcpy(target, content.GetData(), content.GetSize());
                copied = true;
            }
            file.Close();
        }
    }
    out.Boolean(copied);
    return out.Count();
}

// cache.createFile ( sFileName, pBuffer, nSize )
int32_t CreateFile(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const void* source = in.Address(1);
    bool stored = false;
    if (in[0].type == Value::kTypeString && source && in[2].type == Value::kTypeNumber && in.Number(2) > 0.0f)
    {
        Kernel* kernel = Kernel::GetInstance();
        const String name(in.Text(0));
        Buffer data;
        stored = data.AddData(in.Index(2), source) && kernel->CacheWriteFile(name, data) &&
                 kernel->CacheGetFileStatus(name) > 0.0f;
    }
    out.Boolean(stored);
    return out.Count();
}

const AINativeEntry kEntries[] = {
    {kSlot_cache_getFileContent, &GetFileContent},
    {kSlot_cache_createFile, &CreateFile},
};

} // namespace CacheBufferNatives

AINativeEntryList GetNativesCacheBuffers() { return MakeNativeEntryList(CacheBufferNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
