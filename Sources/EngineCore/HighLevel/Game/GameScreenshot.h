// What Game::SaveScreenshot does once it has the local user: read the
// Kernel's main render target back, resample, turn and encode it, then hand
// the image to the client or store it as a cache file that reloads its
// texture. Its format choice and encoders also serve the shell's own
// screenshot. Game layer; main thread only, with the graphics device's
// context (the encoders need none).
#pragma once

#include "Game.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Buffer;

namespace GameScreenshot {

enum ImageFormat
{
    kFormatNone,
    kFormatBMP,
    kFormatJPEG,
    kFormatTGA
};

// Larger requests are refused: they are no screen's size, and this bound
// keeps width x height x 4 within 1 GB.
enum : uint32_t { kMaxRequestedSide = 16384 };

// The user is only passed on to the callback. 1 on success, 0 otherwise,
// as Game::SaveScreenshot.
// The format a file name's extension names (".bmp", ".jpg" or ".tga", any
// case); kFormatNone for any other name.
ImageFormat GetFileFormat(const char* name);

// Encodes pixels of 3 or 4 bytes (RGB or RGBA, rows from the bottom up, as
// read back) into image as the format wants them. JPEG converts 4-byte
// pixels to RGB in place. False for kFormatNone or when out of memory.
bool Encode(ImageFormat format, uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
            Buffer& image);

int SaveForUser(GamePlayer* user, const Game::ClientCallback<Game::SaveScreenshotCallback>& callback,
                const String& name, int toTexture, uint32_t width, uint32_t height);

} // namespace GameScreenshot

} // namespace EngineCore
} // namespace Orrery
