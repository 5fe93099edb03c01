// The interpreter: how far one frame runs, the timed commands, calls and
// their arguments, registers, finishing, and the commands that reach the
// tree, the game and the sound player.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "HUDFixture.h"

#include <cmath>
#include <initializer_list>

using namespace Orrery::EngineCore;

namespace {

// Builds small command streams on real actions and checks what the interpreter does to the
// elements, registers and sounds they name. A test turns values into typed arguments, appends each
// command with Emit, then drives the action in one of two ways. Frame calls Run on one action
// alone, so its return value shows in which frame the stream ended, while StartAction with the
// tree's Update shows how running actions start, wait for and finish one another. Both continue
// from the action's stored read position, so commands must be emitted in the order in which they
// are to take effect.
HUDAction::Argument ArgNumber(float value)
{
    HUDAction::Argument a;
    a.type = HUDAction::kValueTypeNumber;
    a.number = value;
    return a;
}
HUDAction::Argument ArgBool(bool value)
{
    HUDAction::Argument a;
    a.type = HUDAction::kValueTypeBoolean;
    a.boolean = value;
    return a;
}
HUDAction::Argument ArgString(const char* value)
{
    // The pointer is stored as given and may be null; one of the send commands below passes a null
    // name this way. Pushing the argument writes the characters into the stream itself.
    HUDAction::Argument a;
    a.type = HUDAction::kValueTypeString;
    a.string = value;
    return a;
}
HUDAction::Argument ArgPointer(const void* value)
{
    HUDAction::Argument a;
    a.type = HUDAction::kValueTypePointer;
    a.pointer = value;
    return a;
}

// Returns void because the ASSERT macros need that. A failed assertion leaves only this helper, so
// the calling test still carries on with a command that may be half built. The arguments must come
// in the order the command reads them, since the stream holds kinds and values but no names.
void Emit(HUDAction* action, uint8_t type, std::initializer_list<HUDAction::Argument> arguments)
{
    ASSERT_TRUE(action->BeginCommand(type));
    for (const HUDAction::Argument& a : arguments)
        ASSERT_TRUE(action->PushCommandArgument(a));
    // Closes the bracket. Without it the command counts as still being built, and a run stops in
    // front of it instead of executing it.
    action->EndCommand();
}

// Two sounds in the bank; records what the tree asks to play.
class TwoSoundPlayer : public HUDSoundPlayer
{
public:
    uint32_t GetSoundCount(const SoundBank*) const override { return 2; }
    // A made-up non-null address, enough for a caller that only tests for null and hands it back.
    // Nothing in this class dereferences it.
    SNDSound* GetSound(const SoundBank*, uint32_t) const override { return reinterpret_cast<SNDSound*>(0x100); }
    int32_t PlaySound(SNDSound*, float volume, bool) override
    {
        lastVolume = volume;
        return 1;
    }
    bool IsSuspended() const override { return false; }
    void SetChannelVolume(int32_t, float) override {}
    void SetChannelLoop(int32_t, bool) override {}
    bool IsChannelPlaying(int32_t) const override { return true; }
    bool IsChannelPaused(int32_t) const override { return false; }
    // Starts at -1, which no played volume should equal, so a test can tell that PlaySound was
    // really reached.
    float lastVolume = -1.0f;
};

class HUDActionInterpreterTest : public HUDFixture::Test
{
protected:
    // Uses EXPECT rather than ASSERT because the function returns a value. The action is made by
    // the tree, which also takes it back in DestroyAction, so tests do not release it.
    HUDAction* Action(const char* tag = nullptr)
    {
        HUDAction* action = m_tree->CreateAction(tag);
        EXPECT_NE(action, nullptr);
        return action;
    }
    // Runs the action alone for a frame; whether it finished.
    static bool Frame(HUDAction* action, float dt)
    {
        bool finished = false;
        EXPECT_TRUE(action->Run(dt, finished));
        return finished;
    }
};

TEST_F(HUDActionInterpreterTest, SettersRunInOneFrameAndARestartedActionBeginsAgain)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* a = Action();
    Emit(a, HUDAction::kCommandTypeSetVisible, {ArgPointer(e), ArgBool(false)});
    // The value is cut to a byte, not clamped: 300 - 256 = 44, where clamping would have given
    // 255.
    Emit(a, HUDAction::kCommandTypeSetOpacity, {ArgPointer(e), ArgNumber(300.0f)}); // low 8 bits
    ASSERT_TRUE(m_tree->StartAction(a));
    EXPECT_TRUE(m_tree->Update(0.1f));
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
    EXPECT_EQ(e->GetOpacity(), 44);
    EXPECT_FALSE(a->IsRunning());
    // A finished action is rewound to position 0. The second StartAction below depends on this, as
    // otherwise it would begin at the end of the stream and hide nothing.
    EXPECT_EQ(a->GetReadPosition(), 0u);

    e->SetVisible(true);
    ASSERT_TRUE(m_tree->StartAction(a));
    m_tree->Update(0.1f);
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
}

// The colour commands read each channel as a byte first, so a channel past
// 255 lost its high bits instead of spilling into the channel above.
TEST_F(HUDActionInterpreterTest, ColorCommandsPackTruncatedChannelsUnclamped)
{
    // Pairs each command with the getter for the colour it sets, so all three run through the same
    // table of channels and a command writing to the wrong colour would show up.
    const struct
    {
        uint8_t command;
        GFXColor (HUDElement::*get)() const;
    } commands[] = {
        {HUDAction::kCommandTypeSetBackgroundColor, &HUDElement::GetBackgroundColor},
        {HUDAction::kCommandTypeSetForegroundColor, &HUDElement::GetForegroundColor},
        {HUDAction::kCommandTypeSetBorderColor, &HUDElement::GetBorderColor},
    };
    // Channels are turned into integers and shifted to red 24, green 16, blue 8 and alpha 0,
    // without a mask. Green 300.7 becomes 300 = 0x12C, which shifted by 16 is 0x012C0000; with
    // alpha 255 that gives 0x012C00FF. A red of -1 keeps only its low byte once shifted, so it
    // reads as 0xFF.
    const struct
    {
        float r, g, b, a;
        GFXColor packed;
    } colors[] = {
        {255.0f, 0.0f, 0.0f, 256.0f, 0xFF000100}, // alpha's ninth bit lands in blue
        {0.0f, 300.7f, 0.0f, 255.0f, 0x012C00FF}, // green's ninth bit lands in red
        {-1.0f, 0.0f, 0.0f, 255.0f, 0xFF0000FF},
    };
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    for (const auto& command : commands)
    {
        for (const auto& c : colors)
        {
            HUDAction* a = Action();
            Emit(a, command.command, {ArgPointer(e), ArgNumber(c.r), ArgNumber(c.g), ArgNumber(c.b), ArgNumber(c.a)});
            Frame(a, 0.1f);
            EXPECT_EQ((e->*command.get)(), c.packed) << int(command.command) << " " << c.r << "," << c.g << "," << c.a;
            m_tree->DestroyAction(a);
        }
    }
}

TEST_F(HUDActionInterpreterTest, InterpolationFollowsTheCurveAndEndsOnTheExactTarget)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    e->SetPosition(Vector2(-1.0f, -1.0f)); // 0 %
    HUDAction* a = Action();
    // Positions in commands are percentages, while the element stores -1 to 1: 100 % is x = 1 and
    // 50 % is y = 0. The duration is in milliseconds, whereas Run takes seconds.
    Emit(a, HUDAction::kCommandTypeInterpolatePosition,
            {ArgPointer(e), ArgNumber(100.0f), ArgNumber(50.0f), ArgNumber(HUDAction::kInterpolatorTypeLinear), ArgNumber(1000.0f)});
    Emit(a, HUDAction::kCommandTypeSetVisible, {ArgPointer(e), ArgBool(false)});
    // A quarter of the time covers a quarter of the distance of 2, so x goes from -1 to -0.5, 0,
    // 0.5 and 1. The fourth frame already reaches the target, yet the command is still pending
    // there.
    const float expectedX[] = {-0.5f, 0.0f, 0.5f, 1.0f};
    for (float x : expectedX)
    {
        EXPECT_FALSE(Frame(a, 0.25f));
        EXPECT_NEAR(e->GetPosition().x, x, 1e-5f);
        EXPECT_TRUE(e->HasFlags(HUDElement::kFlagVisible));
    }
    // The fifth frame finds the time used up, completes the command and goes on to SetVisible in
    // the same run. The position is compared exactly here, so any rounding left over from the
    // steps has to be gone.
    EXPECT_TRUE(Frame(a, 0.25f));
    EXPECT_EQ(e->GetPosition(), Vector2(1.0f, 0.0f));
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
}

TEST_F(HUDActionInterpreterTest, TimedCommandsThatHaveNothingToDoCompleteAtOnce)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    struct Case
    {
        float opacity, interpolator, ms;
        int framesPending; // frames before the target is set
    } cases[] = {
        {255.0f, 1.0f, 1000.0f, 0}, // already there
        {0.0f, 1.0f, 0.0f, 0},      // no duration
        {0.0f, 99.0f, 300.0f, 3},   // unknown curve: still until the end, then jumps
    };
    for (const Case& c : cases)
    {
        e->SetOpacity(255);
        HUDAction* a = Action();
        Emit(a, HUDAction::kCommandTypeInterpolateOpacity,
                {ArgPointer(e), ArgNumber(c.opacity), ArgNumber(c.interpolator), ArgNumber(c.ms)});
        // With 300 ms and frames of 100 ms the command stays pending for three frames. A curve
        // number that is not known contributes nothing in that time, so the opacity keeps its 255
        // until the fourth frame sets the target.
        for (int i = 0; i < c.framesPending; ++i)
        {
            EXPECT_FALSE(Frame(a, 0.1f));
            EXPECT_EQ(e->GetOpacity(), 255);
        }
        EXPECT_TRUE(Frame(a, 0.1f));
        EXPECT_EQ(e->GetOpacity(), static_cast<uint8_t>(c.opacity));
    }
}

TEST_F(HUDActionInterpreterTest, InterpolationFactorMatchesItsCurves)
{
    // curve(t) at t = 0.5 from 0: the factor is the curve value itself.
    const float t = 0.5f;
    const float expected[] = {0.5f, 0.25f, 0.125f, 0.0625f, std::sqrt(0.5f), std::pow(0.5f, 0.33333334f),
                              std::pow(0.5f, 0.25f)};
    for (uint8_t type = 1; type <= 7; ++type)
        EXPECT_NEAR(HUDAction::ComputeInterpolationFactor(type, 0.0f, t, 1.0f), expected[type - 1], 1e-6f) << int(type);
    for (uint8_t type = 8; type <= 13; ++type)
    {
        // Types 8 to 13 share one damped wave and differ only in frequency, from k = 10 to 60. For
        // type 8 at t = 0.5, k * t is 5 and the wave about -0.002, so the factor comes out
        // slightly above 1: these curves may overshoot the target.
        const float k = 10.0f * (type - 7);
        float w = (std::cos(k * t) + std::sin(k * t)) * std::pow(10.0f, -5.0f * t);
        w = std::fmax(-1.0f, std::fmin(1.0f, w));
        EXPECT_NEAR(HUDAction::ComputeInterpolationFactor(type, 0.0f, t, 1.0f), 1.0f - w, 1e-5f) << int(type);
    }
    // A type past the last curve gives 0, meaning no movement. This is what keeps an unknown
    // interpolator still until its time is over.
    EXPECT_EQ(HUDAction::ComputeInterpolationFactor(14, 0.0f, t, 1.0f), 0.0f);
    // Steps from a moved value still land on the curve: 0.25 -> 0.5 linear.
    EXPECT_NEAR(HUDAction::ComputeInterpolationFactor(1, 0.25f, 0.5f, 1.0f), 1.0f / 3.0f, 1e-6f);
}

// The frame that uses up the 100 ms still reports the action as unfinished. The next one ends the
// sleep and runs the following command at once, so a sleep costs one frame more than its length
// suggests.
TEST_F(HUDActionInterpreterTest, SleepEndsInTheFrameAfterItsTimeIsUp)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* a = Action();
    Emit(a, HUDAction::kCommandTypeSleep, {ArgNumber(100.0f)});
    Emit(a, HUDAction::kCommandTypeSetVisible, {ArgPointer(e), ArgBool(false)});
    EXPECT_FALSE(Frame(a, 0.1f));
    EXPECT_TRUE(e->HasFlags(HUDElement::kFlagVisible));
    EXPECT_TRUE(Frame(a, 0.1f));
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
}

TEST_F(HUDActionInterpreterTest, CallWithWaitSuspendsTheCallerUntilTheCalledActionEnds)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* callee = Action();
    Emit(callee, HUDAction::kCommandTypeSleep, {ArgNumber(150.0f)});
    HUDAction* caller = Action();
    Emit(caller, HUDAction::kCommandTypeCallAction, {ArgPointer(callee), ArgBool(true)});
    Emit(caller, HUDAction::kCommandTypeSetVisible, {ArgPointer(e), ArgBool(false)});
    ASSERT_TRUE(m_tree->StartAction(caller));
    m_tree->Update(0.1f); // caller starts callee, waits; callee first runs next frame
    EXPECT_TRUE(caller->IsWaiting());
    EXPECT_EQ(callee->GetElapsedTime(), 0.0f);
    // Together these two frames bring the callee to 200 ms, past its 150, but the end of a sleep
    // is only noticed in the following run. The callee is therefore still running and the caller
    // still held.
    m_tree->Update(0.1f);
    m_tree->Update(0.1f);
    EXPECT_TRUE(callee->IsRunning());
    EXPECT_TRUE(e->HasFlags(HUDElement::kFlagVisible));
    m_tree->Update(0.1f); // callee's sleep ends and it leaves the list
    EXPECT_FALSE(callee->IsRunning());
    // The caller needs a frame of its own after the callee has left, and only then reaches
    // SetVisible.
    m_tree->Update(0.1f);
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
    EXPECT_FALSE(caller->IsRunning());

    // Without wait the caller goes on; the callee runs from the next frame.
    HUDAction* go = Action();
    // The callee has already run to its end once, so this also covers calling an action a second
    // time.
    Emit(go, HUDAction::kCommandTypeCallAction, {ArgPointer(callee), ArgBool(false)});
    ASSERT_TRUE(m_tree->StartAction(go));
    m_tree->Update(0.1f);
    EXPECT_FALSE(go->IsRunning());
    EXPECT_TRUE(callee->IsRunning());
    EXPECT_EQ(callee->GetElapsedTime(), 0.0f);
}

TEST_F(HUDActionInterpreterTest, CallArgumentsKeepTheirKindsAndAFifthIsDropped)
{
    HUDAction* callee = Action();
    Emit(callee, HUDAction::kCommandTypeSleep, {ArgNumber(1e6f)});
    HUDAction* caller = Action();
    // The first two arguments are the action to call and the wait flag; what follows goes to the
    // callee's slots 0 to 3. The 9 would be a fifth value and would land in slot 4, the first
    // register, if it were not dropped.
    Emit(caller, HUDAction::kCommandTypeCallAction,
            {ArgPointer(callee), ArgBool(false), ArgNumber(5.0f), ArgString("ab"), ArgBool(true), ArgNumber(3.0f), ArgNumber(9.0f)});
    EXPECT_TRUE(Frame(caller, 0.1f));
    EXPECT_EQ(callee->GetCallArgumentCount(), 4u);
    EXPECT_EQ(callee->GetSlotType(0), HUDAction::kValueTypeNumber);
    EXPECT_EQ(callee->GetSlotNumber(0), 5.0f);
    EXPECT_STREQ(callee->GetSlotString(1), "ab");
    // Slot 1 holds a string, and reading it as a number gives 0 rather than a conversion.
    EXPECT_EQ(callee->GetSlotNumber(1), 0.0f);
    EXPECT_EQ(callee->GetSlotNumber(3), 3.0f);
    // Nothing spilled into the registers.
    for (uint32_t slot = HUDAction::kFirstRegisterSlot; slot < HUDAction::kSlotCount; ++slot)
        EXPECT_EQ(callee->GetSlotType(slot), HUDAction::kValueTypeEmpty);
}

TEST_F(HUDActionInterpreterTest, FinishEndsAnActionWaitingOnACallOrHoldingARestart)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* callee = Action();
    Emit(callee, HUDAction::kCommandTypeSleep, {ArgNumber(1e6f)});
    Emit(callee, HUDAction::kCommandTypeSetOpacity, {ArgPointer(e), ArgNumber(7.0f)});
    HUDAction* caller = Action();
    Emit(caller, HUDAction::kCommandTypeCallAction, {ArgPointer(callee), ArgBool(true)});
    Emit(caller, HUDAction::kCommandTypeSetVisible, {ArgPointer(e), ArgBool(false)});
    ASSERT_TRUE(m_tree->StartAction(caller));
    m_tree->Update(0.1f);
    ASSERT_TRUE(caller->IsWaiting());
    // Finishing runs the remaining commands at once and reaches through the call: the callee's
    // sleep of 1000 seconds is skipped and its opacity command still executes, then the caller
    // goes on to hide the element.
    m_tree->FinishAction(caller, false);
    EXPECT_EQ(e->GetOpacity(), 7);
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
    EXPECT_FALSE(caller->IsRunning());
    m_tree->Update(0.1f);
    EXPECT_FALSE(callee->IsRunning());

    HUDAction* loop = Action();
    Emit(loop, HUDAction::kCommandTypeSetOpacity, {ArgPointer(e), ArgNumber(9.0f)});
    Emit(loop, HUDAction::kCommandTypeRestart, {});
    ASSERT_TRUE(m_tree->StartAction(loop));
    // A restart must not be obeyed while finishing, or this call would loop forever. The opacity
    // command before it still runs.
    m_tree->FinishAllActions(false);
    EXPECT_EQ(e->GetOpacity(), 9);
    EXPECT_EQ(m_tree->GetRunningActionCount(), 0u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(HUDActionInterpreterTest, ActionsThatFinishThemselvesOrEachOtherRunEachCommandOnce)
{
    // A finish reaching back into a run under way read its stream twice.
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* a = Action();
    HUDAction* b = Action();
    HUDAction* self = Action();
    // The first action finishes b, and b in turn finishes the first one while that is still inside
    // its own run. The nested request must not execute the rotation ahead of the outer run.
    Emit(a, HUDAction::kCommandTypeFinishAction, {ArgPointer(b)});
    Emit(a, HUDAction::kCommandTypeRotate, {ArgPointer(e), ArgNumber(10.0f)});
    Emit(b, HUDAction::kCommandTypeFinishAction, {ArgPointer(a)});
    Emit(self, HUDAction::kCommandTypeFinishAction, {ArgPointer(self)});
    Emit(self, HUDAction::kCommandTypeSleep, {ArgNumber(1e6f)});
    Emit(self, HUDAction::kCommandTypeRotate, {ArgPointer(e), ArgNumber(1.0f)});
    ASSERT_TRUE(m_tree->StartAction(a));
    ASSERT_TRUE(m_tree->StartAction(self));
    m_tree->Update(0.1f);
    // Rotations add up, so the sum counts executions: 10 + 1 = 11 degrees, in radians here. A
    // repeated command would give 21 or 12. The long sleep after the self-finish is skipped within
    // the same update.
    EXPECT_NEAR(e->GetRotation(), 11.0f * 0.017453292f, 1e-5f);
    EXPECT_EQ(m_tree->GetRunningActionCount(), 0u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(HUDActionInterpreterTest, RestartLoopsOncePerFrame)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* a = Action();
    Emit(a, HUDAction::kCommandTypeRotate, {ArgPointer(e), ArgNumber(10.0f)});
    Emit(a, HUDAction::kCommandTypeRestart, {});
    ASSERT_TRUE(m_tree->StartAction(a));
    for (int i = 0; i < 3; ++i)
        m_tree->Update(0.1f);
    // Three updates give 3 * 10 = 30 degrees, so Restart ends the frame's run. If it jumped back
    // straight away, a stream without a timed command would never leave the update.
    EXPECT_NEAR(e->GetRotation(), 30.0f * 0.017453292f, 1e-5f);
    EXPECT_TRUE(a->IsRunning());
}

TEST_F(HUDActionInterpreterTest, RegistersTakeCopiesAndIgnoreIndicesOutsideTheirFour)
{
    HUDElement* tagged = New(HUDElement::kComponentTypeEdit, "name");
    tagged->SetEditText("hello");
    HUDElement* gone = New(HUDElement::kComponentTypeLabel, "gone");
    m_tree->DestroyElement(gone);
    HUDAction* a = Action();
    // Fills register 1 beforehand, so the test can see that copying the tag of a destroyed element
    // overwrites it with an empty string instead of leaving the old text.
    a->WriteSlot(HUDAction::kFirstRegisterSlot + 1, ArgString("old"));
    Emit(a, HUDAction::kCommandTypeCopyTagToRegister, {ArgPointer(tagged), ArgNumber(0.0f)});
    Emit(a, HUDAction::kCommandTypeCopyTagToRegister, {ArgPointer(gone), ArgNumber(1.0f)});
    // Indices 7 and -1 name no register and are skipped without stopping the run, while 3.9 is cut
    // to 3 and does store the text.
    Emit(a, HUDAction::kCommandTypeCopyEditTextToRegister, {ArgPointer(tagged), ArgNumber(7.0f)});
    Emit(a, HUDAction::kCommandTypeCopyEditTextToRegister, {ArgPointer(tagged), ArgNumber(-1.0f)});
    Emit(a, HUDAction::kCommandTypeCopyEditTextToRegister, {ArgPointer(tagged), ArgNumber(3.9f)});
    EXPECT_TRUE(Frame(a, 0.1f));
    EXPECT_STREQ(a->GetSlotString(HUDAction::kFirstRegisterSlot + 0), "name");
    EXPECT_STREQ(a->GetSlotString(HUDAction::kFirstRegisterSlot + 1), "");
    EXPECT_EQ(a->GetSlotType(HUDAction::kFirstRegisterSlot + 2), HUDAction::kValueTypeEmpty);
    EXPECT_STREQ(a->GetSlotString(HUDAction::kFirstRegisterSlot + 3), "hello");
}

TEST_F(HUDActionInterpreterTest, SetFocusWithADestroyedElementRemovesTheFocus)
{
    HUDElement* edit = New(HUDElement::kComponentTypeEdit);
    HUDElement* gone = New(HUDElement::kComponentTypeEdit);
    ASSERT_TRUE(m_tree->SetFocus(edit));
    m_tree->DestroyElement(gone);
    HUDAction* a = Action();
    // The address belongs to an element that is already destroyed, so the command must not read
    // through it. It acts as if no element had been given and clears the focus held by the other
    // edit.
    Emit(a, HUDAction::kCommandTypeSetFocus, {ArgPointer(gone)});
    EXPECT_TRUE(Frame(a, 0.1f));
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
}

TEST_F(HUDActionInterpreterTest, SendingWithoutAGameWarnsOnceAndGoesOn)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* a = Action();
    // The target here is a number dressed up as a pointer, so it must not be dereferenced. Each
    // send that fails logs one line, and a null model name is printed as nil.
    Emit(a, HUDAction::kCommandTypeSendEventToObject,
            {ArgPointer(reinterpret_cast<const void*>(uintptr_t(12345))), ArgString("Model"), ArgString("onHit"), ArgNumber(1.0f), ArgString("x")});
    Emit(a, HUDAction::kCommandTypeSendEventToUser, {ArgPointer(nullptr), ArgString(nullptr), ArgString("onHit")});
    Emit(a, HUDAction::kCommandTypeSetVisible, {ArgPointer(e), ArgBool(false)});
    EXPECT_TRUE(Frame(a, 0.1f));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Could not send message to ai : \"Model\"",
                                                    "Could not send message to ai : \"nil\""}));
    EXPECT_FALSE(e->HasFlags(HUDElement::kFlagVisible));
}

TEST_F(HUDActionInterpreterTest, ARunStopsAtACommandStillBeingBuilt)
{
    HUDElement* e = New(HUDElement::kComponentTypeLabel);
    HUDAction* a = Action();
    Emit(a, HUDAction::kCommandTypeSetOpacity, {ArgPointer(e), ArgNumber(1.0f)});
    ASSERT_TRUE(a->BeginCommand(HUDAction::kCommandTypeSetOpacity));
    ASSERT_TRUE(a->PushCommandArgument(ArgPointer(e)));
    // The first opacity command is executed and the open one is left untouched, although its first
    // argument is already in the stream. The action is not finished either, because the read
    // position waits at the open command.
    EXPECT_FALSE(Frame(a, 0.1f));
    EXPECT_EQ(e->GetOpacity(), 1);
    ASSERT_TRUE(a->PushCommandArgument(ArgNumber(2.0f)));
    a->EndCommand();
    EXPECT_TRUE(Frame(a, 0.1f));
    EXPECT_EQ(e->GetOpacity(), 2);
}

TEST_F(HUDActionInterpreterTest, PlaySoundFadesInOnlyWithItsOptionalArgument)
{
    TwoSoundPlayer player;
    m_tree->SetSoundPlayer(&player);
    SoundBank* bank = Memory::New<SoundBank>(kMemCategorySounds);
    m_tree->SetSoundBank(bank);
    HUDAction* a = Action();
    // The arguments are the sound's index, a volume from 0 to 255 and an optional fade time in
    // milliseconds: 255 becomes volume 1, and 500 ms becomes a speed of 1 / 0.5 = 2 per second.
    Emit(a, HUDAction::kCommandTypePlaySound, {ArgNumber(0.0f), ArgNumber(255.0f), ArgNumber(500.0f)});
    EXPECT_TRUE(Frame(a, 0.1f));
    const HUDTree::SoundInfo& info = m_tree->GetSoundInfo(0);
    EXPECT_NEAR(info.targetVolume, 1.0f, 1e-5f);
    EXPECT_NEAR(info.fadeSpeed, 2.0f, 1e-4f); // full volume over 0.5 s

    HUDAction* b = Action();
    // With no third argument the fade speed is 0 and the player is given the full volume directly.
    Emit(b, HUDAction::kCommandTypePlaySound, {ArgNumber(1.0f), ArgNumber(255.0f)});
    EXPECT_TRUE(Frame(b, 0.1f));
    EXPECT_EQ(m_tree->GetSoundInfo(1).fadeSpeed, 0.0f);
    EXPECT_NEAR(player.lastVolume, 1.0f, 1e-5f);
    // The tree belongs to the fixture and outlives this body, so it has to let go of the bank
    // before the reference is released and of the player before that local goes out of scope.
    m_tree->SetSoundBank(nullptr);
    bank->Release();
    m_tree->SetSoundPlayer(nullptr);
}

} // namespace
