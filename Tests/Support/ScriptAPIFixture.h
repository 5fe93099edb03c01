// What the script API package tests share: a game whose object 1 runs one
// instance of the model "Hero" (a handler onEvent that traces its arguments,
// and variables n, s, b, t, o, h and x of the seven types in order), a
// script call held open around Lua snippets so that handles live as inside a
// handler, forged handles (Lua's handle(n)), and the results of a Lua call
// as texts. Tests only.
#pragma once

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "GameFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ScriptAPIFixture {

using namespace Orrery::EngineCore;

class Test : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        LogCapture::Install();
        m_model = NewModel("Hero", {{"onEvent", 0}}, {}, nullptr, GameFixture::kTraceArguments);
        Declare("n", AIVariable::kTypeNumber).SetNumberValue(1.0f);
        Declare("s", AIVariable::kTypeString).SetStringValue(String("text"));
        Declare("b", AIVariable::kTypeBoolean).SetBooleanValue(true);
        Declare("t", AIVariable::kTypeTable);
        Declare("o", AIVariable::kTypeObject);
        Declare("h", AIVariable::kTypeHashTable);
        Declare("x", AIVariable::kTypeXML);
        m_object = NewObject(1, {m_model});
        m_instance = m_object->GetAIController()->GetAIInstanceAt(0);
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Math::GetInstance()));
        lua_register(m_host->GetLuaState(), "handle", MakeHandle);
    }

    // handle ( n ): the light userdata n, as a forged handle.
    static int MakeHandle(lua_State* state)
    {
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(lua_tonumber(state, 1))));
        return 1;
    }
    // Pushes a new handle of the kind to the thing onto the Lua stack.
    void PushNewHandle(uint32_t kind, void* thing)
    {
        const int32_t handle = m_host->CreateHandle(kind, thing, false);
        lua_pushlightuserdata(m_host->GetLuaState(), reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
    }
    void SetHandle(const char* global, uint32_t kind, void* thing)
    {
        PushNewHandle(kind, thing);
        lua_setglobal(m_host->GetLuaState(), global);
    }
    // An object of the types in the mask with no AI, kept for the tear-down
    // and registered in the scene when one is given.
    Object* NewPlainObject(uint32_t id, uint32_t typeMask = 0, Scene* scene = nullptr)
    {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(typeMask, id);
        m_objects.push_back(object);
        if (scene)
        {
            EXPECT_TRUE(scene->RegisterObject(object, false));
        }
        return object;
    }
    void Run(const std::string& line) { ASSERT_TRUE(m_host->RunString(String(line.c_str()))) << line; }
    // A 16 x 16 ES 2.0 window as the main render target, the driver's
    // capabilities (buffer objects among them) read. Callers skip first
    // where GLESWindow::IsAvailable() says no display can be made.
    void OpenGLES2Window()
    {
        GFXDevice* device = m_kernel->GetGFXDevice();
        device->SetDriverType(GFXDevice::kDriverTypeGLES2);
        GFXRenderTarget* target = device->CreateWindow(16, 16);
        ASSERT_NE(target, nullptr);
        m_kernel->SetMainRenderTarget(target);
        target->Release();
        ASSERT_TRUE(device->LogDriverInfos());
    }
    // A user (1 unless told) running the model inside an open script call:
    // scripts reach it as u, the object as o, and joined(...) gives values as
    // one text "a,b,c".
    void OpenWithUser(uint32_t userID = 1)
    {
        m_user = NewUser(userID, {m_model});
        ASSERT_NE(m_user, nullptr);
        Begin();
        SetHandle("u", AIScriptHost::kHandleUser, m_user);
        SetHandle("o", AIScriptHost::kHandleObject, m_object);
        Run("function joined(...) local s = '' for i = 1, select('#', ...) do "
            "s = s .. (i > 1 and ',' or '') .. tostring((select(i, ...))) end return s end");
    }
    void TearDown() override
    {
        ReleaseResources();
        if (AIInstance::GetRunningInstance())
            End();
        LogCapture::Uninstall();
        GameFixture::Test::TearDown();
    }

    // Opens a script call of the instance (the outermost one unless nested):
    // bindings see it as the caller and handles live until End.
    void Begin(AIInstance* instance = nullptr)
    {
        ASSERT_TRUE((instance ? instance : m_instance)->BeginScriptCall());
    }
    void End() { AIInstance::EndScriptCall(); }

    // Every value the Lua expression list gives, through tostring; light
    // userdata as "h<number>".
    std::vector<std::string> Results(const std::string& expressions)
    {
        const std::string line =
            "local function keep(...) __n = select('#', ...) __r = {...} end keep(" + expressions + ")";
        EXPECT_TRUE(m_host->RunString(String(line.c_str()))) << expressions;
        lua_State* state = m_host->GetLuaState();
        lua_getglobal(state, "__n");
        const int count = static_cast<int>(lua_tonumber(state, -1));
        lua_getglobal(state, "__r");
        std::vector<std::string> results;
        for (int i = 1; i <= count && lua_istable(state, -1); ++i)
        {
            lua_rawgeti(state, -1, i);
            if (lua_type(state, -1) == LUA_TLIGHTUSERDATA)
                results.push_back("h" + std::to_string(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1))));
            else
            {
                lua_getglobal(state, "tostring");
                lua_pushvalue(state, -2);
                lua_call(state, 1, 1);
                results.push_back(lua_tostring(state, -1));
                lua_pop(state, 1);
            }
            lua_pop(state, 1);
        }
        lua_pop(state, 2);
        return results;
    }
    // The results read as numbers (0 for a text that is none).
    std::vector<float> Numbers(const std::string& expressions)
    {
        std::vector<float> numbers;
        for (const std::string& text : Results(expressions))
            numbers.push_back(std::strtof(text.c_str(), nullptr));
        return numbers;
    }
    std::string Result(const std::string& expression)
    {
        std::vector<std::string> results = Results(expression);
        return results.empty() ? "<none>" : results[0];
    }

    // A variable of the model, declared with a default of the type; only
    // instances attached later have it.
    AIVariable& Declare(const char* name, uint8_t type)
    {
        AIVariable& value = m_model->AddVariable(String(name))->defaultValue;
        value.SetType(type);
        return value;
    }

    // A named resource kept by the test (one reference, dropped at tear-down).
    template <typename T>
    T* Named(uint32_t type, const std::string& name)
    {
        T* resource = static_cast<T*>(m_factory->CreateResource(type, String(name.c_str()), true));
        m_resources.push_back(resource);
        return resource;
    }
    void ReleaseResources()
    {
        for (Resource* resource : m_resources)
        {
            if (resource)
                resource->Release();
        }
        m_resources.clear();
    }

    AIModel* m_model = nullptr;
    Object* m_object = nullptr;
    AIInstance* m_instance = nullptr;
    GamePlayer* m_user = nullptr;
    std::vector<Resource*> m_resources;
};

} // namespace ScriptAPIFixture
