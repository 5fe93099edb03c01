/*
 * Checks how values cross from Lua into engine variables, queued messages, immediate event
 * arguments and native plugin values. The variable tests store through ai.setget and through the
 * accessors under this, and compare the answer as well as the AIVariable left behind. The
 * conversion tests push one fixed mix of Lua values, hand its first slot to a converter, check
 * what came out, and restore the stack. Queued events take a second step: the call only queues the
 * message, and the handler's trace appears after a Frame.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LumoX/LumoX.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Compared with the captured log word for word, after the caller's prefix where there is one, so
// both texts must change together with the logged ones.
const char* const kUnsupportedArgument = "Unsupported argument : please contact support (because it should be)";
const char* const kUnsupportedHandle = "Unsupported handle argument type : only use object handles";

class AIScriptAPIValuesTest : public ScriptAPIFixture::Test
{
protected:
    lua_State* State() { return m_host->GetLuaState(); }

    // Pushes nil, true, 3, "x", a table, a user handle and an object handle:
    // one Lua value of each kind the conversions meet. Returns the first slot.
    int PushMixedValues()
    {
        GamePlayer* user = NewUser(5, {});
        // The Lua C API does not grow the stack by itself. 100 slots cover these seven values and
        // the 70 numbers one test adds. The check is an EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(lua_checkstack(State(), 100));
        const int first = lua_gettop(State()) + 1;
        lua_pushnil(State());
        lua_pushboolean(State(), 1);
        lua_pushnumber(State(), 3.0);
        lua_pushstring(State(), "x");
        lua_newtable(State());
        PushNewHandle(AIScriptHost::kHandleUser, user);
        PushNewHandle(AIScriptHost::kHandleObject, m_object);
        return first;
    }
};

// Through ai.setget and the generated accessors alike; a value that does not
// fit the declared type leaves the variable as it was.
TEST_F(AIScriptAPIValuesTest, VariablesStoreOnlyWhatFitsTheirType)
{
    Begin();
    // The cases run in order on one instance and build on each other: setget('n', true) answers
    // the 12 stored before it. A second value makes the call store nothing, so setget('n', 5, 6)
    // still gives 12 and this.n(6, 7) gives 5.
    struct Case
    {
        const char* lua;
        const char* result;
    } cases[] = {
        {"ai.setget('n', '12')", "12"},
        {"ai.setget('n', true)", "12"},
        {"ai.setget('n', 5, 6)", "12"},
        {"this.n(5)", "5"},
        {"this.n(6, 7)", "5"},
        // Lua reads 0 from values that hold no number: only those leave it.
        {"this.n('12')", "12"},
        {"this.n(true)", "12"},
        {"this.n('x')", "12"},
        {"this.n({})", "12"},
        {"this.n(0)", "0"},
        {"this.n(nil)", "0"},
        {"this.n('5')", "5"},
        {"ai.setget('b', 1)", "true"},
        {"ai.setget('b', false)", "false"},
        {"ai.setget('s', 12)", "12"},
        {"this.s({})", "12"},
        {"type(ai.setget('s'))", "string"},
        {"ai.setget('o', ai.getLinkedObject()) ~= nil", "true"},
        {"ai.setget('o', nil)", "nil"},
        {"ai.setget('o', handle(0))", "nil"},
        {"ai.setget('unknown', 1)", "nil"},
        {"ai.setget()", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Result(c.lua), c.result) << c.lua;
    EXPECT_FLOAT_EQ(m_instance->GetVariable(String("n"))->GetNumberValue(), 5.0f);
    EXPECT_EQ(m_instance->GetVariable(String("o"))->GetObjectID(), 0u);

    // A table variable read twice: two handles to the same table.
    EXPECT_EQ(Results("ai.setget('t'), ai.setget('t')").size(), 2u);
    // The two Result calls below push one new handle each, which become count + 1 and count + 2:
    // different numbers for the same table.
    const uint32_t count = m_host->GetHandleCount();
    EXPECT_NE(Result("ai.setget('t')"), Result("ai.setget('t')"));
    EXPECT_EQ(m_host->GetHandle(count + 1)->pointer, m_host->GetHandle(count + 2)->pointer);
    EXPECT_EQ(m_host->GetHandle(count + 1)->pointer, m_instance->GetVariable(String("t"))->GetTableValue());
    End();
}

// Values that Lua reads as numbers, as texts, as neither, or only in part.
const char* const kStoredValues[] = {
    "'0x10'", "' 5 '", "'5 x'", "'5\\0'", "''", "' '", "'inf'", "'-inf'", "'nan'", "'0'", "'-0'", "'1e39'",
    "0", "-0", "0/0", "1e400", "-1e400", "3.4028235677973366e38", "2^24 + 1", "-2^60", "1e-50",
    "true", "false", "nil", "{}", "print", "handle(0)", "ai.getLinkedObject()",
};

// A number variable's accessor reads its value apart from ai.setget: both
// must leave the same bits, whatever Lua makes of the value.
TEST_F(AIScriptAPIValuesTest, NumberAccessorStoresWhatSetGetStores)
{
    Begin();
    AIVariable* n = m_instance->GetVariable(String("n"));
    ASSERT_NE(n, nullptr);
    // Starts from 77 on each call, so a value that stores nothing shows as 77 on both routes. Bits
    // are compared because, as floats, NaN differs from itself and -0 equals 0.
    auto storedBits = [&](const std::string& store) {
        n->SetNumberValue(77.0f);
        Run(store);
        const float value = n->GetNumberValue();
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    for (const char* value : kStoredValues)
    {
        const uint32_t general = storedBits(std::string("ai.setget('n', ") + value + ")");
        EXPECT_EQ(storedBits(std::string("this.n(") + value + ")"), general) << value;
    }
    End();
}

// The accessor of a variable of another type reads a number from its value
// first, for nothing: what it stores and answers is what ai.setget does.
TEST_F(AIScriptAPIValuesTest, AccessorsOfOtherTypesStoreAndAnswerWhatSetGetDoes)
{
    Begin();
    // Resets the variable to a fixed start, runs one store, and folds the answer and the
    // variable's state into one text. Both routes start alike, so equal texts mean the same
    // effect.
    auto outcome = [&](const char* name, const std::string& store) {
        AIVariable* variable = m_instance->GetVariable(String(name));
        if (std::strcmp(name, "s") == 0)
            variable->SetStringValue("text");
        else if (std::strcmp(name, "b") == 0)
            variable->SetBooleanValue(true);
        else
            variable->SetObjectReference(0, 0);
        // Every push makes a new handle, so the two routes would answer different numbers; a
        // userdata is therefore reduced to the word "handle". The function wrapper allows a local
        // inside the single expression passed to Result.
        const std::string answer =
            Result("(function() local r = " + store + " return type(r) == 'userdata' and 'handle' or tostring(r) end)()");
        // Reads the type, text, boolean and object ID whatever the variable's own type is, so a
        // store that changed the type or touched another value shows.
        return answer + " type " + std::to_string(variable->GetType()) + " '" + variable->GetStringValue().GetBuffer() +
               "' " + (variable->GetBooleanValue() ? "true" : "false") + " " + std::to_string(variable->GetObjectID());
    };
    for (const char* name : {"s", "b", "o"})
    {
        for (const char* value : kStoredValues)
        {
            const std::string general = outcome(name, std::string("ai.setget('") + name + "', " + value + ")");
            EXPECT_EQ(outcome(name, std::string("this.") + name + "(" + value + ")"), general) << name << " " << value;
        }
    }
    End();
}

TEST_F(AIScriptAPIValuesTest, ContainerVariablesCopyFromHandlesOfTheirKind)
{
    AIVariable source;
    source.SetType(AIVariable::kTypeTable);
    AIVariable element;
    element.SetNumberValue(4.0f);
    source.GetTableValue()->Add(element);
    Begin();
    const AIVariable::Table* own = m_instance->GetVariable(String("t"))->GetTableValue();
    PushNewHandle(AIScriptHost::kHandleTable, source.GetTableValue());
    lua_setglobal(State(), "other");
    ASSERT_TRUE(m_host->RunString(String("mine = ai.setget('t')")));
    // A table handle does not fit the hashtable variable h. The call still answers something other
    // than nil, and the count of 0 at the end shows that no element was stored.
    EXPECT_EQ(Result("ai.setget('h', other) ~= nil"), "true");
    EXPECT_EQ(Result("ai.setget('t', other) ~= nil"), "true");
    const AIVariable::Table* copied = m_instance->GetVariable(String("t"))->GetTableValue();
    ASSERT_EQ(copied->GetCount(), 1u);
    EXPECT_FLOAT_EQ((*copied)[0].GetNumberValue(), 4.0f);
    EXPECT_NE(copied, source.GetTableValue());
    // The store replaced the table behind a handle given out before it,
    // leaving that handle on freed memory.
    EXPECT_EQ(copied, own);
    // A table stored into itself keeps its elements.
    EXPECT_EQ(Result("ai.setget('t', mine) ~= nil"), "true");
    // Clearing the target before reading the source would leave 0 here, as both are the same
    // table.
    EXPECT_EQ(m_instance->GetVariable(String("t"))->GetTableValue()->GetCount(), 1u);
    EXPECT_EQ(m_instance->GetVariable(String("h"))->GetHashTableValue()->GetCount(), 0u);
    End();
}

TEST_F(AIScriptAPIValuesTest, QueuedEventArgumentsKeepTheirOrderAndSkipWhatCannotTravel)
{
    Begin();
    // Of the seven arguments the table is dropped without leaving a gap, so six arrive in their
    // order. handle(99) is logged as unsupported and still keeps its place.
    ASSERT_TRUE(m_host->RunString(String("user = nil ai.sendEvent('onEvent', nil, true, 3, 'x', {}, handle(99), 'end')")));
    End();
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryScripting, kUnsupportedArgument));
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryScripting, kUnsupportedHandle));
    EXPECT_EQ(Trace(), "");
    Frame(0.0f);
    // nil and the invalid handle arrive as objects that name nothing.
    EXPECT_EQ(Trace(), "onEvent;[nil][true][3][x][nil][end]");
}

TEST_F(AIScriptAPIValuesTest, TheMarshallerFollowsEachPackagesRules)
{
    Begin();
    const int first = PushMixedValues();
    struct Case
    {
        AIScriptAPIValues::QueuedRules rules;
        uint8_t count;
        char kind;
        const char* prefix;
    } cases[] = {
        {AIScriptAPIValues::kDefaultQueuedRules, 6, 'E', ""},
        {{"object.sendEvent: ", false, false}, 5, 'E', "object.sendEvent: "},
        {{"", false, true}, 5, 'W', ""},
    };
    // Of the seven mixed values the default rules queue six, and the two sets with the first flag
    // false queue five. The set with the second flag true logs its refusals as warnings instead of
    // errors.
    for (const Case& c : cases)
    {
        LogCapture::Clear();
        AIScriptAPIValues::PushQueuedArguments(State(), first, *m_messages, c.rules);
        EXPECT_EQ(m_messages->GetPendingArgumentCount(), c.count) << c.prefix;
        EXPECT_TRUE(LogCapture::Logged(c.kind, std::string(c.prefix) + kUnsupportedArgument)) << c.prefix;
        EXPECT_TRUE(LogCapture::Logged(c.kind, std::string(c.prefix) + kUnsupportedHandle)) << c.prefix;
        m_messages->Reset();
    }
    lua_settop(State(), first - 1);
    End();
}

TEST_F(AIScriptAPIValuesTest, TheMessageRefusesItsTwoHundredFiftySixthArgument)
{
    Begin();
    // The 255 numbers follow the event name and already pass the limit, so they do not have all
    // 255 places to themselves.
    ASSERT_TRUE(m_host->RunString(String("local a = {} for i = 1, 255 do a[i] = i end ai.sendEvent('onEvent', unpack(a))")));
    End();
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting, "Too many message arguments (max 255)"));
}

TEST_F(AIScriptAPIValuesTest, ImmediateArgumentsStopAtSixtyFour)
{
    Begin();
    const int first = PushMixedValues();
    for (int i = 0; i < 70; ++i)
        lua_pushnumber(State(), i);
    AIVariable out[AIScriptAPIValues::kMaxImmediateArguments];
    // Seven mixed values and 70 numbers make 77. Two are skipped, which leaves 75, and the
    // conversion stops when the 64 places of out are full.
    const uint32_t count = AIScriptAPIValues::ToImmediateArguments(State(), first, out, "object.sendEventImmediate: ");
    EXPECT_EQ(count, 64u);
    const uint8_t types[] = {AIVariable::kTypeObject, AIVariable::kTypeBoolean, AIVariable::kTypeNumber,
                             AIVariable::kTypeString, AIVariable::kTypeObject, AIVariable::kTypeNumber};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(out[i].GetType(), types[i]) << i;
    EXPECT_EQ(out[0].GetObjectID(), 0u);
    EXPECT_EQ(out[4].GetObjectID(), m_object->GetID());
    EXPECT_STREQ(out[3].GetStringValue().GetBuffer(), "x");
    // The table and the user handle are skipped: the numbers follow from 0.
    EXPECT_FLOAT_EQ(out[5].GetNumberValue(), 0.0f);
    // Five mixed values take places 0 to 4, so place i holds the number i - 5, and 63 - 5 = 58.
    EXPECT_FLOAT_EQ(out[63].GetNumberValue(), 58.0f);
    EXPECT_TRUE(LogCapture::Logged('E', std::string("object.sendEventImmediate: ") + kUnsupportedHandle));
    EXPECT_TRUE(LogCapture::Logged('E', std::string("object.sendEventImmediate: ") + kUnsupportedArgument));
    lua_settop(State(), first - 1);
    End();
}

TEST_F(AIScriptAPIValuesTest, NativeValuesMapEachWayAndStopAtAnUnknownType)
{
    const int first = PushMixedValues();
    LumoX::AIVariable in[AIScriptAPIValues::kMaxNativeValues];
    // Nothing is skipped here: the table becomes a nil and the user handle stays a handle, so each
    // value keeps its position.
    EXPECT_EQ(AIScriptAPIValues::ToNativeArguments(State(), first, in), 7u);
    const uint8_t types[] = {LumoX::AIVariable::kTypeNil,     LumoX::AIVariable::kTypeBoolean,
                             LumoX::AIVariable::kTypeNumber,  LumoX::AIVariable::kTypeString,
                             LumoX::AIVariable::kTypeNil,     LumoX::AIVariable::kTypeHandle,
                             LumoX::AIVariable::kTypeHandle};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(in[i].type, types[i]) << i;
    EXPECT_STREQ(in[3].string, "x");
    lua_settop(State(), first - 1);

    // Zeroed, so the string result holds a null pointer, which is pushed as an empty text.
    LumoX::AIVariable results[5] = {};
    results[0].type = LumoX::AIVariable::kTypeString;
    results[1].type = LumoX::AIVariable::kTypeBoolean;
    results[1].boolean = 2;
    results[2].type = LumoX::AIVariable::kTypeHandle;
    results[2].handle = 7;
    // Not a known type: pushing ends here, so the number after it is left out and the count is 3,
    // not 5.
    results[3].type = 9;
    results[4].type = LumoX::AIVariable::kTypeNumber;
    EXPECT_EQ(AIScriptAPIValues::PushNativeResults(State(), results, 5), 3);
    EXPECT_STREQ(lua_tostring(State(), first), "");
    // Only bit 0 of a boolean's byte counts.
    EXPECT_FALSE(lua_toboolean(State(), first + 1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lua_touserdata(State(), first + 2)), 7u);
    lua_settop(State(), first - 1);
}

} // namespace
