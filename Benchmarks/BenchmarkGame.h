// An initialised Kernel with one game as its current game and one AI model,
// optionally with an empty Lua handler, for the benchmarks of the script
// runtime. Released in reverse on destruction.
#pragma once

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>
#include <string>

struct BenchmarkGame
{
    // handler: the name of an empty custom-event handler of the model "Bench", or null.
    explicit BenchmarkGame(const char* handler, const char* parameters = "")
    {
        using namespace Orrery::EngineCore;
        Log::SetEnabled(0);
        kernel->Init(1);
        game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
        kernel->SetCurrentGame(game);
        ResourceFactory* factory = kernel->GetResourceFactory();
        model = static_cast<AIModel*>(factory->CreateResource(kResourceTypeAIModel, String("Bench"), false));
        if (!handler)
            return;
        std::string name = std::string("Bench_Handler_") + handler;
        Script* script = static_cast<Script*>(factory->CreateResource(kResourceTypeScript, String(name.c_str()), false));
        std::string source = std::string("function Bench.") + handler + "(" + parameters + ") end";
        script->SetSource(String(source.c_str()));
        model->AddHandler(String(handler), script, AIHandler::kFlagCustomEvent);
        script->Release();
    }
    ~BenchmarkGame()
    {
        model->Release();
        kernel->SetCurrentGame(nullptr);
        game->Release();
        kernel->Shutdown();
    }
    BenchmarkGame(const BenchmarkGame&) = delete;
    BenchmarkGame& operator=(const BenchmarkGame&) = delete;

    Orrery::EngineCore::Kernel* kernel = Orrery::EngineCore::Kernel::GetInstance();
    Orrery::EngineCore::Game* game = nullptr;
    Orrery::EngineCore::AIModel* model = nullptr;
};
