// The frame renderer: draws one view of a scene (or none) and the HUD trees
// registered for it through the graphics device. Rendering layer; owned by
// the Kernel, created on first need once the graphics device is initialised
// (or handed over by the client host) and deleted at the Kernel's shutdown.
#pragma once

#include "RendererHUDManager.h"
#include "RendererOcclusionManager.h"
#include "RendererShadowManager.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class MOVMovie;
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
    // One view as a stereoscopic pair (the low 8 bits of mode choose the
    // layout): eye separation and convergence, lens centre offset (x, y),
    // distortion coefficients 0 to 3 and scale (x, y). May throw, as Render.
    virtual void RenderStereoscopic(Scene* scene, float separation, float convergence, const float centerOffset[2],
                                    const float distortion[4], const float scale[2], uint32_t mode, bool clear);
    // A movie over the whole target, in place of the views. May throw, as Render.
    virtual void RenderFullScreenMovie(MOVMovie* movie);

    RendererHUDManager& GetHUDManager() { return m_hudManager; }
    RendererShadowManager& GetShadowManager() { return m_shadowManager; }
    RendererOcclusionManager& GetOcclusionManager() { return m_occlusionManager; }

    // Settings the game options write, read by the view passes.
    bool AreSoftParticlesEnabled() const { return m_softParticles; }
    void SetSoftParticlesEnabled(bool enabled) { m_softParticles = enabled; }
    bool AreLowResolutionParticlesEnabled() const { return m_lowResolutionParticles; }
    void SetLowResolutionParticlesEnabled(bool enabled) { m_lowResolutionParticles = enabled; }
    bool IsRuntimeBatchingEnabled() const { return m_runtimeBatching; }
    void SetRuntimeBatchingEnabled(bool enabled) { m_runtimeBatching = enabled; }
    // A bound the game sets for the view passes; stored as given.
    uint32_t GetOptionLimit() const { return m_optionLimit; }
    void SetOptionLimit(uint32_t limit) { m_optionLimit = limit; }

private:
    RendererHUDManager m_hudManager;
    RendererShadowManager m_shadowManager;
    RendererOcclusionManager m_occlusionManager;
    bool m_softParticles = false;
    bool m_lowResolutionParticles = false;
    bool m_runtimeBatching = false;
    uint32_t m_optionLimit = 0;
};

} // namespace EngineCore
} // namespace Orrery
