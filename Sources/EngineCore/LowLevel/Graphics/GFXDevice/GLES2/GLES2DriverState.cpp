/*
 * Mirrors the GL state that draws repeat, so that a request matching the mirror costs a comparison
 * instead of a driver call. The typical path is compare, send, then record, with values the tables
 * cannot hold sent without a record. UseProgram picks the uniform record that the later uniform
 * and sampler calls read and write, so it has to run before them. Two epoch counters move when
 * attribute or program state changes, letting callers detect a change without comparing the state.
 * The forgetting functions drop records whenever GL may no longer agree with them.
 */
#include "GLES2DriverState.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

const void* GLES2DriverState::s_lastApplied = nullptr;
bool GLES2DriverState::s_indexBufferBound = false;
uint32_t GLES2DriverState::s_enabled = 0;
uint64_t GLES2DriverState::s_attributeEpoch = 0;
uint64_t GLES2DriverState::s_uniformEpoch = 0;

namespace {
// Zero cannot mean unknown for either name: GL accepts 0 as "no program" and as the default
// texture, so both are values a caller may really ask for.
const uint32_t kUnknownProgram = 0xFFFFFFFFu;
const uint32_t kUnknownTexture = 0xFFFFFFFFu;
const int32_t kNoLocation = INT32_MIN;

// The stage words last sent to a texture object, by name; names past the
// table are always sent. A record counts only in the generation it was made
// in, so forgetting them all is one increment.
const uint32_t kTextureRecords = 1024;
struct TextureParameterRecord
{
    // Zero in an untouched record never equals g_textureGeneration, which starts at 1 and skips 0
    // when it wraps.
    uint32_t generation;
    uint32_t words[5];
};
TextureParameterRecord g_textureParameters[kTextureRecords];
uint32_t g_textureGeneration = 1;

struct AttributeRecord
{
    // While false, the other fields mean nothing and the next PointAttribute for the slot is sent.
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
    AttributeRecord attributes[GLES2DriverState::kAttributes] = {};
};

// Constant-initialised: no guard on the per-draw path.
DriverState g_state;

DriverState& State() { return g_state; }

} // namespace

GLES2DriverState::UniformRecord GLES2DriverState::s_uniformRecords[GLES2DriverState::kUniformRecords] = {};
// Points at a real record from the start, as the inline senders dereference it without a null
// test.
GLES2DriverState::UniformRecord* GLES2DriverState::s_uniforms = &GLES2DriverState::s_uniformRecords[0];
uint64_t GLES2DriverState::s_programUses = 0;
uint32_t GLES2DriverState::s_activeUnit = UINT32_MAX;
uint32_t GLES2DriverState::s_boundTextures[GLES2DriverState::kTextureUnits] = {
    kUnknownTexture, kUnknownTexture, kUnknownTexture, kUnknownTexture,
    kUnknownTexture, kUnknownTexture, kUnknownTexture, kUnknownTexture};

// The two GL steps must precede ForgetAll: they decide what to send from s_indexBufferBound and
// s_enabled, which ForgetAll clears. The other way round, the arrays and the index buffer would
// stay on in GL with no record of it.
void GLES2DriverState::Forget()
{
    UnbindIndexBuffer();
    DisableAttributesOutside(0);
    ForgetAll();
}

void GLES2DriverState::UnbindIndexBuffer()
{
    if (!s_indexBufferBound)
        return;
    LUMO_GL_CALL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
    s_indexBufferBound = false;
}

void GLES2DriverState::ForgetAll()
{
    DriverState& s = State();
    s.program = kUnknownProgram;
    ForgetUniforms();
    std::memset(s.attributes, 0, sizeof(s.attributes));
    s_indexBufferBound = false;
    s_enabled = 0;
    ++s_attributeEpoch;
    TexturesBoundElsewhere();
}

void GLES2DriverState::TexturesBoundElsewhere()
{
    s_lastApplied = nullptr;
    s_activeUnit = UINT32_MAX;
    for (uint32_t& texture : s_boundTextures)
        texture = kUnknownTexture;
    // Raising the generation outdates all the records at once. On the wrap from 0xFFFFFFFF to 0
    // the table is wiped, or records of long past generations would match again as the count
    // climbs.
    if (++g_textureGeneration == 0)
    {
        std::memset(g_textureParameters, 0, sizeof(g_textureParameters));
        g_textureGeneration = 1;
    }
}

void GLES2DriverState::ActivateUnit(uint32_t unit)
{
    if (s_activeUnit == unit)
        return;
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0 + unit));
    s_activeUnit = unit;
}

void GLES2DriverState::BindTexture(uint32_t unit, uint32_t texture)
{
    // This early return leaves the active unit alone, so a caller about to change the bound
    // texture must call ActivateUnit itself.
    if (unit < kTextureUnits && s_boundTextures[unit] == texture)
        return;
    ActivateUnit(unit);
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, texture));
    if (unit < kTextureUnits)
        s_boundTextures[unit] = texture;
}

void GLES2DriverState::SetSampler(uint32_t unit, int32_t location)
{
    UniformRecord& r = *s_uniforms;
    // A unit past the table gets bit 0, which fails the test below and skips the recording, so it
    // is always sent and never indexes the arrays.
    const uint32_t bit = unit < kTextureUnits ? 1u << unit : 0u;
    if ((r.samplersKnown & bit) && r.samplerLocations[unit] == location)
        return;
    LUMO_GL_CALL(glUniform1i(location, static_cast<GLint>(unit)));
    if (bit)
    {
        r.samplerLocations[unit] = location;
        r.samplersKnown |= bit;
    }
}

void GLES2DriverState::SendTexelScale(uint32_t unit, int32_t location, float x, float y)
{
    UniformRecord& r = *s_uniforms;
    const uint32_t bit = unit < kTextureUnits ? 1u << unit : 0u;
    const float values[2] = {x, y};
    // Compared as bytes, so 0.0 and -0.0 count as different and are sent.
    if ((r.texelScalesKnown & bit) && r.texelScaleLocations[unit] == location &&
        std::memcmp(r.texelScales[unit], values, sizeof(values)) == 0)
        return;
    LUMO_GL_CALL(glUniform2f(location, x, y));
    if (bit)
    {
        r.texelScaleLocations[unit] = location;
        std::memcpy(r.texelScales[unit], values, sizeof(values));
        r.texelScalesKnown |= bit;
    }
}

bool GLES2DriverState::HasTextureParameters(uint32_t texture, const uint32_t words[5])
{
    if (texture >= kTextureRecords)
        return false;
    const TextureParameterRecord& r = g_textureParameters[texture];
    return r.generation == g_textureGeneration && std::memcmp(r.words, words, sizeof(r.words)) == 0;
}

void GLES2DriverState::TextureParametersSent(uint32_t texture, const uint32_t words[5])
{
    if (texture >= kTextureRecords)
        return;
    TextureParameterRecord& r = g_textureParameters[texture];
    r.generation = g_textureGeneration;
    std::memcpy(r.words, words, sizeof(r.words));
}

// Calls glUseProgram even for the current program; IsProgramCurrent lets a caller avoid that. The
// record and the epoch move only on a real change.
void GLES2DriverState::UseProgram(uint32_t program)
{
    DriverState& s = State();
    LUMO_GL_CALL(glUseProgram(program));
    if (s.program != program)
    {
        SelectUniformRecord(program);
        ++s_uniformEpoch;
    }
    s.program = program;
}

bool GLES2DriverState::IsProgramCurrent(uint32_t program) { return State().program == program; }

// GL may hand a deleted name out again, and the new program would otherwise inherit the old one's
// values. If the program is current, s_uniforms stays on its cleared record, and the next
// UseProgram counts as a change and selects afresh.
void GLES2DriverState::ForgetProgram(uint32_t program)
{
    ++s_uniformEpoch;
    DriverState& s = State();
    if (s.program == program)
        s.program = kUnknownProgram;
    for (UniformRecord& record : s_uniformRecords)
    {
        if (record.program == program)
            ClearUniformRecord(record, kUnknownProgram);
    }
}

void GLES2DriverState::ForgetUniforms()
{
    for (UniformRecord& record : s_uniformRecords)
        ClearUniformRecord(record, kUnknownProgram);
    s_uniforms = &s_uniformRecords[0];
}

// The stored values may stay, since they are read only where a known bit is set. A lastUsed of 0
// makes the record first in line for reuse.
void GLES2DriverState::ClearUniformRecord(UniformRecord& record, uint32_t program)
{
    ++s_uniformEpoch;
    record.program = program;
    record.samplersKnown = record.texelScalesKnown = 0;
    record.lastUsed = 0;
    std::memset(record.known, 0, sizeof(record.known));
}

// Finds the program's record or takes the one with the lowest lastUsed. With uses 5, 2 and 9 in
// the first three and higher ones after, a new program takes the second. Uses count from 1, so
// cleared records go before any in use.
void GLES2DriverState::SelectUniformRecord(uint32_t program)
{
    UniformRecord* chosen = &s_uniformRecords[0];
    for (UniformRecord& record : s_uniformRecords)
    {
        if (record.program == program)
        {
            chosen = &record;
            break;
        }
        if (record.lastUsed < chosen->lastUsed)
            chosen = &record;
    }
    if (chosen->program != program)
        ClearUniformRecord(*chosen, program);
    chosen->lastUsed = ++s_programUses;
    s_uniforms = chosen;
}

void GLES2DriverState::SendChangedVector(uint32_t slot, int32_t location, const float values[4])
{
    RecordAndSend(slot, location, values);
}

void GLES2DriverState::PointAttribute(uint32_t slot, uint32_t buffer, int32_t components, uint32_t type,
                                      bool normalised, uint32_t stride, const void* pointer, uint64_t& boundBuffer)
{
    AttributeRecord* r = slot < kAttributes ? &State().attributes[slot] : nullptr;
    if (r && r->known && r->buffer == buffer && r->pointer == pointer && r->components == components &&
        r->type == type && r->normalised == normalised && r->stride == stride)
        return;
    // glVertexAttribPointer captures whatever GL_ARRAY_BUFFER holds at the call, so the bind must
    // come first. When the pointer is already right, neither call is made and boundBuffer is left
    // as it was.
    if (boundBuffer != buffer)
    {
        LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, buffer));
        boundBuffer = buffer;
    }
    LUMO_GL_CALL(glVertexAttribPointer(slot, components, type, normalised ? GL_TRUE : GL_FALSE,
                                       static_cast<GLsizei>(stride), pointer));
    if (r)
        *r = AttributeRecord{true, normalised, buffer, components, type, stride, pointer};
    ++s_attributeEpoch;
}

void GLES2DriverState::EnableAttribute(uint32_t slot)
{
    // Shifting a 32-bit value by 32 or more is undefined, so higher slots get no bit and are sent
    // each time.
    const uint32_t bit = slot < 32 ? 1u << slot : 0u;
    if (s_enabled & bit)
        return;
    LUMO_GL_CALL(glEnableVertexAttribArray(slot));
    s_enabled |= bit;
    ++s_attributeEpoch;
}

void GLES2DriverState::DisableAttributesOutside(uint32_t fed)
{
    // With arrays 0, 1 and 3 on (binary 1011) and fed 0011, off is 1000: only slot 3 is turned
    // off. Fed slots that are off are not turned on here.
    const uint32_t off = s_enabled & ~fed;
    if (!off)
        return;
    for (uint32_t slot = 0; slot < 32; ++slot)
    {
        if (off & (1u << slot))
            LUMO_GL_CALL(glDisableVertexAttribArray(slot));
    }
    s_enabled &= fed;
    ++s_attributeEpoch;
}

void GLES2DriverState::DisableAttribute(uint32_t slot)
{
    LUMO_GL_CALL(glDisableVertexAttribArray(slot));
    if (slot < 32)
        s_enabled &= ~(1u << slot);
    ++s_attributeEpoch;
}

// Without this, a new buffer given the same name could match an old record, and PointAttribute
// would skip a pointer GL needs.
void GLES2DriverState::BufferDeleted(uint32_t buffer)
{
    ++s_attributeEpoch;
    for (AttributeRecord& record : State().attributes)
    {
        if (record.known && record.buffer == buffer)
            record.known = false;
    }
}

} // namespace EngineCore
} // namespace Orrery
