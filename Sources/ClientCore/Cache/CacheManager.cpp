#include "CacheManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/System.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
String HomeCacheFolder()
{
    String folder(Kernel::GetInstance()->GetHomeDirectory());
    folder += "Cache";
    return folder;
}
} // namespace

CacheManager::CacheManager() { SetFolder(HomeCacheFolder()); }

void CacheManager::Setup(NetworkManager* networkManager, Kernel* kernel)
{
    m_networkManager = networkManager;
    m_kernel = kernel;
}

void CacheManager::SetFolder(const String& path)
{
    m_folder = m_shellFolder.IsEmpty() ? path : m_shellFolder;
    FileUtils::NormalizePath(m_folder);
    m_folder += '/';
    System::SetCacheFolder(m_folder.GetBuffer());
}

void CacheManager::SetShellFolder(const String& path)
{
    m_shellFolder = path;
    System::SetCacheFolder(path.GetBuffer());
}

} // namespace ClientCore
} // namespace Orrery
