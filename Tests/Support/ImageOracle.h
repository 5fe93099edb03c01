// Image files written by PIL (python3-pil) as test fixtures, so that image
// header readers are checked against images an outside encoder made. Tests
// skip when PIL is missing. Tests only.
#pragma once

#include "CommandOracle.h"

#include <string>

namespace ImageOracle {

inline bool HasPIL()
{
    int status = -1;
    CommandOracle::Run("/usr/bin/python3 -c 'import PIL.Image' 2>/dev/null", &status);
    return status == 0;
}

// Writes a width x height image of the PIL mode ("RGB", "RGBA", "L") to
// path, its format from the extension; options are extra keyword arguments
// of Image.save (for example "compression='tga_rle'"). True on success.
inline bool Write(const std::string& path, const char* mode, int width, int height, const char* options = "")
{
    std::string script = "import sys; from PIL import Image; "
                         "image = Image.new('" + std::string(mode) + "', (" + std::to_string(width) + ", " +
                         std::to_string(height) + "), 90); "
                         "image.save(sys.argv[1]" + (options[0] ? std::string(", ") + options : std::string()) + ")";
    int status = -1;
    CommandOracle::Run("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1", &status);
    return status == 0;
}

} // namespace ImageOracle
