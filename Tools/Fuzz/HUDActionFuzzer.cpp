// libFuzzer target of HUD actions as they run. After a byte of frame time,
// each input is lines of template command strings; a line's first byte picks
// one of four actions ("p.a0" to "p.a3") of a fresh tree owned by a user of
// the current game, and the rest is built into that action as a template's
// command would be. The tree holds components of every kind the commands
// touch ("p.e0" to "p.e9") and two timers whose ticks start actions. The
// first two actions are started and the tree runs frames; half-way through
// a component, a timer and an action the commands may name are destroyed,
// then every action is finished at once and the tree runs on. Messages the
// commands send are dropped at the end; the tree must stay consistent.
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kActions = 4;
const uint32_t kFrames = 48;
const uint8_t kKinds[] = {HUDElement::kComponentTypeLabel,    HUDElement::kComponentTypeButton,
                          HUDElement::kComponentTypeEdit,     HUDElement::kComponentTypeCheck,
                          HUDElement::kComponentTypeList,     HUDElement::kComponentTypeProgress,
                          HUDElement::kComponentTypeSlider,   HUDElement::kComponentTypeContainer,
                          HUDElement::kComponentTypePicture,  HUDElement::kComponentTypeMovie};
const uint32_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

GamePlayer* SetUpGame()
{
    FuzzSupport::KernelHome({"Resources/Textures"});
    Kernel* kernel = Kernel::GetInstance();
    kernel->GetGFXDevice()->SetInitialized(true);
    Game* game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
    kernel->SetCurrentGame(game);
    GamePlayer* user = game->CreatePlayer(3, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    if (!user)
        abort();
    return user;
}

std::string Tag(const char* kind, uint32_t index) { return std::string("p.") + kind + std::to_string(index); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GamePlayer* user = SetUpGame();
    if (size == 0)
        return 0;
    // 0 to 255 ms a frame.
    const float frame = static_cast<float>(data[0]) / 1000.0f;
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, user);
    for (uint32_t i = 0; i < kKindCount; ++i)
        tree->CreateElement(kKinds[i], Tag("e", i).c_str());
    HUDAction* actions[kActions];
    for (uint32_t i = 0; i < kActions; ++i)
        actions[i] = tree->CreateAction(Tag("a", i).c_str());
    HUDTimer* timers[2];
    for (uint32_t i = 0; i < 2; ++i)
    {
        timers[i] = tree->CreateTimer(Tag("t", i).c_str());
        timers[i]->SetTickTime(0.05f * (i + 1));
        timers[i]->SetOnTickAction(actions[2 + i]);
    }

    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    for (size_t start = 0; start < length;)
    {
        size_t end = start;
        while (end < length && text[end] != '\n')
            ++end;
        if (end > start)
            HUDTemplate::BuildCommand(text + start + 1, static_cast<uint32_t>(end - start - 1),
                                      *actions[static_cast<uint8_t>(text[start]) % kActions], *tree, "p");
        start = end + 1;
    }

    tree->StartAction(actions[0]);
    tree->StartAction(actions[1]);
    for (uint32_t f = 0; f < kFrames; ++f)
    {
        tree->Update(frame);
        if (f == kFrames / 2)
        {
            tree->DestroyElement(tree->GetElement("p.e0"));
            tree->DestroyAction(actions[3]);
            actions[3] = nullptr;
            tree->DestroyTimer(timers[1]);
            for (HUDAction* action : actions)
            {
                if (action)
                    tree->FinishAction(action, false);
            }
        }
    }
    if (!tree->CheckValidity())
    {
        fprintf(stderr, "HUD action fuzzer: the tree is inconsistent after the run\n");
        abort();
    }
    tree->Release();
    Kernel::GetInstance()->GetCurrentGame()->GetMessageManager()->Reset();
    return 0;
}
