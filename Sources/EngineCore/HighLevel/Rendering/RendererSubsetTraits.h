// What decides a mesh subset's draw list and batching: the values the
// renderer reads from its material, mesh instance and vertex buffer,
// gathered in one record so that the rules are one function each. Rendering
// layer; filled per subset by the Renderer's list building.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Gathers what the rules below need and turns it into three answers for a mesh subset: whether it
// may join a batch, whether it counts as opaque, and the 16-bit key it is sorted by. The rules
// read nothing but the record and their arguments, so the record has to be filled before any of
// them runs. A record left at its defaults passes as batchable and opaque, and most fields matter
// only together with a flag bit that switches them on.
struct RendererSubsetTraits
{
    enum : uint32_t
    {
        // Material flags.
        kMaterialAlphaFromMap0A = 0x1,
        kMaterialNotBatchable4 = 0x4,
        kMaterialBlend40 = 0x40,
        kMaterialMap0Params = 0x100,
        kMaterialMap1Params = 0x200,
        kMaterialNotBatchable1000 = 0x1000,
        kMaterialAlphaFromMap0B = 0x20000,
        kMaterialNotBatchable100000 = 0x100000,
        kMaterialAlphaFromMap0C = 0x2000000,
        kMaterialAlphaFromMap0D = 0x8000000,
        kMaterialAlphaTestA = 0x10000000,
        kMaterialAlphaTestB = 0x20000000,
        kMaterialBlend40000000 = 0x40000000,
        kMaterialBlend80000000 = 0x80000000,
        // Second material flags.
        kMaterial2AlphaFromMap0A = 0x2,
        kMaterial2AlphaFromMap0B = 0x10,
        kMaterial2Blend20 = 0x20,
        // Mesh instance options and state flags.
        kInstanceOptionOccluder = 0x1,
        kInstanceStateOverrides = 0x2,
        kInstanceStateReplacement8 = 0x8,
        kInstanceStateReplacement10 = 0x10,
        kInstanceStateNoBatch = 0x20,
        // Override bits that leave a subset batchable.
        kOverrideBatchSafe = 0x800 | 0x1000
    };

    uint32_t vertexCount = 0;
    uint8_t vertexFormat = 1;
    uint32_t materialFlags = 0;
    uint32_t materialFlags2 = 0;
    uint8_t shadingMode = 0;
    uint8_t materialOpacity = 255;
    uint8_t materialSortByte = 0;
    uint8_t effectMap0Source = 0;
    uint8_t effectMap1Source = 0;
    // -1 without a texture.
    int32_t effectMap0TextureFormat = -1;
    int32_t overrideTextureFormat = -1;
    uint32_t instanceOptions = 0;
    uint32_t instanceState = 0;
    uint8_t instanceOpacity = 255;
    bool replacementBuffer = false;
    // The instance's per-subset override for this subset, when there is one.
    bool hasOverride = false;
    uint32_t overrideBits = 0;
    float overrideOpacityWeight = 0.0f;
    float overrideOpacity = 1.0f;
    float fade = 1.0f;
};

// Inline: the list build runs them for every visible subset of every pass.
namespace RendererSubsetRules {

// Just under 1 so that rounding in a product of fade and opacity does not make a solid subset
// transparent. One step of byte opacity, 254 / 255 = 0.996, still falls clearly below it.
const float kOpaqueLimit = 0.999999f;
const float kEpsilon = 1e-6f;

inline bool IsMapSourceDynamic(uint8_t source)
{
    return source == 6 || source == 7 || source == 8;
}

// The record's -1 for a missing texture falls to the default case, so no texture means no alpha.
inline bool IsAlphaPixelFormat(int32_t format)
{
    switch (format)
    {
    case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21:
    case 26: case 27: case 28: case 30: case 31: case 33: case 36: case 37:
        return true;
    default:
        return false;
    }
}

// The vertex limit is inclusive: a subset with exactly batchVertexLimit vertices still passes the
// first test.
inline bool IsBatchable(const RendererSubsetTraits& t, uint32_t batchVertexLimit)
{
    typedef RendererSubsetTraits T;
    const uint8_t format = t.vertexFormat;
    if (t.vertexCount > batchVertexLimit || !(format == 1 || format == 15 || format == 17 || format == 18))
        return false;
    if (t.materialFlags & (T::kMaterialNotBatchable4 | T::kMaterialNotBatchable1000 | T::kMaterialNotBatchable100000))
        return false;
    if (t.shadingMode == 10 || t.replacementBuffer || (t.instanceState & T::kInstanceStateNoBatch))
        return false;
    // Override bits 0x800 and 0x1000 alone do no harm: 0x1800 passes, 0x1801 does not. With map 0
    // parameters on the material, an active override rules out batching whatever its bits are.
    if ((t.instanceState & T::kInstanceStateOverrides) && t.hasOverride &&
        ((t.overrideBits & ~T::kOverrideBatchSafe) != 0 || (t.materialFlags & T::kMaterialMap0Params)))
        return false;
    // The source byte counts only while the material flag for that map's parameters is set;
    // otherwise its value is ignored.
    if ((t.materialFlags & T::kMaterialMap0Params) && IsMapSourceDynamic(t.effectMap0Source))
        return false;
    if ((t.materialFlags & T::kMaterialMap1Params) && IsMapSourceDynamic(t.effectMap1Source))
        return false;
    return t.fade > kOpaqueLimit;
}

inline bool IsOpaque(const RendererSubsetTraits& t)
{
    typedef RendererSubsetTraits T;
    // Fade and instance opacity are multiplied, so either can make the subset transparent: fade
    // 0.5 at opacity 255 gives 0.5. Material opacity is tested apart and must be exactly 255.
    if (t.fade * t.instanceOpacity / 255.0f < kOpaqueLimit || t.materialOpacity != 255)
        return false;
    const bool alphaFromMap0 =
        (t.materialFlags & (T::kMaterialAlphaFromMap0A | T::kMaterialAlphaFromMap0B | T::kMaterialAlphaFromMap0C |
                            T::kMaterialAlphaFromMap0D)) ||
        (t.materialFlags2 & (T::kMaterial2AlphaFromMap0A | T::kMaterial2AlphaFromMap0B));
    const bool alphaTest = (t.materialFlags & (T::kMaterialAlphaTestA | T::kMaterialAlphaTestB)) != 0;
    // Alpha from map 0 matters only when all of these hold. Either alpha test flag keeps such a
    // subset in the opaque class.
    if (t.shadingMode != 0 && alphaFromMap0 && IsAlphaPixelFormat(t.effectMap0TextureFormat) && !alphaTest)
        return false;
    if ((t.materialFlags & (T::kMaterialBlend40 | T::kMaterialBlend40000000 | T::kMaterialBlend80000000)) ||
        (t.materialFlags2 & T::kMaterial2Blend20))
        return false;
    // Tested without looking at hasOverride or the alpha test flags, so the field must stay -1
    // when no override texture applies.
    if (IsAlphaPixelFormat(t.overrideTextureFormat))
        return false;
    if ((t.instanceState & T::kInstanceStateOverrides) && t.hasOverride &&
        t.overrideOpacityWeight > kEpsilon && t.overrideOpacity < kOpaqueLimit)
        return false;
    return true;
}

// An opaque occluder gets 256 added, which puts its key above that of any other subset: sort byte
// 5 gives 261, while a non-occluder reaches 255 at most. Without the opaque flag the key is the
// sort byte alone.
inline uint16_t SortKey(const RendererSubsetTraits& t, bool opaque)
{
    const uint16_t occluder = (t.instanceOptions & RendererSubsetTraits::kInstanceOptionOccluder) ? 1 : 0;
    return static_cast<uint16_t>((opaque ? occluder * 256 : 0) + t.materialSortByte);
}

} // namespace RendererSubsetRules
} // namespace EngineCore
} // namespace Orrery
