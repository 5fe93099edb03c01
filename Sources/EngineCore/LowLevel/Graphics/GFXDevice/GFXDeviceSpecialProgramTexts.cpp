// The constant texts of special program keys and the capabilities each
// special fragment text needs. The passes that draw with a special key add
// its text to these tables.
#include "GFXDevice.h"
#include "GFXDeviceShadowShaderTexts.h"

#include <initializer_list>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Variants of a special fragment key n whose first, second or both textures
// are read with texel coordinates.
const uint64_t kTexelFirstKeys = 65536;
const uint64_t kTexelSecondKeys = 131072;
const uint64_t kTexelBothKeys = 196608;

// What some special fragment texts ask of the capability record.
const uint8_t kMinAPIVersionCode = 14;
const uint32_t kMinVertexUniformVectors = 128;
const uint32_t kMinFragmentUniformVectors = 16;
const uint32_t kMinOverlayFragmentUniformVectors = 9;

struct SpecialProgramText
{
    uint64_t key;
    const char* text;
};

// Each table ends with a row without text.
const SpecialProgramText kSpecialVertexTexts[] = {
    {0, nullptr},
};

const SpecialProgramText kSpecialFragmentTexts[] = {
    {14, kShadowFragmentProgram14},
    {22, kShadowFragmentProgram22},
    {23, kShadowFragmentProgram23},
    {25, kShadowFragmentProgram25},
    {33, kShadowFragmentProgram33},
    {34, kShadowFragmentProgram34},
    {57, kShadowFragmentProgram57},
    {58, kShadowFragmentProgram58},
    // Draws nothing of its own: its program is the vertex stage's alone.
    {101, "END"},
    {0, nullptr},
};

const char* FindText(const SpecialProgramText* table, uint64_t key)
{
    for (; table->text; ++table)
    {
        if (table->key == key)
            return table->text;
    }
    return "";
}

bool IsOneOf(uint64_t key, std::initializer_list<uint64_t> keys)
{
    for (uint64_t k : keys)
    {
        if (k == key)
            return true;
    }
    return false;
}

// Samples of the occlusion texts built at run time, 0 for other keys.
uint32_t OcclusionSamples(uint64_t key)
{
    switch (key)
    {
    case kTexelFirstKeys + 35: return 8;
    case kTexelFirstKeys + 73: return 16;
    case kTexelFirstKeys + 74: return 24;
    case kTexelFirstKeys + 75: return 32;
    default: return 0;
    }
}

} // namespace

const char* GFXDevice::GetSpecialVertexProgramText(uint64_t key) const
{
    return FindText(kSpecialVertexTexts, key);
}

const char* GFXDevice::GetSpecialFragmentProgramText(uint64_t key) const
{
    if (!IsSpecialFragmentProgramAvailable(key))
        return "";
    return FindText(kSpecialFragmentTexts, key);
}

bool GFXDevice::IsSpecialFragmentProgramAvailable(uint64_t key) const
{
    const uint64_t t = kTexelFirstKeys;
    bool texel = m_texelCoordinatePrograms;
    bool depthPasses = GetAPIVersionCode() >= kMinAPIVersionCode &&
                       GetMaxVertexUniformVectors() >= kMinVertexUniformVectors &&
                       GetMaxFragmentUniformVectors() >= kMinFragmentUniformVectors;
    if (uint32_t samples = OcclusionSamples(key))
        return texel && GetMaxVertexUniformVectors() >= kMinVertexUniformVectors &&
               GetMaxFragmentUniformVectors() >= (samples | 3) && GetAPIVersionCode() >= kMinAPIVersionCode;
    if (IsOneOf(key, {22, 23, 33, 34, 59}))
        return depthPasses;
    if (IsOneOf(key, {t + 37, t + 59, kTexelBothKeys + 10}))
        return depthPasses && texel;
    if (key == t + 64)
        return texel && GetMaxFragmentUniformVectors() >= kMinOverlayFragmentUniformVectors;
    if (IsOneOf(key, {77, 78}))
        return m_colorLookupPrograms;
    if (IsOneOf(key, {t + 77, t + 78}))
        return texel && m_colorLookupPrograms;
    if ((key >= t && key <= t + 9) ||
        IsOneOf(key, {t + 11, t + 12, t + 40, t + 60, t + 61, t + 62, t + 63, t + 99, t + 101, kTexelSecondKeys + 8,
                      kTexelSecondKeys + 9, kTexelBothKeys + 8, kTexelBothKeys + 9}))
        return texel;
    return true;
}

} // namespace EngineCore
} // namespace Orrery
