/*
 * Keeps one HUD component's state and its place in the element hierarchy. Setters store a value,
 * then deal with what depends on it: several text setters mark the layout stale and request
 * glyphs, and those that can hide or disable the element give up the tree's focus. Resource fields
 * change through ReplaceReference, so reference counts follow the pointers. AddChild and
 * RemoveChild keep the child array, the child's parent pointer and the tree's roots in step. Code
 * that touches the tree first checks for one, since an element may exist without it.
 */
#include "HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kHUDInteractiveFlags = HUDElement::kFlagActive | HUDElement::kFlagFocusable;
const float kHUDMaxFingerScrollInertia = 9999.0f;

VIDDevice* HUDVideoDevice() { return Kernel::GetInstance()->GetVIDDevice(); }
} // namespace

HUDElement::HUDElement(HUDTree* tree) : m_tree(tree) {}

// Detaching comes first, because the parent's cells and child array would otherwise keep a pointer
// to freed memory. List rows go before the remaining children, as removing a row destroys its cell
// children through the tree.
HUDElement::~HUDElement()
{
    if (m_parent)
    {
        m_parent->ClearListCellChild(this);
        m_parent->RemoveFromSiblings(this);
    }
    ReleaseResources();
    StopBeingVideoUser();
    RemoveAllListItems();
    Memory::Delete(m_opacityWave);
    // Each destruction takes the child out of this array.
    while (m_children.GetCount() > 0)
        DestroyChild(m_children[m_children.GetCount() - 1]);
}

void HUDElement::DestroyChild(HUDElement* child)
{
    // The owner is read from the child, not from this element, so the tree that registers the
    // child is the one that frees it.
    HUDTree* owner = child->m_tree;
    if (owner && owner->IsElementRegistered(child))
        owner->DestroyElement(child);
    else
        RemoveFromSiblings(child); // not registered: not ours to free
}

int32_t HUDElement::FindChild(const HUDElement* child) const
{
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (m_children[i] == child)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Clears the parent pointer together with the array entry, but leaves list cells and the tree's
// roots alone; RemoveChild takes care of those.
bool HUDElement::RemoveFromSiblings(HUDElement* child)
{
    const int32_t index = FindChild(child);
    if (index < 0)
        return false;
    m_children.RemoveAt(static_cast<uint32_t>(index));
    child->m_parent = nullptr;
    return true;
}

void HUDElement::ReleaseResources()
{
    ReplaceReference(m_movie, nullptr);
    ReplaceReference(m_icon, nullptr);
    ReplaceReference(m_secondIcon, nullptr);
    ReplaceReference(m_backgroundImage, nullptr);
    ReplaceReference(m_font, nullptr);
    ReplaceReference(m_listItemsImage, nullptr);
    ReplaceReference(m_listSelectedImage, nullptr);
    // The loop variable is a reference to the pointer, so each array slot itself becomes null and
    // a second call releases nothing twice.
    for (GFXTexture*& image : m_scrollBarImages)
        ReplaceReference(image, nullptr);
    ReplaceReference(m_renderMap, nullptr);
    ReplaceReference(m_pixelMap, nullptr);
}

// Both SetKind and the destructor come here; the flag lets one successful AddTextureUser be
// matched by one removal at most.
void HUDElement::StopBeingVideoUser()
{
    if (!m_videoUser)
        return;
    m_videoUser = false;
    if (VIDDevice* video = HUDVideoDevice())
        video->RemoveTextureUser();
}

void HUDElement::SetKind(uint8_t kind)
{
    // The old kind is wound down before the new one is stored, even when both are equal. Setting
    // the list kind on a list therefore drops its rows and columns and leaves it with one new
    // column.
    if (m_kind == kComponentTypeList)
    {
        RemoveAllListItems();
        m_listColumns.RemoveAll();
    }
    if (m_kind == kComponentTypeCamera)
        StopBeingVideoUser();
    m_kind = kind;
    switch (kind)
    {
    case kComponentTypeContainer:
        m_flags |= kFlagActive;
        break;
    case kComponentTypeButton:
    case kComponentTypeEdit:
    case kComponentTypeSlider:
    case kComponentTypeCheck:
        m_flags |= kHUDInteractiveFlags;
        break;
    case kComponentTypeList:
        m_flags |= kHUDInteractiveFlags;
        AddListColumn();
        break;
    case kComponentTypeCamera:
        // Without a video device m_videoUser stays false, so leaving this kind later removes no
        // user.
        if (VIDDevice* video = HUDVideoDevice())
            m_videoUser = video->AddTextureUser();
        break;
    default:
        break;
    }
}

void HUDElement::DropFocusIfFocused()
{
    if (m_tree && m_tree->GetFocusedElement() == this)
        m_tree->SetFocus(nullptr);
}

void HUDElement::SetVisible(bool visible)
{
    SetFlag(kFlagVisible, visible);
    if (!visible)
        DropFocusIfFocused();
}

void HUDElement::SetActive(bool active)
{
    SetFlag(kFlagActive, active);
    if (!active)
        DropFocusIfFocused();
}

// The byte alone cannot tell a real 0 from a cut value: 256 stored in eight bits is 0, yet with
// transparent false the focus stays.
void HUDElement::SetOpacity(uint8_t opacity, bool transparent)
{
    m_opacity = opacity;
    if (transparent)
        DropFocusIfFocused();
}

void HUDElement::SetSize(const Vector2& size)
{
    if (size == m_size)
        return;
    m_size = size;
    // Both sides must be zero to lose the focus; a size of (0, 5) keeps it.
    if (size.x == 0.0f && size.y == 0.0f)
        DropFocusIfFocused();
    m_layoutValid = false;
}

void HUDElement::SetZOrder(uint8_t zOrder)
{
    if (zOrder == m_zOrder)
        return;
    // Stored before the sort, which needs the new value to place the element among its siblings.
    m_zOrder = zOrder;
    if (m_tree)
        m_tree->SortElementByZOrder(this);
}

void HUDElement::SetRotation(float radians)
{
    // fmod keeps the sign of its input, so 7 becomes about 0.717 and -7 about -0.717. Smaller
    // angles are stored unchanged.
    m_rotation = std::fabs(radians) >= kTwoPi ? std::fmod(radians, kTwoPi) : radians;
}

void HUDElement::SetBackgroundImage(GFXTexture* texture) { ReplaceReference(m_backgroundImage, texture); }
void HUDElement::SetLabelIcon(GFXTexture* texture) { ReplaceReference(m_icon, texture); }
void HUDElement::SetCheckUncheckedIcon(GFXTexture* texture) { ReplaceReference(m_secondIcon, texture); }
void HUDElement::SetMovie(MOVMovie* movie) { ReplaceReference(m_movie, movie); }
void HUDElement::SetRenderMap(GFXRenderMap* map) { ReplaceReference(m_renderMap, map); }
void HUDElement::SetPixelMap(GFXPixelMap* map) { ReplaceReference(m_pixelMap, map); }
void HUDElement::SetListItemsBackgroundImage(GFXTexture* texture) { ReplaceReference(m_listItemsImage, texture); }

void HUDElement::SetListItemsBackgroundImageSelected(GFXTexture* texture)
{
    ReplaceReference(m_listSelectedImage, texture);
}

void HUDElement::SetListScrollBarImage(uint8_t which, GFXTexture* texture)
{
    if (which < kScrollBarImageCount)
        ReplaceReference(m_scrollBarImages[which], texture);
}

void HUDElement::SetFont(GFXFont* font)
{
    ReplaceReference(m_font, font);
    PrepareTextGlyphs();
}

// Unlike the edit and label versions, this one has no equality test and leaves the layout flag
// alone.
void HUDElement::SetListTextEncoding(uint8_t encoding)
{
    m_textEncoding = encoding;
    PrepareTextGlyphs();
}

void HUDElement::SetEditTextEncoding(uint8_t encoding)
{
    if (encoding == m_textEncoding)
        return;
    m_textEncoding = encoding;
    m_layoutValid = false;
    PrepareTextGlyphs();
}

void HUDElement::SetText(const String& text)
{
    if (SameText(text, m_text))
        return;
    m_text = text;
    m_layoutValid = false;
    PrepareTextGlyphs();
}

void HUDElement::SetTextEncoding(uint8_t encoding)
{
    if (encoding == m_textEncoding)
        return;
    m_textEncoding = encoding;
    m_layoutValid = false;
    PrepareTextGlyphs();
}

void HUDElement::SetAspectInvariant(bool on)
{
    if (on == HasFlags(kFlagAspectInvariant))
        return;
    SetFlag(kFlagAspectInvariant, on);
    m_layoutValid = false;
}

void HUDElement::SetEditSecure(bool secure)
{
    if (secure == ((m_kindFlags & kEditSecure) != 0))
        return;
    SetKindFlag(kEditSecure, secure);
    m_layoutValid = false;
}

// Needs font, text and encoding together, so the setters of all three call it and their order does
// not matter: whichever comes last finds the other two in place.
void HUDElement::PrepareTextGlyphs()
{
    if (m_font && m_font->GetKind() == GFXFont::kKindDynamic && !m_text.IsEmpty())
        m_font->CacheGlyphs(m_text.GetBuffer(), m_text.GetCharCount(), m_textEncoding == kEncodingUTF8);
}

void HUDElement::SetOpacityWaveModifier(uint32_t type, float base, float amplitude, float phase, float frequency)
{
    // Allocated on first use and overwritten afterwards. If the allocation fails, the call changes
    // nothing and the element stays without a wave.
    if (!m_opacityWave)
        m_opacityWave = Memory::New<WaveModifier>(kMemCategoryHUD);
    if (m_opacityWave)
        *m_opacityWave = WaveModifier{type, base, amplitude, phase, frequency};
}

// Limits the value to 0..9999: 12000 becomes 9999 and -3 becomes 0.
void HUDElement::SetListFingerScrollingInertia(float inertia)
{
    // NaN gives 0, as a negative inertia does.
    const float atMost = inertia < kHUDMaxFingerScrollInertia ? inertia : kHUDMaxFingerScrollInertia;
    m_listScrollInertia = inertia > 0.0f ? atMost : 0.0f;
}

void HUDElement::SetKindAction(uint32_t which, HUDAction* action)
{
    if (which == 1)
        m_kindAction1 = action;
    else if (which == 2)
        m_kindAction2 = action;
}

HUDAction* HUDElement::GetEventAction(uint8_t type) const
{
    // Event types count from 1 and the array from 0, so type 1 reads slot 0 and type 8 slot 7.
    // Type 0 must be refused, or the index would fall before the array.
    return type >= kEventTypeKeyUp && type <= kEventTypeCount ? m_eventActions[type - 1] : nullptr;
}

void HUDElement::SetEventAction(uint8_t type, HUDAction* action)
{
    if (type >= kEventTypeKeyUp && type <= kEventTypeCount)
        m_eventActions[type - 1] = action;
}

void HUDElement::AddChild(HUDElement* child)
{
    // Kinds 1 and 3 pass, since or-ing either with 2 gives 3; a button, kind 2, stays 2 and is
    // refused.
    if (!IsContainer())
    {
        Log::Warning(kLogCategoryNone, "Trying to add a child to an element that is not a container");
        return;
    }
    if (!child || child->m_parent == this)
        return;
    // A child that is this element or one of its parents would make a loop
    // that every frame walk and the destruction follow forever.
    uint32_t depth = 0;
    // Besides looking for a loop, the walk counts levels: depth ends as this element's own level,
    // 1 for a root.
    for (const HUDElement* e = this; e; e = e->m_parent, ++depth)
    {
        if (e == child)
            return;
    }
    const auto childAt = [](const HUDElement* element, uint32_t i) {
        return i < element->GetChildCount() ? element->GetChildAt(i) : nullptr;
    };
    // Level plus subtree height is the deepest level reached. Under a parent at level 255 a single
    // element gives 256 and fits, while one with a child of its own gives 257 and is refused.
    if (depth + MeasureSubtreeHeight<kMemCategoryHUD>(child, kMaxDepth, childAt) > kMaxDepth)
    {
        Log::WarningF(kLogCategoryNone, "Trying to nest HUD components deeper than %u levels",
                      static_cast<unsigned>(kMaxDepth));
        return;
    }
    // Runs only after the checks above, so a refused child keeps its old parent. The old parent's
    // tree receives the child as a root for the moment.
    if (child->m_parent)
        child->m_parent->RemoveChild(child);
    // The parent pointer is set only once the array holds the child, so a failed Add leaves no
    // link to a parent that does not list it.
    if (FindChild(child) >= 0 || m_children.Add(child) < 0)
        return;
    child->m_parent = this;
    if (!m_tree)
        return;
    // A child has to leave the roots once it has a parent, or it would be reachable from two
    // places.
    m_tree->RemoveRoot(child);
    m_tree->SortElementByZOrder(child);
}

void HUDElement::RemoveChild(HUDElement* child)
{
    if (!IsContainer())
    {
        Log::Warning(kLogCategoryNone, "Trying to remove a child from an element that is not a container");
        return;
    }
    // A null pointer or another parent's child is not found here, so the roots stay untouched.
    if (!RemoveFromSiblings(child))
        return;
    // A cell must not keep an element that is no longer a child.
    ClearListCellChild(child);
    if (m_tree)
        m_tree->AddRoot(child);
}

} // namespace EngineCore
} // namespace Orrery
