#include "GLES2DriverState.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

const void* GLES2DriverState::s_lastApplied = nullptr;
uint32_t GLES2DriverState::s_boundIndexBuffer = 0;
uint32_t GLES2DriverState::s_enabled = 0;

namespace {
const uint32_t kUnknownProgram = 0xFFFFFFFFu;
const uint32_t kKnownWords = (GLES2DriverState::kUniformSlots + 31) / 32;

struct AttributeRecord
{
    bool known;
    bool normalised;
    uint32_t buffer;
    int32_t components;
    uint32_t type;
    uint32_t stride;
    const void* pointer;
};

struct DriverState
{
    uint32_t program = kUnknownProgram;
    uint32_t known[kKnownWords] = {};
    float values[GLES2DriverState::kUniformSlots][4] = {};
    AttributeRecord attributes[GLES2DriverState::kAttributes] = {};
};

// Constant-initialised: no guard on the per-uniform path.
DriverState g_state;

DriverState& State() { return g_state; }

void ForgetUniforms(DriverState& s) { std::memset(s.known, 0, sizeof(s.known)); }
} // namespace

void GLES2DriverState::Forget()
{
    UnbindIndexBuffer();
    DisableAttributesOutside(0);
    ForgetAll();
}

void GLES2DriverState::BindIndexBuffer(uint32_t buffer)
{
    if (buffer && buffer == s_boundIndexBuffer)
        return;
    LUMO_GL_CALL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
    s_boundIndexBuffer = buffer;
}

void GLES2DriverState::UnbindIndexBuffer()
{
    if (!s_boundIndexBuffer)
        return;
    LUMO_GL_CALL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
    s_boundIndexBuffer = 0;
}

void GLES2DriverState::ForgetAll()
{
    DriverState& s = State();
    s.program = kUnknownProgram;
    ForgetUniforms(s);
    std::memset(s.attributes, 0, sizeof(s.attributes));
    s_boundIndexBuffer = 0;
    s_enabled = 0;
    s_lastApplied = nullptr;
}

void GLES2DriverState::UseProgram(uint32_t program)
{
    DriverState& s = State();
    LUMO_GL_CALL(glUseProgram(program));
    if (s.program != program)
        ForgetUniforms(s);
    s.program = program;
}

bool GLES2DriverState::IsProgramCurrent(uint32_t program) { return State().program == program; }

void GLES2DriverState::ForgetProgram(uint32_t program)
{
    DriverState& s = State();
    if (s.program != program)
        return;
    s.program = kUnknownProgram;
    ForgetUniforms(s);
}

void GLES2DriverState::SendVector(uint32_t slot, int32_t location, const float values[4])
{
    if (location < 0)
        return;
    DriverState& s = State();
    const uint32_t bit = 1u << (slot & 31);
    if (slot < kUniformSlots)
    {
        // Bit for bit: a value that reads the same is the same to the driver.
        if ((s.known[slot >> 5] & bit) && std::memcmp(s.values[slot], values, sizeof(s.values[slot])) == 0)
            return;
        std::memcpy(s.values[slot], values, sizeof(s.values[slot]));
        s.known[slot >> 5] |= bit;
    }
    LUMO_GL_CALL(glUniform4f(location, values[0], values[1], values[2], values[3]));
}

void GLES2DriverState::SendVector(uint32_t slot, int32_t location, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    SendVector(slot, location, values);
}

void GLES2DriverState::PointAttribute(uint32_t slot, uint32_t buffer, int32_t components, uint32_t type,
                                      bool normalised, uint32_t stride, const void* pointer, uint64_t& boundBuffer)
{
    AttributeRecord* r = slot < kAttributes ? &State().attributes[slot] : nullptr;
    if (r && r->known && r->buffer == buffer && r->pointer == pointer && r->components == components &&
        r->type == type && r->normalised == normalised && r->stride == stride)
        return;
    if (boundBuffer != buffer)
    {
        LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, buffer));
        boundBuffer = buffer;
    }
    LUMO_GL_CALL(glVertexAttribPointer(slot, components, type, normalised ? GL_TRUE : GL_FALSE,
                                       static_cast<GLsizei>(stride), pointer));
    if (r)
        *r = AttributeRecord{true, normalised, buffer, components, type, stride, pointer};
}

void GLES2DriverState::EnableAttribute(uint32_t slot)
{
    const uint32_t bit = slot < 32 ? 1u << slot : 0u;
    if (s_enabled & bit)
        return;
    LUMO_GL_CALL(glEnableVertexAttribArray(slot));
    s_enabled |= bit;
}

void GLES2DriverState::DisableAttributesOutside(uint32_t fed)
{
    const uint32_t off = s_enabled & ~fed;
    if (!off)
        return;
    for (uint32_t slot = 0; slot < 32; ++slot)
    {
        if (off & (1u << slot))
            LUMO_GL_CALL(glDisableVertexAttribArray(slot));
    }
    s_enabled &= fed;
}

void GLES2DriverState::DisableAttribute(uint32_t slot)
{
    LUMO_GL_CALL(glDisableVertexAttribArray(slot));
    if (slot < 32)
        s_enabled &= ~(1u << slot);
}

void GLES2DriverState::BufferDeleted(uint32_t buffer)
{
    if (buffer == s_boundIndexBuffer)
        s_boundIndexBuffer = 0;
    for (AttributeRecord& record : State().attributes)
    {
        if (record.known && record.buffer == buffer)
            record.known = false;
    }
}

} // namespace EngineCore
} // namespace Orrery
