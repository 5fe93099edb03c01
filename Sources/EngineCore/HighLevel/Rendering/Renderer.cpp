#include "Renderer.h"

namespace Orrery {
namespace EngineCore {

Renderer::~Renderer() = default;

// The view passes (scene, shadows, HUD, effects) come with the renderer's
// managers; a view without them draws nothing.
void Renderer::Render(Scene*, bool) {}

void Renderer::RenderStereoscopic(Scene*, float, float, const float*, const float*, const float*, uint32_t, bool) {}

// Movies do not decode frames yet, so there is no picture to draw.
void Renderer::RenderFullScreenMovie(MOVMovie*) {}

} // namespace EngineCore
} // namespace Orrery
