#include "MOVPlayer.h"

#include "MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace Orrery {
namespace EngineCore {

MOVMovie* MOVPlayer::OpenExternalMovie(const String& path)
{
    uint32_t size = 0;
    if (path.IsEmpty() || !FileUtils::GetFileSize(path, size) || size == 0)
        return nullptr;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    return factory ? static_cast<MOVMovie*>(factory->CreateResource(kResourceTypeMovie, path, false)) : nullptr;
}

MOVMovie* MOVPlayer::GetMovieClip(const String& name)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory || name.IsEmpty())
        return nullptr;
    return static_cast<MOVMovie*>(factory->GetResource(kResourceTypeMovie, name, String(), false));
}

bool MOVPlayer::PlayPlatformMovie(const String&) { return false; }

void MOVPlayer::PausePlatformMovie(bool) {}

void MOVPlayer::StopPlatformMovie() {}

} // namespace EngineCore
} // namespace Orrery
