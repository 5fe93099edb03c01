// What AI instance and controller tests share: a game with its script host
// as the Kernel's current game, and AI models whose handlers and state
// functions append their names to the Lua global "trace". Tests only.
#pragma once

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Scripting/ScriptFixture.h"
#include "EngineCore/Kernel/ResourceFixture.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>
#include <string>
#include <vector>

namespace AIFixture {

using namespace Orrery::EngineCore;

struct StateSpec
{
    const char* name;
    uint8_t flags;
};

class Test : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        void* block = LUMO_ALLOC(sizeof(Game), kMemCategoryNone);
        m_game = new (block) Game();
        m_kernel->SetCurrentGame(m_game);
        m_host = m_game->GetScriptHost();
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override
    {
        for (AIModel* model : m_models)
            model->Release();
        m_kernel->SetCurrentGame(nullptr);
        m_game->Release();
        ResourceFixture::Test::TearDown();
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

    Game* m_game = nullptr;
    AIScriptHost* m_host = nullptr;
    std::vector<AIModel*> m_models;
};

} // namespace AIFixture
