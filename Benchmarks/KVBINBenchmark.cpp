// The KVBIN frame reader and the drain hand-over. "ReadFrames" splits a
// 1 MiB stream of 'M' frames addressed to the local user and queues their
// records, against a plain memcpy of the same bytes ("Memcpy"); both report
// bytes per second. "DrainHandOver" times one control frame put into the
// network thread's set and taken over by the main thread's drain.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

std::string KVBINBenchFrame(char letter, uint32_t second, const std::string& payload)
{
    std::string frame = "SMN3";
    frame += letter;
    uint8_t words[12];
    KVBINFrame::WriteU32(words, static_cast<uint32_t>(payload.size()));
    KVBINFrame::WriteU32(words + 4, 1);
    KVBINFrame::WriteU32(words + 8, second);
    frame.append(reinterpret_cast<const char*>(words), sizeof(words));
    return frame + payload;
}

// 'M' frames of a 64-byte record to user 0, up to about 1 MiB.
std::string KVBINBenchStream()
{
    std::string record(64, 'r');
    record[0] = 62;
    record[1] = 0;
    record[2] = 17;
    memset(&record[3], 0, 4);
    std::string frame = KVBINBenchFrame('M', 0, record);
    std::string stream;
    while (stream.size() + frame.size() <= 1024 * 1024)
        stream += frame;
    return stream;
}

// Floor: the reader finds each frame's tag, checks its length against the letter's limit and the record's own size, and decodes and queues each message record; memcpy copies the stream once.
void CopyStream(const std::string& stream, std::string& copy)
{
    memcpy(&copy[0], stream.data(), stream.size());
    benchmark::ClobberMemory();
}

void BM_KVBINReadFrames(benchmark::State& state)
{
    BenchmarkGame bench(nullptr);
    bench.game->CreatePlayer(0, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    GameManager gameManager;
    gameManager.SetGame(bench.game, String());
    {
        NetworkManager network;
        network.Init(bench.kernel, &gameManager);
        gameManager.SetNetworkManager(&network);
        KVBINRequest* request = network.GetKVBINManager()->CreateRequest(-1);
        const std::string stream = KVBINBenchStream();
        Buffer received;
        received.AddData(static_cast<uint32_t>(stream.size()), stream.data());
        CommandBuffer messages;
        CommandBuffer control;
        messages.Reserve(static_cast<uint32_t>(stream.size()));
        auto read = [&] {
            messages.SetSize(0);
            benchmark::DoNotOptimize(request->ReadFrames(received, messages, control, nullptr));
        };
        for (auto _ : state)
            read();
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
        // Also the ratio to memcpy of the stream from alternate rounds.
        std::string copy(stream.size(), '\0');
        const int kStreamsPerRound = 20;
        state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(
            7,
            [&] {
                for (int n = 0; n < kStreamsPerRound; ++n)
                    read();
            },
            [&] {
                for (int n = 0; n < kStreamsPerRound; ++n)
                    CopyStream(stream, copy);
            });
        gameManager.SetNetworkManager(nullptr);
    }
    gameManager.SetGame(nullptr, String());
}
BENCHMARK(BM_KVBINReadFrames);

void BM_KVBINMemcpy(benchmark::State& state)
{
    const std::string stream = KVBINBenchStream();
    std::string copy(stream.size(), '\0');
    for (auto _ : state)
        CopyStream(stream, copy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_KVBINMemcpy);

void BM_KVBINDrainHandOver(benchmark::State& state)
{
    KVBINRequest request(nullptr, kTransportTCP);
    const std::string frame = KVBINBenchFrame('S', 256, "");
    for (auto _ : state)
    {
        // The network thread's set: A while the selector is true.
        Buffer& incoming = request.GetIncomingControl(request.GetIncomingSelector());
        incoming.AddData(static_cast<uint32_t>(frame.size()), frame.data());
        // The first drain turns to the full set, the second moves its frame.
        request.DrainIncoming();
        request.DrainIncoming();
        if (request.GetControlQueue().GetSize() != frame.size())
            state.SkipWithError("the frame was not handed over");
        request.GetControlQueue().SetSize(0);
    }
}
BENCHMARK(BM_KVBINDrainHandOver)->Unit(benchmark::kMicrosecond);

} // namespace
