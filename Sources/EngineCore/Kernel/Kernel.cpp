#include "Kernel.h"

#include <new>

namespace Orrery {
namespace EngineCore {

namespace {
alignas(Kernel) unsigned char s_kernelStorage[sizeof(Kernel)];
Kernel* s_kernel = nullptr;
} // namespace

Kernel* Kernel::GetInstance()
{
    // Constructed in place on first use and never destroyed, so no static
    // destructor can release its strings after the string manager.
    if (!s_kernel)
        s_kernel = new (s_kernelStorage) Kernel();
    return s_kernel;
}

void Kernel::SetHomeDirectory(const String& path)
{
    m_homeDirectory = path;
    uint32_t count = m_homeDirectory.GetCharCount();
    if (count == 0)
        return;
    char last = m_homeDirectory.GetBuffer()[count - 1];
    if (last != '/' && last != '\\')
        m_homeDirectory += '/';
}

} // namespace EngineCore
} // namespace Orrery
