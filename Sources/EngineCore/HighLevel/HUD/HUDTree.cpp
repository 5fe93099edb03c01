/*
 * Keeps the registries of one HUD tree, with the tag tables, root list, modal stack and
 * interaction pointers that refer to the registered objects. Creation registers an object first
 * and tags it last. Destruction begins with the removal from the registry, which also turns away
 * pointers the tree does not hold, then takes the object out of the lists and tag table and
 * deletes it. Clear drives these destroy methods until the registries are empty, and the
 * destructor relies on it. The remaining methods look objects up and set the focus, modal, cursor
 * and viewport state.
 */
#include "HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Divisors smaller than this count as zero in SetViewport, so an empty target or viewport gives an
// aspect of 0 instead of an infinite one.
const float kHUDSmallestAspect = 1e-6f;

// Tag tables are keyed by tag: the entry is found by its value.
template <typename T>
void HUDRemoveTagOf(StringHashTable<T*, kMemCategoryHUD>& tags, const T* object)
{
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
    {
        if (tags.GetValueAt(i) == object)
        {
            // The search ends at the first match, which is enough while an object has a single
            // tag, as the create methods give it.
            tags.RemoveAt(i);
            return;
        }
    }
}

template <typename T>
const char* HUDTagOf(const StringHashTable<T*, kMemCategoryHUD>& tags, const T* object)
{
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
    {
        if (tags.GetValueAt(i) == object)
            return tags.GetKeyAt(i).IsEmpty() ? "" : tags.GetKeyAt(i).GetBuffer();
    }
    // Null tells the caller that no tag entry holds the object.
    return nullptr;
}

template <typename T>
T* HUDFindTagged(const StringHashTable<T*, kMemCategoryHUD>& tags, const char* tag)
{
    uint32_t index;
    // A null tag is turned away before a String is built from it, and the index is read only after
    // a successful search.
    return tag && tags.SearchIndex(String(tag), index) ? tags.GetValueAt(index) : nullptr;
}

// Asked before anything is allocated, so a duplicate tag costs no object. A null tag is never in
// use: there can be many untagged objects.
template <typename T>
bool HUDTagInUse(const StringHashTable<T*, kMemCategoryHUD>& tags, const char* tag, const char* what)
{
    uint32_t index;
    if (!tag || !tags.SearchIndex(String(tag), index))
        return false;
    Log::WarningF(0, "Could not create %s : tag '%s' already in use", what, tag);
    return true;
}

template <typename T>
void HUDTag(StringHashTable<T*, kMemCategoryHUD>& tags, const char* tag, T* object, const char* what)
{
    // A failed add is only logged: the object stays registered and can still be reached by pointer
    // or index, just not by tag.
    if (tag && !tags.Add(String(tag), object))
        Log::WarningF(0, "Could not tag %s : tag '%s' already in use", what, tag);
}

// The creation steps of actions and timers; nothing half-made stays
// registered.
template <typename T>
T* HUDCreate(HUDTree* tree, PointerHashTable<T*, kMemCategoryHUD>& registry,
             StringHashTable<T*, kMemCategoryHUD>& tags, const char* tag, const char* what)
{
    if (HUDTagInUse(tags, tag, what))
        return nullptr;
    T* object = Memory::New<T>(kMemCategoryHUD);
    if (object)
    {
        object->SetTree(tree);
        // The pointer is both key and value, so the registry can answer lookups by pointer and
        // also be walked by index. When the add fails, the cleared pointer leads into the same
        // branch below as a failed allocation.
        if (!registry.Add(object, object))
            Memory::DeleteAndClear(object);
    }
    if (!object)
    {
        Log::WarningF(0, "Could not create %s : no memory left", what);
        return nullptr;
    }
    HUDTag(tags, tag, object, what);
    return object;
}
// Script handles to an object destroyed here stop resolving at once, so a
// later call of the same script cannot follow them (whatever removed it: a
// script, a list row, a template instance or the tree's clearing).
void HUDForgetScriptHandles(const void* object)
{
    // Without a current script host there are no handles to clear here.
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
        host->ClearHandlesTo(object);
}
} // namespace

HUDTree::HUDTree(GamePlayer* owner) : m_owner(owner) {}

HUDTree::~HUDTree() { Clear(); }

void HUDTree::Release()
{
    // The tree deletes itself when the last reference goes, so the caller must not touch it after
    // this call.
    if (DropReference())
        Memory::Delete(this);
}

// A new element starts as a root of the tree. It returns null if the tag is taken or memory runs
// out, and in both cases the tree is left as it was.
HUDElement* HUDTree::CreateElement(uint8_t kind, const char* tag)
{
    if (HUDTagInUse(m_elementTags, tag, "component"))
        return nullptr;
    HUDElement* element = Memory::New<HUDElement>(kMemCategoryHUD, this);
    if (element)
    {
        element->SetKind(kind);
        // The root list is tried only once the registry has accepted the element; a negative index
        // means that the list could not grow. The removal below undoes the first step when only
        // the second one failed.
        if (!m_elements.Add(element, element) || m_roots.Add(element) < 0)
        {
            // Nothing half-made stays registered.
            m_elements.Remove(element);
            Memory::DeleteAndClear(element);
        }
    }
    if (!element)
    {
        Log::Warning(0, "Could not create component : no memory left");
        return nullptr;
    }
    SortElementByZOrder(element);
    HUDTag(m_elementTags, tag, element, "component");
    return element;
}

HUDAction* HUDTree::CreateAction(const char* tag) { return HUDCreate(this, m_actions, m_actionTags, tag, "action"); }
HUDTimer* HUDTree::CreateTimer(const char* tag) { return HUDCreate(this, m_timers, m_timerTags, tag, "timer"); }

void HUDTree::DestroyElement(HUDElement* element)
{
    // Unregistering comes first because the delete at the end comes back into this method for the
    // children: an element already on its way out is no longer found and is not deleted twice.
    if (!m_elements.Remove(element))
        return;
    RemoveFromList(m_roots, element);
    RemoveFromList(m_modalStack, element);
    // Outputs refer to elements too, so each one is told before the memory goes.
    for (uint32_t i = 0; i < m_outputs.GetCount(); ++i)
        m_outputs.GetValueAt(i)->RemoveElement(element);
    HUDRemoveTagOf(m_elementTags, element);
    ForgetInteraction(element);
    HUDForgetScriptHandles(element);
    // Detaches from the parent and destroys the children through here.
    Memory::Delete(element);
}

// Takes the element out of the root list only: it stays registered, and the tree still destroys it
// in DestroyAllRoots.
void HUDTree::RemoveRoot(HUDElement* element) { RemoveFromList(m_roots, element); }

void HUDTree::AddRoot(HUDElement* element)
{
    // An element already in the list is not added twice, only sorted again.
    if (IndexInList(m_roots, element) < 0 && m_roots.Add(element) < 0)
        return;
    SortElementByZOrder(element);
}

void HUDTree::ForgetInteraction(const HUDElement* element)
{
    // The array holds the addresses of the members, so that the loop can reset the members
    // themselves. It does not stop at a match, since one element may be hovered, focused and
    // pressed at once.
    HUDElement** pointers[] = {&m_hovered, &m_previousFocus, &m_focused, &m_tracking, &m_pressed, &m_underCursor};
    for (HUDElement** pointer : pointers)
    {
        if (*pointer == element)
            *pointer = nullptr;
    }
}

void HUDTree::DestroyAction(HUDAction* action)
{
    if (!m_actions.Remove(action))
        return;
    // Both lists hold plain pointers to actions, so the action has to leave them before it is
    // deleted.
    RemoveFromList(m_runningActions, action);
    RemoveFromList(m_deferredStops, action);
    HUDRemoveTagOf(m_actionTags, action);
    HUDForgetScriptHandles(action);
    Memory::Delete(action);
}

void HUDTree::DestroyTimer(HUDTimer* timer)
{
    if (!m_timers.Remove(timer))
        return;
    HUDRemoveTagOf(m_timerTags, timer);
    HUDForgetScriptHandles(timer);
    Memory::Delete(timer);
}

void HUDTree::DestroyAllRoots()
{
    // Taken out first: a root this tree does not register is only dropped.
    while (m_roots.GetCount() > 0)
    {
        // The count is read afresh on each round, because destroying a root also destroys its
        // children, and each of those edits the same lists.
        HUDElement* root = m_roots[m_roots.GetCount() - 1];
        m_roots.RemoveAt(m_roots.GetCount() - 1);
        DestroyElement(root);
    }
    // Elements that are in no root's subtree, should any exist.
    while (m_elements.GetCount() > 0)
        DestroyElement(m_elements.GetValueAt(m_elements.GetCount() - 1));
}

void HUDTree::Clear()
{
    // Elements go before the outputs, since DestroyElement still calls into every output that is
    // left. The viewport, aspect ratios and cursor position are not reset here.
    DestroyAllRoots();
    m_elements.RemoveAll();
    m_elementTags.RemoveAll();
    m_roots.RemoveAll();
    m_modalStack.RemoveAll();
    // Each DestroyAction call takes its action out of the registry, which is what ends this loop;
    // the timer loop below works the same way.
    while (m_actions.GetCount() > 0)
        DestroyAction(m_actions.GetValueAt(m_actions.GetCount() - 1));
    m_actions.RemoveAll();
    m_runningActions.RemoveAll();
    m_actionTags.RemoveAll();
    while (m_timers.GetCount() > 0)
        DestroyTimer(m_timers.GetValueAt(m_timers.GetCount() - 1));
    m_timers.RemoveAll();
    m_timerTags.RemoveAll();
    while (m_outputs.GetCount() > 0)
        DestroyOutputAt(m_outputs.GetCount() - 1, false);
    m_deferredStops.RemoveAll();
    SetSoundBank(nullptr);
    m_waveTime = 0.0f;
    SetDefaultFont(nullptr);
    m_hovered = m_previousFocus = m_focused = m_tracking = m_pressed = m_underCursor = nullptr;
    m_defaultOnClick = m_defaultOnClicked = nullptr;
    m_inputMappings.RemoveAll();
}

const char* HUDTree::GetElementTag(const HUDElement* element) const { return HUDTagOf(m_elementTags, element); }
const char* HUDTree::GetActionTag(const HUDAction* action) const { return HUDTagOf(m_actionTags, action); }
const char* HUDTree::GetTimerTag(const HUDTimer* timer) const { return HUDTagOf(m_timerTags, timer); }
HUDElement* HUDTree::GetElement(const char* tag) const { return HUDFindTagged(m_elementTags, tag); }
HUDAction* HUDTree::GetAction(const char* tag) const { return HUDFindTagged(m_actionTags, tag); }
HUDTimer* HUDTree::GetTimer(const char* tag) const { return HUDFindTagged(m_timerTags, tag); }

// An index past the end gives null, as in the two methods that follow.
HUDElement* HUDTree::GetElementAt(uint32_t index) const
{
    return index < m_elements.GetCount() ? m_elements.GetValueAt(index) : nullptr;
}

HUDAction* HUDTree::GetActionAt(uint32_t index) const
{
    return index < m_actions.GetCount() ? m_actions.GetValueAt(index) : nullptr;
}

HUDTimer* HUDTree::GetTimerAt(uint32_t index) const
{
    return index < m_timers.GetCount() ? m_timers.GetValueAt(index) : nullptr;
}

// The address serves only as a key and is not followed, so the question may be asked about an
// action that has already been destroyed.
bool HUDTree::IsActionRegistered(const HUDAction* action) const
{
    uint32_t index;
    return action && m_actions.SearchIndex(action, index);
}

bool HUDTree::IsTimerRegistered(const HUDTimer* timer) const
{
    uint32_t index;
    return timer && m_timers.SearchIndex(timer, index);
}

// Null clears the focus and counts as success. A refused element leaves the previous focus in
// place.
bool HUDTree::SetFocus(HUDElement* element)
{
    if (!element)
    {
        m_focused = nullptr;
        return true;
    }
    const uint32_t needed = HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    // The registry is asked first, so the flags are read only from an element this tree still
    // holds.
    if (!IsElementRegistered(element) || !element->HasFlags(needed))
        return false;
    m_focused = element;
    return true;
}

bool HUDTree::EnterModalMode(HUDElement* element)
{
    // Refuses an element that is already in the stack, so each one appears there once and a single
    // leave is enough to remove it.
    if (!IsElementRegistered(element) || IndexInList(m_modalStack, element) >= 0)
        return false;
    // A stack that cannot grow still answers true.
    m_modalStack.Add(element);
    return true;
}

// The element may leave from any depth, and one that is not in the stack is no error. With A, B
// and C entered in turn, leaving B keeps C modal, and leaving C then makes A modal.
bool HUDTree::LeaveModalMode(HUDElement* element)
{
    RemoveFromList(m_modalStack, element);
    return true;
}

HUDElement* HUDTree::GetModalElement() const
{
    // The element entered last is the modal one; an empty stack gives null.
    return m_modalStack.GetCount() ? m_modalStack[m_modalStack.GetCount() - 1] : nullptr;
}

void HUDTree::SetCursorPosition(const Vector2& position)
{
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    if (input && input->IsInitialized())
    {
        input->SetCursorPosition(position.x, position.y);
        // The input step must not report this jump as a mouse move.
        m_cursorSetByScript = 1;
    }
    // Stored even when there is no initialized device to move, so the tree's own position follows
    // the script either way.
    m_cursorPosition = position;
}

void HUDTree::SetViewport(const float* rectangle)
{
    // Null only switches the viewport off; the last rectangle and its aspect ratios keep their
    // values. Otherwise four floats are read: x, y, width and height.
    m_hasViewport = rectangle != nullptr;
    if (rectangle)
        SetViewport(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
}

void HUDTree::SetViewport(float x, float y, float width, float height)
{
    m_viewport[0] = x, m_viewport[1] = y, m_viewport[2] = width, m_viewport[3] = height;
    m_hasViewport = true;
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->GetGFXDevice();
    GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    // The target being drawn to is preferred, and the main one stands in when there is no device
    // or no current target.
    if (!target)
        target = kernel->GetMainRenderTarget();
    // Before the first view exists the target measures 0 x 0: aspect 0.
    const float targetWidth = target ? target->GetWidth() : 0.0f;
    const float targetHeight = target ? target->GetHeight() : 0.0f;
    const int16_t rotation = device ? device->GetRotationAngle() : 0;
    // A quarter turn shows the target's height across the screen.
    const bool quarterTurn = rotation == 90 || rotation == -90;
    // Width and height are fractions of the target. A 1 x 1 viewport on a 1920 x 1080 target gives
    // 1920 / 1080, about 1.78, before the pixel factor; after a quarter turn it gives 1080 / 1920,
    // about 0.56.
    const float across = quarterTurn ? height * targetHeight : width * targetWidth;
    const float up = quarterTurn ? width * targetWidth : height * targetHeight;
    const float pixelAspect = device ? device->GetPixelAspectFactor() : GFXDevice::kPixelAspectFactor;
    m_aspectRatio = std::fabs(up) < kHUDSmallestAspect ? 0.0f : across / up * pixelAspect;
    // An aspect of 0 has an inverse of 0 as well, so code that reads either value must be ready
    // for zero.
    m_inverseAspectRatio = std::fabs(m_aspectRatio) < kHUDSmallestAspect ? 0.0f : 1.0f / m_aspectRatio;
}

void HUDTree::SetDefaultFont(GFXFont* font) { ReplaceReference(m_defaultFont, font); }

// True only while an edit element has the focus and the option is set in the game at index 0,
// whichever player owns this tree. Without a game factory or a first game the answer is false.
bool HUDTree::IsEditFocusedForKeyboard() const
{
    if (!m_focused || !m_focused->IsEdit())
        return false;
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    Game* first = games ? games->GetGameAt(0) : nullptr;
    return first && first->GetOption(kOptionAutomaticVirtualKeyboard) != 0;
}

} // namespace EngineCore
} // namespace Orrery
