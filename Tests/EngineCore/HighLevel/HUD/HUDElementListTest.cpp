// Lists: cells, selection rules, and scrolling with its clock injected.
#include "HUDFixture.h"

#include <vector>

using namespace Orrery::EngineCore;

namespace {

class HUDElementListTest : public HUDFixture::Test
{
protected:
    HUDElement* List(uint32_t rows)
    {
        HUDElement* list = New(HUDElement::kComponentTypeList);
        for (uint32_t i = 0; i < rows; ++i)
            EXPECT_EQ(list->AddListItem("row", nullptr), static_cast<int32_t>(i));
        return list;
    }
    static std::vector<uint32_t> Selected(const HUDElement* list)
    {
        std::vector<uint32_t> rows;
        for (uint32_t i = 0; i < list->GetListItemCount(); ++i)
        {
            if (list->IsListItemSelectedAt(i))
                rows.push_back(i);
        }
        return rows;
    }
};

TEST_F(HUDElementListTest, SingleSelectionKeepsOrTogglesTheRowAndSkipsDisabledOnes)
{
    HUDElement* list = List(3);
    list->EnableListSingleSelection(true);
    list->EnableListSingleSelectionToggling(false);
    EXPECT_TRUE(list->SelectListItemAt(0, true));
    EXPECT_FALSE(list->SelectListItemAt(0, false));
    EXPECT_EQ(Selected(list), std::vector<uint32_t>{0});
    list->EnableListSingleSelectionToggling(true);
    EXPECT_TRUE(list->ToggleListItemSelectionAt(0));
    EXPECT_TRUE(Selected(list).empty());

    EXPECT_TRUE(list->SelectListItemAt(1, true));
    list->SetListItemDisabledAt(2, true);
    EXPECT_FALSE(list->SelectListItemAt(2, true));
    EXPECT_TRUE(Selected(list).empty());
    EXPECT_FALSE(list->SelectListItemAt(7, true));
}

TEST_F(HUDElementListTest, SelectedRowsAreCountedAndFoundInRowOrder)
{
    HUDElement* list = List(6);
    for (uint32_t row : {5u, 0u, 2u})
        EXPECT_TRUE(list->SelectListItemAt(row, true));
    EXPECT_EQ(list->GetListSelectedItemCount(), 3u);
    EXPECT_EQ(list->GetListSelectedItemAt(1), 2);
    EXPECT_EQ(list->GetListSelectedItemAt(3), -1);
    list->SetListItemDisabledAt(5, true);
    EXPECT_EQ(Selected(list), (std::vector<uint32_t>{0, 2}));
    list->EnableListSelection(false);
    EXPECT_TRUE(Selected(list).empty());
}

TEST_F(HUDElementListTest, CellsGrowUpToTheColumnAndRemovedRowsDestroyTheirChildren)
{
    HUDElement* list = List(2);
    list->SetListItemTextAt(0, 3, "d");
    EXPECT_EQ(list->GetListItemTextAt(0, 0), String("row"));
    EXPECT_TRUE(list->GetListItemTextAt(0, 1).IsEmpty());
    EXPECT_TRUE(list->GetListItemTextAt(0, 2).IsEmpty());
    EXPECT_EQ(list->GetListItemTextAt(0, 3), String("d"));
    list->SetListItemTextAt(9, 0, "ignored");

    HUDElement* child = New(HUDElement::kComponentTypeLabel);
    list->SetListItemChildAt(1, 1, child);
    EXPECT_EQ(child->GetParent(), list);
    list->RemoveListItemAt(1);
    EXPECT_FALSE(m_tree->IsElementRegistered(child));
    EXPECT_EQ(list->GetChildCount(), 0u);
}

// Column 4294967295 wrapped the missing-cell count to 0 on a row without
// cells (then wrote at that index) and to 4294967295 on one with cells; 1e9
// asked for a billion cells. Columns past the bound now change nothing.
TEST_F(HUDElementListTest, ColumnsPastTheCellBoundChangeNothing)
{
    const uint32_t columns[] = {4294967295u, 1000000000u, HUDElement::kListMaxCells};
    for (uint32_t column : columns)
    {
        Array<String, kMemCategoryHUD> texts;
        Array<GFXTexture*, kMemCategoryHUD> icons;
        Array<HUDElement*, kMemCategoryHUD> children;
        EXPECT_FALSE(HUDElement::GrowListCells(texts, column)) << column;
        EXPECT_FALSE(HUDElement::GrowListCells(icons, column)) << column;
        EXPECT_FALSE(HUDElement::GrowListCells(children, column)) << column;
        EXPECT_EQ(texts.GetCount() + icons.GetCount() + children.GetCount(), 0u) << column;
        ASSERT_GE(texts.AddEmpty(2, true), 0);
        EXPECT_FALSE(HUDElement::GrowListCells(texts, column)) << column;
        EXPECT_EQ(texts.GetCount(), 2u) << column;

        HUDElement* list = List(1);
        HUDElement* child = New(HUDElement::kComponentTypeLabel);
        const String far("far");
        const uint64_t made = Memory::GetAllocationsMade();
        list->SetListItemTextAt(0, column, far);
        list->SetListItemIconAt(0, column, nullptr);
        list->SetListItemChildAt(0, column, child);
        EXPECT_EQ(Memory::GetAllocationsMade(), made) << column;
        EXPECT_EQ(child->GetParent(), nullptr) << column;
        EXPECT_TRUE(list->GetListItemTextAt(0, column).IsEmpty()) << column;
        EXPECT_EQ(list->GetListItemTextAt(0, 0), String("row")) << column;
    }
    // The last column inside the bound still grows the row.
    HUDElement* list = List(1);
    list->SetListItemTextAt(0, HUDElement::kListMaxCells - 1, "last");
    EXPECT_EQ(list->GetListItemTextAt(0, HUDElement::kListMaxCells - 1), String("last"));
    EXPECT_TRUE(list->GetListItemTextAt(0, HUDElement::kListMaxCells - 2).IsEmpty());

    // Memory running out part-way through the growth leaves the cells as
    // they were, not a row grown short of the column.
    Array<String, kMemCategoryHUD> texts;
    ASSERT_GE(texts.AddEmpty(1, true), 0);
    Memory::FailAllocationsAfter(1);
    const bool grown = HUDElement::GrowListCells(texts, 1000);
    Memory::FailAllocationsAfter(-1);
    EXPECT_FALSE(grown);
    EXPECT_EQ(texts.GetCount(), 1u);
}

TEST_F(HUDElementListTest, ElementTakenOutOfAListLeavesItsCell)
{
    // The cell kept the element and the list later destroyed it from there.
    HUDElement* list = List(1);
    HUDElement* child = New(HUDElement::kComponentTypeLabel);
    list->SetListItemChildAt(0, 0, child);
    list->RemoveChild(child);
    list->RemoveListItemAt(0);
    EXPECT_TRUE(m_tree->IsElementRegistered(child));
    EXPECT_EQ(child->GetParent(), nullptr);
}

TEST_F(HUDElementListTest, ScrollingStepsByRowsOnlyWhenTheRowsOverflow)
{
    HUDElement* tall = List(10);
    EXPECT_NEAR(tall->GetListVerticalScrollMax(), 0.2f, 1e-6f);
    tall->ScrollListDown();
    EXPECT_NEAR(tall->GetListVerticalScrollTarget(), 0.1f, 1e-6f);
    EXPECT_NEAR(tall->GetListVerticalScrollPos(), 0.1f, 1e-6f); // not smooth: at once
    tall->ScrollListDown();
    tall->ScrollListDown();
    EXPECT_NEAR(tall->GetListVerticalScrollTarget(), 0.2f, 1e-6f);
    tall->ScrollListUp();
    EXPECT_NEAR(tall->GetListVerticalScrollTarget(), 0.1f, 1e-6f);

    HUDElement* fits = List(8);
    EXPECT_EQ(fits->GetListVerticalScrollMax(), 0.0f);
    fits->ScrollListDown();
    EXPECT_EQ(fits->GetListVerticalScrollTarget(), 0.0f);
}

TEST_F(HUDElementListTest, SmoothScrollingApproachesTheTargetWithACappedStep)
{
    HUDElement* list = List(10);
    list->EnableListSmoothScrolling(true);
    list->SetListVerticalScrollPos(0.2f);
    EXPECT_EQ(list->GetListVerticalScrollPos(), 0.0f);
    list->AdvanceListScrolling(0.05f);
    EXPECT_NEAR(list->GetListVerticalScrollPos(), 0.2f * 0.25f, 1e-6f);
    list->AdvanceListScrolling(3.0f); // capped at 0.1 s: half the distance
    EXPECT_NEAR(list->GetListVerticalScrollPos(), 0.05f + 0.15f * 0.5f, 1e-6f);
}

TEST_F(HUDElementListTest, FingerInertiaBelowTheLeastStopsAfterOneStep)
{
    HUDElement* list = List(10);
    list->SetListFingerScrollingInertia(20000.0f);
    EXPECT_EQ(list->GetListFingerScrollingInertia(), 9999.0f);
    list->SetListFingerScrollingInertia(0.0005f);
    list->SetListFingerScrollVelocity(0.05f);
    list->AdvanceListScrolling(0.05f);
    EXPECT_EQ(list->GetListFingerScrollVelocity(), 0.0f);
    EXPECT_NEAR(list->GetListVerticalScrollTarget(), 0.05f, 1e-6f);
}

TEST_F(HUDElementListTest, PartCornersFollowTheScrollPosition)
{
    HUDElement* list = List(10);
    list->SetListVerticalScrollBarWidth(0.1f);
    list->SetListVerticalScrollBarArrowHeight(0.1f);
    EXPECT_EQ(list->GetListPartCorner(HUDElement::kListPartItems, HUDElement::kListCornerTopRight), Vector2(0.9f, 1.0f));
    EXPECT_EQ(list->GetListPartCorner(HUDElement::kListPartArrowBottom, HUDElement::kListCornerTopRight),
              Vector2(1.0f, 0.1f));
    // Thumb: 80 % of the track at the top, then at the bottom.
    Vector2 top = list->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerTopRight);
    Vector2 bottom = list->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerBottomLeft);
    EXPECT_NEAR(top.y, 0.9f, 1e-6f);
    EXPECT_NEAR(bottom.y, 0.9f - 0.8f * 0.8f, 1e-6f);
    list->SetListVerticalScrollPos(0.2f);
    bottom = list->GetListPartCorner(HUDElement::kListPartThumb, HUDElement::kListCornerBottomLeft);
    EXPECT_NEAR(bottom.y, 0.1f, 1e-5f);
}

TEST_F(HUDElementListTest, ACellNeverTakesItsListAParentOrAnotherHUDsElement)
{
    // The list in its own cell destroyed itself with its row; a parent made
    // a loop; another HUD's element was destroyed through the wrong tree.
    HUDElement* box = New(HUDElement::kComponentTypeContainer);
    HUDElement* list = List(2);
    box->AddChild(list);
    HUDTree* other = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    ASSERT_NE(other, nullptr);
    HUDElement* stranger = other->CreateElement(HUDElement::kComponentTypeLabel);
    for (HUDElement* refused : {list, box, stranger})
        list->SetListItemChildAt(0, 0, refused);
    EXPECT_EQ(list->GetParent(), box);
    EXPECT_EQ(box->GetParent(), nullptr);
    EXPECT_EQ(stranger->GetParent(), nullptr);
    EXPECT_EQ(list->GetChildCount(), 0u);
    list->RemoveListItemAt(0);
    EXPECT_TRUE(m_tree->IsElementRegistered(list));
    EXPECT_TRUE(m_tree->IsElementRegistered(box));
    EXPECT_TRUE(other->IsElementRegistered(stranger));
    // A label of this HUD still goes in.
    HUDElement* label = New(HUDElement::kComponentTypeLabel);
    list->SetListItemChildAt(0, 1, label);
    EXPECT_EQ(label->GetParent(), list);
    other->Release();
}

TEST_F(HUDElementListTest, AChildMovedToAnotherCellLeavesItsOldCell)
{
    // It stood in both cells, was drawn twice and went with the first row
    // removed.
    HUDElement* list = List(2);
    HUDElement* label = New(HUDElement::kComponentTypeLabel);
    list->SetListItemChildAt(0, 0, label);
    list->SetListItemChildAt(1, 1, label);
    list->RemoveListItemAt(0);
    ASSERT_TRUE(m_tree->IsElementRegistered(label));
    EXPECT_EQ(label->GetParent(), list);
    EXPECT_EQ(list->GetChildCount(), 1u);
    // Its row now is the one that was row 1.
    list->RemoveListItemAt(0);
    EXPECT_FALSE(m_tree->IsElementRegistered(label));
    EXPECT_EQ(list->GetChildCount(), 0u);
}

} // namespace
