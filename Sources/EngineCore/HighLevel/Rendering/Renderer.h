// The frame renderer: draws one view of a scene (or none) and the HUD trees
// registered for it through the graphics device. Rendering layer; owned by
// the Kernel, created on first need once the graphics device is initialised
// (or handed over by the client host) and deleted at the Kernel's shutdown.
#pragma once

#include "RendererShadowManager.h"

namespace Orrery {
namespace EngineCore {

class Scene;

class Renderer
{
public:
    Renderer() = default;
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // One view into the device's current render target; clear asks for the
    // target to be cleared first. Virtual: a host may draw its views its own
    // way (Kernel::SetRenderer). May throw; the Kernel's render guard catches.
    virtual void Render(Scene* scene, bool clear);

    RendererShadowManager& GetShadowManager() { return m_shadowManager; }

private:
    RendererShadowManager m_shadowManager;
};

} // namespace EngineCore
} // namespace Orrery
