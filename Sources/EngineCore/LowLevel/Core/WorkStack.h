// A last-in first-out list for walks over content that a file or a script
// built (XML trees, nested tables), which must not recurse: such content may
// nest far deeper than the thread's stack. Core library; held by the walker
// on its own frame. It grows by doubling (Array::AddDoubling), so a walk a
// million deep costs a million pushes, not a copy of the list per thousand.
// Items are trivially copyable records.
#pragma once

#include "Array.h"

namespace Orrery {
namespace EngineCore {

template <typename T, uint8_t Category>
class WorkStack
{
public:
    // False, with the list unchanged, when it cannot grow.
    bool Push(const T& item)
    {
        return m_items.AddDoubling(item) >= 0;
    }
    bool IsEmpty() const { return m_items.GetCount() == 0; }
    uint32_t GetCount() const { return m_items.GetCount(); }
    // The list must not be empty (checked in debug builds). The reference
    // lasts until the next Push.
    T& Top() { return m_items[m_items.GetCount() - 1]; }
    T Pop()
    {
        T item = Top();
        m_items.RemoveAt(m_items.GetCount() - 1);
        return item;
    }

private:
    Array<T, Category> m_items;
};

// Levels from root down to its deepest descendant (1 for root alone), where
// childAt(node, i) gives a node's children in turn and null past the last.
// Above cap the answer is cap + 1 without looking further, and so it is when
// memory runs out: a caller that limits depth then refuses rather than guess.
template <uint8_t Category, typename Node, typename ChildAt>
uint32_t MeasureSubtreeHeight(const Node* root, uint32_t cap, ChildAt childAt)
{
    struct Visit
    {
        const Node* node;
        uint32_t level;
    };
    WorkStack<Visit, Category> pending;
    uint32_t height = 0;
    for (Visit visit{root, 1};;)
    {
        height = visit.level > height ? visit.level : height;
        if (height > cap)
            return cap + 1;
        for (uint32_t i = 0; const Node* child = childAt(visit.node, i); ++i)
        {
            if (!pending.Push(Visit{child, visit.level + 1}))
                return cap + 1;
        }
        if (pending.IsEmpty())
            return height;
        visit = pending.Pop();
    }
}

} // namespace EngineCore
} // namespace Orrery
