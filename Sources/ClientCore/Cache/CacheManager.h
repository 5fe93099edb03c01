// The client's download cache. Client host layer; created by the client
// engine at its initialisation and deleted at its shutdown. So far it keeps
// its folder, its root name and its switches; entries, transfers, the Kernel's
// cache delegates and the file hooks come with the cache subsystem. Main
// thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

class NetworkManager;

class CacheManager
{
public:
    // The folder "Cache" in the Kernel's home folder.
    CacheManager();
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    void Setup(NetworkManager* networkManager, EngineCore::Kernel* kernel);
    // The host's folder when one is imposed, else path; normalised, ending
    // with "/".
    void SetFolder(const EngineCore::String& path);
    // Takes effect at the next SetFolder.
    void SetShellFolder(const EngineCore::String& path);
    void SelectRoot(const EngineCore::String& name) { m_rootName = name; }
    // When set, a change of root purges the cache.
    void SetEmptyOnRootChange(uint8_t flag) { m_emptyOnRootChange = flag; }

    const EngineCore::String& GetFolder() const { return m_folder; }
    const EngineCore::String& GetRootName() const { return m_rootName; }
    bool GetEmptyOnRootChange() const { return (m_emptyOnRootChange & 1) != 0; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }
    EngineCore::Kernel* GetKernel() const { return m_kernel; }

private:
    NetworkManager* m_networkManager = nullptr;
    EngineCore::Kernel* m_kernel = nullptr;
    EngineCore::String m_folder;
    EngineCore::String m_rootName;
    EngineCore::String m_shellFolder;
    uint8_t m_emptyOnRootChange = 0;
};

} // namespace ClientCore
} // namespace Orrery
