// What the process moves while its main thread waits: the bytes its threads
// and its children read and write (files, pipes, and, by the kernel's own
// counts of each TCP connection they hold, sockets whose send and receive
// calls the task counters miss), and the time their threads spend runnable.
// The shutdown's watchdog takes one look a tenth of a second. Platform
// layer; one owner (the thread that made it, which counts for nothing);
// allocates nothing after it is made.
#pragma once

#include <linux/inet_diag.h>

namespace Orrery {
namespace Platform {

class HostProcessMotion
{
public:
    // Tasks (threads of the process and of its children) and TCP sockets
    // followed at most; past either, a look cannot tell.
    static constexpr unsigned kMaxTasks = 512;
    static constexpr unsigned kMaxSockets = 128;
    // Children of children followed this deep; past it, a look cannot
    // tell.
    static constexpr unsigned kMaxDepth = 8;

    // What moved since the look before.
    struct Moved
    {
        // False when the system would not tell (no task folders, byte
        // counts or lists of children, a kernel that would not say what a
        // socket is, too many tasks, sockets or children): nothing below
        // can be trusted.
        bool known = false;
        // Bytes read or written, sent or received.
        unsigned long long bytes = 0;
        // Nanoseconds on a processor or waiting for one, of every task but
        // the main thread (judged on its own).
        unsigned long long busy = 0;
    };

    // mainTask: the thread whose bytes count but whose time does not.
    explicit HostProcessMotion(long mainTask);
    ~HostProcessMotion();
    HostProcessMotion(const HostProcessMotion&) = delete;
    HostProcessMotion& operator=(const HostProcessMotion&) = delete;

    // The first look gives the base: known, nothing moved.
    Moved Look();

    // The calling thread's own bytes and time (a watch that reads /proc
    // each tick) never count as motion. For a few threads of the runtime.
    static void IgnoreCallingThread();

private:
    struct Task
    {
        long id;
        unsigned long long bytes;
        unsigned long long busy;
    };
    // What kind a socket is, once a dump of the system's TCP connections
    // told: one of them (asked for alone from then on, by its address and
    // cookie, which costs a look-up where a dump walks the whole table), or
    // none.
    enum SocketKind : unsigned char
    {
        kSocketUnknown,
        kSocketTCP,
        kSocketOther
    };
    struct Socket
    {
        unsigned long long inode;
        unsigned long long bytes;
        SocketKind kind;
        unsigned char family;
        bool read;
        inet_diag_sockid id;
    };

    bool ReadProcess(const char* process, unsigned depth);
    bool ReadTask(const char* process, long task, unsigned depth);
    bool ReadSocketInodes(const char* process);
    bool ReadSocketBytes();
    bool Ask(int family, const inet_diag_sockid* one);
    void Take(const inet_diag_msg& message, unsigned length);
    bool IsIgnored(long task) const;

    long m_main;
    long m_self;
    int m_proc = -1;
    int m_diag = -1;
    bool m_based = false;
    unsigned m_sequence = 0;
    unsigned m_taskCount = 0, m_nextTaskCount = 0;
    unsigned m_socketCount = 0, m_nextSocketCount = 0;
    bool m_overflow = false;
    Task m_tasks[kMaxTasks];
    Task m_nextTasks[kMaxTasks];
    Socket m_sockets[kMaxSockets];
    Socket m_nextSockets[kMaxSockets];
};

} // namespace Platform
} // namespace Orrery
