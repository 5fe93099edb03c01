/*
 * Divides a scene's space into a binary tree of axis-aligned boxes and answers which sector holds
 * a box or a point and which sectors a frustum touches. The tree is one table whose links are
 * indices, with the root at 0, parents ahead of their children and -1 for no link. Sectorize
 * builds it from the scene's contents, while Load and Save carry it through a file and Load
 * empties a table that fails its checks. The queries descend from the root, and a sector's index
 * is only meaningful for the table it came from. A sector can also own a bit set over the whole
 * table, which has to be released before the table is emptied.
 */
#include "SceneSectorManager.h"

#include "Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// An absolute tolerance in scene units, so that a box touching a sector's face or a split plane is
// not pushed out by rounding.
const float kSectorEpsilon = 1e-6f;
// Built trees stop at this depth (16384 leaves, sixteen times the default
// depth's), and their table is reserved for 2 << depth sectors: a scene file
// asking for 20 levels kept its load busy for minutes, building two million
// sectors in a table that grew for each of them.
const uint16_t kSectorizedDepthLimit = 14;
// A loaded tree deeper than this is not one the builder makes.
const uint16_t kSectorLoadedTreeDepthLimit = 64;
// The smallest stored sector record: indices, axis, position, S, box.
const uint32_t kSectorRecordMinBytes = 12 + 1 + 4 + 4 + 24;

// An axis other than X or Y reads z, so callers must rule out kAxisNone first.
float SectorAxisValue(const Vector3& v, uint32_t axis)
{
    return axis == SceneSectorManager::kAxisX ? v.x : (axis == SceneSectorManager::kAxisY ? v.y : v.z);
}

// Selects like SectorAxisValue but returns a reference, so assigning to the result changes the
// vector passed in.
float& SectorAxisRef(Vector3& v, uint32_t axis)
{
    return axis == SceneSectorManager::kAxisX ? v.x : (axis == SceneSectorManager::kAxisY ? v.y : v.z);
}

// Closed on each face and without tolerance: a point on a split plane is in both children, and the
// caller's order of tests decides.
bool SectorBoxHoldsPoint(const Box& box, const Vector3& p)
{
    return p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z && p.x <= box.max.x && p.y <= box.max.y &&
           p.z <= box.max.z;
}

// Inside with the tolerance on every face.
bool SectorBoxHoldsBox(const Box& outer, const Box& inner)
{
    // With an outer maximum of 1, an inner maximum of 1.0000005 still passes, as 0.9999995 is
    // compared.
    return inner.min.x + kSectorEpsilon >= outer.min.x && inner.min.y + kSectorEpsilon >= outer.min.y &&
           inner.min.z + kSectorEpsilon >= outer.min.z && inner.max.x - kSectorEpsilon <= outer.max.x &&
           inner.max.y - kSectorEpsilon <= outer.max.y && inner.max.z - kSectorEpsilon <= outer.max.z;
}

// One bit per sector, rounded up to whole bytes: 9 sectors give 1.125 and so 2 bytes. A double
// holds each 32-bit count exactly.
uint32_t SectorSetByteCount(uint32_t sectorCount)
{
    return static_cast<uint32_t>(std::ceil(static_cast<double>(sectorCount) * 0.125));
}

void ReadSectorBox(File& file, Box& box)
{
    file.ReadVector3(box.min).ReadVector3(box.max);
}

void WriteSectorBox(File& file, const Box& box)
{
    file.WriteVector3(box.min).WriteVector3(box.max);
}

int32_t ReadSectorIndex(File& file)
{
    // Starts as the bit pattern of -1, so a read that stores nothing yields no link instead of
    // sector 0.
    uint32_t value = 0xFFFFFFFF;
    file.ReadUInt32(value);
    return static_cast<int32_t>(value);
}
} // namespace

// SceneSectorPVS --------------------------------------------------------------

bool SceneSectorPVS::Create(uint32_t sectorCount)
{
    // The old set goes first, so a failed Create leaves the set empty and not stale.
    Release();
    // Trees of fewer than 8 sectors get no set, and MakeVisibilitySet then returns null.
    if (sectorCount < 8)
        return false;
    const uint32_t bytes = SectorSetByteCount(sectorCount);
    // GetByteCount asks the allocation for this count again, so the bounds checks and the freeing
    // depend on what is passed here.
    m_bytes = static_cast<uint8_t*>(Memory::AllocVariable(bytes, bytes, kMemCategoryNone, __FILE__, __LINE__));
    if (!m_bytes)
        return false;
    // Each sector starts out hidden until SetSectorVisible sets its bit.
    std::memset(m_bytes, 0, bytes);
    return true;
}

void SceneSectorPVS::Release()
{
    // The count has to be read while m_bytes still points to the allocation.
    if (m_bytes)
        Memory::FreeVariable(m_bytes, GetByteCount());
    m_bytes = nullptr;
}

uint32_t SceneSectorPVS::GetByteCount() const
{
    return m_bytes ? Memory::GetVariableCount(m_bytes) : 0;
}

bool SceneSectorPVS::IsSectorVisible(uint32_t sector) const
{
    // Sector 10 is bit 2 of byte 1. The range test comes first because an empty set has a count of
    // 0 and no bytes to read; such a set reports each sector as hidden.
    return sector / 8 < GetByteCount() && (m_bytes[sector / 8] & (1u << (sector % 8))) != 0;
}

void SceneSectorPVS::SetSectorVisible(uint32_t sector, bool visible)
{
    // The limit is the byte, not the exact sector count: a set made for 9 sectors has 2 bytes and
    // accepts indices up to 15.
    if (sector / 8 >= GetByteCount())
        return;
    const uint8_t mask = static_cast<uint8_t>(1u << (sector % 8));
    m_bytes[sector / 8] = static_cast<uint8_t>(visible ? (m_bytes[sector / 8] | mask) : (m_bytes[sector / 8] & ~mask));
}

// SceneSectorManager ----------------------------------------------------------

SceneSectorManager::SceneSectorManager() = default;

SceneSectorManager::~SceneSectorManager()
{
    ReleaseSets();
}

// Frees the sets but leaves the sectors in the table. Released sets are empty, so a second pass
// frees nothing.
void SceneSectorManager::ReleaseSets()
{
    for (uint32_t i = 0; i < m_sectors.GetCount(); ++i)
        m_sectors[i].visibilitySet.Release();
}

void SceneSectorManager::Clear()
{
    // Has to precede RemoveAll, which drops the sectors holding the only pointers to these sets.
    ReleaseSets();
    m_sectors.RemoveAll();
    m_leafCount = 0;
    // Only the bits in this mask are reset. The depth, size and content limits stay, which lets
    // Sectorize clear first and then build with them.
    m_flags &= ~static_cast<uint32_t>(kFlagClearedOnReset);
}

// Appends a sector without children or split; Subdivide fills those in once both children exist.
// Returns false when the table could not take it.
bool SceneSectorManager::AppendSector(int32_t parent, uint16_t depth, const Box& box)
{
    Sector sector;
    sector.parent = parent;
    sector.upperChild = -1;
    sector.lowerChild = -1;
    sector.depth = depth;
    sector.stamp = 0;
    sector.splitAxis = kAxisNone;
    sector.splitPosition = 0.0f;
    sector.box = box;
    return m_sectors.Add(sector) >= 0;
}

// Replaces the whole tree, visibility sets included, so sector indices obtained earlier must not
// be used afterwards.
bool SceneSectorManager::Sectorize()
{
    if (!m_scene)
        return false;
    Clear();
    // Only the local depth is capped; m_maxDepth keeps its value and is saved that way. A full
    // tree of depth d has (2 << d) - 1 sectors, so depth 10 needs 2047 of the 2048 reserved below.
    const uint16_t depth = m_maxDepth < kSectorizedDepthLimit ? m_maxDepth : kSectorizedDepthLimit;
    // Without the reservation the table grows as it goes.
    m_sectors.Grow(2u << depth);
    if (AppendSector(-1, 0, ComputeRootBox()))
        Subdivide(0, depth);
    // Comes after the build because the sector of an object can only be settled once the splits
    // are final.
    m_scene->UpdateObjectSectors();
    if (Terrain* terrain = m_scene->GetTerrain())
        terrain->GetChunkTree().ComputeObjectSectors();
    Log::MessageF(kLogCategoryNone, "Scene '%s' successfully sectorized (%d sectors)", m_scene->GetName().GetBuffer(),
                  static_cast<int>(m_sectors.GetCount()));
    return true;
}

// Gives the box of sector 0: the extent of the contents, widened to the smallest sector size and
// then cut to the limit box. Without a scene or contents it is the zero box, and Sectorize still
// makes a root from it.
Box SceneSectorManager::ComputeRootBox() const
{
    const Box zero(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    if (!m_scene)
        return zero;
    const Terrain* terrain = m_scene->GetTerrain();
    Box root = terrain && terrain->GetChunkCount() != 0 ? ComputeTerrainRootBox(*terrain) : ComputeObjectRootBox();
    // An inverted axis means that no content has extended the box.
    if (root.min.x > root.max.x || root.min.y > root.max.y || root.min.z > root.max.z)
        return zero;
    // A zero box stays as it is and is not widened to the smallest sector size.
    if (root.IsAllZero())
        return root;
    for (uint32_t axis = kAxisX; axis <= kAxisZ; ++axis)
    {
        float& low = SectorAxisRef(root.min, axis);
        float& high = SectorAxisRef(root.max, axis);
        const float least = SectorAxisValue(m_minSectorSize, axis);
        if (high - low < least)
        {
            // Widens evenly on both sides: 10 to 14 with a least size of 10 adds 3 at each end and
            // becomes 7 to 17.
            const float widen = (least - (high - low)) * 0.5f;
            low -= widen;
            high += widen;
        }
        // The limits are applied after the widening and so win over it; the root can end up
        // thinner than the smallest sector size.
        if (low < SectorAxisValue(m_limitBox.min, axis))
            low = SectorAxisValue(m_limitBox.min, axis);
        if (high > SectorAxisValue(m_limitBox.max, axis))
            high = SectorAxisValue(m_limitBox.max, axis);
    }
    return root;
}

// The terrain with a tenth of its height of room above and below, grown by
// the shapes; with kFlagTerrainExtentOnly shapes only reach its height.
Box SceneSectorManager::ComputeTerrainRootBox(const Terrain& terrain) const
{
    Box root = terrain.GetBoundingBox();
    // A terrain from 0 to 50 in height gives a margin of 5 and a root from -5 to 55.
    const float margin = (root.max.y - root.min.y) * 0.1f;
    root.min.y -= margin;
    root.max.y += margin;
    const bool terrainExtentOnly = (m_flags & kFlagTerrainExtentOnly) != 0;
    m_scene->ForEachObjectOfKind(Object::kTypeShape, [&](Object* object) {
        // A stale box would leave a shape that moved since outside the root.
        object->UpdateBoundingVolumes();
        const Box& box = object->GetBoundingBox();
        if (!terrainExtentOnly)
        {
            root.Extend(box);
            return;
        }
        root.min.y = box.min.y < root.min.y ? box.min.y : root.min.y;
        root.max.y = box.max.y > root.max.y ? box.max.y : root.max.y;
    });
    return root;
}

// The shapes and the dynamic point lights; inverted when there are none.
Box SceneSectorManager::ComputeObjectRootBox() const
{
    // Starts inverted so that the first box added sets the bounds. If it is still inverted at the
    // end, ComputeRootBox turns it into the zero box.
    Box root(Vector3(9999.0f, 9999.0f, 9999.0f), Vector3(-9999.0f, -9999.0f, -9999.0f));
    m_scene->ForEachObjectOfKind(Object::kTypeShape, [&](Object* object) {
        object->UpdateBoundingVolumes();
        root.Extend(object->GetBoundingBox());
    });
    // Lights enlarge the root only. CountContents does not tally them, so they do not cause
    // further splits.
    m_scene->ForEachObjectOfKind(Object::kTypeLight, [&](Object* object) {
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        if (!light || light->GetKind() != ObjectLightAttributes::kKindPoint ||
            !(light->GetFlags() & ObjectLightAttributes::kFlagDynamic))
            return;
        object->UpdateBoundingVolumes();
        root.Extend(object->GetBoundingBox());
    });
    return root;
}

// Splits one sector and then its children, where depth is the number of levels still allowed and
// not the sector's own depth. A sector that stays whole, for whatever reason, is counted once in
// m_leafCount.
void SceneSectorManager::Subdivide(uint32_t sector, uint32_t depth)
{
    if (sector >= m_sectors.GetCount())
        return;
    if (depth == 0)
    {
        ++m_leafCount;
        return;
    }
    float position = 0.0f;
    uint8_t axis = kAxisNone;
    // With a terrain, a sector is cut along x or z as long as that works, and by height only when
    // no such cut is possible.
    if (m_scene && m_scene->GetTerrain())
    {
        axis = ChooseSplit(sector, true, false, position);
        if (axis == kAxisNone)
            axis = ChooseSplit(sector, false, true, position);
    }
    else
    {
        axis = ChooseSplit(sector, true, true, position);
    }
    if (axis == kAxisNone)
    {
        m_sectors[sector].splitAxis = kAxisNone;
        m_sectors[sector].splitPosition = 0.0f;
        ++m_leafCount;
        return;
    }
    // Appending may move the table: copy what the children need first.
    const Box box = m_sectors[sector].box;
    const uint16_t childDepth = static_cast<uint16_t>(m_sectors[sector].depth + 1);
    // Add appends at the end, so the present count is the index the upper child will get, and the
    // lower one follows it directly.
    const int32_t upper = static_cast<int32_t>(m_sectors.GetCount());
    if (!AppendSector(static_cast<int32_t>(sector), childDepth, box))
    {
        ++m_leafCount;
        return;
    }
    if (!AppendSector(static_cast<int32_t>(sector), childDepth, box))
    {
        // Takes the upper child back, so that a built sector has two children or none. The parent
        // has not been linked yet and needs no repair.
        m_sectors.RemoveAt(static_cast<uint32_t>(upper));
        ++m_leafCount;
        return;
    }
    const int32_t lower = upper + 1;
    // This reference may only be taken after both appends, as either could have moved the table.
    Sector& self = m_sectors[sector];
    self.splitAxis = axis;
    self.splitPosition = position;
    self.upperChild = upper;
    self.lowerChild = lower;
    // Both children start with the parent's box, and each gives up one side. For a parent from 0
    // to 10 split at 4, the upper child becomes 4 to 10 and the lower 0 to 4.
    SectorAxisRef(m_sectors[static_cast<uint32_t>(upper)].box.min, axis) = position;
    SectorAxisRef(m_sectors[static_cast<uint32_t>(lower)].box.max, axis) = position;
    Subdivide(static_cast<uint32_t>(upper), depth - 1);
    Subdivide(static_cast<uint32_t>(lower), depth - 1);
}

// Picks an axis among the allowed directions and a position on it, or returns kAxisNone when the
// sector should stay whole: too few contents, a lopsided cut or too small a part.
uint8_t SceneSectorManager::ChooseSplit(uint32_t sector, bool horizontal, bool height, float& position) const
{
    position = 0.0f;
    const Box& box = m_sectors[sector].box;
    const bool balanced = (m_flags & kFlagBalancedSplits) != 0;
    Array<Vector3, kMemCategorySectoring> points;
    const uint32_t count = CountContents(box, balanced ? &points : nullptr);
    // A content limit of 0 switches the count test off, so even empty sectors are split down to
    // the depth or size limit. With balanced splits an empty sector stops at once.
    if ((m_maxContents != 0 && count <= m_maxContents) || (balanced && count == 0))
        return kAxisNone;

    const Vector3 extent = box.max - box.min;
    uint8_t axis = kAxisNone;
    // Takes the longest side. On a tie z wins over both others and y over x: extents 8, 8, 4 give
    // y, and 8, 8, 8 give z.
    if (horizontal && height)
    {
        if (extent.x <= extent.y)
            axis = extent.z < extent.y ? kAxisY : kAxisZ;
        else
            axis = extent.z < extent.x ? kAxisX : kAxisZ;
    }
    else if (horizontal)
    {
        axis = extent.z < extent.x ? kAxisX : kAxisZ;
    }
    else if (height)
    {
        axis = kAxisY;
    }
    if (axis == kAxisNone)
        return kAxisNone;

    const float length = SectorAxisValue(extent, axis);
    float ratio = 0.5f;
    // Balanced splits put the plane on the content edge nearest the centre, so that it grazes a
    // box there instead of the plain middle cutting through it. In a sector from 0 to 10 with
    // edges at 3, 6 and 9, the distances from 5 are 2, 1 and 4, so the ratio becomes 0.6.
    if (balanced && points.GetCount() != 0)
    {
        const float center = SectorAxisValue((box.min + box.max) * 0.5f, axis);
        float best = extent.Length();
        for (uint32_t i = 0; i < points.GetCount(); ++i)
        {
            const float coordinate = SectorAxisValue(points[i], axis);
            const float distance = std::fabs(coordinate - center);
            if (distance < best)
            {
                ratio = (coordinate - SectorAxisValue(box.min, axis)) / length;
                best = distance;
            }
        }
        // When even the edge nearest the centre lies within a twentieth of a face, the cut would
        // only shave off a sliver.
        if (ratio < 0.05f || ratio > 0.95f)
            return kAxisNone;
    }
    // Measures the lower part: a side of 10 with ratio 0.5 gives 5, which is refused when the
    // smallest size is 6.
    if (length * ratio < SectorAxisValue(m_minSectorSize, axis))
        return kAxisNone;
    position = SectorAxisValue(box.min, axis) + length * ratio;
    return axis;
}

// Tallies the shapes and terrain chunks lying wholly inside the box. Contents that straddle a
// split count for neither child, so two children can add up to less than their parent.
uint32_t SceneSectorManager::CountContents(const Box& box, Array<Vector3, kMemCategorySectoring>* points) const
{
    uint32_t held = 0;
    if (!m_scene)
        return 0;
    auto tally = [&](const Box& content) {
        if (!SectorBoxHoldsBox(box, content))
            return;
        ++held;
        if (points)
        {
            // The two opposite corners supply the low and high edge on each axis, which are the
            // candidate planes for ChooseSplit.
            points->Add(content.min);
            points->Add(content.max);
        }
    };
    // The boxes are used as they are: computing the root has already refreshed those of the shapes
    // in this build.
    m_scene->ForEachObjectOfKind(Object::kTypeShape, [&](Object* object) { tally(object->GetBoundingBox()); });
    if (const Terrain* terrain = m_scene->GetTerrain())
    {
        for (uint32_t i = 0; i < terrain->GetChunkCount(); ++i)
            tally(terrain->GetChunkAt(i).GetBox());
    }
    return held;
}

// Finds the deepest sector that holds the whole box. A given box takes the place of the object's
// own, and a given object has the result stored in it. The early returns leave the object's stored
// index untouched.
int32_t SceneSectorManager::ComputeObjectSector(Object* object, const Box* box)
{
    if (m_sectors.GetCount() == 0)
        return -1;
    if (!box && !object)
        return -1;
    if (!box)
        object->UpdateBoundingVolumes();
    const Box& target = box ? *box : object->GetBoundingBox();
    int32_t result = -1;
    // A box reaching outside the root belongs to no sector and gives -1, which is also stored in
    // the object.
    if (SectorBoxHoldsBox(m_sectors[0].box, target))
    {
        uint32_t current = 0;
        for (;;)
        {
            const Sector& sector = m_sectors[current];
            if (sector.splitAxis == kAxisNone)
                break;
            const float split = sector.splitPosition;
            int32_t next;
            // For a split at 5, a box from 5 to 7 goes to the upper child and one from 2 to 5 to
            // the lower, while 3 to 6 crosses the plane and stays in this sector.
            if (split <= SectorAxisValue(target.min, sector.splitAxis) + kSectorEpsilon)
                next = sector.upperChild;
            else if (split < SectorAxisValue(target.max, sector.splitAxis) - kSectorEpsilon)
                break;
            else
                next = sector.lowerChild;
            // A side without a child stops the descent here.
            if (next < 0)
                break;
            current = static_cast<uint32_t>(next);
        }
        result = static_cast<int32_t>(current);
    }
    if (object)
        object->SetSectorIndex(result);
    return result;
}

// Tests the children's boxes instead of the split plane. The upper child is tried first, so a
// point exactly on the plane goes up, in line with ComputeObjectSector.
int32_t SceneSectorManager::FindSectorOfPoint(const Vector3& point) const
{
    if (m_sectors.GetCount() == 0 || !SectorBoxHoldsPoint(m_sectors[0].box, point))
        return -1;
    uint32_t current = 0;
    for (;;)
    {
        const Sector& sector = m_sectors[current];
        if (sector.upperChild >= 0 && SectorBoxHoldsPoint(m_sectors[static_cast<uint32_t>(sector.upperChild)].box, point))
            current = static_cast<uint32_t>(sector.upperChild);
        else if (sector.lowerChild >= 0 &&
                 SectorBoxHoldsPoint(m_sectors[static_cast<uint32_t>(sector.lowerChild)].box, point))
            current = static_cast<uint32_t>(sector.lowerChild);
        else
            return static_cast<int32_t>(current);
    }
}

bool SceneSectorManager::IsInVisibilityBox(const Vector3& point) const
{
    return SectorBoxHoldsPoint(m_visibilityBox, point);
}

// Tells whether one sector is the other or contains it. Unknown sectors count as nested, so a
// caller that separates things on false does so only on firm knowledge.
bool SceneSectorManager::AreSectorsNested(int32_t a, int32_t b) const
{
    if (a == b || a < 0 || b < 0)
        return true;
    // An index from a tree since replaced says nothing: nothing is kept apart.
    const int32_t count = static_cast<int32_t>(m_sectors.GetCount());
    if (a >= count || b >= count)
        return true;
    // Climbs from the deeper sector to the depth of the other; they are nested exactly when the
    // climb ends on the same index. Depth drops by one per step, so the climb ends at the root at
    // the latest.
    while (m_sectors[static_cast<uint32_t>(a)].depth > m_sectors[static_cast<uint32_t>(b)].depth)
        a = m_sectors[static_cast<uint32_t>(a)].parent;
    while (m_sectors[static_cast<uint32_t>(b)].depth > m_sectors[static_cast<uint32_t>(a)].depth)
        b = m_sectors[static_cast<uint32_t>(b)].parent;
    return a == b;
}

bool SceneSectorManager::MarkSectorsInFrustum(const Frustum& frustum)
{
    if (m_sectors.GetCount() == 0)
        return false;
    // A new stamp outdates the marks of the previous call without a pass over the table; a sector
    // counts as marked only while its stamp equals this one.
    ++m_frameStamp;
    // Loaded trees are at most kSectorLoadedTreeDepthLimit deep and built ones
    // shallower, so the pending upper branches fit this stack.
    int32_t pending[kSectorLoadedTreeDepthLimit + 2];
    uint32_t pendingCount = 0;
    int32_t current = 0;
    for (;;)
    {
        // Follows the lower children directly and puts the upper ones aside. A sector outside the
        // frustum ends its branch, since its children lie within its box.
        while (current >= 0)
        {
            Sector& sector = m_sectors[static_cast<uint32_t>(current)];
            if (!Frustum::IntersectsBox(frustum, sector.box))
                break;
            sector.stamp = m_frameStamp;
            if (sector.upperChild >= 0 && pendingCount < sizeof(pending) / sizeof(pending[0]))
                pending[pendingCount++] = sector.upperChild;
            current = sector.lowerChild;
        }
        // True means that a tree was there to be walked, even if the frustum missed the root and
        // nothing was marked.
        if (pendingCount == 0)
            return true;
        current = pending[--pendingCount];
    }
}

// Null stands both for an index outside the table and for a sector without a set.
const SceneSectorPVS* SceneSectorManager::GetVisibilitySet(int32_t sector) const
{
    if (sector < 0 || static_cast<uint32_t>(sector) >= m_sectors.GetCount())
        return nullptr;
    const SceneSectorPVS& set = m_sectors[static_cast<uint32_t>(sector)].visibilitySet;
    return set.IsEmpty() ? nullptr : &set;
}

// Discards the sector's former set and makes a cleared one sized for the present table. The
// pointer leads into the table, so it must not be kept once sectors are added or removed.
SceneSectorPVS* SceneSectorManager::MakeVisibilitySet(int32_t sector)
{
    if (sector < 0 || static_cast<uint32_t>(sector) >= m_sectors.GetCount())
        return nullptr;
    SceneSectorPVS& set = m_sectors[static_cast<uint32_t>(sector)].visibilitySet;
    return set.Create(m_sectors.GetCount()) ? &set : nullptr;
}

// Checks the links that the walks rely on. Parents must come before their children, which rules
// out cycles, so each descent and climb ends.
bool SceneSectorManager::IsTreeSound() const
{
    const uint32_t count = m_sectors.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Sector& sector = m_sectors[i];
        if (i == 0 ? sector.parent != -1 : (sector.parent < 0 || static_cast<uint32_t>(sector.parent) >= i))
            return false;
        if (sector.depth > kSectorLoadedTreeDepthLimit)
            return false;
        const int32_t children[2] = {sector.upperChild, sector.lowerChild};
        for (int32_t child : children)
        {
            if (child == -1)
                continue;
            // A child must come later, lie in the table and name this sector as its parent. A
            // single missing child is allowed, and the descents handle that.
            if (child <= static_cast<int32_t>(i) || static_cast<uint32_t>(child) >= count ||
                m_sectors[static_cast<uint32_t>(child)].parent != static_cast<int32_t>(i))
                return false;
        }
        if (sector.upperChild != -1 && sector.upperChild == sector.lowerChild)
            return false;
    }
    return true;
}

// Reads the settings first and then the tree, with the version deciding which fields are present.
// It returns true even when the tree is rejected, so the result does not tell whether there is
// one.
bool SceneSectorManager::Load(File& file, uint8_t version)
{
    m_leafCount = 0;
    if (version >= 30)
        file.ReadUInt32(m_flags);
    file.ReadUInt16(m_maxDepth).ReadUInt16(m_maxContents).ReadVector3(m_minSectorSize);
    // The depth sizes the table and the recursion of the next build.
    if (m_maxDepth > kMaxLoadedDepth)
        m_maxDepth = kMaxLoadedDepth;
    if (version > 34)
    {
        uint16_t constant = 0;
        file.ReadUInt16(m_reservedSetting).ReadUInt16(constant);
        ReadSectorBox(file, m_visibilityBox);
    }
    uint32_t count = 0;
    file.ReadUInt32(count);
    if (count == 0 || file.HasOverrun())
        return true;
    ReleaseSets();
    m_sectors.RemoveAll();
    // A count the bytes left cannot hold is no tree: the load sectorizes.
    if (count > file.GetReadableSize() / kSectorRecordMinBytes)
        return true;
    if (!m_sectors.Grow(count))
        return true;
    const uint32_t setBytes = SectorSetByteCount(count);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        Sector sector;
        uint32_t stored = 0;
        sector.parent = ReadSectorIndex(file);
        sector.upperChild = ReadSectorIndex(file);
        sector.lowerChild = ReadSectorIndex(file);
        file.ReadUInt8(sector.splitAxis).ReadFloat(sector.splitPosition).ReadUInt32(stored);
        sector.stamp = 0;
        // Depth is not stored in the file but derived from the parent, which is only possible when
        // the parent has already been read.
        const bool parentKnown = sector.parent >= 0 && static_cast<uint32_t>(sector.parent) < i;
        // Saturated, so that a forged chain cannot wrap back to a small depth.
        const uint16_t parentDepth = parentKnown ? m_sectors[static_cast<uint32_t>(sector.parent)].depth : 0;
        // A parent at 64 gives 65, and a parent at 65 gives 65 again; IsTreeSound then refuses the
        // tree for exceeding 64.
        sector.depth = parentKnown ? static_cast<uint16_t>(parentDepth > kSectorLoadedTreeDepthLimit
                                                               ? parentDepth
                                                               : parentDepth + 1)
                                   : 0;
        if (stored != 0)
        {
            const uint32_t cursor = file.GetCursor();
            // Leaving the loop here keeps the table short of count, so the check at the end clears
            // it.
            if (stored > file.GetReadableSize())
                break;
            // A shorter stored set leaves the remaining bits clear, and those sectors count as
            // hidden.
            if (sector.visibilitySet.Create(count))
                file.ReadBytes(sector.visibilitySet.GetBytes(), 1, stored < setBytes ? stored : setBytes);
            // Bytes past the set are skipped.
            file.SetCursor(cursor + stored);
        }
        ReadSectorBox(file, sector.box);
        // A childless sector loses its stored axis, because ComputeObjectSector recognises a leaf
        // by kAxisNone.
        if (sector.upperChild < 0 && sector.lowerChild < 0)
        {
            sector.splitAxis = kAxisNone;
            ++m_leafCount;
        }
        if (m_sectors.Add(sector) < 0)
        {
            // The set was not taken over by the table, so ReleaseSets could not reach it later.
            sector.visibilitySet.Release();
            break;
        }
    }
    if (version > 38)
        ReadSectorBox(file, m_limitBox);
    // The tree is kept whole or not at all: a short table, an overrun or a bad link empties it.
    if (m_sectors.GetCount() != count || file.HasOverrun() || !IsTreeSound())
        Clear();
    return true;
}

// Writes the layout Load expects from its newest version branches, field for field, so a change in
// either must be made in both. Missing links go out as 0xFFFFFFFF, which ReadSectorIndex turns
// back into -1.
bool SceneSectorManager::Save(File& file) const
{
    file.WriteUInt32(m_flags).WriteUInt16(m_maxDepth).WriteUInt16(m_maxContents).WriteVector3(m_minSectorSize);
    file.WriteUInt16(m_reservedSetting).WriteUInt16(1);
    WriteSectorBox(file, m_visibilityBox);
    const uint32_t count = m_sectors.GetCount();
    file.WriteUInt32(count);
    const uint32_t setBytes = SectorSetByteCount(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Sector& sector = m_sectors[i];
        file.WriteUInt32(static_cast<uint32_t>(sector.parent)).WriteUInt32(static_cast<uint32_t>(sector.upperChild));
        file.WriteUInt32(static_cast<uint32_t>(sector.lowerChild));
        file.WriteUInt8(sector.splitAxis).WriteFloat(sector.splitPosition);
        if (sector.visibilitySet.IsEmpty())
        {
            file.WriteUInt32(0);
        }
        else
        {
            // Load skips ahead by this length, so exactly this many bytes must follow; a set
            // shorter than the table needs is filled up with zeros.
            file.WriteUInt32(setBytes);
            const uint32_t held = sector.visibilitySet.GetByteCount();
            file.WriteBytes(sector.visibilitySet.GetBytes(), 1, held < setBytes ? held : setBytes);
            for (uint32_t b = held; b < setBytes; ++b)
                file.WriteUInt8(0);
        }
        WriteSectorBox(file, sector.box);
    }
    WriteSectorBox(file, m_limitBox);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
