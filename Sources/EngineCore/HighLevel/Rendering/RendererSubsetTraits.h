// What decides a mesh subset's draw list and batching: the values the
// renderer reads from its material, mesh instance and vertex buffer,
// gathered in one record so that the rules are one function each. Rendering
// layer; filled per subset by the Renderer's list building.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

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

namespace RendererSubsetRules {

bool IsAlphaPixelFormat(int32_t format);
bool IsBatchable(const RendererSubsetTraits& traits, uint32_t batchVertexLimit);
bool IsOpaque(const RendererSubsetTraits& traits);
uint16_t SortKey(const RendererSubsetTraits& traits, bool opaque);

} // namespace RendererSubsetRules
} // namespace EngineCore
} // namespace Orrery
