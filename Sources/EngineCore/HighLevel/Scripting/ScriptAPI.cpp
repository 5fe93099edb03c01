/*
 * Keeps script packages in an array that refuses null and repeated pointers.
 */
#include "ScriptAPI.h"

#include "ScriptAPIPackage.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

ScriptAPI::~ScriptAPI() { m_packages.RemoveAll(); }

bool ScriptAPI::AddPackage(ScriptAPIPackage* package)
{
    if (!package)
        return false;
    // Compares addresses, not names, so two different packages with the same name are both
    // accepted.
    for (uint32_t i = 0; i < m_packages.GetCount(); ++i)
    {
        if (m_packages[i] == package)
            return false;
    }
    // Add reports failure with a negative position.
    if (m_packages.Add(package) >= 0)
        return true;
    Log::ErrorF(kLogCategoryScripting, "Could not add the script package '%s'",
                package->GetName() ? package->GetName() : "");
    return false;
}

} // namespace EngineCore
} // namespace Orrery
