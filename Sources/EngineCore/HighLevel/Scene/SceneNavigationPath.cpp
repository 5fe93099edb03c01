// The navigation mesh's path search: A* over the node links with step costs
// of 10 and 14 and a Manhattan estimate, its state kept in the nodes and in
// the manager's open list so that a search allocates nothing once the list
// has grown.
#include "SceneNavigationManager.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kNavStraightStep = 10.0f;
const float kNavDiagonalStep = 14.0f;
const float kNavEstimateScale = 10.0f;
// The marks advance by 2 per search; at this closed mark every node's mark
// is cleared so that no stale mark can match again.
const uint8_t kNavLastClosedMark = 255;
} // namespace

void SceneNavigationManager::SwapOpen(uint32_t a, uint32_t b)
{
    Node* node = m_openList[a];
    m_openList[a] = m_openList[b];
    m_openList[b] = node;
}

// The open list is a heap whose position i has its parent at i / 2 and its
// children at 2i and 2i + 1; among equal costs the later child wins.
void SceneNavigationManager::SiftDown(uint32_t position)
{
    const uint32_t count = m_openList.GetCount();
    for (;;)
    {
        uint32_t best = position;
        const uint64_t left = 2ull * position;
        if (left < count && m_openList[static_cast<uint32_t>(left)]->totalCost <= m_openList[best]->totalCost)
            best = static_cast<uint32_t>(left);
        if (left + 1 < count && m_openList[static_cast<uint32_t>(left + 1)]->totalCost <= m_openList[best]->totalCost)
            best = static_cast<uint32_t>(left + 1);
        if (best == position)
            return;
        SwapOpen(position, best);
        position = best;
    }
}

// Lenient after an insertion (equal costs move up), strict after a cost
// decrease (equal costs stay).
void SceneNavigationManager::SiftUp(uint32_t position, bool strict)
{
    while (position != 0)
    {
        const uint32_t parent = position / 2;
        const float cost = m_openList[position]->totalCost;
        const float parentCost = m_openList[parent]->totalCost;
        if (strict ? cost >= parentCost : cost > parentCost)
            return;
        SwapOpen(position, parent);
        position = parent;
    }
}

bool SceneNavigationManager::FindPath(uint32_t start, uint32_t goal, NodeIndexList& path)
{
    if (start == goal)
        return true;
    const uint32_t count = m_nodes.GetCount();
    if (start >= count || goal >= count)
        return false;
    m_openMark = static_cast<uint8_t>(m_openMark + 2);
    m_closedMark = static_cast<uint8_t>(m_closedMark + 2);
    if (m_closedMark == kNavLastClosedMark)
    {
        for (uint32_t i = 0; i < count; ++i)
            m_nodes[i].searchMark = 0;
        m_openMark = 2;
        m_closedMark = 3;
    }
    Node* const goalNode = &m_nodes[goal];
    Node* const startNode = &m_nodes[start];
    startNode->totalCost = startNode->costSoFar = startNode->estimate = 0.0f;
    startNode->parent = nullptr;
    // Emptied without freeing: the list keeps its capacity from search to search.
    m_openList.RemoveAll(false);
    m_openList.Add(startNode);
    while (m_openList.GetCount() > 0)
    {
        Node* current = m_openList[0];
        current->searchMark = m_closedMark;
        const uint32_t last = m_openList.GetCount() - 1;
        if (last > 0)
            SwapOpen(0, last);
        m_openList.RemoveAt(last);
        SiftDown(0);
        for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        {
            const int32_t index = current->neighbours[slot];
            if (index < 0 || static_cast<uint32_t>(index) >= count)
                continue;
            Node* neighbour = &m_nodes[static_cast<uint32_t>(index)];
            if (neighbour->searchMark == m_closedMark || (neighbour->flags & kNodeFlagDisabled) ||
                ((neighbour->flags & kNodeFlagInUse) && neighbour != goalNode))
                continue;
            const float step = slot < kStraightSlotCount ? kNavStraightStep : kNavDiagonalStep;
            if (neighbour->searchMark == m_openMark)
            {
                const float cost = current->costSoFar + step;
                if (cost >= neighbour->costSoFar)
                    continue;
                neighbour->parent = current;
                neighbour->costSoFar = cost;
                neighbour->totalCost = cost + neighbour->estimate;
                for (uint32_t at = 0; at < m_openList.GetCount(); ++at)
                {
                    if (m_openList[at] == neighbour)
                    {
                        SiftUp(at, true);
                        break;
                    }
                }
                continue;
            }
            // A failed growth leaves the node out of the list with its costs set.
            const int32_t at = m_openList.Add(neighbour);
            neighbour->costSoFar = current->costSoFar + step;
            neighbour->estimate = kNavEstimateScale * (std::fabs(neighbour->position.x - goalNode->position.x) +
                                                       std::fabs(neighbour->position.z - goalNode->position.z));
            neighbour->totalCost = neighbour->costSoFar + neighbour->estimate;
            neighbour->parent = current;
            if (at >= 0)
                SiftUp(static_cast<uint32_t>(at), false);
            neighbour->searchMark = m_openMark;
        }
        // Done as soon as the goal is reached, not when it is expanded.
        if (goalNode->searchMark == m_openMark)
        {
            for (const Node* node = goalNode; node; node = node->parent)
                path.Add(IndexOf(node));
            return true;
        }
    }
    return false;
}

} // namespace EngineCore
} // namespace Orrery
