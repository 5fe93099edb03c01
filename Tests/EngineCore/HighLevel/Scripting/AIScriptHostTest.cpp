#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LumoX/LumoX.h"
#include "GameFixture.h"
#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A game with its script host as the Kernel's current game.
class AIScriptHostTest : public GameFixture::Test
{
protected:
    // A model whose handler and function chunks are compiled under their script names.
    AIModel* NewModel(const char* name, const char* variable, std::initializer_list<std::pair<std::string, std::string>> handlers)
    {
        AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String(name), true));
        if (variable)
            model->AddVariable(String(variable))->defaultValue.SetNumberValue(1.0f);
        for (const auto& handler : handlers)
        {
            std::string scriptName = std::string(name) + "_Handler_" + handler.first;
            std::string shortName = model->GetShortName().GetBuffer();
            std::string source = "function " + shortName + "." + handler.first + "(...)\n" + handler.second + "\nend";
            std::string folder = model->GetFolder().GetCount() ? std::string(model->GetFolder()[0].GetBuffer()) + "/" : "";
            WriteHomeFile(folder + "Resources/Scripts/" + shortName + "_Handler_" + handler.first + ".lub",
                          ScriptFixture::CompileChunk(source, scriptName.c_str()));
            Script* script = static_cast<Script*>(
                m_factory->GetResource(kResourceTypeScript, String(scriptName.c_str()), String(), false));
            EXPECT_NE(script, nullptr) << scriptName;
            model->AddHandler(String(handler.first.c_str()), script, AIHandler::kFlagCustomEvent);
            if (script)
                script->Release();
        }
        return model;
    }

    std::string Global(const char* expression) { return ScriptFixture::EvaluateGlobal(m_host, expression); }

    // The messages the scripts queued: immediate ones first, then delayed ones.
    struct Queued
    {
        std::string name;
        uint8_t kind;
        uint32_t argumentCount;
        float delay;
    };
    std::vector<Queued> QueuedMessages()
    {
        std::vector<Queued> queued;
        MessageManager* messages = m_game->GetMessageManager();
        const CommandBuffer* queues[2] = {&messages->GetImmediateQueue(), &messages->GetDelayedQueue()};
        for (uint32_t q = 0; q < 2; ++q)
        {
            const uint32_t head = q == 0 ? 0 : 4;
            for (uint32_t offset = 0; offset < queues[q]->GetSize();)
            {
                MessageRecord record;
                const uint8_t* bytes = queues[q]->GetData() + offset;
                if (!record.Parse(bytes + head, queues[q]->GetSize() - offset - head))
                {
                    ADD_FAILURE() << "unreadable record";
                    break;
                }
                uint32_t argument = record.GetFirstArgumentOffset();
                MessageRecord::Argument name;
                record.ReadArgument(argument, name);
                float delay = 0.0f;
                if (head)
                    std::memcpy(&delay, bytes, 4);
                queued.push_back({name.text, record.GetKind(), record.GetArgumentCount() - 1u, delay});
                offset += head + record.GetTotalSize();
            }
        }
        return queued;
    }

};

TEST_F(AIScriptHostTest, AModelInAFolderLivesAtItsDottedPathAndItsAccessorsActOnTheRunningInstance)
{
    AIModel* model = NewModel("Enemies/Boss", "hp", {{"onHit", "local old = this.hp() this.hp(old + 4) this.sendEvent('onHurt', 1, 2)"}});
    AIInstance instance;
    instance.SetModel(model);
    EXPECT_TRUE(instance.CallHandler("onHit", 0, nullptr));
    EXPECT_FLOAT_EQ(instance.GetVariable(String("hp"))->GetNumberValue(), 5.0f);
    EXPECT_EQ(Global("type(Enemies.Boss.onHit)"), "function");
    EXPECT_EQ(m_host->GetCurrentInstance(), nullptr);
    std::vector<Queued> queued = QueuedMessages();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].name, "onHurt");
    EXPECT_EQ(queued[0].argumentCount, 2u);
    EXPECT_TRUE(Logged('M', "Registered AIModel 'Enemies.Boss'"));
    model->Release();
}

// An accessor keeps its variable's index from call to call; the index must
// follow the model's variable table when names are added, the table is
// rebuilt as a reload does, or another model's instance runs the accessor.
TEST_F(AIScriptHostTest, AccessorsFindTheirVariableAfterTheModelsVariablesChange)
{
    AIModel* model = NewModel("Keeper", "hp", {{"onRead", "seen = tostring(this.hp()) .. ',' .. tostring(this.name())"},
                                               {"onName", "this.name((...)) seen = this.name()"}});
    model->AddVariable(String("name"))->defaultValue.SetStringValue(String("guard"));
    AIInstance instance;
    instance.SetModel(model);
    ASSERT_TRUE(instance.CallHandler("onRead", 0, nullptr));
    EXPECT_EQ(Global("seen"), "1,guard");

    // "armor" sorts first: the cached indices of hp and name are stale now.
    model->AddVariable(String("armor"))->defaultValue.SetNumberValue(7.0f);
    instance.Reset();
    instance.GetVariable(String("hp"))->SetNumberValue(3.0f);
    ASSERT_TRUE(instance.CallHandler("onRead", 0, nullptr));
    EXPECT_EQ(Global("seen"), "3,guard");

    // Rebuilt without hp, as a reload of the model's file would.
    model->ClearVariables();
    model->AddVariable(String("name"))->defaultValue.SetStringValue(String("scout"));
    model->AddVariable(String("zone"))->defaultValue.SetNumberValue(2.0f);
    instance.Reset();
    ASSERT_TRUE(instance.CallHandler("onRead", 0, nullptr));
    EXPECT_EQ(Global("seen"), "nil,scout");

    // Strings of other lengths than the stored one, long ones included, and
    // back to a short one.
    for (const std::string& text : {std::string("x"), std::string(1000, 'L'), std::string("scout"), std::string()})
    {
        AIVariable argument;
        argument.SetStringValue(String(text.c_str()));
        ASSERT_TRUE(instance.CallHandler("onName", 1, &argument));
        EXPECT_EQ(Global("seen"), text);
        EXPECT_EQ(instance.GetVariable(String("name"))->GetStringValue().GetBuffer(), text);
    }

    // Keeper's own accessor, run by another model's instance, answers for
    // that instance, and for Keeper's again afterwards.
    AIModel* other = NewModel("Visitor", "hp", {{"onVisit", "seen = tostring(Keeper.name()) .. ',' .. tostring(Keeper.hp())"}});
    other->AddVariable(String("name"))->defaultValue.SetStringValue(String("visitor"));
    AIInstance visitor;
    visitor.SetModel(other);
    ASSERT_TRUE(visitor.CallHandler("onVisit", 0, nullptr));
    EXPECT_EQ(Global("seen"), "visitor,1");
    ASSERT_TRUE(instance.CallHandler("onRead", 0, nullptr));
    EXPECT_EQ(Global("seen"), "nil,");
    other->Release();
    model->Release();
}

// Accessors past the ones that get a cache slot of their own keep their
// cache in their closure: each accessor must act on its own variable,
// whichever it got, while models' accessors are made again in turn and the
// old ones are collected.
TEST_F(AIScriptHostTest, EveryAccessorActsOnItsOwnVariableHoweverManyAreMadeAndCollected)
{
    struct Crowd
    {
        const char* name;
        int count;
        AIModel* model;
        AIInstance instance;
        int runs;
    } crowds[] = {{"Crowd", 300, nullptr, {}, 0}, {"Throng", 300, nullptr, {}, 0}, {"Few", 3, nullptr, {}, 0}};
    auto name = [](int i) {
        char text[8];
        std::snprintf(text, sizeof(text), "v%03d", i);
        return String(text);
    };
    for (int m = 0; m < 3; ++m)
    {
        Crowd& crowd = crowds[m];
        const std::string add = "for i = 0, " + std::to_string(crowd.count - 1) +
                                " do local f = this[string.format('v%03d', i)] f(f() + i + 1) end";
        crowd.model = NewModel(crowd.name, nullptr, {{"onAdd", add}});
        for (int i = 0; i < crowd.count; ++i)
            crowd.model->AddVariable(name(i))->defaultValue.SetNumberValue(static_cast<float>(m * 1000 + i));
        crowd.instance.SetModel(crowd.model);
    }
    // Each step makes one model's accessors (again), then runs every model made so far.
    const int steps[] = {0, 1, 0, 2, 0, 1, 2};
    int made = 0;
    for (int step : steps)
    {
        made = std::max(made, step + 1);
        m_host->UnregisterAIModel(crowds[step].model);
        m_host->CollectGarbage(true);
        for (int m = 0; m < made; ++m)
        {
            Crowd& crowd = crowds[m];
            ASSERT_TRUE(crowd.instance.CallHandler("onAdd", 0, nullptr)) << crowd.name;
            ++crowd.runs;
            for (int i = 0; i < crowd.count; ++i)
                ASSERT_FLOAT_EQ(crowd.instance.GetVariable(name(i))->GetNumberValue(),
                                static_cast<float>(m * 1000 + i + crowd.runs * (i + 1)))
                    << crowd.name << " after step " << step << ", variable " << i;
        }
    }
    for (Crowd& crowd : crowds)
        crowd.model->Release();
}

// An accessor a finaliser brings back after its model's table was collected
// acts on its own variable still, however many accessors are made after it.
TEST_F(AIScriptHostTest, AnAccessorAFinaliserKeepsActsOnItsOwnVariableStill)
{
    AIModel* keeper = NewModel("Keeper", "x",
                               {{"onAdd", "local x = this.x local p = newproxy(true) "
                                          "getmetatable(p).__gc = function() keptX = x end this.keeper = p"},
                                {"onNothing", ""}});
    AIInstance keeperInstance;
    keeperInstance.SetModel(keeper);
    ASSERT_TRUE(keeperInstance.CallHandler("onAdd", 0, nullptr));
    // Made again, the model's table and accessors replace the old ones.
    m_host->UnregisterAIModel(keeper);
    ASSERT_TRUE(keeperInstance.CallHandler("onNothing", 0, nullptr));
    // The proxy and the old accessor die together; the proxy's finaliser
    // brings the accessor back.
    ASSERT_TRUE(m_host->RunString(String("Keeper.keeper = nil")));
    m_host->CollectGarbage(true);
    ASSERT_EQ(Global("type(keptX)"), "function");
    // More accessors than there are slots, each called, then the kept one
    // in their model's frame, which has no variable x.
    AIModel* crowd = NewModel("Crowd", nullptr,
                              {{"onAdd", "for i = 0, 299 do this[string.format('v%03d', i)]() end "
                                         "this.v000(keptX() == nil and 1 or 2)"}});
    for (int i = 0; i < 300; ++i)
    {
        char text[8];
        std::snprintf(text, sizeof(text), "v%03d", i);
        crowd->AddVariable(String(text))->defaultValue.SetNumberValue(0.0f);
    }
    AIInstance crowdInstance;
    crowdInstance.SetModel(crowd);
    ASSERT_TRUE(crowdInstance.CallHandler("onAdd", 0, nullptr));
    EXPECT_FLOAT_EQ(crowdInstance.GetVariable(String("v000"))->GetNumberValue(), 1.0f);
    keeper->Release();
    crowd->Release();
}

// A number variable takes exactly one value that reads as a number, a text
// holding one included; anything else leaves it as it was.
TEST_F(AIScriptHostTest, ANumberAccessorStoresOnlyOneValueThatReadsAsANumber)
{
    AIModel* model = NewModel(
        "Meter", "hp", {{"onSet", "local f = loadstring('return ' .. (...)) this.hp(f()) seen = tostring(this.hp())"}});
    AIInstance instance;
    instance.SetModel(model);
    const struct
    {
        const char* values;
        const char* seen;
    } cases[] = {{"7", "7"},       {"-2.5", "-2.5"}, {"'5'", "5"},  {"' 6 '", "6"}, {"'x'", "1"},
                 {"true", "1"},    {"nil", "1"},     {"{}", "1"},   {"1, 2", "1"}, {"1e300", "inf"}};
    for (const auto& c : cases)
    {
        instance.GetVariable(String("hp"))->SetNumberValue(1.0f);
        AIVariable argument;
        argument.SetStringValue(String(c.values));
        ASSERT_TRUE(instance.CallHandler("onSet", 1, &argument)) << c.values;
        EXPECT_EQ(Global("seen"), c.seen) << c.values;
    }
    model->Release();
}

// The host remembers the model it called last; that must not outlive the
// model's registration or the Lua state.
TEST_F(AIScriptHostTest, AModelCalledLastIsRegisteredAgainAfterUnregisteringOrReinitializing)
{
    AIModel* model = NewModel("Boss", nullptr, {{"onHit", "hits = (hits or 0) + 1"}});
    AIInstance instance;
    instance.SetModel(model);
    EXPECT_TRUE(instance.CallHandler("onHit", 0, nullptr));
    EXPECT_TRUE(m_host->IsAIModelRegistered(model));
    m_host->UnregisterAIModel(model);
    EXPECT_FALSE(m_host->IsAIModelRegistered(model));
    ResourceFixture::Lines().clear();
    // The table without a folder stays, so the handler runs again.
    EXPECT_TRUE(instance.CallHandler("onHit", 0, nullptr));
    EXPECT_TRUE(Logged('M', "Registered AIModel 'Boss'"));
    EXPECT_EQ(Global("hits"), "2");
    ASSERT_TRUE(m_host->Reinitialize());
    EXPECT_FALSE(m_host->IsAIModelRegistered(model));
    ResourceFixture::Lines().clear();
    // A new state: the model's chunks went at its first registration, so the
    // new table has no handler, but "this" is that new table.
    EXPECT_FALSE(instance.CallHandler("onHit", 0, nullptr));
    EXPECT_TRUE(Logged('M', "Registered AIModel 'Boss'"));
    EXPECT_TRUE(m_host->IsAIModelRegistered(model));
    EXPECT_EQ(Global("this == Boss and type(Boss.getObject)"), "function");
    model->Release();
}

TEST_F(AIScriptHostTest, AShortNameStartingWithADigitIsNotRegistered)
{
    AIModel* model = NewModel("2Boss", nullptr, {});
    ResourceFixture::Lines().clear();
    EXPECT_FALSE(m_host->RegisterAIModel(model));
    EXPECT_TRUE(ResourceFixture::Lines().empty());
    model->Release();
}

// Registering runs the model's chunks; one that raises while it loads
// leaves the caller's stack as it was.
TEST_F(AIScriptHostTest, RegisteringAModelWhoseChunkRaisesLeavesTheStackAsItWas)
{
    // The handler's body closes its function early: the chunk raises when run.
    AIModel* model = NewModel("Boss", "hp", {{"onBad", "end error('boom') function BossTail()"}});
    lua_State* state = m_host->GetLuaState();
    lua_settop(state, 0);
    lua_pushliteral(state, "below");
    m_host->RegisterAIModel(model);
    ASSERT_EQ(lua_gettop(state), 1);
    EXPECT_STREQ(lua_tostring(state, 1), "below");
    lua_settop(state, 0);
    model->Release();
}

// Lua 5.1's loader and its code checks took a string constant of length 0
// (a form the compiler never writes) as a null string, which the next
// collection followed: registering the model crashed the process.
TEST_F(AIScriptHostTest, AChunkWithAStringConstantOfLengthZeroIsRefused)
{
    const std::string genuine =
        ScriptFixture::CompileChunk("function Boss.onRun() local qq = 1 return 'Q', qq end", "Boss_Handler_onRun");
    // Each string is its length with the zero, then its bytes; length 0 is a
    // missing one, which only a source name may be.
    auto emptied = [&genuine](const std::string& text, size_t* at = nullptr) {
        std::string stored(8, '\0');
        stored[0] = static_cast<char>(text.size() + 1);
        stored += text + std::string(1, '\0');
        std::string bytes = genuine;
        const size_t found = bytes.find(stored);
        EXPECT_NE(found, std::string::npos) << text;
        if (found != std::string::npos)
            bytes.replace(found, stored.size(), std::string(8, '\0'));
        if (at)
            *at = found;
        return bytes;
    };
    size_t at = 0;
    const std::string damaged = emptied("Q", &at);
    const struct
    {
        const char* name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"genuine", genuine, false},
        {"constant of length 0", damaged, true},
        {"constant of length 0, cut right after", damaged.substr(0, at + 8), true},
        {"local name of length 0", emptied("qq"), true},
        {"source name left out", emptied("Boss_Handler_onRun"), false},
        {"source text", "return ''", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Script::HasNullStringConstant(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                static_cast<uint32_t>(c.bytes.size())),
                  c.refused)
            << c.name;

    WriteHomeFile("Resources/Scripts/Boss_Handler_onRun.lub", damaged);
    Script* script = static_cast<Script*>(
        m_factory->GetResource(kResourceTypeScript, String("Boss_Handler_onRun"), String(), false));
    ASSERT_NE(script, nullptr);
    AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String("Boss"), true));
    model->AddHandler(String("onRun"), script, 0);
    script->Release();
    ResourceFixture::Lines().clear();
    m_host->RegisterAIModel(model);
    m_host->CollectGarbage(true);
    EXPECT_TRUE(Logged('W', "LUA Error ! Unable to load buffer"));
    EXPECT_EQ(Global("type(Boss.onRun)"), "nil");
    model->Release();
}

// A compiled chunk cut or overwritten near its end declares counts and sizes
// it does not hold: Lua's loader allocated what they said (gigabytes, for
// tens of seconds), then called the chunk out of memory, which was not taken
// for damage. Memory that really runs out is still no damage.
TEST_F(AIScriptHostTest, AChunkWhoseSizesRunPastItsEndIsRefusedAsDamageButLackOfMemoryIsNot)
{
    const std::string genuine = ScriptFixture::CompileChunk("function Boss.onRun() return 'Q' end", "Boss_Handler_onRun");
    const size_t kHeader = 12;
    auto damaged = [](const std::string& bytes) {
        return Script::IsDamagedChunk(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    };
    // The source name's length, a size_t after the header.
    std::string huge = genuine;
    huge.replace(kHeader, 8, std::string("\0\0\0\0\0\x01\0\0", 8));
    EXPECT_FALSE(damaged(genuine));
    EXPECT_FALSE(damaged(genuine + "x")) << "Lua's loader takes what follows a chunk";
    EXPECT_FALSE(damaged("return ''")) << "source text";
    EXPECT_FALSE(damaged(genuine.substr(0, kHeader - 1))) << "no header: Lua's loader refuses it itself";
    EXPECT_TRUE(damaged(huge));
    for (size_t size = kHeader; size < genuine.size(); ++size)
        EXPECT_TRUE(damaged(genuine.substr(0, size))) << "cut to " << size << " bytes";

    ContentDamage::Reset();
    AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String("Boss"), true));
    auto script = [this](const char* name, const std::string& bytes) {
        WriteHomeFile(std::string("Resources/Scripts/") + name + ".lub", bytes);
        return static_cast<Script*>(m_factory->GetResource(kResourceTypeScript, String(name), String(), false));
    };
    Script* cut = script("Boss_Handler_onHuge", huge);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(m_host->LoadScript(cut, model));
    EXPECT_TRUE(Logged('W', "LUA Error ! Unable to load buffer"));
    EXPECT_FALSE(Logged('E', "out of memory"));
    ASSERT_EQ(ContentDamage::GetCount(), 1u);
    ContentDamage::Item item;
    ASSERT_TRUE(ContentDamage::GetItem(0, item));
    EXPECT_NE(std::string(item.entry).find("Boss_Handler_onHuge.lub"), std::string::npos) << item.entry;
    cut->Release();

    // Each allocation from the nth on fails, until the whole chunk loads. Its
    // long string takes a block of its own, past the pools small ones share.
    const std::string source = "function BossWhole() return '" + std::string(100000, 'x') + "' end";
    Script* whole = script("Boss_Handler_onWhole", ScriptFixture::CompileChunk(source, "Boss_Handler_onWhole"));
    ASSERT_NE(whole, nullptr);
    bool loaded = false, loaderRanOut = false;
    for (int successes = 0; successes < 1000 && !loaded; ++successes)
    {
        ResourceFixture::Lines().clear();
        Memory::FailAllocationsAfter(successes);
        loaded = m_host->LoadScript(whole, model);
        Memory::FailAllocationsAfter(-1);
        loaderRanOut = loaderRanOut || Logged('E', "LUA Error ! Unable to load buffer: out of memory");
    }
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(loaderRanOut);
    EXPECT_EQ(ContentDamage::GetCount(), 1u) << "memory running out is no damage";
    whole->Release();
    model->Release();
    ContentDamage::Reset();
}

TEST_F(AIScriptHostTest, AMissingFunctionFailsAndLogsNothing)
{
    AIModel* model = NewModel("Boss", nullptr, {});
    ASSERT_TRUE(m_host->RegisterAIModel(model));
    ResourceFixture::Lines().clear();
    EXPECT_FALSE(m_host->CallFunction(model->GetFolder(), &model->GetShortName(), String("nothing"), 0, nullptr));
    EXPECT_TRUE(ResourceFixture::Lines().empty());
    model->Release();
}

// A call leaves nothing on the Lua stack on success or for a missing
// function and only its error value on failure; what lay below stays. Model
// functions are reached through the running model's table or by a walk.
TEST_F(AIScriptHostTest, ACallLeavesOnlyItsErrorValueOnTheStack)
{
    AIModel* model = NewModel("Enemies/Boss", nullptr, {{"onOk", ""}, {"onFail", "error('boom')"}});
    ASSERT_TRUE(m_host->RegisterAIModel(model));
    ASSERT_TRUE(m_host->RunString(String("function gOk() end function gFail() error('boom') end")));
    AIInstance instance;
    instance.SetModel(model);
    Orrery::EngineCore::Array<String, kMemCategoryAI> none;
    lua_State* state = m_host->GetLuaState();
    struct Case
    {
        bool inModel;
        const char* function;
        int left; // values above the one below
    } cases[] = {
        {true, "onOk", 0}, {true, "onFail", 1}, {true, "nothing", 0},
        {false, "gOk", 0}, {false, "gFail", 1}, {false, "nothing", 0},
    };
    for (AIInstance* running : {static_cast<AIInstance*>(nullptr), &instance})
    {
        m_host->SetRunningInstance(running);
        for (const Case& c : cases)
        {
            lua_settop(state, 0);
            lua_pushliteral(state, "below");
            bool ok = c.inModel ? m_host->CallFunction(model->GetFolder(), &model->GetShortName(), String(c.function), 0,
                                                       nullptr)
                                : m_host->CallFunction(none, nullptr, String(c.function), 0, nullptr);
            EXPECT_EQ(ok, c.left == 0 && std::strcmp(c.function, "nothing") != 0) << c.function;
            ASSERT_EQ(lua_gettop(state), 1 + c.left) << c.function << (running ? " running" : "");
            EXPECT_STREQ(lua_tostring(state, 1), "below") << c.function;
            if (c.left)
            {
                EXPECT_NE(std::string(lua_tostring(state, 2)).find("boom"), std::string::npos) << c.function;
            }
        }
    }
    m_host->EndScriptFrame();
    model->Release();
}

// The error value names the model, function and line, also for an error
// raised through a library function (error, assert), and is logged once as
// a warning however often the call fails.
TEST_F(AIScriptHostTest, RuntimeErrorsNameTheModelFunctionAndLineAndAreLoggedOnce)
{
    const char* const kNilArithmetic = "local a = 1\nreturn x + a";
    struct Case
    {
        const char* chunkName;
        const char* body;
        const char* expected;
    } cases[] = {
        {"Boss_State_Idle_onLoop", kNilArithmetic, "[State] Boss.Idle_onLoop (line 3): attempt to perform arithmetic on global 'x' (a nil value)"},
        {"Boss_Handler_onHit", kNilArithmetic, "[Handler] Boss.onHit (line 3): attempt to perform arithmetic on global 'x' (a nil value)"},
        {"Boss_Function_f", kNilArithmetic, "[Function] Boss.f (line 3): attempt to perform arithmetic on global 'x' (a nil value)"},
        {"plain", kNilArithmetic, "plain (Line 3): attempt to perform arithmetic on global 'x' (a nil value)"},
        // luac names a chunk after its file.
        {"@Boss_State_Run_onEnter.lua", kNilArithmetic, "[State] Boss.Run_onEnter (line 3): attempt to perform arithmetic on global 'x' (a nil value)"},
        {"Boss_Handler_onBoom", "\nerror('boom')", "[Handler] Boss.onBoom (line 3): boom"},
        {"Boss_Function_check", "\nassert(false, 'not ready')", "[Function] Boss.check (line 3): not ready"},
        {"Boss_Function_table", "\nerror({})", "[Function] Boss.table (line 3): (error object is a table value)"},
        // An error out of a coroutine, or raised again with its message, is
        // named at its own place only, in this script or another.
        {"Boss_Function_co", "\nlocal f = coroutine.wrap(function()\nerror('in a coroutine')\nend)\nf()",
         "[Function] Boss.co (line 4): in a coroutine"},
        {"@Boss_State_Run_onLoop.lua",
         "\nlocal ok, m = coroutine.resume(coroutine.create(function()\nerror('deep')\nend))\nerror(m)",
         "[State] Boss.Run_onLoop (line 4): deep"},
        {"Boss_Handler_onPass", "\nerror('Boss_Function_helper.lua:9: gone')", "[Function] Boss.helper (line 9): gone"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunkName);
        LogCapture::Clear();
        std::string chunk = ScriptFixture::CompileChunk(std::string("function g()\n") + c.body + "\nend", c.chunkName);
        lua_State* state = m_host->GetLuaState();
        ASSERT_EQ(luaL_loadbuffer(state, chunk.data(), chunk.size(), nullptr), 0);
        lua_call(state, 0, 0);
        Orrery::EngineCore::Array<String, kMemCategoryAI> none;
        for (int call = 0; call < 3; ++call)
        {
            EXPECT_FALSE(m_host->CallFunction(none, nullptr, String("g"), 0, nullptr));
            EXPECT_EQ(std::string(m_host->GetLastErrorText().GetBuffer()), c.expected);
            m_host->EndScriptFrame();
        }
        EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{c.expected});
    }
}

// Handles: numbered anew each time, rejected after the outermost call, owned tables freed.
int g_lastHandle = 0;
int Remember(lua_State* state)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    AIVariable::Table* table = Memory::New<AIVariable::Table>(kMemCategoryAI);
    table->AddEmpty(3, true);
    g_lastHandle = host->CreateHandle(AIScriptHost::kHandleTable, table, true);
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(g_lastHandle)));
    return 1;
}

TEST_F(AIScriptHostTest, HandlesEndWithTheOutermostCallAndOwnedTablesAreFreed)
{
    AIModel* model = NewModel("Boss", nullptr, {{"onMake", "kept = make() kept2 = make()"}});
    AIInstance instance;
    instance.SetModel(model);
    lua_register(m_host->GetLuaState(), "make", Remember);
    // The first call makes the globals; the second must allocate nothing that stays.
    EXPECT_TRUE(instance.CallHandler("onMake", 0, nullptr));
    m_host->CollectGarbage(true);
    uint32_t before = Memory::GetAllocationCount();
    EXPECT_TRUE(instance.CallHandler("onMake", 0, nullptr));
    m_host->CollectGarbage(true);
    EXPECT_EQ(g_lastHandle, 2) << "the same kind of object gets a new number each time";
    EXPECT_EQ(m_host->GetHandle(1), nullptr);
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
    EXPECT_EQ(Memory::GetAllocationCount(), before) << "owned tables freed although a global kept their handle";
    model->Release();
}

// Past 1,024 entries the handle table grew by 1,024 at a time: a script
// holding 200,000 handles had the table copied about 200 times.
TEST_F(AIScriptHostTest, AFullHandleTableDoubles)
{
    const uint32_t count = 200000;
    const uint64_t before = Memory::GetAllocationsMade();
    for (uint32_t i = 1; i <= count; ++i)
        ASSERT_EQ(m_host->CreateHandle(AIScriptHost::kHandleObject, &g_lastHandle, false), static_cast<int32_t>(i));
    // Doubling from any start needs under 20 blocks; steps of 1,024 need 195.
    EXPECT_LT(Memory::GetAllocationsMade() - before, 20u);
    EXPECT_EQ(m_host->GetHandle(count)->pointer, &g_lastHandle);
    m_host->ClearHandles();
}

// Handles into what is freed are found by one walk over it and one pass over
// the handles; the lists behind them grew by the array's step, so a script
// holding a handle to each level of content 200,000 deep had each list
// copied about 200 times. Handles to other content stay.
TEST_F(AIScriptHostTest, ClearingHandlesIntoDeepContentSizesItsListsOnce)
{
    const uint32_t depth = 200000;
    AIVariable root, other;
    other.SetType(AIVariable::kTypeTable);
    root.SetType(AIVariable::kTypeTable);
    AIVariable* at = &root;
    for (uint32_t i = 0; i < depth; ++i)
    {
        AIVariable::Table* table = at->GetTableValue();
        ASSERT_GT(m_host->CreateHandle(AIScriptHost::kHandleTable, table, false), 0);
        at = &(*table)[static_cast<uint32_t>(table->AddEmpty(1, true))];
        at->SetType(AIVariable::kTypeTable);
    }
    AIVariable::Table* innermost = at->GetTableValue();
    AIVariable& document = (*innermost)[static_cast<uint32_t>(innermost->AddEmpty(1, true))];
    document.SetType(AIVariable::kTypeXML);
    XMLNode* node = &document.GetXMLValue()->GetDocumentNode();
    for (uint32_t i = 0; i < depth; ++i)
    {
        node = node->AppendChild(XMLNode::Create("a", ""));
        ASSERT_GT(m_host->CreateHandle(AIScriptHost::kHandleXMLElement, node, false), 0);
    }
    XMLAttr* added = node->AddAttribute("k", "v");
    const int32_t attribute = m_host->CreateHandle(AIScriptHost::kHandleXMLAttribute, added, false);
    const int32_t kept = m_host->CreateHandle(AIScriptHost::kHandleTable, other.GetTableValue(), false);

    const uint64_t before = Memory::GetAllocationsMade();
    m_host->ClearHandlesInto(&root, 1);
    // Two lists of what is held, two of what is found, and the work list.
    EXPECT_LT(Memory::GetAllocationsMade() - before, 20u);
    uint32_t resolving = 0;
    for (uint32_t number = 1; number <= m_host->GetHandleCount(); ++number)
        resolving += m_host->GetHandle(number)->pointer ? 1 : 0;
    EXPECT_EQ(resolving, 1u);
    EXPECT_EQ(m_host->GetHandle(attribute)->pointer, nullptr);
    EXPECT_EQ(m_host->GetHandle(kept)->pointer, other.GetTableValue());
    m_host->ClearHandles();
}

// Nested calls: the inner model's this, then the caller's again, even when the inner one fails.
AIInstance* g_inner = nullptr;
int CallInner(lua_State* state)
{
    lua_pushboolean(state, g_inner->CallHandler("onPoke", 0, nullptr));
    return 1;
}

int Throw(lua_State*) { throw std::runtime_error("engine failure"); }

TEST_F(AIScriptHostTest, AScriptErrorInANestedCallLeavesTheCallersThis)
{
    AIModel* a = NewModel("A", nullptr, {{"onRun", "ok = inner() thisAfter = (this == A)"}});
    AIModel* b = NewModel("B", nullptr, {{"onPoke", "inB = (this == B) error('boom')"}});
    AIInstance first, second;
    first.SetModel(a);
    second.SetModel(b);
    g_inner = &second;
    m_host->RegisterAIModel(b);
    lua_register(m_host->GetLuaState(), "inner", CallInner);
    EXPECT_TRUE(first.CallHandler("onRun", 0, nullptr));
    EXPECT_EQ(Global("inB"), "true");
    EXPECT_EQ(Global("ok"), "false");
    EXPECT_EQ(Global("thisAfter"), "true");
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
    a->Release();
    b->Release();
}

TEST_F(AIScriptHostTest, ABindingThatThrowsLeavesTheHostUsable)
{
    AIModel* model = NewModel("Boss", "hp", {{"onBad", "fail()"}, {"onGood", "this.hp(9)"}});
    AIInstance instance;
    instance.SetModel(model);
    lua_register(m_host->GetLuaState(), "fail", Throw);
    EXPECT_FALSE(instance.CallHandler("onBad", 0, nullptr));
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"A script call failed: exception in engine code"});
    EXPECT_EQ(lua_gettop(m_host->GetLuaState()), 0);
    EXPECT_TRUE(instance.CallHandler("onGood", 0, nullptr));
    EXPECT_FLOAT_EQ(instance.GetVariable(String("hp"))->GetNumberValue(), 9.0f);
    model->Release();
}

TEST_F(AIScriptHostTest, ArgumentsReachLuaAsFiveValues)
{
    AIModel* model = NewModel("Boss", nullptr, {{"onArgs", "local a, b, c, d, e = ... n = select('#', ...) got = tostring(a)..b..tostring(c)..tostring(d)..tostring(e)"}});
    AIInstance instance;
    instance.SetModel(model);
    AIVariable arguments[5];
    arguments[0].SetNumberValue(2.5f);
    arguments[1].SetStringValue(String("s"));
    arguments[2].SetBooleanValue(true);
    arguments[3].SetObjectReference(0, 7);
    EXPECT_TRUE(instance.CallHandler("onArgs", 5, arguments));
    EXPECT_EQ(Global("n"), "5");
    EXPECT_EQ(Global("got"), "2.5struenilnil");
    model->Release();
}

// Names from files are unbounded: the fixed 256-byte line buffer is gone and over-long names are refused.
TEST_F(AIScriptHostTest, FixedLineBuffersOverflowedOnLongNames)
{
    std::string longName(300, 'v');
    AIModel* model = NewModel("Boss", longName.c_str(), {});
    model->AddVariable(String(std::string(200, 'w').c_str()));
    EXPECT_TRUE(m_host->RegisterAIModel(model));
    EXPECT_TRUE(Logged('W', "Ignored variable name longer than 254 characters"));
    EXPECT_EQ(Global(("type(Boss." + std::string(200, 'w') + ")").c_str()), "function");
    model->Release();
}

struct TwoFunctions : LumoX::AIPackage
{
    explicit TwoFunctions(const char* name) : m_name(name) {}
    const char* GetName() const override { return m_name; }
    uint32_t GetFunctionCount() const override { return 2; }
    uint32_t GetConstantCount() const override { return 0; }
    const LumoX::AIFunction* GetFunctionAt(uint32_t index) const override
    {
        static const LumoX::AIFunction kFunctions[] = {{"one", Echo}, {"two", Echo}};
        return index < 2 ? &kFunctions[index] : nullptr;
    }
    const LumoX::AIConstant* GetConstantAt(uint32_t) const override { return nullptr; }
    static int32_t Echo(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
    {
        for (int32_t i = 0; i < count; ++i)
            results[i] = arguments[i];
        return count;
    }
    const char* m_name;
};

struct TestPlugin : LumoX::Plugin
{
    explicit TestPlugin(const char* name) : m_package(name) {}
    uint32_t GetVersion() const override { return 0x01090200; }
    void SetContentsDirectory(const char*) override {}
    LumoX::AIEngineAPI* GetEngineAPI() override { return nullptr; }
    uint32_t GetPackageCount() const override { return 1; }
    LumoX::AIPackage* GetPackageAt(uint32_t) const override { return const_cast<TwoFunctions*>(&m_package); }
    TwoFunctions m_package;
};

TEST_F(AIScriptHostTest, PluginFunctionsAreNumberedInOrderAgainAfterReinitialize)
{
    TestPlugin first("p1"), second("p2");
    ASSERT_TRUE(m_host->RegisterPlugin(&first));
    ASSERT_TRUE(m_host->RegisterPlugin(&second));
    EXPECT_FALSE(m_host->RegisterPlugin(&first));
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(m_host->GetPluginFunction(0)->name, std::string("one"));
        EXPECT_EQ(m_host->GetPluginFunction(3)->name, std::string("two"));
        EXPECT_EQ(Global("p2.two(7, 'x')"), "7");
        ASSERT_TRUE(m_host->Reinitialize());
    }
}

TEST_F(AIScriptHostTest, TheNativeTableFilledLastIsNotFilledAgain)
{
    struct Table : LumoX::AIEngineAPI
    {
        bool SetFunction(uint32_t, LumoX::AIFunctionCall) override
        {
            ++calls;
            return true;
        }
        int calls = 0;
    } table;
    EXPECT_TRUE(m_host->SetNativeAPI(&table));
    EXPECT_GT(table.calls, 0);
    EXPECT_TRUE(Logged('M', "Registered " + std::to_string(table.calls) + " native API functions"));
    const int calls = table.calls;
    EXPECT_FALSE(m_host->SetNativeAPI(&table));
    EXPECT_EQ(table.calls, calls);
}

// The bindings as a script sees them: Tests/Data/Scripts/AIScriptHostBindings.lua
// reports what it observes; a second instance of its model answers poke().
std::map<std::string, std::string> g_reports;
AIInstance* g_poked = nullptr;

int Report(lua_State* state)
{
    lua_getglobal(state, "tostring");
    lua_pushvalue(state, 2);
    lua_call(state, 1, 1);
    g_reports[luaL_checkstring(state, 1)] = lua_tostring(state, -1);
    return 0;
}

int Poke(lua_State* state)
{
    bool ok = g_poked->CallHandler("onPoke", 0, nullptr);
    g_reports["innerError"] = AIScriptHost::GetCurrent()->GetLastErrorText().GetBuffer();
    lua_pushboolean(state, ok);
    return 1;
}

TEST_F(AIScriptHostTest, ScriptedBindings)
{
    std::ifstream file(LUMO_TEST_DATA_DIR "/Scripts/AIScriptHostBindings.lua");
    std::stringstream source;
    source << file.rdbuf();
    std::string chunk = ScriptFixture::CompileChunk(source.str(), "Bindings_Handler_onTest");
    ASSERT_FALSE(chunk.empty());
    WriteHomeFile("Resources/Scripts/Bindings_Handler_onTest.lub", chunk);
    AIModel* model = NewModel("Bindings", "hp", {});
    model->AddVariable(String("name"))->defaultValue.SetStringValue(String("guard"));
    model->AddVariable(String("flag"))->defaultValue.SetBooleanValue(true);
    model->AddState(String("Idle"), nullptr, nullptr, nullptr, 0);
    Script* script = static_cast<Script*>(
        m_factory->GetResource(kResourceTypeScript, String("Bindings_Handler_onTest"), String(), false));
    ASSERT_NE(script, nullptr);
    model->AddHandler(String("onTest"), script, AIHandler::kFlagCustomEvent);
    model->AddHandler(String("onPoke"), script, AIHandler::kFlagCustomEvent);
    script->Release();
    AIInstance outer, inner;
    outer.SetModel(model);
    inner.SetModel(model);
    inner.GetVariable(String("hp"))->SetNumberValue(50.0f);
    g_poked = &inner;
    g_reports.clear();
    ASSERT_TRUE(m_host->RegisterAIModel(model));
    lua_register(m_host->GetLuaState(), "report", Report);
    lua_register(m_host->GetLuaState(), "poke", Poke);
    AIVariable arguments[2];
    arguments[0].SetNumberValue(3.0f);
    arguments[1].SetStringValue(String("x"));
    EXPECT_TRUE(outer.CallHandler("onTest", 2, arguments));

    const std::map<std::string, std::string> expected = {
        {"arguments", "3,x"}, {"this", "true"}, {"hp", "1"}, {"hpSet", "5"}, {"name", "guard"},
        {"nameKept", "guard"}, {"flag", "false"}, {"missing", "true"}, {"innerHp", "50"}, {"nested", "false"},
        {"hpAfterNested", "5"}, {"thisAfterNested", "true"}, {"pcall", "false:scripted failure"},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(g_reports[entry.first], entry.second) << entry.first;
    // error() is a library function: the message names the script line that called it.
    EXPECT_EQ(g_reports["innerError"], "[Handler] Bindings.onTest (line 29): boom");
    EXPECT_FLOAT_EQ(inner.GetVariable(String("hp"))->GetNumberValue(), 100.0f);
    EXPECT_FALSE(outer.GetVariable(String("flag"))->GetBooleanValue());

    // The instance has no owner object, so its messages go to its (absent) user.
    const std::vector<Queued> queued = QueuedMessages();
    ASSERT_EQ(queued.size(), 4u);
    const Queued recorded[] = {{"onHurt", MessageRecord::kKindUserEvent, 2, 0.0f},
                               {"Idle", MessageRecord::kKindUserStateChange, 0, 0.0f},
                               {"onLater", MessageRecord::kKindUserEvent, 0, 0.5f},
                               {"Run", MessageRecord::kKindUserStateChange, 0, 1.0f}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(queued[i].name, recorded[i].name) << i;
        EXPECT_EQ(queued[i].kind, recorded[i].kind) << i;
        EXPECT_EQ(queued[i].argumentCount, recorded[i].argumentCount) << i;
        EXPECT_FLOAT_EQ(queued[i].delay, recorded[i].delay) << i;
    }
    EXPECT_EQ(m_host->GetCurrentInstance(), nullptr);
    model->Release();
}

bool LuacAccepts(const String& line)
{
    FILE* luac = popen("luac5.1 -p - >/dev/null 2>&1", "w");
    if (!luac)
        return false;
    std::fputs(line.GetBuffer(), luac);
    return pclose(luac) == 0;
}

// The lines the host builds for registration, for a model whose folder is two
// deep (not a Lua identifier path) and a variable named like a keyword.
TEST_F(AIScriptHostTest, EveryGeneratedLineParses)
{
    FILE* probe = popen("command -v luac5.1 >/dev/null 2>&1", "r");
    bool present = probe && pclose(probe) == 0;
    if (!present)
        GTEST_SKIP() << "luac5.1 is not installed";
    AIModel* model = NewModel("Maps/Town/Guard", "hp", {{"onHit", "this.Idle()"}});
    model->AddVariable(String("name"))->defaultValue.SetStringValue(String("g"));
    model->AddVariable(String("end"))->defaultValue.SetBooleanValue(true);
    model->AddState(String("Idle"), nullptr, nullptr, nullptr, 0);
    model->AddFunction(String("f"), nullptr);
    ResourceFixture::Lines().clear();
    ASSERT_TRUE(m_host->RegisterAIModel(model));
    for (const ResourceFixture::Line& line : ResourceFixture::Lines())
        EXPECT_NE(line.kind, 'W') << line.text;
    Orrery::EngineCore::Array<String, kMemCategoryAI> accessors, states;
    AIScriptHost::BuildModelLines(model, accessors, states);
    EXPECT_EQ(accessors.GetCount(), 3u + 7u);
    EXPECT_EQ(states.GetCount(), 1u);
    String plugin;
    ASSERT_TRUE(AIScriptHost::BuildPluginLine("one", 3, plugin));
    accessors.Add(states[0]);
    accessors.Add(plugin);
    for (uint32_t i = 0; i < accessors.GetCount(); ++i)
        EXPECT_TRUE(LuacAccepts(accessors[i])) << accessors[i].GetBuffer();
    // The lines ran: the accessors are in the model table.
    EXPECT_EQ(Global("type(_G['Maps/Town'].Guard['end'])"), "function");
    EXPECT_EQ(Global("type(_G['Maps/Town'].Guard.Idle)"), "function");
    EXPECT_EQ(Global("type(_G['Maps/Town'].Guard.sendEvent)"), "function");
    String bad;
    EXPECT_FALSE(AIScriptHost::BuildPluginLine("a\"b", 0, bad));
    model->Release();
}

} // namespace
