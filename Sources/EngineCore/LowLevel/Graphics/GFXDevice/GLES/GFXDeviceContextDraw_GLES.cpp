// The device context's draws, shared by both OpenGL ES back-ends.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "GLESCheck.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// The programmable path has nothing to draw with until a program is linked.
bool GFXDeviceContext::CanDraw() const
{
    // Driver type 2 draws without a program; any type other than 2 and 3 is refused.
    if (s_driverType == 2)
        return true;
    return s_driverType == 3 && m_linkedProgram != 0 && m_vertexUniforms && m_fragmentUniforms;
}

// Returns 1 once the draw is issued and 0 when it is skipped, before any client state is touched.
int GFXDeviceContext::DrawIndexedFromBuffer_GLES(uint32_t primitive, uint32_t byteOffset, uint32_t count,
                                                 uint32_t type, uint32_t buffer)
{
    if (!CanDraw())
        return 0;
    SetupClientStates_GLES();
    LUMO_GL_CALL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
    // With an element buffer bound, GL takes the last argument as a byte offset into it, not as an
    // address.
    LUMO_GL_CALL(glDrawElements(primitive, static_cast<GLsizei>(count), type,
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(byteOffset))));
    // Left bound, this buffer would make DrawIndexed's memory pointer be read as an offset.
    LUMO_GL_CALL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
    ResetClientStates_GLES();
    return 1;
}

int GFXDeviceContext::DrawIndexed(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t type,
                                  const void* indices)
{
    if (s_driverType == 3)
        return DrawIndexedPrimitivesFromMemory_GLES2(primitive, indices, count, type, byteOffset);
    // This null check covers only the path below; driver type 3 has already passed its pointer on
    // unchecked.
    if (!CanDraw() || !indices)
        return 0;
    SetupClientStates_GLES();
    // The offset is in bytes: 12 with 16-bit indices starts at the seventh index.
    LUMO_GL_CALL(glDrawElements(primitive, static_cast<GLsizei>(count), type,
                                static_cast<const uint8_t*>(indices) + byteOffset));
    ResetClientStates_GLES();
    return 1;
}

// first and count are in vertices, not bytes. Driver type 3 leaves before CanDraw, so its program
// check isn't made here.
int GFXDeviceContext::DrawArrays(uint32_t primitive, uint32_t first, uint32_t count)
{
    if (s_driverType == 3)
        return DrawPrimitives_GLES2(primitive, first, count);
    if (!CanDraw())
        return 0;
    SetupClientStates_GLES();
    LUMO_GL_CALL(glDrawArrays(primitive, static_cast<GLint>(first), static_cast<GLsizei>(count)));
    ResetClientStates_GLES();
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
