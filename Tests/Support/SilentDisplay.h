// An X display that takes connections and never answers (a hung server, a
// stale forward): it listens at a free display number's address, of the
// kind asked for, and accepts nothing, so that a client's connection and
// the set-up it sends wait in the system's queue for ever. Or one that
// answers some connections first, slowly perhaps, and then goes silent; or
// one in front of a test's X server that relays it (its first answer held
// back a while, and given in pieces) until the clients have sent a given
// number of bytes past their set-up, and then goes silent: nothing more
// read or relayed, no connection taken, none closed (or only the connections
// it had then go silent, and new ones are still relayed: a wedged connection,
// a forward whose one channel stalls); or one in front of it that greets
// every connection (its set-up relayed and answered) and then says nothing;
// or one in front of it that is busy (a thread of its process runs) with
// the first connection's set-up unread, as a starved server is, and then
// relays whole; or one in front of it that takes the clients' bytes slowly,
// a given number a second (from the start, once asked, or once the clients
// have sent a given number of bytes past their set-up), and relays all.
// Silence is stepped by where the clients' conversation has got to, not by
// time. Tests only.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

    // The first answers connections are taken: each one's set-up is read
    // at once, and after hold its answer (a refusal, as to a client without
    // authorization) comes a byte at a time; then silence.
    bool StartAnswering(Kind kind, unsigned answers, std::chrono::milliseconds hold)
    {
        if (!Start(kind) || pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        m_thread = std::thread([this, answers, hold] {
            for (unsigned answered = 0; answered < answers && !m_stopping; ++answered)
                Answer(hold);
        });
        return true;
    }

    // In front of the test's X server (":N"), at the abstract socket Xlib
    // tries first: it relays until the clients have sent silentAfter bytes
    // past their set-up, the first connection's answer held back for hold
    // and its first bytes given one at a time.
    bool StartInFrontOf(const std::string& serverDisplay, size_t silentAfter, std::chrono::milliseconds hold)
    {
        m_serverSocket = "/tmp/.X11-unix/X" + serverDisplay.substr(1);
        m_silentAfter = silentAfter;
        m_hold = hold;
        if (!Start(kAbstractSocket) || pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        m_thread = std::thread([this] { Relay(); });
        return true;
    }

    // As StartInFrontOf, but only the connections open when the clients have
    // sent silentAfter bytes go silent; later ones are relayed whole.
    bool StartFreezingOpenConnections(const std::string& serverDisplay, size_t silentAfter)
    {
        m_freezeOpenOnly = true;
        return StartInFrontOf(serverDisplay, silentAfter, std::chrono::milliseconds(0));
    }

    // In front of the test's X server (":N"): the first connection is taken
    // and its set-up left unread while a thread of this process runs, for
    // busy or until the client closes it, and then everything is relayed
    // whole. The process serving the display runs all that time: it is busy,
    // not silent (as a server waiting for a processor is).
    bool StartBusyInFrontOf(const std::string& serverDisplay, std::chrono::milliseconds busy)
    {
        m_busy = busy;
        return StartInFrontOf(serverDisplay, SIZE_MAX, std::chrono::milliseconds(0));
    }

    // In front of the test's X server (":N"): every connection's set-up is
    // relayed and answered, and then nothing more of it is read or relayed.
    bool StartGreetingOnly(const std::string& serverDisplay)
    {
        m_greetingOnly = true;
        return StartInFrontOf(serverDisplay, SIZE_MAX, std::chrono::milliseconds(0));
    }

    // In front of the test's X server (":N"): everything is relayed, but
    // the clients' bytes are taken at most bytesPerSecond a second, from
    // the start (or relayed whole until SlowDown when 0).
    bool StartSlow(const std::string& serverDisplay, size_t bytesPerSecond)
    {
        SlowDown(bytesPerSecond);
        return StartInFrontOf(serverDisplay, SIZE_MAX, std::chrono::milliseconds(0));
    }
    // In front of the test's X server (":N"): everything is relayed, whole
    // until the clients have sent slowAfter bytes past their set-up, and
    // from then on at most bytesPerSecond a second.
    bool StartSlowAfter(const std::string& serverDisplay, size_t slowAfter, size_t bytesPerSecond)
    {
        m_slowAfter = slowAfter;
        m_laterRate = bytesPerSecond;
        return StartInFrontOf(serverDisplay, SIZE_MAX, std::chrono::milliseconds(0));
    }
    // From now on the clients' bytes are taken at most bytesPerSecond a
    // second (0: as fast as they come).
    void SlowDown(size_t bytesPerSecond)
    {
        m_slowSince = std::chrono::steady_clock::now().time_since_epoch().count();
        m_slowTaken = 0;
        m_rate = bytesPerSecond;
    }
    // A client has bytes the slow relay has not taken yet: it waits on it.
    bool IsHoldingBack() const { return m_heldBack; }

    void Stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
        {
            if (write(m_wake[1], "x", 1) < 0)
            {
                // The thread ends at its next poll anyway.
            }
            m_thread.join();
        }
        for (int descriptor : {m_wake[0], m_wake[1]})
        {
            if (descriptor >= 0)
                close(descriptor);
        }
        m_wake[0] = m_wake[1] = -1;
        for (const Link& link : m_links)
        {
            close(link.client);
            close(link.server);
        }
        m_links.clear();
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        if (!m_file.empty())
            unlink(m_file.c_str());
        m_file.clear();
        Release();
    }

    const std::string& GetDisplay() const { return m_display; }
    // The relay went silent (the clients sent their bytes).
    bool IsSilent() const { return m_silent; }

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
        else if (Reserve(number) && (kind == kAbstractSocket || !AbstractTaken(name)))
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
        Release();
        return false;
    }

    // Takes the number's lock file, as X servers do, so that a display of
    // another test process never takes the same number in the other kind
    // of local socket (a client would reach the abstract one first). A lock
    // whose process is gone is taken over. False when another holds it.
    bool Reserve(int number)
    {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const int file = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (file >= 0)
            {
                char pid[16];
                const int length = snprintf(pid, sizeof(pid), "%10d\n", static_cast<int>(getpid()));
                const bool written = write(file, pid, static_cast<size_t>(length)) == length;
                close(file);
                m_lock = lock;
                return written;
            }
            if (errno != EEXIST)
                return false;
            char text[16] = {};
            const int held = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = held >= 0 ? read(held, text, sizeof(text) - 1) : -1;
            if (held >= 0)
                close(held);
            const long owner = got > 0 ? strtol(text, nullptr, 10) : 0;
            if (owner <= 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)
                return false;
            unlink(lock.c_str());
        }
        return false;
    }
    void Release()
    {
        if (!m_lock.empty())
            unlink(m_lock.c_str());
        m_lock.clear();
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

    static const int kPollMilliseconds = 50;
    static const size_t kChunk = 65536;
    // The set-up's answer of a refusal with no reason: failed, reason
    // length 0, protocol 11.0, no further words.
    static constexpr unsigned char kRefusal[8] = {0, 0, 11, 0, 0, 0, 0, 0};
    // How many of an answer's first bytes come one at a time, and how far apart.
    static const size_t kPieces = 4;
    static constexpr std::chrono::milliseconds kPieceGap{100};

    struct Link
    {
        int client;
        int server;
        // The server has answered the set-up: the client's bytes count.
        bool answered;
        // The first connection's: its answer is held back.
        bool slow;
        // Taken before the silence: its bytes count, and the silence is its.
        bool counted;
        // What is held back for the client, and from when it may go.
        std::string held;
        std::chrono::steady_clock::time_point release;
        size_t piecesLeft;
    };

    // Waits for the listener or the wake pipe; false when stopping.
    bool WaitFor(int descriptor, short events, int milliseconds = -1) const
    {
        pollfd watched[2] = {{m_wake[0], POLLIN, 0}, {descriptor, events, 0}};
        return poll(watched, 2, milliseconds) > 0 && !watched[0].revents && !m_stopping;
    }

    void Answer(std::chrono::milliseconds hold)
    {
        if (!WaitFor(m_listener, POLLIN))
            return;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        char setUp[12];
        for (size_t got = 0; got < sizeof(setUp) && WaitFor(client, POLLIN);)
        {
            const ssize_t read = recv(client, setUp + got, sizeof(setUp) - got, 0);
            if (read <= 0)
                break;
            got += static_cast<size_t>(read);
        }
        WaitFor(-1, 0, static_cast<int>(hold.count()));
        for (size_t sent = 0; sent < sizeof(kRefusal) && !m_stopping; ++sent)
        {
            if (send(client, kRefusal + sent, 1, MSG_NOSIGNAL) != 1)
                break;
            if (sent + 1 < kPieces)
                WaitFor(-1, 0, static_cast<int>(kPieceGap.count()));
        }
        close(client);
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

    static bool SendAll(int to, const char* bytes, size_t count)
    {
        for (size_t done = 0; done < count;)
        {
            // A client may close before all of the answer reached it (a
            // probe that waits only for the answer's first bytes): no SIGPIPE.
            const ssize_t put = send(to, bytes + done, count - done, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            done += static_cast<size_t>(put);
        }
        return true;
    }

    // How many of the clients' bytes the slow relay may take now.
    size_t SlowRoom() const
    {
        const size_t rate = m_rate;
        if (rate == 0)
            return SIZE_MAX;
        const std::chrono::steady_clock::duration since(std::chrono::steady_clock::now().time_since_epoch().count() -
                                                        m_slowSince);
        const size_t allowed = static_cast<size_t>(std::chrono::duration<double>(since).count() * rate);
        return allowed > m_slowTaken ? allowed - m_slowTaken : 0;
    }

    // Moves what one side sent to the other; false when the side closed.
    // The client's bytes past the set-up are counted, and once they reach
    // silentAfter the rest stays unread and the relay goes silent. The
    // first connection's answer is held back.
    bool Forward(Link& link, bool fromClient)
    {
        char bytes[kChunk];
        const bool counted = fromClient && link.answered && link.counted;
        SlowOnceReached(counted);
        size_t room = counted ? std::min(sizeof(bytes), m_silentAfter - m_sent) : sizeof(bytes);
        // Whole up to the byte the relay slows at.
        if (counted && m_slowAfter != SIZE_MAX)
            room = std::min(room, m_slowAfter - m_sent);
        if (fromClient)
            room = std::min(room, SlowRoom());
        if (room == 0)
        {
            m_silent = m_silent || (counted && m_sent >= m_silentAfter);
            return true;
        }
        const ssize_t got = read(fromClient ? link.client : link.server, bytes, room);
        if (got <= 0)
            return false;
        size_t count = static_cast<size_t>(got);
        if (fromClient)
            m_slowTaken += count;
        if (!fromClient && link.slow && (!link.answered || !link.held.empty()))
        {
            if (!link.answered)
            {
                link.release = std::chrono::steady_clock::now() + m_hold;
                link.piecesLeft = kPieces;
            }
            link.answered = true;
            link.held.append(bytes, count);
            return true;
        }
        link.answered = link.answered || !fromClient;
        if (!SendAll(fromClient ? link.server : link.client, bytes, count))
            return false;
        if (counted)
        {
            m_sent += count;
            m_silent = m_sent >= m_silentAfter;
        }
        SlowOnceReached(counted);
        return true;
    }

    // The relay slows once the clients' bytes reached where it was asked to.
    void SlowOnceReached(bool counted)
    {
        if (!counted || m_sent < m_slowAfter)
            return;
        m_slowAfter = SIZE_MAX;
        SlowDown(m_laterRate);
    }

    // Gives the held answer's next piece once it is due; false when the
    // client closed.
    static bool Release(Link& link)
    {
        const auto now = std::chrono::steady_clock::now();
        if (link.held.empty() || now < link.release)
            return true;
        const size_t count = link.piecesLeft > 0 ? 1 : link.held.size();
        if (!SendAll(link.client, link.held.data(), count))
            return false;
        link.held.erase(0, count);
        if (link.piecesLeft > 0)
            --link.piecesLeft;
        link.release = now + kPieceGap;
        return true;
    }

    // The link moves nothing more.
    bool IsFrozen(const Link& link) const { return m_silent && link.counted; }

    // The first connection waits, its bytes unread, while this thread runs.
    void BeBusy()
    {
        if (!WaitFor(m_listener, POLLIN))
            return;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const auto until = std::chrono::steady_clock::now() + m_busy;
        for (volatile unsigned long work = 0; std::chrono::steady_clock::now() < until && !m_stopping; work = work + 1)
        {
            pollfd closed = {client, POLLRDHUP, 0};
            if (poll(&closed, 1, 0) > 0 && (closed.revents & (POLLRDHUP | POLLHUP)))
                break;
        }
        const int server = ConnectToServer();
        if (server < 0)
        {
            close(client);
            return;
        }
        m_links.push_back({client, server, false, false, true, std::string(), {}, 0});
        ++m_accepted;
    }

    void Relay()
    {
        if (m_busy.count() > 0)
            BeBusy();
        while ((!m_silent || m_freezeOpenOnly) && !m_stopping)
        {
            std::vector<pollfd> watched = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Link& link : m_links)
            {
                // A greeted client's requests stay unread, and so do those
                // the slow relay has no room for yet.
                int waiting = 0;
                const bool throttled = m_rate != 0 && SlowRoom() == 0;
                if (throttled && ioctl(link.client, FIONREAD, &waiting) == 0 && waiting > 0)
                    m_heldBack = true;
                const bool deaf = IsFrozen(link) || (m_greetingOnly && link.answered) || throttled;
                watched.push_back({deaf ? -1 : link.client, POLLIN, 0});
                watched.push_back({IsFrozen(link) ? -1 : link.server, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), kPollMilliseconds) < 0 || watched[0].revents)
                return;
            // Links added by the accept are polled from the next pass on.
            const size_t polled = m_links.size();
            if (watched[1].revents & POLLIN)
                Accept();
            std::vector<Link> kept;
            for (size_t i = 0; i < m_links.size(); ++i)
            {
                Link& link = m_links[i];
                bool open = IsFrozen(link) || Release(link);
                if (i < polled && open && !IsFrozen(link) && watched[2 + 2 * i].revents)
                    open = Forward(link, true);
                if (i < polled && open && !IsFrozen(link) && watched[3 + 2 * i].revents)
                    open = Forward(link, false);
                if (open)
                    kept.push_back(link);
                else
                {
                    close(link.client);
                    close(link.server);
                }
            }
            m_links.swap(kept);
        }
        // Silent: the connections stay open, and nothing more moves.
        WaitFor(-1, 0);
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
        m_links.push_back({client, server, false, m_accepted++ == 0, !m_silent, std::string(), {}, 0});
    }

    int m_listener = -1;
    std::string m_display;
    // The socket file made, removed at the end.
    std::string m_file;
    // The number's lock file, while this display holds it.
    std::string m_lock;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    // The relay's server, and its links.
    std::string m_serverSocket;
    size_t m_silentAfter = 0;
    std::chrono::milliseconds m_hold{0};
    std::chrono::milliseconds m_busy{0};
    size_t m_sent = 0;
    unsigned m_accepted = 0;
    // Where the relay slows (SIZE_MAX: nowhere, or done), and to what rate.
    size_t m_slowAfter = SIZE_MAX;
    size_t m_laterRate = 0;
    std::atomic<bool> m_silent{false};
    bool m_greetingOnly = false;
    // The slow relay's rate (0: none), since when, and what it took since.
    std::atomic<size_t> m_rate{0};
    std::atomic<std::chrono::steady_clock::rep> m_slowSince{0};
    std::atomic<size_t> m_slowTaken{0};
    std::atomic<bool> m_heldBack{false};
    bool m_freezeOpenOnly = false;
    std::vector<Link> m_links;
};
