// The device context's operations that ES 1.1 and ES 2.0 send alike.
#include "GLESCheck.h"
#include "GLESStateCodes.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Sends viewport, scissor and stencil state, the clear and the flush through GL calls that both ES
// versions have. The two Apply methods read the requested words and send only those marked dirty;
// they leave the dirty bits set and the applied copy untouched, so that bookkeeping falls to their
// caller. The clear does it itself for the two rectangles, because it forces them out.
const uint32_t kViewportBitsB = 0x1E00; // words 41-44 in mask B
// Word n above 31 is bit n - 32 of m_dirty[1]: 0x1E0000 is bits 17 to 20, hence words 49 to 52.
const uint32_t kScissorBitsB = 0x1E0000; // words 49-52 in mask B
} // namespace

void GFXDeviceContext::ApplyViewportAndScissor_GL()
{
    const uint32_t* r = m_requested;
    if (m_dirty[1] & kViewportBitsB)
        LUMO_GL_CALL(glViewport(static_cast<GLint>(r[kViewportX]), static_cast<GLint>(r[kViewportY]),
                                static_cast<GLsizei>(r[kViewportWidth]), static_cast<GLsizei>(r[kViewportHeight])));
    if (m_dirty[1] & kScissorBitsB)
    {
        LUMO_GL_CALL(glScissor(static_cast<GLint>(r[kScissorX]), static_cast<GLint>(r[kScissorY]),
                               static_cast<GLsizei>(r[kScissorWidth]), static_cast<GLsizei>(r[kScissorHeight])));
        // This method never disables the test, so drawing unclipped takes a scissor rectangle that
        // covers the whole target.
        LUMO_GL_CALL(glEnable(GL_SCISSOR_TEST));
    }
}

void GFXDeviceContext::ApplyStencil_GL()
{
    using namespace GLESStateCodes;
    const uint32_t* r = m_requested;
    if (IsDirty(kStencilTestEnable))
    {
        if (r[kStencilTestEnable])
            LUMO_GL_CALL(glEnable(GL_STENCIL_TEST));
        else
            LUMO_GL_CALL(glDisable(GL_STENCIL_TEST));
    }
    if (IsDirty(kStencilWriteMask))
        LUMO_GL_CALL(glStencilMask(r[kStencilWriteMask]));
    // GL takes function, reference and mask in one call, so a change to one resends all three.
    if (IsDirty(kStencilFunction) || IsDirty(kStencilReference) || IsDirty(kStencilFunctionMask))
        LUMO_GL_CALL(glStencilFunc(StencilFunction(r[kStencilFunction]), static_cast<GLint>(r[kStencilReference]),
                                   r[kStencilFunctionMask]));
    if (IsDirty(kStencilFailOperation) || IsDirty(kStencilDepthFailOperation) || IsDirty(kStencilDepthPassOperation))
        LUMO_GL_CALL(glStencilOp(StencilOperationGL(r[kStencilFailOperation]),
                                 StencilOperationGL(r[kStencilDepthFailOperation]),
                                 StencilOperationGL(r[kStencilDepthPassOperation])));
}

int GFXDeviceContext::Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor, bool red, bool green,
                               bool blue, bool alpha)
{
    GLbitfield buffers = 0;
    if (color)
    {
        // glClear obeys the write masks, so each one is opened before its buffer is cleared and
        // the value sent is noted for the state word.
        LUMO_GL_CALL(glColorMask(red, green, blue, alpha));
        uint32_t mask = 0;
        mask |= red ? static_cast<uint32_t>(kMaskRed) : 0u;
        mask |= green ? static_cast<uint32_t>(kMaskGreen) : 0u;
        mask |= blue ? static_cast<uint32_t>(kMaskBlue) : 0u;
        mask |= alpha ? static_cast<uint32_t>(kMaskAlpha) : 0u;
        NoteSentByClear(kColorWriteMask, mask);
        buffers |= GL_COLOR_BUFFER_BIT;
    }
    if (depth)
    {
        // With depth writes off, glClear would leave the depth buffer as it was.
        LUMO_GL_CALL(glDepthMask(GL_TRUE));
        NoteSentByClear(kDepthWriteEnable, 1);
        buffers |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil)
    {
        LUMO_GL_CALL(glStencilMask(0xFFFFFFFFu));
        NoteSentByClear(kStencilWriteMask, 0xFFFFFFFFu);
        buffers |= GL_STENCIL_BUFFER_BIT;
    }
    // The rectangles go out now, so the bits are spent and the driver holds
    // them as applied: a later request is dirty exactly when it differs.
    m_dirty[1] |= kViewportBitsB | kScissorBitsB;
    ApplyViewportAndScissor_GL();
    m_dirty[1] &= ~(kViewportBitsB | kScissorBitsB);
    // Copies four words from the X word on, so X, Y, width and height must stay adjacent.
    std::memcpy(&m_applied[kViewportX], &m_requested[kViewportX], 4 * sizeof(m_applied[0]));
    std::memcpy(&m_applied[kScissorX], &m_requested[kScissorX], 4 * sizeof(m_applied[0]));
    LUMO_GL_CALL(glClearColor(GFXColorRed(clearColor) / 255.0f, GFXColorGreen(clearColor) / 255.0f,
                              GFXColorBlue(clearColor) / 255.0f, GFXColorAlpha(clearColor) / 255.0f));
    LUMO_GL_CALL(glClearDepthf(1.0f));
    LUMO_GL_CALL(glClearStencil(0));
    // With all three flags false this is glClear(0): no buffer changes, but the rectangles and
    // clear values have still been sent.
    LUMO_GL_CALL(glClear(buffers));
    return 1;
}

void GFXDeviceContext::Flush_GL(bool finish)
{
    // glFinish blocks until the driver has carried out the commands; glFlush only hands them over.
    if (finish)
        LUMO_GL_CALL(glFinish());
    else
        LUMO_GL_CALL(glFlush());
}

} // namespace EngineCore
} // namespace Orrery
