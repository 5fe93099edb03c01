#include "HostSocketPeer.h"

#include "../Process/HostTaskState.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

namespace {
// The most descriptors read in looking for a connection's other end.
const size_t kMostDescriptors = 16384;
// A chain of waits on children is followed this deep at most.
const int kMostWaitDepth = 4;

// What the system's socket diagnostics say of a local socket: the inode of
// its other end (0 for one still in a listener's queue, which has none
// yet), and the bytes queued to it that it has not read (a buffer read in
// part counts only its unread part).
struct UnixSocketState
{
    unsigned long peer = 0;
    long unread = -1;
};

// Each ask's number, so that an answer is known as the one to it.
std::atomic<uint32_t> s_sequence{0};

// Asks the system's socket diagnostics, on the socket given, about the
// local socket of that inode; false when they cannot say.
bool DescribeUnixSocket(int diagnostics, unsigned long inode, UnixSocketState& state)
{
    struct
    {
        nlmsghdr head;
        unix_diag_req request;
    } ask = {};
    ask.head.nlmsg_len = sizeof(ask);
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.head.nlmsg_seq = ++s_sequence;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0u;
    ask.request.udiag_ino = static_cast<unsigned>(inode);
    ask.request.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    ask.request.udiag_cookie[0] = ask.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    state = UnixSocketState();
    bool said = false;
    alignas(nlmsghdr) char bytes[8192];
    // An answer left from an ask that failed part-way is not this one's.
    while (recv(diagnostics, bytes, sizeof(bytes), MSG_DONTWAIT) > 0)
    {
    }
    // The system answers within the send: nothing is waited for.
    ssize_t got = sendto(diagnostics, &ask, sizeof(ask), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
                          static_cast<ssize_t>(sizeof(ask))
                      ? recv(diagnostics, bytes, sizeof(bytes), MSG_DONTWAIT)
                      : -1;
    for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(bytes);
         got > 0 && NLMSG_OK(message, static_cast<size_t>(got)) && message->nlmsg_type == SOCK_DIAG_BY_FAMILY;
         message = NLMSG_NEXT(message, got))
    {
        const auto* found = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
        if (message->nlmsg_seq != ask.head.nlmsg_seq || message->nlmsg_len < NLMSG_LENGTH(sizeof(*found)) ||
            found->udiag_ino != inode)
            continue;
        said = true;
        int rest = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(*found)));
        for (const rtattr* attribute = reinterpret_cast<const rtattr*>(found + 1); RTA_OK(attribute, rest);
             attribute = RTA_NEXT(attribute, rest))
        {
            uint32_t peer = 0;
            unix_diag_rqlen queues = {};
            if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(peer))
            {
                std::memcpy(&peer, RTA_DATA(attribute), sizeof(peer));
                state.peer = peer;
            }
            else if (attribute->rta_type == UNIX_DIAG_RQLEN && RTA_PAYLOAD(attribute) >= sizeof(queues))
            {
                std::memcpy(&queues, RTA_DATA(attribute), sizeof(queues));
                state.unread = static_cast<long>(queues.udiag_rqueue);
            }
        }
    }
    return said;
}

// The state of a descriptor's local socket, asked on the diagnostics socket
// given; false for another file.
bool DescribeConnection(int diagnostics, int connection, UnixSocketState& state)
{
    struct stat own;
    return diagnostics >= 0 && fstat(connection, &own) == 0 && S_ISSOCK(own.st_mode) &&
           DescribeUnixSocket(diagnostics, own.st_ino, state);
}

// Whether the process holds the file its descriptors' links name so: 1 it
// does, 0 not, -1 its descriptors cannot be read. Each one read spends one
// of the budget.
int Holds(long process, const std::string& link, size_t& budget)
{
    DIR* descriptors = opendir(("/proc/" + std::to_string(process) + "/fd").c_str());
    if (!descriptors)
        return -1;
    char target[64];
    int held = 0;
    while (held == 0 && budget > 0)
    {
        const dirent* entry = readdir(descriptors);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        --budget;
        const ssize_t size = readlinkat(dirfd(descriptors), entry->d_name, target, sizeof(target));
        held = size > 0 && static_cast<size_t>(size) == link.size() && std::memcmp(target, link.data(), link.size()) == 0;
    }
    closedir(descriptors);
    return held;
}

// Adds the processes the process started (each of its threads') to the list.
void AddChildren(long process, std::vector<long>& processes)
{
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* folder = opendir(tasks.c_str());
    while (const dirent* task = folder ? readdir(folder) : nullptr)
    {
        if (task->d_name[0] == '.')
            continue;
        std::FILE* children = std::fopen((tasks + "/" + task->d_name + "/children").c_str(), "re");
        long child = 0;
        while (children && processes.size() < HostSocketPeer::kMostProcesses &&
               std::fscanf(children, "%ld", &child) == 1)
            processes.push_back(child);
        if (children)
            std::fclose(children);
    }
    if (folder)
        closedir(folder);
}

// The process runs, or one of its threads waits on a child that is busy so
// (depth: how far down a chain of waits it is). Each process looked at
// spends one of the budget, shared down the chains: a tree of waits on
// any child costs kMostProcesses looks at most, however wide.
bool IsBusyAt(long process, int depth, unsigned& budget)
{
    if (budget == 0)
        return false;
    --budget;
    // A process waiting on this one (a test's, which started it) is not
    // kept at work by it.
    if (depth > 0 && process == getpid())
        return false;
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return false;
    // The caller is running as it looks: it is no sign of the process's work.
    const long self = static_cast<long>(syscall(SYS_gettid));
    bool busy = false, waitsOnAny = false;
    std::vector<long> waitedOn;
    while (const dirent* task = busy ? nullptr : readdir(folder))
    {
        const long id = std::atol(task->d_name);
        if (id <= 0 || id == self)
            continue;
        const std::string path = tasks + "/" + task->d_name;
        HostTaskState::Status status;
        busy = HostTaskState::ReadStatus(path, status) && status.IsRunnable();
        HostTaskState::Call call;
        if (busy || depth >= kMostWaitDepth || !HostTaskState::ReadCall(path, call))
            continue;
        // wait4's first argument is the child (or a group, or any); waitid's
        // the kind of its second.
        const long first = static_cast<int>(call.arguments[0]);
        const long second = static_cast<int>(call.arguments[1]);
        if (call.number == SYS_wait4 && first > 0)
            waitedOn.push_back(first);
        else if (call.number == SYS_waitid && first == P_PID)
            waitedOn.push_back(second);
        else if (call.number == SYS_wait4 || call.number == SYS_waitid)
            waitsOnAny = true;
    }
    closedir(folder);
    if (busy)
        return true;
    if (waitsOnAny)
        AddChildren(process, waitedOn);
    for (long child : waitedOn)
    {
        if (IsBusyAt(child, depth + 1, budget))
            return true;
    }
    return false;
}
} // namespace

int HostSocketPeer::FindPeerProcess(int connection)
{
    sockaddr_storage own = {};
    socklen_t length = sizeof(own);
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&own), &length) != 0 || own.ss_family != AF_UNIX)
        return kNotLocal;
    // The process that listened (0 when it is in another process namespace).
    ucred listener = {};
    socklen_t size = sizeof(listener);
    UnixSocketState state;
    const int diagnostics = OpenDiagnostics();
    const bool described = DescribeConnection(diagnostics, connection, state);
    if (diagnostics >= 0)
        close(diagnostics);
    if (!described || getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &listener, &size) != 0 ||
        size != sizeof(listener) || listener.pid <= 0)
        return kUnknown;
    // Not taken yet: the listener holds it in its queue.
    if (state.peer == 0)
        return listener.pid;
    // The other end is held by the listener or by a process it started (a
    // server that serves each connection in a child of its own).
    const std::string link = "socket:[" + std::to_string(state.peer) + "]";
    std::vector<long> processes = {listener.pid};
    size_t budget = kMostDescriptors;
    for (size_t next = 0; next < processes.size() && budget > 0; ++next)
    {
        const int held = Holds(processes[next], link, budget);
        if (held > 0)
            return static_cast<int>(processes[next]);
        if (held < 0 && next == 0)
            return kUnknown;
        AddChildren(processes[next], processes);
    }
    // Held by none that could be read (a process of another user, one
    // beyond the search): it cannot be named.
    return kUnknown;
}

int HostSocketPeer::OpenDiagnostics() { return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

long HostSocketPeer::CountUnread(int connection, int diagnostics)
{
    UnixSocketState own, peer;
    return DescribeConnection(diagnostics, connection, own) && own.peer != 0 &&
                   DescribeUnixSocket(diagnostics, own.peer, peer)
               ? peer.unread
               : -1;
}

bool HostSocketPeer::IsBusy(int process)
{
    unsigned budget = kMostProcesses;
    return process > 0 && IsBusyAt(process, 0, budget);
}

} // namespace Platform
} // namespace Orrery
