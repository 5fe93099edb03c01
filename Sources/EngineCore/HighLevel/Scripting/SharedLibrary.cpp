/*
 * Wraps dlopen, dlsym and dlclose around one handle, and logs the system's error text when opening
 * or lookup fails.
 */
#include "SharedLibrary.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>
#include <dlfcn.h>

namespace Orrery {
namespace EngineCore {

namespace {
void WarnSystemError()
{
    const char* text = dlerror();
    Log::Warning(kLogCategoryNone, text ? text : "unknown dynamic library error");
}
} // namespace

bool SharedLibrary::Open(const char* path)
{
    Close();
    if (!path)
        path = "";
    if (std::strncmp(path, "file://", 7) == 0)
        path += 7;
    m_handle = dlopen(*path ? path : nullptr, RTLD_LAZY);
    if (!m_handle)
        WarnSystemError();
    return m_handle != nullptr;
}

void* SharedLibrary::GetSymbol(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    // Clears any older error, so the text read after dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(m_handle, name);
    if (!symbol)
        WarnSystemError();
    return symbol;
}

void SharedLibrary::Close()
{
    if (!m_handle)
        return;
    dlclose(m_handle);
    m_handle = nullptr;
}

} // namespace EngineCore
} // namespace Orrery
