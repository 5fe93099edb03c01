// The terrain's section of the scene file, its box and grid, height queries,
// setters, removals, edge stitching and referenced resources. The
// vegetation pass is in TerrainVegetation.cpp.
#include "Terrain.h"

#include "TerrainHeightMap.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Loads and saves a terrain and keeps its chunks, layers, box and grid counts in step. Loading
// reads the chunks first, since vegetation layers refer to chunks by index, then derives the box
// and grid, then reads the chunk tree or builds it from the chunks. Saving waits for the particle
// updater, refreshes the grid, stitches neighbouring edges and writes the sections in the order
// loading expects. Chunks and layers point at each other by array index, so removing a layer also
// corrects the indices held by the chunks. Height and normal queries test the box and then ask the
// tree.
enum : uint8_t
{
    // Each gate is compared with the version byte at the start of the terrain data. A field is
    // read from its gate upwards, so a version 33 file has roads (32) but none of the extra sizes
    // (34 and 38).
    kTerrainGateChunkBox = 11,
    kTerrainGateTree = 12,
    kTerrainGateFlags = 17,
    kTerrainGateRendererBit = 22,
    kTerrainGateResolution = 31,
    kTerrainGateRoads = 32,
    kTerrainGateFirstExtraSize = 34,
    kTerrainGateExtraSizes = 38,
    kTerrainGateColors = 4,
    kTerrainGateFirstColor = 26
};
// The smallest chunk record (flags, position, box, an empty map, two empty
// names, no sets) and vegetation layer record (fixed fields, no chunk).
constexpr uint32_t kTerrainSmallestChunk = 4 + 12 + 24 + 7 + 8 + 4;
// Comes to 28 bytes, the record size given to BoundCount with the stored layer count.
constexpr uint32_t kTerrainSmallestLayer = 26 + 2;
// Boxes within this of the current bounds add no column or row.
constexpr float kTerrainGridTolerance = 0.5f;
// What AddChunk and AddVegetationLayer leave in their index when they fail.
constexpr uint32_t kTerrainNoIndex = 0xFFFFFFFFu;

// Appends the resource unless onlyModified asks for modified ones only.
bool AddTerrainResource(ResourceRefList& list, const Resource* resource, bool onlyModified)
{
    if (!resource || (onlyModified && !resource->IsModified()))
        return false;
    // The result tells the caller whether the list grew, which the search collects into its own
    // return value.
    return AddUniqueResourceRef(list, static_cast<uint8_t>(resource->GetType()), resource->GetName());
}

bool TerrainTypeWanted(uint32_t asked, uint32_t type) { return asked == type || asked == kResourceTypeAll; }

Vector3 TerrainSampleNormal(const TerrainGeometryMap& map, uint32_t column, uint32_t row)
{
    // Samples are stored row after row: column 3 of row 2 in a map of size 33 is sample 3 + 2 * 33
    // = 69.
    const int8_t* n = map.GetSample(column + row * map.GetSize()).normal;
    // The signed bytes are passed on unscaled, so the result is not of unit length; the stitching
    // normalizes after adding two of them.
    return Vector3(n[0], n[1], n[2]);
}
} // namespace

Terrain::GeometryModifier::~GeometryModifier()
{
    // The modifier holds a reference on each height map it has. The loop takes the pointers by
    // reference so that the slot itself is cleared after the release.
    for (TerrainHeightMap*& map : heightMaps)
    {
        if (map)
            map->Release();
        map = nullptr;
    }
}

bool Terrain::GeometryModifier::Save(File& file)
{
    // The stored order is 1, 2, 0, not the array order; changing it changes the file format.
    file.WriteUInt8(bytes[1]).WriteUInt8(bytes[2]).WriteUInt8(bytes[0]);
    for (float value : values)
        file.WriteFloat(value);
    // Every slot leaves a mark in the file: a map writes its type and name, an empty slot a single
    // zero byte with no name after it.
    for (const TerrainHeightMap* map : heightMaps)
    {
        if (map)
            file.WriteUInt8(static_cast<uint8_t>(map->GetType())).WriteString(map->GetName());
        else
            file.WriteUInt8(0);
    }
    masks.SaveChunks(file, chunks);
    return true;
}

Terrain::~Terrain()
{
    // The nodes hold the chunk objects and textures: let go of them first.
    m_chunkTree.Clear();
    // Removing from the end leaves no later elements to shift. With the chunks gone first, the
    // layer removals below find no chunk to correct and just drop their records.
    while (m_chunks.GetCount())
        RemoveChunkAt(m_chunks.GetCount() - 1);
    while (m_materialLayers.GetCount())
        RemoveMaterialLayerAt(m_materialLayers.GetCount() - 1);
    while (m_vegetationLayers.GetCount())
        RemoveVegetationLayerAt(m_vegetationLayers.GetCount() - 1);
    while (m_geometryModifiers.GetCount())
        RemoveGeometryModifierAt(m_geometryModifiers.GetCount() - 1);
}

// Loading and saving ------------------------------------------------------------

bool Terrain::Load(File& file)
{
    uint8_t version = 0;
    file.ReadUInt8(version);
    LoadChunkSection(file, version);
    {
        // Opened and closed with nothing read: the modifiers are not loaded, but their section
        // still has to be passed to reach the materials.
        FileReadSection modifiers(file);
    }
    LoadMaterialSection(file, version);
    LoadVegetationSection(file, version);
    if (version >= kTerrainGateRoads)
    {
        // Passed over like the modifiers. Files below version 32 have no such section, so opening
        // one there would consume the data that follows.
        FileReadSection roads(file);
    }
    // Recomputes box and grid from the chunks that were really loaded, which replaces the stored
    // values if the chunk section ended early. It also gives the tree its terrain before the tree
    // is loaded or built.
    UpdateBoundingBox();
    bool treeRead = false;
    if (version >= kTerrainGateTree)
    {
        FileReadSection tree(file);
        treeRead = tree.IsOpened() && m_chunkTree.Load(file, version, this);
    }
    // Covers files older than version 12, a section that does not open and a tree that fails to
    // load: the tree is then made from the chunks.
    if (!treeRead)
        m_chunkTree.Build(this);
    // Below version 17 there are no stored flags and m_flags keeps the value it had, subject to
    // the two adjustments below.
    if (version >= kTerrainGateFlags)
        file.ReadUInt32(m_flags);
    // Must come before the next step, which copies this bit: a version 20 file ends with both
    // renderer bits set.
    if (version < kTerrainGateRendererBit)
        m_flags |= kFlagRendererBit4;
    // For files older than the current version, bit 8 is made to follow bit 4, whatever was stored
    // for it. A version 24 file with bit 4 clear therefore gets bit 8 cleared too.
    if (version < kFileVersion)
        m_flags = (m_flags & kFlagRendererBit4) ? (m_flags | kFlagRendererBit8) : (m_flags & ~kFlagRendererBit8);
    Log::MessageF(kLogCategoryLoadSave, "Terrain loaded (%d chunks, %d nodes, %d levels)",
                  static_cast<int>(m_chunks.GetCount()), static_cast<int>(m_chunkTree.GetNodeCount()),
                  static_cast<int>(m_chunkTree.GetTotalDepth()));
    return true;
}

bool Terrain::LoadChunkSection(File& file, uint8_t version)
{
    FileReadSection section(file);
    if (!section.IsOpened())
        return false;
    uint16_t count = 0;
    // From version 11 the count sits between the box and the grid counts; older files begin with
    // the count alone. The later fields were appended in version order, so the gates must be
    // tested in this order.
    if (version >= kTerrainGateChunkBox)
    {
        file.ReadVector3(m_box.min).ReadVector3(m_box.max).ReadUInt16(count);
        file.ReadUInt16(m_chunkCountX).ReadUInt16(m_chunkCountZ);
        if (version >= kTerrainGateResolution)
            file.ReadUInt8(m_nodeMeshResolution);
        if (version >= kTerrainGateFirstExtraSize)
            file.ReadUInt16(m_extraSizes[0]);
        if (version >= kTerrainGateExtraSizes)
            file.ReadUInt16(m_extraSizes[1]).ReadUInt16(m_extraSizes[2]);
    }
    else
    {
        file.ReadUInt16(count);
    }
    const uint32_t bounded = file.BoundCount(count, kTerrainSmallestChunk);
    // Makes room once for the whole section. Grow is given the shortfall, not the new total: with
    // capacity 12, 10 chunks and 5 to come, it is asked for 3.
    if (m_chunks.GetCapacity() < m_chunks.GetCount() + bounded)
        m_chunks.Grow(m_chunks.GetCount() + bounded - m_chunks.GetCapacity());
    for (uint32_t i = 0; i < bounded && !file.HasOverrun(); ++i)
    {
        // Records are not sized: one that cannot be kept ends the section.
        uint32_t index = 0;
        if (!AddChunk(index))
            break;
        if (!m_chunks[index].Load(file, version))
        {
            // Drops the partly read chunk, so that the box, the grid and the tree are made from
            // complete ones. The chunks read before it stay.
            RemoveChunkAt(index);
            break;
        }
    }
    // These files store neither box nor grid, so both come from the chunk boxes.
    if (version < kTerrainGateChunkBox)
        UpdateBoundingBox();
    return !file.HasOverrun();
}

bool Terrain::LoadMaterialSection(File& file, uint8_t version)
{
    FileReadSection section(file);
    if (!section.IsOpened())
        return false;
    if (version >= kTerrainGateColors)
    {
        // Before version 26 the file holds three colors, which belong in slots 1 to 3; slot 0 then
        // keeps its present value.
        if (version >= kTerrainGateFirstColor)
            file.ReadColor(m_materialColors[0]);
        file.ReadColor(m_materialColors[1]).ReadColor(m_materialColors[2]).ReadColor(m_materialColors[3]);
    }
    // The material layers that follow are authoring data: skipped.
    return true;
}

bool Terrain::LoadVegetationSection(File& file, uint8_t version)
{
    FileReadSection section(file);
    if (!section.IsOpened())
        return false;
    uint16_t count = 0;
    file.ReadUInt16(count);
    const uint32_t bounded = file.BoundCount(count, kTerrainSmallestLayer);
    for (uint32_t i = 0; i < bounded && !file.HasOverrun(); ++i)
    {
        uint32_t index = 0;
        if (!AddVegetationLayer(index))
            break;
        TerrainVegetationLayer& layer = m_vegetationLayers[index];
        layer.Load(file, version);
        // The file stores the link on the layer's side, as a list of chunk indices. The loop adds
        // the reverse link to each chunk, which is why the chunks must be loaded already.
        const Array<uint32_t, kMemCategoryTerrain>& covered = layer.GetChunkList();
        for (uint32_t c = 0; c < covered.GetCount(); ++c)
        {
            // The list may name chunks that were not loaded, for instance when the chunk section
            // ended early; those entries are passed over.
            if (covered[c] < m_chunks.GetCount())
                m_chunks[covered[c]].AddVegetation(index);
        }
    }
    return !file.HasOverrun();
}

bool Terrain::Save(File& file)
{
    // Stitching and rounding change the heights that particle steps read.
    WaitForHeightQueries();
    file.WriteUInt8(kFileVersion);
    SaveChunkSection(file);
    SaveLayerSections(file);
    {
        // The scope ends the tree section before the flags are written, because Load reads them
        // outside it.
        FileWriteSection tree(file);
        m_chunkTree.Save(file);
    }
    file.WriteUInt32(m_flags);
    return true;
}

void Terrain::SaveChunkSection(File& file)
{
    FileWriteSection section(file);
    // Has to precede the stitching, which finds neighbours through m_chunkCountX.
    UpdateBoundingBox();
    // A separate pass before any chunk is written: stitching a chunk also changes its neighbours,
    // so a chunk saved in the same loop could go out with an edge that a later step alters.
    for (uint32_t i = 0; i < m_chunks.GetCount(); ++i)
        StitchChunkEdges(i);
    file.WriteVector3(m_box.min).WriteVector3(m_box.max).WriteUInt16(static_cast<uint16_t>(m_chunks.GetCount()));
    file.WriteUInt16(m_chunkCountX).WriteUInt16(m_chunkCountZ).WriteUInt8(m_nodeMeshResolution);
    for (uint16_t size : m_extraSizes)
        file.WriteUInt16(size);
    const bool omit = (m_flags & kFlagOmitInteriorNormals) != 0;
    for (uint32_t i = 0; i < m_chunks.GetCount(); ++i)
    {
        TerrainGeometryMap& map = m_chunks[i].GetGeometryMap();
        // The terrain's flag decides this one bit for each map; the other map flags are kept. The
        // change is made to the map in memory, not just to the written data.
        const uint8_t others = map.GetFlags() & static_cast<uint8_t>(~TerrainGeometryMap::kFlagInteriorNormalsOmitted);
        map.SetFlags(omit ? others | TerrainGeometryMap::kFlagInteriorNormalsOmitted : others);
        m_chunks[i].Save(file);
    }
}

void Terrain::SaveLayerSections(File& file)
{
    {
        FileWriteSection modifiers(file);
        // The sections here follow the order in which Load opens them: modifiers, materials,
        // vegetation, roads.
        file.WriteUInt16(static_cast<uint16_t>(m_geometryModifiers.GetCount()));
        for (uint32_t i = 0; i < m_geometryModifiers.GetCount(); ++i)
            m_geometryModifiers[i].Save(file);
    }
    {
        FileWriteSection materials(file);
        // The colors come before the layer count, so that loading can take them and leave the rest
        // of the section unread.
        for (GFXColor color : m_materialColors)
            file.WriteColor(color);
        file.WriteUInt16(static_cast<uint16_t>(m_materialLayers.GetCount()));
        for (uint32_t i = 0; i < m_materialLayers.GetCount(); ++i)
            m_materialLayers[i].Save(file);
    }
    {
        FileWriteSection vegetation(file);
        file.WriteUInt16(static_cast<uint16_t>(m_vegetationLayers.GetCount()));
        for (uint32_t i = 0; i < m_vegetationLayers.GetCount(); ++i)
            m_vegetationLayers[i].Save(file);
    }
    {
        FileWriteSection roads(file);
        file.WriteUInt16(static_cast<uint16_t>(m_roadLayers.GetCount()));
        for (uint32_t i = 0; i < m_roadLayers.GetCount(); ++i)
            m_roadLayers[i].Save(file);
    }
}

// Box, grid and queries ----------------------------------------------------------

void Terrain::UpdateBoundingBox()
{
    if (m_chunks.GetCount() == 0)
    {
        // An empty terrain gets a zero box and a zero grid; the zero column count also makes
        // StitchChunkEdges return at once.
        m_box = Box(Vector3(), Vector3());
        m_chunkCountX = m_chunkCountZ = 0;
    }
    else
    {
        // The first chunk is the starting box and counts as one column and one row; the loop
        // widens from there.
        m_box = m_chunks[0].GetBox();
        m_chunkCountX = m_chunkCountZ = 1;
        for (uint32_t i = 1; i < m_chunks.GetCount(); ++i)
        {
            const Box& b = m_chunks[i].GetBox();
            // Counts a column or row whenever a chunk reaches past the bounds so far. With x from
            // 0 to 100, a chunk from 100 to 200 moves max to 200 and makes the count 2; another at
            // 0 to 100 changes nothing. The tolerance keeps small differences between chunk
            // borders from being counted as new columns.
            auto widen = [](float low, float high, float& min, float& max, uint16_t& count) {
                if (high - max > kTerrainGridTolerance)
                {
                    max = high;
                    ++count;
                }
                if (min - low > kTerrainGridTolerance)
                {
                    min = low;
                    ++count;
                }
            };
            widen(b.min.x, b.max.x, m_box.min.x, m_box.max.x, m_chunkCountX);
            widen(b.min.z, b.max.z, m_box.min.z, m_box.max.z, m_chunkCountZ);
            // Height plays no part in the grid, so it is widened exactly, without the tolerance.
            m_box.min.y = b.min.y < m_box.min.y ? b.min.y : m_box.min.y;
            m_box.max.y = b.max.y > m_box.max.y ? b.max.y : m_box.max.y;
        }
    }
    m_chunkTree.SetTerrain(this);
}

bool Terrain::IsInsideBox(float x, float z) const
{
    // Written so that a NaN coordinate is outside too.
    return x >= m_box.min.x && x <= m_box.max.x && z >= m_box.min.z && z <= m_box.max.z;
}

bool Terrain::GetHeight(float x, float z, float& height) const
{
    // Outside the box the output is left untouched, so callers must look at the result before
    // using it.
    if (!IsInsideBox(x, z))
        return false;
    height = m_chunkTree.GetHeight(x, z, true);
    return true;
}

bool Terrain::GetNormal(float x, float z, Vector3& normal) const
{
    if (!IsInsideBox(x, z))
        return false;
    normal = m_chunkTree.GetNormal(x, z, true);
    return true;
}

bool Terrain::GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const
{
    // Both calls make the same box test, so height and normal are either both written or both left
    // alone.
    return GetHeight(x, z, height) && GetNormal(x, z, normal);
}

// Setters and removals -----------------------------------------------------------

void Terrain::SetLODSwitchThreshold(float threshold)
{
    m_lodSwitchThreshold = threshold;
    // The tree has its own copy of the threshold, so a change must reach both.
    m_chunkTree.SetLODSwitchThreshold(threshold);
}

void Terrain::SetVegetationLayerTextureFilteringMode(uint32_t layer, uint8_t mode)
{
    if (layer < m_vegetationLayers.GetCount())
        m_vegetationLayers[layer].textureFilteringMode = mode;
}

void Terrain::SetStreamingURL(const String& url)
{
    m_streamingURL = url;
    // For "a/b" the length is 4 and the character at 2 is 'b', so a slash is added; for "a/" the
    // length is 3 and the character at 1 is already the slash.
    const uint32_t length = url.GetLength();
    // The length counts the terminator; an empty text stays empty.
    if (length > 1 && url.GetBuffer()[length - 2] != '/')
        m_streamingURL += '/';
}

bool Terrain::AddChunk(uint32_t& index)
{
    // Set first, so that both failing returns below leave an invalid index rather than an old one.
    index = kTerrainNoIndex;
    const int32_t added = m_chunks.AddEmpty(1, true);
    if (added < 0)
        return false;
    if (!m_chunks[static_cast<uint32_t>(added)].CreateObject())
    {
        // A chunk without its object must not stay in the array, where saving, stitching and the
        // tree would meet it.
        m_chunks.RemoveAt(static_cast<uint32_t>(added));
        return false;
    }
    index = static_cast<uint32_t>(added);
    return true;
}

bool Terrain::AddVegetationLayer(uint32_t& index)
{
    index = kTerrainNoIndex;
    const int32_t added = m_vegetationLayers.AddEmpty(1, true);
    if (added < 0)
        return false;
    index = static_cast<uint32_t>(added);
    return true;
}

void Terrain::RemoveChunkAt(uint32_t index)
{
    if (index < m_chunks.GetCount())
        m_chunks.RemoveAt(index);
}

void Terrain::RemoveVegetationLayerAt(uint32_t index)
{
    if (index >= m_vegetationLayers.GetCount())
        return;
    // A reference into the layer itself, so the chunks must be updated before the layer is removed
    // at the end.
    const Array<uint32_t, kMemCategoryTerrain>& covered = m_vegetationLayers[index].GetChunkList();
    for (uint32_t c = 0; c < covered.GetCount(); ++c)
    {
        if (covered[c] < m_chunks.GetCount())
            m_chunks[covered[c]].RemoveVegetation(index);
    }
    // Goes over all chunks, not just the covered ones, since any of them may refer to a later
    // layer whose index drops by one. After removing layer 2, a chunk that listed 1, 2 and 4 must
    // list 1 and 3.
    for (uint32_t i = 0; i < m_chunks.GetCount(); ++i)
        m_chunks[i].RenumberVegetationAbove(index);
    m_vegetationLayers.RemoveAt(index);
}

void Terrain::RemoveMaterialLayerAt(uint32_t index)
{
    if (index >= m_materialLayers.GetCount())
        return;
    // Same order as for vegetation: unlink the covered chunks, renumber in all chunks, and remove
    // the record last because this list lives in it.
    const Array<uint32_t, kMemCategoryTerrain>& covered = m_materialLayers[index].chunks;
    for (uint32_t c = 0; c < covered.GetCount(); ++c)
    {
        if (covered[c] < m_chunks.GetCount())
            m_chunks[covered[c]].GetMaterials().Remove(index);
    }
    for (uint32_t i = 0; i < m_chunks.GetCount(); ++i)
        m_chunks[i].RenumberMaterialsAbove(index);
    m_materialLayers.RemoveAt(index);
}

void Terrain::RemoveGeometryModifierAt(uint32_t index)
{
    if (index < m_geometryModifiers.GetCount())
        m_geometryModifiers.RemoveAt(index);
}

// Referenced resources -----------------------------------------------------------

bool Terrain::SearchReferencedResources(uint32_t type, ResourceRefList& list, bool onlyModified,
                                        bool skipEditorData) const
{
    bool added = false;
    const TerrainChunkTree& tree = m_chunkTree;
    if (TerrainTypeWanted(type, kResourceTypeTexture))
    {
        // Root nodes are asked for the texture objects they hold, which can be tested for
        // modification.
        for (uint32_t r = 0; r < tree.GetRootCount(); ++r)
        {
            for (const GFXTexture* texture : tree.GetNodeAt(tree.GetRootAt(r)).textures)
                added |= AddTerrainResource(list, texture, onlyModified);
        }
    }
    // The other nodes are listed by texture name. A name cannot tell whether its texture was
    // modified, so this part is left out when only modified resources are wanted.
    if (!(m_flags & kFlagSkipNodeTextureNames) && TerrainTypeWanted(type, kResourceTypeTexture) && !onlyModified)
    {
        for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            const TerrainChunkTree::Node& node = tree.GetNodeAt(i);
            // The parent test excludes the roots, whose textures were handled above.
            for (uint32_t s = 0; s < TerrainChunkTree::kSlotCount && node.parent >= 0; ++s)
            {
                if (!node.textureNames[s].IsEmpty())
                    added |= AddUniqueResourceRef(list, kResourceTypeTexture, node.textureNames[s]);
            }
        }
    }
    if (!skipEditorData)
    {
        for (uint32_t i = 0; i < m_geometryModifiers.GetCount(); ++i)
        {
            for (const TerrainHeightMap* map : m_geometryModifiers[i].heightMaps)
            {
                if (TerrainTypeWanted(type, kResourceTypeHeightMap))
                    added |= AddTerrainResource(list, map, onlyModified);
            }
        }
        // Material layers also keep names, not texture objects, hence the onlyModified test in the
        // loop condition.
        for (uint32_t i = 0; i < m_materialLayers.GetCount() && !onlyModified; ++i)
        {
            for (const String& name : m_materialLayers[i].textureNames)
            {
                if (TerrainTypeWanted(type, kResourceTypeTexture) && !name.IsEmpty())
                    added |= AddUniqueResourceRef(list, kResourceTypeTexture, name);
            }
        }
    }
    for (uint32_t i = 0; i < m_vegetationLayers.GetCount(); ++i)
    {
        const TerrainVegetationLayer& layer = m_vegetationLayers[i];
        // The model gets the asked type unfiltered and picks its own resources by it; a sprite
        // layer has just its texture, so the type is tested here.
        if (layer.kind == TerrainVegetationLayer::kKindModel && layer.GetModel())
            added |= layer.GetModel()->SearchReferencedResources(type, list, onlyModified);
        else if (layer.kind == TerrainVegetationLayer::kKindSprite && TerrainTypeWanted(type, kResourceTypeTexture))
            added |= AddTerrainResource(list, layer.GetTexture(), onlyModified);
    }
    return added;
}

void Terrain::WaitForHeightQueries()
{
    Kernel* kernel = Kernel::GetInstance();
    // Without a kernel or an updater there is nothing to wait for.
    if (GFXParticleSystemUpdater* updater = kernel ? kernel->GetParticleSystemUpdater() : nullptr)
        updater->WaitForCompletion();
}

// Edge stitching ---------------------------------------------------------------

void Terrain::StitchChunkEdges(uint32_t chunkIndex)
{
    // Chunks are numbered along X first, so the next one along Z is a whole grid width further on.
    const uint32_t count = m_chunks.GetCount(), across = m_chunkCountX;
    if (chunkIndex >= count || across == 0)
        return;
    TerrainGeometryMap& map = m_chunks[chunkIndex].GetGeometryMap();
    const uint32_t n = map.GetSize();
    if (n == 0)
        return;
    // Next along X, previous along X, next along Z, previous along Z: the
    // neighbour, and whether the shared edge is a row (X) or a column (Z).
    struct Side
    {
        bool present;
        uint32_t neighbour;
        bool alongRows;
        // The index of the shared row or column in this chunk's map and in the neighbour's: the
        // last one here meets the first one there, or the reverse.
        uint32_t mine, theirs;
    };
    // With 4 across and 8 chunks, chunk 3 has no next along X, as 4 % 4 is 0, but has 2 before it
    // and 7 along Z. For chunk 0 the subtractions wrap around; those indices are not used because
    // present is false.
    const Side sides[4] = {
        {chunkIndex + 1 < count && (chunkIndex + 1) % across != 0, chunkIndex + 1, true, n - 1, 0},
        {chunkIndex != 0 && chunkIndex % across != 0, chunkIndex - 1, true, 0, n - 1},
        {chunkIndex + across < count, chunkIndex + across, false, n - 1, 0},
        {chunkIndex >= across, chunkIndex - across, false, 0, n - 1},
    };
    for (const Side& side : sides)
    {
        if (!side.present)
            continue;
        TerrainGeometryMap& other = m_chunks[side.neighbour].GetGeometryMap();
        // Samples are paired one to one, so maps of different sizes are left unstitched.
        if (other.GetSize() != n)
            continue;
        for (uint32_t i = 0; i < n; ++i)
        {
            // Rows run along X: an X neighbour shares a row, a Z one a column.
            const uint32_t c0 = side.alongRows ? i : side.mine, r0 = side.alongRows ? side.mine : i;
            const uint32_t c1 = side.alongRows ? i : side.theirs, r1 = side.alongRows ? side.theirs : i;
            // Both sides receive the same mean, heights 10 and 12 both becoming 11, which closes
            // the gap between the chunks.
            const float height = 0.5f * (map.GetSample(c0 + r0 * n).height + other.GetSample(c1 + r1 * n).height);
            // The sum needs no halving, because Unit discards the length and keeps the direction
            // between the two normals.
            const Vector3 normal =
                TerrainGeometryMap::Unit(TerrainSampleNormal(map, c0, r0) + TerrainSampleNormal(other, c1, r1));
            map.SetHeight(c0, r0, height);
            other.SetHeight(c1, r1, height);
            map.SetNormal(c0, r0, normal);
            other.SetNormal(c1, r1, normal);
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
