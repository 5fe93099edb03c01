#include "HostDisplayProbe.h"

#include "HostDisplayWatch.h"

#include "HostSocketPeer.h"

#include "EngineCore/LowLevel/Core/ScopeGuard.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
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
// first), protocol 11.0, the authorization's name and data lengths, then
// both, each padded to 4 bytes.
const unsigned char kByteOrder = 'l';
const unsigned char kProtocolMajor = 11;
// The set-up's answer: its status first (accepted, refused, or asked for
// more), the length of the rest in 4-byte units at bytes 6 and 7.
const size_t kSetUpHeadBytes = 8;
const unsigned char kSetUpAccepted = 1;
// GetInputFocus, the smallest request with a reply (4 bytes, one unit),
// and the length of a reply (or of an error or event, which answer too).
const unsigned char kGetInputFocus[4] = {43, 0, 1, 0};
const size_t kReplyBytes = 32;
// The only authorization the probe sends; a display wanting another
// refuses the set-up, which is an answer.
const char* const kCookieName = "MIT-MAGIC-COOKIE-1";
// The authority file's address families (Xlib's): a local connection is
// known by the machine's name.
const unsigned kFamilyInternet = 0;
const unsigned kFamilyInternet6 = 6;
const unsigned kFamilyLocal = 256;
const unsigned kFamilyWild = 65535;
// A listener whose queue is full is tried again this often (Xlib's own
// connect would wait for room).
const std::chrono::milliseconds kRetry(50);
// The longest single wait: the display's silence is counted in these, so
// that a wait the process was not let run through (stopped, or without a
// processor on a loaded machine) counts one at most.
const std::chrono::milliseconds kSlice(100);

// The display's silence, counted from the waits the process made for it.
// A wait through which the local server ran, or waited only for a
// processor, is not silence (a server starved on a loaded machine is slow),
// but counts toward the longest wait, which holds whatever the server does.
// The server is looked for, and at, after each silent wait. The main
// thread's waits after a stop signal, answered or not, count toward the
// stop's bound too (in afterStop, shared by the probe's silences; null for
// another thread's probe).
class Silence
{
public:
    Silence(double seconds, Clock::duration* afterStop)
        : m_bound(std::chrono::microseconds(static_cast<long long>(std::ceil(seconds * 1e6)))),
          m_longest(m_bound * HostDisplayProbe::kBusyAnswerFactor), m_seconds(seconds), m_afterStop(afterStop)
    {
    }
    // The connection whose server is judged (-1: none).
    void SetConnection(int connection) { m_connection = connection; }
    // The same connection as another's.
    void ShareServer(const Silence& other) { m_connection = other.m_connection; }
    // The display said nothing for the bound, or the stop's bound was spent.
    bool IsOver() const { return m_counted >= m_bound || m_waited >= m_longest || IsStopped(); }
    bool IsStopped() const { return m_afterStop && *m_afterStop >= kStopBound; }
    // The bound that held, in seconds.
    double GetHeldSeconds() const
    {
        const double bound = std::chrono::duration<double>(m_bound).count();
        return m_waited >= m_longest ? m_seconds * HostDisplayProbe::kBusyAnswerFactor
               : bound > m_seconds   ? m_seconds * HostDisplayProbe::kTakenAnswerFactor
                                     : m_seconds;
    }
    // A display that took what was sent is waited for this many times longer.
    void Lengthen(unsigned times) { m_bound = std::min(m_bound * times, m_longest); }
    // Waits one slice at most (less when the bound is nearer) for the
    // events: poll's answer, the slice counted when nothing came.
    int Wait(pollfd& what)
    {
        const auto begun = Clock::now();
        const auto slice = std::min<Clock::duration>({kSlice, m_bound - m_counted, m_longest - m_waited});
        if (slice <= Clock::duration::zero() || IsStopped())
            return 0;
        int ready = poll(&what, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready <= 0)
            Count(begun, slice);
        else
            CountStop(std::min<Clock::duration>(Clock::now() - begun, slice));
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
        const auto waited = std::min<Clock::duration>(Clock::now() - begun, most);
        CountStop(waited);
        m_waited += waited;
        if (m_connection < 0 || !HostDisplayProbe::IsServerBusy(m_connection))
            m_counted += waited;
    }
    void CountStop(Clock::duration waited)
    {
        if (m_afterStop && HostDisplayWatch::IsStopAsked())
            *m_afterStop += waited;
    }
    static constexpr std::chrono::milliseconds kStopBound{HostDisplayWatch::kStopMilliseconds};
    Clock::duration m_bound;
    const Clock::duration m_longest;
    const double m_seconds;
    Clock::duration* const m_afterStop;
    Clock::duration m_counted{0};
    Clock::duration m_waited{0};
    int m_connection = -1;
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
    // The display's number as the authority file keeps it ("0" for ":0").
    std::string number;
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
    addresses.push_back({Address::kFileSocket, path, 0, std::string()});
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
        addresses.push_back({Address::kTCP, host, kFirstPort + number, std::to_string(number)});
        return true;
    }
    const std::string path = kSocketBase + std::to_string(number);
    addresses.push_back({Address::kAbstractSocket, path, 0, std::to_string(number)});
    addresses.push_back({Address::kFileSocket, path, 0, std::to_string(number)});
    if (protocol.empty() && host.empty())
        addresses.push_back({Address::kTCP, "localhost", kFirstPort + number, std::to_string(number)});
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

// One record of the authority file: a family, an address, a display
// number (empty for any), and the authorization's name and data.
struct AuthorityRecord
{
    unsigned family = 0;
    std::string address, number, name, data;
};

// A field of the file: a 2-byte length, most significant first, then that
// many bytes; false when the file ends first.
bool ReadField(std::FILE* file, std::string& field)
{
    unsigned char length[2];
    if (std::fread(length, 1, sizeof(length), file) != sizeof(length))
        return false;
    field.assign(static_cast<size_t>(length[0] << 8 | length[1]), '\0');
    return field.empty() || std::fread(&field[0], 1, field.size(), file) == field.size();
}

bool ReadRecord(std::FILE* file, AuthorityRecord& record)
{
    unsigned char family[2];
    if (std::fread(family, 1, sizeof(family), file) != sizeof(family))
        return false;
    record.family = static_cast<unsigned>(family[0] << 8 | family[1]);
    return ReadField(file, record.address) && ReadField(file, record.number) && ReadField(file, record.name) &&
           ReadField(file, record.data);
}

// The family and address the authority file knows the connection's display
// by, as Xlib gives them: the machine's name for a local socket or the
// loopback (127.0.0.1 or ::1 only: another 127.x is known by its address,
// as xauth keeps it), else the peer's IP address.
bool PeerAuthorityAddress(int connection, unsigned& family, std::string& address)
{
    sockaddr_storage peer = {};
    socklen_t length = sizeof(peer);
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    if (peer.ss_family == AF_INET)
    {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in&>(peer).sin_addr);
        size = sizeof(in_addr);
    }
    else if (peer.ss_family == AF_INET6)
    {
        const in6_addr& ip = reinterpret_cast<sockaddr_in6&>(peer).sin6_addr;
        const bool mapped = IN6_IS_ADDR_V4MAPPED(&ip);
        // A mapped IPv4 address is the last bytes of the IPv6 one.
        bytes = ip.s6_addr + (mapped ? sizeof(in6_addr) - sizeof(in_addr) : 0);
        size = mapped ? sizeof(in_addr) : sizeof(in6_addr);
        if (!mapped && IN6_IS_ADDR_LOOPBACK(&ip))
            bytes = nullptr;
    }
    const unsigned char loopback[sizeof(in_addr)] = {127, 0, 0, 1};
    if (bytes && !(size == sizeof(in_addr) && std::memcmp(bytes, loopback, sizeof(loopback)) == 0))
    {
        family = size == sizeof(in_addr) ? kFamilyInternet : kFamilyInternet6;
        address.assign(reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    char host[256] = "";
    if (gethostname(host, sizeof(host) - 1) != 0)
        return false;
    family = kFamilyLocal;
    address = host;
    return true;
}

// The cookie Xlib would send for the display on this connection, from the
// authority file at path: the first record of its kind for the display's
// address and number; empty data when none.
AuthorityRecord Authorize(int connection, const Address& address, const std::string& path)
{
    AuthorityRecord found;
    unsigned family = 0;
    std::string where;
    if (path.empty() || address.number.empty() || !PeerAuthorityAddress(connection, family, where))
        return found;
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return found;
    AuthorityRecord record;
    while (ReadRecord(file, record))
    {
        const bool here = record.family == kFamilyWild || (record.family == family && record.address == where);
        if (here && (record.number.empty() || record.number == address.number) && record.name == kCookieName)
        {
            found = record;
            break;
        }
    }
    std::fclose(file);
    return found;
}

// The connection's set-up with the authorization (none when its data is
// empty).
std::string SetUpMessage(const AuthorityRecord& authorization)
{
    const std::string name = authorization.data.empty() ? std::string() : authorization.name;
    const std::string& data = authorization.data;
    const unsigned char head[12] = {kByteOrder,
                                    0,
                                    kProtocolMajor,
                                    0,
                                    0,
                                    0,
                                    static_cast<unsigned char>(name.size() & 0xff),
                                    static_cast<unsigned char>(name.size() >> 8),
                                    static_cast<unsigned char>(data.size() & 0xff),
                                    static_cast<unsigned char>(data.size() >> 8),
                                    0,
                                    0};
    std::string message(reinterpret_cast<const char*>(head), sizeof(head));
    for (const std::string* part : {&name, &data})
        message += *part + std::string((4 - part->size() % 4) % 4, '\0');
    return message;
}

// How the display met what was sent: it answered whole, closed the
// connection (or broke it), or stayed silent for the bound.
enum Heard
{
    kHeard,
    kClosed,
    kQuiet
};

// One message and its answer of count bytes (its first ones kept in head,
// when given): the display's silence is counted from the message on, and a
// display that took the message is waited for kTakenAnswerFactor times
// longer.
Heard Ask(int connection, const Address& address, Silence& silence, const std::string& message, size_t count,
          unsigned char* head, size_t headSize)
{
    // An answer read on with nothing sent has no message to take.
    bool taken = message.empty();
    for (size_t sent = 0; sent < message.size();)
    {
        const ssize_t put = send(connection, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return kClosed;
        sent += put > 0 ? static_cast<size_t>(put) : 0;
        pollfd room = {connection, POLLOUT, 0};
        if (sent < message.size() && silence.Wait(room) == 0 && silence.IsOver())
            return kQuiet;
    }
    pollfd answer = {connection, POLLIN, 0};
    unsigned char bytes[4096];
    for (size_t got = 0; got < count;)
    {
        answer.revents = 0;
        const int ready = silence.Wait(answer);
        if (ready == 0)
        {
            if (silence.IsOver())
                return kQuiet;
            if (!taken && HasTaken(connection, address))
            {
                taken = true;
                silence.Lengthen(HostDisplayProbe::kTakenAnswerFactor);
            }
            continue;
        }
        const ssize_t read = recv(connection, bytes, std::min(sizeof(bytes), count - got), MSG_DONTWAIT);
        if (read < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (read <= 0)
            return kClosed;
        for (size_t i = 0; i < static_cast<size_t>(read) && got + i < headSize; ++i)
            head[got + i] = bytes[i];
        got += static_cast<size_t>(read);
    }
    return kHeard;
}

// The talk that Xlib's open waits on: the connection's set-up (with the
// authorization Xlib would send) and, once the display accepted it, a
// request and its reply. True when the display answered both, refused the
// set-up, or closed (what it said is the video system's to say); false
// with the bound that held in waited when it was silent. A display that
// greets every connection and then answers nothing is silent.
bool Converses(int connection, const Address& address, const std::string& authority, Silence& silence,
               double seconds, Clock::duration* afterStop, double& waited)
{
    // Over TCP the server is not this machine's to judge.
    silence.SetConnection(address.kind == Address::kTCP ? -1 : connection);
    waited = seconds;
    unsigned char head[kSetUpHeadBytes] = {};
    Heard heard = Ask(connection, address, silence, SetUpMessage(Authorize(connection, address, authority)),
                      sizeof(head), head, sizeof(head));
    if (heard == kHeard)
    {
        // The rest of the set-up's answer, in 4-byte units.
        const size_t rest = 4u * (head[6] | (head[7] << 8));
        heard = Ask(connection, address, silence, std::string(), rest, nullptr, 0);
    }
    if (heard != kHeard)
    {
        waited = silence.GetHeldSeconds();
        return heard == kClosed;
    }
    if (head[0] != kSetUpAccepted)
        return true;
    Silence replySilence(seconds, afterStop);
    replySilence.ShareServer(silence);
    const std::string request(reinterpret_cast<const char*>(kGetInputFocus), sizeof(kGetInputFocus));
    heard = Ask(connection, address, replySilence, request, kReplyBytes, nullptr, 0);
    waited = replySilence.GetHeldSeconds();
    return heard != kQuiet;
}
} // namespace

std::string HostDisplayProbe::GetAuthorityFile()
{
    const char* named = std::getenv("XAUTHORITY");
    const char* home = std::getenv("HOME");
    return named && named[0] ? named : home && home[0] ? std::string(home) + "/.Xauthority" : "";
}

bool HostDisplayProbe::DisplayAnswers(const std::string& display, double seconds, std::string& failure, int* held,
                                      const char* authority, bool mainThread)
{
    std::vector<Address> addresses;
    if (!ParseDisplay(display, addresses))
        return true;
    const std::string authorityFile = authority ? authority : GetAuthorityFile();
    Clock::duration stopWaits{0};
    Clock::duration* afterStop = mainThread ? &stopWaits : nullptr;
    // The main thread's waits after a stop are its time on the display.
    const EngineCore::ScopeGuard counted([&stopWaits] {
        if (stopWaits > Clock::duration::zero())
            HostDisplayWatch::CountProbeWaitAfterStop(std::chrono::duration<double>(stopWaits).count());
    });
    Silence silence(seconds, afterStop);
    for (const Address& address : addresses)
    {
        int connection = -1;
        const Outcome outcome = address.kind == Address::kTCP ? ConnectTCP(address, silence, connection)
                                                               : ConnectLocal(address, silence, connection);
        if (outcome == kAbsent)
            continue;
        bool answered = outcome == kFailed;
        double waited = silence.GetHeldSeconds();
        if (outcome == kConnected)
        {
            answered = Converses(connection, address, authorityFile, silence, seconds, afterStop, waited);
            if (answered && held)
                *held = connection;
            else
                close(connection);
        }
        if (!answered && silence.IsStopped())
            failure = "the X display '" + display + "' was still waited on when the run was stopped";
        else if (!answered)
        {
            char bound[32];
            std::snprintf(bound, sizeof(bound), "%g", waited);
            failure = "the X display '" + display + "' did not answer within " + bound + " seconds";
        }
        return answered;
    }
    return true;
}

const char* HostDisplayProbe::GetDisplayName()
{
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!display || !display[0] || (driver && driver[0] && !std::strstr(driver, "x11")))
        return nullptr;
    return display;
}

bool HostDisplayProbe::IsServerBusy(int connection)
{
    const int server = HostSocketPeer::FindPeerProcess(connection);
    return server == HostSocketPeer::kUnknown ||
           (server != HostSocketPeer::kNotLocal && HostSocketPeer::IsBusy(server));
}

bool HostDisplayProbe::IsDisplayConnection(const std::string& display, int connection)
{
    std::vector<Address> addresses;
    sockaddr_storage peer = {};
    socklen_t length = sizeof(peer);
    if (!ParseDisplay(display, addresses) ||
        getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    for (const Address& address : addresses)
    {
        if (address.kind == Address::kTCP && (peer.ss_family == AF_INET || peer.ss_family == AF_INET6))
        {
            // The port alone: the host was named, and resolving it here could wait.
            const in_port_t port = peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(peer).sin_port
                                                             : reinterpret_cast<sockaddr_in6&>(peer).sin6_port;
            if (ntohs(port) == address.port)
                return true;
            continue;
        }
        sockaddr_un name;
        const socklen_t size = address.kind == Address::kTCP ? 0 : LocalName(address, name);
        // A path's length may or may not count its closing zero.
        const auto& path = reinterpret_cast<const sockaddr_un&>(peer).sun_path;
        const size_t have = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        const size_t want = size > offsetof(sockaddr_un, sun_path) ? size - offsetof(sockaddr_un, sun_path) : 0;
        const bool named = want > 0 && peer.ss_family == AF_UNIX && have >= want && have <= want + 1 &&
                           std::memcmp(path, name.sun_path, want) == 0 && (have == want || path[want] == '\0');
        if (named)
            return true;
    }
    return false;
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
    if (DisplayAnswers(display, kAnswerSeconds, failure, &s_held, nullptr, true))
        return true;
    // Said by the window's start, which gives up on it: once.
    s_silence = failure;
    return false;
}

} // namespace Platform
} // namespace Orrery
