// What Game::SaveScreenshot does once it has the local user: read the
// Kernel's main render target back, resample, turn and encode it, then hand
// the image to the client or store it as a cache file that reloads its
// texture. Game layer; main thread only, with the graphics device's context.
#pragma once

#include "Game.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

namespace GameScreenshot {

// Larger requests are refused: they are no screen's size, and this bound
// keeps width x height x 4 within 1 GB.
enum : uint32_t { kMaxRequestedSide = 16384 };

// The user is only passed on to the callback. 1 on success, 0 otherwise,
// as Game::SaveScreenshot.
int SaveForUser(GamePlayer* user, const Game::ClientCallback<Game::SaveScreenshotCallback>& callback,
                const String& name, int toTexture, uint32_t width, uint32_t height);

} // namespace GameScreenshot

} // namespace EngineCore
} // namespace Orrery
