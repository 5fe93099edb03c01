// One object's use of a mesh: per subset a material, overridden material
// values and maps, vertex colours and lightmap coordinates; the lightmap
// texture, mesh options, opacity, light and projector masks, the skinning
// pose of a skinned mesh, and the buffers built from these on demand
// (combined vertex buffers, expanded colours, culled index lists). Graphics
// resource layer; owned by the shape attributes of an object, which read and
// write its record inside their section. Holds one reference on the mesh
// and on every material, buffer, texture and override map it lists, and one
// on its skinning data. Main thread only.
#pragma once

#include "GFXRenderable.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Frustum;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXSkeleton;
class GFXSkinningData;
class GFXTexture;
class GFXTextureClip;
class GFXVertexBuffer;
class Matrix44;
class MOVMovie;
class Resource;
class String;

class GFXMeshInstance : public GFXRenderable
{
public:
    enum StateFlag : uint8_t
    {
        kStateExpandedColorBuffers = 0x1,
        kStateOverrides = 0x2,
        kStateColorBuffers = 0x4,
        kStateLightmapUVBuffers = 0x8,
        kStateLightmapTexture = 0x10,
        kStateSkinningData = 0x20,
        kStateCullingIndexBuffers = 0x80
    };
    // Mesh options set by scripts and read by the renderer; other bits are
    // carried. Either billboard mode turns the shape, so its box becomes a
    // cube around its sphere.
    enum MeshOption : uint32_t
    {
        kMeshOptionDynamicOccluder = 0x1,
        kMeshOptionFacingBillboard = 0x2, // turned towards the camera
        kMeshOptionStaticOccluder = 0x4,
        kMeshOptionAxisBillboard = 0x10, // turned about its own Y axis only
        kMeshOptionIgnoreShadowsWhenOccluded = 0x20,
        kMeshOptionIgnoreShadowsWhenOutOfFrustum = 0x40
    };
    // Sources of an overridden map.
    enum MapKind : uint8_t
    {
        kMapNone = 0,
        kMapTexture = 1,
        kMapTextureClip = 2,
        kMapRenderMap = 3,
        kMapMovie = 4,
        kMapPixelMap = 5
    };
    enum MapSlot : uint8_t
    {
        kSlotEffectMap0 = 0,
        kSlotEffectMap1 = 1,
        kSlotNormalMap = 2,
        kSlotSpecularMap = 3,
        kSlotCount = 4
    };
    // Bits of OverriddenParams::flags.
    enum OverrideFlag : uint16_t
    {
        kOverrideEmissive = 0x2,
        kOverrideAmbient = 0x4,
        kOverrideDiffuse = 0x8,
        kOverrideSpecular = 0x10,
        kOverrideEffectMap0 = 0x20,
        kOverrideEffectMap1 = 0x40,
        kOverrideNormalMap = 0x80,
        kOverrideSpecularMap = 0x100,
        kOverrideOpacity = 0x200,
        kOverrideOpacityThreshold = 0x400,
        kOverrideEffectMap0UVOffset = 0x800,
        kOverrideEffectMap0UVScale = 0x1000,
        kOverrideEffectMap0UVRotation = 0x2000,
        kOverrideEffectMap1UVOffset = 0x4000,
        kOverrideEffectMap1UVScale = 0x8000
    };
    // Per-subset overrides; colours carry their factor in the low byte.
    struct OverriddenParams
    {
        GFXColor emissive = 0, ambient = 0, diffuse = 0, specular = 0;
        GFXColor fresnel = 0; // intensity in the low byte
        float fresnelFactor = 0.0f;
        uint8_t mapKinds[kSlotCount] = {0, 0, 0, 0};
        Resource* maps[kSlotCount] = {nullptr, nullptr, nullptr, nullptr}; // one reference each
        float opacity[2] = {0, 0};          // value, factor
        float opacityThreshold[2] = {0, 0}; // value, factor
        float effectMap0UVOffset[2] = {0, 0};
        float effectMap0UVScale[2] = {1, 1};
        float effectMap0UVRotation[3] = {0, 0, 0}; // centre u, v, angle
        float effectMap1UVOffset[2] = {0, 0};
        float effectMap1UVScale[2] = {1, 1};
        float effectMap1UVRotation[3] = {0, 0, 0};
        float effectIntensity[2] = {0, 0};
        uint8_t shininess[2] = {0, 0};
        uint16_t flags = 0;
    };

    // Per-subset lists never grow past this index: a script's hostile index
    // must not ask for billions of entries.
    enum : uint32_t { kMaxSubsetIndex = 65535 };

    GFXMeshInstance();
    ~GFXMeshInstance() override;

    // May be null.
    GFXMesh* GetMesh() const { return m_mesh; }
    // Holds one reference on the new mesh and drops the old one, then
    // rebuilds the skinning data. The same mesh again changes nothing.
    void SetMesh(GFXMesh* mesh);
    // Skinning data bound to the mesh's skeleton when the mesh is skinned
    // and has one; none otherwise.
    void RebuildSkinningData();
    // Null unless the instance is skinned.
    GFXSkinningData* GetSkinningData() const { return m_skinningData; }
    // Replaces the skinning data by a pose of skeleton; false, leaving the
    // instance unskinned, when memory runs out.
    bool CreateSkinningData(GFXSkeleton* skeleton);
    void DestroySkinningData();

    uint8_t GetStateFlags() const { return m_stateFlags; }
    uint32_t GetMeshOptions() const { return m_meshOptions; }
    void SetMeshOptions(uint32_t options) { m_meshOptions = options; }
    uint8_t GetOpacity() const { return m_opacity; }
    void SetOpacity(uint8_t opacity) { m_opacity = opacity; }
    uint16_t GetLightMask() const { return m_lightMask; }
    void SetLightMask(uint16_t mask) { m_lightMask = mask; }
    uint16_t GetProjectorMask() const { return m_projectorMask; }
    void SetProjectorMask(uint16_t mask) { m_projectorMask = mask; }
    // Single bits of the 16-bit masks: any other bit changes nothing and
    // reads false.
    void SetLightMaskBit(uint32_t bit, bool value) { SetMaskBit(m_lightMask, bit, value); }
    bool GetLightMaskBit(uint32_t bit) const { return bit < 16 && ((m_lightMask >> bit) & 1u); }
    void SetProjectorMaskBit(uint32_t bit, bool value) { SetMaskBit(m_projectorMask, bit, value); }
    bool GetProjectorMaskBit(uint32_t bit) const { return bit < 16 && ((m_projectorMask >> bit) & 1u); }
    // Options taken as a bit set: every bit given is set or cleared; any of
    // them set answers true.
    void EnableMeshOptions(uint32_t options, bool enable)
    {
        m_meshOptions = enable ? m_meshOptions | options : m_meshOptions & ~options;
    }
    bool HasAnyMeshOption(uint32_t options) const { return (m_meshOptions & options) != 0; }

    uint32_t GetMaterialCount() const { return m_materials.GetCount(); }
    // Null for an empty slot or an index past the slots. Inline: the
    // renderer asks for it per subset per frame.
    GFXMaterial* GetSubsetMaterial(uint32_t subset) const { return At(m_materials, subset); }
    // Grows the list with empty slots; false, nothing changed, when it
    // cannot or subset is past kMaxSubsetIndex.
    bool SetSubsetMaterial(uint32_t subset, GFXMaterial* material);
    // How many assigned materials have flag 0x2000, and flag 0x4000.
    uint16_t GetMaterialCount2000() const { return m_materialCount2000; }
    uint16_t GetMaterialCount4000() const { return m_materialCount4000; }

    // A buffer of another format (3 for colours, 7 for lightmap
    // coordinates) is ignored; false also when the list cannot grow.
    bool SetSubsetVertexColorBuffer(uint32_t subset, GFXVertexBuffer* buffer);
    bool SetSubsetLightmapUVBuffer(uint32_t subset, GFXVertexBuffer* buffer);
    // A zeroed static colour buffer as long as the subset's vertex buffer;
    // false for a subset past the mesh, one without vertices, or when the
    // buffer cannot be made or listed.
    bool CreateSubsetVertexColorBuffer(uint32_t subset);
    // The subset's colour buffer while the instance lists colour buffers;
    // null otherwise.
    GFXVertexBuffer* FindSubsetVertexColorBuffer(uint32_t subset) const;
    GFXVertexBuffer* GetSubsetVertexColorBuffer(uint32_t subset) const { return At(m_colorBuffers, subset); }
    GFXVertexBuffer* GetSubsetLightmapUVBuffer(uint32_t subset) const { return At(m_lightmapUVBuffers, subset); }
    uint32_t GetColorBufferCount() const { return m_colorBuffers.GetCount(); }
    uint32_t GetLightmapUVBufferCount() const { return m_lightmapUVBuffers.GetCount(); }
    void SetLightmapTexture(GFXTexture* texture);
    GFXTexture* GetLightmapTexture() const { return m_lightmapTexture; }

    // Grows the override list up to subset; false, nothing changed, when it
    // cannot or subset is past kMaxSubsetIndex. The override operations do
    // nothing then.
    bool EnsureOverriddenParams(uint32_t subset);
    uint32_t GetOverriddenParamsCount() const { return m_overrides.GetCount(); }
    // Null past the list.
    const OverriddenParams* GetOverriddenParams(uint32_t subset) const;
    void OverrideSubsetMaterialEmissive(uint32_t subset, GFXColor color);
    void OverrideSubsetMaterialAmbient(uint32_t subset, GFXColor color);
    void OverrideSubsetMaterialDiffuse(uint32_t subset, GFXColor color);
    void OverrideSubsetMaterialSpecular(uint32_t subset, GFXColor color);
    void OverrideSubsetMaterialFresnel(uint32_t subset, GFXColor colorAndIntensity, float factor);
    void OverrideSubsetMaterialShininess(uint32_t subset, float value, float factor);
    void OverrideSubsetMaterialOpacity(uint32_t subset, float value, float factor);
    void OverrideSubsetMaterialOpacityThreshold(uint32_t subset, float value, float factor);
    void OverrideSubsetMaterialEffectIntensity(uint32_t subset, float value, float factor);
    void OverrideSubsetMaterialEffectMap0Texture(uint32_t subset, GFXTexture* map);
    void OverrideSubsetMaterialEffectMap0TextureClip(uint32_t subset, GFXTextureClip* map);
    void OverrideSubsetMaterialEffectMap0RenderMap(uint32_t subset, GFXRenderMap* map);
    void OverrideSubsetMaterialEffectMap0PixelMap(uint32_t subset, GFXPixelMap* map);
    void OverrideSubsetMaterialEffectMap0Movie(uint32_t subset, MOVMovie* map);
    void OverrideSubsetMaterialEffectMap1Texture(uint32_t subset, GFXTexture* map);
    void OverrideSubsetMaterialEffectMap1TextureClip(uint32_t subset, GFXTextureClip* map);
    void OverrideSubsetMaterialEffectMap1RenderMap(uint32_t subset, GFXRenderMap* map);
    void OverrideSubsetMaterialEffectMap1PixelMap(uint32_t subset, GFXPixelMap* map);
    void OverrideSubsetMaterialEffectMap1Movie(uint32_t subset, MOVMovie* map);
    void OverrideSubsetMaterialNormalMapTexture(uint32_t subset, GFXTexture* map);
    void OverrideSubsetMaterialNormalMapTextureClip(uint32_t subset, GFXTextureClip* map);
    void OverrideSubsetMaterialNormalMapRenderMap(uint32_t subset, GFXRenderMap* map);
    void OverrideSubsetMaterialNormalMapPixelMap(uint32_t subset, GFXPixelMap* map);
    void OverrideSubsetMaterialNormalMapMovie(uint32_t subset, MOVMovie* map);
    void OverrideSubsetMaterialSpecularMapTexture(uint32_t subset, GFXTexture* map);
    void OverrideSubsetMaterialSpecularMapTextureClip(uint32_t subset, GFXTextureClip* map);
    void OverrideSubsetMaterialSpecularMapRenderMap(uint32_t subset, GFXRenderMap* map);
    void OverrideSubsetMaterialSpecularMapPixelMap(uint32_t subset, GFXPixelMap* map);
    void OverrideSubsetMaterialSpecularMapMovie(uint32_t subset, MOVMovie* map);
    void SetSubsetMaterialEffectMap0AdditionalUVOffset(uint32_t subset, float u, float v);
    void SetSubsetMaterialEffectMap0AdditionalUVScale(uint32_t subset, float u, float v);
    void SetSubsetMaterialEffectMap0AdditionalUVRotation(uint32_t subset, float centerU, float centerV, float angle);
    void SetSubsetMaterialEffectMap1AdditionalUVOffset(uint32_t subset, float u, float v);
    void SetSubsetMaterialEffectMap1AdditionalUVScale(uint32_t subset, float u, float v);
    void SetSubsetMaterialEffectMap1AdditionalUVRotation(uint32_t subset, float centerU, float centerV, float angle);
    // The texture the overridden effect map 0 shows at time (seconds), null
    // without one.
    GFXTexture* GetOverriddenEffectMap0Texture(uint32_t subset, float time) const;

    // The buffer the renderer draws for the subset: the combined one when
    // the instance adds colours or lightmap coordinates, else the subset's.
    GFXVertexBuffer* GetSubsetDrawVertexBuffer(uint32_t subset);
    bool BuildCombinedVertexBuffer(uint32_t subset);
    GFXVertexBuffer* GetCombinedVertexBuffer(uint32_t subset) const { return At(m_combinedBuffers, subset); }
    bool BuildExpandedColorBuffer(uint32_t subset);
    void ReleaseExpandedColorBuffer(uint32_t subset);
    GFXVertexBuffer* GetExpandedColorBuffer(uint32_t subset) const { return At(m_expandedColorBuffers, subset); }

    // Builds the subset's tree unless it has one and gives the instance an
    // index list of its own, as long as the subset's indices. False for a
    // missing subset or vertex buffer, a skinned instance, and (logged) a
    // subset of 65535 vertices or more.
    bool CreateCullingTree(uint32_t subset);
    // CreateCullingTree for every subset of the mesh, the count read again
    // after each.
    void CreateCullingTrees();
    // Releases the index lists; the subsets keep their trees.
    void DestroyCullingTrees();
    // Fills the subset's culled index list with the triangles inside the
    // frustum (world space; carried into the object's space when
    // objectMatrix is given, objectInverse being its inverse or null).
    bool QueryCullingTree(uint32_t subset, const Frustum& frustum, const Matrix44* objectMatrix = nullptr,
                          const Matrix44* objectInverse = nullptr);
    // Null unless a list was made for the subset.
    GFXIndexBuffer* GetCullingIndexBuffer(uint32_t subset) const
    {
        return (m_stateFlags & kStateCullingIndexBuffers) ? At(m_cullingIndexBuffers, subset) : nullptr;
    }

    // Drops what the subsets' materials do not use (run after loading and
    // before saving).
    void ValidateSubsetBuffers();
    // Takes the source's options, opacity, masks, mesh, materials and deep
    // copies of its colour and lightmap buffers; false for null.
    bool Copy(const GFXMeshInstance* source);

    // The record inside the shape section of an object; version is the
    // object record's. Problems are warnings and leave a usable instance.
    bool Load(File& file, uint8_t version);
    // False at the first buffer that cannot be written.
    bool Save(File& file);

private:
    static void SetMaskBit(uint16_t& mask, uint32_t bit, bool value)
    {
        if (bit < 16)
            mask = value ? static_cast<uint16_t>(mask | (1u << bit)) : static_cast<uint16_t>(mask & ~(1u << bit));
    }
    template <typename T>
    static T* At(const Array<T*, kMemCategoryMeshes>& list, uint32_t index)
    {
        return index < list.GetCount() ? list[index] : nullptr;
    }
    void CountMaterial(const GFXMaterial* material, int delta);
    void ReleaseMaterials();
    bool SetSubsetBuffer(Array<GFXVertexBuffer*, kMemCategoryMeshes>& list, uint32_t subset, GFXVertexBuffer* buffer,
                         uint8_t format, uint8_t stateBit);
    void SetOverrideMap(uint32_t subset, uint8_t slot, Resource* map, uint8_t kind);
    void SetOverrideColor(uint32_t subset, GFXColor OverriddenParams::*field, GFXColor color, uint16_t bit);
    OverriddenParams* Override(uint32_t subset);
    void ReleaseOverrides();
    void ValidateSubset(uint32_t subset, bool& keepsColors, bool& keepsLightmap);
    void FillCombined(GFXVertexBuffer& combined, const GFXVertexBuffer* colors, const GFXVertexBuffer* lightmap,
                      bool lightmapInSet2);
    void ReadOptions(File& file, uint8_t version);
    void ReadMesh(File& file);
    void ReadMaterials(File& file);
    void ReadColorBuffers(File& file, uint8_t version);
    void ReadLightmapUVBuffers(File& file);
    void AnalyzeOldColors();
    bool WriteBufferList(File& file, const Array<GFXVertexBuffer*, kMemCategoryMeshes>& list, const char* failure);
    void TrimToSubsets();
    String GetMeshNameForLog() const;

    uint32_t m_meshOptions = 0;
    uint8_t m_stateFlags = 0;
    uint8_t m_opacity = 255;
    uint16_t m_materialCount2000 = 0;
    uint16_t m_materialCount4000 = 0;
    uint16_t m_lightMask = 1;
    uint16_t m_projectorMask = 1;
    GFXMesh* m_mesh = nullptr;
    Array<GFXMaterial*, kMemCategoryMeshes> m_materials;
    Array<OverriddenParams, kMemCategoryMeshes> m_overrides;
    Array<GFXVertexBuffer*, kMemCategoryMeshes> m_colorBuffers;
    Array<GFXVertexBuffer*, kMemCategoryMeshes> m_lightmapUVBuffers;
    GFXTexture* m_lightmapTexture = nullptr;
    GFXSkinningData* m_skinningData = nullptr;
    Array<GFXVertexBuffer*, kMemCategoryMeshes> m_expandedColorBuffers;
    Array<GFXVertexBuffer*, kMemCategoryMeshes> m_combinedBuffers;
    Array<GFXIndexBuffer*, kMemCategoryMeshes> m_cullingIndexBuffers;
};

} // namespace EngineCore
} // namespace Orrery
