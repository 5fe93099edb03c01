// libFuzzer target of the AI model file: each input is a model file loaded
// from the Kernel's home folder. A model that loads is saved, and the saved
// file must load again and save to the same bytes.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/ResourceFactory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// Loads the home folder's model file; null when it does not load.
AIModel* LoadModel(const std::string& home, const void* bytes, size_t size)
{
    if (!FuzzSupport::WriteFile(home + "Resources/AIModels/Boss.aim", bytes, size))
        abort();
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    AIModel* model = static_cast<AIModel*>(factory->CreateResource(kResourceTypeAIModel, String("Boss"), false));
    if (!model)
        return nullptr;
    if (model->Load())
        return model;
    model->Release();
    return nullptr;
}

std::string Save(AIModel* model, const std::string& path)
{
    if (!model->Save(String(path.c_str())))
    {
        fprintf(stderr, "AI model fuzzer: a loaded model did not save\n");
        abort();
    }
    return FuzzSupport::ReadFile(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = FuzzSupport::KernelHome({"Resources/AIModels", "Resources/Scripts"});
    AIModel* model = LoadModel(home, data, size);
    if (!model)
        return 0;
    std::string first = Save(model, home + "first.aim");
    model->Release();

    model = LoadModel(home, first.data(), first.size());
    if (!model)
    {
        fprintf(stderr, "AI model fuzzer: a saved model does not load\n");
        abort();
    }
    std::string second = Save(model, home + "second.aim");
    model->Release();
    if (first != second)
    {
        fprintf(stderr, "AI model fuzzer: a saved model saves differently after loading\n");
        abort();
    }
    return 0;
}
