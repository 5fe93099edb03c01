#include "GFXDevice.h"

#include "GLES/GLESWindow.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Orrery {
namespace EngineCore {

namespace {
const float kSecondsPerDay = 86400.0f;
} // namespace

GFXDevice::~GFXDevice()
{
    if (IsInitialized())
        Shutdown();
    SetCurrentRenderTarget(nullptr);
}

void GFXDevice::SetInitialized(bool initialized)
{
    m_statusFlags = static_cast<uint8_t>(initialized ? (m_statusFlags | 1) : (m_statusFlags & ~1));
}

GFXRenderTarget* GFXDevice::CreateWindow(uint16_t width, uint16_t height)
{
    if (!IsDriverGLES())
        return nullptr;
    GLESWindow* window = GLESWindow::Create(m_driverType == kDriverTypeGLES2 ? 2 : 1, width, height);
    if (!window)
        return nullptr;
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    if (!target)
    {
        GLESWindow::Destroy(window);
        return nullptr;
    }
    target->AttachWindow(window);
    return target;
}

void GFXDevice::SetCurrentRenderTarget(GFXRenderTarget* target)
{
    ReplaceReference(m_currentRenderTarget, target);
}

void GFXDevice::Present()
{
    float elapsed = m_clock.Update();
    m_presentTime = elapsed < kSecondsPerDay ? elapsed : 0.0f;
}

// No back-end can be started yet, so there is no context to flush.
bool GFXDevice::Flush(uint32_t) { return false; }

void GFXDevice::SetShaderPaths(bool vertexPrograms, bool fragmentPrograms)
{
    m_vertexProgramPath = vertexPrograms;
    m_fragmentProgramPath = fragmentPrograms;
}

void GFXDevice::SetCapabilities(bool fixedFunctionOnly, bool vertexPrograms, bool fragmentPrograms)
{
    m_fixedFunctionOnly = fixedFunctionOnly;
    m_canUseVertexPrograms = vertexPrograms;
    m_canUseFragmentPrograms = fragmentPrograms;
}

// The back-end takes the interval when it starts; none can run yet.
void GFXDevice::SetSwapInterval(uint32_t interval)
{
    m_swapInterval = interval < 4 ? interval : 4;
}

void GFXDevice::SetMipmapBias(float bias)
{
    if (bias != bias) // NaN bits from a script would stay unclamped.
        bias = 0.0f;
    m_mipmapBias = bias < -m_maxMipmapBias ? -m_maxMipmapBias : (bias > m_maxMipmapBias ? m_maxMipmapBias : bias);
}

// The back-ends keep no program cache yet, so no program can be linked
// ahead, whatever the device's state or the kind: every program is built
// where it is first drawn.
int GFXDevice::PreloadLinkedProgram(uint8_t, const uint128&) { return 0; }

bool GFXDevice::Shutdown()
{
    if (!IsInitialized())
        return true;
    Log::Message(kLogCategoryRendering, "Graphic device shutting down...");
    SetCurrentRenderTarget(nullptr);
    SetInitialized(false);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
