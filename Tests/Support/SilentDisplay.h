// An X display that takes connections and never answers (a hung server, a
// stale forward): it listens at a free display number's address, of the
// kind asked for, and accepts nothing, so that a client's connection and
// the set-up it sends wait in the system's queue for ever. Tests only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

class SilentDisplay
{
public:
    enum Kind
    {
        // ":N", at the abstract socket Xlib tries first.
        kAbstractSocket,
        // ":N", at the socket file in /tmp/.X11-unix (no abstract one).
        kFileSocket,
        // "127.0.0.1:N", at the TCP port 6000 + N.
        kTCP
    };

    ~SilentDisplay() { Stop(); }

    // False when no display number of the kind could be had.
    bool Start(Kind kind)
    {
        for (int number = kFirstNumber; number < kFirstNumber + kNumbersTried && m_listener < 0; ++number)
        {
            if (Listen(kind, number))
                m_display = (kind == kTCP ? "127.0.0.1:" : ":") + std::to_string(number);
        }
        return m_listener >= 0;
    }

    void Stop()
    {
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        if (!m_file.empty())
            unlink(m_file.c_str());
        m_file.clear();
    }

    const std::string& GetDisplay() const { return m_display; }

private:
    static const int kFirstNumber = 600;
    static const int kNumbersTried = 200;
    static const int kFirstPort = 6000;
    static const int kBacklog = 16;

    // The socket's address: in the abstract namespace (a leading zero byte)
    // or a file's path.
    static socklen_t LocalAddress(const std::string& name, bool abstract, sockaddr_un& address)
    {
        address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + name.size());
    }

    // Listens for the display number; false when something holds it.
    bool Listen(Kind kind, int number)
    {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        const int listener = socket(kind == kTCP ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool bound = false;
        if (kind == kTCP)
        {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(kFirstPort + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        }
        else if (kind == kAbstractSocket || !AbstractTaken(name))
        {
            sockaddr_un address;
            const socklen_t length = LocalAddress(name, kind == kAbstractSocket, address);
            if (kind == kFileSocket)
                mkdir("/tmp/.X11-unix", 01777);
            bound = bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0;
            if (bound && kind == kFileSocket)
                m_file = name;
        }
        if (listener >= 0 && bound && listen(listener, kBacklog) == 0)
        {
            m_listener = listener;
            return true;
        }
        if (listener >= 0)
            close(listener);
        if (!m_file.empty())
            unlink(m_file.c_str());
        m_file.clear();
        return false;
    }

    // Another display listens at the number's abstract socket (which a
    // client would reach before the file).
    static bool AbstractTaken(const std::string& name)
    {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = LocalAddress(name, true, address);
        const bool taken = probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0;
        if (probe >= 0)
            close(probe);
        return taken;
    }

    int m_listener = -1;
    std::string m_display;
    // The socket file made, removed at the end.
    std::string m_file;
};
