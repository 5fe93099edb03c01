// Material resources (type 3, "mat" files in "Materials/"): shading
// parameters and up to four texture maps.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
// Its content is not read yet: Load checks the file's header, and Save is
// refused so that no file is overwritten without its content. The setters
// here are those the graphics device's own materials use.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

namespace Orrery {
namespace EngineCore {

class GFXMaterial : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 22 };

    enum FlagBits : uint32_t
    {
        kFlagDepthWrite = 0x20,
        kFlagBit7 = 0x80, // set on the renderer's sky box material
        kFlagReceivesFog = 0x400,
        kFlagEffectMap0Params = 0x100,
        kFlagEffectMap1Params = 0x200
    };
    // The four colours, in the order the material keeps them.
    enum ColorSlot : uint8_t
    {
        kColorEmissive, kColorAmbient, kColorDiffuse, kColorSpecular,
        kColorSlotCount
    };
    // Texture-coordinate mode and animation of one effect map.
    struct EffectMapParams
    {
        uint8_t coordinateMode;
        uint8_t animationFlags;
    };

    GFXMaterial();
    ~GFXMaterial() override;
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetFlags2() const { return m_flags2; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void SetFlagBit5(bool set) { m_flags = set ? (m_flags | kFlagDepthWrite) : (m_flags & ~kFlagDepthWrite); }
    uint8_t GetShadingMode() const { return m_shadingMode; }
    void SetShadingMode(uint8_t mode) { m_shadingMode = mode; }
    uint8_t GetEffectCombineMode0() const { return m_combineMode0; }
    void SetEffectCombineMode0(uint8_t mode) { m_combineMode0 = mode; }
    uint8_t GetEffectCombineMode1() const { return m_combineMode1; }
    void SetEffectCombineMode1(uint8_t mode) { m_combineMode1 = mode; }
    GFXColor GetColor(ColorSlot slot) const { return m_colors[slot]; }
    void SetColor(ColorSlot slot, GFXColor color) { m_colors[slot] = color; }
    // True when the record exists or was made; false when memory ran out.
    bool CreateEffectMap0Params() { return CreateEffectMapParams(m_effectMap0Params, kFlagEffectMap0Params); }
    bool CreateEffectMap1Params() { return CreateEffectMapParams(m_effectMap1Params, kFlagEffectMap1Params); }
    EffectMapParams* GetEffectMap0Params() const { return m_effectMap0Params; }
    EffectMapParams* GetEffectMap1Params() const { return m_effectMap1Params; }

private:
    bool CreateEffectMapParams(EffectMapParams*& params, uint32_t flag);

    uint32_t m_flags = kFlagDepthWrite;
    uint32_t m_flags2 = 0x101;
    uint8_t m_combineMode0 = 0;
    uint8_t m_combineMode1 = 1;
    uint8_t m_shadingMode = 1;
    GFXColor m_colors[kColorSlotCount] = {0x000000FF, 0x3F3F3FFF, 0x7F7F7FFF, 0x000000FF};
    EffectMapParams* m_effectMap0Params = nullptr;
    EffectMapParams* m_effectMap1Params = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
