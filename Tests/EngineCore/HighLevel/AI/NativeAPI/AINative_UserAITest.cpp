// The user natives of events, AI models and the environment through the
// native table.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// User 1 runs "Hero" (onEvent traces its arguments); a script call of
// object 1's instance is open.
class AINative_UserAITest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // OpenWithUser can fail fatally inside its own body. The wrapper turns that into a return
        // from SetUp, before m_user is used.
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        m_hero = m_user->GetAIController()->GetAIInstanceAt(0);
        // Reading the trace also empties it, so this drops what opening the user has traced. The
        // log is cleared for the same reason, and tests can then compare both in full.
        Trace();
        LogCapture::Clear();
    }

    Value User() { return Handle(AIScriptHost::kHandleUser, m_user); }
    // Calls the native with the user first and the rest after it.
    std::string CallWithUser(const char* name, std::vector<Value> rest)
    {
        // The user always takes the first place, so tests list only what follows it. The call goes
        // through the native's slot with the real argument count and records the result count in
        // m_returned, as the other helpers do.
        std::vector<Value> in = {User()};
        in.insert(in.end(), rest.begin(), rest.end());
        m_returned = m_natives.GetSlot(SlotOf(name))(static_cast<int32_t>(in.size()), in.data(), m_results);
        std::string joined;
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        return joined;
    }
    // Lists the names by index in the order the natives give them, so a test can check order and
    // content together. Each name keeps the quotes of a text result.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        const int count = std::stoi(Call("user.getEnvironmentVariableCount", {User()}));
        for (int i = 0; i < count; ++i)
            names.push_back(Call("user.getEnvironmentVariableNameAt", {User(), Number(static_cast<float>(i))}));
        return names;
    }

    // Points to the instance held by the user's AI controller, at index 0; the fixture does not
    // own it.
    AIInstance* m_hero = nullptr;
};

TEST_F(AINative_UserAITest, QueuedEventsWarnAndSkipWhatTheyCannotCarry)
{
    Scene* scene = NewScene("Stage");
    // The folder in front of the model's name does not prevent delivery. The scene handle cannot
    // be carried by an event: it is left out with a warning, and the arguments around it close up
    // to [1][s].
    Call("user.sendEvent", {User(), Text("Folder/Hero"), Text("onEvent"), Number(1.0f),
                            Handle(AIScriptHost::kHandleScene, scene), Text("s")});
    // The delay may be given as a text; "0.5" is read as half a second.
    Call("user.postEvent", {User(), Text("0.5"), Text("Hero"), Text("onEvent"), Text("late")});
    // Nil as the model name lets the event vanish quietly: it adds neither a warning nor an error
    // and never shows in the trace.
    Call("user.sendEvent", {User(), Nil(), Text("onEvent"), Text("lost")});
    EXPECT_EQ(LogCapture::Warnings(),
              (std::vector<std::string>{"Unsupported handle argument type : only use object handles"}));
    EXPECT_TRUE(LogCapture::Texts('E').empty());
    // The script call is closed before frames are run, and the trace emptied, so that what follows
    // comes from the queue alone.
    End();
    Trace();
    // A frame of no length delivers the sent event but not the posted one, whose delay has not
    // passed yet. The frame of 1 second after it goes beyond 0.5 and brings "late".
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[1][s]");
    Frame(1.0f);
    EXPECT_EQ(Trace(), "onEvent;[late]");
}

TEST_F(AINative_UserAITest, ImmediateEventsReachTheShortNameThatHasAIModelDoesNotFind)
{
    Scene* scene = NewScene("Stage");
    CallWithUser("user.sendEventImmediate", {Text("Some/Folder/Hero"), Text("onEvent"), Number(1.0f), Nil(),
                                             Handle(AIScriptHost::kHandleScene, scene), Text("x")});
    // The handler has already run when the call returns, without any frame. Nil is kept as an
    // argument of its own, while the scene is dropped, and reported here as an error and not as
    // the warning the queued senders give.
    EXPECT_EQ(Trace(), "onEvent;[1][nil][x]");
    EXPECT_EQ(LogCapture::Texts('E'),
              (std::vector<std::string>{
                  "user.sendEventImmediate ( ) : Unsupported handle argument type : only use object handles"}));
    // The sender above accepted this long name by its last part, but hasAIModel does not, so a
    // script cannot use it to foresee whether an event will arrive.
    EXPECT_EQ(CallWithUser("user.hasAIModel", {Text("Some/Folder/Hero")}), "false");
    EXPECT_EQ(CallWithUser("user.hasAIModel", {Text("Hero")}), "true");
    // A model the user lacks: nothing is prepared, nothing logged.
    LogCapture::Clear();
    // The scene handle would cause an error if the arguments were looked at. Its absence shows
    // that the missing model is noticed first.
    CallWithUser("user.sendEventImmediate",
                 {Text("Other"), Text("onEvent"), Handle(AIScriptHost::kHandleScene, scene)});
    EXPECT_EQ(Trace(), "");
    EXPECT_TRUE(LogCapture::Texts('E').empty());
}

TEST_F(AINative_UserAITest, ModelsVariablesAndStates)
{
    NewModel("Folder/Pilot", {});
    EXPECT_EQ(CallWithUser("user.addAIModel", {Text("Folder/Pilot")}), "true");
    EXPECT_EQ(CallWithUser("user.addAIModel", {Text("Missing")}), "false");
    EXPECT_EQ(CallWithUser("user.getAIModelCount", {}), "2");
    // A model added later goes behind Hero, which stays at index 0, and is listed under its full
    // name with the folder.
    EXPECT_EQ(CallWithUser("user.getAIModelNameAt", {Number(1.0f)}), "'Folder/Pilot'");
    EXPECT_EQ(CallWithUser("user.hasAIEventHandler", {Text("Hero"), Text("onEvent")}), "true");
    EXPECT_EQ(CallWithUser("user.getAIState", {Text("Hero")}), "''");
    CallWithUser("user.enableAIModel", {Text("Folder/Pilot"), Boolean(false)});
    // Checked on the instance itself, and not by asking another native.
    EXPECT_FALSE(m_user->GetAIController()->GetAIInstanceAt(1)->IsEnabled());
    CallWithUser("user.removeAIModel", {Text("Folder/Pilot")});
    EXPECT_EQ(CallWithUser("user.getAIModelCount", {}), "1");

    // Each row builds on the value left by the one before. The text "2.5 " converts to a number,
    // while "2.5x" is refused and leaves 2.5 in place. A text variable takes the number 3 as '3',
    // but a boolean one refuses a number and stays true. An unknown variable cannot be set and
    // reads nil.
    const struct
    {
        const char* variable;
        Value value;
        const char* stored;
        const char* read;
    } cases[] = {
        {"n", Text("2.5 "), "true", "2.5"}, {"n", Text("2.5x"), "false", "2.5"}, {"s", Number(3.0f), "true", "'3'"},
        {"b", Number(1.0f), "false", "true"}, {"o", Nil(), "true", "nil"},      {"nope", Nil(), "false", "nil"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CallWithUser("user.setAIVariable", {Text("Hero"), Text(c.variable), c.value}), c.stored)
            << c.variable << " " << Describe(c.value);
        EXPECT_EQ(CallWithUser("user.getAIVariable", {Text("Hero"), Text(c.variable)}), c.read) << c.variable;
    }
    CallWithUser("user.getAIVariable", {Text("Hero"), Text("t")});
    // The handle is copied out first, since table.add below writes to the same result slots.
    const Value table = m_results[0];
    ASSERT_EQ(table.type, Value::kTypeHandle);
    Call("table.add", {table, Number(1.0f)});
    // The table read from the user is the variable's own and no copy: what the script adds to it
    // is found in the instance.
    EXPECT_EQ(m_hero->GetVariable(String("t"))->GetTableValue()->GetCount(), 1u);
}

TEST_F(AINative_UserAITest, TheRunningModelIsNotRemoved)
{
    End();
    // Opens the script call on the hero's own instance, which makes Hero the running model. Its
    // removal is then ignored without a result, and the count stays at 1.
    Begin(m_hero);
    CallWithUser("user.removeAIModel", {Text("Hero")});
    EXPECT_EQ(CallWithUser("user.getAIModelCount", {}), "1");
    End();
    // The same request from a call that does not belong to Hero succeeds, so the refusal above
    // depended on who was running.
    Begin();
    CallWithUser("user.removeAIModel", {Text("Hero")});
    EXPECT_EQ(CallWithUser("user.getAIModelCount", {}), "0");
}

TEST_F(AINative_UserAITest, EnvironmentTextsNumbersAndStorage)
{
    EXPECT_EQ(CallWithUser("user.getEnvironmentStatus", {}), "0");
    EXPECT_EQ(CallWithUser("user.getEnvironmentName", {}), "'Default'");
    EXPECT_EQ(CallWithUser("user.getEnvironmentNumber", {}), "0");
    // Texts are converted on the way in: 12 becomes '12'. A boolean has no text form and is stored
    // as an empty one, yet the setter still answers true, so its result does not show that the
    // value was kept.
    const struct
    {
        const char* set;
        const char* get;
        Value value;
        const char* expected;
    } cases[] = {
        {"user.setEnvironmentName", "user.getEnvironmentName", Number(12.0f), "'12'"},
        {"user.setEnvironmentTitle", "user.getEnvironmentTitle", Text("Title"), "'Title'"},
        {"user.setEnvironmentDescription", "user.getEnvironmentDescription", Boolean(true), "''"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CallWithUser(c.set, {c.value}), "true") << c.set;
        EXPECT_EQ(CallWithUser(c.get, {}), c.expected) << c.get;
    }
    // Unlike the three setters above, this one has no result, which is why the empty text is
    // expected. The text is read as a number.
    EXPECT_EQ(CallWithUser("user.setEnvironmentNumber", {Text("2.5")}), "");
    EXPECT_EQ(CallWithUser("user.getEnvironmentNumber", {}), "2.5");
    // No storage callbacks: every storage operation answers false.
    EXPECT_EQ(CallWithUser("user.saveEnvironment", {Boolean(true)}), "false");
    EXPECT_EQ(CallWithUser("user.loadEnvironment", {Text("Default")}), "false");
    EXPECT_EQ(CallWithUser("user.saveEnvironmentVariable", {Text("a")}), "false");
    EXPECT_EQ(CallWithUser("user.loadEnvironmentVariable", {Text("a")}), "false");
    // The failed attempts leave both results at 0, the same answer a bad user gets, so a script
    // must not take 0 here for a finished save or load.
    EXPECT_EQ(CallWithUser("user.getEnvironmentSaveResult", {}), "0");
    EXPECT_EQ(CallWithUser("user.getEnvironmentLoadResult", {}), "0");
}

TEST_F(AINative_UserAITest, EnvironmentVariablesByTypeNameAndPattern)
{
    CallNative("table.newInstance", {});
    const Value table = m_results[0];
    // The names are chosen for the order and the pattern tests below: one prefix with and without
    // digits, the same word with a capital, and one much shorter.
    EXPECT_EQ(CallWithUser("user.setEnvironmentVariable", {Text("name"), Number(1.0f)}), "true");
    EXPECT_EQ(CallWithUser("user.setEnvironmentVariable", {Text("name2"), Text("two")}), "true");
    EXPECT_EQ(CallWithUser("user.setEnvironmentVariable", {Text("name3"), Boolean(true)}), "true");
    EXPECT_EQ(CallWithUser("user.setEnvironmentVariable", {Text("Name"), Number(4.0f)}), "true");
    EXPECT_EQ(CallWithUser("user.setEnvironmentVariable", {Text("z"), Number(5.0f)}), "true");
    EXPECT_TRUE(LogCapture::Warnings().empty());
    // A table cannot be an environment variable, so the call answers false and warns. The name is
    // entered all the same, with nil as its value, and appears in the list below.
    EXPECT_EQ(CallWithUser("user.setEnvironmentVariable", {Text("tab"), table}), "false");
    EXPECT_EQ(LogCapture::Warnings(), (std::vector<std::string>{"user.setEnvironmentVariable : invalid variable type."}));
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariable", {Text("tab")}), "nil");
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariable", {Text("name2")}), "'two'");
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariable", {Text("name3")}), "true");
    // 0 for a variable that is there, 1 for one that is not.
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariableStatus", {Text("name")}), "0");
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariableStatus", {Text("absent")}), "1");
    // Shorter names first, then by bytes; the refused one is counted.
    EXPECT_EQ(Names(), (std::vector<std::string>{"'z'", "'tab'", "'Name'", "'name'", "'name2'", "'name3'"}));
    // Six names take the indexes 0 to 5; the one after them gives an empty text and not nil.
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariableNameAt", {Number(6.0f)}), "''");

    // The star also stands for nothing, so 'name' goes along with 'name2' and 'name3'. 'Name'
    // stays, because case counts.
    EXPECT_EQ(CallWithUser("user.unsetEnvironmentVariable", {Text("name*")}), "true");
    EXPECT_EQ(Names(), (std::vector<std::string>{"'z'", "'tab'", "'Name'"}));
    // Unsetting what does not exist still answers true, so the result does not tell whether
    // anything was removed.
    EXPECT_EQ(CallWithUser("user.unsetEnvironmentVariable", {Text("absent")}), "true");
    EXPECT_EQ(CallWithUser("user.unsetEnvironmentVariable", {Text("z")}), "true");
    EXPECT_EQ(Names(), (std::vector<std::string>{"'tab'", "'Name'"}));
    EXPECT_EQ(CallWithUser("user.clearEnvironment", {}), "true");
    EXPECT_EQ(CallWithUser("user.getEnvironmentVariableCount", {}), "0");
}

TEST_F(AINative_UserAITest, BadAndDistantUsersGiveTheDefaults)
{
    // What a script gets when the user cannot be used. The two status natives answer 1 here, where
    // a good user's environment gives 0; most others answer false, 0, nil or an empty text.
    const struct
    {
        const char* name;
        const char* defaults;
    } getters[] = {
        {"user.getAIModelCount", "0"},
        {"user.getAIModelNameAt", "''"},
        {"user.hasAIModel", "false"},
        {"user.hasAIEventHandler", "false"},
        {"user.getAIVariable", "nil"},
        {"user.setAIVariable", "false"},
        {"user.getAIState", "''"},
        {"user.addAIModel", "false"},
        {"user.clearEnvironment", "false"},
        {"user.saveEnvironment", "false"},
        {"user.loadEnvironment", "false"},
        {"user.getEnvironmentStatus", "1"},
        {"user.getEnvironmentSaveResult", "0"},
        {"user.getEnvironmentLoadResult", "0"},
        {"user.setEnvironmentName", "false"},
        {"user.getEnvironmentName", "''"},
        {"user.setEnvironmentTitle", "false"},
        {"user.getEnvironmentTitle", "''"},
        {"user.setEnvironmentDescription", "false"},
        {"user.getEnvironmentDescription", "''"},
        {"user.getEnvironmentVariableCount", "0"},
        {"user.getEnvironmentVariableNameAt", "''"},
        {"user.setEnvironmentVariable", "false"},
        {"user.getEnvironmentVariable", "nil"},
        {"user.unsetEnvironmentVariable", "false"},
        {"user.saveEnvironmentVariable", "false"},
        {"user.loadEnvironmentVariable", "false"},
        {"user.getEnvironmentVariableStatus", "1"},
        {"user.getEnvironmentNumber", "0"},
    };
    // Gives the good user something to lose, so the checks at the end can tell an untouched
    // environment from an empty one.
    CallWithUser("user.setEnvironmentVariable", {Text("a"), Number(1.0f)});
    CallWithUser("user.setEnvironmentNumber", {Number(3.0f)});
    // The same arguments as in the loop below but without the user, since CallWithUser puts that
    // in front.
    const std::vector<Value> rest = {Text("Hero"), Text("n"), Number(7.0f)};
    for (const auto& getter : getters)
        ExpectBadHandlesGive(getter.name, {User(), Text("Hero"), Text("n"), Number(7.0f)}, 0, getter.defaults);
    const char* setters[] = {"user.removeAIModel", "user.enableAIModel", "user.sendEventImmediate",
                             "user.setEnvironmentNumber", "user.sendEvent", "user.postEvent"};
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {User(), Text("Hero"), Text("onEvent"), Number(7.0f)}, 0, "");

    // A distant user is refused by all but the queued senders.
    m_user->SetLocal(false);
    // The handle is valid this time and the user exists; being distant alone must lead to the same
    // defaults.
    for (const auto& getter : getters)
        EXPECT_EQ(CallWithUser(getter.name, rest), getter.defaults) << getter.name;
    for (const char* setter : {"user.removeAIModel", "user.enableAIModel", "user.sendEventImmediate",
                               "user.setEnvironmentNumber"})
        CallWithUser(setter, {Text("Hero"), Text("onEvent"), Number(7.0f)});
    // The refused calls left no mark: the model is still there and enabled, the number is 3 and
    // not 7, there is one variable, and the empty trace shows that the immediate event was not
    // delivered.
    EXPECT_EQ(m_user->GetAIController()->GetAIInstanceCount(), 1u);
    EXPECT_TRUE(m_hero->IsEnabled());
    EXPECT_EQ(m_user->GetEnvironment().number, 3.0f);
    EXPECT_EQ(m_user->GetEnvironment().variables.GetCount(), 1u);
    EXPECT_EQ(Trace(), "");
    // Queued events are still accepted for a distant user. In this test they reach its Hero just
    // as in the local case: the sent one in a frame of no length, the posted one once its half
    // second has passed.
    CallWithUser("user.sendEvent", {Text("Hero"), Text("onEvent"), Number(7.0f)});
    CallWithUser("user.postEvent", {Number(0.5f), Text("Hero"), Text("onEvent"), Number(8.0f)});
    End();
    Trace();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[7]");
    Frame(1.0f);
    EXPECT_EQ(Trace(), "onEvent;[8]");
}

} // namespace
