/*
 * Tests the hashtable script package by running short Lua bodies on a script host and comparing
 * their joined results with a string. Entries are ordered by key, shorter keys first and then by
 * character, so positions do not depend on insertion order. That order is also compared with
 * Python's, and a separate Lua script adds further checks.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"

#include "CommandOracle.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach an object as o; joined(...) gives the values as "a,b,c".
class AIScriptAPI_HashTableTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // An ASSERT in the base SetUp leaves only that function, so its failure has to be tested
        // before m_host is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_HashTable::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Table::GetInstance()));
        Begin();
        PushNewHandle(AIScriptHost::kHandleObject, m_object);
        lua_setglobal(m_host->GetLuaState(), "o");
        // Counting with select('#', ...) keeps nil values, even trailing ones, and the extra
        // parentheses cut select down to one value: joined('', nil, 3) gives ",nil,3".
        Run("function joined(...) local s = '' for i = 1, select('#', ...) do "
            "s = s .. (i > 1 and ',' or '') .. tostring((select(i, ...))) end return s end");
    }
    // The wrapping function lets a body hold several statements and locals; its call is the last
    // argument, so joined receives all the returned values.
    std::string Body(const std::string& body) { return Result("joined((function() " + body + " end)())"); }
};

// Each body starts with h holding bb = 1, a = 'x' and c = true.
TEST_F(AIScriptAPI_HashTableTest, KeyOperations)
{
    // add leaves an existing key alone, set ignores a missing one, and setting nil keeps the key.
    // A position past the end gives an empty key or a nil value, but -1 gives the first entry.
    const struct
    {
        // In the last case g stores a copy of h before h is overwritten, so h ends with the single
        // key 'in', whose table still has a = 'x'.
        const char* body;
        const char* expected;
    } cases[] = {
        {"return hashtable.getKeyAt(h, 0), hashtable.getKeyAt(h, 1), hashtable.getKeyAt(h, 2), "
         "hashtable.getKeyAt(h, 3), hashtable.getKeyAt(h, -1), hashtable.getSize(h), hashtable.isEmpty(h)",
         "a,c,bb,,a,3,false"},
        {"hashtable.add(h, 'a', 2) return hashtable.get(h, 'a'), hashtable.getSize(h)", "x,3"},
        {"hashtable.set(h, 'zz', 2) return hashtable.contains(h, 'zz'), hashtable.getSize(h)", "false,3"},
        {"return hashtable.getIndex(h, 'bb'), hashtable.getIndex(h, 'b'), hashtable.getAt(h, -1), "
         "hashtable.getAt(h, 2), hashtable.getAt(h, 3), hashtable.get(h, 'none')",
         "2,-1,x,1,nil,nil"},
        {"hashtable.set(h, 'a', nil) return hashtable.get(h, 'a'), hashtable.contains(h, 'a'), hashtable.getSize(h)",
         "nil,true,3"},
        {"hashtable.add(h, 'Key', 1) hashtable.add(h, 'key', 2) return hashtable.get(h, 'Key'), "
         "hashtable.get(h, 'key'), hashtable.getSize(h), hashtable.contains(h, 'KEY')",
         "1,2,5,false"},
        {"hashtable.remove(h, 'a') hashtable.remove(h, 'none') return hashtable.getSize(h), hashtable.getKeyAt(h, 0)",
         "2,c"},
        {"hashtable.empty(h) return hashtable.isEmpty(h), hashtable.getSize(h), hashtable.getKeyAt(h, 0)",
         "true,0,"},
        {"hashtable.add(h, 12, o) hashtable.add(h, 'u', handle(999)) hashtable.add(h, 'f', print) "
         "return hashtable.get(h, '12') ~= nil, hashtable.get(h, 'u'), hashtable.contains(h, 'u'), hashtable.get(h, 'f')",
         "true,nil,true,nil"},
        // Stored tables and hash tables are copies; handles read back reach the stored copy.
        {"local t = table.newInstance() table.add(t, 5) hashtable.set(h, 'c', t) table.add(t, 6) "
         "local inner = hashtable.get(h, 'c') table.add(inner, 7) return table.getRangeAt(hashtable.get(h, 'c'), 0, 9)",
         "5,7"},
        {"local g = hashtable.newInstance() hashtable.add(g, 'in', h) hashtable.copy(h, g) hashtable.copy(h, h) "
         "return hashtable.getSize(h), hashtable.getKeyAt(h, 0), hashtable.get(hashtable.get(h, 'in'), 'a')",
         "1,in,x"},
    };
    for (const auto& c : cases)
    {
        // Building h anew keeps one case's edits out of the next.
        Run("h = hashtable.newInstance() hashtable.add(h, 'bb', 1) hashtable.add(h, 'a', 'x') hashtable.add(h, 'c', true)");
        EXPECT_EQ(Body(c.body), c.expected) << c.body;
    }
}

TEST_F(AIScriptAPI_HashTableTest, BadHandlesGiveEachDefault)
{
    // The calls that return nothing come first, so they have to get through without a script error
    // before the defaults can be returned.
    for (const char* bad : {"nil", "handle(0)", "handle(999)", "o", "{}", "'h'", "-1"})
    {
        const std::string h(bad);
        EXPECT_EQ(Body("hashtable.set(" + h + ", 'a', 1) hashtable.add(" + h + ", 'a', 1) hashtable.empty(" + h +
                       ") hashtable.remove(" + h + ", 'a') hashtable.copy(" + h + ", " + h + ") "
                       "return hashtable.isEmpty(" + h + "), hashtable.getSize(" + h + "), hashtable.get(" + h +
                       ", 'a'), hashtable.getAt(" + h + ", 0), hashtable.getIndex(" + h + ", 'a'), hashtable.getKeyAt(" +
                       h + ", 0), hashtable.contains(" + h + ", 'a')"),
                  "true,0,nil,nil,-1,,false")
            << bad;
    }
}

// Positions follow python's sorted(keys, key=lambda k: (len(k), k)).
TEST_F(AIScriptAPI_HashTableTest, KeyOrderAgreesWithPython)
{
    if (!CommandOracle::HasTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    std::mt19937 random(219);
    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i)
    {
        // Lengths run from 0 to 4, so empty and repeated keys can turn up; add skips a repeat just
        // as Python's set() drops it.
        std::string key(random() % 5, ' ');
        // The set has no quote, comma, backslash or dollar sign, so keys can be pasted unescaped
        // into Lua, Python and the shell command.
        for (char& c : key)
            c = "abAB_z09"[random() % 8];
        keys.push_back(key);
    }
    std::string add = "g = hashtable.newInstance()";
    std::string list;
    for (const std::string& key : keys)
    {
        add += " hashtable.add(g, '" + key + "', 1)";
        list += "'" + key + "',";
    }
    Run(add);
    const std::string sorted = CommandOracle::Run(
        "python3 -c \"print(','.join(sorted(set([" + list + "]), key=lambda k: (len(k), k))))\"");
    EXPECT_EQ(Result("(function() local k = {} for i = 0, hashtable.getSize(g) - 1 do "
                     "k[#k + 1] = hashtable.getKeyAt(g, i) end return joined(unpack(k)) end)()") + "\n",
              sorted);
}

TEST_F(AIScriptAPI_HashTableTest, ScriptedChecks)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIHashTable.lua");
    // A script that ran no checks would also report no failures, hence the minimum count.
    EXPECT_GT(outcome.checks, 10);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
}

} // namespace
