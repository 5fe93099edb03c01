#include "AIScriptAPI_Cache.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

bool CacheAPI::GetFileProperty(const String& fileName, uint32_t property, float& value)
{
    // Scripts have only ever had the image sizes: the kernel's file size
    // answer stays out of this door.
    const bool imageSize = property == Kernel::kCachePropertyWidth || property == Kernel::kCachePropertyHeight;
    return imageSize && Kernel::GetInstance()->CacheGetFileProperty(fileName, property, value);
}

String CacheAPI::GetFileContent(const String& fileName)
{
    const String cacheName = Kernel::GetCacheFileName(fileName);
    File file;
    // Text form without separators: one token of the whole content.
    bool opened = !cacheName.IsEmpty() && file.OpenForLoad(cacheName.GetBuffer(), false, "", false, 0, false);
    if (!opened && !fileName.IsEmpty())
        opened = file.OpenForLoad(fileName.GetBuffer(), false, "", false, 0, false);
    String content;
    if (opened)
    {
        file.ReadString(content);
        file.Close();
    }
    return content;
}

// Named, not anonymous: unity builds put packages into one file.
namespace CachePackage {

Kernel& TheKernel() { return *Kernel::GetInstance(); }

// cache.addFile ( sFileName, sFileURI, sOptionalHeader )
int AddFile(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().CacheAddFile(ReadString(state, 1), ReadString(state, 2),
                             HasArgument(state, 3) ? ReadString(state, 3) : String(), false);
    return check.Return(0);
}

// cache.addStreamFile ( sFileName, sFileURI ): the kernel streams movies only
int AddStreamFile(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().CacheAddFile(ReadString(state, 1), ReadString(state, 2), String(), true);
    return check.Return(0);
}

// ( sFileName ): a status of the named file, -1 without a cache.
int PushFileStatus(lua_State* state, float (Kernel::*status)(const String&))
{
    LuaStackCheck check(state);
    PushNumber(state, (TheKernel().*status)(ReadString(state, 1)));
    return check.Return(1);
}

// ( sFileName ): one kernel call on the named file, nothing returned.
int ActOnFile(lua_State* state, void (Kernel::*act)(const String&))
{
    LuaStackCheck check(state);
    (TheKernel().*act)(ReadString(state, 1));
    return check.Return(0);
}

// cache.getFileStatus ( sFileName ): -1 without a cache
int GetFileStatus(lua_State* state) { return PushFileStatus(state, &Kernel::CacheGetFileStatus); }

// cache.pauseFileReceiving ( sFileName )
int PauseFileReceiving(lua_State* state) { return ActOnFile(state, &Kernel::CachePauseFile); }

// cache.resumeFileReceiving ( sFileName )
int ResumeFileReceiving(lua_State* state) { return ActOnFile(state, &Kernel::CacheResumeFile); }

// cache.cancelFileReceiving ( sFileName )
int CancelFileReceiving(lua_State* state) { return ActOnFile(state, &Kernel::CacheCancelFile); }

// cache.sendFile ( sFileName, sFileURI )
int SendFile(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, TheKernel().CacheSendFile(ReadString(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// cache.getFileSendStatus ( sFileName ): -1 without a cache
int GetFileSendStatus(lua_State* state) { return PushFileStatus(state, &Kernel::CacheGetFileSendStatus); }

// cache.removeFile ( sFileName )
int RemoveFile(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().CacheRemoveFile(ReadString(state, 1));
    return check.Return(0);
}

// cache.empty ( )
int Empty(lua_State* state)
{
    LuaStackCheck check(state);
    TheKernel().CacheEmpty();
    return check.Return(0);
}

// cache.getFileProperty ( sFileName, kProperty ): an image's width or
// height; nil for any other property or file.
int GetFileProperty(lua_State* state)
{
    LuaStackCheck check(state);
    float value = 0.0f;
    if (CacheAPI::GetFileProperty(ReadString(state, 1), ReadIndex(state, 2), value))
        PushNumber(state, value);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// cache.getFileContentAsString ( sFileName ): every byte, zeros included.
int GetFileContentAsString(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, CacheAPI::GetFileContent(ReadString(state, 1)));
    return check.Return(1);
}

} // namespace CachePackage

#include "Generated/AIScriptAPI_CacheTable.inc"

} // namespace EngineCore
} // namespace Orrery
