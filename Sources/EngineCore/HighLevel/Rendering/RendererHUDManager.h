// The HUD trees the renderer draws over this frame's views. Rendering layer;
// owned by the Renderer. The Kernel registers each viewing user's tree before
// the view is drawn and empties the list once every view is drawn, so no
// tree is kept past the frame that registered it.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Orrery {
namespace EngineCore {

class HUDTree;
class Renderer;

class RendererHUDManager
{
public:
    // The owner, not owned.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }

    // Offscreen outputs of the registered trees: none until HUD components
    // draw into render maps.
    void RenderHUDOutputs() {}
    // Whether a component covers the whole screen; none until HUD
    // components are drawn.
    bool IsScreenCovered() const { return m_screenCovered; }
    void SetScreenCovered(bool covered) { m_screenCovered = covered; }
    // Draws the registered trees (nothing until HUD drawing comes) and
    // releases them, unless a stereo eye other than 0 is being drawn, so
    // that the second eye still has them.
    void RenderHUDTrees(uint8_t stereoEye)
    {
        if (stereoEye == 0)
            Clear();
    }
    void Clear() { m_trees.RemoveAll(); }
    // Horizontal scale of the HUD viewport while stereo eyes are drawn.
    float GetViewportScale() const { return m_viewportScale; }
    void SetViewportScale(float scale) { m_viewportScale = scale; }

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
    Renderer* m_renderer = nullptr;
    float m_viewportScale = 1.0f;
    bool m_screenCovered = false;
};

} // namespace EngineCore
} // namespace Orrery
