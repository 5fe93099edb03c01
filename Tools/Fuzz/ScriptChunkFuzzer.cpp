// libFuzzer target of compiled scripts as packs bring them: each input is the
// "lub" file of the handler onRun of the model "Fuzz". The script resource
// reads it again, its string constants are scanned for words, and a fresh
// script host (the game's, with the engine's packages) registers the model,
// which loads the chunk through Lua's loader and its code checks and runs
// it, then calls the handler with one argument. A chunk may do whatever a
// script may; what the target holds it to is a budget of Lua instructions
// and memory per input, so that loops and large tables end as script errors.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FuzzSupport.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

using namespace Orrery::EngineCore;

namespace {

const int kHookInterval = 1000;
const int kInstructionBudget = 200; // hook calls: 200,000 instructions
const int64_t kMemoryBudget = 64 << 20;

int g_hookCalls = 0;
int64_t g_grown = 0;
lua_Alloc g_allocate = nullptr;
void* g_allocateData = nullptr;

void Budget(lua_State* state, lua_Debug*)
{
    if (++g_hookCalls > kInstructionBudget)
        luaL_error(state, "instruction budget spent");
}

// The host's allocator, refusing growth past the budget (Lua then raises a
// memory error); shrinking and freeing always pass.
void* Allocate(void*, void* block, size_t oldSize, size_t newSize)
{
    // Sizes Lua asks for may be near the top of size_t.
    const size_t held = block ? oldSize : 0;
    const size_t budget = static_cast<size_t>(kMemoryBudget - g_grown);
    if (newSize > held && newSize - held > budget)
        return nullptr;
    void* result = g_allocate(g_allocateData, block, oldSize, newSize);
    if (result || newSize == 0)
        g_grown += newSize >= held ? static_cast<int64_t>(newSize - held) : -static_cast<int64_t>(held - newSize);
    return result;
}

struct Setup
{
    std::string path;
    Script* script = nullptr;
    AIModel* model = nullptr;
    AIScriptHost* host = nullptr;
};

Setup* MakeSetup()
{
    Setup* setup = new Setup;
    const std::string& home = FuzzSupport::KernelHome({"Resources/AIModels", "Resources/Scripts"});
    setup->path = home + "Resources/Scripts/Fuzz_Handler_onRun.lub";
    if (!FuzzSupport::WriteFile(setup->path, "--", 2))
        abort();
    Kernel* kernel = Kernel::GetInstance();
    Game* game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
    kernel->SetCurrentGame(game);
    setup->host = game->GetScriptHost();
    ResourceFactory* factory = kernel->GetResourceFactory();
    setup->script = static_cast<Script*>(
        factory->GetResource(kResourceTypeScript, String("Fuzz_Handler_onRun"), String(), false));
    setup->model = static_cast<AIModel*>(factory->CreateResource(kResourceTypeAIModel, String("Fuzz"), true));
    if (!setup->host || !setup->script || !setup->model)
        abort();
    setup->model->AddHandler(String("onRun"), setup->script, 0);
    setup->model->AddVariable(String("count"))->defaultValue.SetNumberValue(1.0f);
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup* setup = MakeSetup();
    if (!FuzzSupport::WriteFile(setup->path, data, size))
        abort();
    // An empty file does not open: the script keeps no chunk.
    setup->script->Reload();
    Script::WordTable words;
    setup->script->CollectWords(1, 64, words);

    AIScriptHost* host = setup->host;
    if (!host->Reinitialize())
        abort();
    lua_State* state = host->GetLuaState();
    g_allocate = lua_getallocf(state, &g_allocateData);
    lua_setallocf(state, Allocate, nullptr);
    g_grown = 0;
    g_hookCalls = 0;
    lua_sethook(state, Budget, LUA_MASKCOUNT, kHookInterval);

    AIVariable argument;
    argument.SetNumberValue(2.0f);
    {
        AIInstance instance;
        instance.SetModel(setup->model);
        instance.CallHandler("onRun", 1, &argument);
    }
    // The next Reinitialize closes this state with its own allocator.
    lua_sethook(state, nullptr, 0, 0);
    lua_setallocf(state, g_allocate, g_allocateData);
    return 0;
}
