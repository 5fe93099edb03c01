// The tree's input step: presses, releases, hovering, modal components,
// sliders, finger-scrolled lists, typing and focus changes.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "HUDFixture.h"

using namespace Orrery::EngineCore;

namespace {

// Plays a pointer and a keyboard against the tree and checks how it reacts. Frame() puts the
// pointer and button state into the input device and then calls UpdateFromInput(), which finds
// presses and releases by the change since the frame before, so a click takes two frames.
// Reactions are seen through actions that sleep once started: Frame() stops them first, so
// Running() afterwards holds just what that frame started. Coordinates run from -1 to 1 across the
// viewport, and an element lies centred on its position.
class HUDTreeInputTest : public HUDFixture::Test
{
protected:
    void SetUp() override
    {
        HUDFixture::Test::SetUp();
        m_input = Kernel::GetInstance()->GetINPDevice();
        ASSERT_NE(m_input, nullptr);
        ASSERT_TRUE(m_input->EnableVirtualMouse());
        m_tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    }
    // One input frame with the pointer at p (viewport space) and the left button as given.
    void Frame(Vector2 p, bool down)
    {
        // StartAction() refuses an action that is still running, so without this stop a second
        // start would go unseen. The stop is immediate, as a deferred one would wait for Update(),
        // which these tests do not call.
        for (HUDAction* a : m_actions)
            m_tree->StopAction(a, false);
        m_input->SetVirtualMousePosition(p.x, p.y);
        m_input->SetVirtualMouseButtonDown(0, down);
        m_tree->UpdateFromInput(false);
    }
    void Click(Vector2 p)
    {
        // The second frame stops what the press started, so after a click only the release's
        // actions are left running.
        Frame(p, true);
        Frame(p, false);
    }
    HUDElement* Interactive(uint8_t kind, Vector2 position, Vector2 size)
    {
        HUDElement* e = New(kind);
        e->SetPosition(position);
        e->SetSize(size);
        e->SetActive(true);
        e->SetFlag(HUDElement::kFlagFocusable, true);
        return e;
    }
    // An action that stays running once started.
    HUDAction* Action()
    {
        HUDAction* action = m_tree->CreateAction();
        HUDAction::Argument ms;
        ms.type = HUDAction::kValueTypeNumber;
        ms.number = 1e6f;
        action->BeginCommand(HUDAction::kCommandTypeSleep);
        action->PushCommandArgument(ms);
        action->EndCommand();
        m_actions.push_back(action);
        return action;
    }
    // Keeps the order of the tree's list, which the focus test relies on to tell which action
    // started first.
    std::vector<HUDAction*> Running() const
    {
        std::vector<HUDAction*> running;
        for (uint32_t i = 0; i < m_tree->GetRunningActionCount(); ++i)
            running.push_back(m_tree->GetRunningActionAt(i));
        return running;
    }

    INPDevice* m_input = nullptr;
    std::vector<HUDAction*> m_actions;
};

TEST_F(HUDTreeInputTest, ButtonClicksCountOnlyWhenReleasedOverThePressedButton)
{
    HUDElement* button = Interactive(HUDElement::kComponentTypeButton, Vector2(0.0f, 0.0f), Vector2(0.5f, 0.5f));
    HUDAction* onClick = Action();
    HUDAction* onClicked = Action();
    // Slot 1 starts on the press, slot 2 on the release over the button.
    button->SetKindAction(1, onClick);
    button->SetKindAction(2, onClicked);
    Frame(Vector2(0.0f, 0.0f), false);
    EXPECT_EQ(m_tree->GetHoveredElement(), button);
    Frame(Vector2(0.0f, 0.0f), true);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{onClick});
    EXPECT_EQ(m_tree->GetFocusedElement(), button);
    EXPECT_EQ(m_tree->GetPressedElement(), button);
    // Still on the button, which reaches 0.25 to each side, and still held: no new press, so
    // nothing starts.
    Frame(Vector2(0.1f, 0.0f), true);
    EXPECT_TRUE(Running().empty());
    Frame(Vector2(0.1f, 0.0f), false);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{onClicked});
    EXPECT_EQ(m_tree->GetPressedElement(), nullptr);
    // Released elsewhere: no on-clicked.
    Frame(Vector2(0.0f, 0.0f), true);
    Frame(Vector2(0.9f, 0.9f), true);
    Frame(Vector2(0.9f, 0.9f), false);
    EXPECT_TRUE(Running().empty());
}

TEST_F(HUDTreeInputTest, APressOnAnInactiveComponentIsAPressOnNothing)
{
    HUDElement* button = Interactive(HUDElement::kComponentTypeButton, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f));
    // Created after the button, so it lies on top of it. Being inactive, it stops the press from
    // falling through to the button, and the default action starts instead.
    HUDElement* cover = Interactive(HUDElement::kComponentTypeLabel, Vector2(0.0f, 0.0f), Vector2(0.5f, 0.5f));
    cover->SetActive(false);
    HUDAction* defaultOnClick = Action();
    HUDAction* onClick = Action();
    m_tree->SetDefaultOnClickAction(defaultOnClick);
    button->SetKindAction(1, onClick);
    ASSERT_TRUE(m_tree->SetFocus(button));
    Frame(Vector2(0.0f, 0.0f), false);
    Frame(Vector2(0.0f, 0.0f), true);
    EXPECT_EQ(m_tree->GetUnderCursorElement(), cover);
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{defaultOnClick});
}

TEST_F(HUDTreeInputTest, AModalComponentKeepsOthersFromHoverPressAndClick)
{
    HUDElement* outside = Interactive(HUDElement::kComponentTypeButton, Vector2(-0.5f, 0.0f), Vector2(0.5f, 0.5f));
    HUDElement* dialog = Interactive(HUDElement::kComponentTypeContainer, Vector2(0.5f, 0.0f), Vector2(0.5f, 0.5f));
    HUDElement* ok = Interactive(HUDElement::kComponentTypeButton, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    dialog->AddChild(ok);
    HUDAction* enter = Action();
    HUDAction* click = Action();
    outside->SetEventAction(HUDElement::kEventTypeMouseEnter, enter);
    outside->SetKindAction(1, click);
    outside->SetKindAction(2, click);
    ASSERT_TRUE(m_tree->EnterModalMode(dialog));
    Frame(Vector2(-0.5f, 0.0f), false);
    Click(Vector2(-0.5f, 0.0f));
    EXPECT_TRUE(Running().empty());
    // The pointer spent three frames over outside without hovering or focusing it.
    EXPECT_EQ(m_tree->GetHoveredElement(), nullptr);
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
    // Children of the modal component still react: the press reaches ok inside the dialog.
    Frame(Vector2(0.5f, 0.0f), true);
    EXPECT_EQ(m_tree->GetPressedElement(), ok);
}

TEST_F(HUDTreeInputTest, ACheckBoxTogglesOnceOnAReleaseOverItself)
{
    HUDElement* check = Interactive(HUDElement::kComponentTypeCheck, Vector2(0.0f, 0.0f), Vector2(0.5f, 0.5f));
    HUDAction* on = Action();
    HUDAction* off = Action();
    // Slot 1 starts when the box becomes checked, slot 2 when it becomes unchecked.
    check->SetKindAction(1, on);
    check->SetKindAction(2, off);
    Click(Vector2(0.0f, 0.0f));
    EXPECT_TRUE(check->GetKindFlags() & HUDElement::kCheckChecked);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{on});
    Frame(Vector2(0.0f, 0.0f), true);
    Frame(Vector2(0.9f, 0.9f), false);
    EXPECT_TRUE(check->GetKindFlags() & HUDElement::kCheckChecked);
    Click(Vector2(0.0f, 0.0f));
    EXPECT_FALSE(check->GetKindFlags() & HUDElement::kCheckChecked);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{off});
}

TEST_F(HUDTreeInputTest, ASliderPressedOnItsTrackJumpsToThePointerHalfwayRoundingDown)
{
    // Across the viewport, range 0..10. Without a render target the aspect is 0
    // and the thumb has no width: q = 10 u.
    HUDElement* slider = Interactive(HUDElement::kComponentTypeSlider, Vector2(0.0f, 0.0f), Vector2(2.0f, 0.2f));
    slider->SetSliderRange(0, 10);
    slider->SetSliderValue(0);
    HUDAction* changed = Action();
    slider->SetKindAction(2, changed);
    // u = (-0.5 + 1) / 2 = 0.25, so q = 2.5 and the half rounds down to 2. Slot 2 starts in the
    // press frame itself.
    Frame(Vector2(-0.5f, 0.0f), true); // 2.5

    EXPECT_EQ(slider->GetSliderValue(), 2);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{changed});
    // Held, the value follows the pointer, also off the slider.
    Frame(Vector2(0.99f, 0.9f), true);
    // u = 0.995 gives q = 9.95, which becomes 10, so the rounding goes to the nearest value and is
    // no plain cut. The pointer's y of 0.9 is well above the slider, which reaches up to 0.1.
    EXPECT_EQ(slider->GetSliderValue(), 10);
    Frame(Vector2(0.99f, 0.9f), false);
}

TEST_F(HUDTreeInputTest, FingerScrolledListsTapToSelectAndHandOnTheirVelocity)
{
    HUDElement* list = Interactive(HUDElement::kComponentTypeList, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f));
    list->SetListItemsHeight(0.25f);
    // 20 rows of 0.25 make 5.0 against a list height of 2.0, so there is something to scroll. Row
    // 0 spans y from 1.0 down to 0.75, where the tap at 0.9 lands.
    for (int i = 0; i < 20; ++i)
        list->AddListItem(String("row"), nullptr);
    list->EnableListFingerScrolling(true);
    HUDAction* selection = Action();
    list->SetListOnSelectionChangedAction(selection);
    // A still tap on the first row: press, one still frame, release.
    Frame(Vector2(0.0f, 0.9f), true);
    Frame(Vector2(0.0f, 0.9f), true);
    // The row is not selected while the finger is down, as the press may yet turn into a drag.
    EXPECT_FALSE(list->IsListItemSelectedAt(0));
    Frame(Vector2(0.0f, 0.9f), false);
    EXPECT_TRUE(list->IsListItemSelectedAt(0));
    EXPECT_EQ(Running(), std::vector<HUDAction*>{selection});
    // A drag up scrolls and leaves its last velocity to the list.
    Frame(Vector2(0.0f, -0.5f), true);
    Frame(Vector2(0.0f, -0.3f), true);
    // The release frame itself moves by 0.4, so the list is still in motion when the finger lifts.
    Frame(Vector2(0.0f, 0.1f), false);
    EXPECT_GT(list->GetListVerticalScrollTarget(), 0.0f);
    EXPECT_GE(list->GetListFingerScrollVelocity(), 0.002f);
    EXPECT_FALSE(list->IsListItemSelectedAt(2));
    // A drag that stops before the release hands 0 on.
    Frame(Vector2(0.0f, -0.5f), true);
    Frame(Vector2(0.0f, -0.2f), true);
    // The 0.3 moved one frame earlier no longer counts, since the pointer stands still in the
    // release frame.
    Frame(Vector2(0.0f, -0.2f), false);
    EXPECT_EQ(list->GetListFingerScrollVelocity(), 0.0f);
}

TEST_F(HUDTreeInputTest, TypingInsertsKeysInTheFixedOrderAndEventsAsUTF8)
{
    HUDElement* edit = Interactive(HUDElement::kComponentTypeEdit, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.5f));
    ASSERT_TRUE(m_tree->SetFocus(edit));
    m_input->SetKeyboardPresent(true);
    // Keys 1 then 0 go down within one frame; the key sets are read.
    m_input->EnableKeyboardEvents(true);
    // The character field is 0, so the text has to come from the key codes: 0 types a and 1 types
    // b. The result is ab although 1 went down first.
    m_input->PushKeyboardEvent({0, 1, 1, 0});
    m_input->PushKeyboardEvent({0, 0, 1, 0});
    // Both events are taken out before events are switched off, leaving the tree the key sets to
    // read.
    ASSERT_NE(m_input->PopKeyboardEvent(), nullptr);
    ASSERT_NE(m_input->PopKeyboardEvent(), nullptr);
    m_input->EnableKeyboardEvents(false);
    m_tree->UpdateFromInput(false);
    EXPECT_STREQ(edit->GetText().GetBuffer(), "ab");
    m_tree->UpdateFromInput(false); // still down: nothing new
    EXPECT_STREQ(edit->GetText().GetBuffer(), "ab");

    // UTF-8 events insert the encoded character; a key release inserts nothing.
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    edit->SetEditText(String(""));
    m_input->EnableKeyboardEvents(true);
    // U+00E9 becomes the two bytes C3 A9 and U+20AC the three bytes E2 82 AC; the third event has
    // its down field at 0 and adds nothing.
    m_input->PushKeyboardEvent({0x00E9, 120, 1, 0});
    m_input->PushKeyboardEvent({0x20AC, 121, 1, 0});
    m_input->PushKeyboardEvent({0x0041, 122, 0, 0});
    // Here the events stay switched on and queued, so the tree takes them from the queue itself.
    m_tree->UpdateFromInput(false);
    EXPECT_STREQ(edit->GetText().GetBuffer(), "\xC3\xA9\xE2\x82\xAC");
}

TEST_F(HUDTreeInputTest, FocusChangesStartLooseThenGainActions)
{
    HUDElement* a = Interactive(HUDElement::kComponentTypeButton, Vector2(-0.5f, 0.0f), Vector2(0.5f, 0.5f));
    HUDElement* b = Interactive(HUDElement::kComponentTypeButton, Vector2(0.5f, 0.0f), Vector2(0.5f, 0.5f));
    HUDAction* looseA = Action();
    HUDAction* gainB = Action();
    a->SetEventAction(HUDElement::kEventTypeLooseFocus, looseA);
    b->SetEventAction(HUDElement::kEventTypeGainFocus, gainB);
    Click(Vector2(-0.5f, 0.0f));
    // The click left a focused. Focus moves on the press already, without waiting for the release,
    // so both actions start in this one frame.
    Frame(Vector2(0.5f, 0.0f), true);
    EXPECT_EQ(Running(), (std::vector<HUDAction*>{looseA, gainB}));
    // Suspended input drops the focus.
    m_tree->UpdateFromInput(true);
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
}

} // namespace
