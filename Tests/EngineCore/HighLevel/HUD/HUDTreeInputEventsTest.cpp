// Input events reaching the users' scripts, with and without bindings.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDKeyTable.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "GameFixture.h"

using namespace Orrery::EngineCore;

namespace {

class HUDTreeInputEventsTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_input = m_kernel->GetINPDevice();
        m_input->EnableMultiTouch();
        m_input->SetKeyboardPresent(true);
        m_model = NewModel("M",
                           {{"onTouchSequenceBegin", 0},
                            {"onTouchSequenceChange", 0},
                            {"onTouchSequenceEnd", 0},
                            {"onMouseMove", 0},
                            {"onMouseButtonDown", 0},
                            {"onKeyboardKeyDown", 0},
                            {"onKeyboardKeyUp", AIHandler::kFlagCustomEvent},
                            {"onPressed", AIHandler::kFlagCustomEvent}},
                           {}, nullptr, GameFixture::kTraceArguments);
        m_user = NewUser(1, {m_model});
        m_hud = m_user->GetHUDTree();
        ASSERT_NE(m_hud, nullptr);
    }
    std::string Step()
    {
        m_hud->UpdateFromInput(false);
        Frame(0.0f);
        return Trace();
    }
    // An edit box over the view's lower half, with the focus.
    HUDElement* FocusedEdit()
    {
        HUDElement* edit = m_hud->CreateElement(HUDElement::kComponentTypeEdit, "E");
        if (!edit)
            return nullptr;
        edit->SetSize(Vector2(1.0f, 0.5f));
        edit->SetActive(true);
        edit->SetFlag(HUDElement::kFlagFocusable, true);
        EXPECT_TRUE(m_hud->SetFocus(edit));
        return edit;
    }
    void Key(uint8_t code, bool down)
    {
        m_input->EnableKeyboardEvents(true);
        m_input->PushKeyboardEvent({0, code, static_cast<uint8_t>(down), 0});
        m_input->PopKeyboardEvent();
        m_input->EnableKeyboardEvents(false);
    }

    INPDevice* m_input = nullptr;
    AIModel* m_model = nullptr;
    GamePlayer* m_user = nullptr;
    HUDTree* m_hud = nullptr;
};

TEST_F(HUDTreeInputEventsTest, TouchSequencesBeginChangeAndEndInOneFrame)
{
    m_input->SetTouch(0, 1, 1, 0.5f, 0.25f);
    EXPECT_EQ(Step(), "onTouchSequenceBegin;onTouchSequenceChange;[1][0.5][0.25][0][0][0][0][0][0][0][0][0][0][0][0]");
    EXPECT_EQ(Step(), ""); // unchanged
    m_input->SetTouch(0, 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(Step(), "onTouchSequenceChange;[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]onTouchSequenceEnd;");
}

TEST_F(HUDTreeInputEventsTest, PointerAndKeyEventsSkipScriptMovesAndDisabledHandlers)
{
    ASSERT_TRUE(m_input->EnableVirtualMouse());
    Step(); // a new tree's cursor counts as placed by the script
    m_input->SetVirtualMousePosition(0.5f, 0.5f);
    const std::string move = Step();
    EXPECT_EQ(move.rfind("onMouseMove;[0.5][0.5]", 0), 0u) << move;
    EXPECT_EQ(std::count(move.begin(), move.end(), '['), 10);
    m_hud->SetCursorPosition(Vector2(0.0f, 0.0f));
    EXPECT_EQ(Step(), "");
    m_input->SetVirtualMouseButtonDown(5, true); // buttons 5 to 7 send nothing
    EXPECT_EQ(Step(), "");
    Key(7, true);
    EXPECT_EQ(Step(), "onKeyboardKeyDown;[7]");
    Key(7, false);
    EXPECT_EQ(Step(), ""); // its handler is disabled
}

// Keys are sent in ascending order across the words of the key set, and a
// word with no transition sends nothing.
TEST_F(HUDTreeInputEventsTest, KeysOfSeveralWordsGoDownInAscendingOrder)
{
    Key(200, true);
    Key(3, true);
    Key(40, true);
    EXPECT_EQ(Step(), "onKeyboardKeyDown;[3]onKeyboardKeyDown;[40]onKeyboardKeyDown;[200]");
    EXPECT_EQ(Step(), "");
    Key(63, true); // the last key of a word already seen
    EXPECT_EQ(Step(), "onKeyboardKeyDown;[63]");
}

// A held key's repeats (presses of the key already down, one a frame) type
// again in the focused edit box and reach no script: its handler hears one
// press. A character without a code of its own types only into UTF-8.
TEST_F(HUDTreeInputEventsTest, RepeatsTypeInTheFocusedBoxAndAreNoPress)
{
    HUDElement* edit = FocusedEdit();
    ASSERT_NE(edit, nullptr);
    m_input->EnableKeyboardEvents(true);
    auto press = [&](uint32_t character, uint8_t code) {
        m_input->PushKeyboardEvent({character, code, 1, 0});
        const std::string heard = Step();
        m_input->Update();
        return heard;
    };
    EXPECT_EQ(press('x', 23), "onKeyboardKeyDown;[23]");
    EXPECT_EQ(press('x', 23), "");
    EXPECT_EQ(press('x', 23), "");
    EXPECT_STREQ(edit->GetText().GetBuffer(), "xxx");
    EXPECT_EQ(press(0, 76), "onKeyboardKeyDown;[76]");
    EXPECT_EQ(press(0, 76), "");
    EXPECT_STREQ(edit->GetText().GetBuffer(), "x");
    EXPECT_EQ(press('^', HUDKeyTable::kKeyCodeOtherCharacter), "onKeyboardKeyDown;[255]");
    EXPECT_STREQ(edit->GetText().GetBuffer(), "x");
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    EXPECT_EQ(press('^', HUDKeyTable::kKeyCodeOtherCharacter), "");
    EXPECT_STREQ(edit->GetText().GetBuffer(), "x^");
}

// The repeats a slow frame met typed once however many the keyboard sent,
// and a character past 16 bits (an emoji) typed nothing. Each repeat types
// now, in its press's frame too, which the handler hears once; a UTF-8 box
// takes an emoji's four bytes and no value that is not a character.
TEST_F(HUDTreeInputEventsTest, EveryRepeatAndAnEmojiTypeInTheFocusedBox)
{
    HUDElement* edit = FocusedEdit();
    ASSERT_NE(edit, nullptr);
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    m_input->EnableKeyboardEvents(true);
    m_input->PushKeyboardEvent({'x', 23, 1, 0});
    for (int i = 0; i < 5; ++i)
        m_input->PushKeyboardEvent({'x', 23, 1, 1});
    EXPECT_EQ(Step(), "onKeyboardKeyDown;[23]");
    m_input->Update();
    m_input->PushKeyboardEvent({'x', 23, 0, 0});
    m_input->PushKeyboardEvent({0x1F600, HUDKeyTable::kKeyCodeOtherCharacter, 1, 0});
    for (uint32_t notCharacter : {0xD800u, 0x110000u})
        m_input->PushKeyboardEvent({notCharacter, HUDKeyTable::kKeyCodeOtherCharacter, 1, 1});
    EXPECT_EQ(Step(), "onKeyboardKeyDown;[255]");
    EXPECT_STREQ(edit->GetText().GetBuffer(), "xxxxxx\xF0\x9F\x98\x80");
}

TEST_F(HUDTreeInputEventsTest, BindingsReplaceThePerUserEvents)
{
    ASSERT_TRUE(m_input->EnableVirtualMouse());
    m_hud->AddInputEventMapping(3, 0, 255, "M");      // sends nothing
    m_hud->AddInputEventMapping(9, 0, 255, "M");      // nor kinds above 8
    m_hud->AddInputEventMapping(4, 256 + 7, 255, "M"); // filters above 255 never match
    m_input->SetTouch(0, 1, 1, 0.5f, 0.25f);
    Key(7, true);
    m_input->SetVirtualMousePosition(0.5f, 0.5f);
    EXPECT_EQ(Step(), "");
    m_hud->AddInputEventMapping(1, 0, 255, "M");
    m_hud->AddInputEventMapping(1, 0, 255, "M"); // bound twice, sent twice
    m_input->SetVirtualMouseButtonDown(0, true);
    const std::string down = Step();
    EXPECT_EQ(down.rfind("onMouseButtonDown;[0.5][0.5]", 0), 0u) << down;
    EXPECT_EQ(std::count(down.begin(), down.end(), '['), 16); // 8 numbers, twice
}

TEST_F(HUDTreeInputEventsTest, ATouchPressesAButtonWhoseActionReachesTheScriptInTheSameFrame)
{
    // As the client stores a touch: the touch record and a pointer press at its place.
    HUDElement* button = m_hud->CreateElement(HUDElement::kComponentTypeButton);
    ASSERT_NE(button, nullptr);
    button->SetSize(Vector2(1.0f, 1.0f));
    button->SetActive(true);
    button->SetFlag(HUDElement::kFlagFocusable, true);
    HUDAction* onClick = m_hud->CreateAction();
    ASSERT_NE(onClick, nullptr);
    HUDAction::Argument user, model, handler;
    user.type = HUDAction::kValueTypePointer;
    user.pointer = HUDAction::MakeStoredReference(HUDAction::kStoredUser, m_user->GetSerialNumber());
    model.type = handler.type = HUDAction::kValueTypeString;
    model.string = "M";
    handler.string = "onPressed";
    ASSERT_TRUE(onClick->BeginCommand(HUDAction::kCommandTypeSendEventToUser));
    for (const HUDAction::Argument& a : {user, model, handler})
        ASSERT_TRUE(onClick->PushCommandArgument(a));
    onClick->EndCommand();
    button->SetKindAction(1, onClick);
    m_hud->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    m_input->SetMousePresent(true); // as the platform sets it
    m_input->SetTouch(0, 1, 1, 0.25f, 0.25f);
    m_input->PushPointerMove(0.25f, 0.25f);
    m_input->PushPointerButton(0, true);
    m_input->Update();
    m_hud->UpdateFromInput(false);
    EXPECT_EQ(m_hud->GetPressedElement(), button);
    ASSERT_TRUE(m_hud->Update(0.0f));
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onMouseButtonDown;[0][0.25][0.25][0][0][0][0][0][0]"
                       "onTouchSequenceBegin;onTouchSequenceChange;[1][0.25][0.25][0][0][0][0][0][0][0][0][0][0][0][0]"
                       "onPressed;");
}

} // namespace
