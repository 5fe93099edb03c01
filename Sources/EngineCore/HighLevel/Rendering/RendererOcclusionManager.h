// The renderer's hardware occlusion queries: whether hidden objects are
// tested before they are drawn. Rendering layer; owned by the Renderer.
#pragma once

namespace Orrery {
namespace EngineCore {

class RendererOcclusionManager
{
public:
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    bool m_enabled = true;
};

} // namespace EngineCore
} // namespace Orrery
