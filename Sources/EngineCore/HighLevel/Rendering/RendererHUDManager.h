// Draws the users' HUDs: the trees registered for this frame's views, their
// offscreen outputs into render maps, and the test of whether a HUD
// component hides the whole screen (then the camera pass is skipped).
// Rendering layer; created with the Renderer, which owns it. Each
// registered tree holds one reference until the frame's HUD pass (or Clear)
// releases it.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXDevice;
class GFXFont;
class GFXTexture;
class HUDElement;
class HUDOutput;
class HUDTree;
class Renderer;

class RendererHUDManager
{
public:
    RendererHUDManager();
    // Releases the trees still registered.
    ~RendererHUDManager();
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    // The owner, not owned; its device draws.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }

    // Null, or a tree already registered, changes nothing; otherwise the
    // tree is held by one reference (not even that when the list cannot
    // grow).
    void AddHUDTree(HUDTree* tree);
    uint32_t GetHUDTreeCount() const { return m_trees.GetCount(); }
    // Releases every registered tree.
    void Clear();
    void RemoveAllHUDTrees() { Clear(); }

    // Whether a visible, opaque, untextured (or opaque-textured) rectangle
    // root of a registered tree spans the whole viewport.
    bool IsScreenCovered() const;
    // Draws the enabled offscreen outputs of every registered tree into
    // their render maps. 1.
    int RenderHUDOutputs();
    // Draws every registered tree over the frame; with release the trees
    // are then released, also when the 2D pass cannot open. 1.
    int RenderHUDTrees(bool release);

    // One component and its subtree inside an open 2D pass. The parent
    // frame is its HUD-space centre and half size; clipRect is left, bottom,
    // right, top of the nearest clipping container (null for none) and
    // clipFractions the left, right, top and bottom shares of it that outer
    // containers cut away.
    void RenderComponent(HUDElement* component, const Vector2& parentOffset, const Vector2& parentScale,
                         float parentOpacity, const float* clipRect, const float (&clipFractions)[4]);

    // The stereoscopic renderer's horizontal scale of the 2D pass.
    float GetViewportScale() const { return m_viewportScale; }
    void SetViewportScale(float scale) { m_viewportScale = scale; }

    // Seconds that drive the edit cursor's blink; null restores the
    // manager's own timer.
    typedef float (*BlinkClock)(void* user);
    void SetBlinkClockForTests(BlinkClock clock, void* user)
    {
        m_blinkClock = clock;
        m_blinkClockUser = user;
    }

private:
    // A draw of one component: its rectangle, opacity, clipping and the
    // colours with their alphas adjusted.
    struct Frame
    {
        float opacity;
        // The drawn rectangle (snapped when asked) and the unsnapped layout.
        float left, right, bottom, top;
        Vector2 centre;
        float width, height;
        float clip[4]; // left, right, top, bottom
        GFXColor background, foreground, border, shadow;
        bool hasBackground, hasForeground, hasBorder, hasShadow;
        // What this call received, for children of containers that do not clip.
        const float* parentClipRect;
        float parentClip[4];
        Vector2 Min() const { return Vector2(left, bottom); }
        Vector2 Max() const { return Vector2(right, top); }
    };

    GFXDevice* GetDevice() const;
    void ComputeAspect();
    // The visible roots of the tree, or of one of its outputs.
    void DrawRoots(HUDTree* tree, const Array<HUDElement*, kMemCategoryHUD>* outputRoots);
    // True when DrawRoots would draw a root of some tree.
    bool HasVisibleRoot() const;
    void RenderHUDOutput(HUDTree* tree, HUDOutput* output);
    bool MakeFrame(HUDElement* component, const Vector2& parentOffset, const Vector2& parentScale,
                   float parentOpacity, const float* clipRect, const float (&clipFractions)[4], Frame& frame) const;
    void SnapToPixels(Frame& frame) const;
    // The component's shape (0 rectangle, 1 round rectangle, 2 ellipse;
    // others draw nothing) between min and max.
    void DrawShape(const HUDElement* c, const Vector2& min, const Vector2& max, float rotation, bool filled,
                   GFXColor color, GFXTexture* texture, const float (&clip)[4], const Vector2& uvOffset,
                   const Vector2& uvScale, int32_t clampU, int32_t clampV, int32_t filtering) const;
    void DrawBackground(const HUDElement* c, const Frame& frame) const;
    void DrawBorder(const HUDElement* c, const Frame& frame) const;
    void DrawKindContents(HUDElement* c, const Frame& frame);
    void DrawText(const HUDElement* c, const Frame& frame, const Vector2& min, const Vector2& max, const char* text,
                  bool displayRange, uint32_t cursor, GFXColor cursorColor) const;
    void DrawEdit(const HUDElement* c, const Frame& frame);
    void DrawTexturedContents(const HUDElement* c, const Frame& frame, GFXTexture* texture,
                              const Vector2& uvScale) const;
    void DrawSliderThumb(const HUDElement* c, const Frame& frame) const;
    void DrawCheck(const HUDElement* c, const Frame& frame) const;
    void DrawChildren(HUDElement* c, const Frame& frame);
    // Lists (RendererHUDList.cpp).
    struct ListColors;
    void DrawList(HUDElement* c, const Frame& frame);
    void DrawListScrollBar(const HUDElement* c, const Frame& frame, const ListColors& colors) const;
    void DrawListPiece(const Frame& frame, float x0, float y0, float x1, float y1, GFXColor color,
                       GFXTexture* texture) const;
    void DrawListRows(HUDElement* c, const Frame& frame, const ListColors& colors);
    // cuts: the shares of the row cut off at its top and bottom.
    void DrawListCells(HUDElement* c, const Frame& frame, uint32_t row, const Vector2& rowMin, const Vector2& rowMax,
                       const float (&cuts)[2], bool selected, const ListColors& colors);
    GFXFont* FontOf(const HUDElement* c) const;
    float GetBlinkTime();

    Renderer* m_renderer = nullptr;
    Array<HUDTree*, kMemCategoryHUD> m_trees; // each held
    float m_aspect = 1.0f;
    float m_inverseAspect = 1.0f;
    float m_viewportScale = 1.0f;
    Timer m_blinkTimer;
    float m_textShadowOffsetX = 0.0f;
    float m_textShadowOffsetY = 0.0f;
    BlinkClock m_blinkClock = nullptr;
    void* m_blinkClockUser = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
