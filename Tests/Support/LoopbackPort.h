// What network tests share: loopback ports of the system's choice, held for
// as long as the object lives so that no other process running beside the
// test can take them; a host name that fails without asking any name
// server; and the patience of a network manager. Tests only.
#pragma once

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A dotted name with an empty label: the resolver refuses it before any
// lookup, so a failing lookup costs nothing on machines without a network.
inline const char* const kUnresolvableHostName = "no..such.host";

// A fresh network manager gives up on a peer after five idle seconds, which
// a peer thread of a loaded machine may take: tests that do not test the
// time-out give their peers the runtime's usual minute.
template <typename NetworkManager>
inline void GivePeersTime(NetworkManager& network)
{
    network.SetSocketTimeout(NetworkManager::kDefaultSocketTimeout);
}

// A TCP port on 127.0.0.1 (or the address given, INADDR_ANY for all):
// listening (connections queue up unanswered), or only bound, so that every
// connection to it is refused at once.
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening, uint32_t hostAddress = INADDR_LOOPBACK, int backlog = 4)
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(hostAddress);
        socklen_t length = sizeof(address);
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            (!listening || listen(m_socket, backlog) == 0))
            m_port = ntohs(address.sin_port);
    }
    ~LoopbackPort()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    // 0 when no port could be had.
    uint16_t GetPort() const { return m_port; }
    // The port's socket, for a test that serves on it (-1: none).
    int GetSocket() const { return m_socket; }
    // Whether a connection was made to a listening port (it waits, never
    // accepted); looks without waiting.
    bool WasConnected() const
    {
        pollfd watched = {m_socket, POLLIN, 0};
        return m_socket >= 0 && poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// A port whose listener's queue is full: connects to it are neither taken
// nor refused and never complete, as with a host that stops answering or a
// network that drops them. The queue holds one connection: once the test
// accepts the one waiting there, the next connect completes and waits in the
// queue, and Fill queues one of the test's own to make it full again.
class DroppingPort
{
public:
    explicit DroppingPort(uint32_t hostAddress = INADDR_LOOPBACK) : m_listener(true, hostAddress, 0) { Fill(); }
    ~DroppingPort()
    {
        if (m_filler >= 0)
            close(m_filler);
    }
    DroppingPort(const DroppingPort&) = delete;
    DroppingPort& operator=(const DroppingPort&) = delete;

    // 0 when no port could be had or filled.
    uint16_t GetPort() const { return m_filler >= 0 ? m_listener.GetPort() : 0; }
    int GetSocket() const { return m_listener.GetSocket(); }
    // Queues a connection of the test's own: call it while the queue is
    // empty (after an Accept).
    bool Fill()
    {
        if (m_filler >= 0)
            close(m_filler);
        m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_listener.GetPort());
        if (m_filler >= 0 && m_listener.GetPort() &&
            connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            return true;
        if (m_filler >= 0)
            close(m_filler);
        m_filler = -1;
        return false;
    }

private:
    LoopbackPort m_listener;
    int m_filler = -1;
};
