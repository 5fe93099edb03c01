// What a player's frame costs with many distant users: "IdleDistantUsers"
// runs the frame (game update, network manager update, game manager update)
// with N users of a host that send nothing, N 0 being the yardstick; "HostVanishes"
// times the frame in which the connection of a host that carried N users
// is lost and they all leave.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "BenchmarkGame.h"

#include <benchmark/benchmark.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// A started game with its local user 0, a game manager and a network
// manager, and a host connection whose users are added on demand.
struct PlayerFrame
{
    PlayerFrame()
    {
        GameFrameClock::TimeSource clock;
        clock.elapsed = [](void*) { return 0.016f; };
        clock.sleep = [](uint32_t, void*) {};
        bench.game->GetFrameClock().SetTimeSource(clock);
        bench.game->SetName(String("Bench"));
        bench.kernel->GetGameFactory()->AddGame(bench.game);
        bench.game->CreatePlayer(0, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        gameManager.SetGame(bench.game, String());
        network.Init(bench.kernel, &gameManager);
        gameManager.SetNetworkManager(&network);
        bench.game->Start();
    }
    ~PlayerFrame()
    {
        bench.game->Stop();
        gameManager.SetNetworkManager(nullptr);
    }

    // A host connection carrying users kFirst onwards; false when it could
    // not be made.
    KVBINRequest* Host(uint32_t users)
    {
        KVBINConnectionManager* kvbin = network.GetKVBINManager();
        KVBINRequest* host = kvbin->CreateRequest(-1);
        if (!host)
            return nullptr;
        host->SetClientSide(true);
        for (uint32_t id = kFirst; id < kFirst + users; ++id)
        {
            gameManager.AddRemoteUser(id, 3);
            kvbin->RegisterMessageRoute(host, id);
        }
        return host;
    }

    void Frame()
    {
        bench.game->Update();
        network.Update();
        gameManager.Update();
    }

    static constexpr uint32_t kFirst = 1000;
    BenchmarkGame bench{nullptr};
    GameManager gameManager;
    NetworkManager network;
};

void BM_PlayerFrameIdleDistantUsers(benchmark::State& state)
{
    PlayerFrame player;
    const uint32_t users = static_cast<uint32_t>(state.range(0));
    if (!player.Host(users))
    {
        state.SkipWithError("no host connection");
        return;
    }
    // Their arrivals are told in the first frames.
    for (int i = 0; i < 3; ++i)
        player.Frame();
    for (auto _ : state)
        player.Frame();
    state.counters["users"] = users;
}
BENCHMARK(BM_PlayerFrameIdleDistantUsers)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlayerFrameHostVanishes(benchmark::State& state)
{
    PlayerFrame player;
    const uint32_t users = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        KVBINRequest* host = player.Host(users);
        for (int i = 0; i < 3; ++i)
            player.Frame();
        if (host)
            host->SetDead(true);
        state.ResumeTiming();
        player.Frame();
        if (player.bench.game->GetUserCount() != 1)
            state.SkipWithError("the host's users stayed");
    }
    state.counters["users"] = users;
}
BENCHMARK(BM_PlayerFrameHostVanishes)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
