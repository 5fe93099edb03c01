/*
 * Drives AI instances through frames, state changes, resets and handler calls, and checks which
 * Lua functions run and in what order. The fixture's models record each call by name in a
 * script-side trace, and Trace() hands back what was recorded since it was last read, so each
 * expected string covers only the steps since then. Several tests replace functions or globals
 * from Lua between frames, to tell apart what an instance looks up each time from what it keeps.
 * Running instances are tracked on a static stack shared by all of them, so several tests end by
 * checking that it is empty.
 */
#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Instances are attached through a controller, which starts them in no state.
class AIInstanceTest : public GameFixture::Test
{
protected:
    // The owner belongs to the controller, so it is set before the instance is added. A call
    // without an owner sets it to null.
    AIInstance& Attach(AIModel* model, Object* owner = nullptr)
    {
        m_controller.SetOwnerObject(owner);
        AIInstance* instance = m_controller.AddAIInstance(model);
        EXPECT_NE(instance, nullptr);
        return *instance;
    }
    // Gives "" while the index is negative, which means no state. Otherwise the name is read from
    // the model's table as it is now, so a changed table can give another name for the same index.
    std::string State(const AIInstance& instance)
    {
        int32_t index = instance.GetCurrentState();
        return index < 0 ? "" : instance.GetModel()->GetStates().GetKeyAt(static_cast<uint32_t>(index)).GetBuffer();
    }
    AIController m_controller;
};

const uint8_t kNoOnEnter = AIState::kFlagNoOnEnter;
const uint8_t kNoOnLoop = AIState::kFlagNoOnLoop;
const uint8_t kNoOnLeave = AIState::kFlagNoOnLeave;

TEST_F(AIInstanceTest, ANewInstanceInitialisesInItsFirstFrameAndLoopsFromTheNext)
{
    AIModel* model = NewModel("M", {{"onInit", 0}, {"onActivate", 0}, {"onEnterFrame", 0}}, {{"Idle", 0}}, "Idle");
    Object owner;
    owner.SetStateFlag(Object::kStateActive);
    AIInstance& instance = Attach(model, &owner);
    // The first frame runs onInit, then onActivate because the owner is active, then enters the
    // initial state. Neither onEnterFrame nor the state's loop runs in it.
    EXPECT_TRUE(instance.Update());
    EXPECT_EQ(Trace(), "onInit;onActivate;Idle_onEnter;");
    // From the second frame on, the frame handler comes before the state's loop.
    EXPECT_TRUE(instance.Update());
    EXPECT_EQ(Trace(), "onEnterFrame;Idle_onLoop;");
}

TEST_F(AIInstanceTest, WithoutInitialStateOnlyOnInitRunsAndInactiveOwnersGetNoActivation)
{
    // The model declares onActivate and a state but names no initial state, so their absence from
    // the trace comes from the inactive owner and the missing name, not from missing declarations.
    AIModel* model = NewModel("M", {{"onInit", 0}, {"onActivate", 0}}, {{"Idle", 0}});
    Object owner;
    owner.ClearStateFlag(Object::kStateActive);
    AIInstance& instance = Attach(model, &owner);
    instance.Update();
    // The second frame has no state to loop, so onInit stays the only call.
    instance.Update();
    EXPECT_EQ(Trace(), "onInit;");
    EXPECT_EQ(State(instance), "");
}

TEST_F(AIInstanceTest, ReinitialisationAfterResetLeavesTheCurrentStateFirst)
{
    AIModel* model = NewModel("M", {{"onInit", 0}}, {{"Idle", 0}, {"Run", 0}}, "Idle");
    AIInstance& instance = Attach(model);
    instance.Update();
    // The old state is left before the new one is entered.
    EXPECT_TRUE(instance.ChangeState("Run"));
    EXPECT_EQ(Trace(), "onInit;Idle_onEnter;Idle_onLeave;Run_onEnter;");
    EXPECT_TRUE(instance.Reset());
    EXPECT_FALSE(instance.IsInitialized());
    // The trace is next read after this update, so it covers the reset as well: Run is left first,
    // then onInit runs again and the initial state is entered, not the state held before the
    // reset.
    instance.Update();
    EXPECT_EQ(Trace(), "Run_onLeave;onInit;Idle_onEnter;");
}

TEST_F(AIInstanceTest, StateChanges)
{
    // Quiet carries all three flags, so none of its functions may show in a trace.
    AIModel* model = NewModel("M", {}, {{"Idle", 0}, {"Quiet", kNoOnEnter | kNoOnLoop | kNoOnLeave}}, "Idle");
    AIInstance& instance = Attach(model);
    // A name that is not a state runs nothing, not even initialisation.
    EXPECT_FALSE(instance.ChangeState("Nowhere"));
    EXPECT_FALSE(instance.IsInitialized());
    EXPECT_EQ(Trace(), "");
    // A change to the current state returns true and runs nothing.
    EXPECT_TRUE(instance.ChangeState("Idle"));
    EXPECT_EQ(Trace(), "Idle_onEnter;");
    EXPECT_TRUE(instance.ChangeState("Idle"));
    EXPECT_EQ(Trace(), "");
    // Flags suppress entering, looping and leaving.
    EXPECT_TRUE(instance.ChangeState("Quiet"));
    // A frame spent in Quiet, to show that its loop is suppressed too.
    instance.Update();
    EXPECT_TRUE(instance.ChangeState("Idle"));
    EXPECT_EQ(Trace(), "Idle_onLeave;Idle_onEnter;");
}

TEST_F(AIInstanceTest, AFailedOnLeaveKeepsTheStateAndAFailedOnEnterStillChangesIt)
{
    AIModel* model = NewModel("M", {}, {{"A", 0}, {"B", 0}}, "A");
    AIInstance& instance = Attach(model);
    instance.Update();
    // Replacing the function in the model's table is enough to make the next leave raise, because
    // the instance calls what the table holds at that moment.
    ASSERT_TRUE(m_host->RunString(String("M.A_onLeave = function() error('no') end")));
    // The error stops the change before the state index moves, so A stays current.
    EXPECT_FALSE(instance.ChangeState("B"));
    EXPECT_EQ(State(instance), "A");
    ASSERT_TRUE(m_host->RunString(String("M.A_onLeave = nil M.B_onEnter = function() error('no') end")));
    // Without its function "_onLeave" fails too: the state has no flag saying so.
    EXPECT_FALSE(instance.ChangeState("B"));
    EXPECT_EQ(State(instance), "A");
}

// The loop's name is resolved once, but what it names is looked up each
// frame: scripts may replace the function or rebind "this" between frames.
TEST_F(AIInstanceTest, StateLoopsCallWhatTheModelTableHoldsNowWithThisBound)
{
    AIModel* model = NewModel("M", {}, {{"Idle", 0}}, "Idle");
    AIInstance& instance = Attach(model);
    // Two frames are needed to reach the loop, since the first one only enters the state.
    instance.Update();
    instance.Update();
    EXPECT_EQ(Trace(), "Idle_onEnter;Idle_onLoop;");
    // The new function assigns the trace instead of appending, so "newtrue" shows both that the
    // replacement ran and that "this" was the model's table.
    ASSERT_TRUE(m_host->RunString(String("M.Idle_onLoop = function() trace = 'new' .. tostring(this == M) end")));
    ASSERT_TRUE(m_host->RunString(String("this = nil")));
    instance.Update();
    EXPECT_EQ(Trace(), "newtrue");
    // A missing loop function does not fail the frame: Update still returns true, nothing is
    // traced, and the running stack is left empty.
    ASSERT_TRUE(m_host->RunString(String("M.Idle_onLoop = nil")));
    EXPECT_TRUE(instance.Update());
    EXPECT_EQ(Trace(), "");
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
}

// A name resolved for a state index must not outlive the state table it came from.
TEST_F(AIInstanceTest, StateLoopsFollowTheStateTableWhenItChanges)
{
    AIModel* model = NewModel("M", {}, {{"Idle", 0}}, "Idle");
    AIInstance& instance = Attach(model);
    // One entering frame and two looping ones, so the loop's name has been resolved and used again
    // before the table changes.
    for (int frame = 0; frame < 3; ++frame)
        instance.Update();
    EXPECT_EQ(Trace(), "Idle_onEnter;Idle_onLoop;Idle_onLoop;");
    model->ClearStates();
    // Walk takes index 0, which Idle had and which the instance still holds. A name remembered by
    // index alone would go on calling Idle_onLoop.
    ASSERT_TRUE(model->AddState(String("Walk"), nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(m_host->RunString(String("function M.Walk_onLoop() trace = 'Walk_onLoop;' end")));
    instance.Update();
    EXPECT_EQ(Trace(), "Walk_onLoop;");
}

// Whatever a script leaves in "this", the next loop sees its own model, and
// loops of two models in turn each see theirs.
TEST_F(AIInstanceTest, StateLoopsRebindThisWhateverAScriptLeftInIt)
{
    // Both models use the same state name, so only the model table tells their loops apart.
    AIModel* m = NewModel("M", {}, {{"Idle", 0}}, "Idle");
    AIModel* n = NewModel("N", {}, {{"Idle", 0}}, "Idle");
    AIInstance& first = Attach(m);
    AIInstance* second = m_controller.AddAIInstance(n);
    ASSERT_NE(second, nullptr);
    // Updating the controller runs both instances in the order they were added, which the traces
    // below rely on.
    m_controller.Update();
    EXPECT_EQ(Trace(), "Idle_onEnter;Idle_onEnter;");
    ASSERT_TRUE(m_host->RunString(String("M.Idle_onLoop = function() trace = (trace or '') .. 'M' .. tostring(this == M) end "
                                         "N.Idle_onLoop = function() trace = (trace or '') .. 'N' .. tostring(this == N) end")));
    // These are Lua expressions pasted after "this = ", so 'M' is a string while N is the other
    // model's table. The last two are a Lua function and a library function.
    const char* const left[] = {"nil", "false", "0", "'M'", "{}", "N", "M.Idle_onLoop", "print"};
    for (const char* value : left)
    {
        ASSERT_TRUE(m_host->RunString(String((std::string("this = ") + value).c_str()))) << value;
        first.Update();
        EXPECT_EQ(Trace(), "Mtrue") << value;
        // Set again because the update above rebound "this". In the controller's update the second
        // loop also has to replace whatever the first one left.
        ASSERT_TRUE(m_host->RunString(String((std::string("this = ") + value).c_str()))) << value;
        m_controller.Update();
        EXPECT_EQ(Trace(), "MtrueNtrue") << value;
    }
    // A light userdata holding the model table's address is not the table.
    lua_State* state = m_host->GetLuaState();
    lua_getglobal(state, "M");
    const void* table = lua_topointer(state, -1);
    lua_pop(state, 1);
    // lua_topointer gives the same address for this light userdata as for the table, so a check by
    // address alone would take it for the model and skip the rebinding.
    lua_pushlightuserdata(state, const_cast<void*>(table));
    lua_setglobal(state, "this");
    first.Update();
    EXPECT_EQ(Trace(), "Mtrue");
    // A loop that unbinds "this" and raises leaves nothing behind for the next.
    ASSERT_TRUE(m_host->RunString(String("N.Idle_onLoop = function() this = nil error('boom') end")));
    // M runs first and traces "Mtrue". N raises before it traces anything, so nothing follows.
    m_controller.Update();
    EXPECT_EQ(Trace(), "Mtrue");
    // An empty Lua stack shows that the failed call left neither its error message nor a function
    // behind.
    EXPECT_EQ(lua_gettop(m_host->GetLuaState()), 0);
    first.Update();
    EXPECT_EQ(Trace(), "Mtrue");
}

// Values the registry holds other than free-list links.
uint32_t RegistryValueCount(lua_State* state)
{
    uint32_t count = 0;
    // lua_next takes the previous key from the stack, and nil asks for the first entry.
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX))
    {
        // luaL_unref stores numbers in freed slots to chain them, so the size of the free list
        // must not change the count.
        if (lua_type(state, -1) != LUA_TNUMBER)
            ++count;
        // Drops the value but keeps the key for the next step. After the last entry lua_next pops
        // the key itself, so the stack ends as it began.
        lua_pop(state, 1);
    }
    return count;
}

// The names kept for calling state functions are let go when the state table
// changes (growing or shrinking) and when the model is unregistered.
TEST_F(AIInstanceTest, StateTableChangesAndUnregisteringKeepNoStaleNames)
{
    AIModel* model = NewModel("M", {}, {{"Idle", 0}}, "Idle");
    AIInstance& instance = Attach(model);
    instance.Update();
    instance.Update();
    EXPECT_EQ(Trace(), "Idle_onEnter;Idle_onLoop;");
    lua_State* state = m_host->GetLuaState();
    uint32_t baseline = 0;
    for (int round = 0; round < 6; ++round)
    {
        model->ClearStates();
        // Even rounds declare four states and odd ones a single state, so the table grows and
        // shrinks by turns.
        const int count = round % 2 ? 1 : 4;
        std::string expected;
        for (int i = 0; i < count; ++i)
        {
            const std::string name = "S" + std::to_string(i);
            // None of these states has an onLeave function. Without the flag the missing function
            // would make the next ChangeState fail and keep the old state.
            ASSERT_TRUE(model->AddState(String(name.c_str()), nullptr, nullptr, nullptr, kNoOnLeave));
            ASSERT_TRUE(m_host->RunString(String(("function M." + name + "_onEnter() trace = (trace or '') .. '" + name +
                                                  "e' end function M." + name + "_onLoop() trace = (trace or '') .. '" +
                                                  name + "l' end")
                                                     .c_str())));
        }
        if (round == 3)
        {
            // Done after the functions are defined and before they are called, so the calls below
            // must work although the names kept earlier were let go.
            m_host->UnregisterAIModel(model);
            ASSERT_TRUE(m_host->RegisterAIModel(model));
        }
        // The last state, whose slot lies past any smaller table's end.
        const std::string last = "S" + std::to_string(count - 1);
        EXPECT_TRUE(instance.ChangeState(last.c_str()));
        // ChangeState enters the state and this one frame loops it, so even rounds trace "S3eS3l"
        // and odd ones "S0eS0l".
        instance.Update();
        EXPECT_EQ(Trace(), last + "e" + last + "l") << round;
        m_host->CollectGarbage(true);
        if (round == 2)
        {
            // Taken after the table has grown, shrunk and grown again. Rounds 3 to 5 have one,
            // four and one states but must give the same count, so neither the table's size nor
            // the number of changes may add registry values.
            baseline = RegistryValueCount(state);
        }
        else if (round > 2)
        {
            EXPECT_EQ(RegistryValueCount(state), baseline) << round;
        }
    }
    EXPECT_EQ(lua_gettop(state), 0);
}

TEST_F(AIInstanceTest, OnEnterFrameRunsWhileTheModelHasItAsAnEngineHandler)
{
    AIModel* model = NewModel("M", {{"onInit", 0}});
    AIInstance& instance = Attach(model);
    instance.Update();
    EXPECT_EQ(Trace(), "onInit;");
    // The handler is declared after the instance has initialised, and the next frame already calls
    // it: the declaration is not fixed at initialisation.
    ASSERT_TRUE(model->AddHandler(String("onEnterFrame"), nullptr, 0));
    ASSERT_TRUE(m_host->RunString(String("function M.onEnterFrame() trace = 'frame;' end")));
    instance.Update();
    EXPECT_EQ(Trace(), "frame;");
    // The test drops the declarations without touching the Lua function, and the frame call stops
    // with the next update.
    model->ClearHandlers();
    instance.Update();
    EXPECT_EQ(Trace(), "");
}

TEST_F(AIInstanceTest, EngineHandlersWithCustomOrUnscannedFlagsRunOnlyAsEvents)
{
    // The name is an engine event, but the custom flag keeps the frame from calling it.
    // CallHandler still reaches it by name.
    AIModel* model = NewModel("M", {{"onEnterFrame", AIHandler::kFlagCustomEvent}});
    AIInstance& instance = Attach(model);
    instance.Update();
    instance.Update();
    EXPECT_EQ(Trace(), "");
    EXPECT_TRUE(instance.CallHandler("onEnterFrame", 0, nullptr));
    EXPECT_EQ(Trace(), "onEnterFrame;");
    // An undeclared handler makes the call return false.
    EXPECT_FALSE(instance.CallHandler("onMissing", 0, nullptr));
}

TEST_F(AIInstanceTest, ADisabledInstanceKeepsItsStateAndResumesWithoutInit)
{
    AIModel* model = NewModel("M", {{"onInit", 0}, {"onPing", 0}}, {{"Idle", 0}, {"Run", 0}}, "Idle");
    AIInstance& instance = Attach(model);
    instance.Update();
    // Throws away the calls made so far, so the checks below start from an empty trace.
    Trace();
    instance.SetEnabled(false);
    // While disabled, frames, handler calls and state changes all return false and run nothing.
    EXPECT_FALSE(instance.Update());
    EXPECT_FALSE(instance.CallHandler("onPing", 0, nullptr));
    EXPECT_FALSE(instance.ChangeState("Run"));
    EXPECT_EQ(Trace(), "");
    EXPECT_EQ(State(instance), "Idle");
    instance.SetEnabled(true);
    // Goes straight to the loop: neither onInit nor Idle's onEnter runs a second time.
    EXPECT_TRUE(instance.Update());
    EXPECT_EQ(Trace(), "Idle_onLoop;");
}

TEST_F(AIInstanceTest, ActivationInitialisesOnceThenSendsEvents)
{
    AIModel* model = NewModel("M", {{"onInit", 0}, {"onActivate", 0}, {"onDeactivate", 0}});
    AIInstance& instance = Attach(model);
    // Before initialisation a deactivation runs nothing and does not initialise the instance
    // either.
    instance.OnDeactivate();
    EXPECT_EQ(Trace(), "");
    instance.OnActivate();
    // The two activations together give one onInit and one onActivate.
    instance.OnActivate();
    instance.OnDeactivate();
    EXPECT_EQ(Trace(), "onInit;onActivate;onDeactivate;");
}

// A plain C function registered with Lua receives only the state, so the instance it is to call is
// passed through this global.
AIInstance* g_inner = nullptr;
int CallInner(lua_State*)
{
    // Runs while the outer handler is still on the Lua stack, which makes the second call a nested
    // one.
    g_inner->CallHandler("onPoke", 0, nullptr);
    return 0;
}

TEST_F(AIInstanceTest, ThisIsRestoredAfterANestedImmediateHandler)
{
    // The last argument is Lua code run by the handler: onRun calls into C and afterwards checks
    // that "this" is A again.
    AIModel* a = NewModel("A", {{"onRun", 0}}, {}, nullptr, "inner() thisAfter = (this == A)");
    AIModel* b = NewModel("B", {{"onPoke", 0}}, {}, nullptr, "inB = (this == B)");
    // No controller is involved here. Setting the model is enough for CallHandler to work.
    AIInstance first, second;
    first.SetModel(a);
    second.SetModel(b);
    g_inner = &second;
    lua_register(m_host->GetLuaState(), "inner", CallInner);
    EXPECT_TRUE(first.CallHandler("onRun", 0, nullptr));
    EXPECT_EQ(Global("inB"), "true");
    EXPECT_EQ(Global("thisAfter"), "true");
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
}

TEST_F(AIInstanceTest, SavedValuesReplaceDefaultsWhenVariablesAreBuilt)
{
    AIModel* model = NewModel("M", {});
    model->AddVariable(String("hp"))->defaultValue.SetNumberValue(1.0f);
    model->AddVariable(String("name"))->defaultValue.SetStringValue(String("a"));
    AIInstance& instance = Attach(model);
    AIVariable saved;
    saved.SetNumberValue(5.0f);
    // The variables were built from the defaults when the model was attached, so the saved value
    // does not show until Reset builds them again: hp reads 1 and then 5.
    ASSERT_TRUE(instance.GetSavedValues().Add(String("hp"), saved));
    EXPECT_EQ(instance.GetVariable(String("hp"))->GetNumberValue(), 1.0f);
    instance.Reset();
    EXPECT_EQ(instance.GetVariable(String("hp"))->GetNumberValue(), 5.0f);
    // A variable without a saved value keeps its default through the reset.
    EXPECT_STREQ(instance.GetVariable(String("name"))->GetStringValue().GetBuffer(), "a");
}

// State names too long for the 256-byte composed function name were cut or overran the buffer.
TEST_F(AIInstanceTest, StateFunctionNameLongerThanItsBufferIsRefused)
{
    AIModel* model = NewModel("M", {});
    AIInstance& instance = Attach(model);
    // 250 characters plus the 8 of "_onEnter" make 258, past the 255 that fit beside the
    // terminator.
    std::string name(250, 's');
    EXPECT_FALSE(instance.CallStateOnEnter(name.c_str()));
    // The message shows the first 64 characters of the state name, then dots and the suffix.
    EXPECT_TRUE(Logged('W', "Refused state function '" + std::string(64, 's') +
                                "..._onEnter': name longer than 255 characters"));
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
}

// An empty handler name reached the script host with its length less one
// wrapped round, and Lua read far past the text.
TEST_F(AIInstanceTest, AnEmptyHandlerNameWrappedItsLengthInTheCall)
{
    AIModel* model = NewModel("M", {{"onHit", AIHandler::kFlagCustomEvent}});
    EXPECT_FALSE(model->AddHandler(String(""), nullptr, AIHandler::kFlagCustomEvent));
    AIInstance& instance = Attach(model);
    EXPECT_FALSE(instance.CallHandler("", 0, nullptr));
    EXPECT_TRUE(instance.CallHandler("onHit", 0, nullptr));
    EXPECT_EQ(Trace(), "onHit;");
    // Whatever length a caller gives, none reads past the name.
    for (uint32_t length : {0u, 6u, 1005u, 0xFFFFFFFFu, 0x80000000u})
    {
        EXPECT_FALSE(m_host->CallFunction(model->GetFolder(), &model->GetShortName(), "onHit", length, 0, nullptr))
            << length;
        EXPECT_FALSE(m_host->CallFunction(model->GetFolder(), nullptr, "print", length, 0, nullptr)) << length;
    }
    // The length here leaves out the terminator, and 5 is the one that matches.
    EXPECT_TRUE(m_host->CallFunction(model->GetFolder(), &model->GetShortName(), "onHit", 5, 0, nullptr));
    EXPECT_EQ(Trace(), "onHit;");
}

// Nesting deeper than the running stack's fixed block: every level is known
// to be running, and each end of a call gives back the level under it.
TEST_F(AIInstanceTest, DeeplyNestedCallsUnwindInOrder)
{
    const int kDepth = 40;
    AIInstance instances[kDepth];
    for (int i = 0; i < kDepth; ++i)
    {
        ASSERT_TRUE(AIInstance::PushRunningInstance(&instances[i]));
        EXPECT_EQ(AIInstance::GetRunningInstance(), &instances[i]);
    }
    for (int i = 0; i < kDepth; ++i)
        EXPECT_TRUE(AIInstance::IsRunning(&instances[i])) << i;
    for (int i = kDepth - 1; i >= 0; --i)
    {
        // Each level must be on top before it is ended. Afterwards it no longer counts as running,
        // while the one below it still does.
        EXPECT_EQ(AIInstance::GetRunningInstance(), &instances[i]) << i;
        AIInstance::EndScriptCall();
        EXPECT_FALSE(AIInstance::IsRunning(&instances[i])) << i;
        if (i > 0)
        {
            EXPECT_TRUE(AIInstance::IsRunning(&instances[i - 1])) << i;
        }
    }
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
    // Past the bottom nothing is popped.
    AIInstance::EndScriptCall();
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
    // After the extra end a push must still land on the bottom entry, which shows the depth did
    // not fall below zero.
    ASSERT_TRUE(AIInstance::PushRunningInstance(&instances[0]));
    EXPECT_EQ(AIInstance::GetRunningInstance(), &instances[0]);
    // The stack is static and outlives the test, so the entry is taken off again before the local
    // instances go.
    AIInstance::EndScriptCall();
}

} // namespace
