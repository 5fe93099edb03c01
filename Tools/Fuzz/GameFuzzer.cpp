// libFuzzer target of the game file: each input is "Games/Demo.gam" under
// the Kernel's home folder, loaded into a new game that is then released.
// The models and scenes it names do not exist, so each lookup fails softly.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <new>

using namespace Orrery::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = FuzzSupport::KernelHome({"Games", "Resources/AIModels"});
    if (!FuzzSupport::WriteFile(home + "Games/Demo.gam", data, size))
        abort();
    void* block = LUMO_ALLOC(sizeof(Game), kMemCategoryNone);
    if (!block)
        return 0;
    Game* game = new (block) Game();
    game->SetName(String("Demo"));
    game->Load();
    game->Release();
    return 0;
}
