// The Renderer's effect passes: the trail and particle lists of a camera
// pass, each bracketed by the device's pass of its kind.
#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Orrery {
namespace EngineCore {

namespace {

// The particle system's default flag switches the depth test of its draw.
const uint32_t kEffectsParticleDepthTest = GFXParticleSystem::kFlagDefault;
const int32_t kEffectsBeginSucceeded = 1;

int32_t EffectsSwitch(const GFXParticleSystem::Parameters& parameters, uint32_t flag)
{
    return (parameters.flags & flag) != 0 ? 1 : 0;
}

} // namespace

void Renderer::PrepareEffectPass()
{
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, false);
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    inputs.fogEnabled = 0;
    m_device->SetMaterial(nullptr);
    for (GFXDevice::LightArray& lights : inputs.lights)
        lights.RemoveAll(false);
    for (GFXDevice::LightArray& lights : inputs.passLights)
        lights.RemoveAll(false);
    inputs.projectors.RemoveAll(false);
    inputs.projectorPass = 0;
}

// Trail points are kept in global space: one identity model matrix serves
// the whole list.
void Renderer::RenderTrails(Object*, DrawList list)
{
    const RenderInfoArray& trails = m_drawLists[list];
    if (!m_device || trails.GetCount() == 0)
        return;
    PrepareEffectPass();
    if (m_device->BeginPolygonTrails() != kEffectsBeginSucceeded)
        return;
    m_device->SetModelMatrix(Matrix44(), nullptr);
    for (uint32_t i = 0; i < trails.GetCount(); ++i)
    {
        auto* trail = static_cast<GFXPolygonTrailInstance*>(trails[i].instance);
        trail->MarkRendered();
        m_device->DrawPolygonTrail(trail, trails[i].fade * trail->GetOpacity());
    }
    m_device->EndPolygonTrails();
}

// Only programs compare depths: the fixed pipeline, which would refuse the
// pass, draws the particles plain.
bool Renderer::AreSoftParticlesDrawn() const
{
    return m_device && m_useSoftParticles && m_device->GetCapabilities().fragmentPrograms &&
           GFXParticleSystem::AreParticlesEnabled();
}

// Soft particles fade where they near what the frame holds behind them:
// the main view hands the device a fresh depth copy of its target, which
// the target has where the frame is drawn into a framebuffer of its own.
// Without one they are drawn plain.
void Renderer::RenderParticles(Object* cameraObject, DrawList list, bool mainView)
{
    const RenderInfoArray& particles = m_drawLists[list];
    if (!m_device || particles.GetCount() == 0 || !GFXParticleSystem::AreParticlesEnabled())
        return;
    auto* camera = static_cast<ObjectCameraAttributes*>(cameraObject->GetAttributes(Object::kTypeCamera));
    // The copy is a pass of its own: taken before the pass's states are set.
    GFXRenderTarget* target = m_device->GetCurrentRenderTarget();
    GFXTexture* depth = mainView && target && AreSoftParticlesDrawn() ? target->GetDepthCopy(true) : nullptr;
    PrepareEffectPass();
    if (m_device->BeginParticles(depth, camera->GetNearDistance(), camera->GetFarDistance(), 0) !=
        kEffectsBeginSucceeded)
        return;
    for (uint32_t i = 0; i < particles.GetCount(); ++i)
    {
        const RenderInfo& info = particles[i];
        auto* instance = static_cast<GFXParticleSystemInstance*>(info.instance);
        const GFXParticleSystem* system = instance->GetParticleSystem();
        if (!system)
            continue;
        const GFXParticleSystem::Parameters& p = system->GetParameters();
        const bool rotating = (system->HasSystemFlag(GFXParticleSystem::kFlagRandomStartAngle) || p.rotationSpeed != 0) &&
                              GFXParticleSystem::IsRotationEnabled();
        instance->MarkRendered();
        const bool localSpace = system->HasSystemFlag(GFXParticleSystem::kFlagLocalSpace);
        if (localSpace)
        {
            const Transform& transform = info.object->GetTransform();
            m_device->SetModelMatrix(transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
        }
        else
            m_device->SetModelMatrix(Matrix44(), nullptr);
        // The carried values of the system: its axis, soft distance, quad
        // aspect, stretch limit, sheet columns and rows and sheet frame rate.
        const float axis[3] = {p.auxVector.x, p.auxVector.y, p.auxVector.z};
        using System = GFXParticleSystem;
        m_device->DrawParticleSystem(
            instance->GetParticles(), instance->GetParticleCount(), system->GetTexture(),
            EffectsSwitch(p, kEffectsParticleDepthTest), EffectsSwitch(p, System::kFlagAdditive), localSpace ? 1 : 0,
            info.fade * instance->GetOpacity(), EffectsSwitch(p, System::kFlagPlaneAligned), axis, rotating ? 1 : 0,
            EffectsSwitch(p, System::kFlagVelocityAligned), EffectsSwitch(p, System::kFlagStretchWithSpeed),
            p.auxFloat2, p.auxFloat0, p.auxByte1, p.auxByte2, p.auxFloat3, EffectsSwitch(p, System::kFlagFrameByLife),
            p.auxFloat1);
    }
    m_device->EndParticles();
}

} // namespace EngineCore
} // namespace Orrery
