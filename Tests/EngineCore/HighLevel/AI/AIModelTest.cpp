/*
 * Exercises the AI model as a container of named functions, states, handlers and variables,
 * without running any script. It checks name lookup, the references that declarations hold on
 * their scripts, and the lists a model derives from them: scripts that run, script API members
 * they use, and resources referred to. CompiledScript writes a compiled chunk to disk and gets it
 * through the factory, so the caller holds one reference that every count below includes. The
 * flags on states and handlers decide what each derived list leaves out, and the lists differ in
 * that.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace Orrery::EngineCore;

namespace {

class AIModelTest : public ResourceFixture::Test
{
protected:
    // The caller owns the returned model and releases it.
    AIModel* NewModel(const char* name)
    {
        return static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String(name), true));
    }

    // A loaded script whose compiled chunk is the source's; the caller holds
    // the reference it returns.
    Script* CompiledScript(const std::string& name, const std::string& source)
    {
        WriteHomeFile("Resources/Scripts/" + name + ".lub", ScriptFixture::CompileChunk(source));
        Resource* script = m_factory->GetResource(kResourceTypeScript, String(name.c_str()), String(), false);
        EXPECT_NE(script, nullptr) << name;
        return static_cast<Script*>(script);
    }

    // The names are collected into a set so that comparisons do not depend on the order of the
    // table.
    static std::set<std::string> Keys(const AIModel::FunctionDependencyTable& table)
    {
        std::set<std::string> keys;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            keys.insert(table.GetKeyAt(i).GetBuffer());
        return keys;
    }
    static std::set<std::string> Keys(const AIModel::ConstantDependencyTable& table)
    {
        std::set<std::string> keys;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            keys.insert(table.GetKeyAt(i).GetBuffer());
        return keys;
    }
};

TEST_F(AIModelTest, SplitsItsNameIntoFolderAndShortName)
{
    // The name is split at its last slash, so "Maps/Town/Guard" gives the folder "Maps/Town" and
    // the short name "Guard".
    struct Case
    {
        const char* name;
        const char* folder; // null: no folder
        const char* shortName;
    } cases[] = {
        {"Boss", nullptr, "Boss"},
        {"Enemies/Boss", "Enemies", "Boss"},
        {"Maps/Town/Guard", "Maps/Town", "Guard"},
    };
    for (const Case& c : cases)
    {
        AIModel* model = NewModel(c.name);
        EXPECT_STREQ(model->GetShortName().GetBuffer(), c.shortName);
        // The folder is a list with at most one entry here: a name without a slash leaves it empty
        // instead of holding an empty string.
        ASSERT_EQ(model->GetFolder().GetCount(), c.folder ? 1u : 0u) << c.name;
        if (c.folder)
        {
            EXPECT_STREQ(model->GetFolder()[0].GetBuffer(), c.folder);
        }
        model->Release();
    }
}

TEST_F(AIModelTest, OnlyTheEngineEventNamesAreNotCustom)
{
    for (const char* name : {"onInit", "onEnterFrame", "onJoypadIRPointerMove", "onApplicationHasResumed"})
        EXPECT_FALSE(AIModel::IsCustomHandlerName(String(name))) << name;
    // The comparison is exact: another case, a trailing space or an empty name all count as
    // custom.
    for (const char* name : {"oninit", "onInit ", "onBossDefeated", ""})
        EXPECT_TRUE(AIModel::IsCustomHandlerName(String(name))) << name;
}

// The String table's own search is the oracle for the text lookup.
TEST_F(AIModelTest, HandlerSearchByTextAgreesWithTheTable)
{
    AIModel* model = NewModel("Boss");
    // Names around the 4- and 8-byte word boundaries of the comparison; pairs
    // of one length whose first and last differing bytes order oppositely.
    const char* names[] = {"onHit", "onInit", "onA", "onB", "on\xc3\xa9", "onLongerName", "x", "onAbcde",
                           "onAbcdefghijklmn", "onJoypadButtonDown", "\xffnInit", "ab", "ba", "onIia", "onBbcda",
                           "onBbcdefghijklma", "onAbcdefghijklmo"};
    for (const char* name : names)
        EXPECT_TRUE(model->AddHandler(String(name), nullptr, 0));
    // Present names are mixed with misses that differ in one byte at the start, middle or end.
    // Bytes above 0x7f are included because they sort differently when compared as signed
    // characters.
    const char* probes[] = {"onHit", "onInit", "onA", "onB", "on\xc3\xa9", "onLongerName", "x",
                            "", "onC", "onHiu", "on\x7f", "y", "onLongerNamf", "onAbcde", "onAbcdf", "pnAbcde",
                            "onAbcdefghijklmn", "onAbcdefghijklmo", "onAbcdefghijklm\xff", "onAbcdefgh\x80jklmn",
                            "onJoypadButtonDown", "onJoypadButtonDowm", "onJoypadButtonDowo", "\x01nJoypadButtonDown",
                            "\xffnInit", "\x7fnInit", "onInis", "onInju", "ab", "ba", "aa", "bb", "onIia", "onBbcda", "onBbcdefghijklma"};
    for (const char* probe : probes)
    {
        size_t count = std::strlen(probe);
        uint32_t expected = 0, found = 0;
        bool present = model->GetHandlers().SearchIndex(String(probe), expected);
        // The length given here counts the terminator, so "onA" is passed as 4, while an empty
        // text is passed as 0.
        EXPECT_EQ(model->SearchHandlerIndex(probe, count ? static_cast<uint32_t>(count + 1) : 0, found), present)
            << probe;
        // For a miss only the return value is compared. The index is not looked at.
        if (present)
        {
            EXPECT_EQ(found, expected) << probe;
        }
    }
    model->Release();
}

TEST_F(AIModelTest, DeclarationsHoldTheirScriptsAndKeepTheFirstOfAName)
{
    AIModel* model = NewModel("Boss");
    Script* first = CompiledScript("Boss_Function_attack", "");
    Script* second = CompiledScript("Boss_State_idle_onLoop", "");
    EXPECT_TRUE(model->AddFunction(String("attack"), first));
    EXPECT_FALSE(model->AddFunction(String("attack"), second));
    // The same script fills both the loop and the leave slot, and each slot takes its own
    // reference.
    EXPECT_TRUE(model->AddState(String("idle"), nullptr, second, second, 0));
    EXPECT_TRUE(model->AddHandler(String("onInit"), nullptr, 0));
    EXPECT_FALSE(model->AddHandler(String("onInit"), first, 0));
    // One reference is the caller's and one the function's. The refused handler, which was also
    // given this script, added none.
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    // The caller's reference plus the two state slots. The refused second "attack" added none.
    EXPECT_EQ(second->GetReferenceCount(), 3u);

    AIVariableTemplate* health = model->AddVariable(String("health"));
    ASSERT_NE(health, nullptr);
    // A new variable starts as a number until it is given another type.
    EXPECT_EQ(health->defaultValue.GetType(), AIVariable::kTypeNumber);
    health->defaultValue.SetNumberValue(100);
    // A repeated name gives null, and the first variable keeps its value of 100.
    EXPECT_EQ(model->AddVariable(String("health")), nullptr);
    EXPECT_EQ(model->GetVariables().GetValueAt(0).defaultValue.GetNumberValue(), 100.0f);

    // Only a declared state can become the initial one. With an unknown name it stays empty.
    model->SetInitialState(String("missing"));
    EXPECT_TRUE(model->GetInitialState().IsEmpty());
    model->SetInitialState(String("idle"));
    EXPECT_STREQ(model->GetInitialState().GetBuffer(), "idle");

    model->ClearStates();
    // Clearing the states gives back both slot references, leaving the caller's.
    EXPECT_EQ(second->GetReferenceCount(), 1u);
    // The initial state goes with the table that held it.
    EXPECT_TRUE(model->GetInitialState().IsEmpty());
    model->Release();
    // Releasing the model gives back the reference its function held.
    EXPECT_EQ(first->GetReferenceCount(), 1u);
    first->Release();
    second->Release();
}

// An empty handler name was declared, and calling it later wrapped its length and crashed.
TEST_F(AIModelTest, AnEmptyHandlerOrStateNameWasDeclaredAndCrashedItsCall)
{
    AIModel* model = NewModel("Boss");
    Script* script = CompiledScript("Boss_Handler_", "");
    // A real script is passed so that the reference count below can show whether the refused
    // declarations kept it.
    EXPECT_FALSE(model->AddHandler(String(""), script, AIHandler::kFlagCustomEvent));
    EXPECT_FALSE(model->AddState(String(""), script, script, script, 0));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting, "Refused an AI model handler with an empty name in 'Boss'"));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting, "Refused an AI model state with an empty name in 'Boss'"));
    EXPECT_EQ(model->GetHandlers().GetCount(), 0u);
    EXPECT_EQ(model->GetStates().GetCount(), 0u);
    EXPECT_EQ(script->GetReferenceCount(), 1u) << "a refused declaration takes no reference";
    uint32_t index;
    EXPECT_FALSE(model->SearchHandlerIndex("", 0, index));
    model->Release();
    script->Release();
}

TEST_F(AIModelTest, CollectsTheScriptsThatRun)
{
    AIModel* model = NewModel("Boss");
    Script* enter = CompiledScript("Boss_State_idle_onEnter", "");
    Script* loop = CompiledScript("Boss_State_idle_onLoop", "");
    Script* function = CompiledScript("Boss_Function_attack", "");
    Script* handler = CompiledScript("Boss_Handler_onHit", "");
    Script* hidden = CompiledScript("Boss_Handler_onSecret", "");
    // The flag marks the loop as one that is not called, so its script must not be collected
    // although the slot is filled.
    model->AddState(String("idle"), enter, loop, nullptr, AIState::kFlagNoOnLoop);
    model->AddFunction(String("attack"), function);
    model->AddHandler(String("onHit"), handler, AIHandler::kFlagCustomEvent);
    model->AddHandler(String("onSecret"), hidden, AIHandler::kFlagNotScanned);

    AIModel::ScriptList list;
    ASSERT_TRUE(model->CollectScripts(list));
    // Three of the five scripts remain: the flagged loop and the unscanned handler are left out.
    // They come in the order states, functions, handlers.
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], enter);
    EXPECT_EQ(list[1], function);
    EXPECT_EQ(list[2], handler);

    AIModel* empty = NewModel("Empty");
    // The list still holds the three scripts from before. A model with nothing to collect empties
    // it and returns false.
    EXPECT_FALSE(empty->CollectScripts(list));
    EXPECT_EQ(list.GetCount(), 0u);
    empty->Release();
    model->Release();
    for (Script* script : {enter, loop, function, handler, hidden})
        script->Release();
}

// Matching goes by the names found in the compiled chunk, not by calls. The table of plain strings
// therefore yields object.getParent, while its sendEvent yields nothing because "ai" is not named
// there. A bare getTranslation has no package and is left out as well.
TEST_F(AIModelTest, DependsOnAnAPIMemberOnlyWhenItsPackageIsNamedToo)
{
    ScriptFixture::AIPackage ai;
    ScriptFixture::ObjectPackage object;
    ScriptAPI api;
    api.AddPackage(&ai);
    api.AddPackage(&object);
    struct Case
    {
        const char* source;
        std::set<std::string> functions;
        std::set<std::string> constants;
    } cases[] = {
        {"local x = object.getTranslation(o, object.kGlobalSpace)", {"object.getTranslation"}, {"object.kGlobalSpace"}},
        {"local x = getTranslation(o)", {}, {}},
        {"local x = object.getPosition(o)", {}, {}},
        {"local t = {'object', 'getParent', 'sendEvent'}", {"object.getParent"}, {}},
        // "ai" is shorter than the scan's words: the host registers that package whole.
        {"ai.sendEvent('x') object.setTranslation(o, 1, 2, 3)", {"object.setTranslation"}, {}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case gets a script name of its own, so no case can be handed the resource loaded
        // for an earlier one.
        std::string name = "Boss_Function_f" + std::to_string(n++);
        AIModel* model = NewModel("Boss");
        Script* script = CompiledScript(name, c.source);
        // Names a function and a constant of the API, but its handler is flagged as not scanned,
        // so it must add neither to the expected sets.
        Script* unscanned = CompiledScript(name + "_hidden", "object.setTranslation(o, kPlatformName)");
        model->AddFunction(String("f"), script);
        model->AddHandler(String("onSecret"), unscanned, AIHandler::kFlagNotScanned);
        EXPECT_TRUE(model->BuildAPIDependencies(&api));
        EXPECT_EQ(Keys(model->GetAPIFunctionDependencies()), c.functions) << c.source;
        EXPECT_EQ(Keys(model->GetAPIConstantDependencies()), c.constants) << c.source;
        if (!c.functions.empty())
        {
            // The entry leads to the function registered by the package, so its binding can be
            // reached without another search by name.
            EXPECT_EQ(model->GetAPIFunctionDependencies().GetValueAt(0).function->function, ScriptFixture::Binding);
            // Without a registry the tables are emptied.
            EXPECT_TRUE(model->BuildAPIDependencies(nullptr));
            EXPECT_EQ(model->GetAPIFunctionDependencies().GetCount(), 0u);
        }
        model->Release();
        script->Release();
        unscanned->Release();
    }
}

TEST_F(AIModelTest, ReleasesTheScriptBuffersOnce)
{
    AIModel* model = NewModel("Boss");
    Script* loop = CompiledScript("Boss_State_idle_onLoop", "x = 1");
    Script* handler = CompiledScript("Boss_Handler_onSecret", "y = 2");
    // Both scripts sit behind flags that keep them out of the collected list, yet their buffers
    // are to be released as well.
    model->AddState(String("idle"), nullptr, loop, nullptr, AIState::kFlagNoOnLoop);
    model->AddHandler(String("onSecret"), handler, AIHandler::kFlagNotScanned);

    model->ReleaseScriptBuffers();
    EXPECT_TRUE(model->AreScriptBuffersReleased());
    EXPECT_EQ(loop->GetCompiledChunk().GetSize(), 0u);
    EXPECT_EQ(handler->GetCompiledChunk().GetSize(), 0u);
    // Loads the chunk again, so that the next release has something it could free.
    ASSERT_TRUE(loop->Reload());
    // The model already counts its buffers as released, so this second call does nothing and the
    // reloaded chunk stays.
    model->ReleaseScriptBuffers();
    EXPECT_GT(loop->GetCompiledChunk().GetSize(), 0u);
    model->Release();
    loop->Release();
    handler->Release();
}

TEST_F(AIModelTest, ListsTheScriptsAndTemplatesItUsesOnce)
{
    WriteHomeFile("Resources/XML/menu.xml", "<menu/>");
    Resource* menu = m_factory->GetResource(kResourceTypeXMLTemplate, String("menu"), String(), false);
    AIModel* model = NewModel("Boss");
    Script* shared = CompiledScript("Boss_State_idle_onEnter", "");
    Script* handler = CompiledScript("Boss_Handler_onInit", "");
    // One script fills two slots and the first of them is flagged. It still has to be listed, and
    // listed once.
    model->AddState(String("idle"), shared, shared, nullptr, AIState::kFlagNoOnEnter);
    // The unscanned flag keeps a handler out of the API scan, but its script remains a resource
    // the model refers to.
    model->AddHandler(String("onInit"), handler, AIHandler::kFlagNotScanned);
    AIVariableTemplate* layout = model->AddVariable(String("layout"));
    // The type is set first, because the XML value that the template is loaded into belongs to
    // that type.
    layout->defaultValue.SetType(AIVariable::kTypeXML);
    ASSERT_TRUE(layout->defaultValue.GetXMLValue()->LoadFromTemplate(menu));

    ResourceRefList list;
    ASSERT_TRUE(model->GetReferencedResources(kResourceTypeAll, list, false));
    // The shared state script, the handler's script and the template behind the variable, in that
    // order.
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_STREQ(list[0].name.GetBuffer(), "Boss_State_idle_onEnter");
    EXPECT_STREQ(list[1].name.GetBuffer(), "Boss_Handler_onInit");
    EXPECT_EQ(list[2].type, kResourceTypeXMLTemplate);
    // The return value tells whether anything was added. The list already holds all three, so the
    // second call returns false.
    EXPECT_FALSE(model->GetReferencedResources(kResourceTypeAll, list, false));
    ResourceRefList scripts;
    // Asking for one type leaves the template out.
    EXPECT_TRUE(model->GetReferencedResources(kResourceTypeScript, scripts, false));
    EXPECT_EQ(scripts.GetCount(), 2u);

    // Nothing modified: nothing listed, and the model is not modified.
    ResourceRefList modified;
    // The last argument limits the list to modified resources.
    EXPECT_FALSE(model->GetReferencedResources(kResourceTypeAll, modified, true));
    EXPECT_EQ(modified.GetCount(), 0u);
    EXPECT_FALSE(model->IsModified());
    // The flag is set on the handler's script and not on the model, which reports itself modified
    // because of a script it holds.
    handler->SetFlag(kResourceFlagModified);
    EXPECT_TRUE(model->IsModified());

    model->Release();
    shared->Release();
    handler->Release();
    menu->Release();
}

} // namespace
