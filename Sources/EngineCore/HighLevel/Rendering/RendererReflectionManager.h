// The reflection renderer: reflection and refraction images of a scene's
// reflectors, drawn before the view. Rendering layer; owned by the Renderer,
// created after its other managers. Draws nothing until reflectors are drawn.
#pragma once

namespace Orrery {
namespace EngineCore {

class Renderer;
class Scene;

class RendererReflectionManager
{
public:
    // The owner, not owned.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }

    void RenderReflections(Scene*) {}

private:
    Renderer* m_renderer = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
