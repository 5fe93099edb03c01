// A fixed number of nodes allocated in one variable block, handed out from a
// free list and tracked on a used list. A pool never grows: its owner adds
// pools (the string manager) or refuses. The last node given back is the next
// one taken.
#pragma once

#include "Assert.h"
#include "Memory.h"

#include <cstddef>
#include <new>

namespace Orrery {
namespace EngineCore {

template <typename T, uint8_t Category>
class Pool
{
public:
    Pool() = default;
    explicit Pool(uint32_t nodeCount) { Create(nodeCount); }
    ~Pool() { Destroy(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Allocates and links all nodes; false (and an empty pool) when the block
    // cannot be had or the pool already has nodes.
    bool Create(uint32_t nodeCount)
    {
        if (m_nodes || nodeCount == 0 || static_cast<uint64_t>(nodeCount) * sizeof(Node) > UINT32_MAX - kMemoryBlockHeaderSize)
            return false;
        Node* nodes = static_cast<Node*>(Memory::AllocVariable(nodeCount, static_cast<uint32_t>(nodeCount * sizeof(Node)),
                                                                Category, __FILE__, __LINE__));
        if (!nodes)
            return false;
        for (uint32_t i = 0; i < nodeCount; ++i)
        {
            new (&nodes[i]) Node();
            nodes[i].prev = i ? &nodes[i - 1] : nullptr;
            nodes[i].next = i + 1 < nodeCount ? &nodes[i + 1] : nullptr;
        }
        m_nodes = nodes;
        m_nodeCount = nodeCount;
        m_freeHead = nodes;
        m_usedHead = nullptr;
        m_usedCount = 0;
        return true;
    }

    void Destroy()
    {
        if (!m_nodes)
            return;
        for (uint32_t i = 0; i < m_nodeCount; ++i)
            m_nodes[i].~Node();
        Memory::FreeVariable(m_nodes, static_cast<uint32_t>(m_nodeCount * sizeof(Node)));
        m_nodes = m_freeHead = m_usedHead = nullptr;
        m_nodeCount = m_usedCount = 0;
    }

    // The item of a free node, or null when every node is in use.
    T* Take()
    {
        Node* node = m_freeHead;
        if (!node)
            return nullptr;
        LUMO_ASSERT(m_usedCount < m_nodeCount);
        m_freeHead = node->next;
        if (m_freeHead)
            m_freeHead->prev = nullptr;
        Link(node, m_usedHead);
        m_usedHead = node;
        ++m_usedCount;
        return &node->item;
    }

    // Gives back an item obtained from Take on this pool; false otherwise.
    bool Give(T* item)
    {
        Node* node = NodeOf(item);
        if (!node || m_usedCount == 0)
            return false;
        // A node given back twice would tear both lists apart.
        LUMO_ASSERT(IsUsed(node));
        if (node->prev)
            node->prev->next = node->next;
        else
            m_usedHead = node->next;
        if (node->next)
            node->next->prev = node->prev;
        Link(node, m_freeHead);
        m_freeHead = node;
        --m_usedCount;
        return true;
    }

    bool Owns(const void* address) const
    {
        const unsigned char* p = static_cast<const unsigned char*>(address);
        const unsigned char* begin = reinterpret_cast<const unsigned char*>(m_nodes);
        return m_nodes && p >= begin && p < begin + sizeof(Node) * m_nodeCount;
    }

    // Visits the items in use, the most recently taken first.
    template <typename Visit>
    void ForEachUsed(Visit&& visit) const
    {
        for (const Node* node = m_usedHead; node; node = node->next)
            visit(node->item);
    }

    bool HasFree() const { return m_freeHead != nullptr; }
    uint32_t GetNodeCount() const { return m_nodeCount; }
    uint32_t GetUsedCount() const { return m_usedCount; }

    // Debug aid for tests: the used count within the node count, and the two
    // lists, linked both ways, holding every node exactly once between them.
    bool CheckInvariants() const
    {
        if (m_usedCount > m_nodeCount || (m_nodes == nullptr) != (m_nodeCount == 0))
            return false;
        uint32_t used = 0, free = 0;
        if (!CountList(m_usedHead, used) || !CountList(m_freeHead, free))
            return false;
        return used == m_usedCount && used + free == m_nodeCount;
    }

private:
    struct Node
    {
        Node* next = nullptr;
        Node* prev = nullptr;
        T item;
    };

    // Walks a list from its head, checking the back links and that it stays
    // within the node count (a cycle would not).
    bool CountList(const Node* head, uint32_t& count) const
    {
        const Node* previous = nullptr;
        for (const Node* node = head; node; node = node->next)
        {
            if (count == m_nodeCount || !Owns(node) || node->prev != previous)
                return false;
            ++count;
            previous = node;
        }
        return true;
    }

    // Debug checks only: a walk of the used list.
    bool IsUsed(const Node* wanted) const
    {
        for (const Node* node = m_usedHead; node; node = node->next)
        {
            if (node == wanted)
                return true;
        }
        return false;
    }

    static void Link(Node* node, Node* head)
    {
        node->prev = nullptr;
        node->next = head;
        if (head)
            head->prev = node;
    }

    Node* NodeOf(const T* item) const
    {
        if (!Owns(item))
            return nullptr;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(item);
        const unsigned char* begin = reinterpret_cast<const unsigned char*>(m_nodes);
        std::size_t index = static_cast<std::size_t>(p - begin) / sizeof(Node);
        LUMO_ASSERT(index < m_nodeCount);
        Node* node = &m_nodes[index];
        return &node->item == item ? node : nullptr;
    }

    Node* m_nodes = nullptr;
    Node* m_usedHead = nullptr;
    Node* m_freeHead = nullptr;
    uint32_t m_nodeCount = 0;
    uint32_t m_usedCount = 0;
};

} // namespace EngineCore
} // namespace Orrery
