/*
 * Gets movies from the kernel's resource factory, either a temporary one opened from a path or a
 * clip looked up by name, and answers null on failure; the platform playback calls are stubs.
 */
#include "MOVPlayer.h"

#include "MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

MOVMovie* MOVPlayer::OpenExternalMovie(const String& path)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory)
        return nullptr;
    MOVMovie* movie = static_cast<MOVMovie*>(factory->CreateTemporaryResource(kResourceTypeMovie));
    if (!movie)
    {
        Log::Error(kLogCategoryNone, "Not enough memory to allocate movie");
        return nullptr;
    }
    if (!movie->Open(path))
    {
        // Until it is returned, the temporary movie's one reference is held here, so a failed open
        // has to drop it or the movie would leak.
        movie->Release();
        return nullptr;
    }
    return movie;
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
