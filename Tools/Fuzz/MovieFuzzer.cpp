// libFuzzer target of movies: after two bytes of playback choices, each input
// is an Ogg file (Theora video, Vorbis soundtrack) in the movie folder,
// opened as a movie resource and played for up to a few hundred player
// passes as the player thread makes them (headers, frames decoded and
// converted, soundtrack decoded), the texture used as a drawing frame would,
// the soundtrack taken by the sound device, with a stop (which rewinds by
// opening the file again) and a colour key on request. The player thread is
// held, so that each input replays the same; the graphics device is marked
// initialised with no context, as in the texture targets, and the sound
// device runs on OpenAL Soft's null driver.
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

std::string Folder()
{
    return std::string(ResourceFactory::GetRootFolder()) + ResourceFactory::GetTypeFolder(kResourceTypeMovie);
}

const std::string& StartDevices()
{
    const std::string& home = FuzzSupport::KernelHome({Folder()});
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->GetGFXDevice();
    device->SetInitialized(true);
    GFXDevice::TextureCaps caps;
    caps.maxTextureSize = 512;
    device->SetTextureCaps(caps);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("ALSOFT_CONF", "/dev/null", 1);
    if (!kernel->GetSNDDevice()->Init())
        fprintf(stderr, "Movie fuzzer: no sound device, soundtracks are not played\n");
    kernel->GetMOVPlayer()->GetThread().SetHeld(true);
    return home;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = StartDevices();
    FuzzSupport::Input in(data, size);
    const uint8_t passes = in.Byte();
    const uint8_t choices = in.Byte();
    const FuzzSupport::Bytes file = in.Rest();
    const std::string path = home + Folder() + "fuzz." + ResourceFactory::GetExtension(kResourceTypeMovie, 0);
    if (!FuzzSupport::WriteFile(path, file.data(), file.size()))
        abort();
    Kernel* kernel = Kernel::GetInstance();
    MOVMovie* movie = static_cast<MOVMovie*>(
        kernel->GetResourceFactory()->CreateResource(kResourceTypeMovie, String("fuzz"), false));
    if (!movie)
        return 0;
    if (movie->Load())
    {
        if (choices & 1)
            movie->SetTransparentColor(0x20406080u | (choices >> 4));
        movie->Play();
        MOVPlayerThread& player = kernel->GetMOVPlayer()->GetThread();
        SNDDevice* sound = kernel->GetSNDDevice();
        const Vector3 origin(0.0f, 0.0f, 0.0f), forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f);
        // Passes of 1 to 64 ms.
        const float elapsed = 0.001f * static_cast<float>(1 + ((choices >> 1) & 63));
        for (uint32_t pass = 0; pass < passes + 1u; ++pass)
        {
            player.UpdateMovies(elapsed);
            movie->UpdateTexture();
            sound->Update(origin, forward, up);
            if ((choices & 0x80) && pass == passes / 2)
            {
                movie->Stop();
                movie->UpdateTexture();
                movie->Play();
            }
        }
        movie->GetPlaybackProgress();
        movie->GetBufferingProgress();
        movie->GetPlaybackCursor();
        if (choices & 1)
            movie->DisableTransparentColor();
    }
    movie->Release();
    return 0;
}
