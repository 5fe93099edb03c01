// The operations that frame the drawing of a view: the render target, the
// scene, clears, flush and present, the colour and depth write switches.
// They work on the current device context; none talks to the driver itself.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"
#include "GLES/GLESWindow.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Orrery {
namespace EngineCore {

namespace {
const float kSecondsPerDay = 86400.0f;
} // namespace

int GFXDevice::SetCurrentRenderTarget(GFXRenderTarget* target)
{
    if (target == m_currentRenderTarget)
        return 1;
    ReleaseDrawReferences();
    EmptyLightLists(true);
    ReplaceReference(m_currentRenderTarget, target);
    GFXDeviceContext* context = target ? target->GetCurrentContext() : nullptr;
    if (target && !context)
        return 1;
    // The old context is flushed into its own surface before the target's
    // surface goes current.
    GFXDeviceContext::MakeCurrent(nullptr, true);
    if (!context)
        return 1;
    if (GLESWindow* window = target->GetWindow())
        window->MakeCurrent();
    GFXDeviceContext::MakeCurrent(context, true);
    return 1;
}

bool GFXDevice::BeginScene(bool clearColor, bool clearDepth, bool clearStencil)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !context->BeginScene())
        return false;
    m_inputs.sceneBegun = 1;
    // The reset forgets what the driver holds (the platform may have drawn
    // since the last scene) and zeroes the requested viewport and scissor:
    // set up again, so that the scene does not start on an empty viewport.
    // Reset before the clear, the apply need not send again the masks and
    // rectangles the clear sent.
    context->Reset();
    SetupViewport(1.0f, nullptr);
    if (clearColor || clearDepth || clearStencil)
        context->Clear(clearColor, clearDepth, clearStencil, m_inputs.clearColor, true, true, true, true);
    context->ApplyStates();
    return true;
}

bool GFXDevice::EndScene()
{
    InputDatas& in = m_inputs;
    in.fogEnabled = 0;
    ReleaseDrawReferences();
    ReleaseMapOverrides();
    // Projectors and joint matrices outlive the scene.
    EmptyLightLists(false);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    in.sceneBegun = 0;
    if (!context)
        return false;
    // Reset drops the context's programs with the rest of its state; only
    // this scene's GL ran since the scene began.
    context->ResetOverOwnState();
    context->ApplyStates();
    return context->EndScene();
}

int GFXDevice::Clear(bool clearColor, bool clearDepth, bool clearStencil, bool resetViewport, GFXColor color,
                     bool red, bool green, bool blue, bool alpha)
{
    if (resetViewport)
        SetupViewport(1.0f, nullptr);
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Clear(clearColor, clearDepth, clearStencil, color, red, green, blue, alpha);
    return 1;
}

int GFXDevice::Flush(uint32_t finish)
{
    if (IsRenderingDisabled())
        return m_renderingDisabled;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    return context ? context->Flush(finish != 0) : 0;
}

int GFXDevice::Present()
{
    if (IsRenderingDisabled())
        return 1;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
        context->Present();
    const float elapsed = m_clockReader ? m_clockReader(m_clockUser) : m_clock.Update();
    m_presentTime = elapsed < kSecondsPerDay ? elapsed : 0.0f;
    m_lastFrameStats = m_frameStats;
    m_frameStats = FrameStatistics{};
    m_lastShaderStats = m_shaderStats;
    m_shaderStats = ShaderStatistics{};
    if (context)
    {
        // The platform draws after the present: the next scene's begin
        // forgets what it may change. After a frame without a scene it has
        // drawn before this present too, and the states it set stay until
        // that begin.
        context->ResetOverOwnState();
        context->ApplyStates();
    }
    return 1;
}

int GFXDevice::SetColorWrite(bool enable) { return SetColorWriteMask(enable, enable, enable, enable); }

int GFXDevice::SetColorWriteMask(bool red, bool green, bool blue, bool alpha)
{
    uint8_t* flags = m_inputs.colorWrite;
    flags[0] = red, flags[1] = green, flags[2] = blue, flags[3] = alpha;
    uint32_t mask = (red ? GFXDeviceContext::kMaskRed : 0u) | (green ? GFXDeviceContext::kMaskGreen : 0u) |
                    (blue ? GFXDeviceContext::kMaskBlue : 0u) | (alpha ? GFXDeviceContext::kMaskAlpha : 0u);
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->SetState(GFXDeviceContext::kColorWriteMask, mask);
    return 1;
}

int GFXDevice::SetDepthTest(bool test, bool write)
{
    m_inputs.depthTest = test ? 1 : 0;
    m_inputs.depthWrite = write ? 1 : 0;
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
    {
        context->SetState(GFXDeviceContext::kDepthTestEnable, test ? 1 : 0);
        context->SetState(GFXDeviceContext::kDepthWriteEnable, write ? 1 : 0);
    }
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
