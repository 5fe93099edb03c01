// The navigation mesh of a scene: nodes on a horizontal grid, each linked to
// up to eight grid neighbours, a lookup table of node columns, the connected
// clusters, and the path search over the links. Scene layer; owned by its
// Scene, created in the scene's constructor and deleted by its destructor.
// Navigation controllers of the scene's objects hold nodes through the
// in-use flag. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Box;
class File;
class Scene;

class SceneNavigationManager
{
public:
    enum NodeFlag : uint16_t
    {
        kNodeFlagBorder = 0x1, // one of the straight slots 0 to 3 is empty
        kNodeFlagInUse = 0x100, // held by a navigation controller
        kNodeFlagDisabled = 0x200
    };
    // Neighbour slots: 0 to 3 straight (-z, +z, +x, -x), 4 to 7 diagonal
    // (+x-z, +x+z, -x-z, -x+z).
    enum : uint32_t
    {
        kSlotCount = 8,
        kStraightSlotCount = 4,
        kPayloadVersion = 6
    };

    struct Node
    {
        uint16_t flags;
        uint8_t searchMark;
        int32_t cluster;
        float totalCost;
        float costSoFar;
        float estimate;
        Node* parent; // the search's way back; meaningless outside a search
        Vector3 position;
        int32_t neighbours[kSlotCount]; // node indices, -1 for none
    };
    struct NodeLookupInfo
    {
        float keyX; // x of the column's first node
        uint32_t firstNode;
        uint32_t nodeCount;
    };
    struct NodeClusterInfo
    {
        // Node indices in the order the clustering reached them.
        Array<uint32_t, kMemCategoryNavigation> nodes;
    };
    typedef Array<uint32_t, kMemCategoryNavigation> NodeIndexList;

    SceneNavigationManager() = default;
    ~SceneNavigationManager();
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Empties every table and restarts the search marks; the spacing stays.
    void Clear();
    // Reads the payload at the cursor. Older payloads, and version-6
    // payloads whose indices do not fit their tables, are rebuilt from their
    // positions. False, with the mesh left empty and a warning, when the
    // payload is shorter than its counts say.
    bool Load(File& file);
    // Writes the payload at version 6, flags as they stand.
    bool Save(File& file) const;
    // Sorts, cleans, links, clusters and indexes the nodes from their
    // positions, logging each phase and calling the host's idle callback.
    bool RebuildMesh();

    // Node index or -1; disabled nodes are avoided, in-use nodes are not.
    int32_t FindNearestNode(const Vector3& point) const;
    // The column's closest node by z, then height; ignores the flags.
    int32_t FindNearestNodeFromLookup(const Vector3& point) const;
    // The closest enabled node, first of equals; -1 when none is enabled.
    int32_t FindNearestNodeExhaustive(const Vector3& point) const;
    // cluster -1 is any cluster; -1 for an unknown or empty cluster.
    int32_t FindNearestNodeInCluster(const Vector3& point, int32_t cluster) const;
    // cluster -1 is the whole mesh (whose last node is never drawn when it
    // has more than one); -1 for an empty mesh or an unknown cluster.
    int32_t GetRandomNode(int32_t cluster) const;
    // Clears (enable) or sets the disabled flag of the nodes inside the box,
    // bounds included.
    void EnableNodesInBox(const Box& box, bool enable);

    // Appends the path goal first and start last; true with path unchanged
    // when start is goal. False, appending nothing, when the goal cannot be
    // reached over enabled nodes that are free or the goal itself.
    bool FindPath(uint32_t start, uint32_t goal, NodeIndexList& path);

    float GetNodeSpacing() const { return m_nodeSpacing; }
    void SetNodeSpacing(float spacing) { m_nodeSpacing = spacing; }
    uint32_t GetNodeCount() const { return m_nodes.GetCount(); }
    // Null for an index outside the table.
    Node* GetNode(int64_t index)
    {
        return index >= 0 && index < m_nodes.GetCount() ? &m_nodes[static_cast<uint32_t>(index)] : nullptr;
    }
    const Node* GetNode(int64_t index) const
    {
        return index >= 0 && index < m_nodes.GetCount() ? &m_nodes[static_cast<uint32_t>(index)] : nullptr;
    }
    // A node with the given position and no links, appended unsorted: a
    // rebuild puts it in place.
    bool AddNode(const Vector3& position);
    uint32_t GetLookupCount() const { return m_lookup.GetCount(); }
    const NodeLookupInfo& GetLookupAt(uint32_t index) const { return m_lookup[index]; }
    uint32_t GetClusterCount() const { return m_clusters.GetCount(); }
    const NodeIndexList& GetClusterAt(uint32_t index) const { return m_clusters[index].nodes; }
    uint8_t GetOpenMark() const { return m_openMark; }
    uint8_t GetClosedMark() const { return m_closedMark; }

private:
    bool ReadNodes(File& file, uint8_t version);
    bool ReadLookup(File& file);
    bool ReadClusters(File& file);
    // Whether every stored index of a version-6 payload fits its table.
    bool HasValidIndices() const;
    void ReleaseClusters();

    void SortNodes();
    void CleanNodes();
    void ConnectNodes();
    void ConnectNode(uint32_t index);
    void FlagBorderNodes();
    void BuildLookupTable();
    void BuildClusters();
    void RepairLinks();

    // Path search heap, see SceneNavigationPath.cpp.
    void SiftDown(uint32_t position);
    void SiftUp(uint32_t position, bool strict);
    void SwapOpen(uint32_t a, uint32_t b);
    uint32_t IndexOf(const Node* node) const { return static_cast<uint32_t>(node - m_nodes.GetItems()); }

    Scene* m_scene = nullptr;
    Array<Node, kMemCategoryNavigation> m_nodes;
    Array<NodeLookupInfo, kMemCategoryNavigation> m_lookup;
    Array<NodeClusterInfo, kMemCategoryNavigation> m_clusters;
    float m_nodeSpacing = 1.0f;
    Array<Node*, kMemCategoryNavigation> m_openList;
    uint8_t m_openMark = 2;
    uint8_t m_closedMark = 3;
};

} // namespace EngineCore
} // namespace Orrery
