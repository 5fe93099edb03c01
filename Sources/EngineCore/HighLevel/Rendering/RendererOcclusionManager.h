// The renderer's hardware occlusion queries: whether hidden objects are
// tested before they are drawn. Rendering layer; owned by the Renderer.
#pragma once

namespace Orrery {
namespace EngineCore {

class Renderer;

class RendererOcclusionManager
{
public:
    // The owner, not owned.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    bool m_enabled = true;
    Renderer* m_renderer = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
