// The hash table natives through the native table.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Calls the hashtable natives by name through the native table and compares their results, written
// as text, with the expected ones. Each test works on tables made by hashtable.newInstance inside
// the script call that SetUp begins, because their handles last until End. NewFilledTable gives
// the three-entry table the tests start from, and Resolve reaches the engine object behind a
// handle where text cannot tell whether two tables are the same one. Results land in the shared
// m_results, so a value needed later is copied out before another native runs.
class AINative_HashTableTest : public NativeFixture::Test
{
protected:
    typedef AIVariable::HashTable HashTable;

    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check Begin would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        Begin();
    }

    // A new table from hashtable.newInstance holding bb = 1, a = 'x', c = true.
    Value NewFilledTable()
    {
        const std::vector<std::string> made = CallNative("hashtable.newInstance", {});
        EXPECT_EQ(made.size(), 1u);
        // Copied out of m_results because later calls use the same array.
        const Value table = m_results[0];
        EXPECT_EQ(table.type, Value::kTypeHandle);
        // The keys go in as bb, a, c but are indexed as a, c, bb, so the index checks cannot pass
        // by insertion order. Plain alphabetical order would not pass either, as it puts bb before
        // c.
        Call("hashtable.add", {table, Text("bb"), Number(1.0f)});
        Call("hashtable.add", {table, Text("a"), Text("x")});
        Call("hashtable.add", {table, Text("c"), Boolean(true)});
        return table;
    }
    // Gives the table object behind a handle, or null when the host does not know the handle or it
    // stands for another kind. Callers only look through the pointer and do not free it.
    HashTable* Resolve(const Value& value) const
    {
        const AIScriptHost::Handle* handle = m_host->GetHandle(static_cast<uint32_t>(value.handle));
        // The owned flag shares the kind field. Tables from newInstance carry it, so without the
        // mask they would not compare equal to kHandleHashTable.
        const uint32_t kind = handle ? handle->kind & ~uint32_t(AIScriptHost::kHandleOwned) : 0;
        return kind == AIScriptHost::kHandleHashTable ? static_cast<HashTable*>(handle->pointer) : nullptr;
    }
};

// One call per step on a fresh table (bb = 1, a = 'x', c = true): the
// function, the arguments after the table, the results.
TEST_F(AINative_HashTableTest, KeysValuesAndIndexesByKeyOrder)
{
    struct Step
    {
        const char* name;
        std::vector<Value> arguments;
        // The results as Describe writes them, joined by commas. An empty string means the native
        // returned nothing, while '' inside it is one result, an empty text.
        const char* results;
    };
    int timer = 0;
    // A handle the host holds, but not for a table; the int only lends it an address.
    const Value otherKind = Handle(AIScriptHost::kHandleHUDTimer, &timer);
    // Steps of one case share a table and run in order, so later ones see earlier changes. In the
    // last case the size is 2 because only one of the two removes names a present key.
    const std::vector<std::vector<Step>> cases = {
        {{"hashtable.getKeyAt", {Number(0.0f)}, "'a'"},
         {"hashtable.getKeyAt", {Number(2.0f)}, "'bb'"},
         {"hashtable.getKeyAt", {Number(3.0f)}, "''"},
         {"hashtable.getKeyAt", {Number(-1.0f)}, "'a'"},
         {"hashtable.getSize", {}, "3"},
         {"hashtable.isEmpty", {}, "false"}},
        {{"hashtable.getIndex", {Text("a")}, "0"},
         {"hashtable.getIndex", {Text("bb")}, "2"},
         {"hashtable.getIndex", {Text("b")}, "-1"},
         {"hashtable.getIndex", {Nil()}, "-1"}},
        {{"hashtable.get", {Text("bb")}, "1"},
         {"hashtable.get", {Text("a")}, "'x'"},
         {"hashtable.get", {Text("c")}, "true"},
         {"hashtable.get", {Text("none")}, "nil"},
         {"hashtable.getAt", {Number(2.0f)}, "1"},
         {"hashtable.getAt", {Number(3.0f)}, "nil"}},
        // A present key keeps its value; a missing one is not set.
        {{"hashtable.add", {Text("a"), Number(2.0f)}, ""},
         {"hashtable.get", {Text("a")}, "'x'"},
         {"hashtable.set", {Text("zz"), Number(2.0f)}, ""},
         {"hashtable.contains", {Text("zz")}, "false"},
         {"hashtable.getSize", {}, "3"}},
        // A number key is its text.
        {{"hashtable.add", {Text("3"), Text("three")}, ""},
         {"hashtable.get", {Number(3.0f)}, "'three'"},
         {"hashtable.set", {Number(3.0f), Number(4.0f)}, ""},
         {"hashtable.get", {Text("3")}, "4"}},
        // nil is stored as no object, read back as nil; the key stays.
        {{"hashtable.set", {Text("a"), Nil()}, ""},
         {"hashtable.get", {Text("a")}, "nil"},
         {"hashtable.contains", {Text("a")}, "true"}},
        // A handle of another kind stores nothing: the entry stays as it was.
        {{"hashtable.set", {Text("bb"), otherKind}, ""},
         {"hashtable.get", {Text("bb")}, "1"},
         {"hashtable.add", {Text("k"), otherKind}, ""},
         {"hashtable.contains", {Text("k")}, "true"},
         {"hashtable.get", {Text("k")}, "nil"}},
        // A value that gives no key adds, finds and removes nothing.
        {{"hashtable.add", {Nil(), Number(5.0f)}, ""},
         {"hashtable.getSize", {}, "3"},
         {"hashtable.contains", {Boolean(true)}, "false"}},
        {{"hashtable.remove", {Text("a")}, ""},
         {"hashtable.remove", {Text("none")}, ""},
         {"hashtable.getSize", {}, "2"},
         {"hashtable.getKeyAt", {Number(0.0f)}, "'c'"},
         {"hashtable.empty", {}, ""},
         {"hashtable.isEmpty", {}, "true"},
         {"hashtable.getKeyAt", {Number(0.0f)}, "''"}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // A new table for each case keeps changes such as hashtable.empty from reaching the next
        // one.
        const Value table = NewFilledTable();
        for (const Step& step : cases[i])
        {
            // The table is put in front here because it does not exist yet when the steps are
            // listed.
            std::vector<Value> arguments = {table};
            arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
            const uint32_t slot = SlotOf(step.name);
            // The returned count limits how much of m_results is read below; entries past it do
            // not belong to this call.
            m_returned = m_natives.GetSlot(slot)(static_cast<int32_t>(arguments.size()), arguments.data(), m_results);
            std::string joined;
            for (int32_t r = 0; r < m_returned; ++r)
                joined += (r ? "," : "") + Describe(m_results[r]);
            EXPECT_EQ(joined, step.results) << "case " << i << ": " << step.name;
        }
    }
}

// Follows a table put inside another: adding it makes a copy, while getting it gives a handle on
// that copy, so later changes through the handle reach the outer table.
TEST_F(AINative_HashTableTest, ContainersComeBackAsHandlesOnTheStoredOnesAndGoInAsCopies)
{
    const Value outer = NewFilledTable();
    const Value inner = NewFilledTable();
    Call("hashtable.add", {outer, Text("t"), inner});
    // Stored as a copy: the source changes alone.
    Call("hashtable.empty", {inner});
    CallNative("hashtable.get", {outer, Text("t")});
    ASSERT_EQ(m_results[0].type, Value::kTypeHandle);
    // Kept as a value, since the calls below need this handle after m_results has been reused.
    const Value stored = m_results[0];
    HashTable* copy = Resolve(stored);
    ASSERT_NE(copy, nullptr);
    uint32_t at = 0;
    // The index means something only when the key was found, so the test stops here otherwise.
    ASSERT_TRUE(Resolve(outer)->SearchIndex(String("t"), at));
    // Equal addresses show that the handle leads to the table inside outer and not to another copy
    // made by the get.
    EXPECT_EQ(copy, Resolve(outer)->GetValueAt(at).GetHashTableValue());
    EXPECT_EQ(Call("hashtable.getSize", {stored}), "3");
    // A change through the handle is a change of the stored table.
    Call("hashtable.remove", {stored, Text("bb")});
    // Asking outer again, instead of reusing the first handle, shows that the removal reached the
    // entry itself: 3 keys less bb leaves 2.
    CallNative("hashtable.get", {outer, Text("t")});
    EXPECT_EQ(Call("hashtable.getSize", {m_results[0]}), "2");

    // A table copied over another takes its keys; a bad source copies nothing.
    Call("hashtable.copy", {inner, outer});
    // inner was emptied above, so all 4 keys come from outer: a, c, bb and t.
    EXPECT_EQ(Call("hashtable.getSize", {inner}), "4");
    // With t added, bb moves from index 2 to 3, as the one-letter keys come before it.
    EXPECT_EQ(Call("hashtable.getKeyAt", {inner, Number(3.0f)}), "'bb'");
    // The count stays 4, so a failed copy does not clear its destination first.
    Call("hashtable.copy", {inner, HandleNumber(0)});
    EXPECT_EQ(Call("hashtable.getSize", {inner}), "4");
}

TEST_F(AINative_HashTableTest, NewInstancesAreOwnedAndFreedWhenTheOutermostCallReturns)
{
    const Value table = NewFilledTable();
    const AIScriptHost::Handle* handle = m_host->GetHandle(static_cast<uint32_t>(table.handle));
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->kind & AIScriptHost::kHandleOwned, 0u);
    // The first table is still held here, so equal text would mean the same handle was given out
    // twice.
    EXPECT_NE(Call("hashtable.newInstance", {}), Describe(table)) << "a new table each call";
    End();
    // Zero covers both tables, the filled one and the one made just above. The handle pointer must
    // not be read after End.
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
    // Outside a script call there is no host to own a table.
    EXPECT_EQ(Call("hashtable.getSize", {table}), "0");
}

TEST_F(AINative_HashTableTest, BadHandlesChangeNothingAndGiveTheDefaults)
{
    // This good table fills the rows and is checked at the end, when no call should have touched
    // it.
    const Value table = NewFilledTable();
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* defaults;
    } rows[] = {
        {"hashtable.isEmpty", {table}, "true"},
        {"hashtable.getSize", {table}, "0"},
        {"hashtable.get", {table, Text("a")}, "nil"},
        {"hashtable.getIndex", {table, Text("a")}, "-1"},
        {"hashtable.getAt", {table, Number(0.0f)}, "nil"},
        {"hashtable.getKeyAt", {table, Number(0.0f)}, "''"},
        {"hashtable.contains", {table, Text("a")}, "false"},
        {"hashtable.set", {table, Text("a"), Number(9.0f)}, ""},
        {"hashtable.add", {table, Text("new"), Number(9.0f)}, ""},
        {"hashtable.remove", {table, Text("a")}, ""},
        {"hashtable.empty", {table}, ""},
        {"hashtable.copy", {table, table}, ""},
    };
    for (const auto& row : rows)
    {
        std::vector<Value> arguments = row.arguments;
        for (const Value& bad : BadHandles())
        {
            // Only the first argument is replaced, so in the copy row the destination is bad while
            // the source stays good.
            arguments[0] = bad;
            m_returned = m_natives.GetSlot(SlotOf(row.name))(static_cast<int32_t>(arguments.size()), arguments.data(),
                                                              m_results);
            std::string joined;
            for (int32_t r = 0; r < m_returned; ++r)
                joined += (r ? "," : "") + Describe(m_results[r]);
            EXPECT_EQ(joined, row.defaults) << row.name << " with " << Describe(bad);
        }
    }
    // A remove or empty that got through would lower the count, an add would raise it, and a set
    // would turn 'x' into 9.
    EXPECT_EQ(Call("hashtable.getSize", {table}), "3");
    EXPECT_EQ(Call("hashtable.get", {table, Text("a")}), "'x'");
}

} // namespace
