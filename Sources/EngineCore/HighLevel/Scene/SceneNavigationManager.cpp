// The navigation mesh: its payload, the rebuild from node positions and the
// nearest and random node queries. The path search is in
// SceneNavigationPath.cpp.
#include "SceneNavigationManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orrery {
namespace EngineCore {

namespace {
// Payload versions that added a field.
enum NavPayloadGate : uint8_t
{
    // A field is read when the payload's version is at least its gate: version 3 has the lookup
    // table and the spacing, but only straight links and no clusters.
    kNavGateLookup = 2,
    kNavGateSpacing = 3,
    kNavGateDiagonals = 4,
    kNavGateClusters = 6
};
// The device's record sizes, which the size message reports whatever this
// build's layout is.
const uint32_t kNavDeviceNodeBytes = 72;
const uint32_t kNavDeviceLookupBytes = 12;
// A lower node of a column survives the clean only this many spacings down.
const float kNavFloorGap = 1.6f;
// Nodes further apart than this on x and z are not one spot of a column.
const float kNavSameSpot = 1e-6f;
// Masked out of the flags on loading, so a loaded mesh starts with no node disabled or in use.
const uint16_t kNavStoredOnlyInMemory =
    SceneNavigationManager::kNodeFlagInUse | SceneNavigationManager::kNodeFlagDisabled;

// The bound itself is outside, and a value that is not a number is near nothing, as the comparison
// is then false.
inline bool NavNear(float value, float target, float tolerance) { return std::fabs(value - target) < tolerance; }

inline bool NavIsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Squared distances order the same way as distances and need no square root.
inline float NavDistanceSquared(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared(); }

// Sort key of one node: grid column, grid row, then height from the top.
// Rounded grid coordinates compare exactly, so the order is a strict weak
// one even for nodes off the grid or with values that are not numbers.
struct NavSortKey
{
    double column;
    double row;
    // Holds the negated height, so ascending order puts the highest node of a column first.
    double depth;
    uint32_t index;

    bool operator<(const NavSortKey& other) const
    {
        if (column != other.column)
            return column < other.column;
        if (row != other.row)
            return row < other.row;
        if (depth != other.depth)
            return depth < other.depth;
        // The index breaks ties, so nodes with equal keys keep their table order although
        // std::sort is not stable.
        return index < other.index;
    }
};

// A value that is not a number compares false with everything, which would break the ordering
// std::sort requires; as infinity it goes last.
inline double NavKeyValue(double value) { return std::isnan(value) ? std::numeric_limits<double>::infinity() : value; }

// One phase of the rebuild: its opening line, then its closing line with
// the whole seconds it took; the host gets an idle call after each.
class NavPhase
{
public:
    // The closing text is kept as a pointer and used as a format with one integer, so it must
    // outlive the object; string literals do. The kernel must exist.
    NavPhase(const char* opening, const char* closing) : m_closing(closing)
    {
        Log::Message(kLogCategoryDebug, opening);
        Kernel::GetInstance()->CallIdleCallback();
        m_timer.Reset();
    }
    ~NavPhase()
    {
        Log::MessageF(kLogCategoryDebug, m_closing, static_cast<int>(m_timer.Update()));
        Kernel::GetInstance()->CallIdleCallback();
    }
    // A copy would write the closing line twice.
    NavPhase(const NavPhase&) = delete;
    NavPhase& operator=(const NavPhase&) = delete;

private:
    const char* m_closing;
    Timer m_timer;
};
} // namespace

SceneNavigationManager::~SceneNavigationManager() { Clear(); }

void SceneNavigationManager::Clear()
{
    // The node spacing is kept, so nodes added afterwards are rebuilt on the same grid.
    m_nodes.RemoveAll();
    m_lookup.RemoveAll();
    ReleaseClusters();
    m_openList.RemoveAll();
    m_openMark = 2;
    m_closedMark = 3;
}

void SceneNavigationManager::ReleaseClusters() { m_clusters.RemoveAll(); }

// The new node has no links, cluster or lookup entry; RebuildMesh must run before the lookup query
// can find it.
bool SceneNavigationManager::AddNode(const Vector3& position)
{
    Node node = {};
    node.cluster = -1;
    node.position = position;
    // -1 marks an empty slot, since 0 is a valid node index.
    for (int32_t& neighbour : node.neighbours)
        neighbour = -1;
    return m_nodes.Add(node) >= 0;
}

// ---------------------------------------------------------------------------
// Payload

bool SceneNavigationManager::Load(File& file)
{
    // The old mesh goes first, so a failed load leaves an empty mesh and not a mix of two.
    m_nodes.RemoveAll();
    m_lookup.RemoveAll();
    ReleaseClusters();
    uint8_t version = 0;
    // whole turns false at the first section that comes up short, and the sections after it are
    // then not read.
    bool whole = file.GetReadableSize() >= 1;
    if (whole)
        file.ReadUInt8(version);
    // Payloads older than this gate leave m_nodeSpacing as it was, and the rebuild then uses that
    // value.
    if (whole && version >= kNavGateSpacing)
    {
        whole = file.GetReadableSize() >= 4;
        if (whole)
            file.ReadFloat(m_nodeSpacing);
    }
    whole = whole && ReadNodes(file, version);
    if (whole && version >= kNavGateLookup)
        whole = ReadLookup(file);
    if (whole && version >= kNavGateClusters)
        whole = ReadClusters(file);
    if (!whole)
    {
        // Counts that promise more than the payload holds: nothing of it is kept.
        m_nodes.RemoveAll();
        m_lookup.RemoveAll();
        ReleaseClusters();
        Log::Warning(kLogCategoryLoadSave, "Navigation mesh data is truncated, the mesh is left empty");
        return false;
    }
    // Old payloads, and indices that would lead a query outside its table,
    // are recomputed from the positions.
    if (version < kNavGateClusters || !HasValidIndices())
        RebuildMesh();
    return true;
}

bool SceneNavigationManager::ReadNodes(File& file, uint8_t version)
{
    if (file.GetReadableSize() < 4)
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    // Payloads before the diagonals gate hold only the straight links.
    const uint32_t slots = version >= kNavGateDiagonals ? kSlotCount : kStraightSlotCount;
    // Flags 2, position 12, 4 per link and 4 for the cluster: with eight slots and a cluster, 50
    // bytes.
    const uint32_t recordBytes = 2 + 12 + 4 * slots + (version >= kNavGateClusters ? 4 : 0);
    // Dividing the bytes left avoids the overflow that count * recordBytes could have, and the
    // test comes before Grow so that a damaged count cannot ask for a huge table.
    if (count > file.GetReadableSize() / recordBytes)
        return false;
    if (count > m_nodes.GetCapacity())
        m_nodes.Grow(count - m_nodes.GetCapacity());
    for (uint32_t i = 0; i < count; ++i)
    {
        Node node = {};
        node.cluster = -1;
        file.ReadUInt16(node.flags).ReadVector3(node.position);
        node.flags &= ~kNavStoredOnlyInMemory;
        for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        {
            // Becomes -1, no link, for the diagonal slots an older payload does not hold.
            uint32_t neighbour = 0xFFFFFFFF;
            if (slot < slots)
                file.ReadUInt32(neighbour);
            node.neighbours[slot] = static_cast<int32_t>(neighbour);
        }
        if (version >= kNavGateClusters)
        {
            uint32_t cluster = 0;
            file.ReadUInt32(cluster);
            node.cluster = static_cast<int32_t>(cluster);
        }
        // A node that cannot be stored is left out; the index check below
        // then has the mesh rebuilt.
        m_nodes.Add(node);
    }
    return !file.HasOverrun();
}

bool SceneNavigationManager::ReadLookup(File& file)
{
    if (file.GetReadableSize() < 4)
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    // An entry takes 12 bytes: a float key and two 32-bit numbers.
    if (count > file.GetReadableSize() / 12)
        return false;
    if (count > m_lookup.GetCapacity())
        m_lookup.Grow(count - m_lookup.GetCapacity());
    for (uint32_t i = 0; i < count; ++i)
    {
        NodeLookupInfo info = {};
        file.ReadFloat(info.keyX).ReadUInt32(info.firstNode).ReadUInt32(info.nodeCount);
        m_lookup.Add(info);
    }
    return !file.HasOverrun();
}

bool SceneNavigationManager::ReadClusters(File& file)
{
    if (file.GetReadableSize() < 4)
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    // Each cluster takes at least its 4-byte size. This bounds only the number of clusters; every
    // list is tested again below against the bytes then left.
    if (count > file.GetReadableSize() / 4)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t size = 0;
        if (file.GetReadableSize() < 4)
            return false;
        file.ReadUInt32(size);
        if (size > file.GetReadableSize() / 4)
            return false;
        const int32_t at = m_clusters.AddEmpty(1, true);
        NodeIndexList* nodes = at >= 0 ? &m_clusters[static_cast<uint32_t>(at)].nodes : nullptr;
        if (nodes && size > 0)
            nodes->Grow(size);
        for (uint32_t k = 0; k < size; ++k)
        {
            uint32_t index = 0;
            // Read even when the cluster could not be stored, so that the next size is read from
            // the right place.
            file.ReadUInt32(index);
            if (nodes)
                nodes->Add(index);
        }
    }
    return !file.HasOverrun();
}

// What the writer guarantees: links, lookup ranges and cluster lists that
// stay inside their tables and agree with one another.
bool SceneNavigationManager::HasValidIndices() const
{
    const uint32_t count = m_nodes.GetCount();
    // Signed and 64 bits wide, so comparing it with a cluster of -1 does not turn that into a huge
    // unsigned number.
    const int64_t clusterCount = m_clusters.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Node& node = m_nodes[i];
        // -1 is accepted as no cluster, and likewise below as no link; anything lower is not.
        if (!NavIsFinite(node.position) || node.cluster < -1 || node.cluster >= clusterCount)
            return false;
        for (int32_t neighbour : node.neighbours)
        {
            if (neighbour < -1 || (neighbour >= 0 && static_cast<uint32_t>(neighbour) >= count))
                return false;
        }
    }
    for (uint32_t i = 0; i < m_lookup.GetCount(); ++i)
    {
        const NodeLookupInfo& info = m_lookup[i];
        // The sum is made in 64 bits: a first node of 4294967295 with a count of 1 would wrap to 0
        // in 32 bits and pass. An empty column is refused because the lookup query takes its last
        // node as first + count - 1.
        if (info.nodeCount == 0 || static_cast<uint64_t>(info.firstNode) + info.nodeCount > count)
            return false;
    }
    for (uint32_t g = 0; g < m_clusters.GetCount(); ++g)
    {
        const NodeIndexList& nodes = m_clusters[g].nodes;
        for (uint32_t k = 0; k < nodes.GetCount(); ++k)
        {
            // The range test must come first, as it protects the access after it. Each listed node
            // has to name this cluster as its own.
            if (nodes[k] >= count || m_nodes[nodes[k]].cluster != static_cast<int32_t>(g))
                return false;
        }
    }
    return true;
}

bool SceneNavigationManager::Save(File& file) const
{
    // Fields go out in the order Load reads them, in the layout of the newest gate. A change here
    // needs a new version and a gate in Load.
    file.WriteUInt8(kPayloadVersion).WriteFloat(m_nodeSpacing).WriteUInt32(m_nodes.GetCount());
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        const Node& node = m_nodes[i];
        file.WriteUInt16(node.flags).WriteVector3(node.position);
        for (int32_t neighbour : node.neighbours)
            file.WriteUInt32(static_cast<uint32_t>(neighbour));
        // -1 is written as 0xFFFFFFFF and turns back into -1 through the cast in ReadNodes.
        file.WriteUInt32(static_cast<uint32_t>(node.cluster));
    }
    file.WriteUInt32(m_lookup.GetCount());
    for (uint32_t i = 0; i < m_lookup.GetCount(); ++i)
        file.WriteFloat(m_lookup[i].keyX).WriteUInt32(m_lookup[i].firstNode).WriteUInt32(m_lookup[i].nodeCount);
    file.WriteUInt32(m_clusters.GetCount());
    for (uint32_t g = 0; g < m_clusters.GetCount(); ++g)
    {
        const NodeIndexList& nodes = m_clusters[g].nodes;
        file.WriteUInt32(nodes.GetCount());
        for (uint32_t k = 0; k < nodes.GetCount(); ++k)
            file.WriteUInt32(nodes[k]);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Rebuild

bool SceneNavigationManager::RebuildMesh()
{
    {
        // Each phase has a block of its own so that its closing line is written before the next
        // one opens. The order matters: cleaning and connecting rely on sorted nodes, and borders
        // and clusters on finished links.
        NavPhase phase("Navigation mesh : sorting nodes...", "Navigation mesh : sorted nodes in %ds");
        if (m_nodes.GetCount() > 0)
            SortNodes();
    }
    {
        NavPhase phase("Navigation mesh : cleaning nodes...", "Navigation mesh : cleaned nodes in %ds");
        // The last phase that moves or removes nodes; every index stored from here on refers to
        // the table it leaves.
        CleanNodes();
    }
    {
        NavPhase phase("Navigation mesh : connecting nodes...", "Navigation mesh : connected nodes in %ds");
        ConnectNodes();
    }
    {
        NavPhase phase("Navigation mesh : finding border nodes...", "Navigation mesh : found border nodes in %ds");
        FlagBorderNodes();
    }
    {
        NavPhase phase("Navigation mesh : building lookup table...", "Navigation mesh : built lookup table in %ds");
        BuildLookupTable();
    }
    {
        NavPhase phase("Navigation mesh : building clusters table...",
                       "Navigation mesh : built clusters table in %ds");
        BuildClusters();
    }
    {
        NavPhase phase("Navigation mesh : checking integrity...", "Navigation mesh : checked integrity in %ds");
        // Comes last because it corrects links against the final node count and redoes the border
        // flag of the nodes it touches.
        RepairLinks();
    }
    Log::MessageF(kLogCategoryDebug, "Navigation mesh updated : %d nodes (%dKo+%dKo)",
                  static_cast<int>(m_nodes.GetCount()),
                  static_cast<int>((static_cast<uint64_t>(m_nodes.GetCount()) * kNavDeviceNodeBytes) >> 10),
                  static_cast<int>((static_cast<uint64_t>(m_lookup.GetCount()) * kNavDeviceLookupBytes) >> 10));
    Kernel::GetInstance()->CallIdleCallback();
    return true;
}

// x ascending, z ascending, height descending, on keys rounded to the grid
// so that coordinates within a quarter spacing of a grid line sort as one.
void SceneNavigationManager::SortNodes()
{
    const uint32_t count = m_nodes.GetCount();
    Array<NavSortKey, kMemCategoryNavigation> keys;
    Array<Node, kMemCategoryNavigation> sorted;
    // Without memory for the keys or the copy, the nodes stay in the order they had.
    if (!keys.Grow(count) || !sorted.Copy(m_nodes))
        return;
    // The grid starts at the smallest finite x and z, so a node with an infinite or invalid
    // coordinate cannot shift it.
    double minX = std::numeric_limits<double>::infinity();
    double minZ = std::numeric_limits<double>::infinity();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (std::isfinite(m_nodes[i].position.x))
            minX = std::min(minX, static_cast<double>(m_nodes[i].position.x));
        if (std::isfinite(m_nodes[i].position.z))
            minZ = std::min(minZ, static_cast<double>(m_nodes[i].position.z));
    }
    const double spacing = m_nodeSpacing;
    // Without a usable spacing or origin the raw coordinates become the keys, which avoids a
    // division by zero.
    const bool onGrid = std::isfinite(spacing) && spacing > 0.0 && std::isfinite(minX) && std::isfinite(minZ);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector3& p = m_nodes[i].position;
        NavSortKey key;
        // With spacing 2 and minX 10, x = 13.8 gives 1.9 and x = 14.3 gives 2.15; both round to
        // column 2. Sorted by raw x, such small offsets would mix up the rows within a column.
        key.column = onGrid ? std::nearbyint((p.x - minX) / spacing) : p.x;
        key.row = onGrid ? std::nearbyint((p.z - minZ) / spacing) : p.z;
        key.column = NavKeyValue(key.column);
        key.row = NavKeyValue(key.row);
        key.depth = NavKeyValue(-static_cast<double>(p.y));
        key.index = i;
        keys.Add(key);
    }
    std::sort(keys.GetItems(), keys.GetItems() + count);
    // Reads from the copy, because writing m_nodes in sorted order overwrites nodes that are still
    // to be placed.
    for (uint32_t i = 0; i < count; ++i)
        m_nodes[i] = sorted[keys[i].index];
}

void SceneNavigationManager::CleanNodes()
{
    const uint32_t count = m_nodes.GetCount();
    // A quarter of the spacing is the tolerance for one grid line, here as in connecting nodes and
    // building the lookup table.
    const float t = m_nodeSpacing / 4.0f;
    const float gap = kNavFloorGap * m_nodeSpacing;
    // Removed nodes are marked first and dropped in one pass, as if each had
    // left the table when it was found.
    const uint16_t removed = 0x8000;
    // Every survivor starts from flags 0, so the stored bits go first.
    for (uint32_t i = 0; i < count; ++i)
        m_nodes[i].flags = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Node& node = m_nodes[i];
        if (node.flags & removed)
            continue;
        // Old links hold indices from before the sort and mean nothing now, so ConnectNodes starts
        // from empty slots.
        node.cluster = -1;
        for (int32_t& neighbour : node.neighbours)
            neighbour = -1;
        for (uint32_t j = i + 1; j < count; ++j)
        {
            Node& other = m_nodes[j];
            if (other.flags & removed)
                continue;
            // Sorting has put the nodes of one spot next to each other, so the first node
            // elsewhere ends the search.
            if (!NavNear(other.position.x, node.position.x, t) || !NavNear(other.position.z, node.position.z, t))
                break;
            // The node above wins. With spacing 1 and heights 5, 4 and 3, the node at 4 goes
            // because 5 < 5.6, and the one at 3 stays because 5 is not below 4.6. A removed node
            // is skipped as a starting point, so it removes nothing itself.
            if (node.position.y < other.position.y + gap)
                other.flags = removed;
        }
    }
    // Survivors move down in place; kept never passes i, so none is overwritten before it is read,
    // and the sorted order holds.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!(m_nodes[i].flags & removed))
            m_nodes[kept++] = m_nodes[i];
    }
    m_nodes.RemoveAt(kept, count - kept);
}

void SceneNavigationManager::ConnectNodes()
{
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
        ConnectNode(i);
}

// The slot of a candidate at (dx, dz) from the node: a slot, -1 for a
// candidate in a neighbouring column that fits no slot (the scan goes on),
// or -2 for one beyond the neighbouring columns (the scan stops).
namespace {
// Slots 0 and 1 lie at -z and +z, 2 and 3 at +x and -x, 4 and 5 at +x with -z and +z, 6 and 7 at
// -x with -z and +z. With s = 2 and t = 0.5, an offset of (1.8, -2.1) is slot 4. Saved links use
// this numbering, so changing it would misread stored meshes.
int32_t NavSlotOf(float dx, float dz, float s, float t)
{
    // Tested first, so a candidate on the node's own row gives -1 and not -2, however far away it
    // is in x.
    if (NavNear(dz, 0.0f, t))
        return NavNear(dx, s, t) ? 2 : (NavNear(dx, -s, t) ? 3 : -1);
    if (NavNear(dx, 0.0f, t))
        return NavNear(dz, -s, t) ? 0 : (NavNear(dz, s, t) ? 1 : -1);
    if (NavNear(dx, s, t))
        return NavNear(dz, -s, t) ? 4 : (NavNear(dz, s, t) ? 5 : -1);
    if (NavNear(dx, -s, t))
        return NavNear(dz, -s, t) ? 6 : (NavNear(dz, s, t) ? 7 : -1);
    return -2;
}
} // namespace

void SceneNavigationManager::ConnectNode(uint32_t index)
{
    const uint32_t count = m_nodes.GetCount();
    const float s = m_nodeSpacing;
    const float t = s / 4.0f;
    Node& node = m_nodes[index];
    // FlagBorderNodes only sets this flag, so it has to be cleared before the links are made anew.
    node.flags &= ~kNodeFlagBorder;
    uint32_t links = 0;
    // Forward over the following nodes, then backward over the preceding
    // ones; one link counter for both.
    for (int direction = 1; direction >= -1 && links < kSlotCount; direction -= 2)
    {
        // The signed 64-bit index lets the backward scan reach -1 and end; an unsigned one would
        // wrap past 0.
        for (int64_t j = static_cast<int64_t>(index) + direction; j >= 0 && j < count && links < kSlotCount;
             j += direction)
        {
            const Node& other = m_nodes[static_cast<uint32_t>(j)];
            // Nodes a full spacing or more apart in height are different floors and do not link.
            // The negated test also skips a height that is not a number.
            if (!(std::fabs(other.position.y - node.position.y) < s))
                continue;
            const int32_t slot =
                NavSlotOf(other.position.x - node.position.x, other.position.z - node.position.z, s, t);
            if (slot == -2)
                break;
            if (slot < 0)
                continue;
            // Fills only this node's slot; the other node gets its links in its own call.
            node.neighbours[slot] = static_cast<int32_t>(j);
            ++links;
        }
    }
}

void SceneNavigationManager::FlagBorderNodes()
{
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        Node& node = m_nodes[i];
        // Only the four straight slots decide: a node that lacks just a diagonal neighbour is no
        // border.
        for (uint32_t slot = 0; slot < kStraightSlotCount; ++slot)
        {
            if (node.neighbours[slot] == -1)
            {
                node.flags |= kNodeFlagBorder;
                break;
            }
        }
    }
}

void SceneNavigationManager::BuildLookupTable()
{
    m_lookup.RemoveAll();
    const float t = m_nodeSpacing / 4.0f;
    for (uint32_t k = 0; k < m_nodes.GetCount(); ++k)
    {
        const float x = m_nodes[k].position.x;
        const uint32_t last = m_lookup.GetCount();
        // Starts an entry when x leaves the tolerance around the column's first node. With spacing
        // 1, x values 0, 0.1 and 1 give a column at 0 with two nodes and one at 1 that begins at
        // node 2. The test for an empty table comes first, as it protects the access to last - 1.
        if (last == 0 || x > m_lookup[last - 1].keyX + t)
        {
            // A column that cannot be stored joins the one before it.
            if (m_lookup.Add(NodeLookupInfo{x, k, 1}) >= 0 || last == 0)
                continue;
        }
        m_lookup[m_lookup.GetCount() - 1].nodeCount++;
    }
}

// Depth first over slots 0 to 7 in order, on an explicit stack so that a
// large cluster cannot exhaust the call stack.
void SceneNavigationManager::BuildClusters()
{
    // A flood fill: every node without a cluster opens one and pulls in all it can reach through
    // links. The number stored in a node is the cluster's index in m_clusters.
    ReleaseClusters();
    const uint32_t count = m_nodes.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        m_nodes[i].cluster = -1;
    struct Frame
    {
        // slot is the next one to try, so a node resumes where it left off when the walk comes
        // back to it.
        uint32_t node;
        uint32_t slot;
    };
    Array<Frame, kMemCategoryNavigation> stack;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_nodes[i].cluster != -1)
            continue;
        const int32_t at = m_clusters.AddEmpty(1, true);
        // Nodes not reached by then keep cluster -1.
        if (at < 0)
            return;
        // The reference holds during the walk because m_clusters gains no entry until the next
        // start node.
        NodeIndexList& list = m_clusters[static_cast<uint32_t>(at)].nodes;
        m_nodes[i].cluster = at;
        list.Add(i);
        stack.RemoveAll(false);
        stack.Add(Frame{i, 0});
        while (stack.GetCount() > 0)
        {
            Frame& top = stack[stack.GetCount() - 1];
            if (top.slot == kSlotCount)
            {
                stack.RemoveAt(stack.GetCount() - 1);
                continue;
            }
            // The slot is advanced before anything is pushed, as top may no longer be valid
            // afterwards.
            const int32_t neighbour = m_nodes[top.node].neighbours[top.slot++];
            if (neighbour < 0 || static_cast<uint32_t>(neighbour) >= count || m_nodes[neighbour].cluster != -1)
                continue;
            // Marked before it is pushed, so no node enters the stack twice and loops of links
            // come to an end.
            m_nodes[neighbour].cluster = at;
            list.Add(static_cast<uint32_t>(neighbour));
            // top may move when the stack grows: it is not used after this.
            stack.Add(Frame{static_cast<uint32_t>(neighbour), 0});
        }
    }
}

void SceneNavigationManager::RepairLinks()
{
    const uint32_t count = m_nodes.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        Node& node = m_nodes[i];
        bool repaired = false;
        for (int32_t& neighbour : node.neighbours)
        {
            // The cast turns -1 into the largest unsigned value, so empty slots take this path
            // too. They keep their -1, and the border flag is then worked out again by the rule of
            // FlagBorderNodes.
            if (static_cast<uint32_t>(neighbour) >= count)
            {
                neighbour = -1;
                repaired = true;
            }
        }
        if (!repaired)
            continue;
        node.flags &= ~kNodeFlagBorder;
        for (uint32_t slot = 0; slot < kStraightSlotCount; ++slot)
        {
            if (node.neighbours[slot] == -1)
                node.flags |= kNodeFlagBorder;
        }
    }
}

// ---------------------------------------------------------------------------
// Queries

int32_t SceneNavigationManager::FindNearestNode(const Vector3& point) const
{
    // The lookup ignores the disabled flag, so the scan of all nodes is the fallback when its
    // answer is disabled. The lookup picks column, then row, then floor, which need not be the
    // node at the shortest straight distance.
    const int32_t found = FindNearestNodeFromLookup(point);
    const Node* node = GetNode(found);
    if (node && (node->flags & kNodeFlagDisabled))
        return FindNearestNodeExhaustive(point);
    return found;
}

int32_t SceneNavigationManager::FindNearestNodeFromLookup(const Vector3& point) const
{
    const uint32_t columns = m_lookup.GetCount();
    if (columns == 0)
        return -1;
    uint32_t column = 0;
    // A point at or left of the first column uses that column; one beyond the last uses the last,
    // which is preset before the scan.
    if (point.x > m_lookup[0].keyX)
    {
        column = columns - 1;
        for (uint32_t c = 0; c + 1 < columns; ++c)
        {
            const float left = m_lookup[c].keyX;
            const float right = m_lookup[c + 1].keyX;
            if (left <= point.x && point.x <= right)
            {
                // The nearer column wins and a tie goes to the right: with columns at 1 and 2, x =
                // 1.4 picks 1 and x = 1.5 picks 2.
                column = std::fabs(left - point.x) < std::fabs(right - point.x) ? c : c + 1;
                break;
            }
        }
    }
    const NodeLookupInfo& info = m_lookup[column];
    // Loaded tables are checked, but a column must still hold a node.
    if (info.nodeCount == 0 || static_cast<uint64_t>(info.firstNode) + info.nodeCount > m_nodes.GetCount())
        return -1;
    // Bisects on z, which ascends within a sorted column. For rows 0, 1, 2, 3 and z = 1.2 the
    // range shrinks from 0..3 to 1..3 to 1..2, and row 1 wins at distance 0.2 against 0.8.
    uint32_t lo = info.firstNode;
    uint32_t hi = info.firstNode + info.nodeCount - 1;
    uint32_t found = lo;
    for (;;)
    {
        const float zLo = m_nodes[lo].position.z;
        const float zHi = m_nodes[hi].position.z;
        if (point.z <= zLo)
        {
            found = lo;
            break;
        }
        if (zHi <= point.z)
        {
            found = hi;
            break;
        }
        // Also ends a one-node range when a value is not a number.
        if (hi <= lo + 1)
        {
            found = std::fabs(zHi - point.z) < std::fabs(zLo - point.z) ? hi : lo;
            break;
        }
        // At least one node lies between lo and hi here, so mid differs from both and the range
        // shrinks on every pass.
        const uint32_t mid = lo + (hi - lo) / 2;
        if (point.z <= m_nodes[mid].position.z)
            hi = mid;
        else
            lo = mid;
    }
    // Stacked floors of the same spot: the one closest in height.
    const Vector3& spot = m_nodes[found].position;
    uint32_t best = found;
    for (uint32_t k = found + 1; k < m_nodes.GetCount(); ++k)
    {
        const Vector3& p = m_nodes[k].position;
        if (!NavNear(p.x, spot.x, kNavSameSpot) || !NavNear(p.z, spot.z, kNavSameSpot))
            break;
        // Strictly closer only, so at equal height difference the earlier node stays.
        if (std::fabs(p.y - point.y) < std::fabs(m_nodes[best].position.y - point.y))
            best = k;
    }
    return static_cast<int32_t>(best);
}

int32_t SceneNavigationManager::FindNearestNodeExhaustive(const Vector3& point) const
{
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        if (m_nodes[i].flags & kNodeFlagDisabled)
            continue;
        const float distance = NavDistanceSquared(m_nodes[i].position, point);
        // best < 0 accepts the first enabled node, so bestDistance needs no large starting value.
        // With no enabled node the answer stays -1.
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int32_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int32_t SceneNavigationManager::FindNearestNodeInCluster(const Vector3& point, int32_t cluster) const
{
    // -1 asks for the whole mesh; any other number that is no cluster finds nothing.
    if (cluster == -1)
        return FindNearestNode(point);
    if (cluster < 0 || static_cast<uint32_t>(cluster) >= m_clusters.GetCount())
        return -1;
    const NodeIndexList& nodes = m_clusters[static_cast<uint32_t>(cluster)].nodes;
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (uint32_t k = 0; k < nodes.GetCount(); ++k)
    {
        const Node* node = GetNode(nodes[k]);
        if (!node || (node->flags & kNodeFlagDisabled))
            continue;
        const float distance = NavDistanceSquared(node->position, point);
        if (best < 0 || distance < bestDistance)
        {
            // The answer is the node's index in the mesh, not its position in the cluster's list.
            best = static_cast<int32_t>(nodes[k]);
            bestDistance = distance;
        }
    }
    return best;
}

int32_t SceneNavigationManager::GetRandomNode(int32_t cluster) const
{
    if (cluster == -1)
    {
        const uint32_t count = m_nodes.GetCount();
        // Needed before count - 1, which would wrap around for an empty mesh.
        if (count == 0)
            return -1;
        // With 5 nodes a random value of 0.6 gives 2.4, hence node 2. The disabled flag is not
        // looked at, so a disabled node can be returned.
        const uint32_t at = static_cast<uint32_t>(std::floor(Math::RandomFloat() * static_cast<float>(count - 1)));
        // A float product may round up past the last index on huge meshes.
        return static_cast<int32_t>(std::min(at, count - 1));
    }
    if (cluster < 0 || static_cast<uint32_t>(cluster) >= m_clusters.GetCount())
        return -1;
    const NodeIndexList& nodes = m_clusters[static_cast<uint32_t>(cluster)].nodes;
    if (nodes.GetCount() == 0)
        return -1;
    const uint32_t at = static_cast<uint32_t>(std::floor(Math::RandomFloat() * static_cast<float>(nodes.GetCount() - 1)));
    // The draw is a position in the cluster's list, which is then turned into the node's index in
    // the mesh.
    return static_cast<int32_t>(nodes[std::min(at, nodes.GetCount() - 1)]);
}

void SceneNavigationManager::EnableNodesInBox(const Box& box, bool enable)
{
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        Node& node = m_nodes[i];
        const Vector3& p = node.position;
        // Nodes exactly on a face of the box count as inside.
        const bool inside = p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                            p.z >= box.min.z && p.z <= box.max.z;
        if (!inside)
            continue;
        // Only the flag changes; links, clusters and the lookup table stay, so no rebuild is
        // needed. A later RebuildMesh clears all flags in CleanNodes, so boxes disabled before it
        // must be applied again.
        if (enable)
            node.flags &= ~kNodeFlagDisabled;
        else
            node.flags |= kNodeFlagDisabled;
    }
}

} // namespace EngineCore
} // namespace Orrery
