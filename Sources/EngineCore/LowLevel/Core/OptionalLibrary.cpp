#include "OptionalLibrary.h"

#include <dlfcn.h>

namespace Orrery {
namespace EngineCore {

OptionalLibrary::OptionalLibrary(const char* name, const char* what) : m_what(what)
{
    // Local: its symbols stay out of the lookups of libraries loaded later.
    m_handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
    {
        const char* why = dlerror();
        m_failure = m_what + " cannot be loaded (" + (why ? why : name) + ")";
    }
}

void* OptionalLibrary::FindSymbol(const char* symbol)
{
    if (!m_handle)
        return nullptr;
    void* found = dlsym(m_handle, symbol);
    if (!found && m_failure.empty())
        m_failure = m_what + " lacks " + symbol;
    return found;
}

} // namespace EngineCore
} // namespace Orrery
