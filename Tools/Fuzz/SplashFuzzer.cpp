// libFuzzer target of the shell's splash image reader: each input is a PNG
// file decoded into RGBA pixels. A decoded image must hold exactly width x
// height x 4 bytes within the size limit.
#include "Platform/Linux/Host/Media/HostPNG.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        Orrery::EngineCore::Log::SetEnabled(0);
        return FuzzSupport::MakeScratchFolder({}) + "splash.png";
    }();
    if (!FuzzSupport::WriteFile(path, data, size))
        abort();
    HostImage image;
    if (HostPNG::Decode(path.c_str(), image))
    {
        if (image.width == 0 || image.height == 0 || image.width > HostPNG::kMaxSide ||
            image.height > HostPNG::kMaxSide ||
            image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        {
            fprintf(stderr, "Splash fuzzer: a decoded image of %ux%u holds %zu bytes\n", image.width, image.height,
                    image.rgba.size());
            abort();
        }
    }
    return 0;
}
