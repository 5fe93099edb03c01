#include "HostDisplayProbe.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace Orrery {
namespace Platform {

namespace {
using Clock = std::chrono::steady_clock;

// A local display's socket, by its number.
const char* const kSocketBase = "/tmp/.X11-unix/X";
// A display's TCP port is this plus its number.
const int kFirstPort = 6000;
const int kMostDisplayNumber = 65535 - kFirstPort;
// The connection's set-up, as Xlib opens it: byte order (least significant
// first), protocol 11.0, no authorization. A server answers it whatever it
// thinks of the authorization (accepted, refused, or asked for more).
const unsigned char kSetUp[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// A listener whose queue is full is tried again this often (Xlib's own
// connect would wait for room).
const std::chrono::milliseconds kRetry(50);
// The longest single wait: the display's silence is counted in these, so
// that a wait the process was not let run through (stopped, or without a
// processor on a loaded machine) counts one at most.
const std::chrono::milliseconds kSlice(100);

// The display's silence, counted from the waits the process made for it.
class Silence
{
public:
    explicit Silence(double seconds)
        : m_bound(std::chrono::microseconds(static_cast<long long>(std::ceil(seconds * 1e6))))
    {
    }
    // The display said nothing for the bound.
    bool IsOver() const { return m_counted >= m_bound; }
    // A display that took what was sent is waited for this many times longer.
    void Lengthen(unsigned times) { m_bound *= times; }
    // Waits one slice at most (less when the bound is nearer) for the
    // events: poll's answer, the slice counted when nothing came.
    int Wait(pollfd& what)
    {
        const auto begun = Clock::now();
        const auto slice = std::min<Clock::duration>(kSlice, m_bound - m_counted);
        if (slice <= Clock::duration::zero())
            return 0;
        int ready = poll(&what, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready <= 0)
            Count(begun, slice);
        if (ready < 0 && errno == EINTR)
            ready = 0;
        return ready;
    }
    // Sleeps for a retry, counted as silence.
    void Pause(std::chrono::milliseconds pause)
    {
        const auto begun = Clock::now();
        std::this_thread::sleep_for(pause);
        Count(begun, pause);
    }

private:
    void Count(Clock::time_point begun, Clock::duration most)
    {
        m_counted += std::min<Clock::duration>(Clock::now() - begun, most);
    }
    Clock::duration m_bound;
    Clock::duration m_counted{0};
};

// Where the display's connection may go, in the order Xlib tries them.
struct Address
{
    enum Kind
    {
        kAbstractSocket,
        kFileSocket,
        kTCP
    } kind;
    std::string where;
    int port;
};

// How a connection attempt went.
enum Outcome
{
    kConnected,
    // Nothing listens there: the next address is tried.
    kAbsent,
    // The time ran out before the connection was taken.
    kSilent,
    // Anything else, which the video system will say.
    kFailed
};

// A display named by a socket's path (with ".screen" after it or not).
bool ParsePath(const std::string& name, std::vector<Address>& addresses)
{
    struct stat found;
    std::string path = name;
    if (stat(path.c_str(), &found) != 0)
    {
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos || dot + 1 == path.size() ||
            path.find_first_not_of("0123456789", dot + 1) != std::string::npos)
            return false;
        path.erase(dot);
        if (stat(path.c_str(), &found) != 0)
            return false;
    }
    addresses.push_back({Address::kFileSocket, path, 0});
    return true;
}

// [protocol/][host]:number[.screen], or a socket's path; false for a name
// the probe does not know (DECnet's "host::number", a malformed one).
bool ParseDisplay(const std::string& name, std::vector<Address>& addresses)
{
    if (!name.empty() && name[0] == '/')
        return ParsePath(name, addresses);
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos || (colon > 0 && name[colon - 1] == ':'))
        return false;
    const size_t dot = name.find('.', colon);
    const std::string digits = name.substr(colon + 1, dot == std::string::npos ? std::string::npos : dot - colon - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::atoi(digits.c_str());
    if (number > kMostDisplayNumber)
        return false;
    std::string host = name.substr(0, colon), protocol;
    const size_t slash = host.find('/');
    if (slash != std::string::npos)
    {
        protocol = host.substr(0, slash);
        host.erase(0, slash + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (protocol != "unix" && !host.empty() && host != "unix")
    {
        addresses.push_back({Address::kTCP, host, kFirstPort + number});
        return true;
    }
    const std::string path = kSocketBase + std::to_string(number);
    addresses.push_back({Address::kAbstractSocket, path, 0});
    addresses.push_back({Address::kFileSocket, path, 0});
    if (protocol.empty() && host.empty())
        addresses.push_back({Address::kTCP, "localhost", kFirstPort + number});
    return true;
}

// The address's socket address; its length, 0 for a path too long for one.
socklen_t LocalName(const Address& address, sockaddr_un& name)
{
    name = {};
    if (address.where.size() + 1 > sizeof(name.sun_path))
        return 0;
    name.sun_family = AF_UNIX;
    const bool abstract = address.kind == Address::kAbstractSocket;
    std::memcpy(name.sun_path + (abstract ? 1 : 0), address.where.data(), address.where.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + address.where.size());
}

Outcome ConnectLocal(const Address& address, Silence& silence, int& connection)
{
    sockaddr_un name;
    const socklen_t length = LocalName(address, name);
    if (length == 0)
        return kFailed;
    connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0)
        return kFailed;
    for (;;)
    {
        if (connect(connection, reinterpret_cast<const sockaddr*>(&name), length) == 0)
            return kConnected;
        if (errno == EINTR)
            continue;
        const bool full = errno == EAGAIN;
        const Outcome outcome = full ? kSilent : errno == ENOENT || errno == ECONNREFUSED ? kAbsent : kFailed;
        if (full && !silence.IsOver())
        {
            silence.Pause(kRetry);
            continue;
        }
        close(connection);
        connection = -1;
        return outcome;
    }
}

// One address of a host: kConnected, kAbsent when refused or unreachable.
Outcome ConnectTo(const addrinfo& where, Silence& silence, int& connection)
{
    connection = socket(where.ai_family, where.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, where.ai_protocol);
    if (connection < 0)
        return kAbsent;
    Outcome outcome = kAbsent;
    if (connect(connection, where.ai_addr, where.ai_addrlen) == 0)
        outcome = kConnected;
    else if (errno == EINPROGRESS)
    {
        pollfd pending = {connection, POLLOUT, 0};
        int ready = 0;
        while ((ready = silence.Wait(pending)) == 0 && !silence.IsOver())
        {
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (ready == 0)
            outcome = kSilent;
        else if (ready > 0 && getsockopt(connection, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            outcome = kConnected;
    }
    if (outcome != kConnected)
    {
        close(connection);
        connection = -1;
    }
    return outcome;
}

Outcome ConnectTCP(const Address& address, Silence& silence, int& connection)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.where.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0)
        return kFailed;
    Outcome outcome = kAbsent;
    for (const addrinfo* where = found; where && outcome == kAbsent; where = where->ai_next)
        outcome = ConnectTo(*where, silence, connection);
    freeaddrinfo(found);
    return outcome;
}

// The display has read what was sent on a local connection: it serves
// the connection, slowly perhaps. (A TCP connection's bytes are taken by
// the system, whatever the display does.)
bool HasTaken(int connection, const Address& address)
{
    int unread = 0;
    return address.kind != Address::kTCP && ioctl(connection, SIOCOUTQ, &unread) == 0 && unread == 0;
}

// Whether the connected display says anything (or closes) before it has
// been silent for the bound, once it has the set-up: any byte of an answer
// is one. A display that took the set-up is waited for
// kTakenAnswerFactor times longer.
bool AnswersSetUp(int connection, const Address& address, Silence& silence, bool& taken)
{
    if (send(connection, kSetUp, sizeof(kSetUp), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
        return true;
    pollfd answer = {connection, POLLIN, 0};
    while (!silence.IsOver())
    {
        answer.revents = 0;
        if (silence.Wait(answer) != 0)
            return true;
        if (!taken && HasTaken(connection, address))
        {
            taken = true;
            silence.Lengthen(HostDisplayProbe::kTakenAnswerFactor);
        }
    }
    return false;
}

// Every address where the display may be connected to (ParseDisplay's),
// as what getpeername gives for a connection there; TCP by its port.
bool IsDisplayPeer(int descriptor, const std::vector<Address>& addresses)
{
    sockaddr_storage peer = {};
    socklen_t length = sizeof(peer);
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    for (const Address& address : addresses)
    {
        if (address.kind == Address::kTCP && (peer.ss_family == AF_INET || peer.ss_family == AF_INET6))
        {
            const in_port_t port = peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(peer).sin_port
                                                             : reinterpret_cast<sockaddr_in6&>(peer).sin6_port;
            if (ntohs(port) == address.port)
                return true;
        }
        else if (address.kind != Address::kTCP && peer.ss_family == AF_UNIX)
        {
            // A socket file's path comes back with its terminating zero or
            // without; an abstract name exactly as it was bound.
            const sockaddr_un& named = reinterpret_cast<const sockaddr_un&>(peer);
            const size_t room = length - std::min<size_t>(length, offsetof(sockaddr_un, sun_path));
            const std::string path(named.sun_path, strnlen(named.sun_path, std::min(room, sizeof(named.sun_path))));
            sockaddr_un name;
            const socklen_t expected = LocalName(address, name);
            if (address.kind == Address::kFileSocket
                    ? path == address.where
                    : expected != 0 && length == expected && std::memcmp(&peer, &name, expected) == 0)
                return true;
        }
    }
    return false;
}

// Every descriptor number the process may have open: those below its
// descriptor limit (capped); each is asked of itself by fstat.
int DescriptorBound()
{
    const int kMostTried = 65536;
    rlimit limit = {};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(kMostTried)
               ? static_cast<int>(limit.rlim_cur)
               : kMostTried;
}
} // namespace

bool HostDisplayProbe::DisplayAnswers(const std::string& display, double seconds, std::string& failure, int* held)
{
    std::vector<Address> addresses;
    if (!ParseDisplay(display, addresses))
        return true;
    Silence silence(seconds);
    for (const Address& address : addresses)
    {
        int connection = -1;
        const Outcome outcome = address.kind == Address::kTCP ? ConnectTCP(address, silence, connection)
                                                               : ConnectLocal(address, silence, connection);
        if (outcome == kAbsent)
            continue;
        bool answered = outcome == kFailed, taken = false;
        if (outcome == kConnected)
        {
            answered = AnswersSetUp(connection, address, silence, taken);
            if (answered && held)
                *held = connection;
            else
                close(connection);
        }
        if (!answered)
        {
            char waited[32];
            std::snprintf(waited, sizeof(waited), "%g", taken ? seconds * kTakenAnswerFactor : seconds);
            failure = "the X display '" + display + "' did not answer within " + waited + " seconds";
        }
        return answered;
    }
    return true;
}

void HostDisplayProbe::ShutConnections(const std::string& display)
{
    std::vector<Address> addresses;
    if (!ParseDisplay(display, addresses))
        return;
    for (int descriptor = 0, bound = DescriptorBound(); descriptor < bound; ++descriptor)
    {
        struct stat found;
        if (fstat(descriptor, &found) == 0 && S_ISSOCK(found.st_mode) && IsDisplayPeer(descriptor, addresses))
            shutdown(descriptor, SHUT_RDWR);
    }
}

const char* HostDisplayProbe::GetDisplayName()
{
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!display || !display[0] || (driver && driver[0] && !std::strstr(driver, "x11")))
        return nullptr;
    return display;
}

namespace {
// The probe's connection to a display that answered, until the video system
// has its own.
int s_held = -1;
} // namespace

void HostDisplayProbe::Release()
{
    if (s_held >= 0)
        close(s_held);
    s_held = -1;
}

bool HostDisplayProbe::Answers(std::string& failure)
{
    static std::string s_silence;
    if (!s_silence.empty())
    {
        failure = s_silence;
        return false;
    }
    const char* display = GetDisplayName();
    if (!display)
        return true;
    Release();
    if (DisplayAnswers(display, kAnswerSeconds, failure, &s_held))
        return true;
    s_silence = failure;
    EngineCore::Log::MessageF(EngineCore::kLogCategoryRendering, "No window opens: %s", failure.c_str());
    return false;
}

} // namespace Platform
} // namespace Orrery
