// Which component, list zone and row lie under a viewport point.
#include "HUDFixture.h"

using namespace Orrery::EngineCore;

namespace {

class HUDTreePickingTest : public HUDFixture::Test
{
protected:
    HUDElement* Box(uint8_t kind, Vector2 position, Vector2 size, HUDElement* parent = nullptr)
    {
        HUDElement* e = New(kind);
        e->SetPosition(position);
        e->SetSize(size);
        if (parent)
            parent->AddChild(e);
        return e;
    }
    HUDElement* Pick(Vector2 p, int32_t& zone, int32_t& row)
    {
        zone = 0, row = -1;
        return m_tree->PickElement(p, zone, row);
    }
    HUDElement* At(Vector2 p) { return m_tree->GetElementAtPoint(p); }
};

TEST_F(HUDTreePickingTest, RootsAreFoundByZOrderThenLaterOnTiesWithEdgesIncluded)
{
    HUDElement* a = Box(HUDElement::kComponentTypeButton, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    HUDElement* b = Box(HUDElement::kComponentTypeButton, Vector2(0.25f, 0.0f), Vector2(1.0f, 1.0f));
    EXPECT_EQ(At(Vector2(0.1f, 0.0f)), b); // equal z-order: the later root
    a->SetZOrder(200);
    EXPECT_EQ(At(Vector2(0.1f, 0.0f)), a);
    // Exact edges of b (0.25 ± 0.5, ± 0.5) hit; just outside misses.
    EXPECT_EQ(At(Vector2(0.75f, 0.5f)), b);
    EXPECT_EQ(At(Vector2(0.75f, -0.5f)), b);
    EXPECT_EQ(At(Vector2(0.7501f, 0.0f)), nullptr);
    // The origin moves the rectangle: bottom-left origin puts the box above and right of the position.
    b->SetOrigin(HUDElement::kOriginBottomLeft);
    EXPECT_EQ(At(Vector2(1.2f, 0.9f)), b);
}

TEST_F(HUDTreePickingTest, TransparencyEllipseAndInactiveComponents)
{
    HUDElement* below = Box(HUDElement::kComponentTypeLabel, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    HUDElement* top = Box(HUDElement::kComponentTypeButton, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    top->SetShapeType(2);
    EXPECT_EQ(At(Vector2(0.0f, 0.0f)), top);
    EXPECT_EQ(At(Vector2(0.45f, 0.45f)), below); // the ellipse's corner
    EXPECT_EQ(At(Vector2(0.5f, 0.0f)), top);      // its rim
    top->SetShapeType(0);
    top->SetOpacity(0);
    EXPECT_EQ(At(Vector2(0.0f, 0.0f)), below);
    top->SetOpacity(255);
    top->SetFlag(HUDElement::kFlagIgnoredByMouse, true);
    EXPECT_EQ(At(Vector2(0.0f, 0.0f)), below);
    top->SetFlag(HUDElement::kFlagIgnoredByMouse, false);
    top->SetActive(false); // not tested: still found, still hides
    EXPECT_EQ(At(Vector2(0.0f, 0.0f)), top);
    top->SetVisible(false);
    EXPECT_EQ(At(Vector2(0.0f, 0.0f)), below);
}

TEST_F(HUDTreePickingTest, ContainersAreEnteredInTheirOwnFrame)
{
    HUDElement* panel = Box(HUDElement::kComponentTypeContainer, Vector2(0.5f, 0.0f), Vector2(1.0f, 2.0f));
    // In the panel's frame: its right half, top half.
    HUDElement* child = Box(HUDElement::kComponentTypeButton, Vector2(0.5f, 0.5f), Vector2(1.0f, 1.0f), panel);
    // A child outside the panel's rectangle cannot be reached.
    HUDElement* outside = Box(HUDElement::kComponentTypeButton, Vector2(3.0f, 0.0f), Vector2(1.0f, 1.0f), panel);
    (void)outside;
    int32_t zone, row;
    EXPECT_EQ(Pick(Vector2(0.9f, 0.5f), zone, row), child);
    EXPECT_EQ(Pick(Vector2(0.1f, -0.5f), zone, row), panel);
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(At(Vector2(2.0f, 0.0f)), nullptr);
    float s = 1.0f;
    const Vector2 local = m_tree->ComputeElementLocalPoint(Vector2(0.9f, 0.5f), child, s);
    EXPECT_NEAR(local.x, 0.6f, 1e-5f);
    EXPECT_NEAR(local.y, 0.0f, 1e-5f);
    EXPECT_NEAR(s, 2.0f, 1e-5f); // panel 1 x 2, then the square child
}

TEST_F(HUDTreePickingTest, ListZonesRowsAndCellChildren)
{
    // A list over the whole viewport: ten rows of 0.25, scroll bar 0.1 wide, arrows 0.1 high.
    HUDElement* list = Box(HUDElement::kComponentTypeList, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f));
    list->SetListItemsHeight(0.25f);
    list->SetListVerticalScrollBarWidth(0.1f);
    list->SetListVerticalScrollBarArrowHeight(0.1f);
    for (int i = 0; i < 10; ++i)
        list->AddListItem(String("row"), nullptr);
    list->AddListColumn();
    HUDElement* cell = Box(HUDElement::kComponentTypeButton, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f));
    list->SetListItemChildAt(0, 0, cell);
    int32_t zone, row;
    const struct
    {
        Vector2 p;
        int32_t zone, row;
    } cases[] = {
        {Vector2(0.0f, 0.9f), 1, 0},    // first row
        {Vector2(0.0f, 0.4f), 1, 1},    // second row (v = 0.7)
        {Vector2(0.9f, 0.95f), 3, -1},  // up arrow
        {Vector2(0.9f, -0.95f), 4, -1}, // down arrow
        {Vector2(0.9f, 0.75f), 2, -1},  // the thumb at the top
        {Vector2(0.9f, -0.5f), 0, -1},  // the track below the thumb
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Pick(c.p, zone, row), list) << c.p.x << "," << c.p.y;
        EXPECT_EQ(zone, c.zone) << c.p.x << "," << c.p.y;
        EXPECT_EQ(row, c.row) << c.p.x << "," << c.p.y;
    }
    // Selection off and no finger scrolling: the items are inert.
    list->EnableListSelection(false);
    EXPECT_EQ(Pick(Vector2(0.0f, 0.9f), zone, row), list);
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(row, -1);
}

} // namespace
