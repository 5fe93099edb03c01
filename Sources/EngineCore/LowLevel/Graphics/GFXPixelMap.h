// Pixel map resources (type 24, "pmp" files in "PixelMaps/"): an RGBA image
// in main memory that scripts draw into with pens, brushes and blend modes,
// mirrored into a texture of its own at each unlock with apply. Drawing
// happens only while locked. Graphics resource layer; created by the
// ResourceFactory, destroyed by its last Release; it owns its texture.
// Main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class GFXPixelMap : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 1 };

    enum PenMode : uint8_t { kPenModeNone, kPenModeSolid, kPenModeBrush };
    enum FillMode : uint8_t { kFillModeNone, kFillModeSolid, kFillModeBrush };
    enum BlendMode : uint8_t
    {
        kBlendModeDecal,
        kBlendModeReplace,
        kBlendModeModulate,
        kBlendModeAdd,
        kBlendModeAccumulateAlpha,
        kBlendModeRemoveAlpha,
        kBlendModeCount
    };
    enum StateFlag : uint8_t
    {
        kStateBlueFirst = 0x1,
        kStateAlphaFirst = 0x2,
        kStateLocked = 0x4
    };

    // Pixels are stored with bytes R, G, B, A in memory (A << 24 | B << 16 |
    // G << 8 | R).
    struct Brush
    {
        uint32_t word = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t originX = 0;
        uint16_t originY = 0;
        Array<uint32_t, kMemCategoryTextures> pixels;
    };

    GFXPixelMap();
    // Releases the texture and frees the pixels and brushes.
    ~GFXPixelMap() override;
    void Release() override;
    // Reads the file word and the size, then sizes the map; the size is kept
    // even when no texture can be made for it (such a map does not lock).
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Dimensions below 9 become 8, above the device's largest texture size
    // that size. False when the texture cannot be made.
    bool SetSize(uint32_t width, uint32_t height);
    // True and locked when the texture exists with the map's size.
    bool Lock();
    // Clears the lock; with apply, first uploads a dirty image to the texture.
    void Unlock(bool apply);
    bool IsLocked() const { return (m_stateFlags & kStateLocked) != 0; }

    // The drawing calls below do nothing unless the map is locked; their
    // coordinates are clamped into the map.
    void SetPixel(int32_t x, int32_t y, GFXColor color);
    // Reads width x height pixels of bytes R, G, B, A.
    void SetPixels(const uint8_t* rgba);
    // Copies the overlapping top-left part of an RGBA source whose rows are
    // sourceWidth pixels apart.
    void CopyPixels(const uint8_t* rgba, uint32_t sourceWidth, uint32_t sourceHeight);
    // One pixel (index into the map) through the blend mode; stored packing.
    void WritePixel(uint32_t index, uint32_t color);
    void DrawPoint(int32_t x, int32_t y);
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Fills, then outlines, the inclusive rectangle of the two corners.
    void DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // Brushes are made or replaced under a non-empty name, origin 0, 0.
    bool CreateBrushFromRectangle(const String& name, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // From the first image file of the texture name that opens, searched as
    // dds, pvr, jpg then tga; a "ddz" file there is refused with a warning.
    bool CreateBrushFromTexture(const String& name, const String& textureName);
    bool DestroyBrush(const String& name);
    // The origin is capped at the brush's last column and row.
    bool SetBrushOrigin(const String& name, uint32_t x, uint32_t y);
    const Brush* GetBrush(const String& name) const;
    uint32_t GetBrushCount() const { return m_brushes.GetCount(); }

    // Writes the map as a run-length TGA ("tga", or no three-letter
    // extension: ".tga" is appended) or a quality-90 JPEG ("jpg") through
    // the Kernel's cache, then reloads the texture of that name when loaded.
    // The map is left unlocked with its texture uploaded, whether or not the
    // caller had locked it. False for other extensions or when the write fails.
    bool SaveToTexture(const String& fileName);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    GFXTexture* GetTexture() const { return m_texture; }
    const uint32_t* GetPixels() const { return m_pixels.GetItems(); }
    // The pixel as 0xRRGGBBAA, locked or not; false outside the map.
    bool GetPixel(uint32_t x, uint32_t y, GFXColor& color) const
    {
        if (x >= m_width || y >= m_height || m_pixels.GetCount() < static_cast<uint32_t>(m_width) * m_height)
            return false;
        color = FromStored(m_pixels[y * m_width + x]);
        return true;
    }
    uint32_t GetFileWord() const { return m_fileWord; }
    void SetFileWord(uint32_t word) { m_fileWord = word; }
    uint8_t GetStateFlags() const { return m_stateFlags; }
    void GetDirtyRectangle(uint16_t& x0, uint16_t& y0, uint16_t& x1, uint16_t& y1) const
    {
        x0 = m_dirtyX0, y0 = m_dirtyY0, x1 = m_dirtyX1, y1 = m_dirtyY1;
    }

    uint8_t GetPenMode() const { return m_penMode; }
    void SetPenMode(uint8_t mode) { m_penMode = mode <= kPenModeBrush ? mode : m_penMode; }
    uint8_t GetFillMode() const { return m_fillMode; }
    void SetFillMode(uint8_t mode) { m_fillMode = mode <= kFillModeBrush ? mode : m_fillMode; }
    uint8_t GetBlendMode() const { return m_blendMode; }
    void SetBlendMode(uint8_t mode) { m_blendMode = mode < kBlendModeCount ? mode : m_blendMode; }
    GFXColor GetPenColor() const { return m_penColor; }
    void SetPenColor(GFXColor color) { m_penColor = color; }
    GFXColor GetFillColor() const { return m_fillColor; }
    void SetFillColor(GFXColor color) { m_fillColor = color; }
    const String& GetPenBrush() const { return m_penBrush; }
    void SetPenBrush(const String& name) { m_penBrush = name; }
    const String& GetFillBrush() const { return m_fillBrush; }
    void SetFillBrush(const String& name) { m_fillBrush = name; }

    // 0xRRGGBBAA to the stored packing and back.
    static uint32_t ToStored(GFXColor color);
    static GFXColor FromStored(uint32_t pixel);

private:
    void MarkAllDirty();
    void MarkDirty(uint32_t x, uint32_t y);
    void ClearDirty();
    bool IsDirty() const { return m_dirtyX0 < m_dirtyX1 && m_dirtyY0 < m_dirtyY1; }
    uint32_t ClampX(int32_t x) const;
    uint32_t ClampY(int32_t y) const;
    void StorePixel(uint32_t x, uint32_t y, uint32_t pixel);
    void StampBrush(const Brush* brush, int32_t x, int32_t y, GFXColor color);
    void DrawPenLine(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
    void FillRectangle(uint32_t left, uint32_t bottom, uint32_t right, uint32_t top);
    void OutlineRectangle(uint32_t left, uint32_t bottom, uint32_t right, uint32_t top);
    void Upload();
    Brush* FindBrush(const String& name) const;
    // Adds or replaces the brush; false when memory ran out.
    bool StoreBrush(const String& name, Brush* brush);
    static Brush* DecodeBrush(const uint8_t* data, uint32_t size, char kind);
    void DestroyAllBrushes();

    uint32_t m_fileWord = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    GFXTexture* m_texture = nullptr;
    Array<uint32_t, kMemCategoryTextures> m_pixels;
    uint16_t m_dirtyX0 = 0;
    uint16_t m_dirtyY0 = 0;
    uint16_t m_dirtyX1 = 0;
    uint16_t m_dirtyY1 = 0;
    uint8_t m_penMode = kPenModeSolid;
    uint8_t m_fillMode = kFillModeNone;
    uint8_t m_blendMode = kBlendModeDecal;
    uint8_t m_stateFlags = 0;
    GFXColor m_penColor = 0xFFFFFFFF;
    GFXColor m_fillColor = 0xFFFFFFFF;
    String m_penBrush;
    String m_fillBrush;
    StringHashTable<Brush*, kMemCategoryTextures> m_brushes;
};

} // namespace EngineCore
} // namespace Orrery
