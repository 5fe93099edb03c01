#include "EngineCore/HighLevel/AI/API/AIScriptAPIElements.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach a user as u and an object as o; joined(...) gives the values
// as one text "a,b,c".
class AIScriptAPI_TableTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Table::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_HashTable::GetInstance()));
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
    }

    // The body's returned values as one text.
    std::string Body(const std::string& body) { return Result("joined((function() " + body + " end)())"); }
};

// Each body starts with t holding the elements 1, 'two', true and 4.
TEST_F(AIScriptAPI_TableTest, ElementOperations)
{
    const struct
    {
        const char* body;
        const char* expected;
    } cases[] = {
        {"return table.getAt(t, -1), table.getAt(t, 4), table.getAt(t, 1), table.getSize(t), table.isEmpty(t)",
         "1,nil,two,4,false"},
        {"table.insertAt(t, 4, 5) table.insertAt(t, 6, 9) table.insertAt(t, 0, 0) return table.getRangeAt(t, 0, 99)",
         "0,1,two,true,4,5"},
        {"table.setAt(t, 1, nil) table.setAt(t, 4, 7) return table.contains(t, nil), table.getAt(t, 1), table.getSize(t)",
         "true,nil,4"},
        {"table.add(t, u) return select('#', table.getLast(t)), table.getSize(t), table.getFirst(t)", "0,5,1"},
        {"table.add(t, handle(999)) table.insertAt(t, 0, u) return select('#', table.getLast(t)), table.getFirst(t)",
         "0,nil"},
        {"return select('#', table.getRangeAt(t, 1, 10)), select('#', table.getRangeAt(t, 1, 0)), "
         "select('#', table.getRangeAt(t, 4, 1)), table.getRangeAt(t, -1, 2)",
         "3,0,0,1,two"},
        {"table.setRangeAt(t, 3, 'a', 'b', 'c') table.setRangeAt(t, 4, 'x') return table.getRangeAt(t, 0, 9)",
         "1,two,true,a"},
        {"table.swap(t, 1, 1) table.swap(t, 0, 4) table.swap(t, 9, 0) local a = joined(table.getRangeAt(t, 0, 9)) "
         "table.swap(t, 0, 3) return a, table.getRangeAt(t, 0, 9)",
         "1,two,true,4,4,two,true,1"},
        {"table.add(t, '1') table.add(t, 0.1) return table.contains(t, 1), table.contains(t, '1'), "
         "table.contains(t, 0.1), table.contains(t, 'Two'), table.contains(t, false), table.contains(t, nil), "
         "table.contains(t, {}), table.contains(t, o)",
         "true,true,true,false,false,false,false,false"},
        {"local s = table.newInstance() table.add(s, '1') return table.contains(s, 1), table.contains(s, true)",
         "false,false"},
        {"table.add(t, o) return table.contains(t, o), table.contains(t, nil), table.getLast(t) ~= nil, "
         "table.contains(t, handle(999))",
         "true,false,true,false"},
        {"table.reverse(t) local a = joined(table.getRangeAt(t, 0, 9)) table.removeAt(t, 1) table.removeAt(t, 9) "
         "table.removeFirst(t) table.removeLast(t) return a, table.getRangeAt(t, 0, 9)",
         "4,true,two,1,two"},
        {"table.empty(t) table.removeLast(t) table.removeFirst(t) table.removeAt(t, 0) return table.isEmpty(t), "
         "table.getSize(t), table.getLast(t), table.getFirst(t)",
         "true,0,nil,nil"},
        {"table.shuffle(t) local seen = {} for i = 0, 3 do seen[tostring(table.getAt(t, i))] = true end "
         "return table.getSize(t), seen['1'], seen['two'], seen['true'], seen['4']",
         "4,true,true,true,true"},
        // A stored table is a deep copy; a handle read back reaches the element's own copy.
        {"local s = table.newInstance() table.add(s, 'x') table.add(t, s) table.add(s, 'y') "
         "local inner = table.getLast(t) table.add(inner, 'z') "
         "return table.getSize(s), table.getRangeAt(table.getAt(t, 4), 0, 9)",
         "2,x,z"},
        {"local s = table.newInstance() table.add(s, t) table.copy(t, s) table.copy(t, t) "
         "return table.getSize(t), table.getRangeAt(table.getAt(t, 0), 0, 9)",
         "1,1,two,true,4"},
        {"local h = hashtable.newInstance() hashtable.add(h, 'k', 5) table.add(t, h) hashtable.set(h, 'k', 6) "
         "return hashtable.get(table.getLast(t), 'k'), table.contains(t, h)",
         "5,false"},
        {"table.add(t, print) table.add(t, {}) return table.getSize(t), table.getAt(t, 4), table.contains(t, nil)",
         "6,nil,true"},
        {"return table.reserve(t, 10), table.reserve(t, 0), table.reserve(t, -5), table.getSize(t)",
         "true,true,true,4"},
    };
    for (const auto& c : cases)
    {
        Run("t = table.newInstance() table.add(t, 1) table.add(t, 'two') table.add(t, true) table.add(t, 4)");
        EXPECT_EQ(Body(c.body), c.expected) << c.body;
    }
}

TEST_F(AIScriptAPI_TableTest, BadHandlesGiveEachDefault)
{
    for (const char* bad : {"nil", "handle(0)", "handle(999)", "u", "o", "{}", "'t'", "-1"})
    {
        const std::string h(bad);
        EXPECT_EQ(Body("return table.isEmpty(" + h + "), table.getSize(" + h + "), table.getAt(" + h + ", 0), "
                       "table.getLast(" + h + "), table.getFirst(" + h + "), table.contains(" + h + ", nil), "
                       "table.reserve(" + h + ", 1), select('#', table.getRangeAt(" + h + ", 0, 5))"),
                  "true,0,nil,nil,nil,false,false,0")
            << bad;
        for (const char* action : {"setAt(%, 0, 1)", "empty(%)", "add(%, 1)", "removeAt(%, 0)", "removeLast(%)",
                                   "removeFirst(%)", "insertAt(%, 0, 1)", "shuffle(%)", "reverse(%)",
                                   "swap(%, 0, 1)", "setRangeAt(%, 0, 1)", "copy(%, %)"})
        {
            std::string call = std::string("table.") + action;
            for (size_t at = call.find('%'); at != std::string::npos; at = call.find('%'))
                call.replace(at, 1, h);
            EXPECT_EQ(Body(call + " return 'ok'"), "ok") << call;
        }
    }
}

// reserve grows the storage by what is missing, not by the growth rule.
TEST_F(AIScriptAPI_TableTest, ReserveGrowsByExactlyTheDifference)
{
    AIVariable::Table table;
    table.AddEmpty(3, true);
    const uint32_t capacity = table.GetCapacity();
    SetHandle("r", AIScriptHost::kHandleTable, &table);
    EXPECT_EQ(Result("table.reserve(r, 100)"), "true");
    EXPECT_EQ(table.GetCapacity(), 103u);
    EXPECT_EQ(Result("table.reserve(r, 50)"), "true");
    EXPECT_EQ(table.GetCapacity(), 103u);
    EXPECT_EQ(Result("table.reserve(r, 4294967295)"), "false");
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_GE(table.GetCapacity(), capacity);
}

// shuffle drew j = n when the float draw rounded to 1.0: element n past the end.
TEST_F(AIScriptAPI_TableTest, ShuffleKeepsADrawOfOneInsideTheTable)
{
    // The largest draws pick the last element every time, the smallest the
    // first: both move the last element to the front.
    const struct
    {
        float (*draw)();
        float first;
    } draws[] = {{+[]() { return 1.0f; }, 39.0f}, {+[]() { return 0.99999994f; }, 39.0f},
                 {+[]() { return 4.656613e-10f; }, 39.0f}};
    for (const auto& d : draws)
    {
        AIVariable::Table table;
        for (int i = 0; i < 40; ++i)
            table[static_cast<uint32_t>(table.AddEmpty(1, true))].SetNumberValue(static_cast<float>(i));
        AIScriptAPIElements::Shuffle(table, d.draw);
        ASSERT_EQ(table.GetCount(), 40u);
        std::set<float> seen;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            seen.insert(table[i].GetNumberValue());
        EXPECT_EQ(seen.size(), 40u);
        EXPECT_EQ(*seen.rbegin(), 39.0f);
        EXPECT_EQ(table[0].GetNumberValue(), d.first);
    }
}

// getRangeAt pushed every element without growing the Lua stack.
TEST_F(AIScriptAPI_TableTest, GetRangeAtStopsAtWhatTheStackHolds)
{
    Run("big = table.newInstance() for i = 1, 100000 do table.add(big, i) end");
    const std::vector<std::string> counts =
        Results("select('#', table.getRangeAt(big, 0, 100000)), (table.getRangeAt(big, 99990, 100000))");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_GT(std::stoi(counts[0]), 20);
    EXPECT_LE(std::stoi(counts[0]), 100000);
    EXPECT_EQ(counts[1], "99991");
}

// A new table lives until the outermost call ends; a copy stored in a
// variable survives it, the handle does not.
TEST_F(AIScriptAPI_TableTest, NewInstanceIsFreedWithTheCallUnlessCopied)
{
    Run("kept = table.newInstance() table.add(kept, 'a') table.add(kept, 2)");
    ASSERT_EQ(Result("table.getSize(kept)"), "2");
    AIVariable* variable = m_instance->GetVariable(String("t"));
    ASSERT_NE(variable, nullptr);
    ASSERT_EQ(Result("ai.setBaseVariable('t', kept) ~= nil"), "true");
    End();
    ASSERT_NE(variable->GetTableValue(), nullptr);
    ASSERT_EQ(variable->GetTableValue()->GetCount(), 2u);
    EXPECT_EQ((*variable->GetTableValue())[0].GetStringValue(), String("a"));
    Begin();
    EXPECT_EQ(Result("table.getSize(kept)"), "0");
}

// A handle read back from an element kept pointing to the element's payload
// after the element was removed or overwritten: a use of freed memory.
TEST_F(AIScriptAPI_TableTest, HandlesOnARemovedElementStopResolving)
{
    const char* const removals[] = {
        "table.removeAt(t, 0)", "table.removeFirst(t)", "table.removeLast(t)", "table.empty(t)",
        "table.setAt(t, 0, 1)", "table.setAt(t, 0, inner)", "table.setRangeAt(t, 0, nil)",
        "table.copy(t, table.newInstance())", "hashtable.remove(h, 'k')", "hashtable.set(h, 'k', 'text')",
        "hashtable.empty(h)", "hashtable.copy(h, hashtable.newInstance())",
    };
    for (const char* removal : removals)
    {
        // t holds one table holding one table; h holds the same under the key k.
        Run("local s = table.newInstance() local n = table.newInstance() table.add(n, 1) table.add(s, n) "
            "t = table.newInstance() table.add(t, s) h = hashtable.newInstance() hashtable.add(h, 'k', s) "
            "local inT, inH = table.getAt(t, 0), hashtable.get(h, 'k') "
            "inner = inT inners = {inT, table.getAt(inT, 0), inH, table.getAt(inH, 0)}");
        const std::string direct = std::string(removal).find("hashtable") == 0 ? "3, 4" : "1, 2";
        EXPECT_EQ(Body(std::string(removal) + " local a, b = inners[" + direct.substr(0, 1) + "], inners[" +
                       direct.substr(3, 1) + "] table.add(a, 5) table.add(b, 5) return table.getSize(a), table.getSize(b)"),
                  "0,0")
            << removal;
    }
}

// Setting an AI variable of table or hash-table type replaced its content in
// place: handles read from its elements kept pointing to the freed payloads,
// and a source nested in the variable was freed before it was copied.
TEST_F(AIScriptAPI_TableTest, SettingAContainerVariableReleasesWhatItHeld)
{
    // The variable t holds one table holding the table {1}; h holds k = that
    // same table and m = the hash table {j = 2}. Handles: a on t's inner
    // table, b on h's k, c on h's m.
    const char* const setup =
        "local n = table.newInstance() table.add(n, 1) local s = table.newInstance() table.add(s, n) "
        "local m = hashtable.newInstance() hashtable.add(m, 'j', 2) "
        "local g = hashtable.newInstance() hashtable.add(g, 'k', s) hashtable.add(g, 'm', m) "
        "ai.setBaseVariable('t', s) ai.setBaseVariable('h', g) a = table.getAt(ai.setBaseVariable('t'), 0) "
        "b = hashtable.get(ai.setBaseVariable('h'), 'k') c = hashtable.get(ai.setBaseVariable('h'), 'm') ";
    const struct
    {
        const char* set;
        const char* expected;
    } cases[] = {
        // The old payloads are gone: their handles resolve to nothing.
        {"ai.setBaseVariable('t', table.newInstance()) ai.setBaseVariable('h', hashtable.newInstance()) "
         "table.add(a, 5) table.add(b, 5) hashtable.add(c, 'x', 5) return table.getSize(a), table.getSize(b), "
         "hashtable.getSize(c), table.getSize(ai.setBaseVariable('t')), hashtable.getSize(ai.setBaseVariable('h'))",
         "0,0,0,0,0"},
        // A source inside the variable is copied before the variable lets it go.
        {"ai.setBaseVariable('t', a) ai.setBaseVariable('h', c) "
         "local t, h = ai.setBaseVariable('t'), ai.setBaseVariable('h') "
         "return table.getSize(t), table.getAt(t, 0), hashtable.getSize(h), hashtable.getKeyAt(h, 0), hashtable.get(h, 'j')",
         "1,1,1,j,2"},
        // The same container again changes nothing, and its handles stay.
        {"ai.setBaseVariable('t', ai.setBaseVariable('t')) ai.setBaseVariable('h', ai.setBaseVariable('h')) "
         "return table.getSize(a), table.getAt(a, 0), table.getSize(b), hashtable.get(c, 'j')",
         "1,1,1,2"},
    };
    for (const auto& c : cases)
    {
        Run(setup);
        EXPECT_EQ(Body(c.set), c.expected) << c.set;
    }
}

// A stored string was cut at its first zero byte while contains compared
// whole strings: "a\0b" was stored as "a" and then not found.
TEST_F(AIScriptAPI_TableTest, StoredStringsKeepTheirZeroBytes)
{
    Run("t = table.newInstance() h = hashtable.newInstance()");
    EXPECT_EQ(Body("table.add(t, 'a\\0b') table.insertAt(t, 0, '\\0z') hashtable.add(h, 'k', '\\0\\0') "
                   "local found, cut, length = table.contains(t, 'a\\0b'), table.contains(t, 'a'), "
                   "#table.getAt(t, 1) table.setAt(t, 1, 'x\\0') "
                   "return found, cut, length, table.getFirst(t) == '\\0z', table.getLast(t) == 'x\\0', "
                   "#hashtable.get(h, 'k')"),
              "true,false,3,true,true,2");
}

// Forgetting an XML value cleared the handles to the document only: those to
// its elements and attributes kept pointing into the freed tree. Replacing a
// document's content left them pointing into its old tree the same way.
TEST_F(AIScriptAPI_TableTest, HandlesIntoAForgottenXMLTreeStopResolving)
{
    const char* const text = "<a k=\"v\"><b n=\"1\"><c/></b></a>";
    for (bool replaced : {false, true})
    {
        AIVariable value, other;
        value.SetType(AIVariable::kTypeXML);
        other.SetType(AIVariable::kTypeXML);
        XMLObject* xml = value.GetXMLValue();
        ASSERT_TRUE(xml->ParseString(text));
        ASSERT_TRUE(other.GetXMLValue()->ParseString(text));
        const XMLNode* a = xml->GetRootElement();
        const XMLNode* b = a->GetChildAt(0);
        void* const gone[] = {const_cast<XMLNode*>(a), const_cast<XMLNode*>(b), b->GetChildAt(0),
                              a->GetAttributeAt(0), b->GetAttributeAt(0)};
        const uint32_t kinds[] = {AIScriptHost::kHandleXMLElement, AIScriptHost::kHandleXMLElement,
                                  AIScriptHost::kHandleXMLElement, AIScriptHost::kHandleXMLAttribute,
                                  AIScriptHost::kHandleXMLAttribute};
        std::vector<int32_t> handles;
        for (size_t i = 0; i < 5; ++i)
            handles.push_back(m_host->CreateHandle(kinds[i], gone[i], false));
        const int32_t kept = m_host->CreateHandle(AIScriptHost::kHandleXMLElement,
                                                  other.GetXMLValue()->GetRootElement(), false);
        const int32_t document = m_host->CreateHandle(AIScriptHost::kHandleXML, other.GetXMLValue(), false);
        if (replaced)
            ASSERT_TRUE(AIScriptAPIElements::ReplaceXML(xml, other.GetXMLValue()));
        else
            AIScriptAPIElements::Forget(value);
        for (int32_t handle : handles)
            EXPECT_EQ(m_host->GetHandle(handle)->pointer, nullptr) << handle << (replaced ? " replaced" : " forgotten");
        EXPECT_EQ(m_host->GetHandle(kept)->pointer, other.GetXMLValue()->GetRootElement());
        EXPECT_EQ(m_host->GetHandle(document)->pointer, other.GetXMLValue());
    }
}

TEST_F(AIScriptAPI_TableTest, ScriptedChecks)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPITable.lua");
    EXPECT_GT(outcome.checks, 10);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
}

} // namespace
