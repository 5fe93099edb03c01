// The ES 2.0 back-end's apply of the device context.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESStateCodes.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace Orrery {
namespace EngineCore {

namespace {
void SetEnabled(GLenum capability, uint32_t enabled)
{
    if (enabled)
        LUMO_GL_CALL(glEnable(capability));
    else
        LUMO_GL_CALL(glDisable(capability));
}
} // namespace

void GFXDeviceContext::ApplyStates_GLES2()
{
    using namespace GLESStateCodes;
    const uint32_t* r = m_requested;
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    ApplyViewportAndScissor_GL();
    if (IsDirty(kBlendEnable))
        SetEnabled(GL_BLEND, r[kBlendEnable]);
    if (IsDirty(kBlendSourceFactor) || IsDirty(kBlendDestinationFactor))
        LUMO_GL_CALL(glBlendFunc(BlendSource(r[kBlendSourceFactor]), BlendDestination(r[kBlendDestinationFactor])));
    if (IsDirty(kColorWriteMask))
        LUMO_GL_CALL(glColorMask((r[kColorWriteMask] & kMaskRed) != 0, (r[kColorWriteMask] & kMaskGreen) != 0,
                                 (r[kColorWriteMask] & kMaskBlue) != 0, (r[kColorWriteMask] & kMaskAlpha) != 0));
    if (IsDirty(kCullEnable))
        SetEnabled(GL_CULL_FACE, r[kCullEnable]);
    if (IsDirty(kCullFace) && (r[kCullFace] == kCullFront || r[kCullFace] == kCullBack))
        LUMO_GL_CALL(glCullFace(r[kCullFace] == kCullFront ? GL_FRONT : GL_BACK));
    if (IsDirty(kDepthTestEnable))
        SetEnabled(GL_DEPTH_TEST, r[kDepthTestEnable]);
    if (IsDirty(kDepthFunction))
        LUMO_GL_CALL(glDepthFunc(DepthFunction(r[kDepthFunction])));
    if (IsDirty(kDepthWriteEnable))
        LUMO_GL_CALL(glDepthMask(r[kDepthWriteEnable] ? GL_TRUE : GL_FALSE));
    if (IsDirty(kPolygonOffsetFillEnable))
        SetEnabled(GL_POLYGON_OFFSET_FILL, r[kPolygonOffsetFillEnable]);
    if (IsDirty(kPolygonOffset))
        LUMO_GL_CALL(glPolygonOffset(WordFloat(r[kPolygonOffset]), WordFloat(r[kPolygonOffset])));
    // Stencil words only reach a surface that has stencil bits.
    if (caps.stencilAvailable)
        ApplyStencil_GL();
    if (m_linkedProgram == 0 || !m_samplers)
        return;
    if (m_currentDriverProgram != m_linkedProgram)
    {
        LUMO_GL_CALL(glUseProgram(m_linkedProgram));
        m_currentDriverProgram = m_linkedProgram;
    }
    const uint32_t units = caps.textureUnits < kMaxStages ? caps.textureUnits : kMaxStages;
    for (uint32_t unit = 0; unit < units; ++unit)
    {
        const Stage& stage = m_stages[unit];
        LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0 + unit));
        LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, stage.texture));
        if (m_samplers[unit] < 0)
            continue;
        LUMO_GL_CALL(glUniform1i(m_samplers[unit], static_cast<GLint>(unit)));
        if (stage.texture == 0)
            continue;
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap(stage.words[kStageWrapS], caps.mirroredRepeat)));
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap(stage.words[kStageWrapT], caps.mirroredRepeat)));
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, MagnificationFilter(stage.words[kStageFilter])));
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                     MinificationFilter(stage.words[kStageFilter], stage.words[kStageMipmapMode],
                                                        caps.mipmaps)));
        if (caps.anisotropicFiltering)
            LUMO_GL_CALL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                         static_cast<float>(stage.words[kStageAnisotropy])));
    }
    m_touchedStages = 0;
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
}

} // namespace EngineCore
} // namespace Orrery
