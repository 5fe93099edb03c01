// A user's HUD: its components, actions, timers and offscreen outputs. HUD
// layer; created by its user (memory category "HUD") with the user as owner
// and destroyed with it. So far it holds its owner, its viewport and its
// elements with the keyboard focus (what the client host's keyboard bridge
// needs); actions and timers come with the HUD subsystem, so there is
// nothing yet to route input to or update.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class HUDElement;

class HUDTree
{
public:
    explicit HUDTree(GamePlayer* owner) : m_owner(owner) {}
    ~HUDTree();
    HUDTree(const HUDTree&) = delete;
    HUDTree& operator=(const HUDTree&) = delete;

    GamePlayer* GetOwnerUser() const { return m_owner; }
    // Destroys every output, element, action and timer of the tree.
    void Clear(bool all);

    // Left, bottom, width, height as fractions of the screen, or none (null).
    // The aspect ratio follows from the Kernel's main render target and the
    // device's screen rotation.
    void SetViewport(const float* rectangle);
    bool HasViewport() const { return m_hasViewport; }
    const float* GetViewport() const { return m_viewport; }
    // Width over height of the viewport in pixels; 1 without a viewport or a
    // sized target.
    float GetAspectRatio() const { return m_aspectRatio; }
    // The frame's input step; there is no component to route input to yet.
    void UpdateFromInput(bool overlayMoviePlaying) { (void)overlayMoviePlaying; }
    // Timers, running actions and sound fades; there are none yet.
    void Update(float frameTime) { (void)frameTime; }

    // A new element of the kind, owned by the tree; null when memory runs out.
    HUDElement* CreateElement(uint8_t kind);
    // Drops the focus first when the element holds it; ignores elements of
    // other trees.
    void DestroyElement(HUDElement* element);
    // Null removes the focus; an element of another tree is refused (false).
    bool SetFocus(HUDElement* element);
    HUDElement* GetFocusedElement() const { return m_focusedElement; }
    // The focused element is an edit box and the Kernel's first game asks
    // for the virtual keyboard to follow edit focus.
    bool IsEditFocusedForKeyboard() const;

private:
    GamePlayer* m_owner;
    bool m_hasViewport = false;
    float m_viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_aspectRatio = 1.0f;
    Array<HUDElement*, kMemCategoryHUD> m_elements;
    HUDElement* m_focusedElement = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
