/*
 * Finds the HUD element under a point, and for lists and sliders also the part and row that were
 * hit. The search starts among the roots and goes down through containers, turning the point at
 * each level into the container's own space, where both axes run from -1 to 1 around its centre. A
 * scale travels along with the point: the product of height over width of the containers entered,
 * which aspect-invariant widths and the slider thumb need. Frames are computed anew for each query
 * and nothing is stored in the tree.
 */
#include "HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kHUDPickSmallest = 1e-6f;
const uint8_t kHUDShapeEllipse = 2;

float HUDPickDivide(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
} // namespace

// The frame is in the space of the element's parent, so the scale passed in must be the one
// accumulated down to that parent. The origin offset moves the centre by half sizes: position 0,
// offset 1 and width 0.5 put the centre at 0.25.
void HUDTree::ComputePickFrame(const HUDElement* element, float aspectScale, PickFrame& frame) const
{
    const Vector2& size = element->GetSize();
    float w = size.x;
    if (element->GetFlags() & HUDElement::kFlagAspectInvariant)
        w *= aspectScale * m_inverseAspectRatio;
    const float h = size.y;
    const Vector2 o = element->GetOriginOffset();
    frame.width = w;
    frame.height = h;
    frame.centre = Vector2(element->GetPosition().x + o.x * w * 0.5f, element->GetPosition().y + o.y * h * 0.5f);
}

bool HUDTree::HitTest(const HUDElement* element, const Vector2& p, const PickFrame& frame) const
{
    // The rectangle first: most elements miss it, and the registration
    // check after it is a search of the tree's table.
    const float hx = frame.width * 0.5f, hy = frame.height * 0.5f;
    const Vector2& c = frame.centre;
    // Edges count as hits. Written as a negated conjunction so that a NaN coordinate misses; a
    // negative width or height misses as well.
    if (!(c.x - hx <= p.x && p.x <= c.x + hx && c.y - hy <= p.y && p.y <= c.y + hy))
        return false;
    if (!IsElementRegistered(element) || !element->HasFlags(HUDElement::kFlagVisible) ||
        (element->GetFlags() & HUDElement::kFlagIgnoredByMouse) || element->GetOpacity() == 0)
        return false;
    if (element->GetShapeType() != kHUDShapeEllipse)
        return true;
    // The half extents are divisors below, so a degenerate ellipse is a miss.
    if (std::fabs(hx) < kHUDPickSmallest || std::fabs(hy) < kHUDPickSmallest)
        return false;
    const float dx = (p.x - c.x) / hx, dy = (p.y - c.y) / hy;
    return dx * dx + dy * dy <= 1.0f;
}

// Greatest z-order wins, the later one on ties.
HUDElement* HUDTree::PickAmong(const Array<HUDElement*, kMemCategoryHUD>& list, const Vector2& point,
                               float aspectScale, PickFrame& frame) const
{
    HUDElement* best = nullptr;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        HUDElement* e = list[i];
        PickFrame f;
        ComputePickFrame(e, aspectScale, f);
        // The list need not be sorted, since z-orders are compared here. The frame is written for
        // a hit alone and stays untouched when null is returned.
        if (!HitTest(e, point, f) || (best && e->GetZOrder() < best->GetZOrder()))
            continue;
        best = e;
        frame = f;
    }
    return best;
}

int32_t HUDTree::ComputeZone(const HUDElement* element, const Vector2& p, const PickFrame& frame,
                             float aspectScale) const
{
    const uint8_t kind = element->GetKind();
    if (kind != HUDElement::kComponentTypeList && kind != HUDElement::kComponentTypeSlider)
        return kZoneNone;
    if (frame.width == 0.0f || frame.height == 0.0f)
        return kZoneNone;
    // Both run from 0 to 1 across the element, with v growing towards the up arrow.
    const float u = (p.x - frame.centre.x) / frame.width + 0.5f;
    const float v = (p.y - frame.centre.y) / frame.height + 0.5f;
    if (kind == HUDElement::kComponentTypeSlider)
    {
        // The thumb's ratio is in pixels, as the HUD drawing places it.
        const float r = aspectScale * (frame.height / frame.width) * m_inverseAspectRatio;
        const Vector2 low = element->GetSliderThumbBottomLeft(r), high = element->GetSliderThumbTopRight(r);
        return (u >= low.x && u <= high.x && v >= low.y && v <= high.y) ? kZoneSliderThumb : kZoneNone;
    }
    const float b = element->GetListVerticalScrollBarWidth();
    // With a bar width of 0.1, u = 0.85 lies over the items and u = 0.95 over the scroll bar.
    if (u < 1.0f - b)
    {
        const uint8_t flags = element->GetKindFlags();
        const bool inert = (flags & HUDElement::kListSelectionDisabled) && !(flags & HUDElement::kListFingerScrolling);
        return inert ? kZoneNone : kZoneListItems;
    }
    const float a = element->GetListPartCorner(HUDElement::kListPartArrowBottom, HUDElement::kListCornerTopRight).y;
    // The up arrow mirrors the height of the down arrow: with a = 0.1 it covers v from 0.9 and the
    // down arrow v up to 0.1. Between them only the thumb counts as a zone.
    if (v >= 1.0f - a)
        return kZoneListArrowUp;
    if (v <= a)
        return kZoneListArrowDown;
    const float thumbLow = element->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerBottomLeft).y;
    const float thumbHigh = element->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerTopRight).y;
    return (v >= thumbLow && v <= thumbHigh) ? kZoneListThumb : kZoneNone;
}

// Zone and row are outputs that may stay unwritten, for instance when a container or nothing is
// found, so the caller sets them beforehand as GetElementAtPoint does.
HUDElement* HUDTree::PickElement(const Vector2& point, int32_t& zone, int32_t& row) const
{
    float s = 1.0f;
    PickFrame frame;
    Vector2 p = point;
    HUDElement* found = PickAmong(m_roots, p, s, frame);
    // Only containers are entered: components in list cells are never found.
    while (found && found->GetKind() == HUDElement::kComponentTypeContainer)
    {
        if (frame.width == 0.0f || frame.height == 0.0f)
            return found;
        // With centre 0.5 and width 1, a point at 0.75 becomes 0.5 in the container's space.
        const Vector2 local(2.0f * (p.x - frame.centre.x) / frame.width, 2.0f * (p.y - frame.centre.y) / frame.height);
        const float childScale = s * (frame.height / frame.width);
        PickFrame childFrame;
        HUDElement* child = PickAmong(found->GetChildren(), local, childScale, childFrame);
        if (!child)
            return found;
        found = child, p = local, s = childScale, frame = childFrame;
    }
    if (!found)
        return nullptr;
    zone = ComputeZone(found, p, frame, s);
    // The point is still in the space of the list's parent here, which is what GetListItemAtPoint
    // expects.
    if (zone == kZoneListItems)
        row = GetListItemAtPoint(p, found);
    return found;
}

HUDElement* HUDTree::GetElementAtPoint(const Vector2& point) const
{
    int32_t zone = kZoneNone, row = -1;
    return PickElement(point, zone, row);
}

int32_t HUDTree::GetListItemAtPoint(const Vector2& point, const HUDElement* list) const
{
    if (!list || list->GetKind() != HUDElement::kComponentTypeList)
        return -1;
    const Vector2& size = list->GetSize();
    if (size.x == 0.0f && size.y == 0.0f)
        return -1;
    const float h = size.y;
    if (h == 0.0f)
        return -1;
    const float v = (point.y - (list->GetPosition().y + h * list->GetOriginOffset().y * 0.5f)) / h + 0.5f;
    const float r = list->GetListItemsHeight();
    float f = 0.0f, unused = 0.0f;
    const int32_t first = list->GetListFirstVisibleItem(f);
    const int32_t last = list->GetListLastVisibleItem(unused);
    if (first < 0)
        return -1;
    for (int32_t k = 0; first + k <= last; ++k)
    {
        // Tests the lower edge of each row from the top down, shifted up by the hidden fraction f
        // of the first row. With r = 0.2, f = 0.5 and first = 3 the edges are 0.9 and 0.7, so v =
        // 0.75 gives item 4.
        if (v >= 1.0f - r * (k + 1) + r * f)
            return first + k;
    }
    return -1;
}

// Recurses to the root first, so the scale is multiplied from the outside in; it should start at
// 1, as in PickElement. No hit test is made, and a zero size yields coordinate 0 instead of a
// division by zero.
Vector2 HUDTree::ComputeElementLocalPoint(const Vector2& point, const HUDElement* element, float& aspectScale) const
{
    const Vector2 p = element->GetParent() ? ComputeElementLocalPoint(point, element->GetParent(), aspectScale) : point;
    PickFrame frame;
    ComputePickFrame(element, aspectScale, frame);
    aspectScale *= HUDPickDivide(frame.height, frame.width);
    return Vector2(HUDPickDivide(2.0f * (p.x - frame.centre.x), frame.width),
                   HUDPickDivide(2.0f * (p.y - frame.centre.y), frame.height));
}

} // namespace EngineCore
} // namespace Orrery
