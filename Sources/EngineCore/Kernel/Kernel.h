// The engine core singleton, reached from every subsystem through
// GetInstance; it lives in static storage for the whole run and is never
// destroyed. So far it holds only the home folder, the writable data folder
// under which files and resources are looked up.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class Kernel
{
public:
    static Kernel* GetInstance();

    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Copies the path and gives a non-empty one a final "/" unless it already
    // ends in "/" or a backslash.
    void SetHomeDirectory(const String& path);
    // Empty, or ending in "/" or a backslash.
    const String& GetHomeDirectory() const { return m_homeDirectory; }

private:
    Kernel() = default;
    ~Kernel() = default;

    String m_homeDirectory;
};

} // namespace EngineCore
} // namespace Orrery
