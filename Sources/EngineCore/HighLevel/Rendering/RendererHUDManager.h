// The HUD trees the renderer draws over this frame's views. Rendering layer;
// owned by the Renderer. The Kernel registers each viewing user's tree before
// the view is drawn and empties the list once every view is drawn, so no
// tree is kept past the frame that registered it.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Orrery {
namespace EngineCore {

class HUDTree;

class RendererHUDManager
{
public:
    // A tree already registered is not added twice.
    void AddHUDTree(HUDTree* tree)
    {
        if (!tree)
            return;
        for (uint32_t i = 0; i < m_trees.GetCount(); ++i)
        {
            if (m_trees[i] == tree)
                return;
        }
        m_trees.Add(tree);
    }
    void RemoveAllHUDTrees() { m_trees.RemoveAll(); }
    uint32_t GetHUDTreeCount() const { return m_trees.GetCount(); }
    HUDTree* GetHUDTreeAt(uint32_t index) const { return m_trees[index]; }

private:
    Array<HUDTree*, kMemCategoryHUD> m_trees;
};

} // namespace EngineCore
} // namespace Orrery
