// libFuzzer target of KVBIN control processing: the input's first bytes pick
// the side (a server's accepted connection or a client's channel) and the
// protocol levels, the rest is the control queue as the drain hands it over.
// Every code is processed on a game with a local user and a remote one in
// the session; what the input created is undone after each run, so that
// runs stay independent.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <vector>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
const uint32_t kFuzzLocalUser = 0;
const uint32_t kFuzzRemoteUser = 9;

struct ControlSide
{
    ControlSide()
    {
        FuzzSupport::KernelHome({});
        game = Memory::New<Game>(kMemCategoryNone);
        game->CreatePlayer(kFuzzLocalUser, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        gameManager.SetGame(game, String());
        network.Init(Kernel::GetInstance(), &gameManager);
        gameManager.SetNetworkManager(&network);
        manager = network.GetKVBINManager();
    }
    // Leaves the game with its local user only and no sessions or routes
    // but those of the remote user's own connection.
    void Restore()
    {
        for (uint32_t i = game->GetUserCount(); i-- > 0;)
        {
            GamePlayer* user = i < game->GetUserCount() ? game->GetUserAt(i) : nullptr;
            if (user && user->GetID() != kFuzzLocalUser)
                gameManager.RemoveUser(user->GetID());
        }
        if (GamePlayer* local = game->FindPlayer(kFuzzLocalUser))
            local->SetSceneID(0);
    }
    GameManager gameManager;
    NetworkManager network;
    Game* game = nullptr;
    KVBINConnectionManager* manager = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ControlSide* side = new ControlSide();
    FuzzSupport::Input input(data, size);
    const uint8_t choice = input.Byte();
    const bool server = (choice & 1) != 0;
    side->manager->SetServerMode(server);
    KVBINRequest* request = side->manager->CreateRequest(-1);
    KVBINRequest* other = side->manager->CreateRequest(-1);
    if (!request || !other)
        return 0;
    request->SetClientSide(!server);
    other->SetClientSide(false);
    request->SetRole(KVBINRequest::kRoleMessageChannel);
    request->SetServerLevel(input.Byte() & 3);
    request->SetClientLevel(input.Byte() & 3);
    side->gameManager.AddRemoteUser(kFuzzRemoteUser, 0);
    side->manager->RegisterMessageRoute(other, kFuzzRemoteUser);
    side->manager->AddUserToSession(String(KVBINConnectionManager::kDefaultSessionName), kFuzzRemoteUser);

    const std::vector<uint8_t> frames = input.Rest();
    request->GetControlQueue().AddData(static_cast<uint32_t>(frames.size()), frames.data());
    request->ProcessControl();

    for (KVBINRequest* made : {request, other})
    {
        side->manager->RemoveRequest(made);
        side->manager->ForgetRequest(made);
        Memory::Delete(made);
    }
    side->Restore();
    return 0;
}
