// KVBIN over loopback. "PingRoundTrip" times a ping written to a server of
// this stack until its pong is read, the server's thread moving the bytes and
// its main-thread update answering (the loop rests up to 10 ms by design);
// "EchoRoundTrip" times the same 17 bytes through a plain echo thread, the
// limit. "IdleClientsMemory" reports the resident memory a server gains with
// 1,000 connected clients that each sent one ping, against the 1 MiB each
// request reserves for receiving.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"

#include "BenchmarkGame.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// Builds one small ping and measures it three ways: against a server driven from the benchmark's
// own thread, against a bare echo thread, and as the only traffic of many idle connections. The
// loopback helpers open the sockets and count the reply bytes, and calling the server's update
// between polls is what lets a ping be answered while its sender waits. The server fixture ties a
// game, a game manager and a network manager together, and takes them apart in the opposite order.
std::string KVBINLoopPing(const String& tag)
{
    // Copies exactly kTagSize bytes without looking for a terminator, so the tag must hold at
    // least that many.
    std::string frame(tag.GetBuffer(), KVBINFrame::kTagSize);
    frame += static_cast<char>(KVBINFrame::kLetterControl);
    // Three 32-bit words, with the ping code last, follow the tag and the letter: 4 + 1 + 12 = 17
    // bytes.
    uint8_t words[12];
    KVBINFrame::WriteU32(words, 0);
    KVBINFrame::WriteU32(words + 4, 1);
    KVBINFrame::WriteU32(words + 8, KVBINFrame::kCodePing);
    frame.append(reinterpret_cast<const char*>(words), sizeof(words));
    return frame;
}

int KVBINLoopConnect(uint16_t port)
{
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    int on = 1;
    // Without this, Nagle's algorithm may hold back a small write until earlier data is
    // acknowledged, and the delay would count as round-trip time.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (connect(client, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0)
    {
        close(client);
        return -1;
    }
    return client;
}

// Listens on a free loopback port; the listening socket, port in port.
int KVBINLoopListen(uint16_t& port)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    // The port stays 0 from the zeroed structure, which makes bind pick a free one; getsockname
    // then reads back the number chosen.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    return listener;
}

// Reads exactly size bytes, serving the server's update meanwhile.
bool KVBINLoopRead(int socket, size_t size, KVBINConnectionManager* serving)
{
    char bytes[64];
    size_t got = 0;
    while (got < size)
    {
        // The server answers on this same thread, so without this call the wait for a pong would
        // never end.
        if (serving)
            serving->Update();
        pollfd entry = {socket, POLLIN, 0};
        // With a server the poll returns at once, so that Update runs again without delay; without
        // one it may sleep for up to a second per try.
        if (poll(&entry, 1, serving ? 0 : 1000) != 1)
            continue;
        // Each read overwrites the start of the buffer, because only the count matters and the
        // reply's content is not checked. The size asked for must fit the 64 bytes.
        const ssize_t n = recv(socket, bytes, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

struct KVBINLoopServer
{
    KVBINLoopServer()
    {
        bench.game->CreatePlayer(0, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        gameManager.SetGame(bench.game, String());
        network.Init(bench.kernel, &gameManager);
        gameManager.SetNetworkManager(&network);
        manager = network.GetKVBINManager();
    }
    ~KVBINLoopServer()
    {
        // The destructor body runs before any member is destroyed, so the manager, which belongs
        // to network, is still valid here.
        manager->SetHost(String(), 0xFFFF);
        manager->StopAndWait();
        // The game manager outlives network, so its pointer is cleared first.
        gameManager.SetNetworkManager(nullptr);
    }
    // Members are destroyed in reverse order: network goes before the game manager and the kernel
    // it was initialised with.
    BenchmarkGame bench{nullptr};
    GameManager gameManager;
    NetworkManager network;
    KVBINConnectionManager* manager = nullptr;
};

void BM_KVBINPingRoundTrip(benchmark::State& state)
{
    KVBINLoopServer server;
    uint16_t port = 0;
    // Opened only to learn a free port number, then closed so that the server can bind it.
    close(KVBINLoopListen(port));
    server.manager->CreateServer(port);
    const int client = server.manager->IsServerMode() ? KVBINLoopConnect(port) : -1;
    if (client < 0)
    {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string ping = KVBINLoopPing(server.manager->GetProtocolTag());
    for (auto _ : state)
    {
        // With MSG_NOSIGNAL a closed connection makes send fail instead of ending the process with
        // SIGPIPE.
        send(client, ping.data(), ping.size(), MSG_NOSIGNAL);
        if (!KVBINLoopRead(client, KVBINFrame::kHeaderSize, server.manager))
        {
            state.SkipWithError("the connection closed");
            break;
        }
    }
    close(client);
}
// Wall-clock time is needed because much of a round trip passes in another thread or in waiting,
// which this thread's CPU time would miss.
BENCHMARK(BM_KVBINPingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_KVBINEchoRoundTrip(benchmark::State& state)
{
    uint16_t port = 0;
    const int listener = KVBINLoopListen(port);
    std::atomic<bool> done{false};
    std::thread echo([&] {
        const int peer = accept(listener, nullptr, nullptr);
        char bytes[64];
        while (!done && peer >= 0)
        {
            pollfd entry = {peer, POLLIN, 0};
            // The 10 ms limit bounds how long the thread can take to notice done when no bytes
            // arrive.
            if (poll(&entry, 1, 10) != 1)
                continue;
            const ssize_t n = recv(peer, bytes, sizeof(bytes), 0);
            if (n <= 0 || send(peer, bytes, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                break;
        }
        if (peer >= 0)
            close(peer);
    });
    const int client = KVBINLoopConnect(port);
    const std::string frame = KVBINLoopPing(String(KVBINConnectionManager::kClientTag));
    for (auto _ : state)
    {
        send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (!KVBINLoopRead(client, frame.size(), nullptr))
        {
            state.SkipWithError("the echo closed");
            break;
        }
    }
    // The thread uses done and listener by reference, so it is joined before the listener closes
    // and both go out of scope.
    done = true;
    close(client);
    echo.join();
    close(listener);
}
BENCHMARK(BM_KVBINEchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

long KVBINLoopResidentKiB()
{
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm)
    {
        // The second field is the resident page count; the first is read only to get past it. A
        // failed read reports 0.
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    // Pages to KiB: with 4096-byte pages, 25,600 pages give 102,400 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_KVBINIdleClientsMemory(benchmark::State& state)
{
    const int kClients = 1000;
    KVBINLoopServer server;
    // No port is opened here, since the connections come from socket pairs.
    server.manager->SetServerMode(true);
    const std::string ping = KVBINLoopPing(server.manager->GetProtocolTag());
    for (auto _ : state)
    {
        const long before = KVBINLoopResidentKiB();
        std::vector<int> peers;
        std::vector<KVBINRequest*> requests;
        for (int i = 0; i < kClients; ++i)
        {
            int ends[2];
            // If a pair can't be made the loop stops early, and the counters below use the number
            // of requests really created.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
                break;
            // The request gets one end; the other stays in peers and plays the client.
            KVBINRequest* request = server.manager->CreateRequest(ends[0]);
            request->SetClientSide(false);
            requests.push_back(request);
            peers.push_back(ends[1]);
            (void)!write(ends[1], ping.data(), ping.size());
        }
        server.manager->ServeRequestsOnce();
        const long after = KVBINLoopResidentKiB();
        state.counters["resident_MiB"] = static_cast<double>(after - before) / 1024.0;
        // At 1 MiB reserved per request, the request count is already the figure in MiB.
        state.counters["reserved_MiB"] = static_cast<double>(requests.size());
        // For example, 50 MiB gained with 1,000 requests gives 0.05.
        state.counters["resident_per_reserved"] =
            requests.empty() ? 0.0 : static_cast<double>(after - before) / 1024.0 / static_cast<double>(requests.size());
        for (KVBINRequest* request : requests)
        {
            // Taken out of the manager before deletion, so that it keeps no pointer to freed
            // memory.
            server.manager->RemoveRequest(request);
            Memory::Delete(request);
        }
        for (int peer : peers)
            close(peer);
    }
}
// One iteration only: memory the allocator keeps after a first pass would raise the next starting
// figure and hide the growth.
BENCHMARK(BM_KVBINIdleClientsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
