// The primitive draw both OpenGL ES back-ends share: the bound vertex
// buffer, indexed when an index buffer is bound, or the filled range of the
// dynamic pool whose pass is open.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <GLES2/gl2.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Indexed directly by InputDatas::primitiveType, so the order is the mapping: 0 draws triangles, 4
// a line strip. Reordering the entries changes what callers draw.
const uint32_t kPrimitiveModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_STRIP};
const uint32_t kPrimitiveTypeCount = sizeof(kPrimitiveModes) / sizeof(kPrimitiveModes[0]);
// Two bytes, to match the GL_UNSIGNED_SHORT given to both indexed draws.
const uint8_t kDrawIndexSize = 2;
} // namespace

// Finds the dynamic pool whose pass is open and returns its filled range. When no pool fits, it
// returns false and leaves both outputs untouched, which DrawPrimitives_GLES relies on.
bool GFXDevice::GetPoolRange(uint32_t& first, uint32_t& count) const
{
    const InputDatas& in = m_inputs;
    const DynamicPool* pools = m_internal.pools;
    const DynamicPool* pool = nullptr;
    // The overlay and particle passes must also have the pool's own buffer bound, which is how the
    // two particle pools are told apart. The trail, vegetation and curve passes go by their flag
    // alone.
    if (in.overlayPass && in.vertexBuffer == pools[kPool2D].buffer)
        pool = &pools[kPool2D];
    else if (in.particlePass && in.vertexBuffer == pools[kPoolPlainParticle].buffer)
        pool = &pools[kPoolPlainParticle];
    else if (in.particlePass && in.vertexBuffer == pools[kPoolAnimatedParticle].buffer)
        pool = &pools[kPoolAnimatedParticle];
    else if (in.trailPass)
        pool = &pools[kPoolTrail];
    else if (in.vegetationPass)
        pool = &pools[kPoolVegetation];
    else if (in.curvePass)
        pool = &pools[kPoolCurve];
    if (!pool)
        return false;
    first = pool->first;
    // The end is exclusive: first 10 and end 40 give 30 vertices. An end at or below first gives 0
    // instead of wrapping around.
    count = pool->end > pool->first ? pool->end - pool->first : 0;
    return true;
}

void GFXDevice::DrawPrimitives_GLES()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    // Within a pass only what changed since the last draw reaches the driver.
    context->ApplyChangedStates();
    context->KeepVertexArrays();
    const InputDatas& in = m_inputs;
    const GFXVertexBuffer* vertices = in.vertexBuffer;
    if (!vertices)
        return;
    // Checked before the table lookup, which would otherwise read past its end.
    if (in.primitiveType >= kPrimitiveTypeCount)
    {
        Log::Warning(kLogCategoryRendering, "Unknown Primitive Type");
        return;
    }
    const uint32_t mode = kPrimitiveModes[in.primitiveType];
    if (const GFXIndexBuffer* indices = in.indexBuffer)
    {
        if (indices->indexSize != kDrawIndexSize)
        {
            Log::Warning(kLogCategoryRendering, "Bad Index Size");
            return;
        }
        // The clamp can only lower the count: 300 indices with a limit of 120 draw 120, while a
        // limit of 500 still draws 300.
        uint32_t count = indices->drawCount;
        if (in.indexCountClamp && indices->limitCount < count)
            count = indices->limitCount;
        // Without a driver buffer the indices are drawn from the index buffer's own memory.
        if (indices->deviceHandle)
            context->DrawIndexedFromBuffer(mode, 0, count, GL_UNSIGNED_SHORT, indices->deviceHandle);
        else
            context->DrawIndexed(mode, 0, count, GL_UNSIGNED_SHORT, indices->memory);
        m_frameStats.drawCalls += 1;
        m_frameStats.triangles += count / 3;
        m_frameStats.vertices += vertices->drawCount;
        return;
    }
    // The whole vertex buffer is the default. The result of GetPoolRange can be ignored because a
    // false return leaves these values as they are.
    uint32_t first = 0, count = vertices->drawCount;
    GetPoolRange(first, count);
    context->DrawArrays(mode, first, count);
    m_frameStats.drawCalls += 1;
    m_frameStats.triangles += count / 3;
    m_frameStats.vertices += count;
}

} // namespace EngineCore
} // namespace Orrery
