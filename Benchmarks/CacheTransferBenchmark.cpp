// Remote transfers of the download cache with a pack of about 100 MiB,
// served by the tests' loopback HTTP server thread.
// - CacheTransferDownload: the pack's bytes fetched as a plain file into the
//   cache (client frames back to back, or at 60 frames per second), until
//   its status reads 1.0, that is until every byte is in the cache file;
//   against a plain socket reader writing the same reply's body straight to
//   a file of the same folder, as a command-line fetcher does. The file
//   manager takes one write per frame, of the oldest chunk (512 KiB, or a
//   whole delivery when one frame got more), so at 60 frames per second the
//   writes can trail the network. One untimed round of each side comes
//   first.
// - CacheTransferRevalidatePack: the cached pack (downloaded through the
//   cache in the set-up) checked with PakFile::ValidateFile at its header's
//   offset, or revalidated by a Download whose reply carries the same
//   validators (request, header check and the same validation, run inside
//   one client frame: longest_frame_ms); against reading the cache file to
//   its end with plain read() calls (cat > /dev/null).
// Each reports MB/s (10^6 bytes) of both and the time ratio to the
// reference; both sides run in every iteration, one after the other, so a
// change of load on the machine hits both.
#include "BenchmarkRatio.h"
#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "../Tests/ClientCore/Network/HTTP/LoopbackServer.h"
#include "../Tests/Support/CommandOracle.h"
#include "PackWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Orrery::ClientCore::CacheFileEntry;
using Orrery::ClientCore::CacheManager;
using Orrery::ClientCore::NetworkManager;
namespace Engine = Orrery::EngineCore;

namespace {

// 400 media-like files of 256 KiB stored with only their heads scrambled
// (as sounds and movies are packed), and 1,000 small texts compressed.
const int kTransferMediaCount = 400;
const size_t kTransferMediaSize = 256u << 10;
const int kTransferTextCount = 1000;
const size_t kTransferIOBufferSize = 128u << 10;
const char kTransferLastModified[] = "Mon, 01 Jan 2024 00:00:00 GMT";
const char kTransferFileKey[] = "transfer.bin";
const char kTransferPackKey[] = "transfer.kvk";
// Only a broken run waits this long for one transfer.
const double kTransferGuardSeconds = 120.0;

typedef std::chrono::steady_clock TransferClock;

double TransferSeconds(TransferClock::time_point start)
{
    return std::chrono::duration<double>(TransferClock::now() - start).count();
}

double TransferMBps(double bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0.0; }

// The pack's bytes, about 100 MiB; empty when the writer refused.
std::string BuildTransferPack()
{
    LumoPack::Options options;
    // Every content differs: no need to look for shared ones.
    options.shareIdentical = false;
    LumoPack::PackWriter writer(options);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    LumoPack::Bytes content(kTransferMediaSize);
    for (int i = 0; i < kTransferMediaCount; ++i)
    {
        for (size_t at = 0; at + 8 <= content.size(); at += 8)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int b = 0; b < 8; ++b)
                content[at + b] = static_cast<uint8_t>(state >> (8 * b));
        }
        writer.AddFile("Resources/Sounds/sound" + std::to_string(i) + ".ogg", content, true);
    }
    const char* words[] = {"scene ", "mesh ", "0.125 ", "texture ", "\n", "-3.5 "};
    for (int i = 0; i < kTransferTextCount; ++i)
    {
        std::string text;
        for (int w = 0; text.size() < 1024; ++w)
            text += words[(w * 7 + i) % 6] + std::to_string(w * i);
        writer.AddFile("Resources/Scripts/script" + std::to_string(i) + ".lua",
                       LumoPack::Bytes(text.begin(), text.end()));
    }
    LumoPack::Bytes pack;
    if (!writer.Write(pack))
        return std::string();
    return std::string(pack.begin(), pack.end());
}

// Built once, on first use (the server thread reads it too).
const std::string& TransferPackBytes()
{
    static const std::string bytes = BuildTransferPack();
    return bytes;
}

// Every request is answered with the pack as a 200 reply carrying the
// validators the cache stores and compares; a client that closes early (a
// revalidation) just ends the reply.
void TransferReply(int fd, const std::string&, int)
{
    const std::string& body = TransferPackBytes();
    LoopbackHTTP::WriteAll(fd, std::string("HTTP/1.0 200 OK\r\nLast-Modified: ") + kTransferLastModified +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    LoopbackHTTP::WriteAll(fd, body);
}

// The reference download: one GET on a plain socket, the reply's body
// written to path as it arrives. Returns the body bytes written.
// Floor: the cache receives on the HTTP thread and queues each delivery for the file manager's worker, which takes up one write per frame and polls its queues each millisecond (at 60 frames a second the writes trail the network); the reference writes each recv straight to its file.
size_t TransferSocketToFile(uint16_t port, const std::string& path)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t written = 0;
    if (fd >= 0 && out >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        const std::string request = "GET /" + std::string(kTransferFileKey) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<char> buffer(kTransferIOBufferSize);
        std::string head;
        bool inBody = false;
        ssize_t n;
        while ((n = recv(fd, buffer.data(), buffer.size(), 0)) > 0)
        {
            const char* data = buffer.data();
            size_t count = static_cast<size_t>(n);
            if (!inBody)
            {
                // The head rarely spans two reads; keep what came so far.
                const size_t before = head.size();
                head.append(data, count);
                const size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                inBody = true;
                data += end + 4 - before;
                count -= end + 4 - before;
            }
            if (count > 0 && write(out, data, count) != static_cast<ssize_t>(count))
                break;
            written += count;
        }
    }
    if (out >= 0)
        close(out);
    if (fd >= 0)
        close(fd);
    return written;
}

// The reference read: the file to its end with plain read() calls.
// Floor: revalidation reads every entry's stored bytes and checks their CRC-32 (and the table's), where the sequential read only reads the file.
size_t TransferSequentialRead(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<char> buffer(kTransferIOBufferSize);
    size_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        total += static_cast<size_t>(n);
    close(fd);
    return total;
}

// A scratch home under the system's temporary folder holding the cache, a
// network manager for its requests, and the server. The Kernel's previous
// home comes back and the folder goes at the end.
struct TransferFixture
{
    CommandOracle::ScratchFolder folder{"lumo-bench-transfer"};
    std::string scratch; // ends with "/"
    Engine::String previousHome;
    NetworkManager network;
    CacheManager* cache = nullptr;
    LoopbackHTTP::Server server;

    TransferFixture() : server(&TransferReply)
    {
        Engine::Log::SetEnabled(0);
        Engine::Kernel* kernel = Kernel();
        kernel->Init(1);
        if (TransferPackBytes().empty() || !folder.IsValid())
            return;
        scratch = folder.File("");
        previousHome = kernel->GetHomeDirectory();
        kernel->SetHomeDirectory(Engine::String(scratch.c_str()));
        network.Init(nullptr, nullptr);
        cache = Engine::Memory::New<CacheManager>(Engine::kMemCategoryCache);
        cache->Setup(&network, kernel);
        cache->SelectRoot(Engine::String());
    }
    ~TransferFixture()
    {
        if (network.GetHTTPManager())
            network.GetHTTPManager()->Reset();
        Engine::Memory::DeleteAndClear(cache);
        if (!scratch.empty())
            Kernel()->SetHomeDirectory(previousHome);
    }
    TransferFixture(const TransferFixture&) = delete;
    TransferFixture& operator=(const TransferFixture&) = delete;

    static Engine::Kernel* Kernel() { return Engine::Kernel::GetInstance(); }

    // Fetches the server's "/key" into key's entry, running client frames
    // (frameSeconds apart, or back to back with 0) until the status reads
    // 1.0. Returns the frames run and the longest of them (network and file
    // manager steps), or -1 when the transfer failed or the guard ran out.
    int Download(const char* key, double frameSeconds, double& longestFrame)
    {
        const Engine::String entryKey(key);
        cache->Download(entryKey, Engine::String(server.URL(std::string("/") + key).c_str()), Engine::String(),
                        Engine::String(), false, false);
        Engine::FileManager* files = Kernel()->GetFileManager();
        const TransferClock::time_point start = TransferClock::now();
        TransferClock::time_point frameStart = start;
        longestFrame = 0;
        for (int frames = 1;; ++frames)
        {
            const TransferClock::time_point frame = TransferClock::now();
            network.Update();
            files->Update();
            longestFrame = std::max(longestFrame, TransferSeconds(frame));
            const float status = cache->GetStatus(entryKey, false);
            if (status == CacheFileEntry::kStatusComplete)
                return frames;
            if (status < 0 || TransferSeconds(start) > kTransferGuardSeconds)
                return -1;
            if (frameSeconds > 0)
            {
                frameStart += std::chrono::duration_cast<TransferClock::duration>(
                    std::chrono::duration<double>(frameSeconds));
                std::this_thread::sleep_until(frameStart);
            }
        }
    }

    CacheFileEntry* Entry(const char* key) const { return cache->FindEntry(Engine::String(key)); }
};

// One fetch of the file into the cache from scratch (no cache file, a new
// root); its seconds and frames, or -1 seconds when it failed or is short.
double TransferDownloadAfresh(TransferFixture& fixture, double frameSeconds, int& frames)
{
    if (CacheFileEntry* previous = fixture.Entry(kTransferFileKey))
        std::filesystem::remove(previous->GetLocalPath().GetBuffer());
    fixture.cache->SelectRoot(Engine::String());
    const TransferClock::time_point start = TransferClock::now();
    double longestFrame = 0;
    frames = fixture.Download(kTransferFileKey, frameSeconds, longestFrame);
    const double seconds = TransferSeconds(start);
    CacheFileEntry* entry = fixture.Entry(kTransferFileKey);
    std::error_code missing;
    if (frames < 0 || !entry ||
        std::filesystem::file_size(entry->GetLocalPath().GetBuffer(), missing) !=
            entry->GetHeaderLength() + TransferPackBytes().size())
        return -1;
    return seconds;
}

// The reference fetch into a new file; -1 seconds when short.
double TransferReferenceAfresh(TransferFixture& fixture, const std::string& path)
{
    std::filesystem::remove(path);
    const TransferClock::time_point start = TransferClock::now();
    const size_t written = TransferSocketToFile(fixture.server.Port(), path);
    const double seconds = TransferSeconds(start);
    return written == TransferPackBytes().size() ? seconds : -1;
}

void CacheTransferDownload(benchmark::State& state)
{
    const int framesPerSecond = static_cast<int>(state.range(0));
    const double frameSeconds = framesPerSecond > 0 ? 1.0 / framesPerSecond : 0.0;
    TransferFixture fixture;
    const std::string referencePath = fixture.scratch + "reference.bin";
    int frames = 0;
    // The first 100 MiB a process writes and frees cost both sides several
    // times the later ones (fresh pages): one untimed round of each first.
    if (!fixture.cache || TransferDownloadAfresh(fixture, 0.0, frames) < 0 ||
        TransferReferenceAfresh(fixture, referencePath) < 0)
    {
        state.SkipWithError("the warm-up transfers failed");
        return;
    }
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        const double seconds = TransferDownloadAfresh(fixture, frameSeconds, frames);
        const double reference = TransferReferenceAfresh(fixture, referencePath);
        if (seconds < 0 || reference < 0)
        {
            state.SkipWithError("a download failed or is short");
            return;
        }
        state.SetIterationTime(seconds);
        timing.Record(0, seconds);
        timing.Record(1, reference);
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(TransferPackBytes().size());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["cache_MBps"] = TransferMBps(bytes, timing.Total(0));
    state.counters["socket_to_file_MBps"] = TransferMBps(bytes, timing.Total(1));
    state.counters["ratio_to_socket_to_file"] = timing.Ratio(0, 1);
    state.counters["frames"] = frames;
}

enum TransferRevalidation
{
    kTransferValidateFile = 0,
    kTransferDownloadAgain = 1
};

void CacheTransferRevalidatePack(benchmark::State& state)
{
    const TransferRevalidation mode = static_cast<TransferRevalidation>(state.range(0));
    TransferFixture fixture;
    double longestFrame = 0;
    if (!fixture.cache || fixture.Download(kTransferPackKey, 0.0, longestFrame) < 0)
    {
        state.SkipWithError("the pack could not be cached");
        return;
    }
    CacheFileEntry* entry = fixture.Entry(kTransferPackKey);
    const Engine::String path = entry->GetLocalPath();
    const uint32_t headerLength = entry->GetHeaderLength();
    std::error_code missing;
    const size_t fileSize = static_cast<size_t>(std::filesystem::file_size(path.GetBuffer(), missing));
    const auto written = std::filesystem::last_write_time(path.GetBuffer(), missing);
    if (fileSize != headerLength + TransferPackBytes().size() ||
        !Engine::PakFile::ValidateFile(path, headerLength, true))
    {
        state.SkipWithError("the cached pack does not validate");
        return;
    }
    AlternateRounds timing(2);
    double longest = 0;
    for (auto _ : state)
    {
        bool valid = false;
        TransferClock::time_point start;
        if (mode == kTransferValidateFile)
        {
            start = TransferClock::now();
            valid = Engine::PakFile::ValidateFile(path, headerLength, true);
        }
        else
        {
            // A new root finds the file on disk and asks the server first.
            fixture.cache->SelectRoot(Engine::String());
            start = TransferClock::now();
            valid = fixture.Download(kTransferPackKey, 0.0, longestFrame) > 0 &&
                    std::filesystem::last_write_time(path.GetBuffer(), missing) == written;
            longest = std::max(longest, longestFrame);
        }
        const double seconds = TransferSeconds(start);
        if (!valid)
        {
            state.SkipWithError("the cached pack was not confirmed as it is");
            return;
        }
        timing.Record(0, seconds);
        state.SetIterationTime(seconds);

        size_t read = 0;
        timing.Time(1, [&] { read = TransferSequentialRead(path.GetBuffer()); });
        if (read != fileSize)
        {
            state.SkipWithError("the reference read is short");
            return;
        }
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(fileSize);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["revalidate_MBps"] = TransferMBps(bytes, timing.Total(0));
    state.counters["sequential_read_MBps"] = TransferMBps(bytes, timing.Total(1));
    state.counters["ratio_to_sequential_read"] = timing.Ratio(0, 1);
    if (mode == kTransferDownloadAgain)
        state.counters["longest_frame_ms"] = longest * 1e3;
}

} // namespace

// Rounds enough for the ratio's median to pass over a round that a burst of
// load slowed on one side: the paced download's frame count swings with it.
BENCHMARK(CacheTransferDownload)
    ->ArgName("fps")
    ->Arg(0)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CacheTransferDownload)
    ->ArgName("fps")
    ->Arg(60)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CacheTransferRevalidatePack)
    ->ArgName("through_download")
    ->Arg(kTransferValidateFile)
    ->Arg(kTransferDownloadAgain)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
