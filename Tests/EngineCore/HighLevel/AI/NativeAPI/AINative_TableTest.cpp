// The table natives through the native table.
#include "EngineCore/LowLevel/Core/Math.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Runs the table natives inside one open script call and checks them mostly through each other: a
// table is made by table.newInstance, changed by the native under test and read back by Contents.
// A fault in table.add, table.getSize or table.getAt would therefore show up in nearly all tests
// at once.
class AINative_TableTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // The seed is shared by the whole process and the shuffle test replaces it, so it is kept
        // here and put back in TearDown.
        m_seed = Math::GetRandomSeed();
        Begin();
    }
    void TearDown() override
    {
        Math::SetRandomSeed(m_seed);
        NativeFixture::Test::TearDown();
    }

    // A new owned table holding the numbers given.
    Value NewTable(std::vector<float> numbers = {})
    {
        CallNative("table.newInstance", {});
        // Copied out before anything else runs, because the next native call writes its results
        // over m_results.
        const Value table = m_results[0];
        // Not an ASSERT, since those return without a value and cannot be used in a function that
        // returns one.
        EXPECT_EQ(table.type, Value::kTypeHandle);
        for (float n : numbers)
            Call("table.add", {table, Number(n)});
        return table;
    }
    // The elements read out one by one, joined by ','.
    std::string Contents(const Value table)
    {
        // The table is taken by value on purpose: callers pass m_results[0] directly, and the
        // calls in here overwrite that slot from the first one on.
        std::string joined;
        const int size = std::stoi(Call("table.getSize", {table}));
        for (int i = 0; i < size; ++i)
            joined += (i ? "," : "") + Call("table.getAt", {table, Number(static_cast<float>(i))});
        return joined;
    }

    int32_t m_seed = 1;
};

TEST_F(AINative_TableTest, IndexesReadAsTruncatedUnsignedNumbers)
{
    const Value table = NewTable({10, 20, 30});
    // 1.9 is cut to 1 and gives the second element; "2 " still counts as 2, while "2x" is no
    // number and falls to 0. Negative numbers and nil end at index 0 too. Only 3, one past the
    // last element, answers nil.
    const struct
    {
        Value index;
        const char* expected;
    } cases[] = {
        {Number(-1.0f), "10"}, {Number(-0.5f), "10"}, {Number(1.9f), "20"}, {Text("2 "), "30"},
        {Text("2x"), "10"},    {Number(3.0f), "nil"}, {Nil(), "10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("table.getAt", {table, c.index}), c.expected) << Describe(c.index);
    EXPECT_EQ(Call("table.getFirst", {table}), "10");
    EXPECT_EQ(Call("table.getLast", {table}), "30");
}

TEST_F(AINative_TableTest, ValuesAreStoredAndFoundByTheirType)
{
    const Value table = NewTable();
    for (const Value& v : {Number(1.5f), Text(""), Text("abc"), Boolean(true), Nil()})
        Call("table.add", {table, v});
    EXPECT_EQ(Contents(table), "1.5,'','abc',true,nil");
    // Type and value must both match: the text "1.5" does not find the number 1.5, and "ab" is not
    // found inside "abc". Handle 0 matches the stored nil, as both mean no object.
    const struct
    {
        Value searched;
        const char* expected;
    } cases[] = {
        {Number(1.5f), "true"}, {Text("1.5"), "false"}, {Text(""), "true"},   {Text("ab"), "false"},
        {Boolean(true), "true"}, {Boolean(false), "false"}, {Nil(), "true"}, {HandleNumber(0), "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("table.contains", {table, c.searched}), c.expected) << Describe(c.searched);
    // A number is no text: a table of texts does not hold it.
    const Value texts = NewTable();
    Call("table.add", {texts, Text("2")});
    EXPECT_EQ(Call("table.contains", {texts, Number(2.0f)}), "false");
}

TEST_F(AINative_TableTest, AnUnsupportedHandleLeavesAnEmptyElementThatGetLastDoesNotReturn)
{
    Scene* scene = NewScene("Stage");
    const Value table = NewTable();
    Call("table.add", {table, Handle(AIScriptHost::kHandleScene, scene)});
    EXPECT_EQ(Call("table.getSize", {table}), "1");
    // CallNative is used for its result list: zero results differ here from the single nil that
    // getAt gives for the same element.
    EXPECT_EQ(CallNative("table.getLast", {table}).size(), 0u);
    EXPECT_EQ(Call("table.getAt", {table, Number(0.0f)}), "nil");
    // It is no reference to no object either.
    EXPECT_EQ(Call("table.contains", {table, Nil()}), "false");
    // An empty table still answers nil.
    EXPECT_EQ(Call("table.getLast", {NewTable()}), "nil");
}

TEST_F(AINative_TableTest, RangesStayInsideTheTable)
{
    const Value table = NewTable({0, 1, 2, 3, 4});
    // Asking for 10 from index 3 yields the two that are left. A start equal to the size, or a
    // count of 0, yields no results at all and not nil.
    EXPECT_EQ(Call("table.getRangeAt", {table, Number(3.0f), Number(10.0f)}), "3,4");
    EXPECT_EQ(Call("table.getRangeAt", {table, Number(1.0f), Number(2.0f)}), "1,2");
    EXPECT_EQ(Call("table.getRangeAt", {table, Number(5.0f), Number(1.0f)}), "");
    EXPECT_EQ(Call("table.getRangeAt", {table, Number(0.0f), Number(0.0f)}), "");
    // Just one of the three texts fits at index 4; the rest are dropped and the table does not
    // grow.
    Call("table.setRangeAt", {table, Number(4.0f), Text("a"), Text("b"), Text("c")});
    EXPECT_EQ(Contents(table), "0,1,2,3,'a'");
    // Neither call may change anything: the first brings no values, the second starts one past the
    // end.
    Call("table.setRangeAt", {table, Number(0.0f)});
    Call("table.setRangeAt", {table, Number(5.0f), Text("z")});
    EXPECT_EQ(Contents(table), "0,1,2,3,'a'");
    Call("table.setRangeAt", {table, Number(1.0f), Boolean(true), Number(9.0f)});
    EXPECT_EQ(Contents(table), "0,true,9,3,'a'");
}

TEST_F(AINative_TableTest, EditingNativesChangeOnlyWhatTheirIndexesReach)
{
    const Value table = NewTable({0, 1, 2, 3, 4});
    // The steps share one table, so each expected text is also the starting point of the next row,
    // and a row cannot be moved or dropped alone. Inserting at 5 with five elements appends, while
    // 7 with six is ignored. A swap with index 4 among four elements does nothing, and setAt does
    // not append.
    const struct
    {
        const char* name;
        std::vector<Value> extra;
        const char* expected;
    } steps[] = {
        {"table.insertAt", {Number(5.0f), Number(5.0f)}, "0,1,2,3,4,5"},
        {"table.insertAt", {Number(7.0f), Number(7.0f)}, "0,1,2,3,4,5"},
        {"table.insertAt", {Number(0.0f), Text("x")}, "'x',0,1,2,3,4,5"},
        {"table.removeAt", {Number(9.0f)}, "'x',0,1,2,3,4,5"},
        {"table.removeAt", {Number(2.0f)}, "'x',0,2,3,4,5"},
        {"table.removeFirst", {}, "0,2,3,4,5"},
        {"table.removeLast", {}, "0,2,3,4"},
        {"table.swap", {Number(0.0f), Number(4.0f)}, "0,2,3,4"},
        {"table.swap", {Number(0.0f), Number(3.0f)}, "4,2,3,0"},
        {"table.reverse", {}, "0,3,2,4"},
        {"table.setAt", {Number(4.0f), Number(8.0f)}, "0,3,2,4"},
        {"table.setAt", {Number(1.0f), Number(8.0f)}, "0,8,2,4"},
        {"table.empty", {}, ""},
    };
    for (const auto& step : steps)
    {
        std::vector<Value> in = {table};
        // The table's handle goes first, followed by whatever the step adds. The length varies by
        // row, so the native is called through its slot with a count.
        in.insert(in.end(), step.extra.begin(), step.extra.end());
        const uint32_t slot = SlotOf(step.name);
        m_natives.GetSlot(slot)(static_cast<int32_t>(in.size()), in.data(), m_results);
        EXPECT_EQ(Contents(table), step.expected) << step.name;
    }
    EXPECT_EQ(Call("table.isEmpty", {table}), "true");
    // Removing from an empty table is allowed and answers nothing.
    EXPECT_EQ(Call("table.removeLast", {table}), "");
    EXPECT_EQ(Call("table.removeFirst", {table}), "");
}

TEST_F(AINative_TableTest, ReserveGrowsByWhatIsMissing)
{
    const Value table = NewTable({1, 2});
    // Goes through the host's handle to the table object itself, because the capacity is read here
    // from the object.
    auto* stored = static_cast<AIVariable::Table*>(m_host->GetHandle(static_cast<uint32_t>(table.handle))->pointer);
    const uint32_t capacity = stored->GetCapacity();
    EXPECT_EQ(Call("table.reserve", {table, Number(0.0f)}), "true");
    EXPECT_EQ(stored->GetCapacity(), capacity);
    EXPECT_EQ(Call("table.reserve", {table, Number(100.0f)}), "true");
    // 102 is the 2 elements held plus the 100 asked for: the argument is room for further
    // elements, not a total size.
    EXPECT_EQ(stored->GetCapacity(), 102u);
    EXPECT_EQ(Contents(table), "1,2");
}

TEST_F(AINative_TableTest, ReadOutTablesAreTheStoredOnesAndStoredTablesAreCopies)
{
    const Value outer = NewTable();
    const Value source = NewTable({1});
    Call("table.add", {outer, source});
    // Changes the source after it was stored, so a shared table would show "1,2" in the outer one
    // and a copy shows "1".
    Call("table.add", {source, Number(2.0f)});
    CallNative("table.getAt", {outer, Number(0.0f)});
    const Value inner = m_results[0];
    ASSERT_EQ(inner.type, Value::kTypeHandle);
    // The source's later change did not reach the copy ...
    EXPECT_EQ(Contents(inner), "1");
    // ... while a change through the read-out handle changes the element.
    Call("table.add", {inner, Number(3.0f)});
    CallNative("table.getFirst", {outer});
    EXPECT_EQ(Contents(m_results[0]), "1,3");
    // setAt copies as well: the element takes the source as it is now, 1 and 2, and misses the 4
    // added next.
    Call("table.setAt", {outer, Number(0.0f), source});
    Call("table.add", {source, Number(4.0f)});
    CallNative("table.getAt", {outer, Number(0.0f)});
    EXPECT_EQ(Contents(m_results[0]), "1,2");

    const Value target = NewTable({9});
    // The target's old content is replaced, not extended, so the 9 is gone. The later 5 stays in
    // the source alone.
    Call("table.copy", {target, source});
    Call("table.add", {source, Number(5.0f)});
    EXPECT_EQ(Contents(target), "1,2,4");
    // A source that is no table leaves the target as it was instead of emptying it.
    Call("table.copy", {target, HandleNumber(0)});
    EXPECT_EQ(Contents(target), "1,2,4");
}

TEST_F(AINative_TableTest, ShuffleKeepsEveryElementEvenAfterATopDraw)
{
    const Value one = NewTable({7});
    Call("table.shuffle", {one});
    EXPECT_EQ(Contents(one), "7");

    std::vector<float> numbers;
    for (int i = 0; i < 100; ++i)
        numbers.push_back(static_cast<float>(i));
    const Value table = NewTable(numbers);
    // The state whose next draw is the generator's largest value, read as 1.
    Math::SetRandomSeed(739806647);
    // Scaled by 100 elements, a draw of exactly 1 would name position 100, one past the last index
    // 99. The size and content checks below would reveal an element lost or read from outside.
    Call("table.shuffle", {table});
    EXPECT_EQ(Call("table.getSize", {table}), "100");
    std::vector<float> after;
    for (int i = 0; i < 100; ++i)
        after.push_back(std::stof(Call("table.getAt", {table, Number(static_cast<float>(i))})));
    // Sorting removes the order, which the test does not judge. The input was ascending and
    // without duplicates, so equality means that each number is there exactly once.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, numbers);
}

TEST_F(AINative_TableTest, BadHandlesGiveTheDefaultsAndChangeNothing)
{
    const struct
    {
        const char* name;
        const char* defaults;
    } getters[] = {
        {"table.isEmpty", "true"},     {"table.getSize", "0"},  {"table.getAt", "nil"},
        {"table.getLast", "nil"},      {"table.getFirst", "nil"}, {"table.contains", "false"},
        {"table.reserve", "false"},    {"table.getRangeAt", ""},
    };
    const Value table = NewTable({1, 2});
    for (const auto& getter : getters)
        ExpectBadHandlesGive(getter.name, {table, Number(1.0f), Number(1.0f)}, 0, getter.defaults);
    // These return no results, so the empty text stands for a count of zero.
    const char* setters[] = {"table.setAt",    "table.empty",    "table.add",         "table.removeAt",
                             "table.removeLast", "table.removeFirst", "table.insertAt", "table.shuffle",
                             "table.reverse",  "table.swap",     "table.setRangeAt",  "table.copy"};
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {table, Number(0.0f), Number(1.0f)}, 0, "");
    // The good table was in use throughout and must still hold its two numbers.
    EXPECT_EQ(Contents(table), "1,2");
    // A table handle read with the kind of another: refused too.
    EXPECT_EQ(Call("table.getSize", {Handle(AIScriptHost::kHandleHashTable,
                                            m_host->GetHandle(static_cast<uint32_t>(table.handle))->pointer)}),
              "0");
}

} // namespace
