// Material resources (type 3, "mat" files in "Materials/"): colours, scalar
// bytes, two flag words, mode bytes and four map slots (effect maps 0 and 1,
// normal and specular maps) that the renderer and the graphics device read
// every draw. Each slot holds one reference to a resource of one kind, named
// by kind bits in the flag words. Graphics resource layer; created by the
// ResourceFactory, destroyed by its last Release after its slots are freed.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Waveform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <atomic>

namespace Orrery {
namespace EngineCore {

class File;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;

// An animated texture-coordinate wave of an effect map; its file form is the
// 20-byte waveform record.
typedef Waveform WaveModifier;

class GFXMaterial : public Resource
{
public:
    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 22 };

    enum FlagBits : uint32_t
    {
        kFlagEffectMap0Texture = 0x1,
        kFlagEffectMap1Texture = 0x2,
        kFlagNormalMapTexture = 0x4,
        kFlagSpecularMapTexture = 0x8,
        kFlagDepthWrite = 0x20,
        kFlagAdditive = 0x40,
        kFlagTwoSided = 0x80,
        kFlagEffectMap0Params = 0x100,
        kFlagEffectMap1Params = 0x200,
        kFlagReceivesFog = 0x400,
        kFlagVertexColors = 0x800,
        kFlagBit12 = 0x1000,
        kFlagBit13 = 0x2000,
        kFlagBit14 = 0x4000,
        kFlagVertexColorModeLow = 0x10000,
        kFlagEffectMap0TextureClip = 0x20000,
        kFlagEffectMap1TextureClip = 0x40000,
        kFlagPerPixelLighting = 0x80000,
        kFlagNormalMapTextureClip = 0x100000,
        kFlagSpecularMapTextureClip = 0x200000,
        kFlagBit23 = 0x800000,
        kFlagEffectMap0RenderMap = 0x2000000,
        kFlagEffectMap1RenderMap = 0x4000000,
        kFlagEffectMap0Movie = 0x8000000,
        kFlagTextureAlphaModeMask = 0x30000000,
        kFlagTextureAlphaModeShift = 28,
        kFlagForceBlending = 0x40000000
    };
    enum Flag2Bits : uint32_t
    {
        kFlag2Default = 0x1,
        kFlag2EffectMap0PixelMap = 0x2,
        kFlag2EffectMap1Movie = 0x4,
        kFlag2EffectMap1PixelMap = 0x8,
        kFlag2EffectMap0Textureless = 0x10,
        kFlag2ForceBlending = 0x20,
        kFlag2UseOpacityThreshold = 0x80,
        kFlag2DepthTest = 0x100,
        kFlag2VertexColorModeHigh = 0x200
    };
    // The four colours, in the order the material keeps them.
    enum ColorSlot : uint8_t
    {
        kColorEmissive, kColorAmbient, kColorDiffuse, kColorSpecular,
        kColorSlotCount
    };
    enum MapSlot : uint8_t { kMapEffect0, kMapEffect1, kMapNormal, kMapSpecular, kMapSlotCount };
    // Source kinds in the order files list them.
    enum MapKind : uint8_t { kKindTexture, kKindTextureClip, kKindRenderMap, kKindPixelMap, kKindMovie, kMapKindCount };

    // Texture-coordinate mode (uvMode), animated waves (waveFlags: bit 0 U
    // offset, 1 V offset, 2 U scale, 3 V scale) and the waves of one effect
    // map: 102 bytes in the file.
    struct EffectMapParams
    {
        uint8_t uvMode = 0;
        uint8_t waveFlags = 0;
        WaveModifier uScaleWave;
        WaveModifier vScaleWave;
        WaveModifier uOffsetWave;
        WaveModifier vOffsetWave;
        WaveModifier wave4;
        EffectMapParams() { uScaleWave.base = vScaleWave.base = 1.0f; }
    };

    GFXMaterial();
    // Releases every slot and frees both parameter records.
    ~GFXMaterial() override;
    void Release() override;
    // References of each slot resource of the filter type, then what that
    // resource references in turn; true when anything was added at any depth.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // False when the file is missing, its header is refused or it ends early;
    // a map that cannot be had leaves its slot empty after a warning.
    bool Load() override;
    // Empties every slot and parameter record, then loads.
    bool Reload() override;
    // Writes version 22. Kind and record bits follow what is written: a map
    // that could not be loaded is written under its name and kind as read,
    // and a bit whose map or parameter record is missing is written cleared
    // with a warning.
    bool Save(const String& path) override;

    // Map setters: null empties the slot and clears all its kind bits; the
    // resource already there under the same kind changes nothing. Either way
    // the name of a map the file named but that could not be had is forgotten.
    void SetEffectMap0Texture(GFXTexture* texture);
    void SetEffectMap0TextureClip(GFXTextureClip* clip);
    void SetEffectMap0RenderMap(GFXRenderMap* map);
    void SetEffectMap0PixelMap(GFXPixelMap* map);
    void SetEffectMap0Movie(MOVMovie* movie);
    void SetEffectMap1Texture(GFXTexture* texture);
    void SetEffectMap1TextureClip(GFXTextureClip* clip);
    void SetEffectMap1RenderMap(GFXRenderMap* map);
    void SetEffectMap1PixelMap(GFXPixelMap* map);
    void SetEffectMap1Movie(MOVMovie* movie);
    void SetNormalMapTexture(GFXTexture* texture);
    void SetNormalMapTextureClip(GFXTextureClip* clip);
    void SetSpecularMapTexture(GFXTexture* texture);
    void SetSpecularMapTextureClip(GFXTextureClip* clip);
    // Null for an empty slot, else the resource whatever its kind.
    Resource* GetMap(uint8_t slot) const { return slot < kMapSlotCount ? m_maps[slot] : nullptr; }

    // The texture to bind: a clip's frame at the time, a render map's or a
    // pixel map's texture, a movie's texture after its frame update, a
    // texture; null for an empty slot and the textureless kind.
    GFXTexture* GetEffectMap0Texture(float time) const;
    GFXTexture* GetEffectMap1Texture(float time) const;
    // The first frame of a clip, else the texture.
    GFXTexture* GetNormalMapTexture() const;
    GFXTexture* GetSpecularMapTexture() const;

    // True when the record exists or was made; false when memory ran out.
    bool CreateEffectMap0Params() { return CreateEffectMapParams(m_effectMap0Params, kFlagEffectMap0Params); }
    bool CreateEffectMap1Params() { return CreateEffectMapParams(m_effectMap1Params, kFlagEffectMap1Params); }
    void DestroyEffectMap0Params() { DestroyEffectMapParams(m_effectMap0Params, kFlagEffectMap0Params); }
    void DestroyEffectMap1Params() { DestroyEffectMapParams(m_effectMap1Params, kFlagEffectMap1Params); }
    EffectMapParams* GetEffectMap0Params() const { return m_effectMap0Params; }
    EffectMapParams* GetEffectMap1Params() const { return m_effectMap1Params; }

    // Moved by every change of the flags, modes, colours, bytes, factors,
    // maps and parameter records (not of a record's contents, which its users
    // write in place): whoever keeps what it read of the material compares
    // this. Drawn from one process-wide count, so a material made where a
    // freed one was never shows that one's value.
    uint64_t GetRevision() const { return m_revision; }

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetFlags2() const { return m_flags2; }
    void SetFlags(uint32_t flags) { Assign(m_flags, flags); }
    void SetFlags2(uint32_t flags) { Assign(m_flags2, flags); }
    void SetFlagBit5(bool set) { SetBit(m_flags, kFlagDepthWrite, set); }
    void SetTwoSided(bool set) { SetBit(m_flags, kFlagTwoSided, set); }
    void SetFlagBit10(bool set) { SetBit(m_flags, kFlagReceivesFog, set); }
    void SetFlagBit11(bool set) { SetBit(m_flags, kFlagVertexColors, set); }
    void SetFlagBit13(bool set) { SetBit(m_flags, kFlagBit13, set); }
    void SetFlagBit14(bool set) { SetBit(m_flags, kFlagBit14, set); }
    void SetPerPixelLighting(bool set) { SetBit(m_flags, kFlagPerPixelLighting, set); }
    void SetFlagBit23(bool set) { SetBit(m_flags, kFlagBit23, set); }
    void SetUseOpacityThreshold(bool set) { SetBit(m_flags2, kFlag2UseOpacityThreshold, set); }
    // Two bits, 0..3; higher bits of the value are dropped.
    void SetTextureAlphaMode(uint8_t mode)
    {
        Assign(m_flags, (m_flags & ~kFlagTextureAlphaModeMask) |
                            (static_cast<uint32_t>(mode & 3) << kFlagTextureAlphaModeShift));
    }
    // Vertex colour mode 1..4 into flags 0x10000 (low bit) and flags2 0x200
    // (high bit); other values change nothing.
    void SetFlagBit16Mode(uint8_t mode);

    uint8_t GetShadingMode() const { return m_shadingMode; }
    void SetShadingMode(uint8_t mode) { Assign(m_shadingMode, mode); }
    uint8_t GetEffectCombineMode0() const { return m_combineMode0; }
    void SetEffectCombineMode0(uint8_t mode) { Assign(m_combineMode0, mode); }
    uint8_t GetEffectCombineMode1() const { return m_combineMode1; }
    void SetEffectCombineMode1(uint8_t mode) { Assign(m_combineMode1, mode); }
    GFXColor GetColor(ColorSlot slot) const { return m_colors[slot]; }
    void SetColor(ColorSlot slot, GFXColor color) { Assign(m_colors[slot], color); }
    GFXColor GetFresnel() const { return m_fresnel; }
    void SetFresnel(GFXColor color) { Assign(m_fresnel, color); }
    uint8_t GetSortBias() const { return m_sortBias; }
    uint8_t GetShininess() const { return m_shininess; }
    void SetShininess(uint8_t value) { Assign(m_shininess, value); }
    uint8_t GetOpacity() const { return m_opacity; }
    void SetOpacity(uint8_t value) { Assign(m_opacity, value); }
    uint8_t GetOpacityThreshold() const { return m_opacityThreshold; }
    void SetOpacityThreshold(uint8_t value) { Assign(m_opacityThreshold, value); }
    uint8_t GetExtraByte0() const { return m_extraByte0; }
    uint8_t GetExtraByte1() const { return m_extraByte1; }
    // The id collider ray queries report and filter on: the file's last
    // carried byte.
    uint8_t GetSurfaceID() const { return m_extraByte1; }
    void SetSurfaceID(uint8_t id) { Assign(m_extraByte1, id); }
    // factor0 is the weight of effect map 1; factors 1 to 4 are carried.
    float GetFactor(uint32_t index) const { return index < kFactorCount ? m_factors[index] : 0.0f; }
    void SetFactor(uint32_t index, float value)
    {
        // Every call moves the revision: -0 equals 0, and NaN nothing.
        if (index < kFactorCount)
            m_factors[index] = value, Changed();
    }

private:
    enum : uint32_t { kFactorCount = 5 };

    void Changed() { m_revision = s_revisions.fetch_add(1, std::memory_order_relaxed) + 1; }
    template <typename T>
    void Assign(T& field, T value)
    {
        if (field != value)
            field = value, Changed();
    }
    void SetBit(uint32_t& word, uint32_t bit, bool set) { Assign(word, set ? (word | bit) : (word & ~bit)); }
    void SetMap(uint8_t slot, uint8_t kind, Resource* resource);
    // The kind whose bit is set for the slot; kMapKindCount for none.
    uint8_t GetMapKind(uint8_t slot) const;
    void ClearMaps();
    GFXTexture* GetEffectMapTexture(uint8_t slot, float time) const;
    bool CreateEffectMapParams(EffectMapParams*& params, uint32_t flag);
    void DestroyEffectMapParams(EffectMapParams*& params, uint32_t flag);
    void LoadMaps(File& file, uint32_t flags, uint32_t flags2);
    void LoadMap(File& file, uint8_t slot, uint8_t kind, bool fetch, bool warnSkipped);
    void LoadParams(File& file, uint8_t version, EffectMapParams*& params, uint32_t flag);
    // The flag words as saved and the map kind written for each slot.
    void GetSavedFlags(uint32_t& flags, uint32_t& flags2, uint8_t kinds[kMapSlotCount]) const;

    uint32_t m_flags = kFlagDepthWrite;
    uint32_t m_flags2 = kFlag2Default | kFlag2DepthTest;
    uint8_t m_combineMode0 = 0;
    uint8_t m_combineMode1 = 1;
    uint8_t m_shadingMode = 1;
    uint8_t m_sortBias = 127;
    uint8_t m_extraByte0 = 0;
    uint8_t m_shininess = 128;
    uint8_t m_opacity = 255;
    uint8_t m_opacityThreshold = 0;
    GFXColor m_colors[kColorSlotCount] = {0x000000FF, 0x3F3F3FFF, 0x7F7F7FFF, 0x000000FF};
    GFXColor m_fresnel = 0;
    Resource* m_maps[kMapSlotCount] = {nullptr, nullptr, nullptr, nullptr};
    // Per empty slot, the map the file named that could not be had (missing,
    // or not fetched on this device) and its kind, so a save writes it back.
    String m_missingMapNames[kMapSlotCount];
    uint8_t m_missingMapKinds[kMapSlotCount] = {kMapKindCount, kMapKindCount, kMapKindCount, kMapKindCount};
    EffectMapParams* m_effectMap0Params = nullptr;
    EffectMapParams* m_effectMap1Params = nullptr;
    float m_factors[kFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_extraByte1 = 0;
    static std::atomic<uint64_t> s_revisions;
    uint64_t m_revision = s_revisions.fetch_add(1, std::memory_order_relaxed) + 1;
};

} // namespace EngineCore
} // namespace Orrery
