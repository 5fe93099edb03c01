#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "HUDFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class HUDTreeTest : public HUDFixture::Test
{
protected:
    void TearDown() override
    {
        m_kernel->SetMainRenderTarget(nullptr);
        HUDFixture::Test::TearDown();
    }
    void UseMainTarget(uint16_t width, uint16_t height)
    {
        GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
        target->SetSize(width, height);
        m_kernel->SetMainRenderTarget(target);
        target->Release();
    }
};

TEST_F(HUDTreeTest, AUsedTagFailsWithTheWarningAndCreatesNothing)
{
    HUDElement* element = m_tree->CreateElement(HUDElement::kComponentTypeLabel, "ok");
    HUDAction* action = m_tree->CreateAction("ok");
    HUDTimer* timer = m_tree->CreateTimer("ok");
    ASSERT_TRUE(element && action && timer);
    LogCapture::Clear();
    EXPECT_EQ(m_tree->CreateElement(HUDElement::kComponentTypeLabel, "ok"), nullptr);
    EXPECT_EQ(m_tree->CreateAction("ok"), nullptr);
    EXPECT_EQ(m_tree->CreateTimer("ok"), nullptr);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Could not create component : tag 'ok' already in use",
                                                    "Could not create action : tag 'ok' already in use",
                                                    "Could not create timer : tag 'ok' already in use"}));
    EXPECT_EQ(m_tree->GetElementCount(), 1u);
    EXPECT_EQ(m_tree->GetRootCount(), 1u);
    EXPECT_EQ(m_tree->GetActionCount(), 1u);
    EXPECT_EQ(m_tree->GetTimerCount(), 1u);
    EXPECT_EQ(m_tree->GetElement("ok"), element);
    EXPECT_EQ(action->GetTree(), m_tree);
    EXPECT_EQ(timer->GetTree(), m_tree);
    // Untagged creations always succeed.
    EXPECT_NE(m_tree->CreateElement(HUDElement::kComponentTypeLabel), nullptr);
    EXPECT_NE(m_tree->CreateElement(HUDElement::kComponentTypeLabel), nullptr);
}

TEST_F(HUDTreeTest, CreationWithoutMemoryWarnsAndLeavesNothingRegistered)
{
    for (int successes = 0; successes < 4; ++successes)
    {
        LogCapture::Clear();
        Memory::FailAllocationsAfter(successes);
        HUDElement* element = m_tree->CreateElement(HUDElement::kComponentTypeList);
        Memory::FailAllocationsAfter(-1);
        if (element)
        {
            m_tree->DestroyElement(element);
            continue;
        }
        EXPECT_EQ(Warnings(), std::vector<std::string>{"Could not create component : no memory left"}) << successes;
        EXPECT_EQ(m_tree->GetElementCount(), 0u);
        EXPECT_EQ(m_tree->GetRootCount(), 0u);
    }
    LogCapture::Clear();
    Memory::FailAllocationsAfter(0);
    EXPECT_EQ(m_tree->CreateAction("a"), nullptr);
    EXPECT_EQ(m_tree->CreateTimer(nullptr), nullptr);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Could not create action : no memory left",
                                                    "Could not create timer : no memory left"}));
}

TEST_F(HUDTreeTest, TagsAreReportedAndObjectsListedInAddressOrder)
{
    HUDElement* tagged = New(HUDElement::kComponentTypeLabel, "title");
    HUDElement* empty = New(HUDElement::kComponentTypeLabel, "");
    HUDElement* untagged = New(HUDElement::kComponentTypeLabel);
    EXPECT_STREQ(m_tree->GetElementTag(tagged), "title");
    EXPECT_STREQ(m_tree->GetElementTag(empty), "");
    EXPECT_EQ(m_tree->GetElementTag(untagged), nullptr);
    EXPECT_EQ(m_tree->GetElement("title"), tagged);
    EXPECT_EQ(m_tree->GetElement("none"), nullptr);
    std::vector<HUDElement*> expected{tagged, empty, untagged};
    std::sort(expected.begin(), expected.end());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_tree->GetElementAt(i), expected[i]);
    EXPECT_EQ(m_tree->GetElementAt(3), nullptr);

    HUDAction* action = m_tree->CreateAction("go");
    m_tree->DestroyAction(action);
    EXPECT_EQ(m_tree->GetAction("go"), nullptr);
    EXPECT_NE(m_tree->CreateAction("go"), nullptr);
    HUDTimer* timer = m_tree->CreateTimer("tick");
    EXPECT_STREQ(m_tree->GetTimerTag(timer), "tick");
    m_tree->DestroyTimer(timer);
    EXPECT_EQ(m_tree->GetTimer("tick"), nullptr);
    EXPECT_EQ(m_tree->GetTimerCount(), 0u);
}

TEST_F(HUDTreeTest, DestroyingAnUnregisteredOrDestroyedPointerDoesNothing)
{
    HUDElement* kept = New(HUDElement::kComponentTypeLabel);
    HUDElement* gone = New(HUDElement::kComponentTypeLabel);
    m_tree->DestroyElement(gone);
    m_tree->DestroyElement(gone);
    m_tree->DestroyElement(nullptr);
    HUDElement stranger;
    m_tree->DestroyElement(&stranger);
    HUDAction* action = m_tree->CreateAction();
    m_tree->DestroyAction(action);
    m_tree->DestroyAction(action);
    HUDTimer* timer = m_tree->CreateTimer();
    m_tree->DestroyTimer(timer);
    m_tree->DestroyTimer(timer);
    EXPECT_EQ(Roots(), std::vector<HUDElement*>{kept});
    EXPECT_EQ(m_tree->GetElementCount(), 1u);
    EXPECT_EQ(m_tree->GetActionCount(), 0u);
    EXPECT_TRUE(m_tree->CheckValidity());
}

TEST_F(HUDTreeTest, DestroyingAContainerTakesItsSubtreeAndEveryReferenceToIt)
{
    HUDElement* box = New(HUDElement::kComponentTypeContainer, "box");
    HUDElement* list = New(HUDElement::kComponentTypeList, "list");
    HUDElement* button = New(HUDElement::kComponentTypeButton, "button");
    HUDElement* cell = New(HUDElement::kComponentTypeEdit);
    HUDElement* other = New(HUDElement::kComponentTypeLabel);
    box->AddChild(list);
    list->AddChild(button);
    ASSERT_EQ(list->AddListItem("row", nullptr), 0);
    list->SetListItemChildAt(0, 0, cell);
    ASSERT_TRUE(m_tree->SetFocus(button));
    ASSERT_TRUE(m_tree->EnterModalMode(list));
    m_tree->SetHoveredElement(cell);
    m_tree->SetPressedElement(box);

    m_tree->DestroyElement(box);
    EXPECT_EQ(m_tree->GetElementCount(), 1u);
    EXPECT_EQ(Roots(), std::vector<HUDElement*>{other});
    EXPECT_EQ(m_tree->GetModalCount(), 0u);
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
    EXPECT_EQ(m_tree->GetHoveredElement(), nullptr);
    EXPECT_EQ(m_tree->GetPressedElement(), nullptr);
    EXPECT_EQ(m_tree->GetElement("list"), nullptr);
    EXPECT_NE(m_tree->CreateElement(HUDElement::kComponentTypeLabel, "button"), nullptr);
    EXPECT_TRUE(m_tree->CheckValidity());
}

TEST_F(HUDTreeTest, ClearDestroysEverythingAndResetsTheDefaults)
{
    HUDElement* box = New(HUDElement::kComponentTypeContainer, "box");
    box->AddChild(New(HUDElement::kComponentTypeButton));
    HUDElement* edit = New(HUDElement::kComponentTypeEdit);
    ASSERT_TRUE(m_tree->SetFocus(edit));
    ASSERT_TRUE(m_tree->EnterModalMode(edit));
    m_tree->CreateAction("a");
    m_tree->CreateTimer("t");
    GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
    m_tree->SetDefaultFont(font);
    EXPECT_EQ(font->GetReferenceCount(), 2u);

    m_tree->Clear();
    EXPECT_EQ(m_tree->GetElementCount(), 0u);
    EXPECT_EQ(m_tree->GetRootCount(), 0u);
    EXPECT_EQ(m_tree->GetActionCount(), 0u);
    EXPECT_EQ(m_tree->GetTimerCount(), 0u);
    EXPECT_EQ(m_tree->GetModalCount(), 0u);
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
    EXPECT_EQ(m_tree->GetDefaultFont(), nullptr);
    EXPECT_EQ(font->GetReferenceCount(), 1u);
    EXPECT_NE(m_tree->CreateElement(HUDElement::kComponentTypeLabel, "box"), nullptr);
    EXPECT_NE(m_tree->CreateAction("a"), nullptr);
    font->Release();
}

TEST_F(HUDTreeTest, SetFocusNeedsARegisteredVisibleActiveFocusableElement)
{
    HUDElement* focused = New(HUDElement::kComponentTypeEdit);
    ASSERT_TRUE(m_tree->SetFocus(focused));
    HUDElement* hidden = New(HUDElement::kComponentTypeButton);
    hidden->SetVisible(false);
    HUDElement* inactive = New(HUDElement::kComponentTypeButton);
    inactive->SetActive(false);
    HUDElement* label = New(HUDElement::kComponentTypeLabel);
    label->SetActive(true);
    HUDElement stranger;
    stranger.SetKind(HUDElement::kComponentTypeButton);
    for (HUDElement* refused : {hidden, inactive, label, &stranger})
    {
        EXPECT_FALSE(m_tree->SetFocus(refused));
        EXPECT_EQ(m_tree->GetFocusedElement(), focused);
    }
    EXPECT_TRUE(m_tree->SetFocus(nullptr));
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
}

TEST_F(HUDTreeTest, ModalStackHoldsEachElementOnce)
{
    HUDElement* a = New(HUDElement::kComponentTypeContainer);
    HUDElement* b = New(HUDElement::kComponentTypeContainer);
    EXPECT_TRUE(m_tree->EnterModalMode(a));
    EXPECT_FALSE(m_tree->EnterModalMode(a));
    EXPECT_TRUE(m_tree->EnterModalMode(b));
    HUDElement stranger;
    EXPECT_FALSE(m_tree->EnterModalMode(&stranger));
    EXPECT_EQ(m_tree->GetModalCount(), 2u);
    EXPECT_EQ(m_tree->GetModalElement(), b);
    EXPECT_TRUE(m_tree->LeaveModalMode(a));
    EXPECT_TRUE(m_tree->LeaveModalMode(a));
    EXPECT_EQ(m_tree->GetModalCount(), 1u);
    EXPECT_EQ(m_tree->GetModalElement(), b);
}

TEST_F(HUDTreeTest, ViewportAspectFollowsTheTargetAndTheRotation)
{
    // Before any target exists there are no pixels to measure: aspect 0.
    m_tree->SetViewport(0.0f, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ(m_tree->GetAspectRatio(), 0.0f);
    EXPECT_EQ(m_tree->GetInverseAspectRatio(), 0.0f);
    UseMainTarget(640, 480);
    GFXDevice* device = m_kernel->GetGFXDevice();
    struct Case
    {
        int16_t rotation;
        float width, height, aspect, inverse;
    } cases[] = {
        {0, 1.0f, 1.0f, 640.0f / 480.0f, 480.0f / 640.0f},
        {0, 0.5f, 1.0f, 320.0f / 480.0f, 480.0f / 320.0f},
        {90, 1.0f, 1.0f, 480.0f / 640.0f, 640.0f / 480.0f},
        {-90, 0.5f, 1.0f, 480.0f / 320.0f, 320.0f / 480.0f},
        {180, 1.0f, 1.0f, 640.0f / 480.0f, 480.0f / 640.0f},
        {0, 1.0f, 0.0f, 0.0f, 0.0f},
        {0, 0.0f, 1.0f, 0.0f, 0.0f},
        {90, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        device->SetRotationAngle(c.rotation);
        m_tree->SetViewport(0.25f, 0.0f, c.width, c.height);
        EXPECT_FLOAT_EQ(m_tree->GetAspectRatio(), c.aspect) << c.rotation << " " << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(m_tree->GetInverseAspectRatio(), c.inverse);
    }
    device->SetRotationAngle(0);
    // A user without a viewport keeps the previous rectangle and aspect.
    m_tree->SetViewport(0.25f, 0.0f, 0.5f, 1.0f);
    m_tree->SetViewport(nullptr);
    EXPECT_FALSE(m_tree->HasViewport());
    EXPECT_EQ(std::vector<float>(m_tree->GetViewport(), m_tree->GetViewport() + 4),
              (std::vector<float>{0.25f, 0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(m_tree->GetAspectRatio(), 320.0f / 480.0f);
}

TEST_F(HUDTreeTest, SetCursorPositionMovesTheDeviceMouseAsTheScripts)
{
    INPDevice* input = m_kernel->GetINPDevice();
    ASSERT_TRUE(input->IsInitialized());
    m_tree->SetCursorPosition(Vector2(0.25f, -0.5f));
    EXPECT_TRUE(m_tree->GetCursorPosition() == Vector2(0.25f, -0.5f));
    EXPECT_TRUE(input->GetPointerPosition() == Vector2(0.25f, -0.5f));
    EXPECT_TRUE(m_tree->IsCursorSetByScript());
}

TEST_F(HUDTreeTest, EqualZOrderKeepsOrderBySortIndexThenAddress)
{
    HUDElement a, b;
    HUDElement* low = &a < &b ? &a : &b;
    HUDElement* high = &a < &b ? &b : &a;
    EXPECT_TRUE(HUDTree::CompareElementsByZOrder(low, high));
    EXPECT_FALSE(HUDTree::CompareElementsByZOrder(high, low));
    high->SetSortIndex(0);
    low->SetSortIndex(1);
    EXPECT_TRUE(HUDTree::CompareElementsByZOrder(high, low));
    low->SetZOrder(0);
    EXPECT_TRUE(HUDTree::CompareElementsByZOrder(low, high));

    // New roots of equal z-order stay in creation order.
    std::vector<HUDElement*> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(New(HUDElement::kComponentTypeLabel));
    EXPECT_EQ(Roots(), made);
    made[1]->SetZOrder(200);
    made[3]->SetZOrder(3);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{made[3], made[0], made[2], made[4], made[1]}));
    made[1]->SetZOrder(127);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{made[3], made[0], made[2], made[4], made[1]}));
}

TEST_F(HUDTreeTest, SortRootElementsEqualsAStableSort)
{
    const std::vector<std::vector<uint8_t>> cases = {
        {}, {5}, {3, 1, 2}, {7, 7, 7, 7}, {9, 1, 9, 1, 9, 1}, {255, 0, 128, 127, 127, 0, 255}, {1, 2, 3, 4}};
    for (const std::vector<uint8_t>& zs : cases)
    {
        m_tree->Clear();
        m_tree->SetZSortingSuspended(true);
        std::vector<HUDElement*> made;
        for (uint8_t z : zs)
        {
            made.push_back(New(HUDElement::kComponentTypeContainer));
            made.back()->SetZOrder(z);
            // Children too, unsorted while suspended.
            for (uint8_t cz : {uint8_t(9), uint8_t(2), uint8_t(9), uint8_t(0)})
            {
                HUDElement* child = New(HUDElement::kComponentTypeLabel);
                made.back()->AddChild(child);
                child->SetZOrder(cz);
            }
        }
        EXPECT_EQ(Roots(), made);
        m_tree->SetZSortingSuspended(false);
        std::vector<HUDElement*> expected = made;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const HUDElement* a, const HUDElement* b) { return a->GetZOrder() < b->GetZOrder(); });
        m_tree->SortRootElements(true);
        EXPECT_EQ(Roots(), expected);
        for (HUDElement* root : made)
        {
            std::vector<uint8_t> childZ;
            for (uint32_t i = 0; i < root->GetChildCount(); ++i)
                childZ.push_back(root->GetChildAt(i)->GetZOrder());
            EXPECT_EQ(childZ, (std::vector<uint8_t>{0, 2, 9, 9}));
        }
    }
}

TEST_F(HUDTreeTest, CheckValidityReportsStaleParentsChildrenAndActions)
{
    HUDElement* button = New(HUDElement::kComponentTypeButton);
    HUDAction* action = m_tree->CreateAction();
    button->SetKindAction(1, action);
    button->SetEventAction(HUDElement::kEventTypeGainFocus, action);
    HUDTimer* timer = m_tree->CreateTimer();
    timer->SetOnTickAction(action);
    EXPECT_TRUE(m_tree->CheckValidity());
    m_tree->DestroyAction(action);

    // A container of another tree is no parent this tree knows.
    HUDTree* other = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    HUDElement* foreignBox = other->CreateElement(HUDElement::kComponentTypeContainer);
    HUDElement* foreignChild = other->CreateElement(HUDElement::kComponentTypeLabel);
    HUDElement* box = New(HUDElement::kComponentTypeContainer);
    box->AddChild(foreignChild);
    HUDElement* adopted = New(HUDElement::kComponentTypeLabel);
    foreignBox->AddChild(adopted);

    LogCapture::Clear();
    EXPECT_FALSE(m_tree->CheckValidity());
    auto index = [&](const HUDElement* e) {
        for (uint32_t i = 0; i < m_tree->GetElementCount(); ++i)
        {
            if (m_tree->GetElementAt(i) == e)
                return std::to_string(i);
        }
        return std::string("?");
    };
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < m_tree->GetElementCount(); ++i)
    {
        const HUDElement* e = m_tree->GetElementAt(i);
        if (e == adopted)
            expected.push_back("Component " + index(e) +
                               " has a parent that have been destroyed but that is already referenced");
        if (e == box)
            expected.push_back("Component 0 has a child that have been destroyed but that is already referenced");
        if (e == button)
            expected.push_back("Component " + index(e) + " is referencing an action that has been destroyed");
    }
    expected.push_back("Timer 0 is referencing an action that has been destroyed");
    EXPECT_EQ(Warnings(), expected);
    EXPECT_TRUE(LogCapture::LoggedIn('W', 1, "Timer 0 is referencing an action that has been destroyed"));

    // Each tree destroys what it registers.
    m_tree->DestroyElement(adopted);
    m_tree->DestroyElement(box);
    EXPECT_FALSE(other->IsElementRegistered(foreignChild));
    other->Release();
}

TEST_F(HUDTreeTest, CheckValidityReadsOnlyTheKindActionsTheKindUses)
{
    struct Case
    {
        uint8_t kind;
        uint32_t which;
        bool reported;
    } cases[] = {
        {HUDElement::kComponentTypeButton, 1, true}, {HUDElement::kComponentTypeButton, 2, true},
        {HUDElement::kComponentTypeCheck, 1, true},  {HUDElement::kComponentTypeCheck, 2, true},
        {HUDElement::kComponentTypeList, 1, true},   {HUDElement::kComponentTypeList, 2, false},
        {HUDElement::kComponentTypeEdit, 1, false},  {HUDElement::kComponentTypeEdit, 2, true},
        {HUDElement::kComponentTypeSlider, 1, false}, {HUDElement::kComponentTypeSlider, 2, true},
        {HUDElement::kComponentTypeLabel, 1, false}, {HUDElement::kComponentTypeContainer, 2, false},
    };
    for (const Case& c : cases)
    {
        m_tree->Clear();
        HUDElement* element = New(c.kind);
        HUDAction* action = m_tree->CreateAction();
        element->SetKindAction(c.which, action);
        m_tree->DestroyAction(action);
        EXPECT_EQ(m_tree->CheckValidity(), !c.reported) << int(c.kind) << " action " << c.which;
    }
    // Of the event actions, only focus and mouse ones are read.
    const uint8_t events[] = {HUDElement::kEventTypeKeyUp, HUDElement::kEventTypeMouseEnter,
                              HUDElement::kEventTypeMouseLeave, HUDElement::kEventTypeLooseFocus};
    for (uint8_t event : events)
    {
        m_tree->Clear();
        HUDElement* element = New(HUDElement::kComponentTypeLabel);
        HUDAction* action = m_tree->CreateAction();
        element->SetEventAction(event, action);
        m_tree->DestroyAction(action);
        EXPECT_EQ(m_tree->CheckValidity(), event == HUDElement::kEventTypeKeyUp) << int(event);
    }
}

TEST_F(HUDTreeTest, EditFocusAsksForTheKeyboardWhenTheFirstGameWantsIt)
{
    HUDElement* edit = New(HUDElement::kComponentTypeEdit);
    HUDElement* button = New(HUDElement::kComponentTypeButton);
    ASSERT_TRUE(m_tree->SetFocus(edit));
    EXPECT_FALSE(m_tree->IsEditFocusedForKeyboard());
    Game* game = Memory::New<Game>(kMemCategoryNone);
    GameFactory* games = m_kernel->GetGameFactory();
    ASSERT_TRUE(games->AddGame(game));
    EXPECT_FALSE(m_tree->IsEditFocusedForKeyboard());
    game->SetOption(kOptionAutomaticVirtualKeyboard, 1, 0);
    EXPECT_TRUE(m_tree->IsEditFocusedForKeyboard());
    ASSERT_TRUE(m_tree->SetFocus(button));
    EXPECT_FALSE(m_tree->IsEditFocusedForKeyboard());
    m_tree->SetFocus(nullptr);
    EXPECT_FALSE(m_tree->IsEditFocusedForKeyboard());
    games->RemoveGame(game);
    game->Release();
}

} // namespace
