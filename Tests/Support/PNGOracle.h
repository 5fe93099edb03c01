// PNG files written by PIL (python3-pil) from pixels a test gives, so that
// PNG readers are checked against files an outside encoder made. PIL writes
// no interlaced PNG: that one is laid out here in Python (Adam7 passes, zlib)
// and PIL must read it back as the same pixels. Tests only.
#pragma once

#include "CommandOracle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PNGOracle {

enum class Kind
{
    kPlain,      // the mode as given; "P" takes a grey ramp palette, index 2 transparent
    kInterlaced  // mode "RGBA" only
};

// Writes raw (bytes of PIL's mode, rows from the top) as a width x height
// PNG at path. True on success.
inline bool Write(const std::string& path, const char* mode, int width, int height, const std::vector<uint8_t>& raw,
                  Kind kind = Kind::kPlain)
{
    CommandOracle::ScratchFolder scratch;
    if (!scratch.IsValid())
        return false;
    std::string rawPath = scratch.File("pixels.raw");
    std::string scriptPath = scratch.File("write.py");
    CommandOracle::WriteFile(rawPath, raw.data(), raw.size());
    const std::string script = R"PY(
import struct, sys, zlib
from PIL import Image
path, rawPath, mode, kind = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[6]
w, h = int(sys.argv[4]), int(sys.argv[5])
raw = open(rawPath, 'rb').read()
im = Image.frombytes(mode, (w, h), raw)
if kind == 'plain':
    options = {}
    if mode == 'P':
        im.putpalette([(i * 37 + c * 80) % 256 for i in range(256) for c in range(3)])
        options['transparency'] = 2
    im.save(path, **options)
    sys.exit(0)
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
data = b''
for x0, y0, dx, dy in passes:
    xs = range(x0, w, dx)
    if len(xs) == 0:
        continue
    for y in range(y0, h, dy):
        data += b'\0' + b''.join(raw[(y * w + x) * 4:(y * w + x) * 4 + 4] for x in xs)
def chunk(tag, body):
    return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 1))
png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
open(path, 'wb').write(png)
back = Image.open(path)
assert back.info.get('interlace') == 1, 'not interlaced'
assert back.convert('RGBA').tobytes() == raw, 'PIL reads other pixels'
)PY";
    CommandOracle::WriteFile(scriptPath, script.data(), script.size());
    int status = -1;
    CommandOracle::Run("/usr/bin/python3 '" + scriptPath + "' '" + path + "' '" + rawPath + "' '" + mode + "' " +
                           std::to_string(width) + " " + std::to_string(height) + " " +
                           (kind == Kind::kPlain ? "plain" : "interlaced") + " 2>&1",
                       &status);
    return status == 0;
}

// The colour of palette index i in files of mode "P" (alpha 0 for index 2).
inline void PaletteColor(uint8_t index, uint8_t rgba[4])
{
    for (int c = 0; c < 3; ++c)
        rgba[c] = static_cast<uint8_t>((index * 37 + c * 80) % 256);
    rgba[3] = index == 2 ? 0 : 255;
}

} // namespace PNGOracle
