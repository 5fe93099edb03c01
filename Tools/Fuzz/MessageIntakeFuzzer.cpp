// libFuzzer target of the message intake: each input is a run of records as
// a peer would send it, pushed into the current game's queue and flushed to
// two users (3 and 7, model "Player") and two objects (0x80000010 in a
// loaded scene and a runtime object, model "Enemy"), whose handlers and
// states are small Lua functions that walk their arguments. Then one frame
// of ageing and another flush, and the queues are emptied for the next run.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FuzzSupport.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

using namespace Orrery::EngineCore;

namespace {

int AppendChunk(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// A compiled script defining model.function, which touches every argument.
Script* MakeScript(const std::string& home, const std::string& model, const std::string& function)
{
    std::string source = "function " + model + "." + function +
                         "(...)\nlocal n = 0\nfor i = 1, select('#', ...) do n = n + #tostring((select(i, ...))) end\n"
                         "return n\nend";
    std::string chunk;
    lua_State* state = luaL_newstate();
    if (luaL_loadbuffer(state, source.data(), source.size(), "=fuzz") == 0)
        lua_dump(state, AppendChunk, &chunk);
    lua_close(state);
    std::string name = model + "_" + function;
    if (chunk.empty() || !FuzzSupport::WriteFile(home + "Resources/Scripts/" + name + ".lub", chunk.data(), chunk.size()))
        abort();
    return static_cast<Script*>(Kernel::GetInstance()->GetResourceFactory()->GetResource(
        kResourceTypeScript, String(name.c_str()), String(), false));
}

AIModel* MakeModel(const std::string& home, const char* name, std::initializer_list<const char*> handlers,
                   const char* state, const char* variable)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    AIModel* model = static_cast<AIModel*>(factory->CreateResource(kResourceTypeAIModel, String(name), true));
    if (!model)
        abort();
    for (const char* handler : handlers)
    {
        Script* script = MakeScript(home, name, handler);
        model->AddHandler(String(handler), script, 0);
        if (script)
            script->Release();
    }
    Script* scripts[3];
    const char* suffixes[3] = {"_onEnter", "_onLoop", "_onLeave"};
    for (int i = 0; i < 3; ++i)
        scripts[i] = MakeScript(home, name, std::string(state) + suffixes[i]);
    model->AddState(String(state), scripts[0], scripts[1], scripts[2], 0);
    for (Script* script : scripts)
        if (script)
            script->Release();
    model->SetInitialState(String(state));
    model->AddVariable(String(variable));
    return model;
}

Object* MakeObject(uint32_t id, AIModel* model)
{
    Object* object = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0, id);
    if (!object || !object->CreateAIController())
        abort();
    object->GetAIController()->AddAIInstance(model);
    object->SetStateFlag(Object::kStateActive);
    return object;
}

// The game, built once for the process and never torn down.
MessageManager* SetUpGame()
{
    const std::string& home = FuzzSupport::KernelHome({"Resources/AIModels", "Resources/Scripts"});
    Kernel* kernel = Kernel::GetInstance();
    Game* game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
    kernel->SetCurrentGame(game);
    AIModel* player = MakeModel(home, "Player", {"onTouch", "onAll"}, "Idle", "score");
    AIModel* enemy = MakeModel(home, "Enemy", {"onHit", "onAll"}, "Run", "hp");
    for (uint32_t id : {3u, 7u})
    {
        GamePlayer* user = game->CreatePlayer(id, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        if (!user)
            abort();
        user->GetAIController()->AddAIInstance(player);
    }
    Scene* scene = kernel->GetSceneFactory()->GetScene(String("Level1"), String());
    if (!scene)
        abort();
    scene->SetLoaded(true);
    if (!game->AddSceneRef(String("Level1"), 0) || !scene->AddObject(MakeObject(0x80000010u, enemy)))
        abort();
    if (!game->GetRuntimeObjects().Register(0x80000020u, MakeObject(0x80000020u, enemy)))
        abort();
    return game->GetMessageManager();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MessageManager* messages = SetUpGame();
    if (!messages)
        abort();
    Buffer network;
    network.AddData(static_cast<uint32_t>(size), data);
    messages->PushMessages(network);
    messages->FlushMessages();
    messages->UpdateDelayedMessages(1.0f);
    messages->FlushMessages();
    messages->Reset();
    return 0;
}
