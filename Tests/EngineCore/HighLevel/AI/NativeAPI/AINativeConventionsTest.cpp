// The reading and writing rules every native shares: integer and colour
// conversions, texts, kind-checked handles and users, event arguments, and
// the values natives store into engine values.
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeValues.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

class AINativeConventionsTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before Begin uses what the base prepared.
        if (HasFatalFailure())
            return;
        Begin();
    }
};

// Runs one argument through three conversions. Fractions are cut toward zero and values out of
// range stop at the nearest limit, while NaN, booleans, nil and unreadable text give 0.
TEST_F(AINativeConventionsTest, IntegersSaturateAndColoursBecomeBytes)
{
    const float kInfinity = std::numeric_limits<float>::infinity();
    // Negative numbers show the difference: -2.9 is index 0 but integer -2. A colour is scaled by
    // 255 and cut, so 0.5 is 127.5 and becomes 127, and 2.9 stops at 255. Text may have blanks
    // around it or be hexadecimal, but "7 x" is rejected as a whole and does not read as 7.
    struct Case
    {
        Value argument;
        uint32_t index;
        int32_t integer;
        uint8_t colour;
    } cases[] = {
        {Number(2.9f), 2, 2, 255},
        {Number(-1.0f), 0, -1, 0},
        {Number(-2.9f), 0, -2, 0},
        {Number(NAN), 0, 0, 0},
        {Number(kInfinity), 4294967295u, 2147483647, 255},
        {Number(-kInfinity), 0, -2147483647 - 1, 0},
        {Number(1e10f), 4294967295u, 2147483647, 255},
        {Number(4294967296.0f), 4294967295u, 2147483647, 255},
        {Number(0.5f), 0, 0, 127},
        {Text(" 7\t"), 7, 7, 255},
        {Text("0x10"), 16, 16, 255},
        {Text("7 x"), 0, 0, 0},
        {Boolean(true), 0, 0, 0},
        {Nil(), 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Each case is wrapped as an argument array of length 1, so position 0 is the value under
        // test.
        const AINativeArguments in(1, &c.argument);
        EXPECT_EQ(in.Index(0), c.index) << Describe(c.argument);
        EXPECT_EQ(in.Integer(0), c.integer) << Describe(c.argument);
        EXPECT_EQ(in.ColorByte(0), c.colour) << Describe(c.argument);
    }
}

TEST_F(AINativeConventionsTest, TextsPairsAndShortArgumentArrays)
{
    const Value values[] = {Nil(), Text("ab"), Number(1.5f), Boolean(true), Text(nullptr)};
    const AINativeArguments in(5, values);
    // Nil gives length 0 with a null pointer, which keeps it apart from an empty text, whose
    // length would count the terminator.
    EXPECT_EQ(in.TextPair(0).length, 0u);
    EXPECT_EQ(in.TextPair(0).text, nullptr);
    EXPECT_EQ(in.TextPair(1).length, 3u);
    EXPECT_STREQ(in.TextPair(1).text, "ab");
    // The number is turned into the text "1.5", three characters and the terminator.
    EXPECT_EQ(in.TextPair(2).length, 4u);
    EXPECT_STREQ(in.TextPair(2).text, "1.5");
    // A boolean has no text form here. TextOrNull reports that as null, whereas Text falls back to
    // an empty string that callers can use without a check.
    EXPECT_EQ(in.TextOrNull(3), nullptr);
    EXPECT_STREQ(in.Text(3), "");
    EXPECT_STREQ(in.Text(4), "");
    // Positions past the count read as nil, whatever the array holds.
    const AINativeArguments shorter(1, values + 1);
    EXPECT_STREQ(shorter.Text(0), "ab");
    // Memory behind position 1 holds the number 1.5, which would read as "1.5". Null proves that
    // the count is consulted and not the array.
    EXPECT_EQ(shorter.TextOrNull(1), nullptr);
    EXPECT_FALSE(shorter.Boolean(1));
    EXPECT_EQ(shorter.Number(2), 0.0f);
}

// A text result was copied with one byte more than the text and its
// terminator: every engine String a native returned was read one byte past
// its buffer.
TEST_F(AINativeConventionsTest, ATextResultCopiesOnlyTheTextAndItsTerminator)
{
    // The lengths cover an empty text, a single character and a large block.
    for (uint32_t length : {0u, 1u, 200000u})
    {
        const std::string expected(length, 'x');
        String text;
        ASSERT_TRUE(text.Assign(expected.data(), length));
        LumoX::AIVariable value;
        AINativeResults out(&value);
        // Taken after the value and the writer exist, so the growth measured below comes from the
        // one Text call.
        const uint32_t before = LumoX::AIVariable::StringPool::GetUsed();
        out.Text(text);
        // The pool grows by the length plus the terminator: 1 byte for an empty text, 200001 for
        // the longest.
        EXPECT_EQ(LumoX::AIVariable::StringPool::GetUsed() - before, length + 1) << length;
        ASSERT_NE(value.string, nullptr);
        EXPECT_EQ(value.string, expected) << length;
    }
}

// Uses one handle of each sort to show that a reader accepts its own kind alone and gives null for
// the others.
TEST_F(AINativeConventionsTest, HandlesAreKindCheckedAndDistantUsersRefused)
{
    GamePlayer* local = NewUser(7, {});
    GamePlayer* distant = NewUser(8, {});
    ASSERT_NE(distant, nullptr);
    // Turns the second user into a distant one. Apart from the identifier, nothing else separates
    // it from the first.
    distant->SetLocal(false);
    const Value values[] = {ObjectHandle(m_object), Handle(AIScriptHost::kHandleUser, local),
                            Handle(AIScriptHost::kHandleUser, distant)};
    const AINativeArguments in(3, values);
    EXPECT_EQ(in.ReadObject(0), m_object);
    EXPECT_EQ(in.ReadObject(1), nullptr);
    EXPECT_EQ(in.User(0), nullptr);
    EXPECT_EQ(in.User(1), local);
    // The handle is a valid user handle, yet the plain call refuses it. Passing true as the second
    // argument lifts the refusal, so a native has to opt in to distant users.
    EXPECT_EQ(in.User(2), nullptr);
    EXPECT_EQ(in.User(2, true), distant);
}

// Follows nine arguments from the native call through the queue to the receiving script, and
// checks that dropping two of them does not disturb the order of the rest.
TEST_F(AINativeConventionsTest, EventArgumentsTravelByTypeAndSkipOtherHandles)
{
    Scene* scene = NewScene("Other");
    const Value values[] = {Text("onEvent"), Nil(), Number(2.0f), Text("x"), Boolean(true), ObjectHandle(m_object),
                            Handle(AIScriptHost::kHandleScene, scene), HandleNumber(9999), Text("end")};
    const AINativeArguments in(9, values);
    const AIScriptAPIValues::QueuedRules rules = {"object.sendEvent: ", false, true};
    // Pushes the arguments and returns the manager without sending, so the caller still chooses
    // the target and the kind.
    MessageManager* messages = AINativeValues::BeginEventMessage(in, 0, rules);
    ASSERT_EQ(messages, m_messages);
    // The name, nil, 2, x, true, the object and "end": neither the scene
    // handle nor the handle past the table travels.
    EXPECT_EQ(messages->GetPendingArgumentCount(), 7u);
    messages->SendAIMessage(m_object, "Hero", MessageRecord::kKindObjectEvent);
    End();
    // The text begins with the prefix given in the rules, so the warning names the native that was
    // called.
    EXPECT_TRUE(LogCapture::Logged(
        'W', "object.sendEvent: Unsupported handle argument type : only use object handles"));
    Frame(0.0f);
    const std::string trace = Trace();
    // rfind with position 0 tests for a prefix. The object's own text is not fixed, so the check
    // stops at its opening bracket and the next one resumes at its closing bracket, which also
    // shows that nothing stands between the object and "end".
    EXPECT_EQ(trace.rfind("onEvent;[nil][2][x][true][", 0), 0u) << trace;
    EXPECT_NE(trace.find("][end]"), std::string::npos) << trace;
}

} // namespace

namespace {

// Pushes one value of each sort through StoreNativeValue, then looks closer at null text, object
// references and table copies.
TEST_F(AINativeConventionsTest, StoredNativeValuesTakeTheirTypesAndCopyContainersDeep)
{
    AIVariable::Table table;
    AIVariable element;
    element.SetNumberValue(4.0f);
    ASSERT_EQ(table.Add(element), 0);
    AIVariable::HashTable hash;
    const Value tableHandle = Handle(AIScriptHost::kHandleTable, &table);
    const Value hashHandle = Handle(AIScriptHost::kHandleHashTable, &hash);
    // A type number with no meaning to the store, used to show that it ends up like nil and is not
    // refused.
    Value unknown = Number(1.0f);
    unknown.type = 7;

    // The last three cases are refused: a handle of another kind, one past the table and handle 0.
    // Their expected type is number because that is what the target held before.
    struct Case
    {
        const char* what;
        Value value;
        bool stored;
        uint8_t type;
    } cases[] = {
        {"number", Number(2.5f), true, AIVariable::kTypeNumber},
        {"text", Text("x"), true, AIVariable::kTypeString},
        {"null text", Text(nullptr), true, AIVariable::kTypeString},
        {"boolean", Boolean(true), true, AIVariable::kTypeBoolean},
        {"nil", Nil(), true, AIVariable::kTypeObject},
        {"unknown type", unknown, true, AIVariable::kTypeObject},
        {"object", ObjectHandle(m_object), true, AIVariable::kTypeObject},
        {"table", tableHandle, true, AIVariable::kTypeTable},
        {"hash table", hashHandle, true, AIVariable::kTypeHashTable},
        {"user handle", Handle(AIScriptHost::kHandleUser, m_object), false, AIVariable::kTypeNumber},
        {"handle past the table", HandleNumber(9999), false, AIVariable::kTypeNumber},
        {"handle 0", HandleNumber(0), false, AIVariable::kTypeNumber},
    };
    for (const Case& c : cases)
    {
        AIVariable target;
        // The 9 is a marker. A refused store must leave both the type and this number as they
        // were.
        target.SetNumberValue(9.0f);
        EXPECT_EQ(AINativeValues::StoreNativeValue(target, c.value), c.stored) << c.what;
        EXPECT_EQ(target.GetType(), c.type) << c.what;
        if (!c.stored)
        {
            EXPECT_EQ(target.GetNumberValue(), 9.0f) << c.what;
        }
    }

    AIVariable text;
    AINativeValues::StoreNativeValue(text, Text(nullptr));
    EXPECT_EQ(text.GetStringValue().GetLength(), 0u);
    AIVariable reference;
    AINativeValues::StoreNativeValue(reference, ObjectHandle(m_object));
    // Objects are stored by reference, so the same pointer comes back, unlike the table below.
    EXPECT_EQ(reference.GetObjectValue(), m_object);

    // The stored table is a copy: the source may change afterwards.
    AIVariable copy;
    AINativeValues::StoreNativeValue(copy, tableHandle);
    // Changes the source from 4 to 5 after the store. The copy must still hold 4, which a shared
    // table would not.
    table[0].SetNumberValue(5.0f);
    ASSERT_NE(copy.GetTableValue(), nullptr);
    ASSERT_EQ(copy.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ((*copy.GetTableValue())[0].GetNumberValue(), 4.0f);
}

} // namespace
