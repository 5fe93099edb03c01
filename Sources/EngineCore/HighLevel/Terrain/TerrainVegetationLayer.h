// A vegetation layer of a terrain: sprites (a textured quad per instance)
// or an object model per instance, over the chunks it covers. The instances
// live in the chunks; each rendered view the terrain's vegetation pass fills
// the layer's anchor list, farthest first, for the renderer to draw.
// Terrain layer; held by value in its Terrain's layer array, appended by
// Terrain::AddVegetationLayer. Main thread.
#pragma once

#include "TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXTexture;
class ObjectModel;

class TerrainVegetationLayer
{
public:
    enum Kind : uint8_t
    {
        kKindSprite = 0,
        kKindModel = 1
    };
    enum Flag : uint8_t
    {
        kFlagHidden = 0x02
    };
    typedef Array<GFXEntityAnchor, kMemCategoryTerrain> AnchorList;

    TerrainVegetationLayer() = default;
    // Releases the texture and the model.
    ~TerrainVegetationLayer();
    TerrainVegetationLayer(const TerrainVegetationLayer&) = delete;
    TerrainVegetationLayer& operator=(const TerrainVegetationLayer&) = delete;

    // The layer record of a terrain section of that version. A texture or
    // model that cannot be found leaves the layer without it.
    bool Load(File& file, uint8_t version);
    bool Save(File& file);

    // Script operations.
    void SetVisible(bool visible);
    bool IsVisible() const { return (flags & kFlagHidden) == 0; }
    void SetMaxVisibleInstances(uint32_t count) { maxVisibleInstances = count; }
    // Holds one reference; null empties the slot.
    void SetTexture(GFXTexture* texture);
    void SetModel(ObjectModel* model);
    GFXTexture* GetTexture() const { return m_texture; }
    ObjectModel* GetModel() const { return m_model; }

    const Array<uint32_t, kMemCategoryTerrain>& GetChunkList() const { return m_chunks; }
    // Covers the chunk, with an empty mask; false when it is covered already.
    bool AddChunk(uint32_t chunkIndex);
    TerrainMaskTable& GetMasks() { return m_masks; }

    // The anchors of the last vegetation pass, farthest first.
    AnchorList& GetAnchors() { return m_anchors; }
    const AnchorList& GetAnchors() const { return m_anchors; }
    // The renderer draws a sprite layer's anchors from here to the end: the
    // nearest maxVisibleInstances of them.
    uint32_t GetFirstDrawnAnchor() const;

    uint8_t kind = kKindSprite;
    uint8_t flags = 0;
    uint8_t textureFilteringMode = 1; // not saved
    GFXColor color = 0x808080FF;
    float width = 1.0f, height = 1.0f;
    float parameter1 = 0.7f;
    float viewDistance = 0.0f;
    float drawParameter1 = 0.0f;
    float parameters2To7[6] = {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    float swayAmplitude = 0.2f;
    float swaySpeed = 1.0f;
    float parameters8And9[2] = {0.0f, 0.0f};
    float rangeParameters[2] = {-10000.0f, 10000.0f};
    float parameters12And13[2] = {0.0f, 0.0f};
    uint32_t maxVisibleInstances = 1000000; // not saved
    String name;

private:
    GFXTexture* m_texture = nullptr;
    ObjectModel* m_model = nullptr;
    Array<uint32_t, kMemCategoryTerrain> m_chunks;
    TerrainMaskTable m_masks;
    AnchorList m_anchors;
};

} // namespace EngineCore
} // namespace Orrery
