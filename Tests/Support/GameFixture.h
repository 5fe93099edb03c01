// What game, AI and message tests share: an initialised Kernel over a
// scratch home folder (as the resource fixture has it) with a game and its
// script host as the Kernel's current game; AI models whose handlers and state
// functions append their names to the Lua global "trace"; objects, scenes and
// users carrying those models, and frames of message ageing and delivery.
// Tests only.
#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "HexText.h"
#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace GameFixture {

using namespace Orrery::EngineCore;

// Lua that appends each handler argument as [value] to the trace.
const char* const kTraceArguments =
    "for i = 1, select('#', ...) do trace = trace .. '[' .. tostring((select(i, ...))) .. ']' end";

struct StateSpec
{
    const char* name;
    uint8_t flags;
};

class Test : public ::testing::Test, protected ResourceFixture::KernelHome
{
protected:
    void SetUp() override
    {
        StartKernel();
        if (HasFatalFailure())
            return;
        m_game = Memory::New<Game>(kMemCategoryNone);
        m_kernel->SetCurrentGame(m_game);
        m_host = m_game->GetScriptHost();
        ASSERT_NE(m_host, nullptr);
        m_messages = m_game->GetMessageManager();
        ASSERT_NE(m_messages, nullptr);
    }
    void TearDown() override
    {
        for (Object* object : m_objects)
            object->Release();
        for (Scene* scene : m_scenes)
            scene->Release();
        for (AIModel* model : m_models)
            model->Release();
        m_kernel->SetCurrentGame(nullptr);
        if (m_game)
            m_game->Release();
        StopKernel();
    }

    // A compiled script whose function appends "<function>;" to trace, then runs extra.
    Script* TraceScript(const std::string& model, const std::string& scriptName, const std::string& function,
                        const std::string& extra = "")
    {
        std::string source = "function " + model + "." + function + "(...)\ntrace = (trace or '') .. '" + function +
                             ";'\n" + extra + "\nend";
        WriteHomeFile("Resources/Scripts/" + scriptName + ".lub", ScriptFixture::CompileChunk(source));
        return static_cast<Script*>(
            m_factory->GetResource(kResourceTypeScript, String(scriptName.c_str()), String(), false));
    }

    // Handlers with flags 0 (engine events) unless given; every state has its three functions.
    AIModel* NewModel(const char* name, std::vector<std::pair<std::string, uint8_t>> handlers,
                      std::vector<StateSpec> states = {}, const char* initialState = nullptr,
                      const std::string& extra = "")
    {
        AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String(name), true));
        for (const auto& handler : handlers)
        {
            Script* script = TraceScript(name, std::string(name) + "_Handler_" + handler.first, handler.first, extra);
            model->AddHandler(String(handler.first.c_str()), script, handler.second);
            if (script)
                script->Release();
        }
        for (const StateSpec& state : states)
        {
            Script* scripts[3];
            const char* suffixes[3] = {"_onEnter", "_onLoop", "_onLeave"};
            for (int i = 0; i < 3; ++i)
                scripts[i] = TraceScript(name, std::string(name) + "_State_" + state.name + suffixes[i],
                                         std::string(state.name) + suffixes[i]);
            model->AddState(String(state.name), scripts[0], scripts[1], scripts[2], state.flags);
            for (Script* script : scripts)
                if (script)
                    script->Release();
        }
        if (initialState)
            model->SetInitialState(String(initialState));
        m_models.push_back(model);
        return model;
    }

    std::string Global(const char* expression) { return ScriptFixture::EvaluateGlobal(m_host, expression); }

    // The calls traced since the last Trace(), then cleared.
    std::string Trace()
    {
        std::string trace = Global("trace or ''");
        EXPECT_TRUE(m_host->RunString(String("trace = ''")));
        return trace;
    }

    // An active object with the models attached, registered as a runtime
    // object (scene 0) or placed in a loaded scene.
    Object* NewObject(uint32_t id, std::vector<AIModel*> models, Scene* scene = nullptr)
    {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(0, id);
        EXPECT_TRUE(object->CreateAIController());
        for (AIModel* model : models)
            object->GetAIController()->AddAIInstance(model);
        object->SetStateFlag(Object::kStateActive);
        if (scene)
            EXPECT_TRUE(scene->RegisterObject(object, false));
        else
            EXPECT_TRUE(m_game->GetRuntimeObjects().Register(id, object));
        m_objects.push_back(object);
        return object;
    }

    Scene* NewScene(const char* name)
    {
        Scene* scene = m_kernel->GetSceneFactory()->GetScene(String(name), String());
        scene->SetLoaded(true);
        // Objects are found through the game's scene references.
        EXPECT_TRUE(m_game->AddSceneRef(String(name), 0));
        m_scenes.push_back(scene);
        return scene;
    }

    GamePlayer* NewUser(uint32_t id, std::vector<AIModel*> models)
    {
        GamePlayer* user = m_game->CreatePlayer(id, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        for (AIModel* model : models)
            user->GetAIController()->AddAIInstance(model);
        return user;
    }

    // Name first, then the numbers.
    void Send(const Object* target, const char* model, const char* handler, std::vector<float> numbers = {})
    {
        m_messages->PushMessageArgumentString(handler);
        for (float n : numbers)
            m_messages->PushMessageArgumentNumber(n);
        m_messages->SendAIMessage(target, model, MessageRecord::kKindObjectEvent);
    }
    void Post(const Object* target, const char* model, const char* handler, float delay)
    {
        m_messages->PushMessageArgumentString(handler);
        m_messages->PostAIMessage(target, model, MessageRecord::kKindObjectEvent, delay);
    }

    void Frame(float elapsed)
    {
        m_messages->UpdateDelayedMessages(elapsed);
        m_messages->FlushMessages();
    }

    std::string Queue(const CommandBuffer& queue) { return ToHex(queue.GetData(), queue.GetSize()); }

    Game* m_game = nullptr;
    AIScriptHost* m_host = nullptr;
    MessageManager* m_messages = nullptr;
    std::vector<AIModel*> m_models;
    std::vector<Object*> m_objects;
    std::vector<Scene*> m_scenes;
};

} // namespace GameFixture
