/*
 * Drives the HUD natives that build and run actions, control timers, pick components and handle
 * focus and modal mode, and checks them against the state of the HUD objects behind them. The
 * fixture opens the game with user 0 and takes the HUD tree from that user; the tests make
 * elements, actions and timers directly on the tree and pass them to natives as handles. A command
 * is built by begin, push and end calls in that order, and a started action does its work when the
 * tree updates. Warnings are read from LogCapture, which has to be cleared between batches for the
 * exact comparisons to hold.
 */
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "HexText.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace HUDActionNativesTest {

using namespace NativeFixture;
typedef std::vector<std::string> Texts;

// The game's current user (id 0) runs the model "Hero"; its HUD is m_tree.
class AINative_HUDActionsTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // A fatal failure inside OpenWithUser would not end SetUp by itself; the wrapper does,
        // before m_user is read.
        ASSERT_NO_FATAL_FAILURE(OpenWithUser(0));
        m_tree = m_user->GetHUDTree();
        ASSERT_NE(m_tree, nullptr);
        // Messages logged while the game opens would otherwise turn up in the exact log
        // comparisons of the tests.
        LogCapture::Clear();
    }

    Value User() { return Handle(AIScriptHost::kHandleUser, m_user); }
    // The overloads choose the handle kind from the pointer's static type, so kind and pointer
    // cannot be mismatched in a test.
    Value Of(HUDAction* action) { return Handle(AIScriptHost::kHandleHUDAction, action); }
    Value Of(HUDTimer* timer) { return Handle(AIScriptHost::kHandleHUDTimer, timer); }
    Value Of(HUDElement* element) { return Handle(AIScriptHost::kHandleHUDComponent, element); }

    std::string Bytes(const HUDAction* action)
    {
        return ToHex(action->GetCommandBuffer().GetData(), action->GetCommandBuffer().GetSize());
    }
    // A pointer-wide tag-10 argument.
    static std::string Reference(uint64_t value)
    {
        // The width follows the build's pointer size and the bytes keep the machine's own order.
        // In a 64-bit build Reference(0) is "0a" followed by sixteen zero digits.
        uint8_t bytes[sizeof(void*)];
        const uintptr_t word = static_cast<uintptr_t>(value);
        std::memcpy(bytes, &word, sizeof bytes);
        return "0a" + ToHex(bytes, sizeof bytes);
    }
    static std::string StoredReference(HUDAction::StoredReferenceKind kind, uint32_t number)
    {
        // Users and objects are stored as a kind and a serial number packed into a pointer-sized
        // value, not as an address. The expected bytes come from the same packing function, so
        // they follow its layout.
        return Reference(reinterpret_cast<uintptr_t>(HUDAction::MakeStoredReference(kind, number)));
    }

    // A tagged action whose program sleeps long enough to keep running.
    HUDAction* SleepingAction(const char* tag)
    {
        HUDAction* action = m_tree->CreateAction(tag);
        HUDAction::Argument sleep;
        sleep.type = HUDAction::kValueTypeNumber;
        sleep.number = 100000.0f;
        // The push has to stand between begin and end, because an action is locked outside that
        // pair and drops the argument.
        action->BeginCommand(HUDAction::kCommandTypeSleep);
        action->PushCommandArgument(sleep);
        action->EndCommand();
        return action;
    }

    HUDTree* m_tree = nullptr;
};

// A native's colour commands lost a channel's ninth bit as a script's did.
TEST_F(AINative_HUDActionsTest, ActionColorCommandsSpillPast255)
{
    HUDAction* action = m_tree->CreateAction("k");
    HUDElement* component = m_tree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    Call("hud.beginActionCommand", {Of(action), Number(HUDAction::kCommandTypeSetBackgroundColor)});
    // The last channel is 256: a 1 in the ninth bit and 0 in the low eight. That bit spills into
    // the channel before it, which goes from 0 to 1, while the last one reads 0. Hence 255,0,1,0.
    for (const Value& argument : {Of(component), Number(255), Number(0), Number(0), Number(256)})
        Call("hud.pushActionCommandArgument", {Of(action), argument});
    Call("hud.endActionCommand", {Of(action)});
    EXPECT_EQ(Call("hud.callAction", {User(), Text("k")}), "true");
    // The call above starts the action; its colour command runs in this update, so the colour is
    // read afterwards.
    m_tree->Update(0.1f);
    EXPECT_EQ(Call("hud.getComponentBackgroundColor", {Of(component)}), "255,0,1,0");
}

// The local user (id 0) pushed as a handle was stored as 0, which the
// action read as no user: "Could not send message to ai", the event lost.
TEST_F(AINative_HUDActionsTest, ActionsSendEventsToTheUserNumberedZeroAndToObjects)
{
    // The test depends on this id, since 0 is the value that could be mistaken for no user.
    ASSERT_EQ(m_user->GetID(), 0u);
    HUDAction* action = m_tree->CreateAction("Send");
    // Three sends go into one action, and the number tells them apart in the trace: 7 for the
    // user, 8 for the object, 9 for the nil target.
    const struct
    {
        uint8_t command;
        Value target;
        float number;
    } sends[] = {{HUDAction::kCommandTypeSendEventToUser, User(), 7.0f},
                 {HUDAction::kCommandTypeSendEventToObject, ObjectHandle(m_object), 8.0f},
                 {HUDAction::kCommandTypeSendEventToUser, Nil(), 9.0f}};
    for (const auto& send : sends)
    {
        Call("hud.beginActionCommand", {Of(action), Number(send.command)});
        for (const Value& argument : {send.target, Text("Hero"), Text("onEvent"), Number(send.number)})
            Call("hud.pushActionCommandArgument", {Of(action), argument});
        Call("hud.endActionCommand", {Of(action)});
    }
    EXPECT_EQ(Call("hud.callAction", {User(), Text("Send")}), "true");
    m_tree->Update(0.1f);
    // The update runs the sends; a frame of zero length then lets the scripts handle the events
    // before the trace is read.
    Frame(0.0f);
    // The events arrive in the order of the sends, and the 9 is missing because its target was
    // nil.
    EXPECT_EQ(Trace(), "onEvent;[7]onEvent;[8]");
    // None stays none.
    EXPECT_EQ(LogCapture::Texts('W'), Texts{"Could not send message to ai : \"Hero\""});
}

TEST_F(AINative_HUDActionsTest, CommandBytesByArgumentType)
{
    HUDAction* action = m_tree->CreateAction(nullptr);
    HUDElement* component = m_tree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    // Locked before the first begin: the action says so, once, and keeps nothing.
    Call("hud.pushActionCommandArgument", {Of(action), Number(1)});
    EXPECT_EQ(LogCapture::Messages(), (Texts{"HUD : Trying to push an argument into a locked action..."}));
    EXPECT_FALSE(action->HasCommands());
    LogCapture::Clear();

    // A command number above 255 shows that one byte of it is kept: 300 is 256 + 44, and 44 is 2c.
    Call("hud.beginActionCommand", {Of(action), Number(300)});
    const Value arguments[] = {Text("abc"), Boolean(true), Number(1.5f), Text("12"), Nil(),
                               Of(component), ObjectHandle(m_object), User(), HandleNumber(99999)};
    for (const Value& argument : arguments)
        Call("hud.pushActionCommandArgument", {Of(action), argument});
    Call("hud.pushActionCommandRuntimeArgument", {Of(action), Number(3)});
    Call("hud.endActionCommand", {Of(action)});
    // The program is a command byte, then a tag and a payload per argument, then ff. Text is tag
    // 09, a four-byte length that counts the terminator, and the characters, so "abc" has length
    // 4. A boolean is tag 01 and one byte. A number is tag 08 and a four-byte float, low byte
    // first: 1.5 is 3fc00000 and is written 0000c03f.
    const std::string expected = "2c"                                             // 300's low byte
                                 "090400000061626300"                             // "abc" with its terminator
                                 "0101"                                           // true
                                 "080000c03f"                                     // 1.5f
                                 "09030000003132" "00"                            // a numeric text stays text
                                 + Reference(0)                                   // nil
                                 + Reference(reinterpret_cast<uintptr_t>(component)) // a HUD part: its address
                                 + StoredReference(HUDAction::kStoredObject, m_object->GetSerialNumber()) // an object: its serial number
                                 + StoredReference(HUDAction::kStoredUser, m_user->GetSerialNumber()) // a user: its serial number
                                 + Reference(0)                                   // a handle to nothing
                                 + "0b03"                                         // runtime value 3
                                   "ff";
    EXPECT_EQ(Bytes(action), expected);
    // Silence here shows that begin had opened the lock for both kinds of push, including the
    // arguments that were stored as nothing.
    EXPECT_TRUE(LogCapture::Messages().empty());
    // Locked again after the end.
    Call("hud.pushActionCommandRuntimeArgument", {Of(action), Number(1)});
    EXPECT_EQ(LogCapture::Messages(), (Texts{"HUD : Trying to push an argument into a locked action..."}));
    EXPECT_EQ(Bytes(action), expected);

    // Bad action handles change nothing.
    for (const char* name : {"hud.beginActionCommand", "hud.pushActionCommandArgument",
                             "hud.pushActionCommandRuntimeArgument", "hud.endActionCommand"})
        ExpectBadHandlesGive(name, {Of(action), Number(1)}, 0, "");
    // The action already holds a finished program, so a write that slipped through a bad handle
    // would show up in its bytes.
    EXPECT_EQ(Bytes(action), expected);
}

TEST_F(AINative_HUDActionsTest, Timers)
{
    HUDTimer* timer = m_tree->CreateTimer(nullptr);
    HUDAction* action = m_tree->CreateAction(nullptr);
    Call("hud.setTimerOnTickAction", {Of(timer), Of(action)});
    // A nil action does not clear the timer's tick action: the one set just before stays in place.
    Call("hud.setTimerOnTickAction", {Of(timer), Nil()});
    EXPECT_EQ(timer->GetOnTickAction(), action);
    // A negative tick time is stored as given, without clamping.
    Call("hud.setTimerTickTime", {Of(timer), Number(-2.5f)});
    EXPECT_EQ(timer->GetTickTime(), -2.5f);
    Call("hud.setTimerTickTime", {Of(timer), Number(4)});

    Call("hud.startTimer", {Of(timer)});
    timer->Update(1.0f);
    // Starting a timer that already runs sets its count back to zero, so the second counted above
    // is lost. A paused timer, tried next, behaves differently.
    Call("hud.startTimer", {Of(timer)});
    EXPECT_EQ(timer->GetElapsedTime(), 0.0f);
    // A paused timer goes on where it stood; a stopped one keeps its count.
    timer->Update(1.0f);
    timer->Pause();
    Call("hud.startTimer", {Of(timer)});
    EXPECT_EQ(timer->GetElapsedTime(), 1.0f);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_FALSE(timer->IsPaused());
    Call("hud.stopTimer", {Of(timer)});
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(timer->GetElapsedTime(), 1.0f);

    for (const char* name : {"hud.setTimerTickTime", "hud.startTimer", "hud.stopTimer", "hud.setTimerOnTickAction"})
        ExpectBadHandlesGive(name, {Of(timer), Of(action)}, 0, "");
    // The timer was stopped and its tick time set to 4 before the bad handles were tried, so a
    // start or a write that got through would show here.
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(timer->GetTickTime(), 4.0f);
}

TEST_F(AINative_HUDActionsTest, CallingActions)
{
    HUDAction* action = SleepingAction("a");
    // A nil user is the current user.
    EXPECT_EQ(Call("hud.callAction", {Nil(), Text("a"), Number(1), Nil(), Text("x")}), "true");
    // Three values follow the tag, but the nil is skipped with a warning and takes no slot. The
    // count is therefore 2 and "x" lands in slot 1, not slot 2.
    ASSERT_EQ(action->GetCallArgumentCount(), 2);
    EXPECT_EQ(action->GetSlotNumber(0), 1.0f);
    EXPECT_STREQ(action->GetSlotString(1), "x");
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"Unsupported argument type"}));
    LogCapture::Clear();

    // Running: refused, the arguments untouched.
    EXPECT_EQ(Call("hud.callAction", {User(), Text("a"), Boolean(true)}), "false");
    EXPECT_EQ(action->GetCallArgumentCount(), 2);
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"hud.callAction : action 'a' already running"}));
    LogCapture::Clear();

    // Natives fill the call arguments and then the registers: eight of twelve.
    Call("hud.stopAllActions", {User()});
    EXPECT_EQ(Call("hud.callAction", {User(), Text("a"), Number(1), Number(2), Number(3), Number(4), Number(5),
                                      Number(6), Number(7), Number(8), Number(9), Number(10), Number(11), Number(12)}),
              "true");
    EXPECT_EQ(action->GetCallArgumentCount(), 8);
    // Slots count from 0, so slot 7 holds the eighth argument, 8. The values 9 to 12 are the
    // dropped ones.
    EXPECT_EQ(action->GetSlotNumber(7), 8.0f);
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"hud.callAction : action 'a' takes at most 8 arguments, the others are "
                                             "dropped"}));
    LogCapture::Clear();

    // An empty program does not start; nothing is said, the arguments stay.
    HUDAction* empty = m_tree->CreateAction("e");
    EXPECT_EQ(Call("hud.callAction", {User(), Text("e"), Boolean(true)}), "false");
    // The arguments are stored even though the start fails, so the boolean can be read from slot 0
    // after a "false" result.
    EXPECT_EQ(empty->GetCallArgumentCount(), 1);
    EXPECT_TRUE(empty->GetSlotBoolean(0));
    EXPECT_TRUE(LogCapture::Warnings().empty());

    // A distant user has no HUD here.
    m_user->SetLocal(false);
    // Action "a" is still running from the call with twelve arguments. Had this call got as far as
    // the action, it would have logged "already running"; the empty warning list below shows that
    // it stopped at the user.
    EXPECT_EQ(Call("hud.callAction", {User(), Text("a")}), "false");
    m_user->SetLocal(true);
    EXPECT_TRUE(LogCapture::Warnings().empty());
}

TEST_F(AINative_HUDActionsTest, ControllingActions)
{
    HUDAction* action = SleepingAction("a");
    // Not running: pausing changes nothing, says nothing.
    Call("hud.pauseAction", {User(), Text("a")});
    EXPECT_FALSE(action->IsPaused());
    EXPECT_EQ(Call("hud.isActionPaused", {User(), Text("a")}), "false");
    ASSERT_TRUE(m_tree->StartAction(action));
    struct Row
    {
        const char* native;
        const char* running;
        const char* paused;
    };
    // The rows run in order on one action, so a resume row relies on the pause row before it. A
    // paused action still counts as running, while stopping clears both states.
    const Row rows[] = {
        {"hud.pauseAction", "true", "true"},   {"hud.resumeAction", "true", "false"},
        {"hud.pauseAllActions", "true", "true"}, {"hud.resumeAllActions", "true", "false"},
        {"hud.stopAction", "false", "false"},
    };
    for (const Row& row : rows)
    {
        // The natives for all actions are handed the tag as well; the extra argument does not
        // change their outcome.
        Call(row.native, {User(), Text("a")});
        EXPECT_EQ(Call("hud.isActionRunning", {User(), Text("a")}), row.running) << row.native;
        EXPECT_EQ(Call("hud.isActionPaused", {User(), Text("a")}), row.paused) << row.native;
    }
    ASSERT_TRUE(m_tree->StartAction(action));
    // Finishing does not wait for the long sleep: the action has ended right after the call, with
    // no tree update in between.
    Call("hud.finishAction", {User(), Text("a")});
    EXPECT_FALSE(action->IsRunning());
    ASSERT_TRUE(m_tree->StartAction(action));
    // The all-actions natives take no current user.
    Call("hud.stopAllActions", {Nil()});
    EXPECT_TRUE(action->IsRunning());
    Call("hud.finishAllActions", {User()});
    EXPECT_FALSE(action->IsRunning());
    EXPECT_TRUE(LogCapture::Warnings().empty());

    // Unknown tags: one warning per call with the tag; a number is its text.
    EXPECT_EQ(Call("hud.isActionRunning", {User(), Number(7)}), "false");
    EXPECT_EQ(Call("hud.isActionPaused", {User(), Text("m")}), "false");
    for (const char* name : {"hud.stopAction", "hud.pauseAction", "hud.resumeAction", "hud.finishAction"})
        Call(name, {User(), Text("m")});
    EXPECT_EQ(LogCapture::Warnings(),
              (Texts{"hud.isActionRunning : action '7' not found", "hud.isActionPaused : action 'm' not found",
                     "hud.stopAction : action 'm' not found", "hud.pauseAction : action 'm' not found",
                     "hud.resumeAction : action 'm' not found", "hud.finishAction : action 'm' not found"}));

    // Without a local user the tests write no result at all.
    m_user->SetLocal(false);
    EXPECT_EQ(Call("hud.isActionRunning", {User(), Text("a")}), "");
    // No result at all differs from the "false" that an unknown tag gives above, so both the
    // printed text and the count are checked.
    EXPECT_EQ(m_returned, 0);
    EXPECT_EQ(Call("hud.isActionPaused", {User(), Text("a")}), "");
    EXPECT_EQ(m_returned, 0);
    m_user->SetLocal(true);
}

TEST_F(AINative_HUDActionsTest, PickingFocusAndModalMode)
{
    HUDElement* component = m_tree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    // HUD coordinates run from -1 to 1, so a size of 2 spans the view and the centre point hits
    // the label without a position being set.
    component->SetSize(Vector2(2.0f, 2.0f));
    component->SetVisible(true);
    const std::string handle = Call("hud.getComponentAtPoint", {User(), Number(50), Number(50)});
    // Call prints a handle as "h" and its number. Cutting off the letter leaves the number to look
    // up in the host, whose entry holds the component's pointer.
    ASSERT_EQ(handle.substr(0, 1), "h");
    EXPECT_EQ(m_host->GetHandle(std::stoul(handle.substr(1)))->pointer, component);
    // Picking by point sets neither the focus nor the hover record, so these three still give nil.
    EXPECT_EQ(Call("hud.getUnderCursorListItem", {User()}), "nil");
    EXPECT_EQ(Call("hud.getFocusedComponent", {User()}), "nil");
    EXPECT_EQ(Call("hud.getUnderCursorComponent", {User()}), "nil");

    EXPECT_EQ(Call("hud.enterModalMode", {Of(component)}), "true");
    // Entering twice is refused, and leaving makes the component able to enter again. It is modal
    // from here on, so a further enter would give "false" even with a good handle.
    EXPECT_EQ(Call("hud.enterModalMode", {Of(component)}), "false");
    Call("hud.leaveModalMode", {Of(component)});
    EXPECT_EQ(Call("hud.enterModalMode", {Of(component)}), "true");

    ExpectBadHandlesGive("hud.enterModalMode", {Of(component)}, 0, "false");
    for (const char* name : {"hud.getUnderCursorComponent", "hud.getFocusedComponent", "hud.getUnderCursorListItem"})
        ExpectBadHandlesGive(name, {User()}, 0, "nil");
    ExpectBadHandlesGive("hud.getComponentAtPoint", {User(), Number(50), Number(50)}, 0, "nil");
    m_user->SetLocal(false);
    // The label still covers the centre; the result turns to nil because the user is no longer
    // local.
    EXPECT_EQ(Call("hud.getComponentAtPoint", {User(), Number(50), Number(50)}), "nil");
    m_user->SetLocal(true);
}

// Points in percent of the viewport, the focus, and the hover record that
// the tree's input step fills: a list at the centre with one row over its
// top half, a label near the bottom-left corner, a button near the top-right.
TEST_F(AINative_HUDActionsTest, PickingByPercentPointAndHover)
{
    m_tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    // The position is the element's centre: the list, of size 0.8 at 0, reaches from -0.4 to 0.4
    // on both axes.
    auto place = [this](uint8_t kind, float x, float y, float size) {
        HUDElement* element = m_tree->CreateElement(kind, nullptr);
        element->SetFlag(HUDElement::kFlagVisible | HUDElement::kFlagActive, true);
        element->SetPosition(Vector2(x, y));
        element->SetSize(Vector2(size, size));
        return element;
    };
    HUDElement* list = place(HUDElement::kComponentTypeList, 0.0f, 0.0f, 0.8f);
    list->AddListItem(String("top"), nullptr);
    // The height is a share of the list's own: half of 0.8 is 0.4, so the single row covers y from
    // 0 to 0.4 and the lower half stays empty.
    list->SetListItemsHeight(0.5f);
    HUDElement* label = place(HUDElement::kComponentTypeLabel, -0.8f, -0.8f, 0.2f);
    HUDElement* button = place(HUDElement::kComponentTypeButton, 0.8f, 0.8f, 0.2f);

    // A percentage p stands for p / 50 - 1 in HUD coordinates: 50 is 0, 65 is 0.3 and still inside
    // the list, 90 is 0.8, the button's centre. The last two points lie in the empty corners and
    // find nothing.
    const struct
    {
        float x, y;
        HUDElement* found;
    } points[] = {{50, 50, list}, {50, 65, list}, {10, 10, label}, {90, 90, button}, {90, 10, nullptr},
                  {10, 90, nullptr}};
    for (const auto& p : points)
    {
        CallNative("hud.getComponentAtPoint", {User(), Number(p.x), Number(p.y)});
        ASSERT_EQ(m_returned, 1);
        const AIScriptHost::Handle* handle =
            m_results[0].type == Value::kTypeHandle ? m_host->GetHandle(m_results[0].handle) : nullptr;
        // A nil result leaves the handle null, which then matches the null expected for an empty
        // corner.
        EXPECT_EQ(handle ? handle->pointer : nullptr, p.found) << p.x << ", " << p.y;
    }

    button->SetFlag(HUDElement::kFlagFocusable, true);
    ASSERT_TRUE(m_tree->SetFocus(button));
    CallNative("hud.getFocusedComponent", {User()});
    ASSERT_EQ(m_results[0].type, Value::kTypeHandle);
    EXPECT_EQ(m_host->GetHandle(m_results[0].handle)->pointer, button);

    // The row under the cursor counts only over a row of a list.
    INPDevice* input = m_kernel->GetINPDevice();
    ASSERT_TRUE(input->EnableVirtualMouse());
    // These positions are in HUD coordinates from -1 to 1, not in percent. At y 0.2 the cursor is
    // over the row; at -0.2 it is over the list but below the row, so the component is found and
    // the row is nil.
    const struct
    {
        float x, y;
        HUDElement* under;
        const char* row;
    } hovers[] = {{0.0f, 0.2f, list, "0"}, {0.0f, -0.2f, list, "nil"}, {-0.8f, -0.8f, label, "nil"}};
    for (const auto& h : hovers)
    {
        input->SetVirtualMousePosition(h.x, h.y);
        // The hover natives read what this step records, so it has to run after the cursor moves
        // and before they are called.
        m_tree->UpdateFromInput(false);
        CallNative("hud.getUnderCursorComponent", {User()});
        // The type is asserted first because the next line looks the handle up and follows the
        // entry's pointer without a null check.
        ASSERT_EQ(m_results[0].type, Value::kTypeHandle) << h.x << ", " << h.y;
        EXPECT_EQ(m_host->GetHandle(m_results[0].handle)->pointer, h.under) << h.x << ", " << h.y;
        EXPECT_EQ(Call("hud.getUnderCursorListItem", {User()}), h.row) << h.x << ", " << h.y;
    }
}

} // namespace HUDActionNativesTest
