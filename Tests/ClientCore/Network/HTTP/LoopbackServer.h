// Test-only peers of the HTTP client on 127.0.0.1 with an ephemeral port: a
// server thread that accepts connections one after another, reads each
// request (headers and the body its Content-Length announces) and hands the
// connection to the test's handler, which writes the reply. Also the frame
// pump and the data-callback recorder the manager tests share.
#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace LoopbackHTTP {

inline void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Blocks until the peer closes (or resets) the connection.
inline void WaitForClose(int fd)
{
    char sink[4096];
    while (recv(fd, sink, sizeof(sink), 0) > 0)
    {
    }
}

inline std::string Reply(const std::string& status, const std::string& body, const std::string& extra = "",
                         bool withLength = true)
{
    std::string text = "HTTP/1.0 " + status + "\r\n" + extra;
    if (withLength)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
inline int Listen(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd, 16);
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// Reads one request: its header block (ended by a blank line, whatever the
// line ends) and as many body bytes as its Content-Length says.
inline std::string ReadRequest(int fd)
{
    std::string text;
    char piece[4096];
    size_t end = std::string::npos;
    while (end == std::string::npos)
    {
        ssize_t n = recv(fd, piece, sizeof(piece), 0);
        if (n <= 0)
            return text;
        text.append(piece, static_cast<size_t>(n));
        size_t crlf = text.find("\r\n\r\n");
        size_t lf = text.find("\n\r\n");
        end = crlf != std::string::npos ? crlf + 4 : (lf != std::string::npos ? lf + 3 : std::string::npos);
    }
    size_t at = text.find("Content-Length: ");
    size_t length = at == std::string::npos || at > end ? 0 : std::stoul(text.substr(at + 16));
    while (text.size() < end + length)
    {
        ssize_t n = recv(fd, piece, sizeof(piece), 0);
        if (n <= 0)
            break;
        text.append(piece, static_cast<size_t>(n));
    }
    return text;
}

class Server
{
public:
    // handler(connection, request text, index of the connection from 0).
    typedef std::function<void(int, const std::string&, int)> Handler;

    explicit Server(Handler handler, bool readRequest = true) : m_handler(std::move(handler)), m_read(readRequest)
    {
        // The peers' TLS writes go through write(): a client that went away
        // must fail them, not end the test process (the client engine
        // ignores the signal the same way).
        signal(SIGPIPE, SIG_IGN);
        m_listener = Listen(m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Server()
    {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        // A handler waiting for the client to close ends now.
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_current >= 0)
                shutdown(m_current, SHUT_RDWR);
        }
        m_thread.join();
        close(m_listener);
    }
    uint16_t Port() const { return m_port; }
    std::string URL(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

private:
    void Serve()
    {
        for (int index = 0; !m_stop; ++index)
        {
            int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_stop)
                {
                    close(fd);
                    return;
                }
                m_current = fd;
            }
            std::string request = m_read ? ReadRequest(fd) : std::string();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_requests.push_back(request);
            }
            m_handler(fd, request, index);
            std::lock_guard<std::mutex> lock(m_lock);
            m_current = -1;
            close(fd);
        }
    }

    Handler m_handler;
    bool m_read;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    int m_current = -1;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// What a data callback was given, and its answers: consumed (1) for data,
// finished (0) once the reply is complete, -2 for a failure.
struct Recorder
{
    std::string body;
    std::vector<int32_t> counts;
    std::string headers;
    bool complete = false;
    bool failed = false;
    bool done = false;
    uint32_t contentLength = 0;
    // Answer instead of the default, when set.
    std::function<int32_t(Recorder&, int32_t count)> answer;

    static int32_t Callback(const uint8_t* data, int32_t count, uint32_t contentLength, uint8_t complete,
                            const char* headers, void* userData1, void*)
    {
        Recorder& self = *static_cast<Recorder*>(userData1);
        self.counts.push_back(count);
        self.headers = headers ? headers : "";
        self.contentLength = contentLength;
        if (count > 0 && data)
            self.body.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
        int32_t result = 1;
        if (self.answer)
            result = self.answer(self, count);
        else if (count == Orrery::ClientCore::kHTTPFailed)
            result = Orrery::ClientCore::kHTTPFailed;
        else if (complete)
            result = Orrery::ClientCore::kHTTPFinished;
        if (count == Orrery::ClientCore::kHTTPFailed)
            self.failed = true;
        if (complete && count >= 0)
            self.complete = true;
        if (result == Orrery::ClientCore::kHTTPFinished || result == Orrery::ClientCore::kHTTPFailed)
            self.done = true;
        return result;
    }
};

// Runs client frames (about 1 ms apart, like a fast display) until done()
// holds; false when a minute passes first (only a broken run gets there).
inline bool PumpUntil(Orrery::ClientCore::NetworkManager& network, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        network.Update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Queues a GET of url answered into recorder.
inline bool Get(Orrery::ClientCore::NetworkManager& network, const std::string& url, Recorder& recorder)
{
    return network.GetHTTPManager()->CreateGetRequest(Orrery::EngineCore::String(url.c_str()),
                                                      Orrery::EngineCore::String(), &Recorder::Callback, &recorder,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace LoopbackHTTP
