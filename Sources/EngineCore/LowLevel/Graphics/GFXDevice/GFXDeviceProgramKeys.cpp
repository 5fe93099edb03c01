// Packing of the vertex and fragment state descriptors into generic stage
// keys, the linked key of a stage pair and the text forms of keys.
#include "GFXDevice.h"

#include "EngineCore/LowLevel/Core/Assert.h"

#include <cstdio>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Masks to the lowest bit, so a flag byte of 2 gives 0 and cannot disturb the neighbouring key
// bits.
inline uint32_t KeyBit(uint8_t value, int shift)
{
    return static_cast<uint32_t>(value & 1) << shift;
}
// Applies no mask: a value wider than its field would spill into the fields above it. The key
// functions therefore assert the range of the multi-bit values before packing.
inline uint32_t KeyField(uint8_t value, int shift)
{
    return static_cast<uint32_t>(value) << shift;
}

// Light-count fields of the keys: position in the 64-bit key and width.
struct KeyCountField
{
    int shift;
    int width;
};

// These positions must match the shifts in the key functions below, where entries from 32 up sit
// in the high word. The skin influence count in vertex bits 0 to 2 is not listed, so the presence
// form keeps its exact value.
const KeyCountField kVertexKeyCountFields[] = {{3, 2}, {5, 2}, {32, 2}, {34, 2}, {36, 2}};
const KeyCountField kFragmentKeyCountFields[] = {{32, 3}, {35, 4}, {39, 4}, {43, 4}, {47, 4}};

// Replaces each nonzero count by 1 and leaves a zero count and all other bits alone. Three point
// lights in a fragment key, 3 << 35, become 1 << 35, so keys that differ only in how many lights
// they have share one form.
template <size_t N>
uint64_t PresenceForm(uint64_t key, const KeyCountField (&fields)[N])
{
    for (const KeyCountField& field : fields)
    {
        uint64_t mask = ((uint64_t(1) << field.width) - 1) << field.shift;
        if (key & mask)
            key = (key & ~mask) | (uint64_t(1) << field.shift);
    }
    return key;
}

} // namespace

uint64_t GFXDevice::ComputeGenericVertexProgramKey(const GFXVertexStateDescriptor& descriptor) const
{
    // An all-zero descriptor also packs to 0, so the result alone does not tell the two cases
    // apart.
    if (!CanUseVertexPrograms())
        return 0;
    const uint8_t* v = descriptor.v;
    LUMO_ASSERT(v[kVertexStateSkinInfluences] <= 7);
    for (int i = kVertexStateDirectionalLights; i <= kVertexStateAltAttenuationThirdListLights; ++i)
        LUMO_ASSERT(v[i] <= 3);
    for (int i = 0; i < 4; ++i)
        LUMO_ASSERT(v[kVertexStateTexCoordGeneration0 + i] <= 3);

    // From bit 9 on, each texture stage takes three bits: two for coordinate generation, one for
    // its matrix. Stage 2 with eye-linear generation and a matrix gives 3 << 15 | 1 << 17 =
    // 0x38000.
    uint32_t low = KeyField(v[0], 0) | KeyField(v[1], 3) | KeyField(v[2], 5) | KeyBit(v[6], 7) | KeyBit(v[8], 8) |
                   KeyField(v[20], 9) | KeyBit(v[28], 11) | KeyField(v[21], 12) | KeyBit(v[29], 14) |
                   KeyField(v[22], 15) | KeyBit(v[30], 17) | KeyField(v[23], 18) | KeyBit(v[31], 20) |
                   KeyBit(v[9], 21) | KeyBit(v[10], 22) | KeyBit(v[7], 23) | KeyBit(v[11], 24) | KeyBit(v[12], 25) |
                   KeyBit(v[14], 26) | KeyBit(v[17], 27) | KeyBit(v[15], 28) | KeyBit(v[16], 29) | KeyBit(v[13], 30) |
                   KeyField(v[18], 31);
    uint32_t high = KeyField(v[3], 0) | KeyField(v[4], 2) | KeyField(v[5], 4);
    return (uint64_t(high) << 32) | low;
}

uint64_t GFXDevice::ComputeGenericFragmentProgramKey(const GFXFragmentStateDescriptor& descriptor) const
{
    if (!CanUseFragmentPrograms())
        return 0;
    const uint8_t* f = descriptor.f;
    LUMO_ASSERT(f[kFragmentStateDirectionalLights] <= 7);
    for (int i = kFragmentStatePointLights; i <= kFragmentStateAltAttenuationThirdListLights; ++i)
        LUMO_ASSERT(f[i] <= 15);
    // The combine mode has six bits, 0 to 5; a larger value would run into the vertex alpha flag
    // at bit 6.
    LUMO_ASSERT(f[kFragmentStateCombineMode] <= 63);

    uint32_t low = KeyField(f[5], 0) | KeyBit(f[7], 6) | KeyBit(f[27], 7) | KeyBit(f[6], 8) | KeyBit(f[8], 9) |
                   KeyBit(f[28], 10) | KeyBit(f[30], 11) | KeyBit(f[31], 12) | KeyBit(f[29], 13) | KeyBit(f[10], 14) |
                   KeyBit(f[11], 15) | KeyBit(f[14], 16) | KeyBit(f[15], 17) | KeyBit(f[16], 18) | KeyBit(f[17], 19) |
                   KeyBit(f[25], 20) | KeyBit(f[13], 21) | KeyBit(f[12], 22) | KeyBit(f[18], 23) | KeyBit(f[19], 24) |
                   KeyBit(f[20], 25) | KeyBit(f[21], 26) | KeyBit(f[22], 27) | KeyBit(f[23], 28) | KeyBit(f[24], 29) |
                   KeyBit(f[9], 30) | KeyField(f[26], 31);
    // Two directional and three point lights give 2 | 3 << 3 = 0x1A. The fragment text builder
    // decodes these same shifts, so both have to change together.
    uint32_t high = KeyField(f[0], 0) | KeyField(f[1], 3) | KeyField(f[2], 7) | KeyField(f[3], 11) |
                    KeyField(f[4], 15) | KeyBit(f[40], 19);
    return (uint64_t(high) << 32) | low;
}

uint128 GFXDevice::MakeLinkedProgramKey(uint64_t vertexKey, uint64_t fragmentKey)
{
    uint128 key;
    key.low = vertexKey;
    key.high = fragmentKey;
    return key;
}

void GFXDevice::FormatProgramKey(uint64_t key, bool special, char (&text)[kProgramKeyTextSize])
{
    // The letter keeps a special and a generic key of equal value apart. With the two zero-padded
    // halves the text is 17 characters plus the terminator, for example G0000001a00000001.
    std::snprintf(text, sizeof(text), "%c%08x%08x", special ? 'S' : 'G', static_cast<unsigned>(key >> 32),
                  static_cast<unsigned>(key & 0xFFFFFFFFu));
}

uint64_t GFXDevice::GetVertexProgramKeyPresenceForm(uint64_t key)
{
    return PresenceForm(key, kVertexKeyCountFields);
}

uint64_t GFXDevice::GetFragmentProgramKeyPresenceForm(uint64_t key)
{
    return PresenceForm(key, kFragmentKeyCountFields);
}

} // namespace EngineCore
} // namespace Orrery
