// One square cell of a terrain's grid: its world box, the scene object that
// places it (shape and collider), its height samples, the names of its
// textures and the vegetation instances planted on it, per layer.
// Terrain layer; held by value in its Terrain's chunk array (created by
// Terrain::AddChunk, destroyed with the terrain or by RemoveChunkAt). Main
// thread, except the read-only height queries.
#pragma once

#include "TerrainGeometryMap.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Object;

class TerrainChunk
{
public:
    enum : uint32_t
    {
        // Run-time states, cleared when a chunk is read.
        kRuntimeFlags = 0x02 | 0x04 | 0x08 | 0x10,
        kTextureNameCount = 3
    };
    enum : uint32_t { kObjectTypeMask = 0x90 }; // shape and collider

    // One vegetation instance: its offset from the chunk's position, its
    // basis rows times 127, its colour whose low byte is also its scale
    // (0..255 for 0..1), and its squared distance at the last sort.
    struct EntityAnchor
    {
        Vector3 offset;
        int8_t basis[9];
        GFXColor color;
        float sortKey;
    };
    // The instances of one layer, kept sorted farthest first for the
    // observer position at the last sort.
    struct VegetationInfos
    {
        Vector3 lastSortPosition;
        Array<EntityAnchor, kMemCategoryTerrain> instances;
    };
    // Owned pointers, keyed by vegetation layer index.
    typedef IntegerHashTable<VegetationInfos*, kMemCategoryTerrain> VegetationTable;
    typedef IntegerHashTable<uint8_t, kMemCategoryTerrain> MaterialTable;

    TerrainChunk();
    // Releases the object and frees the instance sets.
    ~TerrainChunk();
    TerrainChunk(const TerrainChunk&) = delete;
    TerrainChunk& operator=(const TerrainChunk&) = delete;

    // The chunk's object, made by the object factory with id 0; false when
    // it cannot be made.
    bool CreateObject();

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    const Box& GetBox() const { return m_box; }
    void SetBox(const Box& box) { m_box = box; }
    Object* GetObject() const { return m_object; }
    TerrainGeometryMap& GetGeometryMap() { return m_geometryMap; }
    const TerrainGeometryMap& GetGeometryMap() const { return m_geometryMap; }
    const String& GetTextureName(uint32_t slot) const { return m_textureNames[slot]; }
    void SetTextureName(uint32_t slot, const String& name) { m_textureNames[slot] = name; }
    // The chunk object's global translation; the origin without object.
    Vector3 GetPosition() const;
    void SetPosition(const Vector3& position);

    VegetationTable& GetVegetation() { return m_vegetation; }
    const VegetationTable& GetVegetation() const { return m_vegetation; }
    VegetationInfos* FindVegetation(uint32_t layer) const;
    // The layer's set, made empty when the chunk has none; null when memory
    // runs out.
    VegetationInfos* AddVegetation(uint32_t layer);
    void RemoveVegetation(uint32_t layer);
    // Moves every set keyed above layer down by one key (a layer before it
    // was removed).
    void RenumberVegetationAbove(uint32_t layer);
    MaterialTable& GetMaterials() { return m_materials; }
    void RenumberMaterialsAbove(uint32_t layer);

    // The chunk record of a terrain section of that version; false when the
    // file ends inside it. A geometry map that cannot be allocated leaves
    // the rest of the record read but not kept.
    bool Load(File& file, uint8_t version);
    bool Save(File& file);

    // Brings the set into farthest-first order for an observer at p, unless
    // it has not moved enough since the last sort.
    void SortVegetationInstances(const Vector3& p, VegetationInfos& set) const;
    static bool CompareEntityAnchors(const EntityAnchor& a, const EntityAnchor& b) { return a.sortKey > b.sortKey; }

private:
    void ClearVegetation();
    bool LoadVegetation(File& file, uint8_t version, bool keep);

    uint32_t m_flags = 0;
    Box m_box;
    Object* m_object = nullptr;
    TerrainGeometryMap m_geometryMap;
    String m_textureNames[kTextureNameCount];
    VegetationTable m_vegetation;
    MaterialTable m_materials;
};

} // namespace EngineCore
} // namespace Orrery
