// libFuzzer target of the KVBIN frame reader: the input arrives in pieces
// (each piece's size taken from the input) on a server's connection whose
// user shares the session with a local and a remote user, the way the
// receive step feeds it. The reader must never return past the bytes it
// holds, and a refused stream must leave the connection in error.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
struct Server
{
    Server()
    {
        FuzzSupport::KernelHome({});
        game = Memory::New<Game>(kMemCategoryNone);
        game->CreatePlayer(0, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        GamePlayer* remote = game->CreatePlayer(9, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        remote->SetLocal(false);
        remote->SetSceneID(7);
        gameManager.SetGame(game, String());
        network.Init(Kernel::GetInstance(), &gameManager);
        gameManager.SetNetworkManager(&network);
        manager = network.GetKVBINManager();
        manager->SetServerMode(true);
        request = manager->CreateRequest(-1);
        peer = manager->CreateRequest(-1);
        request->SetClientSide(false);
        peer->SetClientSide(false);
        manager->RegisterMessageRoute(request, 5);
        manager->RegisterMessageRoute(peer, 9);
        manager->AddUserToSession(String("Default"), 5);
        manager->AddUserToSession(String("Default"), 9);
        manager->AddUserToSession(String("Default"), 0);
    }
    GameManager gameManager;
    NetworkManager network;
    Game* game = nullptr;
    KVBINConnectionManager* manager = nullptr;
    KVBINRequest* request = nullptr;
    KVBINRequest* peer = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Server* server = new Server();
    FuzzSupport::Input input(data, size);
    KVBINRequest* request = server->request;
    request->SetError(false);
    request->SetServerLevel(input.Byte() & 3);
    server->peer->SetClientLevel(input.Byte() & 3);
    Buffer received;
    CommandBuffer messages;
    CommandBuffer control;
    Buffer voice;
    while (input.Left() && !request->HasError())
    {
        std::vector<uint8_t> piece = input.Take(1 + input.Byte());
        received.AddData(static_cast<uint32_t>(piece.size()), piece.data());
        uint32_t handled = request->ReadFrames(received, messages, control, &voice);
        if (handled > received.GetSize())
            abort();
        received.RemoveLeft(handled);
    }
    server->peer->GetSendQueue().SetSize(0);
    return 0;
}
