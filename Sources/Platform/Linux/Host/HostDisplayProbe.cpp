#include "HostDisplayProbe.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <netdb.h>
#include <poll.h>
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

int RemainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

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

Outcome ConnectLocal(const Address& address, Clock::time_point deadline, int& connection)
{
    sockaddr_un name = {};
    name.sun_family = AF_UNIX;
    const bool abstract = address.kind == Address::kAbstractSocket;
    if (address.where.size() + 1 > sizeof(name.sun_path))
        return kFailed;
    std::memcpy(name.sun_path + (abstract ? 1 : 0), address.where.data(), address.where.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + address.where.size());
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
        if (full && Clock::now() + kRetry < deadline)
        {
            std::this_thread::sleep_for(kRetry);
            continue;
        }
        close(connection);
        connection = -1;
        return outcome;
    }
}

// One address of a host: kConnected, kAbsent when refused or unreachable.
Outcome ConnectTo(const addrinfo& where, Clock::time_point deadline, int& connection)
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
        while ((ready = poll(&pending, 1, RemainingMilliseconds(deadline))) < 0 && errno == EINTR)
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

Outcome ConnectTCP(const Address& address, Clock::time_point deadline, int& connection)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.where.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0)
        return kFailed;
    Outcome outcome = kAbsent;
    for (const addrinfo* where = found; where && outcome == kAbsent; where = where->ai_next)
        outcome = ConnectTo(*where, deadline, connection);
    freeaddrinfo(found);
    return outcome;
}

// Whether the connected display says anything (or closes) before the
// deadline, once it has the set-up.
bool AnswersSetUp(int connection, Clock::time_point deadline)
{
    if (send(connection, kSetUp, sizeof(kSetUp), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
        return true;
    pollfd answer = {connection, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&answer, 1, RemainingMilliseconds(deadline))) < 0 && errno == EINTR)
    {
    }
    return ready != 0;
}
} // namespace

bool HostDisplayProbe::DisplayAnswers(const std::string& display, double seconds, std::string& failure)
{
    std::vector<Address> addresses;
    if (!ParseDisplay(display, addresses))
        return true;
    const auto deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(std::ceil(seconds * 1e6)));
    for (const Address& address : addresses)
    {
        int connection = -1;
        const Outcome outcome = address.kind == Address::kTCP ? ConnectTCP(address, deadline, connection)
                                                               : ConnectLocal(address, deadline, connection);
        if (outcome == kAbsent)
            continue;
        bool answered = outcome == kFailed;
        if (outcome == kConnected)
        {
            answered = AnswersSetUp(connection, deadline);
            close(connection);
        }
        if (!answered)
        {
            char waited[32];
            std::snprintf(waited, sizeof(waited), "%g", seconds);
            failure = "the X display '" + display + "' did not answer within " + waited + " seconds";
        }
        return answered;
    }
    return true;
}

bool HostDisplayProbe::Answers(std::string& failure)
{
    static std::string s_silence;
    if (!s_silence.empty())
    {
        failure = s_silence;
        return false;
    }
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!display || !display[0] || (driver && driver[0] && !std::strstr(driver, "x11")))
        return true;
    if (DisplayAnswers(display, kAnswerSeconds, failure))
        return true;
    s_silence = failure;
    EngineCore::Log::MessageF(EngineCore::kLogCategoryRendering, "No window opens: %s", failure.c_str());
    return false;
}

} // namespace Platform
} // namespace Orrery
