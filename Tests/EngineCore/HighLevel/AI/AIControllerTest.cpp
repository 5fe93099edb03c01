#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Orrery::EngineCore;

namespace {

class AIControllerTest : public GameFixture::Test
{
protected:
    // A model saved under AIModels/ so that a controller section can load it back.
    AIModel* SavedModel(const char* name)
    {
        AIModel* model = NewModel(name, {});
        model->AddVariable(String("hp"))->defaultValue.SetNumberValue(1.0f);
        model->AddVariable(String("tag"))->defaultValue.SetStringValue(String("none"));
        WriteHomeFile(std::string("Resources/AIModels/") + name + ".aim", "");
        EXPECT_TRUE(model->Save(String((m_home + "Resources/AIModels/" + name + ".aim").c_str())));
        return model;
    }
    static void OpenMemory(File& file)
    {
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
    }
    // One frame of the object's loop, run by the scene's walk or by the
    // instance's own call: the trace, the errors counted and the first.
    std::string RunLoopOnce(Scene* scene, Object* object, bool alone)
    {
        Trace();
        ScriptErrors::Reset();
        if (alone)
            object->GetAIController()->GetAIInstanceAt(0)->Update();
        else
            scene->Update(0.016f, Scene::kAnyFrame);
        return Trace() + std::to_string(ScriptErrors::GetCount()) + " " +
               (ScriptErrors::GetFirst() ? ScriptErrors::GetFirst() : "");
    }
};

TEST_F(AIControllerTest, AttachingNullOrAnAttachedModelGivesNull)
{
    AIModel* model = NewModel("M", {});
    AIController controller;
    EXPECT_EQ(controller.AddAIInstance(nullptr), nullptr);
    AIInstance* instance = controller.AddAIInstance(model);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetFlags(), static_cast<uint32_t>(AIInstance::kFlagEnabled));
    EXPECT_EQ(controller.AddAIInstance(model), nullptr);
    EXPECT_EQ(controller.GetAIInstanceCount(), 1u);
}

AIController* g_controller = nullptr;
int RemoveFirst(lua_State* state)
{
    lua_pushboolean(state, g_controller->RemoveAIInstanceAt(0));
    return 1;
}

TEST_F(AIControllerTest, RemovingOnesOwnModelIsRefused)
{
    AIModel* model = NewModel("M", {{"onKill", 0}}, {}, nullptr, "removed = removeFirst()");
    AIController controller;
    g_controller = &controller;
    controller.AddAIInstance(model);
    lua_register(m_host->GetLuaState(), "removeFirst", RemoveFirst);
    EXPECT_TRUE(controller.GetAIInstanceAt(0)->CallHandler("onKill", 0, nullptr));
    EXPECT_EQ(Global("removed"), "false");
    EXPECT_TRUE(Logged('W', "Refused to remove AI model 'M' while its script runs"));
    ASSERT_EQ(controller.GetAIInstanceCount(), 1u);
    EXPECT_TRUE(controller.RemoveAIInstanceAt(0));
    EXPECT_EQ(controller.GetAIInstanceCount(), 0u);
}

AIModel* g_added = nullptr;
int AddModel(lua_State*)
{
    g_controller->AddAIInstance(g_added);
    return 0;
}

TEST_F(AIControllerTest, AnInstanceAttachedDuringTheUpdateInitialisesInThatPass)
{
    AIModel* first = NewModel("A", {{"onInit", 0}}, {}, nullptr, "if addB then addB() addB = nil end");
    g_added = NewModel("B", {{"onInit", 0}, {"onEnterFrame", 0}});
    AIController controller;
    g_controller = &controller;
    controller.AddAIInstance(first);
    lua_register(m_host->GetLuaState(), "addB", AddModel);
    EXPECT_TRUE(controller.Update());
    EXPECT_EQ(Trace(), "onInit;onInit;");
    controller.Update();
    EXPECT_EQ(Trace(), "onEnterFrame;");
}

// The second instance's script removes the first during the pass: the next
// passes run the one left, never the freed first.
TEST_F(AIControllerTest, AFirstInstanceRemovedByAnotherScriptIsNotRunAgain)
{
    AIModel* a = NewModel("A", {{"onInit", 0}}, {{"Idle", 0}}, "Idle");
    AIModel* b = NewModel("B", {{"onInit", 0}, {"onEnterFrame", 0}}, {}, nullptr,
                          "if not removed then removed = removeFirst() end");
    AIController controller;
    g_controller = &controller;
    controller.AddAIInstance(a);
    AIInstance* second = controller.AddAIInstance(b);
    lua_register(m_host->GetLuaState(), "removeFirst", RemoveFirst);
    controller.Update();
    EXPECT_EQ(Global("removed"), "true");
    ASSERT_EQ(controller.GetAIInstanceCount(), 1u);
    EXPECT_EQ(controller.GetAIInstanceAt(0), second);
    Trace();
    for (int frame = 0; frame < 2; ++frame)
    {
        controller.Update();
        EXPECT_EQ(Trace(), "onEnterFrame;") << frame;
    }
}

// The scene walk runs its objects' loops under one protected call: the
// middle object's failing loop is counted each frame, the last object's loop
// still runs after it with its own "this", and no script state is left over.
TEST_F(AIControllerTest, AFailingLoopInTheWalkLeavesTheNextObjectsRunningWithTheirOwnThis)
{
    Scene* scene = NewScene("Level");
    const char* const names[] = {"A", "B", "C"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const std::string state = std::string("Run") + names[i];
        NewObject(i + 1, {NewModel(names[i], {}, {{state.c_str(), 0}}, state.c_str())}, scene);
    }
    scene->Update(0.016f, Scene::kAnyFrame);
    ASSERT_TRUE(m_host->RunString(String("function A.RunA_onLoop() trace = trace .. 'A;' end "
                                          "function B.RunB_onLoop() trace = trace .. 'B;' this = A error('boom') end "
                                          "function C.RunC_onLoop() trace = trace .. (this == C and 'C;' or 'x;') end")));
    Trace();
    ScriptErrors::Reset();
    for (uint32_t frame = 1; frame <= 2; ++frame)
    {
        scene->Update(0.016f, Scene::kAnyFrame);
        EXPECT_EQ(Trace(), "A;B;C;") << frame;
        EXPECT_EQ(ScriptErrors::GetCount(), frame);
        EXPECT_EQ(ScriptErrors::GetDistinctCount(), 1u);
        EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
        EXPECT_EQ(lua_gettop(m_host->GetLuaState()), 0);
        EXPECT_EQ(m_host->GetCurrentInstance(), nullptr);
    }
}

AIModel* g_grownModel = nullptr;

int GrowStates(lua_State*)
{
    g_grownModel->AddState(String("Zzz"), nullptr, nullptr, nullptr, 0);
    return 0;
}

// A loop that changes its model's state table has the state function names
// made again in the middle of the walk, their registry references freed and
// taken anew (the next name can get the number the last one had): every
// later object still runs its own state's loop.
TEST_F(AIControllerTest, StateNamesMadeAgainInTheWalkStillCallEachObjectsOwnLoop)
{
    Scene* scene = NewScene("Level");
    AIModel* model = NewModel("M", {}, {{"Run", 0}, {"Walk", 0}}, "Run");
    Object* walker = NewObject(1, {model}, scene);
    NewObject(2, {model}, scene);
    scene->Update(0.016f, Scene::kAnyFrame);
    ASSERT_TRUE(walker->GetAIController()->GetAIInstanceAt(0)->ChangeState("Walk"));
    g_grownModel = model;
    lua_register(m_host->GetLuaState(), "grow", GrowStates);
    ASSERT_TRUE(m_host->RunString(String("function M.Run_onLoop() trace = trace .. 'R;' end "
                                          "function M.Walk_onLoop() trace = trace .. 'W;' grow() end")));
    Trace();
    scene->Update(0.016f, Scene::kAnyFrame);
    EXPECT_EQ(Trace(), "W;R;");
}

AIScriptHost* g_handleHost = nullptr;

// ( ): the host's handle count; then one handle more, as a binding that hands
// a script an object makes.
int CountAndMakeHandle(lua_State* state)
{
    lua_pushnumber(state, g_handleHost->GetHandleCount());
    g_handleHost->CreateHandle(AIScriptHost::kHandleObject, g_handleHost, false);
    return 1;
}

// Each walked object's loop ends its script frame as a call of its own does:
// the next loop starts with no handle left from the last, and none is left
// after the walk.
TEST_F(AIControllerTest, EachLoopInTheWalkStartsWithNoHandleLeftFromTheLast)
{
    Scene* scene = NewScene("Level");
    AIModel* model = NewModel("M", {}, {{"Run", 0}}, "Run");
    for (uint32_t id = 1; id <= 3; ++id)
        NewObject(id, {model}, scene);
    scene->Update(0.016f, Scene::kAnyFrame);
    g_handleHost = m_host;
    lua_register(m_host->GetLuaState(), "countAndMakeHandle", CountAndMakeHandle);
    ASSERT_TRUE(m_host->RunString(String("function M.Run_onLoop() "
                                          "trace = trace .. countAndMakeHandle() .. countAndMakeHandle() .. ';' end")));
    Trace();
    scene->Update(0.016f, Scene::kAnyFrame);
    EXPECT_EQ(Trace(), "01;01;01;");
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
    EXPECT_EQ(m_host->GetCurrentInstance(), nullptr);
    EXPECT_EQ(lua_gettop(m_host->GetLuaState()), 0);
}

AIInstance* g_poked = nullptr;

int PokeFromEngine(lua_State* state)
{
    lua_pushboolean(state, g_poked->CallHandler("onPoke", 0, nullptr));
    return 1;
}

// A handler that fails inside an engine function a batched loop called is
// reported with its own text, as when the loop runs on its own.
TEST_F(AIControllerTest, AHandlerFailingUnderABatchedLoopIsReportedWithItsText)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(1, {NewModel("A", {}, {{"Run", 0}}, "Run")}, scene);
    AIModel* model = NewModel("P", {{"onPoke", AIHandler::kFlagCustomEvent}});
    AIInstance poked;
    poked.SetModel(model);
    g_poked = &poked;
    scene->Update(0.016f, Scene::kAnyFrame);
    ASSERT_TRUE(m_host->RegisterAIModel(model));
    lua_register(m_host->GetLuaState(), "poke", PokeFromEngine);
    ASSERT_TRUE(m_host->RunString(String("function P.onPoke() error('boom') end "
                                          "function A.Run_onLoop() trace = trace .. tostring(poke()) .. ';' end")));
    std::string seen[2];
    for (int alone = 0; alone < 2; ++alone)
        seen[alone] = RunLoopOnce(scene, object, alone != 0);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[0].find("false;1 "), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("boom"), std::string::npos) << seen[0];
}

Scene* g_walked = nullptr;

int WalkScene(lua_State*)
{
    g_walked->Update(0.016f, Scene::kAnyFrame);
    return 0;
}

// A walk that a chunk (no instance running) starts from deep in nested
// calls: at every depth, that of the batch's own protected call included,
// the walk ends, and the loop either runs or fails with its text, as its own
// call does there.
TEST_F(AIControllerTest, AWalkStartedDeepInNestedCallsEndsAndReportsItsLoop)
{
    Scene* scene = NewScene("Level");
    g_walked = scene;
    NewObject(1, {NewModel("A", {}, {{"Run", 0}}, "Run")}, scene);
    scene->Update(0.016f, Scene::kAnyFrame);
    lua_register(m_host->GetLuaState(), "walk", WalkScene);
    ASSERT_TRUE(m_host->RunString(String("function A.Run_onLoop() trace = trace .. 'in;' end")));
    uint32_t failed = 0;
    for (int depth = 180;; ++depth)
    {
        // A walk of its own first, as every frame has.
        scene->Update(0.016f, Scene::kAnyFrame);
        Trace();
        ScriptErrors::Reset();
        const std::string chunk = "walked = false local n = 0 local function f() n = n + 1 if n < " +
                                  std::to_string(depth) + " then pcall(f) else walked = true walk() end end f()";
        m_host->RunString(String(chunk.c_str()));
        if (Global("walked") != "true")
            break;
        const std::string trace = Trace();
        if (trace == "in;")
            EXPECT_EQ(ScriptErrors::GetCount(), 0u) << depth;
        else
        {
            ++failed;
            EXPECT_EQ(trace, "") << depth;
            EXPECT_GE(ScriptErrors::GetCount(), 1u) << depth;
            const char* first = ScriptErrors::GetFirst();
            EXPECT_NE(std::string(first ? first : "").find("C stack overflow"), std::string::npos) << depth;
        }
        EXPECT_EQ(lua_gettop(m_host->GetLuaState()), 0) << depth;
    }
    EXPECT_GE(failed, 2u);
}

int ThrowFromEngine(lua_State*)
{
    throw std::runtime_error("engine");
}

// However a state loop fails, the scene walk reports it and leaves the
// script state as the loop's own protected call does when the instance runs
// on its own: errors raised by Lua, by a library function, with a table, a
// number or nothing, at level 2, by overflowing the stack or the C stack
// (through metamethods), inside a handler of the script's own, inside a
// coroutine or by yielding outside one, after the loop replaced itself or a
// handler it called through the engine failed (from a coroutine too), an
// exception thrown by engine code the loop called, and after handles given.
TEST_F(AIControllerTest, AFailingLoopInTheWalkIsReportedAsItsOwnCallReportsIt)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(1, {NewModel("A", {}, {{"Run", 0}}, "Run")}, scene);
    AIInstance poked;
    poked.SetModel(NewModel("P", {{"onPoke", AIHandler::kFlagCustomEvent}}));
    g_poked = &poked;
    scene->Update(0.016f, Scene::kAnyFrame);
    ASSERT_TRUE(m_host->RegisterAIModel(poked.GetModel()));
    ASSERT_TRUE(m_host->RunString(String("function P.onPoke() error('boom') end")));
    lua_register(m_host->GetLuaState(), "throwFromEngine", ThrowFromEngine);
    lua_register(m_host->GetLuaState(), "poke", PokeFromEngine);
    g_handleHost = m_host;
    lua_register(m_host->GetLuaState(), "countAndMakeHandle", CountAndMakeHandle);
    const struct
    {
        const char* body;
        // How the outcome starts: the trace and the count of errors reported.
        const char* start;
    } cases[] = {
        {"error('boom')", "in;1 "},
        {"setmetatable(1, nil)", "in;1 "},
        {"error({})", "in;1 "},
        {"error(12)", "in;1 "},
        {"error()", "in;1 "},
        {"error('up', 2)", "in;1 "},
        {"local function f() return 1 + f() end f()", "in;1 "},
        {"local t = setmetatable({}, {}) getmetatable(t).__index = function(s, k) return s[k] end local x = t.y",
         "in;1 "},
        {"xpcall(function() error('a') end, function() error('b') end) error('after')", "in;1 "},
        {"coroutine.wrap(function() error('co') end)()", "in;1 "},
        {"coroutine.yield()", "in;1 "},
        {"A.Run_onLoop = nil error('gone')", "in;1 "},
        {"trace = trace .. tostring(poke()) .. ';' error('after')", "in;false;2 "},
        {"local co = coroutine.create(function() return poke() end) "
         "trace = trace .. tostring(select(2, coroutine.resume(co))) .. ';' error('after')",
         "in;false;2 "},
        {"throwFromEngine()", "in;1 "},
        {"trace = trace .. countAndMakeHandle() .. ';' error('after')", "in;0;1 "},
    };
    for (const auto& row : cases)
    {
        const std::string loop = std::string("function A.Run_onLoop() trace = trace .. 'in;' ") + row.body + " end";
        std::string seen[2];
        for (int alone = 0; alone < 2; ++alone)
        {
            // Made again each time: a row may replace it.
            ASSERT_TRUE(m_host->RunString(String(loop.c_str())));
            seen[alone] = RunLoopOnce(scene, object, alone != 0) + ";" +
                          std::to_string(lua_gettop(m_host->GetLuaState())) +
                          (AIInstance::GetRunningInstance() ? " running" : "") +
                          (m_host->GetCurrentInstance() ? " current" : "") +
                          (m_host->GetHandleCount() ? " handles" : "");
        }
        EXPECT_EQ(seen[0], seen[1]) << row.body;
        EXPECT_EQ(seen[0].rfind(row.start, 0), 0u) << row.body << ": " << seen[0];
    }
}

AIInstance* g_stateChanged = nullptr;

int ChangeStateFromEngine(lua_State* state)
{
    g_stateChanged->ChangeState(lua_tostring(state, 1));
    return 0;
}

// A loop that returns leaves the script state as its own protected call
// does, this frame and the next: after replacing itself (the new function
// runs next frame) or unbinding "this" (the next loop sees its own), after
// an error it caught, a coroutine left suspended, a handler it ran through
// the engine (from a coroutine too), handles it was given, a state change
// and a finaliser run by a collection.
TEST_F(AIControllerTest, ALoopThatReturnsInTheWalkLeavesWhatItsOwnCallLeaves)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(1, {NewModel("A", {}, {{"Run", 0}, {"Walk", 0}}, "Run")}, scene);
    AIInstance* instance = object->GetAIController()->GetAIInstanceAt(0);
    AIInstance poked;
    poked.SetModel(NewModel("P", {{"onPoke", AIHandler::kFlagCustomEvent}}));
    g_poked = &poked;
    g_handleHost = m_host;
    g_stateChanged = instance;
    scene->Update(0.016f, Scene::kAnyFrame);
    ASSERT_TRUE(m_host->RegisterAIModel(poked.GetModel()));
    ASSERT_TRUE(m_host->RunString(String("function P.onPoke() trace = trace .. 'p;' end")));
    lua_register(m_host->GetLuaState(), "poke", PokeFromEngine);
    lua_register(m_host->GetLuaState(), "countAndMakeHandle", CountAndMakeHandle);
    lua_register(m_host->GetLuaState(), "changeState", ChangeStateFromEngine);
    const struct
    {
        const char* body;
        // The traces of two frames, walked.
        const char* traces;
    } cases[] = {
        {"A.Run_onLoop = function() trace = trace .. 'new;' .. tostring(this == A) .. ';' end", "in;|new;true;|"},
        {"this = nil", "in;|in;|"},
        {"this = P", "in;|in;|"},
        {"trace = trace .. tostring(pcall(error, 'x')) .. ';'", "in;false;|in;false;|"},
        {"coroutine.wrap(function() coroutine.yield() end)()", "in;|in;|"},
        {"local co = coroutine.create(function() local r = poke() trace = trace .. tostring(r) .. ';' "
         "coroutine.yield() end) coroutine.resume(co)",
         "in;p;true;|in;p;true;|"},
        {"local r = poke() trace = trace .. tostring(r) .. ';'", "in;p;true;|in;p;true;|"},
        {"trace = trace .. countAndMakeHandle() .. countAndMakeHandle() .. ';'", "in;01;|in;01;|"},
        {"changeState('Walk')", "in;Run_onLeave;Walk_onEnter;|Walk_onLoop;|"},
        {"local p = newproxy(true) getmetatable(p).__gc = function() trace = trace .. 'gc;' end p = nil "
         "collectgarbage()",
         "in;gc;|in;gc;|"},
        {"A.Run_onLoop = nil", "in;||"},
    };
    for (const auto& row : cases)
    {
        const std::string loop =
            std::string("function A.Run_onLoop() trace = trace .. (this == A and 'in;' or 'x;') ") + row.body + " end";
        std::string seen[2];
        std::string traces;
        for (int alone = 0; alone < 2; ++alone)
        {
            // Made again each time, in its first state: a row may replace it
            // or leave it.
            ASSERT_TRUE(instance->ChangeState("Run"));
            ASSERT_TRUE(m_host->RunString(String(loop.c_str())));
            for (int frame = 0; frame < 2; ++frame)
            {
                const std::string outcome = RunLoopOnce(scene, object, alone != 0);
                if (!alone)
                    traces += outcome.substr(0, outcome.find_last_of(';', outcome.find(' ')) + 1) + "|";
                seen[alone] += outcome + ";" + std::to_string(lua_gettop(m_host->GetLuaState())) +
                               (AIInstance::GetRunningInstance() ? " running" : "") +
                               (m_host->GetCurrentInstance() ? " current" : "") +
                               (m_host->GetHandleCount() ? " handles" : "") + "|";
            }
        }
        EXPECT_EQ(seen[0], seen[1]) << row.body;
        EXPECT_EQ(traces, row.traces) << row.body << ": " << seen[0];
    }
}

TEST_F(AIControllerTest, SaveAndLoadRoundTripModelsAndSavedValues)
{
    AIModel* a = SavedModel("A");
    AIModel* b = SavedModel("B");
    AIController source;
    source.AddAIInstance(b);
    source.AddAIInstance(a);
    AIVariable hp;
    hp.SetNumberValue(7.0f);
    source.GetAIInstanceAt(1)->GetSavedValues().Add(String("hp"), hp);
    File file;
    OpenMemory(file);
    ASSERT_TRUE(source.Save(file));

    File copy;
    OpenMemory(copy);
    copy.GetBuffer().SetSize(0);
    copy.GetBuffer().AddData(file.GetSize(), file.GetData());
    AIController loaded;
    ASSERT_TRUE(loaded.Load(copy));
    ASSERT_EQ(loaded.GetAIInstanceCount(), 2u);
    EXPECT_STREQ(loaded.GetAIInstanceAt(0)->GetModel()->GetName().GetBuffer(), "B");
    EXPECT_STREQ(loaded.GetAIInstanceAt(1)->GetModel()->GetName().GetBuffer(), "A");
    AIInstance* instance = loaded.GetAIInstanceAt(1);
    EXPECT_EQ(instance->GetSavedValues().GetCount(), 1u);
    EXPECT_TRUE(loaded.Reset());
    EXPECT_EQ(instance->GetVariable(String("hp"))->GetNumberValue(), 7.0f);
    EXPECT_STREQ(instance->GetVariable(String("tag"))->GetStringValue().GetBuffer(), "none");
}

TEST_F(AIControllerTest, LoadingStopsAtASavedValueTheModelDoesNotDeclareOrRepeats)
{
    AIModel* a = SavedModel("A");
    AIInstance writer;
    writer.SetModel(a);
    AIVariable value;
    value.SetNumberValue(3.0f);
    writer.GetSavedValues().Add(String("hp"), value);
    writer.GetSavedValues().Add(String("zz"), value);
    File file;
    OpenMemory(file);
    ASSERT_TRUE(writer.SaveVariables(file));
    File in;
    OpenMemory(in);
    in.GetBuffer().SetSize(0);
    in.GetBuffer().AddData(file.GetSize(), file.GetData());
    AIInstance reader;
    reader.SetModel(a);
    EXPECT_FALSE(reader.LoadVariables(in, AIController::kSectionVersion));
    EXPECT_EQ(reader.GetSavedValues().GetCount(), 1u);
}

// A controller saved its counts in one byte each and silently lost instances or values past 255.
TEST_F(AIControllerTest, SaveBeyondTheCountBytesIsRefusedInsteadOfLosingData)
{
    AIModel* a = SavedModel("A");
    AIController controller;
    AIInstance* instance = controller.AddAIInstance(a);
    AIVariable value;
    for (int i = 0; i < 256; ++i)
        instance->GetSavedValues().Add(String(static_cast<unsigned>(i), 10), value);
    File file;
    OpenMemory(file);
    EXPECT_FALSE(controller.Save(file));
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_TRUE(Logged('W', "Could not save 256 saved values of AI model 'A' (at most 255)"));
}

TEST_F(AIControllerTest, CopyMakesFreshInstancesWithTheSavedValues)
{
    AIModel* a = SavedModel("A");
    AIController source, target;
    AIVariable hp;
    hp.SetNumberValue(9.0f);
    source.AddAIInstance(a)->GetSavedValues().Add(String("hp"), hp);
    source.GetAIInstanceAt(0)->Update();
    EXPECT_TRUE(target.Copy(&source));
    ASSERT_EQ(target.GetAIInstanceCount(), 1u);
    EXPECT_FALSE(target.GetAIInstanceAt(0)->IsInitialized());
    target.Reset();
    EXPECT_EQ(target.GetAIInstanceAt(0)->GetVariable(String("hp"))->GetNumberValue(), 9.0f);
    EXPECT_FALSE(target.Copy(nullptr));
    EXPECT_EQ(target.GetAIInstanceCount(), 0u);
}

TEST_F(AIControllerTest, ResourceReferencesListEachModelOnce)
{
    AIModel* a = NewModel("A", {});
    AIController controller;
    controller.AddAIInstance(a);
    ResourceRefList list;
    EXPECT_TRUE(controller.CollectResourceReferences(kResourceTypeAIModel, list, false));
    EXPECT_FALSE(controller.CollectResourceReferences(kResourceTypeAIModel, list, false));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_STREQ(list[0].name.GetBuffer(), "A");
}

} // namespace
