// libFuzzer target of the HUD template reader and of template command
// strings. The first byte picks one: a template file, loaded, saved, loaded
// again (the second save must give the first's bytes) and instanced twice
// into a tree and destroyed; or a command string built into an action of a
// tree that holds a few tagged objects, whose stream must end with the end
// byte.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

HUDTemplate* LoadTemplate(const std::string& name)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    HUDTemplate* t = static_cast<HUDTemplate*>(factory->CreateResource(kResourceTypeHUDTemplate, String(name.c_str()), false));
    if (t && t->Load())
        return t;
    if (t)
        t->Release();
    return nullptr;
}

void FuzzFile(const std::string& home, const FuzzSupport::Bytes& bytes)
{
    const std::string folder = home + "Resources/HUD/";
    if (!FuzzSupport::WriteFile(folder + "fuzz.hud", bytes.data(), bytes.size()))
        abort();
    HUDTemplate* t = LoadTemplate("fuzz");
    if (!t)
        return;
    if (t->Save(String((folder + "first.hud").c_str())))
    {
        HUDTemplate* again = LoadTemplate("first");
        if (!again || !again->Save(String((folder + "second.hud").c_str())) ||
            FuzzSupport::ReadFile(folder + "first.hud") != FuzzSupport::ReadFile(folder + "second.hud"))
        {
            fprintf(stderr, "HUD template fuzzer: a saved template did not save the same again\n");
            abort();
        }
        again->Release();
    }
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    tree->CreateTemplateInstance(t, "a");
    tree->CreateTemplateInstance(t, "a");
    tree->CreateTemplateInstance(t, "ab");
    tree->DestroyTemplateInstance("a");
    tree->CheckValidity();
    tree->Release();
    t->Release();
}

void FuzzCommand(const FuzzSupport::Bytes& bytes)
{
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    tree->CreateElement(HUDElement::kComponentTypeLabel, "p.e");
    tree->CreateTimer("p.t");
    HUDAction* action = tree->CreateAction("p.a");
    const uint32_t before = action->GetCommandBuffer().GetSize();
    if (HUDTemplate::BuildCommand(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                                  *action, *tree, "p"))
    {
        const Buffer& stream = action->GetCommandBuffer();
        if (stream.GetSize() <= before || stream.GetData()[stream.GetSize() - 1] != HUDAction::kCommandEnd ||
            action->IsUnlocked())
        {
            fprintf(stderr, "HUD template fuzzer: a built command does not end\n");
            abort();
        }
    }
    tree->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = FuzzSupport::KernelHome({"Resources/HUD"});
    FuzzSupport::Input input(data, size);
    const uint8_t mode = input.Byte();
    if (mode & 1)
        FuzzCommand(input.Rest());
    else
        FuzzFile(home, input.Rest());
    return 0;
}
