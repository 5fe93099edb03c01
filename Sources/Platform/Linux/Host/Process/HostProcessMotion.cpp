#include "HostProcessMotion.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

namespace {
// The runtime's own watches: a few threads, each set once.
const unsigned kMaxIgnored = 8;
std::atomic<long> s_ignored[kMaxIgnored];

// A netlink answer waits this long at most (the kernel answers at once).
const long kDiagWaitMicroseconds = 100000;
// Reads of one answer at most, each some tens of connections: far more
// than a machine holds.
const unsigned kMaxDiagReads = 4096;

long OwnTask() { return static_cast<long>(syscall(SYS_gettid)); }

// A /proc file below the folder, read whole into text; false when it
// cannot be read (the task ended).
template <size_t kSize> bool ReadAt(int folder, const char* path, char (&text)[kSize])
{
    const int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t size = read(file, text, kSize - 1);
    close(file);
    if (size < 0)
        return false;
    text[size] = '\0';
    return true;
}

unsigned long long Labelled(const char* text, const char* label)
{
    const char* at = std::strstr(text, label);
    return at ? std::strtoull(at + std::strlen(label), nullptr, 10) : 0;
}

// The entries of a /proc folder, by name; false when it cannot be read.
template <typename Each> bool ForEachEntry(int folder, const char* path, Each each)
{
    const int entries = openat(folder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entries < 0)
        return false;
    alignas(8) char buffer[2048];
    bool whole = true;
    for (;;)
    {
        const long size = syscall(SYS_getdents64, entries, buffer, sizeof(buffer));
        if (size <= 0)
        {
            whole = size == 0;
            break;
        }
        for (long at = 0; at < size;)
        {
            // The kernel's linux_dirent64: inode, offset, length, type, name.
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof(length));
            const char* name = buffer + at + 19;
            if (length == 0)
                break;
            if (name[0] != '.' && !each(name))
                whole = false;
            at += length;
        }
    }
    close(entries);
    return whole;
}

// What a count that only grows grew by; one that went down is a new owner
// of the number (a task or socket ended and another took it): all of it.
unsigned long long Grown(unsigned long long before, unsigned long long now) { return now >= before ? now - before : now; }
} // namespace

HostProcessMotion::HostProcessMotion(long mainTask)
    : m_main(mainTask), m_self(OwnTask())
{
    m_proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A kernel without a task's byte counts or its list of children would
    // show a working save as still: then no look can tell.
    if (m_proc >= 0 && (faccessat(m_proc, "thread-self/io", R_OK, 0) != 0 ||
                        faccessat(m_proc, "thread-self/children", R_OK, 0) != 0))
    {
        close(m_proc);
        m_proc = -1;
    }
    m_diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    // Without its time-out, an answer that never came would hold the
    // watchdog for good.
    const timeval wait = {0, kDiagWaitMicroseconds};
    if (m_diag >= 0 && setsockopt(m_diag, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0)
    {
        close(m_diag);
        m_diag = -1;
    }
}

HostProcessMotion::~HostProcessMotion()
{
    if (m_diag >= 0)
        close(m_diag);
    if (m_proc >= 0)
        close(m_proc);
}

void HostProcessMotion::IgnoreCallingThread()
{
    const long task = OwnTask();
    for (std::atomic<long>& slot : s_ignored)
    {
        long none = 0;
        if (slot.compare_exchange_strong(none, task) || none == task)
            return;
    }
}

bool HostProcessMotion::IsIgnored(long task) const
{
    if (task == m_self)
        return true;
    for (const std::atomic<long>& slot : s_ignored)
    {
        if (slot.load(std::memory_order_relaxed) == task)
            return true;
    }
    return false;
}

HostProcessMotion::Moved HostProcessMotion::Look()
{
    Moved moved;
    m_nextTaskCount = m_nextSocketCount = 0;
    m_overflow = false;
    const bool read = m_proc >= 0 && ReadProcess("self", 0) && ReadSocketBytes() && !m_overflow;
    if (!read)
    {
        m_based = false;
        return moved;
    }
    if (m_based)
    {
        unsigned hint = 0;
        for (unsigned at = 0; at < m_nextTaskCount; ++at)
        {
            const Task& now = m_nextTasks[at];
            int before = -1;
            for (unsigned step = 0; step < m_taskCount && before < 0; ++step)
            {
                const unsigned candidate = (hint + step) % m_taskCount;
                if (m_tasks[candidate].id == now.id)
                    before = static_cast<int>(candidate);
            }
            if (before >= 0)
                hint = static_cast<unsigned>(before) + 1;
            moved.bytes += before < 0 ? now.bytes : Grown(m_tasks[before].bytes, now.bytes);
            moved.busy += before < 0 ? now.busy : Grown(m_tasks[before].busy, now.busy);
        }
        for (unsigned at = 0; at < m_nextSocketCount; ++at)
        {
            const Socket& now = m_nextSockets[at];
            unsigned long long bytes = now.bytes;
            for (unsigned before = 0; before < m_socketCount; ++before)
            {
                if (m_sockets[before].inode == now.inode)
                    bytes = Grown(m_sockets[before].bytes, now.bytes);
            }
            moved.bytes += bytes;
        }
    }
    std::memcpy(m_tasks, m_nextTasks, m_nextTaskCount * sizeof(Task));
    m_taskCount = m_nextTaskCount;
    std::memcpy(m_sockets, m_nextSockets, m_nextSocketCount * sizeof(Socket));
    m_socketCount = m_nextSocketCount;
    moved.known = m_based;
    m_based = true;
    return moved;
}

// Its tasks, its sockets and its children's. False only when this process's
// own tasks or descriptors cannot be read; a child that ended moved nothing
// more.
bool HostProcessMotion::ReadProcess(const char* process, unsigned depth)
{
    char path[64];
    std::snprintf(path, sizeof(path), "%s/task", process);
    const bool sockets = ReadSocketInodes(process);
    const bool read = ForEachEntry(m_proc, path, [this, process, depth](const char* name) {
        return ReadTask(process, std::strtol(name, nullptr, 10), depth);
    });
    return (read && sockets) || depth > 0;
}

bool HostProcessMotion::ReadTask(const char* process, long task, unsigned depth)
{
    if (task <= 0 || IsIgnored(task))
        return true;
    char path[96];
    char text[1024];
    std::snprintf(path, sizeof(path), "%s/task/%ld/io", process, task);
    if (!ReadAt(m_proc, path, text))
        return true;
    Task read = {task, Labelled(text, "rchar:") + Labelled(text, "wchar:"), 0};
    // On a processor, and waiting for one: a working thread starved by a
    // busy machine still works.
    std::snprintf(path, sizeof(path), "%s/task/%ld/schedstat", process, task);
    if (task != m_main && ReadAt(m_proc, path, text))
    {
        char* end = nullptr;
        const unsigned long long ran = std::strtoull(text, &end, 10);
        read.busy = ran + std::strtoull(end, nullptr, 10);
    }
    if (m_nextTaskCount == kMaxTasks)
    {
        m_overflow = true;
        return true;
    }
    m_nextTasks[m_nextTaskCount++] = read;
    std::snprintf(path, sizeof(path), "%s/task/%ld/children", process, task);
    if (!ReadAt(m_proc, path, text))
        return true;
    // A list cut short would drop children, or misread the last; children
    // past the depth followed would be dropped.
    if (std::strlen(text) == sizeof(text) - 1 || (depth >= kMaxDepth && text[0] != '\0'))
    {
        m_overflow = true;
        return true;
    }
    for (char* at = text; *at != '\0';)
    {
        char* end = nullptr;
        const long child = std::strtol(at, &end, 10);
        if (end == at)
            break;
        char name[24];
        std::snprintf(name, sizeof(name), "%ld", child);
        if (child > 0)
            ReadProcess(name, depth + 1);
        at = end;
    }
    return true;
}

// The sockets among its descriptors, by inode: the inode names the socket
// whatever number the descriptor has by the time it is asked.
bool HostProcessMotion::ReadSocketInodes(const char* process)
{
    char path[64];
    std::snprintf(path, sizeof(path), "%s/fd", process);
    const int descriptors = openat(m_proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0)
        return false;
    const bool read = ForEachEntry(descriptors, ".", [this, descriptors](const char* name) {
        char link[64];
        const ssize_t size = readlinkat(descriptors, name, link, sizeof(link) - 1);
        const char kSocket[] = "socket:[";
        if (size <= 0 || std::strncmp(link, kSocket, sizeof(kSocket) - 1) != 0)
            return true;
        link[size] = '\0';
        const unsigned long long inode = std::strtoull(link + sizeof(kSocket) - 1, nullptr, 10);
        for (unsigned at = 0; at < m_nextSocketCount; ++at)
        {
            if (m_nextSockets[at].inode == inode)
                return true;
        }
        if (m_nextSocketCount == kMaxSockets)
            m_overflow = true;
        else
            m_nextSockets[m_nextSocketCount++] = {inode, 0, kSocketUnknown, 0, false, {}};
        return true;
    });
    close(descriptors);
    return read;
}

// Each TCP socket asked for alone once a dump has told its address; a
// dump only while a socket is new.
bool HostProcessMotion::ReadSocketBytes()
{
    bool unknown = false;
    for (unsigned at = 0; at < m_nextSocketCount; ++at)
    {
        Socket& now = m_nextSockets[at];
        for (unsigned before = 0; before < m_socketCount && now.kind == kSocketUnknown; ++before)
        {
            if (m_sockets[before].inode == now.inode)
            {
                now.kind = m_sockets[before].kind;
                now.family = m_sockets[before].family;
                now.id = m_sockets[before].id;
            }
        }
        unknown = unknown || now.kind == kSocketUnknown;
    }
    if (unknown && (m_diag < 0 || !Ask(AF_INET, nullptr) || !Ask(AF_INET6, nullptr)))
        return false;
    for (unsigned at = 0; at < m_nextSocketCount; ++at)
    {
        Socket& now = m_nextSockets[at];
        if (now.kind == kSocketUnknown)
            now.kind = kSocketOther;
        // A connection gone since moved nothing more.
        if (now.kind == kSocketTCP && !now.read && !Ask(now.family, &now.id))
            return false;
    }
    return true;
}

// One connection by its address, or a dump of the family's; false when
// the kernel would not answer.
bool HostProcessMotion::Ask(int family, const inet_diag_sockid* one)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask = {};
    ask.header.nlmsg_len = sizeof(ask);
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | (one ? 0 : NLM_F_DUMP);
    ask.header.nlmsg_seq = ++m_sequence;
    ask.request.sdiag_family = static_cast<unsigned char>(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    if (one)
        ask.request.id = *one;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(m_diag, &ask, sizeof(ask), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        static_cast<ssize_t>(sizeof(ask)))
        return false;
    alignas(nlmsghdr) char buffer[8192];
    for (unsigned reads = 0; reads < kMaxDiagReads; ++reads)
    {
        // With MSG_TRUNC the answer's whole length: one cut short is none.
        const ssize_t size = recv(m_diag, buffer, sizeof(buffer), MSG_TRUNC);
        if (size <= 0 || static_cast<size_t>(size) > sizeof(buffer))
            return false;
        int left = static_cast<int>(size);
        for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left))
        {
            // What an earlier question that ran out of time left behind.
            if (header->nlmsg_seq != ask.header.nlmsg_seq)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            // Asked alone, a connection that ended is not found.
            if (header->nlmsg_type == NLMSG_ERROR)
                return one != nullptr;
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
                Take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)),
                     header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            if (one)
                return true;
        }
    }
    return false;
}

// A connection the kernel told of, with its counts of bytes acknowledged
// by the peer and received from it: kept when it is one of the process's.
void HostProcessMotion::Take(const inet_diag_msg& message, unsigned length)
{
    Socket* ours = nullptr;
    for (unsigned at = 0; at < m_nextSocketCount && !ours; ++at)
    {
        if (m_nextSockets[at].inode == message.idiag_inode)
            ours = &m_nextSockets[at];
    }
    if (!ours)
        return;
    ours->kind = kSocketTCP;
    ours->family = message.idiag_family;
    ours->id = message.id;
    int left = static_cast<int>(length);
    for (const rtattr* attribute = reinterpret_cast<const rtattr*>(&message + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left))
    {
        const size_t needed = offsetof(tcp_info, tcpi_bytes_received) + sizeof(__u64);
        if (attribute->rta_type != INET_DIAG_INFO || RTA_PAYLOAD(attribute) < needed)
            continue;
        tcp_info info = {};
        std::memcpy(&info, RTA_DATA(attribute), std::min<size_t>(RTA_PAYLOAD(attribute), sizeof(info)));
        ours->bytes = info.tcpi_bytes_acked + info.tcpi_bytes_received;
        ours->read = true;
    }
}

} // namespace Platform
} // namespace Orrery
