// libFuzzer target of what the client host reads from servers, proxies and
// its save folder. The first byte picks one; the rest is:
//   0  the network configuration reply, through its data callback, into a
//      network manager and a game manager over a game with one local user;
//   1  a local player save (environment file), loaded into that user, saved
//      and loaded again;
//   2  an environment (VE) element of an environment server, applied to the
//      game's users;
//   3  a SOCKS proxy's reply to an HTTP request's handshake;
//   4  a SOCKS proxy's reply to a KVBIN connection's handshake.
// Replies come through a socket pair whose other end is closed after them.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkEnvironment.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

struct Client
{
    Game* game = nullptr;
    GamePlayer* user = nullptr;
    NetworkManager network;
    GameManager games;
};

Client& TheClient()
{
    static Client* client = [] {
        FuzzSupport::KernelHome({"Saves"});
        Client* made = new Client();
        made->game = Memory::New<Game>(kMemCategoryNone);
        if (!made->game)
            abort();
        made->game->SetName(String("Fuzz"));
        Kernel::GetInstance()->SetCurrentGame(made->game);
        made->network.Init(Kernel::GetInstance(), &made->games);
        made->games.SetNetworkManager(&made->network);
        made->games.SetGame(made->game, String("file:///fuzz/Main.kvk"));
        made->user = made->game->CreatePlayer(3, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        if (!made->user)
            abort();
        return made;
    }();
    return *client;
}

void FuzzConfiguration(Client& client, const FuzzSupport::Bytes& bytes)
{
    client.network.SetState(NetworkManager::kStatePending);
    const uint8_t* data = bytes.empty() ? nullptr : bytes.data();
    const int32_t count = static_cast<int32_t>(bytes.size());
    NetworkConfigurationCallback(data, count, static_cast<uint32_t>(count), 0, nullptr, nullptr, &client.network);
    NetworkConfigurationCallback(data, count, static_cast<uint32_t>(count), 1, nullptr, nullptr, &client.network);
}

void FuzzSave(Client& client, const FuzzSupport::Bytes& bytes)
{
    Buffer body;
    body.AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    // An empty body would delete the file rather than write it.
    if (body.GetSize() == 0 || !client.games.WriteLocalEnvironment(String("fuzz"), body))
        return;
    if (client.games.LoadEnvironment(client.user, String("fuzz")) &&
        client.games.SaveEnvironment(client.user, String("again")))
        client.games.LoadEnvironment(client.user, String("again"));
    client.user->ClearEnvironment();
}

void FuzzEnvironment(Client& client, const FuzzSupport::Bytes& bytes)
{
    std::string text(bytes.begin(), bytes.end());
    XMLObject document;
    if (!document.ParseString(text.c_str()))
        return;
    ReadEnvironment(document.GetRootElement(), client.game);
    client.user->ClearEnvironment();
}

// The reply written to one end of a socket pair, which is then closed for
// writing; the other end is handed to the handshake.
template <typename Handshake>
void FuzzProxyReply(const FuzzSupport::Bytes& bytes, Handshake handshake)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return;
    if (bytes.empty() || send(pair[1], bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
    {
        shutdown(pair[1], SHUT_WR);
        handshake(pair[0]);
    }
    close(pair[0]);
    close(pair[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Client& client = TheClient();
    FuzzSupport::Input input(data, size);
    const uint8_t mode = input.Byte();
    const FuzzSupport::Bytes rest = input.Rest();
    switch (mode % 5)
    {
    case 0:
        FuzzConfiguration(client, rest);
        break;
    case 1:
        FuzzSave(client, rest);
        break;
    case 2:
        FuzzEnvironment(client, rest);
        break;
    case 3:
        FuzzProxyReply(rest, [&client](int socket) {
            HTTPRequest request;
            request.BuildGet(String("http://127.0.0.1:80/p"), String(), &client.network);
            request.SetSocket(socket);
            request.ProxyHandshake();
            // The pair's end is closed by the caller.
            request.SetSocket(-1);
        });
        break;
    default:
        FuzzProxyReply(rest, [&client](int socket) {
            KVBINRequest request(&client.network, kTransportTCP);
            request.ProxyHandshake(socket);
        });
        break;
    }
    return 0;
}
