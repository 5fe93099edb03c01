// What this process last sent to its one OpenGL ES 2.0 context of the state
// that a frame's draws repeat: the current program, the uniform values sent
// to each of the programs used last (GL keeps a program's uniforms while
// others are current, so passes that take turns between programs send only
// what changed), each attribute slot's pointer, whether an index buffer was
// left bound, the active unit and each unit's texture, the stage words last
// sent to each texture object, and which device context's apply the
// driver's texture units and render states reflect. The ES 2.0 context asks
// it before sending and skips what would send the same again. Graphics
// device layer, ES 2.0 back-end; process-wide, as the GL context is. Every
// full device context reset forgets it (resets fall between passes, where
// the platform may draw with GL of its own; those at a scene's end and at the
// present, where only the engine's GL has run, keep it); the GL object layer
// reports what it changes in between. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orrery {
namespace EngineCore {

class GLES2DriverState
{
public:
    static const uint32_t kAttributes = 16;
    // Uniform slots of a program: vertex uniform indices, then fragment ones.
    static const uint32_t kVertexUniformBase = 0;
    static const uint32_t kFragmentUniformBase = 96;
    static const uint32_t kUniformSlots = 96 + 192;

    // Everything unknown; the arrays left on turned off and an index buffer
    // left bound unbound, so that GL is as a device draw used to leave it. GL calls go to the current
    // context.
    static void Forget();
    // A new GL context (or none): everything unknown, no GL call.
    static void ForgetAll();

    // glUseProgram; the uniform values known are those last sent to this
    // program, while it is among the few used last.
    static void UseProgram(uint32_t program);
    static bool IsProgramCurrent(uint32_t program);
    // A program was created or deleted under this name: nothing sent to it
    // is known any more.
    static void ForgetProgram(uint32_t program);
    // Moves on whenever the current program changes or what is known of
    // the values sent to a program is dropped: while it stands still, the
    // current program holds every value last sent to it.
    static uint64_t UniformEpoch() { return s_uniformEpoch; }
    // Four floats to a uniform of the current program, unless it has them
    // (bit for bit: a value that reads the same is the same to the driver).
    // Inline: most of a draw's uniforms repeat the last draw's.
    static void SendVector(uint32_t slot, int32_t location, const float values[4])
    {
        if (location < 0 || HasVector(slot, values))
            return;
        SendChangedVector(slot, location, values);
    }
    static void SendVector(uint32_t slot, int32_t location, float x, float y, float z, float w)
    {
        const float values[4] = {x, y, z, w};
        SendVector(slot, location, values);
    }
    // SendVector for count consecutive slots from slot, their locations and
    // values side by side (the rows of a matrix), in slot order.
    static void SendVectors(uint32_t slot, const int32_t* locations, const float (*values)[4], uint32_t count)
    {
        // A block whose slots are all known (the usual case: a matrix sent
        // to this program before) tests its known bits once.
        const UniformRecord& r = *s_uniforms;
        const uint32_t bits = count < 32 ? ((1u << count) - 1u) << (slot & 31) : ~0u;
        if (slot + count <= kUniformSlots && (slot & 31) + count <= 32 && (r.known[slot >> 5] & bits) == bits)
        {
            // Unrolled, a block of constant slots tests constant bits.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
            for (uint32_t k = 0; k < count; ++k)
            {
                if (locations[k] >= 0 && !SameBits(r.values[slot + k], values[k]))
                    RecordKnownAndSend(slot + k, locations[k], values[k]);
            }
            return;
        }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (uint32_t k = 0; k < count; ++k, ++slot)
        {
            if (locations[k] >= 0 && !HasVector(slot, values[k]))
                RecordAndSend(slot, locations[k], values[k]);
        }
    }

    // Points slot at the data (the buffer bound to GL_ARRAY_BUFFER, 0 for
    // client memory) unless it points there already; boundBuffer is the
    // caller's record of the array buffer bound during this draw (UINT64_MAX
    // before the first bind).
    static void PointAttribute(uint32_t slot, uint32_t buffer, int32_t components, uint32_t type, bool normalised,
                               uint32_t stride, const void* pointer, uint64_t& boundBuffer);
    // Turns the slot's array on unless it is on.
    static void EnableAttribute(uint32_t slot);
    // Turns off every array on outside fed (bit k: slot k), or the one slot.
    static void DisableAttributesOutside(uint32_t fed);
    static void DisableAttribute(uint32_t slot);
    // GL dropped every binding of a deleted buffer, the arrays' included.
    static void BufferDeleted(uint32_t buffer);
    // Moves on whenever an attribute pointer, array switch or what is known
    // of them changes: equal epochs mean the same attribute state.
    static uint64_t AttributeEpoch() { return s_attributeEpoch; }

    // Index buffers stay bound after a draw; a draw from client indices
    // unbinds one first.
    static void IndexBufferLeftBound() { s_indexBufferBound = true; }
    static void UnbindIndexBuffer();

    // The context (an opaque identity) whose apply last reached the driver;
    // null after a reset or a texture bound behind it.
    static void SetLastApplied(const void* context) { s_lastApplied = context; }
    static bool IsLastApplied(const void* context) { return s_lastApplied == context; }
    // A texture was made, filled, deleted or bound outside the texture
    // stages: no unit binding or texture parameter is known any more.
    static void TexturesBoundElsewhere();

    // Texture stages.
    static const uint32_t kTextureUnits = 8;
    // Makes unit active unless it is.
    static void ActivateUnit(uint32_t unit);
    // Binds texture to unit unless the driver has it bound there.
    static void BindTexture(uint32_t unit, uint32_t texture);
    // Sets the current program's sampler at location to unit unless what
    // was last sent to that program has it so.
    static void SetSampler(uint32_t unit, int32_t location);
    // Two floats to a uniform of the current program, unless it has them.
    static void SendTexelScale(uint32_t unit, int32_t location, float x, float y);
    // The wrap, filter, mipmap and anisotropy words of a stage, for the
    // texture object named: sent unless it was last sent the same words
    // (names from 1024 up are always sent). Parameters GL would not take are
    // left out, as they always were.
    static bool HasTextureParameters(uint32_t texture, const uint32_t words[5]);
    static void TextureParametersSent(uint32_t texture, const uint32_t words[5]);

private:
    // The current program has these four floats in slot already (bit for bit).
    static bool HasVector(uint32_t slot, const float values[4])
    {
        const UniformRecord& r = *s_uniforms;
        return slot < kUniformSlots && (r.known[slot >> 5] & (1u << (slot & 31))) && SameBits(r.values[slot], values);
    }
    // Four floats equal bit for bit: one compare in vector registers where
    // there are any.
    static bool SameBits(const float a[4], const float b[4])
    {
#if defined(__SSE2__)
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) == 0xFFFF;
#else
        return std::memcmp(a, b, 4 * sizeof(float)) == 0;
#endif
    }
    static void SendChangedVector(uint32_t slot, int32_t location, const float values[4]);
    // SendChangedVector's work, inline where the slot is a constant (the
    // unrolled blocks of SendVectors).
    static void RecordAndSend(uint32_t slot, int32_t location, const float values[4])
    {
        if (slot < kUniformSlots)
        {
            UniformRecord& r = *s_uniforms;
            std::memcpy(r.values[slot], values, sizeof(r.values[slot]));
            r.known[slot >> 5] |= 1u << (slot & 31);
        }
        LUMO_GL_CALL(glUniform4f(location, values[0], values[1], values[2], values[3]));
    }
    // RecordAndSend for a slot (< kUniformSlots) already known.
    static void RecordKnownAndSend(uint32_t slot, int32_t location, const float values[4])
    {
        std::memcpy(s_uniforms->values[slot], values, sizeof(s_uniforms->values[slot]));
        LUMO_GL_CALL(glUniform4f(location, values[0], values[1], values[2], values[3]));
    }
    static void ForgetUniforms();
    // What was sent to one program since it was made or last forgotten: bit
    // k of known, slot k's values are the program's; bit u of samplersKnown
    // (texelScalesKnown), unit u's sampler (texel scale) was set at the
    // location recorded.
    static const uint32_t kUniformKnownWords = (kUniformSlots + 31) / 32;
    struct UniformRecord
    {
        uint32_t program;
        uint32_t samplersKnown;
        uint32_t texelScalesKnown;
        uint64_t lastUsed;
        uint32_t known[kUniformKnownWords];
        float values[kUniformSlots][4];
        int32_t samplerLocations[kTextureUnits];
        int32_t texelScaleLocations[kTextureUnits];
        float texelScales[kTextureUnits][2];
    };
    // The programs used last, the least recently used one given up for a
    // new one; the current program's record (a free one while none is).
    static const uint32_t kUniformRecords = 16;
    static UniformRecord s_uniformRecords[kUniformRecords];
    static UniformRecord* s_uniforms;
    static uint64_t s_programUses;
    static void SelectUniformRecord(uint32_t program);
    static void ClearUniformRecord(UniformRecord& record, uint32_t program);
    static const void* s_lastApplied;
    // The active unit, or UINT32_MAX; the texture bound at each unit, or
    // kUnknownTexture.
    static uint32_t s_activeUnit;
    static uint32_t s_boundTextures[kTextureUnits];
    static bool s_indexBufferBound;
    // Bit k: array k is on. GL starts with all off, and whatever else turns
    // one on (the platform's own draws, between passes) turns it off again.
    static uint32_t s_enabled;
    static uint64_t s_attributeEpoch;
    static uint64_t s_uniformEpoch;
};

} // namespace EngineCore
} // namespace Orrery
