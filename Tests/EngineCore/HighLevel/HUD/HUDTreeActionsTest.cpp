// The tree's action scheduling, its frame update (timers, deferred stops,
// the stop flag) and its offscreen outputs.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "HUDFixture.h"

using namespace Orrery::EngineCore;

namespace {

// Drives a HUD tree without input: the tests create actions, timers and outputs on the fixture's
// m_tree, step it with Update(), and read the outcome from its running list, its roots and its
// counts. Program() supplies actions that do not end by themselves, so here an action leaves the
// running list by a stop or by being destroyed. Running() copies that list in order, which lets
// one comparison check both membership and sequence.
class HUDTreeActionsTest : public HUDFixture::Test
{
protected:
    HUDAction* Program(const char* tag = nullptr)
    {
        HUDAction* action = m_tree->CreateAction(tag);
        EXPECT_NE(action, nullptr);
        // A long sleep: the action stays running while the test looks.
        HUDAction::Argument ms;
        ms.type = HUDAction::kValueTypeNumber;
        ms.number = 1e6f;
        // StartAction() refuses an action with no commands, so this one gets a command; its
        // argument is pushed between BeginCommand() and EndCommand().
        action->BeginCommand(HUDAction::kCommandTypeSleep);
        action->PushCommandArgument(ms);
        action->EndCommand();
        return action;
    }
    std::vector<HUDAction*> Running() const
    {
        std::vector<HUDAction*> running;
        for (uint32_t i = 0; i < m_tree->GetRunningActionCount(); ++i)
            running.push_back(m_tree->GetRunningActionAt(i));
        return running;
    }
};

TEST_F(HUDTreeActionsTest, StartRefusesRunningEmptyAndForeignActions)
{
    HUDAction* a = Program("a");
    HUDAction* empty = m_tree->CreateAction();
    // Not created by the tree. It gets a command so that its refusal is due to being foreign and
    // not to being empty.
    HUDAction foreign;
    foreign.BeginCommand(2);
    foreign.EndCommand();
    EXPECT_TRUE(m_tree->StartActionByTag("a"));
    EXPECT_TRUE(a->IsRunning());
    // Moved off the start, so that a second start that rewound the action would show as position
    // 0.
    a->SetReadPosition(1);
    EXPECT_FALSE(m_tree->StartAction(a));
    EXPECT_EQ(a->GetReadPosition(), 1u); // not rewound
    EXPECT_FALSE(m_tree->StartAction(empty));
    EXPECT_FALSE(m_tree->StartAction(&foreign));
    EXPECT_FALSE(m_tree->StartAction(nullptr));
    EXPECT_FALSE(m_tree->StartActionByTag("missing"));
    EXPECT_EQ(Running(), std::vector<HUDAction*>{a});
    // Destroying a running action also takes it off the running list, which would otherwise keep a
    // dangling pointer.
    m_tree->DestroyAction(a);
    EXPECT_TRUE(Running().empty());
}

TEST_F(HUDTreeActionsTest, StopsPauseAndResumeReachEveryRunningAction)
{
    HUDAction* a = Program();
    HUDAction* b = Program();
    HUDAction* c = Program();
    for (HUDAction* x : {a, b, c})
        ASSERT_TRUE(m_tree->StartAction(x));
    m_tree->PauseAllActions();
    EXPECT_TRUE(a->IsPaused() && b->IsPaused() && c->IsPaused());
    m_tree->ResumeAllActions();
    EXPECT_FALSE(a->IsPaused() || b->IsPaused() || c->IsPaused());

    // A deferred stop leaves at the end of the step, a plain one at once and
    // cancels a pending deferred stop.
    m_tree->StopAction(b, true);
    // Asking twice lists b once: b, b and c give a count of 2, not 3.
    m_tree->StopAction(b, true);
    m_tree->StopAction(c, true);
    EXPECT_EQ(m_tree->GetDeferredStopCount(), 2u);
    m_tree->StopAction(c, false);
    EXPECT_EQ(m_tree->GetDeferredStopCount(), 1u);
    EXPECT_EQ(Running(), (std::vector<HUDAction*>{a, b}));
    EXPECT_TRUE(m_tree->Update(0.1f));
    EXPECT_EQ(Running(), std::vector<HUDAction*>{a});
    EXPECT_EQ(m_tree->GetDeferredStopCount(), 0u);

    ASSERT_TRUE(m_tree->StartAction(b));
    m_tree->StopAllActions(true);
    EXPECT_EQ(Running().size(), 2u);
    m_tree->Update(0.1f);
    EXPECT_TRUE(Running().empty());
    ASSERT_TRUE(m_tree->StartAction(c));
    // c has a stop pending when everything is stopped at once; the pending entry has to go too,
    // hence the count of 0.
    m_tree->StopAction(c, true);
    m_tree->StopAllActions(false);
    EXPECT_TRUE(Running().empty());
    EXPECT_EQ(m_tree->GetDeferredStopCount(), 0u);
}

TEST_F(HUDTreeActionsTest, UpdateStartsTheOnTickActionsOfTickingTimers)
{
    HUDAction* tick = Program();
    HUDTimer* timer = m_tree->CreateTimer();
    HUDTimer* idle = m_tree->CreateTimer();
    timer->SetOnTickAction(tick);
    // This timer is not started, so its action must stay off the running list.
    idle->SetOnTickAction(Program());
    timer->SetTickTime(0.5f);
    timer->Start();
    EXPECT_TRUE(m_tree->Update(0.3f));
    EXPECT_FALSE(tick->IsRunning());
    // 0.3 + 0.3 = 0.6 reaches the 0.5 period, so the timer ticks here and starts again from 0.
    m_tree->Update(0.3f);
    EXPECT_EQ(Running(), std::vector<HUDAction*>{tick});
    // A destroyed on-tick action is not started.
    m_tree->StopAllActions(false);
    m_tree->DestroyAction(tick);
    // Counting from 0 again, 0.5 reaches the period, so the list stays empty because the action is
    // gone and not because the tick is missing.
    m_tree->Update(0.5f);
    EXPECT_TRUE(Running().empty());

    // Nothing moves while the Kernel is asked to stop.
    HUDAction* again = Program();
    timer->SetOnTickAction(again);
    m_kernel->RequestStop();
    EXPECT_FALSE(m_tree->Update(1.0f));
    EXPECT_FALSE(again->IsRunning());
}

TEST_F(HUDTreeActionsTest, ARootMovedIntoAnOutputAndBackReturnsAtTheEnd)
{
    HUDElement* first = New(HUDElement::kComponentTypePicture);
    HUDElement* second = New(HUDElement::kComponentTypePicture);
    HUDElement* child = New(HUDElement::kComponentTypePicture);
    HUDElement* panel = New(HUDElement::kComponentTypeContainer);
    panel->AddChild(child);
    GFXRenderMap* map = Memory::New<GFXRenderMap>(kMemCategoryTextures);
    map->SetName(String("screen"));
    ASSERT_NE(m_tree->CreateOutput(map), nullptr);
    // The test drops its own reference at once; the output is still found by the map's name below.
    map->Release();

    EXPECT_TRUE(m_tree->SetElementOutput(first, "screen"));
    EXPECT_TRUE(m_tree->SetElementOutput(first, "screen")); // listed once
    HUDOutput* output = m_tree->GetOutput("screen");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetElementCount(), 1u);
    EXPECT_FALSE(output->AddElement(first));
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{second, panel}));
    // child sits under panel and is no root, and second is already among the roots, so both moves
    // are refused.
    EXPECT_FALSE(m_tree->SetElementOutput(child, "screen"));
    EXPECT_FALSE(m_tree->SetElementOutput(second, ""));
    EXPECT_TRUE(m_tree->EnableOutput("screen", false));
    EXPECT_FALSE(output->IsEnabled());
    EXPECT_FALSE(m_tree->EnableOutput("other", true));

    // Back at the end of the roots; the emptied output is gone.
    EXPECT_TRUE(m_tree->SetElementOutput(first, ""));
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{second, panel, first}));
    EXPECT_EQ(m_tree->GetOutputCount(), 0u);
}

TEST_F(HUDTreeActionsTest, DestroyingAnOutputReturnsItsComponentsAndAMissingMapGivesNone)
{
    HUDElement* a = New(HUDElement::kComponentTypePicture);
    HUDElement* b = New(HUDElement::kComponentTypePicture);
    HUDElement* c = New(HUDElement::kComponentTypePicture);
    GFXRenderMap* map = Memory::New<GFXRenderMap>(kMemCategoryTextures);
    map->SetName(String("rm"));
    m_tree->CreateOutput(map);
    map->Release();
    // b goes in before a, against their creation order, so the roots c, b, a below show that the
    // output's order is kept.
    m_tree->SetElementOutput(b, "rm");
    m_tree->SetElementOutput(a, "rm");
    EXPECT_EQ(Roots(), std::vector<HUDElement*>{c});
    // Index 1 is past the single output and does nothing; index 0 destroys it.
    m_tree->DestroyOutput(1);
    m_tree->DestroyOutput(0);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{c, b, a}));
    EXPECT_EQ(m_tree->GetOutputCount(), 0u);

    EXPECT_EQ(m_tree->GetOrCreateOutput("nowhere"), nullptr);
    EXPECT_FALSE(m_tree->SetElementOutput(a, "nowhere"));
    EXPECT_EQ(m_tree->GetOutputCount(), 0u);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{c, b, a}));
}

TEST(HUDOutputTest, RemovesByElementAndByIndex)
{
    HUDOutput output;
    // Made-up addresses: the test works only while HUDOutput stores and compares these pointers
    // without following them.
    HUDElement* a = reinterpret_cast<HUDElement*>(0x10);
    HUDElement* b = reinterpret_cast<HUDElement*>(0x20);
    EXPECT_TRUE(output.AddElement(a));
    EXPECT_TRUE(output.AddElement(b));
    // With two elements, index 2 is one past the end, and 0x30 was never added: both removals
    // change nothing.
    output.RemoveElementAt(2);
    output.RemoveElement(reinterpret_cast<HUDElement*>(0x30));
    EXPECT_EQ(output.GetElementCount(), 2u);
    output.RemoveElementAt(0);
    EXPECT_FALSE(output.HasElement(a));
    output.RemoveElement(b);
    EXPECT_EQ(output.GetElementCount(), 0u);
}

} // namespace
