// The HTTP client's loopback download: MB/s of a 16 MiB reply fetched through
// the connection manager, its frames run back to back, against a plain
// socket reading the same reply from the same kind of server thread (the
// cost of the client's own path: thread hand-over, buffers and callbacks).
#include "BenchmarkRatio.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Orrery::ClientCore;
using Orrery::EngineCore::String;

namespace {
const size_t kHTTPBenchBodySize = 16u << 20;

// Answers every connection with the same 16 MiB reply until destroyed.
class HTTPBenchServer
{
public:
    HTTPBenchServer()
    {
        signal(SIGPIPE, SIG_IGN);
        m_reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kHTTPBenchBodySize) + "\r\n\r\n" +
                  std::string(kHTTPBenchBodySize, 'b');
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listener, 8);
        socklen_t size = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HTTPBenchServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    uint16_t Port() const { return m_port; }

private:
    void Serve()
    {
        for (;;)
        {
            int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            char request[4096];
            std::string text;
            ssize_t n;
            while (text.find("\r\n\r\n") == std::string::npos && (n = recv(fd, request, sizeof(request), 0)) > 0)
                text.append(request, static_cast<size_t>(n));
            size_t done = 0;
            while (done < m_reply.size() && (n = send(fd, m_reply.data() + done, m_reply.size() - done, 0)) > 0)
                done += static_cast<size_t>(n);
            close(fd);
        }
    }

    std::string m_reply;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

struct HTTPBenchSink
{
    size_t bytes = 0;
    bool done = false;
    static int32_t Callback(const uint8_t*, int32_t count, uint32_t, uint8_t complete, const char*, void* self, void*)
    {
        HTTPBenchSink& sink = *static_cast<HTTPBenchSink*>(self);
        if (count > 0)
            sink.bytes += static_cast<size_t>(count);
        if (complete || count < 0)
        {
            sink.done = true;
            return count < 0 ? kHTTPFailed : kHTTPFinished;
        }
        return 1;
    }
};

// One download of the body each way; false when it came short.
bool DownloadThroughManager(NetworkManager& network, const String& url)
{
    HTTPBenchSink sink;
    network.GetHTTPManager()->CreateGetRequest(url, String(), &HTTPBenchSink::Callback, &sink, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
    while (!sink.done)
        network.Update();
    return sink.bytes == kHTTPBenchBodySize;
}

// Floor: the manager receives on its connection thread (a FIONREAD query before each recv, into the request's growing buffer) and hands the body to the callback from NetworkManager::Update; the plain socket reads into one buffer.
void DownloadPlainSocket(uint16_t port, std::string& buffer)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const std::string request = "GET /big HTTP/1.0\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    size_t total = 0;
    ssize_t n;
    while ((n = recv(fd, &buffer[0], buffer.size(), 0)) > 0)
        total += static_cast<size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
}

// Also the ratio to the plain socket from alternate rounds.
void BM_HTTPDownloadThroughManager(benchmark::State& state)
{
    HTTPBenchServer server;
    NetworkManager network;
    network.Init(nullptr, nullptr);
    const String url(("http://127.0.0.1:" + std::to_string(server.Port()) + "/big").c_str());
    for (auto _ : state)
    {
        if (!DownloadThroughManager(network, url))
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHTTPBenchBodySize));
    std::string buffer(1u << 20, 0);
    state.counters["ratio_to_plain_socket"] = AlternateRoundsRatio(
        7, [&] { DownloadThroughManager(network, url); }, [&] { DownloadPlainSocket(server.Port(), buffer); });
}
BENCHMARK(BM_HTTPDownloadThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HTTPDownloadPlainSocket(benchmark::State& state)
{
    HTTPBenchServer server;
    std::string buffer(1u << 20, 0);
    for (auto _ : state)
        DownloadPlainSocket(server.Port(), buffer);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHTTPBenchBodySize));
}
BENCHMARK(BM_HTTPDownloadPlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
