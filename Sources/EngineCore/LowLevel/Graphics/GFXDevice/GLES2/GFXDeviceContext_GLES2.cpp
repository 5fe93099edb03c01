// The ES 2.0 back-end of the device context: making a context current,
// clearing, flushing and sending the dirty render state, with the linked
// program and its samplers.
#include "GLES2DriverState.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESStateCodes.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace Orrery {
namespace EngineCore {

namespace {
void GLES2SetEnabled(GLenum capability, uint32_t enabled)
{
    if (enabled)
        LUMO_GL_CALL(glEnable(capability));
    else
        LUMO_GL_CALL(glDisable(capability));
}

// 0 where the code has no wrap: the texture keeps the one it has.
GLenum GLES2Wrap(uint32_t code)
{
    switch (code)
    {
    case GFXDeviceContext::kWrapRepeat: return GL_REPEAT;
    case GFXDeviceContext::kWrapMirroredRepeat: return GL_MIRRORED_REPEAT;
    case GFXDeviceContext::kWrapClamp:
    case GFXDeviceContext::kWrapClampToEdge: return GL_CLAMP_TO_EDGE;
    default: return 0;
    }
}

// 0 for a filter or mipmap code outside its range: nothing is sent.
GLenum GLES2MinificationFilter(uint32_t filter, uint32_t mipmap)
{
    static const GLenum kNearest[3] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR};
    static const GLenum kLinear[3] = {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    if (mipmap < GFXDeviceContext::kMipmapNone || mipmap > GFXDeviceContext::kMipmapLinear2)
        return 0;
    // 23-25 and 26-28 name the same three choices.
    const uint32_t choice = (mipmap - GFXDeviceContext::kMipmapNone) % 3;
    return filter == GFXDeviceContext::kFilterLinear ? kLinear[choice] : kNearest[choice];
}
} // namespace

int GFXDeviceContext::MakeCurrent_GLES2(GFXDeviceContext* context, bool reset)
{
    if (context == s_current)
        return 1;
    // Another context's requests are now the ones drawn with, and values it
    // sent may sit in a program this one shares: what was sent or set up
    // under the old count holds no more.
    ++s_requestChanges;
    if (s_current && reset)
    {
        s_current->Reset();
        s_current->ApplyStates();
        s_current->Flush(false);
    }
    s_current = context;
    if (context && reset)
    {
        context->Reset();
        context->ApplyStates();
    }
    return 1;
}

void GFXDeviceContext::ForgetDriverState_GLES2() { GLES2DriverState::Forget(); }

void GFXDeviceContext::LeaveArraysOff_GLES2()
{
    GLES2DriverState::UnbindIndexBuffer();
    GLES2DriverState::DisableAttributesOutside(0);
}

int GFXDeviceContext::Clear_GLES2(bool color, bool depth, bool stencil, GFXColor clearColor, bool red, bool green,
                                  bool blue, bool alpha)
{
    return Clear_GL(color, depth, stencil, clearColor, red, green, blue, alpha);
}

int GFXDeviceContext::Flush_GLES2(bool finish)
{
    Flush_GL(finish);
    return 1;
}

void GFXDeviceContext::ApplyStates_GLES2()
{
    using namespace GLESStateCodes;
    const uint32_t* r = m_requested;
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    ApplyViewportAndScissor_GL();
    if (IsDirty(kBlendEnable))
        GLES2SetEnabled(GL_BLEND, r[kBlendEnable]);
    if (IsDirty(kBlendSourceFactor) || IsDirty(kBlendDestinationFactor))
        LUMO_GL_CALL(glBlendFunc(BlendSource(r[kBlendSourceFactor]), BlendDestination(r[kBlendDestinationFactor])));
    if (IsDirty(kColorWriteMask))
        LUMO_GL_CALL(glColorMask((r[kColorWriteMask] & kMaskRed) != 0, (r[kColorWriteMask] & kMaskGreen) != 0,
                                 (r[kColorWriteMask] & kMaskBlue) != 0, (r[kColorWriteMask] & kMaskAlpha) != 0));
    if (IsDirty(kCullEnable))
        GLES2SetEnabled(GL_CULL_FACE, r[kCullEnable]);
    if (IsDirty(kCullFace) && (r[kCullFace] == kCullFront || r[kCullFace] == kCullBack))
        LUMO_GL_CALL(glCullFace(r[kCullFace] == kCullFront ? GL_FRONT : GL_BACK));
    if (IsDirty(kDepthTestEnable))
        GLES2SetEnabled(GL_DEPTH_TEST, r[kDepthTestEnable]);
    if (IsDirty(kDepthFunction))
        LUMO_GL_CALL(glDepthFunc(DepthFunction(r[kDepthFunction])));
    if (IsDirty(kDepthWriteEnable))
        LUMO_GL_CALL(glDepthMask(r[kDepthWriteEnable] ? GL_TRUE : GL_FALSE));
    if (IsDirty(kPolygonOffsetFillEnable))
        GLES2SetEnabled(GL_POLYGON_OFFSET_FILL, r[kPolygonOffsetFillEnable]);
    if (IsDirty(kPolygonOffset))
        LUMO_GL_CALL(glPolygonOffset(WordFloat(r[kPolygonOffset]), WordFloat(r[kPolygonOffset])));
    // Stencil words only reach a surface that has stencil bits.
    if (caps.stencilAvailable)
        ApplyStencil_GL();
    if (m_linkedProgram == 0 || !m_samplers)
        return;
    UseLinkedProgram_GLES2();
    ApplyTextureStages_GLES2();
    m_stagesChanged = false;
    GLES2DriverState::SetLastApplied(this);
}

// Whatever another context made current in between, the linked program is
// the driver's when this returns.
void GFXDeviceContext::UseLinkedProgram_GLES2()
{
    if (m_currentDriverProgram != m_linkedProgram || !GLES2DriverState::IsProgramCurrent(m_linkedProgram))
    {
        GLES2DriverState::UseProgram(m_linkedProgram);
        m_currentDriverProgram = m_linkedProgram;
    }
}

bool GFXDeviceContext::NeedsApply_GLES2() const
{
    return m_dirty[0] || m_dirty[1] || m_stagesChanged || !m_linkedProgram ||
           !GLES2DriverState::IsProgramCurrent(m_linkedProgram) || !GLES2DriverState::IsLastApplied(this);
}

// Here rather than beside ApplyStates: each draw calls it, and the ES 2.0
// test inlines here.
int GFXDeviceContext::ApplyChangedStates()
{
    if (s_driverType == 3 && m_device && !NeedsApply_GLES2())
        return 1;
    return ApplyStates();
}

// Every unit the program samples gets its stage's texture and its sampler on
// each apply, dirty or not: the program may have changed since, and with it
// what each unit feeds. A unit it does not sample feeds nothing, so its
// binding waits for a program that does. The driver state leaves out a
// binding, sampler or texture parameter the driver already has.
void GFXDeviceContext::ApplyTextureStages_GLES2()
{
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    const uint32_t units = caps.textureUnits < kMaxStages ? caps.textureUnits : kMaxStages;
    for (uint32_t unit = 0; unit < units; ++unit)
    {
        if (m_samplers[unit] < 0)
            continue;
        const Stage& stage = m_stages[unit];
        GLES2DriverState::BindTexture(unit, stage.texture);
        GLES2DriverState::SetSampler(unit, m_samplers[unit]);
        if (m_texelScales && m_texelScales[unit] >= 0)
            GLES2DriverState::SendTexelScale(unit, m_texelScales[unit], stage.width ? 1.0f / stage.width : 1.0f,
                                             stage.height ? 1.0f / stage.height : 1.0f);
        if (stage.texture == 0)
            continue;
        const uint32_t* w = stage.words;
        const uint32_t filter = w[kStageFilter];
        const uint32_t sent[5] = {w[kStageWrapS], w[kStageWrapT], filter, w[kStageMipmapMode],
                                  caps.anisotropicFiltering ? w[kStageAnisotropy] : 0u};
        if (GLES2DriverState::HasTextureParameters(stage.texture, sent))
            continue;
        GLES2DriverState::ActivateUnit(unit);
        if (const GLenum wrapS = GLES2Wrap(w[kStageWrapS]))
            LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapS)));
        if (const GLenum wrapT = GLES2Wrap(w[kStageWrapT]))
            LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapT)));
        if (filter == kFilterNearest || filter == kFilterLinear)
        {
            LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                                         filter == kFilterLinear ? GL_LINEAR : GL_NEAREST));
            if (const GLenum minification = GLES2MinificationFilter(filter, w[kStageMipmapMode]))
                LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minification)));
        }
        if (caps.anisotropicFiltering)
            LUMO_GL_CALL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                         static_cast<float>(w[kStageAnisotropy])));
        GLES2DriverState::TextureParametersSent(stage.texture, sent);
    }
    m_touchedStages = 0;
    // GL outside the stages expects unit 0 active.
    GLES2DriverState::ActivateUnit(0);
}

} // namespace EngineCore
} // namespace Orrery
