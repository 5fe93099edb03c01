#include "Renderer.h"

namespace Orrery {
namespace EngineCore {

Renderer::~Renderer() = default;

// The view passes (scene, shadows, HUD, effects) come with the renderer's
// managers; a view without them draws nothing.
void Renderer::Render(Scene*, bool) {}

} // namespace EngineCore
} // namespace Orrery
