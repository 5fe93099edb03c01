// The script API described as data: the list of packages that scripts may
// reach, in the order they were added. Script layer; the engine's own list is
// the AIScriptAPI that the Kernel owns. The list does not own its packages.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Orrery {
namespace EngineCore {

class ScriptAPIPackage;

class ScriptAPI
{
public:
    ScriptAPI() = default;
    // Frees the list; the packages are not destroyed.
    virtual ~ScriptAPI();
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    // Appends the package; false for null, for a package already listed and
    // when the list cannot grow (logged as an error).
    bool AddPackage(ScriptAPIPackage* package);

    uint32_t GetPackageCount() const { return m_packages.GetCount(); }
    // Null beyond the count.
    ScriptAPIPackage* GetPackageAt(uint32_t index) const
    {
        return index < m_packages.GetCount() ? m_packages[index] : nullptr;
    }

private:
    Array<ScriptAPIPackage*, kMemCategoryNone> m_packages;
};

} // namespace EngineCore
} // namespace Orrery
