/*
 * Runs short scripts against the functions of the table ai and checks what they do to the engine.
 * The plugin tests register two native functions that leave their evidence in globals. The caller
 * tests open a script call with Begin, run a script, close the call with End, and move the
 * messages on with Frame before they read the trace of the handlers that ran.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_AI.h"

#include "EmptyPlugin.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class AIScriptAPI_AITest : public ScriptAPIFixture::Test
{
};

// Plain function pointers carry no test instance, so the evidence goes into globals. They outlive
// a test, which is why g_calls is set to 0 before it is read.
int g_calls = 0;
int32_t g_argumentCount = -1;

// Claims no results, so a script sees an empty result list whether the call went through or was
// refused; the counter tells the two apart.
int32_t Count(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    ++g_calls;
    return 0;
}

// Gives its arguments back, and one nil past them; claims 40 results.
int32_t Echo(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    g_argumentCount = count;
    for (int32_t i = 0; i < count; ++i)
        results[i] = arguments[i];
    // One claimed result more than was written must reach the script as nil. With the full 32
    // arguments the claim of 40 goes past the limit instead.
    return count == 32 ? 40 : count + 1;
}

struct TwoFunctions : LumoX::AIPackage
{
    const char* GetName() const override { return "counter"; }
    uint32_t GetFunctionCount() const override { return 2; }
    uint32_t GetConstantCount() const override { return 0; }
    const LumoX::AIFunction* GetFunctionAt(uint32_t index) const override
    {
        // Static, because the caller gets a pointer into this table that must outlive the call.
        static const LumoX::AIFunction kFunctions[] = {{"count", Count}, {"echo", Echo}};
        return index < 2 ? &kFunctions[index] : nullptr;
    }
    const LumoX::AIConstant* GetConstantAt(uint32_t) const override { return nullptr; }
};

struct CounterPlugin : EmptyPlugin
{
    uint32_t GetPackageCount() const override { return 1; }
    LumoX::AIPackage* GetPackageAt(uint32_t) const override { return const_cast<TwoFunctions*>(&m_package); }
    TwoFunctions m_package;
};

// 2^32 wrapped to function 0 when narrowed to 32 bits; a negative or NaN
// index would saturate to function 0 as well.
TEST_F(AIScriptAPI_AITest, ANumberOutsideTheFunctionListCallsNothing)
{
    CounterPlugin plugin;
    ASSERT_TRUE(m_host->RegisterPlugin(&plugin));
    g_calls = 0;
    // 2 is the first index past the two functions; 1e300 and -1/0 lie beyond the range of every
    // integer type.
    for (const char* number : {"4294967296", "-1", "0/0", "2", "1e300", "-1/0"})
    {
        EXPECT_EQ(Global((std::string("select('#', ai.callNativePluginFunction(") + number + "))").c_str()), "0")
            << number;
        EXPECT_EQ(g_calls, 0) << number;
    }
    Global("(ai.callNativePluginFunction(0))");
    EXPECT_EQ(g_calls, 1);
    Global("(ai.callNativePluginFunction('0'))");
    EXPECT_EQ(g_calls, 2);
}

TEST_F(AIScriptAPI_AITest, PluginFunctionsTakeAtMostThirtyTwoArgumentsAndGiveTheirResultsBack)
{
    CounterPlugin plugin;
    ASSERT_TRUE(m_host->RegisterPlugin(&plugin));
    // Six values follow the index, so Echo claims seven results. The table arrives as nil, the
    // handle keeps its number, and the last nil is the result Echo never wrote.
    EXPECT_EQ(Results("ai.callNativePluginFunction(1, 2.5, 'x', true, nil, {}, handle(7))"),
              (std::vector<std::string>{"2.5", "x", "true", "nil", "nil", "h7", "nil"}));
    EXPECT_EQ(g_argumentCount, 6);
    EXPECT_EQ(Result("select('#', ai.callNativePluginFunction(1))"), "1");
    EXPECT_EQ(g_argumentCount, 0);
    // 40 arguments after the index: 32 pass, and a claim of 40 results gives 32.
    std::string forty = "ai.callNativePluginFunction(1";
    for (int i = 1; i <= 40; ++i)
        forty += ", " + std::to_string(i);
    const std::vector<std::string> results = Results(forty + ")");
    EXPECT_EQ(g_argumentCount, 32);
    ASSERT_EQ(results.size(), 32u);
    EXPECT_EQ(results[31], "32");
}

TEST_F(AIScriptAPI_AITest, TheLinkedObjectOrUserIsTheCallers)
{
    EXPECT_EQ(Results("ai.getLinkedObject(), ai.getLinkedUser(), ai.setget('n')"),
              (std::vector<std::string>{"nil", "nil", "nil"}));
    Begin();
    EXPECT_EQ(Results("ai.getLinkedObject(), ai.getLinkedUser()"), (std::vector<std::string>{"h1", "nil"}));
    End();
    GamePlayer* user = NewUser(5, {m_model});
    // The instance given to Begin decides the caller. The handle number is 1 again, now for the
    // user, so the pointer behind it is checked as well.
    Begin(user->GetAIController()->GetAIInstanceAt(0));
    EXPECT_EQ(Results("ai.getLinkedObject(), ai.getLinkedUser()"), (std::vector<std::string>{"nil", "h1"}));
    EXPECT_EQ(m_host->GetHandle(1)->pointer, user);
    End();
}

// Senders reach the caller's own model: on its object, or on its user.
TEST_F(AIScriptAPI_AITest, EventsAndStateChangesGoToTheCallersOwnModel)
{
    AIModel* walker = NewModel("Walker", {{"onEvent", 0}}, {{"Idle", 0}, {"Run", 0}}, "Idle",
                               GameFixture::kTraceArguments);
    Object* object = NewObject(2, {walker});
    GamePlayer* user = NewUser(5, {walker});
    for (AIInstance* instance : {object->GetAIController()->GetAIInstanceAt(0),
                                 user->GetAIController()->GetAIInstanceAt(0)})
    {
        Frame(0.0f);
        // Reading the trace empties it, so what ran before does not count below.
        Trace();
        Begin(instance);
        ASSERT_TRUE(m_host->RunString(String("ai.sendEvent('onEvent', 1, 'a') ai.changeState('Run')")));
        End();
        Frame(0.0f);
        // The first delivery initialises the instance into its initial state.
        EXPECT_EQ(Trace(), "Idle_onEnter;onEvent;[1][a]Idle_onLeave;Run_onEnter;");
        Begin(instance);
        ASSERT_TRUE(m_host->RunString(String("ai.sendStateChange('Idle') ai.postStateChange(1, 'Run')")));
        End();
        Frame(0.5f);
        EXPECT_EQ(Trace(), "Run_onLeave;Idle_onEnter;");
        // 0.5 + 0.6 seconds pass the delay of 1, so the posted change arrives only now.
        Frame(0.6f);
        EXPECT_EQ(Trace(), "Idle_onLeave;Run_onEnter;");
    }
}

TEST_F(AIScriptAPI_AITest, AnEventPostedWithNoDelayArrivesAtALaterFlush)
{
    Begin();
    ASSERT_TRUE(m_host->RunString(String("ai.postEvent(0, 'onEvent', 7)")));
    EXPECT_EQ(Trace(), "");
    End();
    // A delay of 0 still goes through the delayed messages: the flush alone delivers nothing, the
    // next frame does.
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "");
    Frame(0.016f);
    EXPECT_EQ(Trace(), "onEvent;[7]");
}

TEST_F(AIScriptAPI_AITest, SendersDoNothingOutsideAScriptCall)
{
    ASSERT_TRUE(m_host->RunString(String("ai.sendEvent('onEvent') ai.postEvent(0, 'onEvent') ai.changeState('x') "
                                         "ai.postStateChange(0, 'x')")));
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(m_messages->GetDelayedQueue().GetSize(), 0u);
    EXPECT_EQ(m_messages->GetPendingArgumentCount(), 0u);
}

} // namespace
