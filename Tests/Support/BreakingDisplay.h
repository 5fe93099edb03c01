// An X display in front of a test's X server whose connections all break,
// as when the server ends, once its clients have sent a given number of
// bytes after their connection's set-up: a lost display is stepped through
// a run by where the run's conversation with the server has got to, not by
// time, so that every step is met whatever the machine's speed. Tests only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class BreakingDisplay
{
public:
    ~BreakingDisplay() { Stop(); }

    // Serves a free display number (Xlib tries its abstract socket first)
    // for the server's display (":N"); the connections break once breakAfter
    // bytes came from clients past their set-up. False when it cannot listen.
    bool Start(const std::string& serverDisplay, size_t breakAfter)
    {
        m_serverSocket = "/tmp/.X11-unix/X" + serverDisplay.substr(1);
        m_breakAfter = breakAfter;
        for (int number = kFirstNumber; number < kFirstNumber + kNumbersTried && m_listener < 0; ++number)
        {
            const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            socklen_t length = 0;
            Abstract("/tmp/.X11-unix/X" + std::to_string(number), address, length);
            if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                listen(listener, kBacklog) == 0)
            {
                m_listener = listener;
                m_display = ":" + std::to_string(number);
            }
            else if (listener >= 0)
                close(listener);
        }
        if (m_listener < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    void Stop()
    {
        if (!m_thread.joinable())
            return;
        if (write(m_wake[1], "x", 1) < 0)
        {
            // The thread ends at its next poll anyway.
        }
        m_thread.join();
        Break();
        close(m_wake[0]);
        close(m_wake[1]);
    }

    const std::string& GetDisplay() const { return m_display; }
    // The connections broke (the clients sent their bytes).
    bool HasBroken() const { return m_broken; }

private:
    static const int kFirstNumber = 400;
    static const int kNumbersTried = 200;
    static const int kBacklog = 8;
    static const int kPollMilliseconds = 1000;
    static const size_t kChunk = 65536;

    struct Link
    {
        int client;
        int server;
        // The server has answered the set-up: the client's bytes count.
        bool answered;
    };

    static void Abstract(const std::string& name, sockaddr_un& address, socklen_t& length)
    {
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }

    int ConnectToServer() const
    {
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_serverSocket.c_str(), sizeof(address.sun_path) - 1);
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            return server;
        if (server >= 0)
            close(server);
        return -1;
    }

    // Every connection closes and no new one is taken, as when the server ends.
    void Break()
    {
        for (const Link& link : m_links)
        {
            close(link.client);
            close(link.server);
        }
        m_links.clear();
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
    }

    // Moves what one side sent to the other; false when the side closed.
    // The client's bytes past the set-up are counted, and once they reach
    // the break, the rest stays unsent and every connection breaks.
    bool Forward(Link& link, bool fromClient)
    {
        char bytes[kChunk];
        const ssize_t got = read(fromClient ? link.client : link.server, bytes, sizeof(bytes));
        if (got <= 0)
            return false;
        size_t count = static_cast<size_t>(got);
        const bool counted = fromClient && link.answered;
        if (counted)
            count = std::min(count, m_breakAfter - m_sent);
        link.answered = link.answered || !fromClient;
        const int to = fromClient ? link.server : link.client;
        for (size_t done = 0; done < count;)
        {
            // A client may close before all of the answer reached it (a probe
            // that only waits for the answer's first bytes): no SIGPIPE.
            const ssize_t put = send(to, bytes + done, count - done, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            done += static_cast<size_t>(put);
        }
        if (counted)
        {
            m_sent += count;
            m_broken = m_sent >= m_breakAfter;
        }
        return true;
    }

    void Serve()
    {
        while (!m_broken)
        {
            std::vector<pollfd> watched = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Link& link : m_links)
            {
                watched.push_back({link.client, POLLIN, 0});
                watched.push_back({link.server, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), kPollMilliseconds) < 0 || watched[0].revents)
                return;
            // Links added by the accept are polled from the next pass on.
            const size_t polled = m_links.size();
            if (watched[1].revents & POLLIN)
                Accept();
            std::vector<Link> kept;
            for (size_t i = 0; i < polled; ++i)
            {
                Link& link = m_links[i];
                const bool open = m_broken || ((!watched[2 + 2 * i].revents || Forward(link, true)) &&
                                               (m_broken || !watched[3 + 2 * i].revents || Forward(link, false)));
                if (open)
                    kept.push_back(link);
                else
                {
                    close(link.client);
                    close(link.server);
                }
            }
            kept.insert(kept.end(), m_links.begin() + static_cast<std::ptrdiff_t>(polled), m_links.end());
            m_links.swap(kept);
        }
        Break();
    }

    void Accept()
    {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ConnectToServer();
        if (server < 0)
        {
            close(client);
            return;
        }
        m_links.push_back({client, server, false});
    }

    std::string m_serverSocket;
    std::string m_display;
    size_t m_breakAfter = 0;
    // Bytes the clients sent past their set-up.
    size_t m_sent = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_broken{false};
    std::vector<Link> m_links;
    std::thread m_thread;
};
