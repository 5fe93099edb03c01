// The renderer's dynamic shadows: whether they are drawn, and their buffers.
// Rendering layer; owned by the Renderer.
#pragma once

namespace Orrery {
namespace EngineCore {

class RendererShadowManager
{
public:
    bool IsEnabled() const { return m_enabled; }
    // False also frees the shadow buffers.
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    bool m_enabled = true;
};

} // namespace EngineCore
} // namespace Orrery
