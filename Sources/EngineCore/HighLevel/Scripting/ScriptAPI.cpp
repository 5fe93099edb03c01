#include "ScriptAPI.h"

namespace Orrery {
namespace EngineCore {

ScriptAPI::~ScriptAPI() { m_packages.RemoveAll(); }

bool ScriptAPI::AddPackage(ScriptAPIPackage* package)
{
    if (!package)
        return false;
    for (uint32_t i = 0; i < m_packages.GetCount(); ++i)
    {
        if (m_packages[i] == package)
            return false;
    }
    return m_packages.Add(package) >= 0;
}

} // namespace EngineCore
} // namespace Orrery
