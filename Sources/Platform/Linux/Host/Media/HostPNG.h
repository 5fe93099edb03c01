// Reading a PNG file into RGBA8 pixels, for the shell's splash image. Every
// colour type, bit depth and interlacing comes out as 8-bit RGBA, rows from
// the top down. A file that cannot be read, is no PNG, is cut short or
// corrupt, or is larger than kMaxSide on a side is refused with one logged
// warning. Platform layer; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace Orrery {
namespace Platform {

struct HostImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    // width x height x 4 bytes.
    std::vector<uint8_t> rgba;
    // Tells decoded images apart (never 0 once decoded), so that a texture
    // made from one is not taken for another's.
    uint32_t serial = 0;

    bool IsEmpty() const { return rgba.empty(); }
};

class HostPNG
{
public:
    enum : uint32_t
    {
        // Larger than any screen: 256 MiB of pixels at most.
        kMaxSide = 8192
    };

    // False (image left empty) after one logged warning.
    static bool Decode(const char* path, HostImage& image);
};

} // namespace Platform
} // namespace Orrery
