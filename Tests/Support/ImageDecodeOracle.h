// Decoding BMP, TGA and JPEG bytes with PIL (python3-pil), an encoder and
// decoder independent of ours, to check what the engine writes. Tests only.
#pragma once

#include "CommandOracle.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace ImageDecodeOracle {

struct Image
{
    std::string format; // PIL's name: "BMP", "TGA", "JPEG"
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows from the top down

    const uint8_t* Pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// False when PIL could not read the bytes (or python3 is missing).
inline bool Decode(const void* bytes, size_t count, Image& image)
{
    CommandOracle::ScratchFolder scratch;
    if (!scratch.IsValid())
        return false;
    std::string path = scratch.File("image");
    CommandOracle::WriteFile(path, bytes, count);
    const char* script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); fmt = im.format; "
                         "im = im.convert('RGBA'); "
                         "sys.stdout.write('%s %d %d\\n' % (fmt, im.size[0], im.size[1])); sys.stdout.flush(); "
                         "sys.stdout.buffer.write(im.tobytes())";
    int status = -1;
    std::string output =
        CommandOracle::Run(std::string("/usr/bin/python3 -c \"") + script + "\" '" + path + "'", &status);
    size_t newline = output.find('\n');
    if (status != 0 || newline == std::string::npos)
        return false;
    std::istringstream header(output.substr(0, newline));
    header >> image.format >> image.width >> image.height;
    image.rgba.assign(output.begin() + static_cast<std::ptrdiff_t>(newline) + 1, output.end());
    return image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

} // namespace ImageDecodeOracle
