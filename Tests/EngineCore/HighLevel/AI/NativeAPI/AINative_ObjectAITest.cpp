// The object natives of AI models, variables, banks and events through the
// native table.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// sendEvent and sendEventImmediate log this with their own name in front, postEvent logs it bare,
// so the tests put the prefix on where it belongs.
const char* const kUnsupportedHandle = "Unsupported handle argument type : only use object handles";
const char* const kUnsupportedArgument = "Unsupported argument : please contact support (because it should be)";

// Object 1 runs "Hero" (onEvent traces its arguments; variables n, s, b, t,
// o, h and x); a script call of that instance is open.
class AINative_ObjectAITest : public NativeFixture::Test
{
protected:
    // Trace and log are emptied last, so that what the set-up itself left there does not count in
    // a test.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        Begin();
        Trace();
        LogCapture::Clear();
    }

    Value Hero() { return ObjectHandle(m_object); }
    // A value of a type no native knows.
    static Value Unknown()
    {
        Value v = {};
        v.type = 7;
        return v;
    }
    // The trace puts each argument in square brackets, so the number of '[' is the number of
    // arguments, as long as no argument has one in its text.
    size_t Count(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }
};

TEST_F(AINative_ObjectAITest, ModelsAreNamedByResourceAndFoundByShortName)
{
    NewModel("Folder/Pilot", {});
    EXPECT_EQ(Call("object.addAIModel", {Hero(), Text("Folder/Pilot")}), "true");
    // Adding a model that is already there answers true but makes no second instance: the count
    // below is 2, for Hero and Pilot.
    EXPECT_EQ(Call("object.addAIModel", {Hero(), Text("Folder/Pilot")}), "true");
    EXPECT_EQ(Call("object.addAIModel", {Hero(), Text("Missing")}), "false");
    EXPECT_EQ(Call("object.getAIModelCount", {Hero()}), "2");
    // Names go out as full resource names but are compared as short ones: getAIModelNameAt gives
    // "Folder/Pilot", while hasAIModel finds "Pilot" and not "Folder/Pilot".
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* expected;
    } cases[] = {
        {"object.getAIModelNameAt", {Number(-1.0f)}, "'Hero'"},
        {"object.getAIModelNameAt", {Number(1.0f)}, "'Folder/Pilot'"},
        {"object.getAIModelNameAt", {Number(2.0f)}, "''"},
        {"object.hasAIModel", {Text("Folder/Pilot")}, "false"},
        {"object.hasAIModel", {Text("Pilot")}, "true"},
        {"object.hasAIModel", {Boolean(true)}, "false"},
        {"object.hasAIEventHandler", {Text("Hero"), Text("onEvent")}, "true"},
        {"object.hasAIEventHandler", {Text("Hero"), Text("onOther")}, "false"},
        {"object.hasAIEventHandler", {Text("Folder/Hero"), Text("onEvent")}, "false"},
        {"object.hasAIEventHandler", {Text("Hero"), Nil()}, "false"},
        {"object.getAIState", {Text("Hero")}, "''"},
    };
    for (const auto& c : cases)
    {
        std::vector<Value> in = {Hero()};
        in.insert(in.end(), c.arguments.begin(), c.arguments.end());
        const int32_t returned =
            m_natives.GetSlot(SlotOf(c.name))(static_cast<int32_t>(in.size()), in.data(), m_results);
        // One result has to be there before m_results[0] is read, or it could be the one left by
        // an earlier row.
        ASSERT_EQ(returned, 1) << c.name;
        EXPECT_EQ(Describe(m_results[0]), c.expected) << c.name << " " << Describe(in[1]);
    }
}

TEST_F(AINative_ObjectAITest, RemovingKeepsTheRunningModelAndTheLastOneTakesTheController)
{
    AIModel* pilot = NewModel("Folder/Pilot", {});
    Call("object.addAIModel", {Hero(), Text("Folder/Pilot")});
    // The resource name decides: the short name removes nothing.
    Call("object.removeAIModel", {Hero(), Text("Pilot")});
    // Still Hero and Pilot, so the call with "Pilot" did nothing. Removing goes by the full name,
    // unlike hasAIModel.
    EXPECT_EQ(Call("object.getAIModelCount", {Hero()}), "2");
    Call("object.removeAIModel", {Hero(), Text("Folder/Pilot")});
    EXPECT_EQ(Call("object.getAIModelCount", {Hero()}), "1");
    // Hero's own script runs: it stays.
    Call("object.removeAIModel", {Hero(), Text("Hero")});
    EXPECT_EQ(Call("object.getAIModelCount", {Hero()}), "1");

    // Hero's call is closed and one of another object's instance is opened. Hero's script is then
    // not the running one, and the same removal that was refused above goes through.
    End();
    Object* other = NewObject(2, {pilot});
    Begin(other->GetAIController()->GetAIInstanceAt(0));
    Call("object.removeAIModel", {Hero(), Text("Hero")});
    EXPECT_EQ(Call("object.getAIModelCount", {Hero()}), "0");
    // Removing the last model takes the controller and its flag with it, so pointers to them from
    // before must not be used after this.
    EXPECT_EQ(m_object->GetAIController(), nullptr);
    EXPECT_EQ(m_object->GetFlags() & Object::kFlagHasAIController, 0u);
    // Added again, the controller comes back.
    EXPECT_EQ(Call("object.addAIModel", {Hero(), Text("Folder/Pilot")}), "true");
    EXPECT_EQ(Call("object.getAIModelNameAt", {Hero(), Number(0.0f)}), "'Folder/Pilot'");
}

TEST_F(AINative_ObjectAITest, VariablesTakeOnlyValuesOfTheirType)
{
    Scene* scene = NewScene("Stage");
    // The raw handle is needed, both to fill the table and to store it as a variable.
    CallNative("table.newInstance", {});
    const Value table = m_results[0];
    Call("table.add", {table, Number(4.0f)});
    // The rows build on each other, since they write to the same instance: a refused value has to
    // read back as what the row before stored. After "2.5 " is taken, "2.5x" and true are refused
    // and n stays 2.5, until 3 replaces it.
    const struct
    {
        const char* variable;
        Value value;
        const char* stored;
        const char* read;
    } cases[] = {
        {"n", Text("2.5 "), "true", "2.5"},
        {"n", Text("2.5x"), "false", "2.5"},
        {"n", Boolean(true), "false", "2.5"},
        {"n", Number(3.0f), "true", "3"},
        {"s", Number(3.0f), "true", "'3'"},
        {"s", Text(""), "true", "''"},
        {"s", Nil(), "false", "''"},
        {"b", Number(1.0f), "false", "true"},
        {"b", Boolean(false), "true", "false"},
        {"o", Handle(AIScriptHost::kHandleScene, scene), "false", "nil"},
        {"o", Nil(), "true", "nil"},
        {"t", Handle(AIScriptHost::kHandleScene, scene), "false", ""},
        {"t", table, "true", ""},
        {"h", table, "false", ""},
        {"missing", Number(1.0f), "false", "nil"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Call("object.setAIVariable", {Hero(), Text("Hero"), Text(c.variable), c.value}), c.stored)
            << c.variable << " " << Describe(c.value);
        // Rows with an empty text are not read back: they concern tables and h, and the table's
        // content is looked at below.
        if (*c.read)
        {
            EXPECT_EQ(Call("object.getAIVariable", {Hero(), Text("Hero"), Text(c.variable)}), c.read) << c.variable;
        }
    }
    // An object handle makes a reference that reads back as the object.
    EXPECT_EQ(Call("object.setAIVariable", {Hero(), Text("Hero"), Text("o"), Hero()}), "true");
    // Looks at the variable itself, so the check does not rest on getAIVariable.
    EXPECT_EQ(m_instance->GetVariable(String("o"))->GetObjectValue(), m_object);

    // The table was copied: the source's change does not reach it, while a
    // change through the handle getAIVariable gives changes the variable.
    const AIVariable::Table* stored = m_instance->GetVariable(String("t"))->GetTableValue();
    ASSERT_NE(stored, nullptr);
    Call("table.add", {table, Number(5.0f)});
    // The source now holds two values and the variable one, the 4 that was there when it was
    // stored.
    EXPECT_EQ(stored->GetCount(), 1u);
    CallNative("object.getAIVariable", {Hero(), Text("Hero"), Text("t")});
    const Value variable = m_results[0];
    ASSERT_EQ(variable.type, Value::kTypeHandle);
    // The handle leads to the variable's own table, not to a copy, so the count below goes from 1
    // to 2.
    Call("table.add", {variable, Text("x")});
    EXPECT_EQ(stored->GetCount(), 2u);
    // Variables are looked up by the model's short name, so a name with its folder finds nothing.
    EXPECT_EQ(Call("object.getAIVariable", {Hero(), Text("Folder/Hero"), Text("n")}), "nil");
}

TEST_F(AINative_ObjectAITest, BanksRemoveTheirControllerWhenEmptyOrMissing)
{
    Object* plain = NewPlainObject(5);
    Resource* bank = Named<Resource>(kResourceTypeSoundBank, "Bank");
    ASSERT_NE(bank, nullptr);
    // There is no controller to remove, and the empty name still answers true.
    EXPECT_EQ(Call("object.setAnimBank", {ObjectHandle(plain), Text("")}), "true");
    EXPECT_EQ(plain->GetAnimController(), nullptr);
    EXPECT_EQ(Call("object.setAnimBank", {ObjectHandle(plain), Text("Missing")}), "false");
    EXPECT_EQ(plain->GetFlags() & Object::kFlagHasAnimController, 0u);
    EXPECT_EQ(Call("object.setSoundBank", {ObjectHandle(plain), Text("Bank")}), "true");
    ASSERT_NE(plain->GetSoundController(), nullptr);
    EXPECT_EQ(static_cast<Resource*>(plain->GetSoundController()->GetSoundBank()), bank);
    // A missing bank answers false and yet takes away the controller that "Bank" made, so the
    // object does not keep the old sounds.
    EXPECT_EQ(Call("object.setSoundBank", {ObjectHandle(plain), Text("Missing")}), "false");
    EXPECT_EQ(plain->GetFlags() & Object::kFlagHasSoundController, 0u);
    // A name that is no text counts as empty.
    Call("object.setSoundBank", {ObjectHandle(plain), Text("Bank")});
    // The bank was set again just before, so nil has a controller to remove. It answers true like
    // the empty name, where a missing bank answers false.
    EXPECT_EQ(Call("object.setSoundBank", {ObjectHandle(plain), Nil()}), "true");
    EXPECT_EQ(plain->GetSoundController(), nullptr);
}

TEST_F(AINative_ObjectAITest, QueuedEventsLeaveOutWhatTheyCannotCarry)
{
    Scene* scene = NewScene("Stage");
    // The folder in the model name does no harm here: the event arrives below, although
    // hasAIEventHandler does not find the same name.
    Call("object.sendEvent", {Hero(), Text("Folder/Hero"), Text("onEvent"), Number(1.0f),
                              Handle(AIScriptHost::kHandleScene, scene), Unknown(), Text("s"), Nil(), Hero()});
    // The scene handle and the unknown value are logged in the order of the arguments; the other
    // values are still sent.
    EXPECT_EQ(LogCapture::Texts('E'), (std::vector<std::string>{std::string("object.sendEvent: ") + kUnsupportedHandle,
                                                                std::string("object.sendEvent: ") +
                                                                    kUnsupportedArgument}));
    LogCapture::Clear();
    Call("object.postEvent", {Hero(), Text("0.5"), Text("Hero"), Text("onEvent"), Text("late"),
                              Handle(AIScriptHost::kHandleScene, scene)});
    Call("object.postEvent", {Hero(), Text("0.5s"), Text("Hero"), Text("onEvent"), Text("now")});
    EXPECT_EQ(LogCapture::Texts('E'), (std::vector<std::string>{kUnsupportedHandle}));
    // A model argument with no text sends nothing.
    Call("object.sendEvent", {Hero(), Boolean(true), Text("onEvent"), Text("lost")});
    Call("object.postEvent", {Hero(), Number(0.0f), Nil(), Text("onEvent"), Text("lost")});
    // Up to here the events are queued and none has run.
    End();
    Trace();
    // A frame of no length delivers what sendEvent queued. The posted "now" is not in it, as the
    // four arguments counted below show, and comes with the next frame.
    Frame(0.0f);
    // The object arrives as its handle.
    const std::string sent = Trace();
    // rfind from place 0 asks whether the text starts this way. What follows "userdata: " is an
    // address that differs from run to run, so it is not compared.
    EXPECT_EQ(sent.rfind("onEvent;[1][s][nil][userdata: ", 0), 0u) << sent;
    EXPECT_EQ(Count(sent, '['), 4u) << sent;
    // "0.5s" reads as no delay, "0.5" as half a second.
    Frame(0.25f);
    // 0.25 of the 0.5 seconds has passed, so "late" has to wait. The next frame brings it to 0.75.
    EXPECT_EQ(Trace(), "onEvent;[now]");
    Frame(0.5f);
    EXPECT_EQ(Trace(), "onEvent;[late]");
}

TEST_F(AINative_ObjectAITest, MessagesCarryAtMost255Arguments)
{
    std::vector<Value> in = {Hero(), Text("Hero"), Text("onEvent")};
    for (int i = 0; i < 300; ++i)
        in.push_back(Number(static_cast<float>(i)));
    m_natives.GetSlot(SlotOf("object.sendEvent"))(static_cast<int32_t>(in.size()), in.data(), m_results);
    const std::vector<std::string> warnings = LogCapture::Warnings();
    // One of the 255 places is taken before the 300 numbers, so 301 are asked for and 46 find no
    // room, each with its own warning. 300 - 46 leaves the 254 that arrive below.
    EXPECT_EQ(warnings.size(), 301u - 255u);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Too many message arguments (max 255)"), 46);
    End();
    Trace();
    Frame(0.0f);
    EXPECT_EQ(Count(Trace(), '['), 254u);
}

TEST_F(AINative_ObjectAITest, ImmediateEventsRunAtOnceWithAtMost64Values)
{
    Scene* scene = NewScene("Stage");
    // There is no End and no Frame before the trace is read: the handler runs inside this call,
    // while the outer script call is still open.
    Call("object.sendEventImmediate", {Hero(), Text("Folder/Hero"), Text("onEvent"), Number(1.0f), Nil(),
                                       Handle(AIScriptHost::kHandleScene, scene), Text("x"), Unknown()});
    // The two refused values leave no gap: "x" comes right after the nil.
    EXPECT_EQ(Trace(), "onEvent;[1][nil][x]");
    EXPECT_EQ(LogCapture::Texts('E'),
              (std::vector<std::string>{std::string("object.sendEventImmediate: ") + kUnsupportedHandle,
                                        std::string("object.sendEventImmediate: ") + kUnsupportedArgument}));
    LogCapture::Clear();

    std::vector<Value> in = {Hero(), Text("Hero"), Text("onEvent")};
    // Counting from 1 makes each value its own place, so [64] has to be the last one in the trace
    // and [65] must be missing.
    for (int i = 1; i <= 70; ++i)
        in.push_back(Number(static_cast<float>(i)));
    m_natives.GetSlot(SlotOf("object.sendEventImmediate"))(static_cast<int32_t>(in.size()), in.data(), m_results);
    const std::string trace = Trace();
    EXPECT_EQ(Count(trace, '['), 64u);
    EXPECT_NE(trace.find("[64]"), std::string::npos);
    EXPECT_EQ(trace.find("[65]"), std::string::npos);
    // One warning for all six values left out, where sendEvent gives one for each.
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);

    // A disabled instance, an unknown model or handler, a model that is no text: nothing runs.
    Call("object.sendEventImmediate", {Hero(), Text("Other"), Text("onEvent"), Number(1.0f)});
    Call("object.sendEventImmediate", {Hero(), Text("Hero"), Text("onOther"), Number(1.0f)});
    Call("object.sendEventImmediate", {Hero(), Nil(), Text("onEvent"), Number(1.0f)});
    // Comes after the other refused calls, because from here on the instance takes no event, not
    // even the well-formed one below.
    Call("object.enableAIModel", {Hero(), Text("Hero"), Boolean(false)});
    EXPECT_FALSE(m_instance->IsEnabled());
    Call("object.sendEventImmediate", {Hero(), Text("Hero"), Text("onEvent"), Number(1.0f)});
    EXPECT_EQ(Trace(), "");
}

TEST_F(AINative_ObjectAITest, BadHandlesGiveTheDefaultsAndChangeNothing)
{
    const struct
    {
        const char* name;
        const char* defaults;
    } getters[] = {
        {"object.addAIModel", "false"},      {"object.getAIModelCount", "0"},
        {"object.getAIModelNameAt", "''"},   {"object.hasAIModel", "false"},
        {"object.hasAIEventHandler", "false"}, {"object.getAIVariable", "nil"},
        {"object.setAIVariable", "false"},   {"object.getAIState", "''"},
        {"object.setSoundBank", "false"},    {"object.setAnimBank", "false"},
    };
    // One argument list serves all rows. Its 7 is the value that setAIVariable would store in n,
    // which is looked at near the end.
    for (const auto& getter : getters)
        ExpectBadHandlesGive(getter.name, {Hero(), Text("Hero"), Text("n"), Number(7.0f)}, 0, getter.defaults);
    // An object without AI answers the same for the AI rows.
    Object* plain = NewPlainObject(5);
    EXPECT_EQ(Call("object.getAIModelCount", {ObjectHandle(plain)}), "0");
    EXPECT_EQ(Call("object.hasAIModel", {ObjectHandle(plain), Text("Hero")}), "false");

    // These give no result, so that they did nothing has to be seen from the state of the object
    // afterwards.
    const char* setters[] = {"object.removeAIModel", "object.enableAIModel", "object.sendEventImmediate"};
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {Hero(), Text("Hero"), Text("onEvent"), Number(7.0f)}, 0, "");
    ExpectBadHandlesGive("object.sendEvent", {Hero(), Text("Hero"), Text("onEvent"), Number(7.0f)}, 0, "");
    ExpectBadHandlesGive("object.postEvent", {Hero(), Number(0.0f), Text("Hero"), Text("onEvent")}, 0, "");
    EXPECT_EQ(m_object->GetAIController()->GetAIInstanceCount(), 1u);
    EXPECT_TRUE(m_instance->IsEnabled());
    // Still the value n started with, and not 7.
    EXPECT_EQ(m_instance->GetVariable(String("n"))->GetNumberValue(), 1.0f);
    // Checked twice: here for an event that ran at once, and after End and a frame for one that
    // was queued by sendEvent or postEvent.
    EXPECT_EQ(Trace(), "");
    End();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "");
}

} // namespace
