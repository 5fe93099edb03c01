/*
 * Loads, saves and maintains one cell of the terrain grid: flags, box, height samples, texture
 * names and planted vegetation. The cell's position lives in its scene object, so CreateObject has
 * to succeed before Load for the stored position to be kept. Load takes the head, the height map,
 * the names and then the vegetation, with the layout chosen by the file version; Save writes the
 * newest of those layouts. Vegetation sets are heap objects behind plain pointers in a table keyed
 * by layer index, so the code frees them itself when a key goes away.
 */
#include "TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>

namespace Orrery {
namespace EngineCore {

namespace {
constexpr uint8_t kChunkGateThirdName = 18;
constexpr uint8_t kChunkGateInstanceColor = 30;
// The smallest stored set (key, count) and instance (offset, basis, colour).
constexpr uint32_t kChunkSmallestSet = 8;
// Offset 12 bytes, basis 9 and colour 4 make 25; files before kChunkGateInstanceColor add a scale
// byte, and LoadVegetation then uses 26.
constexpr uint32_t kChunkSmallestInstance = 12 + 9 + 4;
constexpr uint32_t kChunkBasisCount = 9;
// Squared horizontal distances of the re-sort rules.
constexpr float kChunkNearMove = 1e-4f;
constexpr float kChunkUnitEpsilon = 1e-10f;
// A cosine: directions more than about 26 degrees apart fall below it.
constexpr float kChunkFacingLimit = 0.9f;

// The direction from one point to the other with height left out. Points that coincide
// horizontally give the zero vector, whose dot product of 0 falls below kChunkFacingLimit and so
// makes the caller sort again.
Vector3 HorizontalUnit(const Vector3& from, const Vector3& to)
{
    Vector3 d(to.x - from.x, 0.0f, to.z - from.z);
    return d.LengthSquared() > kChunkUnitEpsilon ? d.Normalize() : Vector3();
}

// Drops the entry of the removed key and moves every key above it down by
// one. Rebuilt, so that the table's order holds.
template <typename Table, typename Drop>
void RenumberChunkKeys(Table& table, uint32_t removed, Drop drop)
{
    Table renumbered;
    renumbered.Reserve(table.GetCount());
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        const uint32_t key = table.GetKeyAt(i);
        // Removing key 2 from keys 1, 2 and 4 leaves 1 and 3. A value the new table has no room
        // for goes to drop as well, so an owned pointer is freed rather than lost.
        if (key == removed || !renumbered.Add(key > removed ? key - 1 : key, table.GetValueAt(i)))
            drop(table.GetValueAt(i));
    }
    table.RemoveAll();
    table.Copy(renumbered);
}
} // namespace

TerrainChunk::TerrainChunk() : m_box(Vector3(-16.0f, -16.0f, -16.0f), Vector3(16.0f, 16.0f, 16.0f)) {}

TerrainChunk::~TerrainChunk()
{
    if (m_object)
        m_object->Release();
    // The table holds plain pointers, so its own destruction would leave the sets allocated.
    ClearVegetation();
}

bool TerrainChunk::CreateObject()
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
    if (!m_object && factory)
        m_object = factory->CreateObject(kObjectTypeMask, 0);
    return m_object != nullptr;
}

Vector3 TerrainChunk::GetPosition() const
{
    Vector3 position;
    if (m_object)
        m_object->GetTransform().GetGlobalTranslation(position);
    return position;
}

void TerrainChunk::SetPosition(const Vector3& position)
{
    if (m_object)
        m_object->GetTransform().SetTranslation(position, kSpaceGlobal);
}

TerrainChunk::VegetationInfos* TerrainChunk::FindVegetation(uint32_t layer) const
{
    uint32_t index;
    return m_vegetation.SearchIndex(layer, index) ? m_vegetation.GetValueAt(index) : nullptr;
}

TerrainChunk::VegetationInfos* TerrainChunk::AddVegetation(uint32_t layer)
{
    if (VegetationInfos* set = FindVegetation(layer))
        return set;
    VegetationInfos* set = Memory::New<VegetationInfos>(kMemCategoryTerrain);
    // A set the table could not take has no owner: it is deleted and the pointer cleared, which
    // gives the caller null.
    if (set && !m_vegetation.Add(layer, set))
        Memory::DeleteAndClear(set);
    return set;
}

void TerrainChunk::RemoveVegetation(uint32_t layer)
{
    uint32_t index;
    if (!m_vegetation.SearchIndex(layer, index))
        return;
    Memory::Delete(m_vegetation.GetValueAt(index));
    m_vegetation.RemoveAt(index);
}

void TerrainChunk::RenumberVegetationAbove(uint32_t layer)
{
    // A set still stored under the removed key is deleted too, so RemoveVegetation need not be
    // called first.
    RenumberChunkKeys(m_vegetation, layer, [](VegetationInfos* set) { Memory::Delete(set); });
}

void TerrainChunk::RenumberMaterialsAbove(uint32_t layer)
{
    RenumberChunkKeys(m_materials, layer, [](uint8_t) {});
}

void TerrainChunk::ClearVegetation()
{
    for (uint32_t i = 0; i < m_vegetation.GetCount(); ++i)
        Memory::Delete(m_vegetation.GetValueAt(i));
    m_vegetation.RemoveAll();
}

bool TerrainChunk::Load(File& file, uint8_t version)
{
    uint32_t flags = 0;
    Vector3 position;
    Box box;
    file.ReadUInt32(flags).ReadVector3(position).ReadVector3(box.min).ReadVector3(box.max);
    if (file.HasOverrun())
        return false;
    // The head was read into locals, so a file that ends inside it leaves the chunk as it was. The
    // run-time bits are masked off: a stored 0x1F becomes 0x01.
    m_flags = flags & ~static_cast<uint32_t>(kRuntimeFlags);
    SetPosition(position);
    m_box = box;
    // A map that could not be allocated still skipped its samples: the rest
    // of the record is read through so the next chunk starts in step.
    const bool keep = m_geometryMap.Load(file);
    if (file.HasOverrun())
        return false;
    // Version 17 stores two names, version 18 and later three; a slot that is not read keeps its
    // present value.
    const uint32_t names = version >= kChunkGateThirdName ? kTextureNameCount : kTextureNameCount - 1;
    for (uint32_t i = 0; i < names; ++i)
    {
        String name;
        file.ReadString(name);
        if (keep)
            m_textureNames[i] = name;
    }
    return LoadVegetation(file, version, keep) && !file.HasOverrun();
}

bool TerrainChunk::LoadVegetation(File& file, uint8_t version, bool keep)
{
    uint32_t setCount = 0;
    file.ReadUInt32(setCount);
    setCount = file.BoundCount(setCount, kChunkSmallestSet);
    const uint32_t smallest = kChunkSmallestInstance + (version < kChunkGateInstanceColor ? 1 : 0);
    for (uint32_t s = 0; s < setCount && !file.HasOverrun(); ++s)
    {
        uint32_t key = 0, count = 0;
        file.ReadUInt32(key).ReadUInt32(count);
        count = file.BoundCount(count, smallest);
        // With keep false the set is null and the loop below just steps over the instances. A key
        // that occurs twice gets the same set, and the later instances are appended to it.
        VegetationInfos* set = keep ? AddVegetation(key) : nullptr;
        // Grow takes the number of slots to add, not the wanted total: 100 instances for an empty
        // set with capacity 40 ask for 60.
        if (set && set->instances.GetCapacity() < set->instances.GetCount() + count)
            set->instances.Grow(set->instances.GetCount() + count - set->instances.GetCapacity());
        for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
        {
            EntityAnchor anchor = {};
            file.ReadVector3(anchor.offset).ReadBytes(anchor.basis, 1, kChunkBasisCount);
            if (version >= kChunkGateInstanceColor)
            {
                file.ReadColor(anchor.color);
            }
            else
            {
                uint8_t scale = 0;
                file.ReadUInt8(scale).ReadColor(anchor.color);
                // Older files keep the scale apart from the colour. It replaces the low byte, so
                // colour 0x112233FF with scale 0x80 becomes 0x11223380.
                anchor.color = (anchor.color & 0xFFFFFF00u) | scale;
            }
            // An instance that finds no room is dropped.
            if (set && !file.HasOverrun())
                set->instances.Add(anchor);
        }
    }
    return !file.HasOverrun();
}

bool TerrainChunk::Save(File& file)
{
    if (Kernel* kernel = Kernel::GetInstance())
        kernel->CallIdleCallback();
    // The fields must follow the order in which Load reads them, in the layout of version
    // kChunkGateInstanceColor or later: three names and no separate scale byte.
    file.WriteUInt32(m_flags).WriteVector3(GetPosition()).WriteVector3(m_box.min).WriteVector3(m_box.max);
    m_geometryMap.Save(file);
    for (const String& name : m_textureNames)
        file.WriteString(name);
    file.WriteUInt32(m_vegetation.GetCount());
    for (uint32_t s = 0; s < m_vegetation.GetCount(); ++s)
    {
        const VegetationInfos& set = *m_vegetation.GetValueAt(s);
        file.WriteUInt32(m_vegetation.GetKeyAt(s)).WriteUInt32(set.instances.GetCount());
        for (uint32_t i = 0; i < set.instances.GetCount(); ++i)
        {
            const EntityAnchor& anchor = set.instances[i];
            file.WriteVector3(anchor.offset).WriteBytes(anchor.basis, 1, kChunkBasisCount).WriteColor(anchor.color);
        }
    }
    return true;
}

void TerrainChunk::SortVegetationInstances(const Vector3& p, VegetationInfos& set) const
{
    if (!m_object)
        return;
    const Vector3 q = GetPosition();
    const Vector3& last = set.lastSortPosition;
    const float dx = m_box.min.x - m_box.max.x, dz = m_box.min.z - m_box.max.z;
    // For a 32 by 32 chunk this is 2048. An observer nearer than the diagonal causes a sort after
    // moving 0.01 units; one farther away does so once its direction from the chunk has turned
    // past the facing limit or it has moved more than a diagonal.
    const float diagonal2 = dx * dx + dz * dz;
    const float moved2 = (p.x - last.x) * (p.x - last.x) + (p.z - last.z) * (p.z - last.z);
    // A new set's last position is zero as well, so an observer exactly at the origin would show
    // no movement and be refused the first sort.
    bool resort = p.IsZero();
    if (!resort)
    {
        // Near: the chunk position's height stands in for the height difference.
        const bool nearChunk = (p.x - q.x) * (p.x - q.x) + q.y * q.y + (p.z - q.z) * (p.z - q.z) < diagonal2;
        if (nearChunk)
            resort = moved2 > kChunkNearMove;
        else
            resort = HorizontalUnit(q, p).Dot(HorizontalUnit(q, last)) < kChunkFacingLimit || moved2 > diagonal2;
    }
    if (!resort)
        return;
    // Instance offsets are relative to the chunk, so its position is added before measuring.
    // Height counts here, unlike in the movement test above.
    for (uint32_t i = 0; i < set.instances.GetCount(); ++i)
        set.instances[i].sortKey = (p - (q + set.instances[i].offset)).LengthSquared();
    std::sort(set.instances.GetItems(), set.instances.GetItems() + set.instances.GetCount(), CompareEntityAnchors);
    set.lastSortPosition = p;
}

} // namespace EngineCore
} // namespace Orrery
